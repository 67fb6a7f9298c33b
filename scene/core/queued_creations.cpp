#include "scene/core/queued_creations.h"

#include <algorithm>

namespace norvaso::sdk_core {

QueuedCreations::Ticket QueuedCreations::add(long id) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Ticket ticket = nextTicket_++;
    waiting_[id].push_back({ticket, false});
    return ticket;
}

bool QueuedCreations::destroyAfterLast(long id) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = waiting_.find(id);
    if (found == waiting_.end()) {
        return false;
    }
    found->second.back().destroyAfter = true;
    return true;
}

void QueuedCreations::destroyAfterEachLast() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, creations] : waiting_) {
        creations.back().destroyAfter = true;
    }
}

bool QueuedCreations::finish(long id, Ticket ticket) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = waiting_.find(id);
    if (found == waiting_.end()) {
        return false;
    }
    std::vector<Creation>& creations = found->second;
    const auto creation =
        std::find_if(creations.begin(), creations.end(), [&](const Creation& c) { return c.ticket == ticket; });
    if (creation == creations.end()) {
        return false;
    }
    const bool destroyAfter = creation->destroyAfter;
    creations.erase(creation);
    if (creations.empty()) {
        waiting_.erase(found);
    }
    return destroyAfter;
}

}  // namespace norvaso::sdk_core
