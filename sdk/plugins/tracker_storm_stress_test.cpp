// An SDK object with the real engine, fed camera frames on its render thread, while a scene
// thread makes image and instant trackers through the tracker manager, switches the instant
// ones between their states, changes extended targets and releases them in varying orders; and SDK objects torn down in every
// order with trackers, resources and services still held. Run under ThreadSanitizer and
// AddressSanitizer: no report, no wait that never ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "sdk/plugins/falvin_ir_plugin.h"
#include "sdk/plugins/image_tracking_module_testing.h"
#include "sdk/plugins/tracker_manager_internal.h"
#include "sdk/plugins/tracker_manager_testing.h"
#include "sdk/runtime/universal_component.h"
#include "testsupport/temp_dir.h"

namespace norvaso::universal_sdk {
namespace {

using image_tracker_testing::Events;
using image_tracker_testing::FileFetcher;
using image_tracker_testing::RecordingImageObserver;

// A textured 640 x 480 NV21 picture, the same for every frame.
const std::vector<unsigned char>& noiseNv21() {
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> made(640u * 480u * 3u / 2u, 128);
        std::mt19937 random(7);
        for (std::size_t i = 0; i < 640u * 480u; ++i) made[i] = static_cast<unsigned char>(random() & 0xFF);
        return made;
    }();
    return bytes;
}

sdk::CameraFrame frameNumbered(long id) {
    constexpr unsigned kLuma = 640u * 480u;
    const std::vector<unsigned char>& nv21 = noiseNv21();
    return sdk::CameraFrame(
        id, id, {63.5f, {640, 480}, sdk::CameraPosition::Back, sdk::ColorSpace::YUV_420_NV21, 1},
        {sdk::CameraFramePlane(nv21.data(), kLuma, 1, 640),
         sdk::CameraFramePlane(nv21.data() + kLuma, static_cast<unsigned>(nv21.size()) - kLuma, 2, 640)});
}

// The SDK object on the universal component, started with the camera on.
struct World {
    World() : component(std::make_shared<sdk::UniversalComponent>(folder.str(), folder.str(), "Linux")) {
        sdk = std::make_unique<NorvasoUniversalSDKInternal>(component);
        sdk->setComputerVisionServiceMaker(computerVisionServiceMaker());
        sdk->setTrackerManagerMaker(trackerManagerMaker());
        sdk->start([](sdk::StartupConfiguration& c) { c.setEnsureRunningCameraOnStartup(true); }, {});
    }
    void frame() {
        component->getCameraModule().notifyNewCameraFrame(frameNumbered(++frameId));
        component->update();
        component->draw();
    }
    std::shared_ptr<TargetCollectionResourceInternal> resource() const {
        using R = TargetCollectionResourceInternal;
        return std::make_shared<R>(std::make_shared<FileFetcher>(image_tracker_testing::cameramanPath()), "file://x",
                                   R::OnProgressTriggerState::On, R::OnLoadedTriggerState::On,
                                   R::OnErrorTriggerState::On);
    }

    norvaso::testing::TempDir folder;
    std::shared_ptr<sdk::UniversalComponent> component;
    std::unique_ptr<NorvasoUniversalSDKInternal> sdk;
    long frameId = 0;
};

TEST(TrackerStormStressTest, TrackersAreSwitchedAndReleasedWhileTheEngineRuns) {
    ASSERT_FALSE(image_tracker_testing::cameramanPath().empty()) << "no collection file was made";
    norvaso::testing::TempDir folder;
    const image_tracker_testing::LoadRoots roots(folder.str());
    World world;
    ASSERT_TRUE(world.sdk->isRunning());
    TrackerManagerInternal& manager = world.sdk->getTrackerManager();

    std::atomic<bool> rendering{true};
    std::thread render([&] {
        while (rendering.load()) world.frame();
    });
    Events events;
    constexpr int kRounds = 24;
    for (int round = 0; round < kRounds; ++round) {
        auto image = manager.createImageTracker(world.resource(), std::make_shared<RecordingImageObserver>(events),
                                                image_tracker_testing::trackerConfiguration());
        auto instant = manager.createInstantTracker(
            std::make_shared<tracker_manager_testing::RecordingInstantObserver>(events),
            [](TrackerManagerInternal::InstantTrackerConfiguration& c) { c.setVINTRAEnabled(false); });
        image->setExtendedTargets({"cameraman"});
        instant.value->setActiveInstantTrackingState(sdk::InstantTrackingState::Tracking);
        image->setExtendedTargets({});
        instant.value->setActiveInstantTrackingState(sdk::InstantTrackingState::Initializing);
        image->setExtendedTargets({"cameraman", "other"});
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (round % 2 == 0) {
            image.reset();
            instant.value.reset();
        } else {
            instant.value.reset();
            image.reset();
        }
    }
    rendering.store(false);
    render.join();
    EXPECT_EQ(manager.getImageTrackerCount() + manager.getInstantTrackerCount(), 0);
    world.sdk->stop();
}

// Each round: an SDK object with a resource (its load still out), an image tracker on it, an
// instant tracker and a cloud service on a server that is not there; frames arrive, then the
// five go in the round's order (the orders of the five in turn), the SDK object's render
// loop ending just before the SDK object goes.
TEST(TrackerStormStressTest, EverythingGoesInEveryOrderAfterSomeFrames) {
    constexpr int kRounds = 100;
    std::array<int, 5> order = {0, 1, 2, 3, 4};
    Events events;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        auto world = std::make_unique<World>();
        TrackerManagerInternal& manager = world->sdk->getTrackerManager();
        std::shared_ptr<sdk::TargetCollectionResource> resource =
            manager.createTargetCollectionResource("test://dummy").value;
        resource->load({});
        std::shared_ptr<sdk::ImageTracker> image =
            manager.createImageTracker(resource, std::make_shared<RecordingImageObserver>(events), {}).value;
        std::shared_ptr<sdk::InstantTracker> instant =
            manager
                .createInstantTracker(std::make_shared<tracker_manager_testing::RecordingInstantObserver>(events),
                                      [](TrackerManagerInternal::InstantTrackerConfiguration& c) {
                                          c.setVINTRAEnabled(false);
                                      })
                .value;
        std::shared_ptr<sdk::CloudRecognitionService> service =
            manager
                .createCloudRecognitionService("token", "", "collection",
                                               [](sdk::CloudRecognitionServiceConfiguration& c) {
                                                   c.setCloudRecognitionServerURL("https://127.0.0.1:9");
                                               })
                .value;
        service->load({});

        std::atomic<bool> rendering{true};
        std::atomic<int> frames{0};
        std::thread render([&] {
            while (rendering.load()) {
                world->frame();
                frames.fetch_add(1);
            }
        });
        const int wanted = 1 + round % 12;
        while (frames.load() < wanted) std::this_thread::yield();
        for (const int which : order) {
            switch (which) {
                case 0:
                    rendering.store(false);
                    render.join();
                    world.reset();
                    break;
                case 1: resource.reset(); break;
                case 2: image.reset(); break;
                case 3: instant.reset(); break;
                case 4: service.reset(); break;
            }
        }
        std::next_permutation(order.begin(), order.end());
    }
}

}  // namespace
}  // namespace norvaso::universal_sdk
