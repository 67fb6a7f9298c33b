// A world's object tracker and trackable on the real object tracker: the SDK object with the
// product's tracker manager, shown the rendered camera path that circles the box with a
// photograph on each face and pans away. The targets load, the box is recognised, the
// trackable's location follows the true pose while the box is in view, and the box is lost as
// it leaves, each event once; the cut-off copy of the collection gives the 1002 error and no
// trackable event.
#include <gtest/gtest.h>

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "scene/tracking/testing/tracking_scene.h"
#include "scene/tracking/testing/tracking_world.h"
#include "sdk/plugins/object_box_material_testing.h"
#include "sdk/plugins/rendering_matrices.h"
#include "vision/base/free_image_test_user.h"

namespace norvaso::sdk_core::testing {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using object_box_testing::BoxMaterial;
using object_box_testing::kOrbitFrames;
using object_box_testing::kPathFrames;

// The pictures are read with the image library, which the engine also holds while it lives.
const ostrel::testing::FreeImageUser kBoxImageLibrary;

// Loading the box's collection took 10-20 s under the sanitizers, past 30 s on a loaded machine.
constexpr auto kBoxLoadingGuard = std::chrono::seconds(240);

// The engine's pose of the box (camera from box) back from the trackable's view matrix:
// view = adjusted model-view x rotY(180), the adjusted model-view being the target's model
// matrix here (back camera, no surface turn), and model = Rx(180) x pose x Rx(90).
TooN::SE3<float> boxPose(const PVRTMat4& view) {
    const universal_sdk::FixedRotations& r = universal_sdk::fixedRotations();
    const sdk::Matrix4 model = sdk::Matrix4(view.f) * ObjectTrackerObject::halfTurnY();
    const sdk::Matrix4 m = r.x180 * model * r.xMinus90;
    TooN::Matrix<3, 3, float> rotation;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) rotation(row, column) = m[4 * column + row];
    return TooN::SE3<float>(TooN::SO3<float>(rotation), TooN::makeVector(m[12], m[13], m[14]));
}

class SceneObjectTrackingBox : public ::testing::Test {
protected:
    void SetUp() override {
        material_ = object_box_testing::boxMaterial();
        ASSERT_NE(material_, nullptr) << "the rendered box or its map collection (POV-Ray, python3-skimage)";
    }
    // One render frame: the SDK's update (the tracker's reports), then the scene's frame loop.
    void step(TrackingWorld& world, TrackingScene& scene, int picture) {
        world.showPicture(material_->frames[static_cast<std::size_t>(picture)], picture);
        scene.harness.frame();
    }
    bool stepUntil(TrackingWorld& world, TrackingScene& scene, int picture, std::size_t scripts) {
        const auto deadline = std::chrono::steady_clock::now() + kBoxLoadingGuard;
        while (scene.scripts().size() < scripts && std::chrono::steady_clock::now() < deadline) {
            step(world, scene, picture);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return scene.scripts().size() >= scripts;
    }
    void createWorld(TrackingScene& scene, const fs::path& collection) {
        scene.request("AR.i.targetCollectionResourceInterface.createTargetCollectionResource",
                      R"("objectId":3,"url":"file://)" + fs::canonical(collection).string() + "\"");
        scene.request("AR.i.objectTrackerInterface.createTracker",
                      R"("objectId":7,"trackerSourceId":3,"enabled":true,"onTargetsLoadedTriggerActive":true,)"
                      R"("onErrorTriggerActive":true,"onDisabledTriggerActive":true)");
        scene.request("AR.i.objectTrackableInterface.createObjectTrackable",
                      R"("objectId":8,"trackerId":7,"targetName":"b?x","enabled":true,)"
                      R"("onObjectRecognizedTriggerActive":true,"onObjectLostTriggerActive":true)");
    }

    const BoxMaterial* material_ = nullptr;
};

TEST_F(SceneObjectTrackingBox, LoadedRecognisedFollowedAndLostOnce) {
    TrackingWorld world({material_->folder.str()});
    ASSERT_TRUE(world.running());
    TrackingScene scene(&world.manager());
    createWorld(scene, material_->collection);
    ASSERT_TRUE(stepUntil(world, scene, 0, 2)) << ::testing::PrintToString(scene.scripts());
    EXPECT_EQ(scene.scripts(), (Strings{"AR.om.getObjectForID(7).onTargetsLoaded();",
                                        R"(AR.om.getObjectForID(8).onObjectRecognized("box"))"}));
    ObjectTrackable* trackable = scene.objectTrackables().get(8);
    ASSERT_NE(trackable, nullptr);
    float orbit = 0.0f, half = 0.0f;
    int lostAt = -1;
    for (int i = 1; i < kPathFrames && lostAt < 0; ++i) {
        step(world, scene, i);
        if (!trackable->isVisible()) {
            lostAt = i;
            break;
        }
        const float error = ostrel::testing::sequencePoseError(boxPose(trackable->getLocation().getViewMatrix()),
                                                               material_->truth[static_cast<std::size_t>(i)]);
        if (i < kOrbitFrames) orbit = std::max(orbit, error);
        if (i <= kOrbitFrames + 17) half = std::max(half, error);
    }
    std::printf("lost at picture %d; worst %.2f %% on the orbit, %.2f %% while half in view\n", lostAt, 100.0 * orbit,
                100.0 * half);
    for (int i = lostAt + 1; i < kPathFrames && lostAt > 0; ++i) step(world, scene, i);
    EXPECT_GT(lostAt, kOrbitFrames + 17);
    EXPECT_LE(lostAt, kOrbitFrames + 28);
    EXPECT_LT(orbit, 0.008f);
    EXPECT_LT(half, 0.03f);
    EXPECT_EQ(scene.scripts(), (Strings{"AR.om.getObjectForID(7).onTargetsLoaded();",
                                        R"(AR.om.getObjectForID(8).onObjectRecognized("box"))",
                                        R"(AR.om.getObjectForID(8).onObjectLost("box"))"}));
    EXPECT_EQ(scene.engine().lockDepthForTesting(), 0);
}

TEST_F(SceneObjectTrackingBox, CutOffCollectionGivesTheExtractionErrorOnly) {
    TrackingWorld world({material_->folder.str()});
    ASSERT_TRUE(world.running());
    TrackingScene scene(&world.manager());
    createWorld(scene, material_->truncated);
    ASSERT_TRUE(stepUntil(world, scene, 0, 1));
    for (int i = 0; i < 5; ++i) step(world, scene, 0);
    EXPECT_EQ(scene.scripts(),
              Strings{R"(AR.om.getObjectForID(7).onError("The associated object target collection failed extraction");)"});
}

}  // namespace
}  // namespace norvaso::sdk_core::testing
