#pragma once

#include <memory>
#include <vector>

#include "sdk/foundation/network_session.h"

namespace norvaso::common_code {

// Where network sessions come from. Initialises libcurl for the process. Opening and closing
// sessions are not synchronised with each other: their callers serialise them.
class NetworkManager {
public:
    NetworkManager();
    // Closes the sessions still open.
    ~NetworkManager();
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    // A new session, already open (its worker waits for requests).
    std::shared_ptr<NetworkSession> openNetworkSession();
    // Closes the session (waiting for its worker) and forgets it.
    void closeNetworkSession(std::shared_ptr<NetworkSession> session);

private:
    std::vector<std::shared_ptr<NetworkSession>> sessions_;
};

}  // namespace norvaso::common_code
