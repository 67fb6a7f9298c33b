#include "platform/shims/foundation/notification_center.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/shims/foundation/platform_error.h"

namespace norvaso::foundation {
namespace {

using namespace std::chrono_literals;

TEST(NotificationCenter, DeliversOnTheObserversQueueAndARemovedTokenGetsNothing) {
    NotificationCenter center;
    auto queue = dispatch::Queue::createSerial("com.norvaso.test.notifications");
    std::atomic<int> onQueue{0};
    std::atomic<int> offQueue{0};
    auto token = center.addObserver("changed", nullptr, queue.get(), [&](const Notification& n) {
        EXPECT_EQ(n.userInfo["value"].asInt(), 7);
        (queue->isCurrent() ? onQueue : offQueue).fetch_add(1);
    });
    Json::Value info;
    info["value"] = 7;
    center.post("changed", nullptr, info);
    center.post("other", nullptr, info);
    ASSERT_TRUE(queue->sync([] {}));
    EXPECT_EQ(onQueue.load(), 1);
    EXPECT_EQ(offQueue.load(), 0);

    // Posted while the queue is held up, removed before it runs: never delivered.
    dispatch::Semaphore release;
    queue->async([&] { release.waitForever(); });
    center.post("changed", nullptr, info);
    center.removeObserver(token);
    release.signal();
    center.post("changed", nullptr, info);
    ASSERT_TRUE(queue->sync([] {}));
    EXPECT_EQ(onQueue.load(), 1);
}

TEST(NotificationCenter, ObjectFilterAndPostingThreadDelivery) {
    NotificationCenter center;
    int sender = 0;
    int otherSender = 0;
    int fromSender = 0;
    int any = 0;
    center.addObserver("n", &sender, nullptr, [&](const Notification&) { ++fromSender; });
    center.addObserver("", nullptr, nullptr, [&](const Notification&) { ++any; });
    center.post("n", &sender);
    center.post("n", &otherSender);
    center.post("m");
    EXPECT_EQ(fromSender, 1);
    EXPECT_EQ(any, 3);
}

TEST(PlatformError, LocalizedDescriptionIsTheTextUnderItsKeyOrEmpty) {
    Json::Value info;
    info[PlatformError::kLocalizedDescriptionKey] = "broken";
    auto cause = std::make_shared<PlatformError>("inner", 2);
    PlatformError error("outer", -1, info, cause);
    EXPECT_EQ(error.localizedDescription(), "broken");
    ASSERT_NE(error.underlyingError(), nullptr);
    EXPECT_EQ(error.underlyingError()->domain(), "inner");
    EXPECT_EQ(cause->localizedDescription(), "");
    info[PlatformError::kLocalizedDescriptionKey] = 5;
    EXPECT_EQ(PlatformError("d", 1, info).localizedDescription(), "");
}

}  // namespace
}  // namespace norvaso::foundation
