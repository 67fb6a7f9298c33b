// The iOS component under the SDK object, end to end:
//  - the camera plays a recorded clip of a photograph (python3-skimage's astronaut, made into a
//    clip by ImageMagick and ffmpeg); an image tracker made by the tracker manager on that
//    photograph recognises and tracks it;
//  - an instant tracker made by the tracker manager on a device with world tracking is served
//    by the platform's tracking over a scripted session of the POV-Ray floor
//    (testdata/plugins/render_floor.py: its frames encoded by ffmpeg, its true camera path as
//    the session's poses, its floor as the declared plane).
#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/ios/arkit/arkit_plugin.h"
#include "platform/ios/component/ios_component.h"
#include "platform/shims/authorization/permission_store.h"
#include "platform/shims/capture/capture_session.h"
#include "platform/shims/device/device_profile.h"
#include "platform/shims/worldtracking/world_tracking.h"
#include "sdk/plugins/computer_vision_service_types.h"
#include "sdk/plugins/tracker_manager_internal.h"
#include "sdk/runtime/base_tracker.h"
#include "sdk/runtime/camera_service.h"
#include "sdk/runtime/norvaso_universal_sdk_internal.h"
#include "sdk/runtime/plugin_manager_internal.h"
#include "testsupport/material.h"
#include "vision/map/datasets/dataset_file_settings.h"

namespace norvaso {
namespace {

namespace wt = worldtracking;
using Matrix4x4 = Eigen::Matrix<float, 4, 4>;
constexpr int kFloorFrames = 48;

class NoMetalHost : public apple::InternalMetalRenderingDataSource {
  public:
    std::function<void()> getInternalUpdateHandler() override { return [] {}; }
    std::function<void(const std::shared_ptr<metal::MTLRenderCommandEncoder>&)> getInternalDrawHandler() override {
        return [](const std::shared_ptr<metal::MTLRenderCommandEncoder>&) {};
    }
};

// The floor render and its clip, made once per build in the shared material folder.
std::optional<std::string> floorScript() {
    const auto script = testing::testData("plugins/render_floor.py");
    const auto room = testing::testData("slam/render_room.py");
    const auto frames = testing::sharedMaterial(
        "instant_floor_" + std::to_string(kFloorFrames), {script, room}, [&](const std::filesystem::path& dir) {
            return testing::runCommand("/usr/bin/python3 " + testing::shellQuoted(script) + " " +
                                       testing::shellQuoted(dir) + " " + std::to_string(kFloorFrames)) == 0;
        });
    if (!frames) return std::nullopt;
    const auto clip = testing::sharedMaterial("world_tracking_floor_clip", {script, room}, [&](const std::filesystem::path& dir) {
        return testing::runCommand("ffmpeg -loglevel error -y -framerate 30 -i " + testing::shellQuoted(*frames / "frame_%03d.png") +
                                   " -c:v ffv1 -pix_fmt yuv420p " + testing::shellQuoted(dir / "floor.mkv")) == 0;
    });
    if (!clip) return std::nullopt;

    std::ifstream cameraFile(*frames / "camera.txt");
    int width = 0, height = 0;
    double fx = 0, fy = 0, cx = 0, cy = 0;
    cameraFile >> width >> height >> fx >> fy >> cx >> cy;
    std::ostringstream text;
    text.precision(9);
    text << "video," << (*clip / "floor.mkv").string() << "\nsize," << width << "," << height << "\nintrinsics," << fx
         << "," << fy << "," << cx << "," << cy << "\n";
    // The render's world has y down and its cameras look along +z with y down; the session's
    // world has y up and its cameras look along -z with y up: both turn by 180 degrees about x.
    const Eigen::Matrix3d flip = Eigen::Vector3d(1, -1, -1).asDiagonal();
    std::ifstream truth(*frames / "truth.txt");
    for (int i = 0; i < kFloorFrames; ++i) {
        int index = -1;
        Eigen::Matrix3d R;
        Eigen::Vector3d t;
        truth >> index;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) truth >> R(r, c);
        truth >> t[0] >> t[1] >> t[2];
        if (index != i) return std::nullopt;
        Matrix4x4 pose = Matrix4x4::Identity();
        pose.topLeftCorner<3, 3>() = (flip * R.transpose() * flip).cast<float>();
        pose.block<3, 1>(0, 3) = (flip * (-R.transpose() * t)).cast<float>();
        text << "frame," << i / 30.0 << ",2";
        for (int k = 0; k < 16; ++k) text << "," << pose.data()[k];
        text << "\n";
    }
    // The floor: the plane y = 0, its normal up, 8 x 8.
    text << "plane,0,1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1,8,8\n";
    return text.str();
}

class FrameCounter : public universal_sdk::CameraServiceObserver {
  public:
    void newCameraFrameAvailable(sdk::ManagedCameraFrame&) override { ++frames; }
    std::atomic<int> frames{0};
};

class PhotoObserver : public sdk::ImageTrackerObserver {
  public:
    void finishedLoadingTargets() override { loaded = true; }
    void failedLoadingTargets(const sdk::Error& error) override { ADD_FAILURE() << error; }
    void recognizedTarget(sdk::ImageTarget&) override { ++recognized; }
    void trackedTarget(sdk::ImageTarget&) override { ++tracked; }
    void lostTarget(sdk::ImageTarget&) override {}
    std::atomic<bool> loaded{false};
    std::atomic<int> recognized{0}, tracked{0};
};

TEST(ComponentEndToEnd, ImageTrackerFollowsThePhotographTheCameraShows) {
    const auto photo = testing::skimageImage("astronaut.png");
    ASSERT_TRUE(photo) << "needs python3-skimage";
    const auto material = testing::sharedMaterial("platform_photo_clip_16x9", {*photo}, [&](const std::filesystem::path& dir) {
        return testing::runCommand("convert " + testing::shellQuoted(*photo) + " -resize 640x480! " +
                                   testing::shellQuoted(dir / "astronaut.png")) == 0 &&
               testing::runCommand("ffmpeg -loglevel error -y -f lavfi -i color=c=gray:s=1920x1080:r=30 -loop 1 -i " +
                                   testing::shellQuoted(dir / "astronaut.png") +
                                   " -filter_complex '[0][1]overlay=(W-w)/2:(H-h)/2' -t 2 -c:v ffv1 -pix_fmt yuv420p " +
                                   testing::shellQuoted(dir / "clip.mkv")) == 0;
    });
    ASSERT_TRUE(material) << "needs ImageMagick and ffmpeg (scripts/install-deps)";
    const std::filesystem::path folder = std::filesystem::canonical(*material);

    const auto savedStore = authorization::PermissionStore::shared();
    auto store = std::make_shared<authorization::PermissionStore>();
    store->setStatus(authorization::Permission::Camera, authorization::kAuthorized);
    authorization::PermissionStore::setShared(store);
    capture::installRecordedVideo({(folder / "clip.mkv").string(), capture::DeliveryClock::RealTime, true});
    const ostrel::DatasetFileSettings savedDatasets = ostrel::datasetFileSettings();
    ostrel::setDatasetFileSettings({savedDatasets.saveFolder, {folder.string()}});
    {
        auto component = std::make_shared<sdk::iOSComponent>([](ios::iOSComponentConfiguration& configuration) {
            configuration.createInternalMetalRenderingSystem(std::make_shared<NoMetalHost>());
        });
        auto sdkObject = std::make_unique<universal_sdk::NorvasoUniversalSDKInternal>(component);
        sdkObject->setComputerVisionServiceMaker(universal_sdk::computerVisionServiceMaker());
        sdkObject->setTrackerManagerMaker([folder](universal_sdk::SDKInterface& sdk, universal_sdk::ResourceManager& resources,
                                                   universal_sdk::CalibrationManagerInternal& calibration) {
            resources.setLocalFileRoots({folder.string()});
            return universal_sdk::trackerManagerMaker()(sdk, resources, calibration);
        });
        bool started = false;
        sdkObject->start([](sdk::StartupConfiguration& c) { c.setEnsureRunningCameraOnStartup(true); },
                         [&](bool success, std::unique_ptr<sdk::Error> error) {
                             started = success;
                             if (error) ADD_FAILURE() << *error;
                         });
        ASSERT_TRUE(started);
        component->getPlatformRuntimeModule()->surfaceChanged({640, 480});
        component->getPlatformRuntimeModule()->cameraToSurfaceAngleChanged(0);

        auto resource =
            sdkObject->getTrackerManager().createTargetCollectionResource("file://" + (folder / "astronaut.png").string()).value;
        auto observer = std::make_shared<PhotoObserver>();
        auto tracker = sdkObject->getTrackerManager().createImageTracker(resource, observer, {}).value;
        ASSERT_NE(tracker, nullptr);
        FrameCounter counter;
        auto cameraService = std::dynamic_pointer_cast<universal_sdk::CameraService>(sdkObject->getServiceManager().getServiceForName(universal_sdk::ServiceIdentifier::Camera));
        cameraService->addObserver(counter);
        // The render loop's updates, at about 30 a second, while the camera plays the clip.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline && observer->tracked.load() < 10) {
            component->update();
            component->draw();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        cameraService->removeObserver(counter);
        EXPECT_GT(counter.frames.load(), 0);
        EXPECT_TRUE(observer->loaded.load());
        EXPECT_EQ(observer->recognized.load(), 1);
        EXPECT_GE(observer->tracked.load(), 10);
        tracker.reset();
        sdkObject->stop();
    }
    ostrel::setDatasetFileSettings(savedDatasets);
    capture::resetRecordedVideo();
    authorization::PermissionStore::setShared(savedStore);
}

class FloorObserver : public sdk::InstantTrackerObserver {
  public:
    void changedState(sdk::InstantTrackingState state) override {
        std::lock_guard<std::mutex> lock(mutex);
        tracking = state == sdk::InstantTrackingState::Tracking;
    }
    void failedStateChange(sdk::InstantTrackingState, const sdk::Error& error) override {
        std::lock_guard<std::mutex> lock(mutex);
        failures.push_back(error.getCode());
    }
    void changedInitializationPose(sdk::InitializationPose&) override {}
    void startedTracking(sdk::InstantTarget& target) override { keep(target); }
    void didTrack(sdk::InstantTarget& target) override { keep(target); }
    void stoppedTracking() override {}

    void keep(sdk::InstantTarget& target) {
        std::lock_guard<std::mutex> lock(mutex);
        ++tracked;
        model = target.getModelMatrix();
        view = target.getViewMatrix();
    }

    std::mutex mutex;
    bool tracking = false;
    int tracked = 0;
    std::vector<int> failures;
    sdk::Matrix4 model, view;
};

TEST(ComponentEndToEnd, PlatformTrackingServesAnInstantTrackerOnTheScriptedFloor) {
    const auto script = floorScript();
    ASSERT_TRUE(script) << "needs POV-Ray, python3-skimage and ffmpeg (scripts/install-deps)";
    auto parsed = wt::SessionScript::parse(*script);
    ASSERT_TRUE(parsed.isSuccess()) << parsed.status.error;
    wt::setCurrentScript(std::make_shared<wt::SessionScript>(parsed.value));
    const device::DeviceProfile saved = device::currentProfile();
    device::DeviceProfile profile = saved;
    profile.worldTracking = true;
    device::setCurrentProfile(profile);

    {
        auto component = std::make_shared<sdk::iOSComponent>([](ios::iOSComponentConfiguration& configuration) {
            configuration.createInternalMetalRenderingSystem(std::make_shared<NoMetalHost>());
        });
        auto sdkObject = std::make_unique<universal_sdk::NorvasoUniversalSDKInternal>(component);
        sdkObject->setComputerVisionServiceMaker(universal_sdk::computerVisionServiceMaker());
        sdkObject->setTrackerManagerMaker(universal_sdk::trackerManagerMaker());
        bool started = false;
        sdkObject->start([](sdk::StartupConfiguration& c) { c.setEnsureRunningCameraOnStartup(false); },
                         [&](bool success, std::unique_ptr<sdk::Error> error) {
                             started = success;
                             if (error) ADD_FAILURE() << *error;
                         });
        ASSERT_TRUE(started);
        component->getPlatformRuntimeModule()->surfaceChanged({640, 480});
        component->getPlatformRuntimeModule()->cameraToSurfaceAngleChanged(0);

        auto observer = std::make_shared<FloorObserver>();
        auto made = sdkObject->getTrackerManager().createInstantTracker(
            observer, [](universal_sdk::TrackerManagerInternal::InstantTrackerConfiguration& configuration) {
                configuration.setVINTRAEnabled(true);
            });
        ASSERT_TRUE(made.isSuccess()) << made.status.error;
        auto tracker = made.value;
        EXPECT_EQ(dynamic_cast<const universal_sdk::BaseTracker&>(*tracker).getCVEngineIdentifier(), "com.norvaso.vintra");

        // The session plays one frame per render frame, whose update the test runs as the
        // render loop would; once the centre of the picture shows the floor, tracking starts on
        // it.
        bool asked = false;
        auto arkit = std::dynamic_pointer_cast<ios::ARKitPlugin>(sdkObject->getPluginManager().getPlugin("com.norvaso.arkit"));
        ASSERT_NE(arkit, nullptr);
        // The runtime lets go of the device camera for the plug-in on its own thread; then the
        // session runs.
        for (int i = 0; i < 500 && !arkit->getTracker()->arSession()->isRunning(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(arkit->getTracker()->arSession()->isRunning());
        for (int i = 0; i < kFloorFrames; ++i) {
            wt::ARSession::stepRunningSessions();
            component->update();
            if (!asked && tracker->canStartTracking()) {
                tracker->setActiveInstantTrackingState(sdk::InstantTrackingState::Tracking);
                asked = true;
            }
            std::lock_guard<std::mutex> lock(observer->mutex);
            if (observer->tracked >= 5) break;
        }
        EXPECT_TRUE(asked) << "the floor never showed at the centre";
        std::lock_guard<std::mutex> lock(observer->mutex);
        EXPECT_TRUE(observer->tracking);
        EXPECT_TRUE(observer->failures.empty());
        ASSERT_GT(observer->tracked, 0);
        // The target lies on the floor, upright: its origin at height 0 and its y axis the
        // floor's normal; the camera is 1.4 above it.
        const Matrix4x4 model = Eigen::Map<const Matrix4x4>(observer->model.get());
        const Matrix4x4 camera = Eigen::Map<const Matrix4x4>(observer->view.get()).inverse();
        EXPECT_NEAR(model(1, 3), 0.0f, 1e-4f) << model;
        const Eigen::Vector3f up = model.block<3, 1>(0, 1);
        EXPECT_TRUE(up.isApprox(Eigen::Vector3f::UnitY(), 1e-4f)) << model;
        EXPECT_NEAR(camera(1, 3), 1.4f, 1e-3f) << camera;
        tracker.reset();
        sdkObject->stop();
    }
    device::setCurrentProfile(saved);
    wt::setCurrentScript(nullptr);
}

}  // namespace
}  // namespace norvaso
