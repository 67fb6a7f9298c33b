// A world's instant tracker and trackable on the real instant tracker: the SDK object with the
// product's tracker manager, shown the textured floor that POV-Ray renders along a known camera
// path, with the device rotation of the true camera. The initialization drawable shows with the
// first initialization pose; state 1 starts tracking and the content replaces it; the trackable's
// location follows the true camera; the map saved into the save folder loads back through a
// collection resource and is tracked again; a map named outside the save folder is refused with
// the save error and nothing is written.
#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "render/scene/renderables/renderable.h"
#include "scene/tracking/testing/tracking_scene.h"
#include "scene/tracking/testing/tracking_world.h"
#include "sdk/plugins/instant_floor_testing.h"
#include "vision/base/free_image_test_user.h"
#include "vision/map/datasets/dataset_testing.h"

namespace norvaso::sdk_core::testing {
namespace {

using namespace instant_floor_testing;
using Strings = std::vector<std::string>;

// The pictures are read with the image library, which the engine also holds while it lives.
const ostrel::testing::FreeImageUser kFloorImageLibrary;

// Whether every instance of the map is enabled (nothing: no instance).
std::optional<bool> shown(const ARObject::InstanceMap& instances) {
    std::optional<bool> all;
    for (const auto& entry : instances) {
        for (const auto* instance : entry.second) all = all.value_or(true) && instance->enabled;
    }
    return all;
}

Eigen::Matrix4d floorTurnX(double degrees) {
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.topLeftCorner<3, 3>() = Eigen::AngleAxisd(degrees * 3.14159265358979 / 180.0, Eigen::Vector3d::UnitX()).matrix();
    return m;
}

// The engine's camera-from-map pose behind the trackable's view matrix V = M x Rx(-90), M the
// instant target's model-view (the SDK's camera looks down -z with y up: Rx(180) away).
Eigen::Matrix4d cameraFromMap(const Location& location) {
    const Eigen::Matrix4d view = Eigen::Map<const Eigen::Matrix4f>(location.getViewMatrix().f).cast<double>();
    return floorTurnX(180) * view * floorTurnX(90);
}

TEST(SceneInstantTrackingFloor, InitializedTrackedSavedLoadedBackAndRefusedOutsideTheSaveFolder) {
    const FloorSequence& s = floorSequence();
    ASSERT_EQ(static_cast<int>(s.files.size()), kFloorFrames) << "POV-Ray, python3-skimage or python3-pil missing";
    std::vector<universal_sdk::testing::Nv21Picture> pictures;
    for (const std::string& file : s.files) pictures.emplace_back(file);
    ostrel::testing::DatasetFolder folder;
    TrackingWorld world({folder.path().string()});
    ASSERT_TRUE(world.running());
    TrackingScene scene(&world.manager());
    scene.request("AR.i.instantTrackerInterface.createTracker",
                  R"("objectId":5,"enabled":true,"onChangedStateTriggerActive":true,"onErrorTriggerActive":true)");
    scene.request("AR.i.arProbeInterface.createDrawable", R"("objectId":30,"enabled":true)");
    scene.request("AR.i.arProbeInterface.createDrawable", R"("objectId":31,"enabled":true)");
    scene.request("AR.i.instantTrackableInterface.createInstantTrackable",
                  R"("objectId":20,"trackerId":5,"enabled":true,"camDrawableIds":"[31]",)"
                  R"("initializationDrawableIds":"[30]","onTrackingStartedTriggerActive":true)");
    auto* trackable = dynamic_cast<InstantTrackable*>(scene.engine().getObject(20));
    ASSERT_NE(trackable, nullptr);
    const auto phase = [&] {
        return std::pair{shown(trackable->getRenderableInstances()), shown(trackable->getIndicatorRenderableInstances())};
    };
    using Phase = std::pair<std::optional<bool>, std::optional<bool>>;
    const auto show = [&](int i) {
        world.rotate(deviceRotation(s, i));
        world.showPicture(pictures[static_cast<std::size_t>(i)], i);
        scene.harness.frame();
    };
    const auto count = [&](const std::string& part) {
        const Strings all = scene.scripts();
        return std::count_if(all.begin(), all.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    const auto heard = [&](const std::string& part) { return count(part) > 0; };
    const auto showUntil = [&](int i, const auto& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            show(i);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };

    EXPECT_EQ(phase(), (Phase{false, false})) << "nothing before the first pose";
    ASSERT_TRUE(showUntil(0, [&] { return phase().second == true; })) << "no initialization pose";
    EXPECT_EQ(phase(), (Phase{false, true}));
    scene.request("AR.i.instantTrackerInterface.setState", R"("objectId":5,"state":1)");
    // Started, then the first tracking pose: the content replaces the initialization drawable.
    ASSERT_TRUE(showUntil(0, [&] {
        return heard("onChangedState(1)") && heard("onTrackingStarted()") && phase() == Phase{true, false};
    })) << ::testing::PrintToString(scene.scripts());
    EXPECT_EQ(scene.request("AR.i.instantTrackerInterface.getState", R"("objectId":5)"), "1");

    // Each picture goes on only once the work it started on the vision pool has run (the
    // mapper's key frames and adjustments, recognition): in lock step, as the plug-ins' test does.
    Poses poses(kFloorFrames, Eigen::Matrix4d::Zero());
    for (int i = 1; i < kFloorFrames; ++i) {
        show(i);
        ASSERT_TRUE(settleBackgroundWork());
        if (trackable->isVisible() && phase() == Phase{true, false}) {
            poses[static_cast<std::size_t>(i)] = cameraFromMap(trackable->getLocation());
        }
    }
    // The bounds of the tracking plug-ins' test of the tracker manager's instant tracker in lock
    // step (runs here: 1.0 to 1.9 degrees and 1.9 to 3.6 % of the path before the lock step).
    const PathFit fit = fitPath(s, poses);
    std::printf("tracked %d of %d frames, worst relative rotation error %.3f degrees, path error %.4f\n", fit.tracked,
                kFloorFrames - 1, fit.worstRotation, fit.pathError);
    EXPECT_GE(fit.tracked, kFloorFrames - 3);
    EXPECT_LT(fit.worstRotation, 2.5);
    EXPECT_LT(fit.pathError, 0.04);

    // Outside the save folder (though inside a load root): the save error, nothing written.
    const std::filesystem::path outside = folder / "outside.nvo";
    scene.request("AR.i.instantTrackerInterface.saveCurrentInstantTarget",
                  R"("objectId":5,"uri":"file://)" + outside.string() + "\"");
    ASSERT_TRUE(showUntil(kFloorFrames - 1, [&] { return heard("saveCurrentInstantTargetErrorHandler(new AR.Error("); }));
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_FALSE(heard("saveCurrentInstantTargetCompletionHandler"));

    // Into the save folder, then back through a collection resource: tracked again.
    const std::filesystem::path saved = folder.saved("floor.nvo");
    scene.request("AR.i.instantTrackerInterface.saveCurrentInstantTarget",
                  R"("objectId":5,"uri":"file://)" + saved.string() + "\"");
    ASSERT_TRUE(showUntil(kFloorFrames - 1, [&] { return heard("saveCurrentInstantTargetCompletionHandler();"); }))
        << ::testing::PrintToString(scene.scripts());
    EXPECT_TRUE(std::filesystem::is_regular_file(saved));
    scene.request("AR.i.targetCollectionResourceInterface.createTargetCollectionResource",
                  R"("objectId":3,"url":"file://)" + saved.string() + "\"");
    scene.request("AR.i.instantTrackerInterface.loadExistingInstantTarget", R"("objectId":5,"resourceId":3)");
    ASSERT_TRUE(showUntil(kFloorFrames - 1, [&] {
        return heard("loadExistingInstantTargetCompletionHandler();") || heard("loadExistingInstantTargetErrorHandler");
    })) << ::testing::PrintToString(scene.scripts());
    // The stored map is found again by recognition on a pool worker while the path is walked
    // back in lock step (as the plug-ins' test does after its load: at least 6 of 20 pictures
    // tracked). Every pose tracked there is the one of the first pass for that picture, in the
    // same (saved) map, within 5 % of the scene's depth and 3 degrees (the bounds of the
    // plug-ins' revisit through the tracker manager).
    const auto content = [&] { return trackable->isVisible() && phase() == Phase{true, false}; };
    const double depth = 2.0 * fit.scale;
    int trackedAfterLoad = 0, foundAt = -1;
    double worstCentre = 0.0, worstRotation = 0.0;
    for (int i = kFloorFrames - 1; i >= kFloorFrames - 20; --i) {
        show(i);
        ASSERT_TRUE(settleBackgroundWork());
        const Eigen::Matrix4d& then = poses[static_cast<std::size_t>(i)];
        if (!content() || then.isZero()) continue;
        if (foundAt < 0) foundAt = i;
        ++trackedAfterLoad;
        const Eigen::Matrix4d now = cameraFromMap(trackable->getLocation());
        const double centre = (centreOf(now) - centreOf(then)).norm() / depth;
        const double rotation = angleBetween(now.topLeftCorner<3, 3>(), then.topLeftCorner<3, 3>());
        std::printf("after load, picture %d: %.2f %% of the depth, %.3f degrees from the first pass\n", i,
                    100.0 * centre, rotation);
        worstCentre = std::max(worstCentre, centre);
        worstRotation = std::max(worstRotation, rotation);
    }
    std::printf("after load: found at picture %d, tracked %d of 20, worst centre %.2f %% of the depth, worst rotation "
                "%.3f degrees\n",
                foundAt, trackedAfterLoad, 100.0 * worstCentre, worstRotation);
    EXPECT_GE(trackedAfterLoad, 6) << ::testing::PrintToString(scene.scripts());
    EXPECT_GE(count("onTrackingStarted()"), 2);
    EXPECT_LT(worstCentre, 0.05);
    EXPECT_LT(worstRotation, 3.0);
    EXPECT_TRUE(heard("loadExistingInstantTargetCompletionHandler();"));
    EXPECT_FALSE(heard("loadExistingInstantTargetErrorHandler"));
    EXPECT_EQ(scene.engine().lockDepthForTesting(), 0);
}

}  // namespace
}  // namespace norvaso::sdk_core::testing
