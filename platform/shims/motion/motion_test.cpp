#include "platform/shims/motion/motion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace norvaso::motion {
namespace {

const std::string kRow = "0.5,1,0,0,0,1,0,0,0,1,2,90,0,0,-1";

TEST(MotionReplay, BadRowsAreNamedAndNothingIsKept) {
    const struct {
        std::string text;
        std::string says;
    } cases[] = {
        {kRow + "\n0.4,1,0,0,0,1,0,0,0,1,2,90,0,0,-1\n", "line 2: the time runs backwards"},
        {"# comment\n\n0,1,0,0,0,nan,0,0,0,1,2,90,0,0,-1\n", "line 3: field 6"},
        {"0,1,0,0,0,1,0,0,0,inf,2,90,0,0,-1\n", "field 10"},
        {"0,1,0,0,0,1,0,0,0,1,2,90,0,0,1e999\n", "field 15"},
        {"0,1,0,0,0,1,0,0,0,1,3,90,0,0,-1\n", "magnetic accuracy"},
        {"0,1,0,0,0,1,0,0,0,1,2,360,0,0,-1\n", "heading"},
        {"0,1,0,0,0,1\n", "15 fields"},
        {"error,0\n", "a time and a code"},
        {"error,0,-3\n", "error code"},
        {"error,nan,101\n", "time"},
        {std::string(5000, '1') + "\n", "too long"},
    };
    for (const auto& c : cases) {
        const auto parsed = MotionReplay::parse(c.text);
        ASSERT_FALSE(parsed.isSuccess()) << c.text.substr(0, 60);
        EXPECT_NE(parsed.status.error.getMessage().find(c.says), std::string::npos) << parsed.status.error.getMessage();
        EXPECT_TRUE(parsed.value.rows.empty());
    }
    const auto good = MotionReplay::parse(kRow + "\nerror,0.5,101\r\n" + kRow + "\n");
    ASSERT_TRUE(good.isSuccess()) << good.status.error;
    ASSERT_EQ(good.value.rows.size(), 3u);
    EXPECT_EQ(good.value.rows[1].errorCode, 101);
    EXPECT_EQ(good.value.rows[2].heading, 90);
    EXPECT_EQ(MotionReplay::parse(good.value.toText()).value.rows.size(), 3u);
    EXPECT_FALSE(MotionReplay::load("/").isSuccess());  // a folder is no replay
}

// Samples at the recorded rate arrive on the queue the caller named, in order, off the calling
// thread; stopping cancels what is still queued.
TEST(MotionReplay, RecordedPaceDeliversOnTheQueue) {
    std::string text;
    for (int i = 0; i < 5; ++i)
        text += std::to_string(0.01 * i) + ",1,0,0,0,1,0,0,0,1,2," + std::to_string(i) + ",0,0,-1\n";
    setCurrentReplay(std::make_shared<MotionReplay>(MotionReplay::parse(text).value), ReplayPace::Recorded);
    OperationQueue queue("motion test", dispatch::QualityOfService::UserInteractive);
    std::vector<double> times;
    std::atomic<bool> offCaller{true};
    const auto caller = std::this_thread::get_id();
    CMMotionManager manager;
    manager.startDeviceMotionUpdatesUsingReferenceFrame(
        kReferenceFrameXArbitraryZVertical, &queue, [&](const CMDeviceMotion* motion, const foundation::PlatformError*) {
            if (std::this_thread::get_id() == caller || !queue.isCurrent()) offCaller = false;
            if (motion) times.push_back(motion->timestamp);
        });
    for (int i = 0; i < 200; ++i) {
        queue.waitUntilAllOperationsAreFinished();
        if (times.size() == 5) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    manager.stopDeviceMotionUpdates();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(times, (std::vector<double>{0, 0.01, 0.02, 0.03, 0.04}));
    EXPECT_TRUE(offCaller.load());
    setCurrentReplay(nullptr, ReplayPace::LockStep);
}

TEST(MotionReplay, HeadingFilterSkipsSmallTurns) {
    setCurrentReplay(std::make_shared<MotionReplay>(
                         MotionReplay::parse("0,1,0,0,0,1,0,0,0,1,2,10,0,0,-1\n0.1,1,0,0,0,1,0,0,0,1,2,12,0,0,-1\n"
                                             "0.2,1,0,0,0,1,0,0,0,1,2,16,0,0,-1\n0.3,1,0,0,0,1,0,0,0,1,2,359,0,0,-1\n")
                             .value),
                     ReplayPace::LockStep);
    struct Delegate : CLLocationManagerDelegate {
        void locationManagerDidUpdateHeading(CLLocationManager&, const CLHeading& heading) override {
            headings.push_back(heading.magneticHeading);
        }
        std::vector<double> headings;
    } delegate;
    CLLocationManager location;
    location.setDelegate(&delegate);
    location.setHeadingFilter(5);
    location.startUpdatingHeading();
    while (stepReplay()) {
    }
    location.stopUpdatingHeading();
    // 12 is within 5 degrees of 10; 359 is 17 degrees from 16 across north.
    EXPECT_EQ(delegate.headings, (std::vector<double>{10, 16, 359}));
    setCurrentReplay(nullptr, ReplayPace::LockStep);
}

}  // namespace
}  // namespace norvaso::motion
