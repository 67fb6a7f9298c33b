#include "sdk/foundation/network_manager.h"

#include <algorithm>

#include <curl/curl.h>

namespace norvaso::common_code {

NetworkManager::NetworkManager() { curl_global_init(CURL_GLOBAL_ALL); }

NetworkManager::~NetworkManager() {
    for (const auto& session : sessions_) session->close();
}

std::shared_ptr<NetworkSession> NetworkManager::openNetworkSession() {
    std::shared_ptr<NetworkSession> session(new NetworkSession());
    sessions_.push_back(session);
    session->open();
    return session;
}

void NetworkManager::closeNetworkSession(std::shared_ptr<NetworkSession> session) {
    if (!session) return;
    session->close();
    const auto it = std::find(sessions_.begin(), sessions_.end(), session);
    if (it != sessions_.end()) sessions_.erase(it);
}

}  // namespace norvaso::common_code
