#include "platform/ios/net/network_activity.h"

#include "platform/shims/dispatch/dispatch.h"

namespace norvaso::ios {

NVActivity& NVActivity::instance() {
    static NVActivity* shared = new NVActivity();  // lives as long as the process
    return *shared;
}

void NVActivity::startNetworkActivity() {
    ++count_;
    showIndicator();
}

void NVActivity::stopNetworkActivity() {
    --count_;
    showIndicator();
}

void NVActivity::showIndicator() {
    dispatch::Queue::main().async([this] { visible_ = count_.load() != 0; });
}

NVNetworkActivityController& NVNetworkActivityController::sharedController() {
    static NVNetworkActivityController* shared = new NVNetworkActivityController();
    return *shared;
}

void NVNetworkActivityController::startActivity() {
    std::lock_guard lock(mutex_);
    ++level_;
}

void NVNetworkActivityController::stopActivity() {
    std::lock_guard lock(mutex_);
    if (level_ > 0) --level_;
}

void NVNetworkActivityController::stopAllActivity() {
    std::lock_guard lock(mutex_);
    level_ = 0;
}

std::uint64_t NVNetworkActivityController::level() const {
    std::lock_guard lock(mutex_);
    return level_;
}

}  // namespace norvaso::ios
