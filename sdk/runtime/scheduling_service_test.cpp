#include "sdk/runtime/scheduling_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sdk/runtime/service_manager.h"

namespace norvaso::universal_sdk {
namespace {

using std::chrono::milliseconds;
using Log = std::vector<std::string>;

class NoServices : public ServiceManagerWorker {
public:
    std::unique_ptr<Service> instantiateService(const ServiceIdentifier&,
                                                ServiceManager&) const override {
        return nullptr;
    }
};

// A registered scheduling service on a clock the test moves by hand.
struct Scheduler {
    Scheduler() : manager(worker) {
        auto owned = std::make_unique<SchedulingService>(manager, [this] { return now; });
        service = owned.get();
        EXPECT_TRUE(manager.registerService(std::move(owned)));
    }
    // Moves the clock, then runs one render frame.
    void frameAfter(milliseconds gap) {
        now += gap;
        manager.update();
    }
    std::function<void()> logger(const std::string& text) {
        return [this, text] { log.push_back(text); };
    }

    NoServices worker;
    ServiceManager manager;
    SchedulingService* service = nullptr;
    // Far from the clock's epoch, so that a pause start never set would show.
    SchedulingService::Clock::time_point now{std::chrono::hours(24)};
    Log log;
};

TEST(SchedulingServiceTest, CountdownCallsOncePerFrameAndCarriesTheOvershoot) {
    struct Case {
        const char* name;
        long interval;
        std::vector<long> gaps;
        std::vector<int> calledAtFrames;
        long remainingAfter;
    };
    const std::vector<Case> cases = {
        {"frames 400 ms apart", 1000, {400, 400, 400}, {3}, 800},
        {"exactly one interval", 1000, {1000}, {1}, 1000},
        {"gap of 2500 ms: once, then again next frame", 1000, {2500, 10}, {1, 2}, 990},
        {"interval 0 fires every frame", 0, {16, 16}, {1, 2}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scheduler s;
        std::vector<int> calledAt;
        int frame = 0;
        s.service->scheduleCallback(
            7, [&] { calledAt.push_back(frame); }, milliseconds(c.interval));
        for (long gap : c.gaps) {
            ++frame;
            s.frameAfter(milliseconds(gap));
        }
        EXPECT_EQ(calledAt, c.calledAtFrames);
        EXPECT_EQ(s.service->getRemaining(7), milliseconds(c.remainingAfter));
    }
}

TEST(SchedulingServiceTest, SchedulingAnIdTwiceKeepsTheFirstCallbackAndItsCountdown) {
    Scheduler s;
    s.service->scheduleCallback(1, s.logger("first"), milliseconds(1000));
    s.frameAfter(milliseconds(600));
    s.service->scheduleCallback(1, s.logger("second"), milliseconds(100));
    EXPECT_EQ(s.service->getRemaining(1), milliseconds(400));
    s.frameAfter(milliseconds(400));
    EXPECT_EQ(s.log, (Log{"first"}));
}

TEST(SchedulingServiceTest, RemovalFromInsideACallbackTakesEffectAtTheNextUpdate) {
    Scheduler s;
    s.service->scheduleCallback(
        1,
        [&] {
            s.log.push_back("one");
            s.service->removeCallback(1);
            s.service->removeCallback(2);
            s.log.push_back("one finished");
        },
        milliseconds(100));
    s.service->scheduleCallback(2, s.logger("two"), milliseconds(100));
    s.frameAfter(milliseconds(100));
    std::sort(s.log.begin(), s.log.end());
    EXPECT_EQ(s.log, (Log{"one", "one finished", "two"})) << "both were due in this frame";
    EXPECT_TRUE(s.service->getRemaining(1).has_value()) << "still there until the next update";
    s.log.clear();
    s.frameAfter(milliseconds(100));
    EXPECT_TRUE(s.log.empty());
    EXPECT_FALSE(s.service->getRemaining(1).has_value());
    EXPECT_FALSE(s.service->getRemaining(2).has_value());
    s.service->removeCallback(99);  // never scheduled: recorded, removes nothing
    s.frameAfter(milliseconds(100));
}

TEST(SchedulingServiceTest, ARescheduleAfterARemovalReplacesTheOldCallback) {
    // Stopping and restarting a periodic job before the next frame must not lose the restart.
    Scheduler s;
    s.service->scheduleCallback(1, s.logger("old"), milliseconds(100));
    s.frameAfter(milliseconds(50));
    s.service->removeCallback(1);
    s.service->scheduleCallback(1, s.logger("new"), milliseconds(300));
    EXPECT_EQ(s.service->getRemaining(1), milliseconds(300));
    s.frameAfter(milliseconds(300));
    EXPECT_EQ(s.log, (Log{"new"}));
}

TEST(SchedulingServiceTest, CallbacksScheduledFromACallbackOrAnotherThreadStartAtTheNextFrame) {
    Scheduler s;
    s.service->scheduleCallback(
        1,
        [&] {
            s.log.push_back("one");
            s.service->scheduleCallback(2, s.logger("two"), milliseconds(0));
        },
        milliseconds(100));
    std::thread other(
        [&] { s.service->scheduleCallback(3, s.logger("three"), milliseconds(150)); });
    other.join();
    s.frameAfter(milliseconds(100));
    EXPECT_EQ(s.log, (Log{"one"})) << "two is not counted down in the frame that added it";
    s.log.clear();
    s.frameAfter(milliseconds(50));
    std::sort(s.log.begin(), s.log.end());
    EXPECT_EQ(s.log, (Log{"three", "two"}));
}

TEST(SchedulingServiceTest, PausedTimeDoesNotCount) {
    struct Case {
        const char* name;
        std::vector<long> pauses;  // each: a pause of that length, between two frames
    };
    const std::vector<Case> cases = {
        {"one pause of 5 s", {5000}},
        {"two stops and starts within one frame", {2000, 3000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scheduler s;
        s.service->scheduleCallback(1, s.logger("due"), milliseconds(1000));
        s.frameAfter(milliseconds(100));
        for (long pause : c.pauses) {
            s.manager.pause();
            s.now += milliseconds(pause);
            s.manager.resume();
        }
        s.frameAfter(milliseconds(100));
        EXPECT_TRUE(s.log.empty());
        EXPECT_EQ(s.service->getRemaining(1), milliseconds(800));
    }
}

TEST(SchedulingServiceTest, AResumeWithoutAPauseLeavesNothingOut) {
    Scheduler s;
    s.service->scheduleCallback(1, s.logger("due"), milliseconds(1000));
    s.manager.resume();  // the service runs already; the manager resumes it all the same
    s.service->resume();
    s.frameAfter(milliseconds(1000));
    EXPECT_EQ(s.log, (Log{"due"}));
}

TEST(SchedulingServiceTest, AThrowingCallbackDoesNotStopTheOthers) {
    Scheduler s;
    s.service->scheduleCallback(
        1, [] { throw std::runtime_error("boom"); }, milliseconds(10));
    s.service->scheduleCallback(2, s.logger("two"), milliseconds(10));
    s.frameAfter(milliseconds(10));
    EXPECT_EQ(s.log, (Log{"two"}));
}

}  // namespace
}  // namespace norvaso::universal_sdk
