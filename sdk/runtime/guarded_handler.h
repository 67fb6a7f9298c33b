#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace norvaso::universal_sdk {

// A stored handler that one side installs and another side calls, possibly on other threads.
// Any number of calls may run at once. Once set() returns, no call can still be running in the
// handler it replaced: an object that installed a handler on itself uninstalls it before it goes.
//
// A handler must not replace its own slot from inside a call (it would wait for itself). A call
// may reach the same slot again on its own thread.
//
// Calls run on every sensor sample and camera frame, so they take no lock. The installed
// handler lives in a record that never changes once published; a call counts itself in, reads
// the record and counts itself out. set() publishes the new record and waits until every call
// that may have read the old one has counted out, and only then destroys it. The count has two
// halves and a phase picks the one new calls use: set() turns the phase and waits for the half
// the calls before it used, so a steady stream of new calls cannot keep it waiting. A call to
// an empty slot reads one pointer and counts nothing, as it runs nothing.
template <typename... Args>
class GuardedHandler {
public:
    using Function = std::function<void(Args...)>;

    GuardedHandler() = default;
    ~GuardedHandler() { delete current_.load(std::memory_order_acquire); }
    GuardedHandler(const GuardedHandler&) = delete;
    GuardedHandler& operator=(const GuardedHandler&) = delete;

    // An empty function uninstalls. The handler that is replaced is destroyed after set() has
    // let go of its own lock, so its captures may call back in.
    void set(Function handler) {
        std::unique_ptr<Record> fresh = handler ? std::make_unique<Record>(std::move(handler)) : nullptr;
        std::unique_ptr<Record> old;
        {
            std::lock_guard lock(setMutex_);
            old.reset(current_.exchange(fresh.release(), std::memory_order_seq_cst));
            const unsigned before = phase_.load(std::memory_order_relaxed);
            const unsigned after = before ^ 1u;
            // Calls that read the phase before the last turn but counted themselves in after it
            // sit in the half new calls are about to use: let them out first, then turn.
            waitForNoCallsIn(after);
            phase_.store(after, std::memory_order_seq_cst);
            waitForNoCallsIn(before);
        }
        // A call that counted itself in after the waits above read the new record (its count
        // came after the exchange), so none can be running in the old one now.
    }

    bool isSet() const { return current_.load(std::memory_order_acquire) != nullptr; }

    // Calls the installed handler; returns false when none is installed.
    template <typename... CallArgs>
    bool operator()(CallArgs&&... args) const {
        if (current_.load(std::memory_order_relaxed) == nullptr) return false;
        const CountedIn counted(calls_[phase_.load(std::memory_order_seq_cst)]);
        const Record* record = current_.load(std::memory_order_seq_cst);
        if (record == nullptr) return false;
        record->function(std::forward<CallArgs>(args)...);
        return true;
    }

private:
    struct Record {
        explicit Record(Function f) : function(std::move(f)) {}
        const Function function;
    };

    // One call's presence in a half of the count, also when the handler throws.
    class CountedIn {
    public:
        explicit CountedIn(std::atomic<std::uint32_t>& count) : count_(count) {
            count_.fetch_add(1, std::memory_order_seq_cst);
        }
        ~CountedIn() { count_.fetch_sub(1, std::memory_order_release); }
        CountedIn(const CountedIn&) = delete;
        CountedIn& operator=(const CountedIn&) = delete;

    private:
        std::atomic<std::uint32_t>& count_;
    };

    // Calls are short; a handler that works longer is waited for without burning a core.
    void waitForNoCallsIn(unsigned half) const {
        // Sequentially consistent, as the calls' count and read are: this read after the
        // exchange and a call's count before its read cannot both miss each other.
        for (int spin = 0; calls_[half].load(std::memory_order_seq_cst) != 0; ++spin) {
            if (spin < 64) continue;
            if (spin < 256) {
                std::this_thread::yield();
                continue;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }

    std::atomic<Record*> current_{nullptr};
    std::atomic<unsigned> phase_{0};
    mutable std::atomic<std::uint32_t> calls_[2] = {0, 0};
    std::mutex setMutex_;
};

}  // namespace norvaso::universal_sdk
