#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "sdk/foundation/observer_manager.h"

namespace norvaso::common_code {
namespace {

struct Listener {
    std::atomic<int> calls{0};
};

// Records whether an add ever lands while a walk is in progress on another thread.
class Watched : public ObserverManager<Listener> {
public:
    std::atomic<bool> walking{false};
    std::atomic<int> addsDuringWalk{0};

    // Marks the walk from inside the list's lock, so the mark covers exactly the walk.
    template <typename F>
    void walk(F&& f) {
        std::lock_guard lock(getObserverMutex());
        walking = true;
        notifyObservers(f);
        walking = false;
    }

protected:
    void doAddObserver(Listener&) override {
        if (walking.load()) ++addsDuringWalk;
    }
};

TEST(ObserverManagerStressTest, AddsFromAnotherThreadWaitForTheWalk) {
    Watched watched;
    std::vector<Listener> base(4);
    for (Listener& l : base) watched.addObserver(l);
    std::atomic<bool> done{false};

    std::thread notifier([&] {
        for (int round = 0; round < 2000; ++round) {
            watched.walk([](Listener& l) {
                ++l.calls;
                std::this_thread::yield();
            });
        }
        done = true;
    });
    std::thread mutator([&] {
        std::vector<Listener> extra(8);
        while (!done.load()) {
            for (Listener& l : extra) watched.addObserver(l);
            for (Listener& l : extra) watched.removeObserver(l);
        }
    });
    notifier.join();
    mutator.join();
    EXPECT_EQ(watched.addsDuringWalk.load(), 0);
    for (Listener& l : base) EXPECT_EQ(l.calls.load(), 2000);
}

}  // namespace
}  // namespace norvaso::common_code
