#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace norvaso::common_code {

// How a newly added handler is treated: CallImmediately calls it at once with the current value
// (when there is one); every other value waits for the next change.
enum class ObservationHandlerCallBehaviour : int {
    CallImmediately = 0,
    CallOnChangeOnly = 1,
};

// A value that others watch. Watchers register a handler under an id of their choosing
// (usually their own address); registering again under the same id replaces the handler. Every
// set calls every handler, also when the value did not change.
//
// The parameter is shared between threads (camera frames set some values on the camera thread,
// the render thread sets others), so its state sits behind a mutex. Handlers are never called
// under that mutex: a set takes a snapshot of the handlers together with a copy of the value and
// calls them afterwards, so a handler may add or remove handlers or read the parameter. A
// handler removed while a snapshot is being delivered is still called by that delivery. When two
// threads set the value at the same time each delivery carries its own value; the stored value
// is the one set last.
//
// A handler must not be empty: calling an empty one throws std::bad_function_call, and an
// exception from a handler leaves the remaining handlers of that delivery uncalled.
template <typename T>
class ObservableParameter {
public:
    using Handler = std::function<void(const T&)>;

    // One value and the handlers that were registered when it was taken; deliver() calls them.
    class Notification {
    public:
        void deliver() const {
            for (const auto& handler : handlers_) (*handler)(value_);
        }

    private:
        friend class ObservableParameter;
        Notification(T value, std::vector<std::shared_ptr<const Handler>> handlers)
            : value_(std::move(value)), handlers_(std::move(handlers)) {}

        T value_;
        std::vector<std::shared_ptr<const Handler>> handlers_;
    };

    // No value yet: handlers added now wait for the first set.
    ObservableParameter() = default;
    // Starts with a value, so handlers added with CallImmediately are called at once.
    explicit ObservableParameter(T initial) : hasValue_(true), value_(std::move(initial)) {}

    ObservableParameter(const ObservableParameter&) = delete;
    ObservableParameter& operator=(const ObservableParameter&) = delete;

    void addHandler(unsigned long id, Handler handler, ObservationHandlerCallBehaviour behaviour) {
        auto stored = std::make_shared<const Handler>(std::move(handler));
        bool callNow = false;
        T current{};
        {
            std::lock_guard lock(mutex_);
            handlers_[id] = stored;
            if (behaviour == ObservationHandlerCallBehaviour::CallImmediately && hasValue_) {
                callNow = true;
                current = value_;
            }
        }
        if (callNow) (*stored)(current);
    }

    // An id that is not registered is ignored.
    void removeHandler(unsigned long id) {
        std::lock_guard lock(mutex_);
        handlers_.erase(id);
    }

    // Stores the value and calls every handler with it.
    void set(const T& value) { store(value).deliver(); }

    // Stores the value and returns the delivery without making it. Owners that must keep the
    // stored value consistent with a lock of their own store under that lock and deliver after
    // releasing it.
    [[nodiscard]] Notification store(const T& value) {
        std::lock_guard lock(mutex_);
        value_ = value;
        hasValue_ = true;
        return snapshotLocked();
    }

    // The current value (a default value while there is none) with the current handlers.
    [[nodiscard]] Notification snapshot() const {
        std::lock_guard lock(mutex_);
        return snapshotLocked();
    }

    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    bool hasValue() const {
        std::lock_guard lock(mutex_);
        return hasValue_;
    }

    std::size_t getHandlerCount() const {
        std::lock_guard lock(mutex_);
        return handlers_.size();
    }

private:
    Notification snapshotLocked() const {
        std::vector<std::shared_ptr<const Handler>> handlers;
        handlers.reserve(handlers_.size());
        for (const auto& entry : handlers_) handlers.push_back(entry.second);
        return Notification(value_, std::move(handlers));
    }

    mutable std::mutex mutex_;
    bool hasValue_ = false;
    T value_{};
    std::unordered_map<unsigned long, std::shared_ptr<const Handler>> handlers_;
};

}  // namespace norvaso::common_code
