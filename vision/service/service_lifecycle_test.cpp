// The service's life cycle and its own thread, the command queue, the step without work and the
// render hand-off.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "vision/recognition/service/recognizer_testing.h"
#include "vision/service/service_testing.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using testing::FalvinIr3dServiceAccess;
using testing::ReportingTracker;
using testing::StateRecorder;

norvaso::sdk::ManagedCameraFrame frameOfSize(int width, int height, long id = 1) {
    const std::vector<unsigned char> luma(static_cast<std::size_t>(width) * height, 128);
    return testing::requestedFrame(norvaso::sdk::ColorSpace::YUV_420_NV21, width, height,
                                   {norvaso::sdk::CameraFramePlane(luma.data(), static_cast<unsigned>(luma.size()), 1,
                                                                   width)},
                                   60.0f, id);
}

// Polls `condition` for up to five seconds.
template <typename Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(ServiceLifecycleTest, StartTwiceThenStopWithoutStartOnlyStopsTrackers) {
    auto service = FalvinIr3dInterface::createFalvinIr3dService(false);
    auto& engine = static_cast<FalvinIr3dService&>(*service);
    auto tracker = std::make_shared<ReportingTracker>("poster_0");
    engine.trackingTables().trackers[3].push_back(tracker);

    engine.stop();
    EXPECT_EQ(tracker->stops.load(), 1);
    EXPECT_FALSE(engine.isStarted());

    EXPECT_TRUE(engine.start());
    EXPECT_FALSE(engine.start());
    EXPECT_TRUE(engine.isStarted());
    engine.stop();
    EXPECT_FALSE(engine.isStarted());
    EXPECT_EQ(tracker->stops.load(), 2);
    // After a stop a new thread starts.
    EXPECT_TRUE(engine.start());
    engine.stop();
}

TEST(ServiceLifecycleTest, DestroyingAStartedServiceStopsItFirst) {
    StateRecorder states;
    {
        FalvinIr3dService service(false);
        service.registerCallback(&states);
        norvaso::sdk::ManagedCameraFrame frame = frameOfSize(640, 480);
        service.newCameraFrameAvailable(frame);
        ASSERT_TRUE(service.start());
        ASSERT_TRUE(eventually([&] { return states.count() >= 1; }));
    }
    const std::size_t count = states.count();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(states.count(), count) << "no pass after destruction";
}

TEST(ServiceLifecycleTest, OneWakeUpGivesOnePass) {
    FalvinIr3dService service(false);
    StateRecorder states;
    service.registerCallback(&states);
    norvaso::sdk::ManagedCameraFrame first = frameOfSize(640, 480, 1);
    service.newCameraFrameAvailable(first);
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(eventually([&] { return FalvinIr3dServiceAccess::waiting(service); }));
    EXPECT_EQ(states.count(), 1u);

    for (long id = 2; id <= 4; ++id) {
        norvaso::sdk::ManagedCameraFrame frame = frameOfSize(640, 480, id);
        service.newCameraFrameAvailable(frame);
        ASSERT_TRUE(eventually([&] { return states.count() == static_cast<std::size_t>(id); }));
        ASSERT_TRUE(eventually([&] { return FalvinIr3dServiceAccess::waiting(service); }));
    }
    // A wake-up without a frame (as a spurious one) makes no pass.
    FalvinIr3dServiceAccess::notifyWithoutFrame(service);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(states.count(), 4u);
    service.stop();
}

TEST(ServiceLifecycleTest, SynchronousServiceNeverWaits) {
    FalvinIr3dService service(true);
    StateRecorder states;
    service.registerCallback(&states);
    norvaso::sdk::ManagedCameraFrame frame = frameOfSize(640, 480);
    service.newCameraFrameAvailable(frame);
    ASSERT_TRUE(service.start());
    // Passes follow one another without any further frame.
    EXPECT_TRUE(eventually([&] { return states.count() >= 5; }));
    EXPECT_FALSE(FalvinIr3dServiceAccess::waiting(service));
    service.stop();
}

TEST(ServiceLifecycleTest, CommandsWaitForARealFrameThenRunInOrder) {
    FalvinIr3dService service(true);
    std::vector<int> order;
    std::atomic<int> destroyed{0};
    for (int i = 0; i < 3; ++i) service.sendCommand(testing::command([&order, i] { order.push_back(i); }, &destroyed));
    service.sendCommand(nullptr);  // ignored

    service.processSync();  // no frame yet
    norvaso::sdk::ManagedCameraFrame empty = frameOfSize(0, 0);
    service.newCameraFrameAvailable(empty);
    service.processSync();  // a frame without pixels
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(destroyed.load(), 0);

    norvaso::sdk::ManagedCameraFrame frame = frameOfSize(640, 480);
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
    norvaso::sdk::ManagedCameraFrame frame = frameOfSize(640, 480);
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
    norvaso::sdk::ManagedCameraFrame frame = frameOfSize(640, 480, 17);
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
