// An SDK object with the real engine, fed camera frames on its render thread, while a scene
// thread makes image and instant trackers through the tracker manager, switches them, changes
// extended targets and releases them in varying orders; and SDK objects torn down in every
// order with trackers, resources and services still held. Run under ThreadSanitizer and
// AddressSanitizer: no report, no wait that never ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string>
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
        image->setEnabled(round % 2 == 0);
        image->setExtendedTargets({});
        instant.value->setActiveInstantTrackingState(sdk::InstantTrackingState::Initializing);
        image->setEnabled(true);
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

// A floor of blobs seen from straight above, the camera sliding along it and back: the instant
// tracker maps it, so its mapper adds key frames, adjusts them and builds its relocalisation
// forest on the pool while the render thread tracks.
class SlidingFloor {
public:
    static constexpr int kWidth = 640, kHeight = 480, kFloorWidth = 1600, kStep = 10;

    SlidingFloor() : floor_(static_cast<std::size_t>(kFloorWidth) * kHeight) {
        std::mt19937 random(11);
        // Two octaves of smoothed noise: corners at every scale the tracker looks at.
        const auto octave = [&](int cell, int amplitude) {
            const int cols = kFloorWidth / cell + 2, rows = kHeight / cell + 2;
            std::vector<int> grid(static_cast<std::size_t>(cols) * rows);
            for (int& v : grid) v = static_cast<int>(random() % static_cast<unsigned>(2 * amplitude + 1)) - amplitude;
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kFloorWidth; ++x) {
                    const int gx = x / cell, gy = y / cell, fx = x % cell, fy = y % cell;
                    const auto at = [&](int cx, int cy) { return grid[static_cast<std::size_t>(cy) * cols + cx]; };
                    const int top = at(gx, gy) * (cell - fx) + at(gx + 1, gy) * fx;
                    const int bottom = at(gx, gy + 1) * (cell - fx) + at(gx + 1, gy + 1) * fx;
                    floor_[static_cast<std::size_t>(y) * kFloorWidth + x] += (top * (cell - fy) + bottom * fy) / (cell * cell);
                }
            }
        };
        for (int& v : floor_) v = 128;
        octave(24, 80);
        octave(7, 40);
    }

    // The camera's picture at frame `i`: there and back along the floor.
    sdk::CameraFrame frame(long id, int i) {
        const int span = (kFloorWidth - kWidth) / kStep;
        const int leg = i % (2 * span);
        const int offset = kStep * (leg < span ? leg : 2 * span - leg);
        nv21_.assign(static_cast<std::size_t>(kWidth) * kHeight * 3 / 2, 128);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                nv21_[static_cast<std::size_t>(y) * kWidth + x] = static_cast<unsigned char>(
                    std::clamp(floor_[static_cast<std::size_t>(y) * kFloorWidth + x + offset], 0, 255));
            }
        }
        constexpr unsigned kLuma = kWidth * kHeight;
        return sdk::CameraFrame(
            id, id * 33, {63.5f, {kWidth, kHeight}, sdk::CameraPosition::Back, sdk::ColorSpace::YUV_420_NV21, 1},
            {sdk::CameraFramePlane(nv21_.data(), kLuma, 1, kWidth),
             sdk::CameraFramePlane(nv21_.data() + kLuma, static_cast<unsigned>(nv21_.size()) - kLuma, 2, kWidth)});
    }

    // The device looking straight down at the floor (camera x along the floor's x, the view down
    // the floor's -z), column-major as the motion sensors give it.
    static sdk::DeviceRotationEvent lookingDown() {
        const float values[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
        return sdk::DeviceRotationEvent(sdk::DeviceMotionData::copyOf(values));
    }

private:
    std::vector<int> floor_;
    std::vector<unsigned char> nv21_;
};

// Instant tracking through the tracker manager while the mapper works on the pool: the render
// thread tracks the sliding floor (the tracker's pose steps, point selection and working-set
// refreshes) while the mapper adds and adjusts key frames, and the scene thread asks for the
// point cloud and hit tests. The tracker follows the floor (its reports say tracked), and under
// ThreadSanitizer nothing the tracker and its mapper share is reported.
TEST(TrackerStormStressTest, InstantTrackingMapsWhileTheTrackerFollows) {
    World world;
    ASSERT_TRUE(world.sdk->isRunning());
    TrackerManagerInternal& manager = world.sdk->getTrackerManager();
    Events events;
    auto made = manager.createInstantTracker(
        std::make_shared<tracker_manager_testing::RecordingInstantObserver>(events),
        [](TrackerManagerInternal::InstantTrackerConfiguration& c) { c.setVINTRAEnabled(false); });
    ASSERT_TRUE(made.isSuccess());
    std::shared_ptr<sdk::InstantTracker> instant = std::move(made.value);
    SlidingFloor floor;
    int shown = 0;
    const auto show = [&] {
        world.component->getDeviceMotionModule().notifyNewDeviceRotationEvent(SlidingFloor::lookingDown());
        world.component->getCameraModule().notifyNewCameraFrame(floor.frame(++world.frameId, shown++));
        world.component->update();
        world.component->draw();
    };
    const auto heard = [&events](const char* prefix) {
        const auto all = events.all();
        return static_cast<int>(std::count_if(all.begin(), all.end(), [prefix](const std::string& e) {
            return e.rfind(prefix, 0) == 0;
        }));
    };
    for (int i = 0; i < 200 && heard("pose") == 0; ++i) show();
    instant->setActiveInstantTrackingState(sdk::InstantTrackingState::Tracking);
    for (int i = 0; i < 200 && heard("started") == 0; ++i) show();
    ASSERT_EQ(heard("started"), 1) << ::testing::PrintToString(events.all());

    std::atomic<bool> rendering{true};
    std::thread render([&] {
        for (int i = 0; i < 40; ++i) show();
        rendering.store(false);
    });
    std::atomic<int> answers{0};
    while (rendering.load()) {
        instant->requestCurrentPointCloud([&answers](const std::vector<sdk::Point3D<float>>&) { answers.fetch_add(1); });
        instant->convertScreenCoordinate({320.0f, 240.0f}, [&answers](bool, sdk::Point3D<float>) { answers.fetch_add(1); });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    render.join();
    const int tracked = heard("tracked");
    std::printf("sliding floor: %d frames, %d reported tracked, %d answers\n", shown, tracked, answers.load());
    EXPECT_GE(tracked, 35) << ::testing::PrintToString(events.all());
    instant.reset();
    EXPECT_EQ(manager.getInstantTrackerCount(), 0);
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
