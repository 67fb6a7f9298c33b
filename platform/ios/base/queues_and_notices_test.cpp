#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/ios/base/console.h"
#include "platform/ios/base/error_conversion.h"
#include "platform/ios/base/logging_core.h"
#include "platform/ios/base/queue_manager.h"
#include "platform/ios/base/thread_coordinator.h"
#include "platform/shims/dispatch/dispatch.h"

namespace {

using namespace std::chrono_literals;
using norvaso::dispatch::MainQueue;

TEST(NVACSGCDQueueManager, ReCreatingKeepsTheCountAndTheOldQueueStillWorks) {
    NVACSGCDQueueManager manager;
    auto first = manager.createQueueWithIdentifier(NVGCDQueueIdentifier_RenderQueueIdentifier);
    EXPECT_EQ(first->label(), "com.norvaso.sdk.render_queue");
    EXPECT_EQ(first->qualityOfService(), norvaso::dispatch::QualityOfService::UserInteractive);
    manager.createQueueWithIdentifier(NVGCDQueueIdentifier_JavaScriptBridgeQueueIdentifier);
    auto second = manager.createQueueWithIdentifier(NVGCDQueueIdentifier_RenderQueueIdentifier);
    EXPECT_EQ(manager.numberOfQueues(), 2u);
    EXPECT_NE(first, second);
    EXPECT_EQ(manager.queueWithIdentifier("com.norvaso.sdk.render_queue"), second);
    bool ran = false;
    EXPECT_TRUE(first->sync([&] { ran = true; }));
    EXPECT_TRUE(ran);

    manager.removeQueueWithIdentifier(NVGCDQueueIdentifier_RenderQueueIdentifier);
    EXPECT_EQ(manager.queueWithIdentifier(NVGCDQueueIdentifier_RenderQueueIdentifier), nullptr);
    EXPECT_EQ(manager.queueWithIdentifier("never.registered"), nullptr);
    EXPECT_TRUE(second->sync([] {}));  // still works for its holder
    EXPECT_STREQ(NVASCGCDQueueIdentifier_CameraQueueIdentifier, "com.norvaso.sdk.camera_capture");
}

TEST(NVThreadCoordinator, InlineOnMainInBothModesAndOffMainMode0WaitsMode1DoesNot) {
    MainQueue::becomeMainThread();
    for (int mode : {0, 1}) {
        bool ran = false;
        NVThreadCoordinator::performBlockOnMainThread([&] { ran = true; }, mode);
        EXPECT_TRUE(ran) << mode;
    }

    // Off main, with the main loop not yet running: mode 1 returns before its block ran.
    std::atomic<bool> asyncRan{false};
    std::atomic<bool> asyncReturned{false};
    std::thread asyncCaller([&] {
        NVThreadCoordinator::performBlockOnMainThread([&] { asyncRan = true; }, 1);
        asyncReturned = true;
    });
    asyncCaller.join();
    EXPECT_TRUE(asyncReturned);
    EXPECT_FALSE(asyncRan);

    // Mode 0 returns only once the main thread ran its block.
    std::atomic<bool> syncRanOnMain{false};
    std::atomic<bool> syncReturned{false};
    bool ranBeforeReturn = false;
    std::thread syncCaller([&] {
        NVThreadCoordinator::performBlockOnMainThread(
            [&] { syncRanOnMain = MainQueue::isMainThread(); }, 0);
        ranBeforeReturn = syncRanOnMain.load();
        syncReturned = true;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(syncReturned);
    EXPECT_TRUE(MainQueue::runUntil([&] { return syncReturned.load() && asyncRan.load(); }, 10s));
    syncCaller.join();
    EXPECT_TRUE(ranBeforeReturn);
}

TEST(NVThreadCoordinatorStress, ManyThreadsHopToMainInBothModesWhileTheLoopRuns) {
    MainQueue::becomeMainThread();
    constexpr int threads = 8;
    constexpr int hops = 150;
    long onlyOnMain = 0;
    std::atomic<long> asyncDone{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < hops; ++i) {
                const int mode = (i + t) % 2;
                NVThreadCoordinator::performBlockOnMainThread(
                    [&, mode] {
                        ++onlyOnMain;
                        if (mode == 1) asyncDone.fetch_add(1);
                    },
                    mode);
            }
            finished.fetch_add(1);
        });
    }
    EXPECT_TRUE(MainQueue::runUntil(
        [&] { return finished.load() == threads && asyncDone.load() == threads * hops / 2; },
        60s));
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(onlyOnMain, threads * hops);
}

TEST(CppErrorConversion, DomainCodeAndMessageAsTheOnlyUserInformation) {
    const norvaso::sdk::Error error(1919, "com.norvaso.camera_controls", "no torch", nullptr, true);
    const auto converted = CppErrorConversion::fromConstCppError(error);
    EXPECT_EQ(converted.domain(), "com.norvaso.camera_controls");
    EXPECT_EQ(converted.code(), 1919);
    EXPECT_EQ(converted.localizedDescription(), "no torch");
    EXPECT_EQ(converted.userInfo().size(), 1u);

    norvaso::sdk::Error empty(3, "d", "", nullptr, true);
    const auto convertedEmpty = CppErrorConversion::fromCppError(empty);
    EXPECT_TRUE(convertedEmpty.userInfo().isMember(
        norvaso::foundation::PlatformError::kLocalizedDescriptionKey));
    EXPECT_EQ(convertedEmpty.localizedDescription(), "");
}

class ConsoleCapture {
  public:
    ConsoleCapture() {
        norvaso::ios::setConsoleSink([this](const std::string& entry) { entries.push_back(entry); });
    }
    ~ConsoleCapture() { norvaso::ios::setConsoleSink(nullptr); }
    std::vector<std::string> entries;
};

TEST(NVLoggingCore, NoticesPrintExactlyTheirFramedLines) {
    struct Case {
        unsigned long type;
        std::size_t hyphens;
        std::size_t bodyLines;
        const char* caption;
    };
    const Case cases[] = {
        {0, 74, 3, "----------------- Norvaso SDK REQUIREMENT NOT FULFILLED -----------------"},
        {2, 76, 0, "----------------- Norvaso SDK DEALLOC VALIDATION DISABLED -----------------"},
        {3, 82, 2,
         "----------------- Norvaso SDK DETECTED MULTIPLE SDK ALLOCATIONS -----------------"},
    };
    for (const Case& c : cases) {
        auto message = NVLoggingMessage::loggingMessageForType(c.type);
        ASSERT_NE(message, nullptr) << c.type;
        EXPECT_EQ(message->bodies.has_value(), c.bodyLines != 0);
        ConsoleCapture console;
        bool handlerRan = false;
        NVLoggingCore::sharedLoggingCore().logNicelyFormattedMessage(message.get(), [&] {
            handlerRan = true;
            console.entries.push_back("<handler>");
        });
        EXPECT_TRUE(handlerRan);
        std::vector<std::string> expected = {"\n\n", " ", c.caption, message->mainPart};
        if (message->bodies) {
            expected.insert(expected.end(), message->bodies->begin(), message->bodies->end());
        }
        expected.push_back("<handler>");
        expected.push_back(std::string(c.hyphens, '-'));
        expected.push_back("\n\n");
        EXPECT_EQ(console.entries, expected) << c.type;
        EXPECT_EQ(expected.size(), 7 + c.bodyLines);
    }
    auto location = NVLoggingMessage::loggingMessageForType(0);
    EXPECT_EQ(location->mainPart,
              "CoreLocation Authorization Status is not determined - All Quorvel World load "
              "requests are on hold!");
    EXPECT_EQ(location->bodies->at(2),
              "Set the key's value to e.g. 'Access to GPS information is needed to display POIs "
              "around your current location'.");
    EXPECT_EQ(NVLoggingMessage::loggingMessageForType(3)->bodies->at(0),
              "If this behaviour was not intended (multiple quorvel views at the same time), The "
              "NVQuorvelView didn't got a call to dealloc.");
}

TEST(NVLoggingCore, UnknownTypeGivesNoMessageAndANullMessagePrintsNothing) {
    for (unsigned long type : {1ul, 4ul, 99ul}) {
        EXPECT_EQ(NVLoggingMessage::loggingMessageForType(type), nullptr) << type;
    }
    ConsoleCapture console;
    bool handlerRan = false;
    NVLoggingCore::sharedLoggingCore().logNicelyFormattedMessage(nullptr, [&] { handlerRan = true; });
    EXPECT_TRUE(console.entries.empty());
    EXPECT_FALSE(handlerRan);
    const std::string time = NVLoggingCore::sharedLoggingCore().currentTimeAsString();
    ASSERT_EQ(time.size(), 12u);
    EXPECT_EQ(time[2], ':');
    EXPECT_EQ(time[8], ':');
}

}  // namespace
