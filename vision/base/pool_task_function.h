#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <future>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace ostrel {

// The callable of a pool task: move-only, run at most once. A callable of a few words (the usual
// lambda of references and shared pointers) is kept inside the object, so making one allocates
// nothing. A std::future of the run exists only when a caller asks for one: a task that nobody
// waits on pays for no shared state and no wake-up.
class PoolTaskFunction {
public:
    PoolTaskFunction() noexcept = default;

    template <typename Callable,
              typename = std::enable_if_t<!std::is_same_v<std::decay_t<Callable>, PoolTaskFunction> &&
                                          std::is_invocable_v<std::decay_t<Callable>&>>>
    explicit PoolTaskFunction(Callable&& callable) {
        using Stored = std::decay_t<Callable>;
        if constexpr (fitsInline<Stored>()) {
            ::new (static_cast<void*>(storage_)) Stored(std::forward<Callable>(callable));
            invoke_ = [](void* storage) { (*static_cast<Stored*>(storage))(); };
            manage_ = &manageInline<Stored>;
        } else {
            ::new (static_cast<void*>(storage_)) Stored*(new Stored(std::forward<Callable>(callable)));
            invoke_ = [](void* storage) { (**static_cast<Stored**>(storage))(); };
            manage_ = &manageOnHeap<Stored>;
        }
    }

    PoolTaskFunction(PoolTaskFunction&& other) noexcept { moveFrom(other); }
    PoolTaskFunction& operator=(PoolTaskFunction&& other) noexcept {
        if (this != &other) {
            reset();
            moveFrom(other);
        }
        return *this;
    }
    PoolTaskFunction(const PoolTaskFunction&) = delete;
    PoolTaskFunction& operator=(const PoolTaskFunction&) = delete;
    ~PoolTaskFunction() { reset(); }

    // True while it holds a callable.
    bool valid() const noexcept { return invoke_ != nullptr; }

    // The future that receives the run's end: ready when the callable returns, holding its
    // exception when it throws. Throws std::future_error: no_state without a callable,
    // future_already_retrieved when asked before.
    std::future<void> get_future() {
        if (!valid()) throw std::future_error(std::future_errc::no_state);
        if (promise_) throw std::future_error(std::future_errc::future_already_retrieved);
        promise_ = std::make_unique<std::promise<void>>();
        return promise_->get_future();
    }

    // Runs the callable. Its exception goes to the future when one was taken, otherwise it
    // propagates. Throws std::future_error: no_state without a callable,
    // promise_already_satisfied when it ran before.
    void operator()() {
        if (!valid()) throw std::future_error(std::future_errc::no_state);
        if (ran_.exchange(true, std::memory_order_acq_rel)) {
            throw std::future_error(std::future_errc::promise_already_satisfied);
        }
        if (!promise_) {
            invoke_(storage_);
            return;
        }
        try {
            invoke_(storage_);
        } catch (...) {
            promise_->set_exception(std::current_exception());
            return;
        }
        promise_->set_value();
    }

private:
    enum class Operation { kMoveTo, kDestroy };
    using Manager = void (*)(Operation, void* self, void* target) noexcept;
    static constexpr std::size_t kInlineBytes = 6 * sizeof(void*);

    template <typename Stored>
    static constexpr bool fitsInline() {
        return sizeof(Stored) <= kInlineBytes && alignof(Stored) <= alignof(std::max_align_t) &&
               std::is_nothrow_move_constructible_v<Stored>;
    }

    template <typename Stored>
    static void manageInline(Operation operation, void* self, void* target) noexcept {
        auto* stored = static_cast<Stored*>(self);
        if (operation == Operation::kMoveTo) ::new (target) Stored(std::move(*stored));
        stored->~Stored();
    }

    template <typename Stored>
    static void manageOnHeap(Operation operation, void* self, void* target) noexcept {
        Stored* stored = *static_cast<Stored**>(self);
        if (operation == Operation::kMoveTo) {
            ::new (target) Stored*(stored);
        } else {
            delete stored;
        }
    }

    void moveFrom(PoolTaskFunction& other) noexcept {
        if (other.manage_) other.manage_(Operation::kMoveTo, other.storage_, storage_);
        invoke_ = std::exchange(other.invoke_, nullptr);
        manage_ = std::exchange(other.manage_, nullptr);
        promise_ = std::move(other.promise_);
        ran_.store(other.ran_.exchange(false, std::memory_order_relaxed), std::memory_order_relaxed);
    }

    void reset() noexcept {
        if (manage_) manage_(Operation::kDestroy, storage_, nullptr);
        invoke_ = nullptr;
        manage_ = nullptr;
        promise_.reset();  // a future still waiting sees a broken promise
    }

    alignas(std::max_align_t) unsigned char storage_[kInlineBytes];
    void (*invoke_)(void*) = nullptr;
    Manager manage_ = nullptr;
    std::unique_ptr<std::promise<void>> promise_;  // made only when a future is asked for
    std::atomic<bool> ran_{false};
};

}  // namespace ostrel
