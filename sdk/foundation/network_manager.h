#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "sdk/foundation/network_session.h"

namespace norvaso::common_code {

// Where network sessions come from. Initialises libcurl for the process. Sessions may be opened
// and closed on any thread (a camera thread opens them while a caller closes others), also from
// inside a session's own handler.
class NetworkManager {
public:
    NetworkManager();
    // Closes the sessions still open, and those whose close was put off.
    ~NetworkManager();
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    // A new session, already open (its worker waits for requests).
    std::shared_ptr<NetworkSession> openNetworkSession();
    // Closes the session (waiting for its worker) and forgets it. From one of the session's own
    // handlers the worker cannot be waited for: the session is paused at once (nothing more is
    // performed or answered), and its worker is ended and waited for by the next close on
    // another thread, or by the destructor.
    void closeNetworkSession(std::shared_ptr<NetworkSession> session);

private:
    // Closes the sessions put off so far whose worker is not the calling thread.
    void closePutOffSessions();

    std::mutex mutex_;
    std::vector<std::shared_ptr<NetworkSession>> sessions_;
    std::vector<std::shared_ptr<NetworkSession>> putOff_;
};

}  // namespace norvaso::common_code
