#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "sdk/runtime/guarded_handler.h"
#include "sdk/runtime/testing/stress_loop.h"

namespace norvaso::universal_sdk {
namespace {

using Clock = std::chrono::steady_clock;
using runtime_testing::loop;

constexpr auto kRunTime = std::chrono::milliseconds(400);

// What a handler reads on every call. After the set() that replaced its handler, the test
// writes it without synchronisation and frees it: a call still running in the old handler is a
// data race for ThreadSanitizer, a use after free for AddressSanitizer, and a poisoned value
// for the count in any build.
struct Target {
    int value = 1;
};

// Calls `slot` from three threads while `change(i)` runs over and over on this one. The
// handlers installed add what they read to the call's sum and report a poisoned value.
template <typename Slot>
void callWhileChanging(Slot& slot, std::atomic<int>& poisoned, const std::function<void(int)>& change) {
    const auto deadline = Clock::now() + kRunTime;
    std::atomic<long> calls{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t) {
        callers.push_back(loop(deadline, [&](int) {
            int sum = 0;
            if (slot(sum)) calls.fetch_add(1, std::memory_order_relaxed);
        }));
    }
    int changes = 0;
    while (Clock::now() < deadline) change(changes++);
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(poisoned.load(), 0);
    EXPECT_GT(calls.load(), 0);
    EXPECT_GT(changes, 10);
}

std::function<void(int&)> reading(const Target* target, std::atomic<int>& poisoned) {
    return [target, &poisoned](int& sum) {
        if (target->value != 1) poisoned.fetch_add(1);
        sum += target->value;
    };
}

TEST(GuardedHandlerStressTest, NoCallRunsInAReplacedOrRemovedHandlerOnceSetReturns) {
    GuardedHandler<int&> slot;
    std::atomic<int> poisoned{0};
    std::unique_ptr<Target> installed;
    callWhileChanging(slot, poisoned, [&](int i) {
        // Replace, replace again, then remove: every set() frees what the handler it replaced read.
        std::unique_ptr<Target> next = i % 3 == 2 ? nullptr : std::make_unique<Target>();
        slot.set(next ? reading(next.get(), poisoned) : nullptr);
        if (installed) installed->value = -1;
        installed = std::move(next);
    });
    slot.set(nullptr);
}

// The usual owner: it installs a handler on itself and removes it in its destructor, and goes
// at once. Two threads do this on the same slot, so each one's set() also replaces the other's.
TEST(GuardedHandlerStressTest, AnOwnerMayGoAsSoonAsItHasRemovedItsHandler) {
    class Owner {
    public:
        Owner(GuardedHandler<int&>& slot, std::atomic<int>& poisoned) : slot_(slot) {
            slot_.set(reading(&target_, poisoned));
        }
        ~Owner() {
            slot_.set(nullptr);
            target_.value = -1;
        }

    private:
        GuardedHandler<int&>& slot_;
        Target target_;
    };
    GuardedHandler<int&> slot;
    std::atomic<int> poisoned{0};
    std::thread second = loop(Clock::now() + kRunTime, [&](int) { Owner owner(slot, poisoned); });
    callWhileChanging(slot, poisoned, [&](int) { Owner owner(slot, poisoned); });
    second.join();
}

// A call reaches the same slot again on its own thread (three deep) while the handler is
// replaced: the replacement neither waits for ever on the outer call nor lets it outlive set().
TEST(GuardedHandlerStressTest, CallsThatReenterTheirSlotDoNotBlockAReplacement) {
    GuardedHandler<int&> slot;
    std::atomic<int> poisoned{0};
    std::unique_ptr<Target> installed;
    const auto reentering = [&](const Target* target) {
        return [&slot, &poisoned, target](int& depth) {
            if (target->value != 1) poisoned.fetch_add(1);
            if (++depth < 3) slot(depth);
        };
    };
    callWhileChanging(slot, poisoned, [&](int) {
        auto next = std::make_unique<Target>();
        slot.set(reentering(next.get()));
        if (installed) installed->value = -1;
        installed = std::move(next);
    });
    slot.set(nullptr);
}

// Calls nested twelve levels deep, through a second slot on the way, while both slots' handlers
// are replaced: every level stays protected while the levels inside it run.
TEST(GuardedHandlerStressTest, DeeplyNestedCallsAcrossSlotsStayProtected) {
    GuardedHandler<int&> outer;
    GuardedHandler<int&> inner;
    std::atomic<int> poisoned{0};
    std::unique_ptr<Target> installedOuter, installedInner;
    const auto nesting = [&](const Target* target) {
        return [&outer, &inner, &poisoned, target](int& depth) {
            if (target->value != 1) poisoned.fetch_add(1);
            if (++depth < 12) (depth % 2 == 0 ? outer : inner)(depth);
            if (target->value != 1) poisoned.fetch_add(1);
        };
    };
    callWhileChanging(outer, poisoned, [&](int i) {
        auto next = std::make_unique<Target>();
        (i % 2 == 0 ? outer : inner).set(nesting(next.get()));
        std::unique_ptr<Target>& installed = i % 2 == 0 ? installedOuter : installedInner;
        if (installed) installed->value = -1;
        installed = std::move(next);
    });
    outer.set(nullptr);
    inner.set(nullptr);
}

// Short-lived callers, a new thread for every few calls, while the handler is replaced: a
// thread's first and last calls are protected as its others are.
TEST(GuardedHandlerStressTest, ThreadsThatComeAndGoAreWaitedFor) {
    GuardedHandler<int&> slot;
    std::atomic<int> poisoned{0};
    std::atomic<long> calls{0};
    std::unique_ptr<Target> installed;
    const auto deadline = Clock::now() + kRunTime;
    std::thread spawner = loop(deadline, [&](int) {
        std::thread caller([&] {
            for (int i = 0; i < 20; ++i) {
                int sum = 0;
                if (slot(sum)) calls.fetch_add(1, std::memory_order_relaxed);
            }
        });
        caller.join();
    });
    int changes = 0;
    while (Clock::now() < deadline) {
        auto next = std::make_unique<Target>();
        slot.set(reading(next.get(), poisoned));
        if (installed) installed->value = -1;
        installed = std::move(next);
        ++changes;
    }
    spawner.join();
    slot.set(nullptr);
    EXPECT_EQ(poisoned.load(), 0);
    EXPECT_GT(calls.load(), 0);
    EXPECT_GT(changes, 10);
}

}  // namespace
}  // namespace norvaso::universal_sdk
