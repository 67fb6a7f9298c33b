// The command queue, the step without work, the render hand-off and low-power mode, all on the
// test's thread.
#include <gtest/gtest.h>

#include <vector>

#include "vision/service/service_testing.h"

namespace ostrel {
namespace {

using testing::FalvinIr3dServiceAccess;
using testing::ReportingTracker;
using testing::StateRecorder;

TEST(ServiceLifecycleTest, CommandsWaitForARealFrameThenRunInOrder) {
    FalvinIr3dService service(true);
    std::vector<int> order;
    std::atomic<int> destroyed{0};
    for (int i = 0; i < 3; ++i) service.sendCommand(testing::command([&order, i] { order.push_back(i); }, &destroyed));
    service.sendCommand(nullptr);  // ignored

    service.processSync();  // no frame yet
    norvaso::sdk::ManagedCameraFrame empty = testing::greyFrameOfSize(0, 0);
    service.newCameraFrameAvailable(empty);
    service.processSync();  // a frame without pixels
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(destroyed.load(), 0);

    norvaso::sdk::ManagedCameraFrame frame = testing::greyFrameOfSize(640, 480);
    service.newCameraFrameAvailable(frame);
    service.processSync();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(destroyed.load(), 3) << "each command is destroyed after it ran";
    EXPECT_FALSE(service.processQueue());

    service.executeCommandSync(testing::command([&order] { order.push_back(9); }, &destroyed));
    EXPECT_EQ(order.back(), 9) << "before executeCommandSync returns";
    EXPECT_EQ(destroyed.load(), 4);
    service.executeCommandSync(nullptr);
}

TEST(ServiceLifecycleTest, ACommandNeverExecutedIsDestroyedWithoutRunning) {
    std::atomic<int> ran{0}, destroyed{0};
    {
        FalvinIr3dService service(true);
        service.sendCommand(testing::command([&] { ++ran; }, &destroyed));
        service.processSync();  // the camera is not ready
    }
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(ServiceLifecycleTest, AThrowingCommandReachesTheCallerOfTheStep) {
    FalvinIr3dService service(true);
    norvaso::sdk::ManagedCameraFrame frame = testing::greyFrameOfSize(640, 480);
    service.newCameraFrameAvailable(frame);
    std::atomic<int> destroyed{0};
    service.sendCommand(testing::command([] { throw std::runtime_error("broken command"); }, &destroyed));
    EXPECT_THROW(service.processSync(), std::runtime_error);
    EXPECT_EQ(destroyed.load(), 1);
    // The mutex is free again.
    bool ran = false;
    service.executeCommandSync(testing::command([&ran] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(ServiceLifecycleTest, AStepWithoutWorkClearsTheMaskAndTellsTheRecognizerNothingIsTracked) {
    FalvinIr3dService service(true);
    StateRecorder states;
    service.registerCallback(&states);
    norvaso::sdk::ManagedCameraFrame frame = testing::greyFrameOfSize(640, 480, 17);
    service.newCameraFrameAvailable(frame);
    service.processSync();
    Image<unsigned char>& mask = FalvinIr3dServiceAccess::mask(service);
    ASSERT_EQ(mask.width, 640);
    std::fill(mask.data, mask.data + 640 * 480, 7);
    FalvinIr3dServiceAccess::maskRectangle(service) = {10, 20, 30, 40};

    service.processSync();
    EXPECT_EQ(std::count(mask.data, mask.data + 640 * 480, 0), 640 * 480);
    const norvaso::sdk::Rectangle<int>& rectangle = FalvinIr3dServiceAccess::maskRectangle(service);
    EXPECT_EQ(rectangle.x, 640);
    EXPECT_EQ(rectangle.y, 480);
    EXPECT_EQ(rectangle.width, -640);
    EXPECT_EQ(rectangle.height, -480);
    EXPECT_EQ(states.last().frameId, -1);

    // The recognizer crops the first frame it prepares unless something is tracked.
    Image<unsigned char> picture(320, 240, nullptr, FrameColorSpaceGreyscale);
    FalvinIr3dServiceAccess::recognizer(service).prepareFrame(picture);
    EXPECT_EQ(FalvinIr3dServiceAccess::recognizer(service).getCropMode(), RecognitionCropCentre);

    FalvinIr3dService tracking(true);
    tracking.trackingTables().trackers[1].push_back(std::make_shared<ReportingTracker>("poster_0"));
    tracking.newCameraFrameAvailable(frame);
    tracking.processSync();
    FalvinIr3dServiceAccess::recognizer(tracking).prepareFrame(picture);
    EXPECT_EQ(FalvinIr3dServiceAccess::recognizer(tracking).getCropMode(), RecognitionCropFullFrame);
}

TEST(ServiceLifecycleTest, RenderHandOffGoesThroughStartRenderOnly) {
    FalvinIr3dService service(true);
    auto active = std::make_shared<ReportingTracker>("poster_0");
    auto lost = std::make_shared<ReportingTracker>("poster_1", false);
    service.trackingTables().trackers[1] = {active, lost};

    service.endRender();
    EXPECT_EQ(active->handOffs, 0) << "hand-off mode 0: endRender changes nothing";
    service.startRender();
    EXPECT_EQ(active->handOffs, 1);
    EXPECT_EQ(lost->handOffs, 0) << "only active trackers take the mask";
    service.prepareForNextFrame();
    EXPECT_EQ(active->handOffs, 2);
    service.pauseRender();
    service.resumeRender();
    EXPECT_EQ(active->pauses + lost->pauses, 2);
    EXPECT_EQ(active->resumes + lost->resumes, 2);
}

TEST(ServiceLifecycleTest, LowPowerModeReachesTheTrackersThenResetsTracking) {
    FalvinIr3dService service(true);
    auto tracker = std::make_shared<ReportingTracker>("poster_0");
    auto initializer = std::make_shared<testing::TestInitializer>("instant", 1);
    service.trackingTables().trackers[1].push_back(tracker);
    service.trackingTables().initializers[2] = initializer;
    service.trackingTables().trackModes = {{1, TrackModeImageTarget}, {2, TrackModeInstant}};
    auto manager = service.getCollectionManager();
    ASSERT_TRUE(manager->setCollection(2, testing::goodMapCollection()).success);
    service.startMap(2);

    service.setLowPowerMode(true);
    EXPECT_EQ(tracker->lowPowerModes, std::vector<bool>{true});
    EXPECT_EQ(tracker->resets, 1);
    EXPECT_EQ(initializer->resets, 1);
    EXPECT_TRUE(service.trackingTables().trackers.empty());
    EXPECT_TRUE(service.trackingTables().initializers.empty());
    EXPECT_EQ(service.trackingTables().trackModes.size(), 2u) << "the modes stay";
    EXPECT_EQ(manager->getDatasetForId(2), nullptr) << "the instant map's dataset is destroyed";
    EXPECT_EQ(service.calcFrameScaleFactor(1280, 720), 4);
}

}  // namespace
}  // namespace ostrel
