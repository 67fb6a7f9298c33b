#pragma once

#include <functional>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace norvaso::universal_sdk {

// A stored handler that one side installs and another side calls, possibly on other threads.
// Calls hold a shared lock for their whole length, so any number of them may run at once;
// replacing the handler takes the lock exclusively and therefore waits for every call in flight.
// Once set() returns, no call can still be running in the handler it replaced: an object that
// installed a handler on itself uninstalls it before it goes.
//
// A handler must not replace its own slot from inside a call (it would wait for itself). A call
// may reach the same slot again on its own thread.
template <typename... Args>
class GuardedHandler {
public:
    using Function = std::function<void(Args...)>;

    GuardedHandler() = default;
    GuardedHandler(const GuardedHandler&) = delete;
    GuardedHandler& operator=(const GuardedHandler&) = delete;

    // An empty function uninstalls. The handler that is replaced is destroyed after the lock is
    // released, so its captures may call back in.
    void set(Function handler) {
        {
            std::unique_lock lock(mutex_);
            handler_.swap(handler);
        }
    }

    bool isSet() const {
        std::shared_lock lock(mutex_);
        return static_cast<bool>(handler_);
    }

    // Calls the installed handler; returns false when none is installed.
    template <typename... CallArgs>
    bool operator()(CallArgs&&... args) const {
        std::shared_lock lock(mutex_);
        if (!handler_) return false;
        handler_(std::forward<CallArgs>(args)...);
        return true;
    }

private:
    mutable std::shared_mutex mutex_;
    Function handler_;
};

}  // namespace norvaso::universal_sdk
