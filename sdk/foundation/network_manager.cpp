#include "sdk/foundation/network_manager.h"

#include <algorithm>

#include <curl/curl.h>

namespace norvaso::common_code {

NetworkManager::NetworkManager() { curl_global_init(CURL_GLOBAL_ALL); }

NetworkManager::~NetworkManager() {
    std::vector<std::shared_ptr<NetworkSession>> sessions;
    {
        std::lock_guard lock(mutex_);
        sessions.swap(sessions_);
        sessions.insert(sessions.end(), putOff_.begin(), putOff_.end());
        putOff_.clear();
    }
    for (const auto& session : sessions) session->close();
}

std::shared_ptr<NetworkSession> NetworkManager::openNetworkSession() {
    std::shared_ptr<NetworkSession> session(new NetworkSession());
    session->open();
    std::lock_guard lock(mutex_);
    sessions_.push_back(session);
    return session;
}

void NetworkManager::closeNetworkSession(std::shared_ptr<NetworkSession> session) {
    if (!session) return;
    {
        std::lock_guard lock(mutex_);
        const auto it = std::find(sessions_.begin(), sessions_.end(), session);
        if (it != sessions_.end()) sessions_.erase(it);
        if (session->isWorkerThread()) {
            session->pause();
            putOff_.push_back(std::move(session));
            return;
        }
    }
    // Outside the lock: the worker may be in a handler that opens or closes another session.
    session->close();
    closePutOffSessions();
}

void NetworkManager::closePutOffSessions() {
    std::vector<std::shared_ptr<NetworkSession>> closing;
    {
        std::lock_guard lock(mutex_);
        const auto others = std::stable_partition(
            putOff_.begin(), putOff_.end(), [](const auto& s) { return s->isWorkerThread(); });
        closing.assign(others, putOff_.end());
        putOff_.erase(others, putOff_.end());
    }
    for (const auto& session : closing) session->close();
}

}  // namespace norvaso::common_code
