#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace norvaso::universal_sdk {

// Lets callbacks that other parties keep, and call later on their own threads (start and stop
// completions, handlers installed on plug-in modules), reach an object only while it lives. The
// callbacks share a small state with the guard; the owner closes the guard before it goes,
// which waits for the calls in flight and turns every later call into a no-op.
//
// A guarded call may reach the same guard again on its own thread. The owner must not close the
// guard from inside a guarded call.
template <typename Target>
class CallbackGuard {
public:
    explicit CallbackGuard(Target& target) : state_(std::make_shared<State>(&target)) {}
    ~CallbackGuard() { close(); }
    CallbackGuard(const CallbackGuard&) = delete;
    CallbackGuard& operator=(const CallbackGuard&) = delete;

    void close() {
        std::unique_lock lock(state_->mutex);
        state_->target = nullptr;
    }

    // A callable that forwards its arguments to `f(Target&, args...)` while the guard is open.
    template <typename F>
    auto wrap(F f) const {
        return [state = state_, f = std::move(f)](auto&&... args) {
            std::shared_lock lock(state->mutex);
            if (state->target != nullptr) f(*state->target, std::forward<decltype(args)>(args)...);
        };
    }

private:
    struct State {
        explicit State(Target* t) : target(t) {}
        std::shared_mutex mutex;
        Target* target;
    };

    std::shared_ptr<State> state_;
};

}  // namespace norvaso::universal_sdk
