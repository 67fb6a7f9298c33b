#include "sdk/runtime/guarded_handler.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace norvaso::universal_sdk {
namespace {

// An empty slot leaves an argument passed as an rvalue untouched, so a caller may keep what
// nobody took; an installed handler takes it.
TEST(GuardedHandlerTest, AnArgumentIsTakenOnlyByAnInstalledHandler) {
    GuardedHandler<std::unique_ptr<int>> slot;
    auto value = std::make_unique<int>(7);
    EXPECT_FALSE(slot.isSet());
    EXPECT_FALSE(slot(std::move(value)));
    ASSERT_NE(value, nullptr);

    int received = 0;
    slot.set([&](std::unique_ptr<int> v) { received = *v; });
    EXPECT_TRUE(slot.isSet());
    EXPECT_TRUE(slot(std::move(value)));
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(received, 7);
}

// A handler that throws still counts its call out (a later set() would wait for ever), and a
// replaced handler is destroyed outside the slot's own lock, so what it holds may use the slot.
TEST(GuardedHandlerTest, ThrowingHandlersAndReplacedHandlersLeaveTheSlotUsable) {
    GuardedHandler<> slot;
    slot.set([] { throw std::runtime_error("from the handler"); });
    EXPECT_THROW(slot(), std::runtime_error);

    struct CallsBackWhenDestroyed {
        CallsBackWhenDestroyed(GuardedHandler<>& s, int& c) : slot(s), calls(c) {}
        GuardedHandler<>& slot;
        int& calls;
        ~CallsBackWhenDestroyed() {
            slot();
            slot.set([&calls = calls] { calls += 10; });
        }
    };
    int calls = 0;
    auto holder = std::make_shared<CallsBackWhenDestroyed>(slot, calls);
    slot.set([holder, &calls] { ++calls; });
    holder.reset();
    slot();
    slot.set(nullptr);  // destroys the holder, which calls an empty slot and installs anew
    EXPECT_EQ(calls, 1);
    slot();
    EXPECT_EQ(calls, 11);
}

}  // namespace
}  // namespace norvaso::universal_sdk
