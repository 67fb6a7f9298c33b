// A world that tracks both an image and the ground, on the real engine with the image and the
// instant tracking modules side by side: the two worlds reset each other through the engine.
// The instant tracker's addition ends in engine resets (its first state request, Initializing,
// and its low-power setting), which drop every tracker, so the tracked image is lost until
// recognition finds it again; an image tracker switched on later sends its own low-power
// setting, whose reset destroys the instant map, so the instant target stops being tracked.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "sdk/plugins/falvin_ir_image_tracking_engine_commands.h"
#include "sdk/plugins/falvin_ir_image_tracking_plugin_module.h"
#include "sdk/plugins/falvin_ir_instant_tracking_engine_commands.h"
#include "sdk/plugins/falvin_ir_instant_tracking_plugin_module.h"
#include "sdk/plugins/image_tracker_testing.h"
#include "sdk/plugins/image_tracking_module_testing.h"
#include "sdk/plugins/instant_tracking_testing.h"
#include "sdk/runtime/camera_parameters_internal.h"
#include "sdk/runtime/runtime_parameters_internal.h"
#include "testsupport/temp_dir.h"
#include "vision/base/image_test_material.h"
#include "vision/mapping/state.h"
#include "vision/service/engine_sequence_testing.h"
#include "vision/service/falvin_ir3d_interface.h"
#include "vision/service/fv_base_command_factory.h"

namespace norvaso::instant_and_image_worlds_test {

using plugin_testing::Events;
using Strings = std::vector<std::string>;
using universal_sdk::ImageTrackerInternal;
using universal_sdk::InstantTrackerInternal;

// A 640 x 480 grey frame with python3-skimage's camera.png upright at 360 x 360 on grey; empty
// when the photograph is missing.
std::vector<unsigned char> cameramanPicture() {
    const auto photo = ostrel::testing::skimagePng("camera.png", true);
    if (!photo || photo->width == 0) return {};
    constexpr int kWidth = 640, kHeight = 480, kSide = 360;
    std::vector<unsigned char> grey(kWidth * kHeight, 128);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            grey[(y + (kHeight - kSide) / 2) * kWidth + x + (kWidth - kSide) / 2] =
                *photo->ptr(x * photo->width / kSide, y * photo->height / kSide);
    return grey;
}

// The engine, run step by step, with both modules drawing dataset ids from one counter as they
// do from the plug-in's, and both trackers fed each step as the computer-vision service feeds
// them.
class MixedWorld : public ostrel::UpdateCallback {
public:
    explicit MixedWorld(const std::string& storage)
        : engine(ostrel::FalvinIr3dInterface::createFalvinIr3dService(true)),
          instantModule(std::make_shared<universal_sdk::FalvinIrInstantTrackingEngineCommands>(*engine),
                        [this] { return nextId++; }, runtime, camera),
          imageModule(std::make_shared<universal_sdk::FalvinIrImageTrackingEngineCommands>(*engine),
                      [this] { return nextId++; }, storage) {
        runtimeInternal.setSurfaceSize({640, 480});
        runtimeInternal.setCameraToSurfaceAngle(0.0f);
        cameraInternal.setCameraFrameSize({640, 480});
        runtime.setInternalRuntimeParameters(&runtimeInternal);
        camera.setInternalCameraParameters(&cameraInternal);
        engine->registerCallback(this);
    }
    ~MixedWorld() override {
        instantModule.detachFromEngine();
        engine->registerCallback(nullptr);
    }

    void FalvinIr_onUpdate(ostrel::State& state) override {
        instantModule.FalvinIr_onUpdate(state);
        imageModule.FalvinIr_onUpdate(state);
    }
    // As the plug-in does: the instant module hears that the engine dropped its map.
    void FalvinIr_onInstantMapDropped(std::int64_t datasetId) override { instantModule.instantMapDropped(datasetId); }

    // One render frame showing `picture`, then each bound tracker takes its module's state.
    void step(const std::vector<unsigned char>& picture) {
        engine->startRender();
        ostrel::testing::PaddedFrame frame =
            ostrel::testing::paddedFrame(picture, sdk::ColorSpace::YUV_420_NV21, 1, 0, ++frameId);
        engine->newCameraFrameAvailable(*frame.frame);
        ostrel::testing::releasePlatformBuffer(*frame.frame);
        engine->processSync();
        sdk::CameraRenderingParameters parameters;
        parameters.cameraPosition = sdk::CameraPosition::Back;
        sdk::Matrix4 view;
        if (image) image->processState(imageModule.getTrackingState(*image), view, parameters);
        if (instant) instant->processState(instantModule.getTrackingState(), parameters);
    }
    // Steps until `done` holds, within 60 s: recognition runs on the vision pool.
    template <typename Done>
    bool stepUntil(const std::vector<unsigned char>& picture, Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline) step(picture);
        return done();
    }

    universal_sdk::RuntimeParametersInternal runtimeInternal;
    universal_sdk::CameraParametersInternal cameraInternal;
    sdk::RuntimeParameters runtime;
    sdk::CameraParameters camera;
    std::unique_ptr<ostrel::FalvinIr3dInterface> engine;
    std::int64_t nextId = 1;
    long frameId = 0;
    universal_sdk::FalvinIrInstantTrackingPluginModule instantModule;
    universal_sdk::FalvinIrImageTrackingPluginModule imageModule;
    ImageTrackerInternal* image = nullptr;
    InstantTrackerInternal* instant = nullptr;
};

// The number of events equal to `event` after the first `from`.
std::size_t countAfter(const Events& events, std::size_t from, const std::string& event) {
    const Strings all = events.all();
    if (from >= all.size()) return 0;
    return static_cast<std::size_t>(std::count(all.begin() + static_cast<std::ptrdiff_t>(from), all.end(), event));
}

bool heardStartingWith(const Events& events, std::size_t from, const std::string& prefix) {
    const Strings all = events.all();
    return std::any_of(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end(),
                       [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
}

std::shared_ptr<ImageTrackerInternal> cameramanTracker(Events& events) {
    using R = universal_sdk::TargetCollectionResourceInternal;
    const std::string& path = image_tracker_testing::cameramanPath();
    auto resource = std::make_shared<R>(std::make_shared<image_tracker_testing::FileFetcher>(path), "file://" + path,
                                        R::OnProgressTriggerState::On, R::OnLoadedTriggerState::On,
                                        R::OnErrorTriggerState::On);
    return std::make_shared<ImageTrackerInternal>(resource, image_tracker_testing::trackerConfiguration(),
                                                  std::make_shared<image_tracker_testing::RecordingImageObserver>(events));
}

TEST(InstantAndImageWorlds, ResetEachOtherThroughTheEngine) {
    ASSERT_FALSE(image_tracker_testing::cameramanPath().empty()) << "no collection file was made";
    const std::vector<unsigned char> picture = cameramanPicture();
    ASSERT_FALSE(picture.empty()) << "python3-skimage's camera.png";
    norvaso::testing::TempDir folder;
    image_tracker_testing::LoadRoots roots(folder.str());
    MixedWorld world(folder.str());

    // The image world alone: the photograph is recognised and tracked.
    Events imageEvents;
    auto imageTracker = cameramanTracker(imageEvents);
    world.imageModule.addTracker(*imageTracker);
    world.image = imageTracker.get();
    ASSERT_TRUE(world.stepUntil(picture, [&] { return countAfter(imageEvents, 0, "tracked cameraman") >= 3; }))
        << ::testing::PrintToString(imageEvents.all());

    // The instant world joins: its addition resets the engine, and the image is lost at the next
    // step, then found again by recognition.
    Events instantEvents;
    auto instantTracker = std::make_unique<InstantTrackerInternal>(
        universal_sdk::kInstantTrackingModuleIdentifier, instant_tracking_testing::instantConfiguration(),
        std::make_shared<instant_tracking_testing::RecordingInstantObserver>(instantEvents));
    const std::size_t mark = imageEvents.all().size();
    world.instantModule.addTracker(*instantTracker);
    world.instant = instantTracker.get();
    world.step(picture);
    EXPECT_EQ(countAfter(imageEvents, mark, "lost cameraman"), 1u) << ::testing::PrintToString(imageEvents.all());
    ASSERT_TRUE(world.stepUntil(picture, [&] { return countAfter(imageEvents, mark, "recognized cameraman") == 1; }));

    // The instant world tracks the ground (the photograph's plane) beside the image.
    instantTracker->setActiveInstantTrackingState(sdk::InstantTrackingState::Tracking);
    ASSERT_TRUE(world.stepUntil(picture, [&] { return heardStartingWith(instantEvents, 0, "tracked"); }))
        << ::testing::PrintToString(instantEvents.all());

    // A second image tracker switched on sends its low-power setting; the reset behind it
    // destroys the instant map, so the instant target stops being tracked and stays so. (The
    // first image's trackers are dropped too, but the image module skips the step after an
    // activation, and recognition finds the photograph again before its tracker hears of it.)
    Events secondEvents;
    auto second = cameramanTracker(secondEvents);
    const std::size_t instantMark = instantEvents.all().size();
    world.imageModule.addTracker(*second);
    world.step(picture);
    world.step(picture);
    EXPECT_EQ(countAfter(instantEvents, instantMark, "stopped"), 1u) << ::testing::PrintToString(instantEvents.all());
    for (int i = 0; i < 5; ++i) world.step(picture);
    EXPECT_FALSE(heardStartingWith(instantEvents, instantMark, "tracked"))
        << ::testing::PrintToString(instantEvents.all()) << "the instant map is gone until the instant world starts it again";
    EXPECT_EQ(instantTracker->getActiveInstantTrackingState(), sdk::InstantTrackingState::Tracking);

    // The instant module learnt that its map went with the reset: going back to Initializing
    // deactivates nothing the engine no longer holds, so the change is no failure, and the
    // instant world can start its map again.
    instantTracker->setActiveInstantTrackingState(sdk::InstantTrackingState::Initializing);
    for (int i = 0; i < 3; ++i) world.step(picture);
    EXPECT_FALSE(heardStartingWith(instantEvents, instantMark, "failed change"))
        << ::testing::PrintToString(instantEvents.all());
    EXPECT_EQ(instantTracker->getActiveInstantTrackingState(), sdk::InstantTrackingState::Initializing);
    instantTracker->setActiveInstantTrackingState(sdk::InstantTrackingState::Tracking);
    EXPECT_TRUE(world.stepUntil(picture, [&] { return heardStartingWith(instantEvents, instantMark, "tracked"); }))
        << ::testing::PrintToString(instantEvents.all());

    // Reset again behind the module's back, then straight back to Initializing while the reset
    // is still queued: the deactivation runs after the map is gone, and is still no failure.
    world.engine->sendCommand(world.engine->getCommandFactory()->createSetLowPowerModeCommand(false));
    instantTracker->setActiveInstantTrackingState(sdk::InstantTrackingState::Initializing);
    for (int i = 0; i < 3; ++i) world.step(picture);
    EXPECT_FALSE(heardStartingWith(instantEvents, instantMark, "failed change"))
        << ::testing::PrintToString(instantEvents.all());

    world.instantModule.removeTracker(*instantTracker);
    world.imageModule.removeTracker(*second);
    world.imageModule.removeTracker(*imageTracker);
    world.instant = nullptr;
    world.image = nullptr;
}

}  // namespace norvaso::instant_and_image_worlds_test
