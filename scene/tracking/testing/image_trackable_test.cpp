// Image trackables through the requests a world page sends, on the scripted tracker: wildcard
// names (the table node checks too), target instances and their events, snapping on exit,
// destruction, the location matrices against Eigen, distance reporting, per-target drawables,
// triggers and queries, and instances whose targets the tracker has freed (run under ASan).
#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <json/reader.h>

#include "render/scene/renderables/renderable.h"
#include "scene/tracking/testing/calibrated_sdk.h"
#include "scene/tracking/testing/scripted_tracker_manager.h"
#include "scene/tracking/testing/tracking_scene.h"
#include "sdk/runtime/tracking_info.h"
#include "testsupport/material.h"

namespace norvaso::sdk_core::testing {
namespace {

using Strings = std::vector<std::string>;
using Mat = Eigen::Matrix4f;

Mat eigenOf(const PVRTMat4& m) { return Eigen::Map<const Mat>(m.f); }
Mat rotX(float degrees) {
    Eigen::Affine3f a(Eigen::AngleAxisf(degrees * static_cast<float>(M_PI) / 180.0f, Eigen::Vector3f::UnitX()));
    return a.matrix();
}

struct TrackableScene {
    ScriptedTrackerManager manager;
    TrackingScene scene{&manager};

    TrackableScene() {
        scene.request("AR.i.targetCollectionResourceInterface.createTargetCollectionResource",
                      R"("objectId":3,"url":"https://example.org/c.nvc")");
        scene.request("AR.i.imageTrackerInterface.createTracker", R"("objectId":7,"sourceId":3,"enabled":true)");
    }
    std::shared_ptr<ScriptedTracker> tracker() { return manager.trackers().at(0); }
    std::string ask(const std::string& key, const std::string& members) {
        return scene.request("AR.i.imageTrackableInterface." + key, members);
    }
    // A trackable with the four recognition and field-of-vision events on.
    ImageTrackable* make(long id, const std::string& name, const std::string& members = "") {
        const std::string events = R"("onEnterFieldOfVisionTriggerActive":true,"onExitFieldOfVisionTriggerActive":true,)"
                                   R"("onImageRecognizedTriggerActive":true,"onImageLostTriggerActive":true)";
        return scene.trackable(id, 7, name, nullptr, members.empty() ? events : events + "," + members);
    }
    long drawable(long id) {
        scene.request("AR.i.arProbeInterface.createDrawable", R"("objectId":)" + std::to_string(id) + R"(,"enabled":true)");
        return id;
    }
    std::size_t coreInstances() {
        auto* manager = scene.render.core->getBillboardManager();
        manager->deleteObjectsMarkedForDeletion();
        return manager->getRenderableInstances().size();
    }
};

std::string enter(long id, const std::string& n) { return "AR.om.getObjectForID(" + std::to_string(id) + ").onEnterFieldOfVision(\"" + n + "\")"; }
std::string exitText(long id, const std::string& n) { return "AR.om.getObjectForID(" + std::to_string(id) + ").onExitFieldOfVision(\"" + n + "\")"; }
std::string recognizedText(long id, const std::string& n, int uid) {
    const std::string o = "AR.om.getObjectForID(" + std::to_string(id) + ")";
    return o + ".onImageRecognized(" + o + ".__createImageTarget(\"" + n + "\", " + std::to_string(uid) + "))";
}
std::string lostText(long id, const std::string& n, int uid) {
    const std::string key = "\"" + n + "\", " + std::to_string(uid);
    return "var obj = AR.om.getObjectForID(" + std::to_string(id) + ");if (obj) {    obj.onImageLost(obj.__getImageTarget(" +
           key + "));    obj.__destroyImageTarget(" + key + ");}";
}

TEST(ImageTrackableTest, WildcardNamesFollowTheSharedTable) {
    std::ifstream file(norvaso::testing::sourceDir() / "testdata/scene/tracking/wildcard_names.json");
    Json::Value table;
    std::string errors;
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), file, &table, &errors)) << errors;
    ASSERT_GT(table.size(), 10u);
    TrackableScene s;
    long id = 100;
    for (const Json::Value& row : table) {
        const std::string pattern = row["pattern"].asString(), name = row["name"].asString();
        ImageTrackable* t = s.scene.trackable(id++, 7, pattern);
        ASSERT_NE(t, nullptr) << pattern;
        EXPECT_EQ(t->matchesTargetName(name), row["match"].asBool()) << pattern << " ~ " << name;
    }
    // A wildcard name that does not compile is refused, registering nothing; the same text
    // without a wildcard is an exact name.
    for (const char* bad : {"([*", "cup[?", "a{2,1}*"}) {
        SCOPED_TRACE(bad);
        const std::string name = Json::Value(bad).toStyledString();
        EXPECT_EQ(s.ask("createImageTrackable", R"("objectId":90,"trackerId":7,"targetName":)" + name), "-1");
        EXPECT_EQ(s.scene.engine().getObject(90), nullptr);
        EXPECT_EQ(s.scene.trackers().get(7)->getRegisteredTrackables().size(), table.size());
    }
    EXPECT_EQ(s.ask("createImageTrackable", R"("objectId":91,"trackerId":7,"targetName":"([")"), "91");
    EXPECT_EQ(s.ask("createImageTrackable", R"("objectId":92,"trackerId":99,"targetName":"poster")"), "-1");
    EXPECT_EQ(s.scene.engine().getObject(92), nullptr);
    EXPECT_EQ(s.scene.engine().lockDepthForTesting(), 0);
}

// Recognition, tracked frames and the loss of two targets: one instance and one location each,
// the events once each in order, the loss of one removing only its own; the aspect ratio.
TEST(ImageTrackableTest, TwoTargetsGiveTwoInstancesAndTheirEvents) {
    TrackableScene s;
    ImageTrackable* t = s.make(20, "*", R"("camDrawableIds":"[)" + std::to_string(s.drawable(5)) + R"(]")");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(s.ask("getAspectRatio", R"("objectId":20)"), "-1");
    ScriptedImageTarget& a = s.tracker()->target("poster", 1);
    ScriptedImageTarget& b = s.tracker()->target("cup", 2);
    s.tracker()->frame({{'r', &a}, {'r', &b}});
    s.tracker()->frame({{'t', &a}, {'t', &b}});
    EXPECT_EQ(t->getImageTargetObjects().size(), 2u);
    EXPECT_EQ(t->getLocations().size(), 2u);
    EXPECT_EQ(t->instanceCount(), 2u);
    EXPECT_TRUE(t->isVisible());
    EXPECT_NEAR(std::stof(s.ask("getAspectRatio", R"("objectId":20)")), 320.0f / 240.0f, 1e-5f);
    s.tracker()->frame({{'l', &a}, {'t', &b}});
    ASSERT_EQ(t->getImageTargetObjects().size(), 1u);
    EXPECT_EQ(t->getImageTargetObjects().front().getName(), "cup");
    EXPECT_EQ(t->getLocations().size(), 1u);
    EXPECT_EQ(t->instanceCount(), 1u);
    EXPECT_FALSE(t->isVisible()) << "one flag for the whole trackable";
    EXPECT_EQ(s.scene.scripts(), (Strings{enter(20, "poster"), recognizedText(20, "poster", 1), enter(20, "cup"),
                                          recognizedText(20, "cup", 2), exitText(20, "poster"), lostText(20, "poster", 1)}));
    EXPECT_EQ(s.scene.engine().lockDepthForTesting(), 0);
}

// Touch reads image trackables through the engine: the interface lists the live ones as touch's
// trackables, whose tracking-plane flags the requests set and whose locations are those of
// their shown instances.
TEST(ImageTrackableTest, TouchFindsTheLiveTrackablesWithTheirFlagsAndInstanceLocations) {
    TrackableScene s;
    TrackableListing* listing = s.scene.engine().getImageTrackableInterface();
    ASSERT_EQ(listing, &s.scene.trackables());
    ImageTrackable* t = s.make(20, "*", R"("onTrackingPlaneClickTriggerActive":true,)"
                                        R"("onTrackingPlaneDragEndedTriggerActive":true)");
    ImageTrackable* u = s.make(21, "cup");
    ASSERT_NE(t, nullptr);
    ASSERT_NE(u, nullptr);
    std::map<long, Trackable*> listed = listing->getTrackables();
    ASSERT_EQ(listed.size(), 2u);
    ASSERT_EQ(listed.at(20), t);
    EXPECT_EQ(listed.at(21), u);
    const auto flags = [](const Trackable& k) {
        return std::vector<bool>{k.onTrackingPlaneClickTriggerActive, k.onTrackingPlaneDragBeganTriggerActive,
                                 k.onTrackingPlaneDragChangedTriggerActive, k.onTrackingPlaneDragEndedTriggerActive};
    };
    EXPECT_EQ(flags(*listed.at(20)), (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(flags(*listed.at(21)), (std::vector<bool>{false, false, false, false}));
    s.ask("setOnTrackingPlaneClickTriggerActive", R"("objectId":20,"onTrackingPlaneClickTriggerActive":false)");
    s.ask("setOnTrackingPlaneDragBeganTriggerActive", R"("objectId":21,"onTrackingPlaneDragBeganTriggerActive":true)");
    s.ask("setOnTrackingPlaneDragChangedTriggerActive",
          R"("objectId":21,"onTrackingPlaneDragChangedTriggerActive":true)");
    s.ask("setOnTrackingPlaneDragEndedTriggerActive", R"("objectId":20,"onTrackingPlaneDragEndedTriggerActive":false)");
    EXPECT_EQ(flags(*listed.at(20)), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(flags(*listed.at(21)), (std::vector<bool>{false, true, true, false}));

    // No location of its own: touch takes the shown instances' locations, one per target.
    EXPECT_EQ(listed.at(20)->getTrackedLocation(), nullptr);
    EXPECT_TRUE(listed.at(20)->getLocations().empty());
    ScriptedImageTarget& a = s.tracker()->target("poster", 1);
    ScriptedImageTarget& b = s.tracker()->target("cup", 2);
    s.tracker()->frame({{'r', &a}, {'r', &b}});
    s.tracker()->frame({{'t', &a}, {'t', &b}});
    EXPECT_EQ(listed.at(20)->getLocations().size(), 2u);
    EXPECT_EQ(listed.at(21)->getLocations().size(), 1u);
    EXPECT_TRUE(listed.at(21)->isVisible());

    s.scene.destroy(21);
    listed = listing->getTrackables();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.count(20), 1u);
    EXPECT_EQ(s.scene.engine().lockDepthForTesting(), 0);
}

// Snapping on exit keeps the lost instance, drawn at the snap position, until the next
// recognition releases it through lostSnap; the snapped instance's target is freed by the
// tracker meanwhile and is read by nothing (queries, the per-eye hook, destruction).
TEST(ImageTrackableTest, SnapOnExitKeepsTheInstanceUntilTheNextRecognition) {
    TrackableScene s;
    ImageTrackable* t = s.make(20, "poster", R"("snapToScreenEnabledOnExitFieldOfVision":true)");
    ASSERT_NE(t, nullptr);
    s.tracker()->recognize("poster", 1);
    s.tracker()->lose("poster", 1);
    ASSERT_EQ(t->getImageTargetObjects().size(), 1u);
    EXPECT_FALSE(t->getImageTargetObjects().front().isLive());
    EXPECT_TRUE(t->getScreenSnapper().hasActiveSnappingControl());
    s.tracker()->frame({});  // the tracker frees the lost target now
    const std::string query = R"("objectId":20,"imageTargetName":"poster","imageTargetUniqueId":1,)"
                              R"("destinationImageTargetName":"poster","destinationImageTargetUniqueId":1)";
    EXPECT_EQ(s.ask("getImageTargetDistanceTo", query), "-1");
    t->renderSceneForEye(0);
    t->renderSceneForEye(1);
    s.scene.clearScripts();
    s.tracker()->recognize("poster", 1);
    ASSERT_EQ(t->getImageTargetObjects().size(), 1u) << "the snapped instance was released";
    EXPECT_TRUE(t->getImageTargetObjects().front().isLive());
    EXPECT_FALSE(t->getScreenSnapper().hasActiveSnappingControl());
    EXPECT_EQ(s.scene.scripts(), (Strings{enter(20, "poster"), recognizedText(20, "poster", 1)}));
}

// A world that destroys a trackable when its delayed snap runs out, inside the tracked report
// that ran the timer out: the report ends there and nothing reads the destroyed trackable or its
// snapper (run under ASan), and the next report runs without it.
TEST(ImageTrackableTest, ATrackableDestroyedWhenItSnapsEndsItsReport) {
    TrackableScene s;
    const std::string snapping = R"("screenSnapDelay":1000,"onSnappedToScreenTriggerActive":true,)"
                                 R"("snapContainerId":"box","snapPositionLeft":0.25,"snapPositionTop":0.25,)"
                                 R"("snapPositionRight":0.75,"snapPositionBottom":0.75)";
    ImageTrackable* snapping20 = s.make(20, "poster", snapping);
    ImageTrackable* other = s.make(21, "poster");
    ASSERT_NE(snapping20, nullptr);
    ASSERT_NE(other, nullptr);
    s.tracker()->recognize("poster", 1);
    ASSERT_TRUE(snapping20->getScreenSnapper().isSnapTimerRunning());
    s.scene.harness.clock->advanceMicroseconds(2'000'000);
    s.scene.harness.frame();
    bool destroyed = false;
    s.scene.harness.platform.hook = [&](const PlatformCall& call) {
        if (!destroyed && call.text().find("onSnappedToScreen") != std::string::npos) {
            destroyed = true;
            s.scene.destroy(20);
        }
    };
    s.tracker()->track("poster", 1);
    s.scene.harness.platform.hook = nullptr;
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(s.scene.engine().getObject(20), nullptr);
    EXPECT_EQ(s.scene.engine().lockDepthForTesting(), 0);
    s.tracker()->track("poster", 1);  // the next frame runs without the destroyed trackable
    EXPECT_EQ(s.scene.engine().lockDepthForTesting(), 0);
}

// A frame's reports run under one level of the engine lock, taken at the frame's start and given
// back at its end: an event sent from a report inside the frame gives the lock up entirely while
// the platform runs (another thread's request may need it), and a platform that throws out of a
// report still leaves the lock free once the frame ends.
TEST(ImageTrackableTest, AFrameOfReportsHoldsTheEngineLockOnceAndGivesItUpForEvents) {
    for (const bool throwing : {false, true}) {
        SCOPED_TRACE(throwing ? "a throwing platform" : "a platform that answers");
        TrackableScene s;
        ASSERT_NE(s.make(20, "poster"), nullptr);
        ASSERT_NE(s.make(21, "*"), nullptr);
        ImageTrackerObject* tracker = s.scene.trackers().get(7);
        QuorvelEngine& engine = s.scene.engine();
        std::vector<int> depths;
        s.scene.harness.platform.hook = [&](const PlatformCall& call) {
            depths.push_back(call.lockDepth);
            if (throwing) throw std::runtime_error("platform failed");
        };
        const universal_sdk::TrackingInfoInternal info(1, {});
        {
            // The tracking layer ends the frame also when a report throws.
            struct Frame {
                ImageTrackerObject& tracker;
                ~Frame() { tracker.trackingUpdatesEnd(); }
            } frame{*tracker};
            tracker->trackingUpdatesBegin(sdk::TrackingInfo(info));
            EXPECT_EQ(engine.lockDepthOfCurrentThread(), 1);
            if (throwing) {
                EXPECT_THROW(s.tracker()->frame({{'r', &s.tracker()->target("poster", 1)}}), std::runtime_error);
            } else {
                s.tracker()->frame({{'r', &s.tracker()->target("poster", 1)}});
                s.tracker()->frame({{'t', &s.tracker()->target("poster", 1)}});
            }
            EXPECT_EQ(engine.lockDepthOfCurrentThread(), 1) << "the frame's level, and no other";
        }
        s.scene.harness.platform.hook = nullptr;
        EXPECT_EQ(engine.lockDepthForTesting(), 0);
        ASSERT_FALSE(depths.empty());
        for (const int depth : depths) EXPECT_EQ(depth, 0);
        if (!throwing) {
            EXPECT_EQ(depths.size(), 4u) << "enter and recognised, for each trackable";
        }
        // The next frame runs as before.
        s.tracker()->track("poster", 1);
        EXPECT_EQ(engine.lockDepthForTesting(), 0);
    }
}

// Destruction sends exit and lost per shown instance, then unregisters from the tracker; with
// the tracker object gone first, the instances' targets are never read again.
TEST(ImageTrackableTest, DestructionLosesEveryInstanceFirst) {
    for (const bool trackerFirst : {false, true}) {
        SCOPED_TRACE(trackerFirst ? "tracker object destroyed first" : "trackable alone");
        TrackableScene s;
        ImageTrackable* t = s.make(20, "*");
        ASSERT_NE(t, nullptr);
        ScriptedImageTarget& a = s.tracker()->target("poster", 1);
        ScriptedImageTarget& b = s.tracker()->target("cup", 2);
        s.tracker()->frame({{'r', &a}, {'r', &b}});
        if (trackerFirst) {
            s.scene.destroy(7);
            EXPECT_EQ(t->getTracker(), nullptr);
            EXPECT_EQ(s.ask("getImageTargetDistanceTo", R"("objectId":20,"imageTargetName":"poster","imageTargetUniqueId":1,)"
                                                        R"("destinationImageTargetName":"cup","destinationImageTargetUniqueId":2)"),
                      "-1");
            t->renderSceneForEye(1);
        }
        s.scene.clearScripts();
        s.scene.destroy(20);
        EXPECT_EQ(s.scene.engine().getObject(20), nullptr);
        EXPECT_EQ(s.scene.scripts(), (Strings{exitText(20, "poster"), lostText(20, "poster", 1), exitText(20, "cup"),
                                              lostText(20, "cup", 2)}));
        if (!trackerFirst) EXPECT_TRUE(s.scene.trackers().get(7)->getRegisteredTrackables().empty());
        EXPECT_EQ(s.coreInstances(), 0u);
    }
}

// The location (and so the cam drawable's instance) takes projection P, view M Rx(-90) S(s) and
// world P M Rx(-90) S(s) from the tracker object's matrices; snapped in stereo each eye shifts
// the snapper's matrices by half the screen.
TEST(ImageTrackableTest, LocationMatricesAgainstEigen) {
    TrackableScene s;
    ImageTrackable* t = s.make(20, "poster", R"("camDrawableIds":"[)" + std::to_string(s.drawable(5)) + R"(]")");
    ASSERT_NE(t, nullptr);
    Mat p;
    p << 1.2f, 0, 0.1f, 0, 0, 1.6f, -0.05f, 0, 0, 0, -1.002f, -0.2f, 0, 0, -1, 0;
    s.scene.trackers().setProjectionMatrix(sdk::Matrix4(p.data()));
    Eigen::Affine3f m = Eigen::Translation3f(0.1f, -0.2f, -2.0f) * Eigen::AngleAxisf(0.3f, Eigen::Vector3f(1, 2, 3).normalized());
    ScriptedImageTarget& poster = s.tracker()->target("poster", 1);
    poster.setModelView(sdk::Matrix4(Mat(m.matrix()).data()));
    s.tracker()->frame({{'r', &poster}});
    s.tracker()->frame({{'t', &poster}});
    const Mat scale = Eigen::Vector4f(0.75f, 0.75f, 0.75f, 1.0f).asDiagonal();
    const Mat view = m.matrix() * rotX(-90) * scale;
    const Mat world = p * m.matrix() * rotX(-90) * scale;
    ASSERT_EQ(t->getLocations().size(), 1u);
    const Location& location = *t->getLocations().front();
    EXPECT_TRUE(eigenOf(location.getProjectionMatrix()).isApprox(p, 1e-5f));
    EXPECT_TRUE(eigenOf(location.getViewMatrix()).isApprox(view, 1e-5f)) << eigenOf(location.getViewMatrix());
    EXPECT_TRUE(eigenOf(location.getWorldMatrix()).isApprox(world, 1e-5f)) << eigenOf(location.getWorldMatrix());
    const auto& instances = t->getRenderableInstances().at(static_cast<long>(location.getId()));
    ASSERT_EQ(instances.size(), 1u);
    EXPECT_TRUE(eigenOf(instances.front()->viewProjectionMatrix).isApprox(world, 1e-5f));
    EXPECT_TRUE(eigenOf(instances.front()->viewMatrix).isApprox(view, 1e-5f));

    // Snapped: the snapper's matrices, shifted per eye.
    s.scene.request("AR.i.arObjectInterface.setSnapToScreenEnabled", R"("objectId":20,"snapToScreenEnabled":true)");
    ASSERT_TRUE(t->getScreenSnapper().snapsToScreen());
    const Mat snapProjection = eigenOf(t->getScreenSnapper().getProjectionMatrix());
    const Mat snapWorld = eigenOf(t->getScreenSnapper().getWorldMatrix());
    for (const int eye : {1, 0}) {
        SCOPED_TRACE(eye);
        t->renderSceneForEye(eye);
        Mat shift = Mat::Identity();
        shift(0, 3) = eye == 0 ? -0.5f : 0.5f;
        EXPECT_TRUE(eigenOf(location.getProjectionMatrix()).isApprox(shift * snapProjection, 1e-5f));
        EXPECT_TRUE(eigenOf(location.getWorldMatrix()).isApprox(shift * snapWorld, 1e-5f));
        EXPECT_TRUE(eigenOf(location.getViewMatrix()).isApprox(Mat::Identity()));
        EXPECT_TRUE(eigenOf(instances.front()->viewProjectionMatrix).isApprox(shift * snapWorld, 1e-5f));
    }
    const Mat before = eigenOf(location.getWorldMatrix());
    t->renderSceneForEye(2);  // no such eye: nothing
    EXPECT_EQ(eigenOf(location.getWorldMatrix()), before);
}

Mat eigenOf(const sdk::Matrix4& m) { return Eigen::Map<const Mat>(m.get()); }

// A see-through display calibration with distinct eyes: each eye turned and shifted a little,
// each with its own off-centre projection.
sdk::StereoscopicCalibration glassesCalibration() {
    sdk::StereoscopicCalibration c;
    const auto eye = [](float x, float turn) {
        const Eigen::Affine3f a = Eigen::Translation3f(x, 0.01f, -0.02f) * Eigen::AngleAxisf(turn, Eigen::Vector3f::UnitY());
        return sdk::Matrix4(Mat(a.matrix()).data());
    };
    const auto projection = [](float skew) {
        Mat p;
        p << 1.9f, 0, skew, 0, 0, 3.3f, 0.02f, 0, 0, 0, -1.0002f, -0.20002f, 0, 0, -1, 0;
        return sdk::Matrix4(p.data());
    };
    c.leftTransformation = eye(-0.03f, 0.02f);
    c.rightTransformation = eye(0.03f, -0.015f);
    c.leftProjection = projection(0.05f);
    c.rightProjection = projection(-0.07f);
    return c;
}

// With a display calibration in force, a tracked frame places the instance for the single-picture
// display: projection C1, world C1 Rx(180) C0 Rx(180) A Rx(-90) S(s), the view still A Rx(-90) S(s);
// on glasses switched to the split-screen stereo mode it keeps the camera's P and P A Rx(-90) S(s)
// instead, for the eyes to replace. The stereo hook, eye 1 then eye 0, puts each eye's projection Q
// and Q Rx(180) E Rx(180) A Rx(-90) S(s) on the location and the cam drawable's instance.
TEST(ImageTrackableTest, CalibratedDisplayAndStereoEyesAgainstEigen) {
    for (const bool stereo : {false, true}) {
        SCOPED_TRACE(stereo ? "stereo glasses" : "screen");
        CalibratedSdk glasses;
        ScriptedTrackerManager manager;
        TrackingScene scene(&manager, &glasses.sdk, stereo ? "epson" : "");
        if (stereo) {
            scene.engine().getHardwareConfiguration().setConfigValue(R"({"3dmode":"3d"})");
            ASSERT_EQ(scene.engine().getHardwareConfiguration().getDisplayMode(),
                      universal_sdk::HardwareConfiguration::kGlassesStereoscopic);
        }
        scene.request("AR.i.targetCollectionResourceInterface.createTargetCollectionResource",
                      R"("objectId":3,"url":"https://example.org/c.nvc")");
        scene.request("AR.i.imageTrackerInterface.createTracker", R"("objectId":7,"sourceId":3,"enabled":true)");
        scene.request("AR.i.arProbeInterface.createDrawable", R"("objectId":5,"enabled":true)");
        ImageTrackable* t = scene.trackable(20, 7, "poster", nullptr, R"("camDrawableIds":"[5]")");
        ASSERT_NE(t, nullptr);
        Mat p;
        p << 1.2f, 0, 0.1f, 0, 0, 1.6f, -0.05f, 0, 0, 0, -1.002f, -0.2f, 0, 0, -1, 0;
        scene.trackers().setProjectionMatrix(sdk::Matrix4(p.data()));
        const Eigen::Affine3f a =
            Eigen::Translation3f(0.1f, -0.2f, -2.0f) * Eigen::AngleAxisf(0.3f, Eigen::Vector3f(1, 2, 3).normalized());
        auto tracker = manager.trackers().at(0);
        ScriptedImageTarget& poster = tracker->target("poster", 1);
        poster.setModelView(sdk::Matrix4(Mat(a.matrix()).data()));
        tracker->frame({{'r', &poster}});
        ASSERT_TRUE(glasses.load(glassesCalibration()));
        tracker->frame({{'t', &poster}});

        const Mat scale = Eigen::Vector4f(0.75f, 0.75f, 0.75f, 1.0f).asDiagonal();
        const Mat view = a.matrix() * rotX(-90) * scale;
        const sdk::MonoscopicCalibration& mono = *glasses.manager().getMonoscopicCalibration();
        const Mat c0 = eigenOf(mono.transformation), c1 = eigenOf(mono.projection);
        ASSERT_FALSE(c1.isApprox(p));
        ASSERT_EQ(t->getLocations().size(), 1u);
        const Location& location = *t->getLocations().front();
        const auto& instances = t->getRenderableInstances().at(static_cast<long>(location.getId()));
        ASSERT_EQ(instances.size(), 1u);
        const Mat trackedProjection = stereo ? p : c1;
        const Mat trackedWorld = stereo ? Mat(p * view) : Mat(c1 * rotX(180) * c0 * rotX(180) * view);
        EXPECT_TRUE(eigenOf(location.getProjectionMatrix()).isApprox(trackedProjection, 1e-5f));
        EXPECT_TRUE(eigenOf(location.getViewMatrix()).isApprox(view, 1e-5f));
        EXPECT_TRUE(eigenOf(location.getWorldMatrix()).isApprox(trackedWorld, 1e-5f)) << eigenOf(location.getWorldMatrix());
        EXPECT_TRUE(eigenOf(instances.front()->viewProjectionMatrix).isApprox(trackedWorld, 1e-5f));

        const sdk::StereoscopicCalibration g = glassesCalibration();
        for (const int eye : {1, 0}) {
            SCOPED_TRACE(eye);
            t->renderSceneForEye(eye);
            const Mat e = eigenOf(eye == 0 ? g.leftTransformation : g.rightTransformation);
            const Mat q = eigenOf(eye == 0 ? g.leftProjection : g.rightProjection);
            const Mat world = q * rotX(180) * e * rotX(180) * a.matrix() * rotX(-90) * scale;
            EXPECT_TRUE(eigenOf(location.getProjectionMatrix()).isApprox(q, 1e-5f));
            EXPECT_TRUE(eigenOf(location.getViewMatrix()).isApprox(view, 1e-5f));
            EXPECT_TRUE(eigenOf(location.getWorldMatrix()).isApprox(world, 1e-5f)) << eigenOf(location.getWorldMatrix());
            EXPECT_TRUE(eigenOf(instances.front()->viewProjectionMatrix).isApprox(world, 1e-5f));
        }
        // Lost (and freed by the tracker at its next update): the hook reads nothing of it.
        tracker->frame({{'l', &poster}});
        tracker->frame({});
        t->renderSceneForEye(1);
        EXPECT_TRUE(t->getLocations().empty());
        EXPECT_EQ(scene.engine().lockDepthForTesting(), 0);
    }
}

// While a calibration runs, every tracked frame gives it the size of the target it aligns with:
// the printed height, widened by the picture's aspect when the picture is wider than high. A
// running calibration is not yet calibrated, so this holds on a screen too. Without one running,
// the size read with the last calibration (120 here) stays.
TEST(ImageTrackableTest, ARunningCalibrationTakesTheTrackedTargetsSize) {
    struct Case {
        const char* what;
        bool stereo, calibrating;
        sdk::Size<int> size;
        int height;
        float expected;
    };
    const Case table[] = {
        {"wider than high", true, true, {320, 240}, 150, 200.0f},  // 4/3 x 150
        {"higher than wide", true, true, {240, 320}, 150, 150.0f},
        {"square", true, true, {300, 300}, 90, 90.0f},
        {"truncated toward zero", true, true, {302, 300}, 100, 100.0f},  // 100.67
        {"no calibration running", true, false, {320, 240}, 150, 120.0f},
        {"on a screen", false, true, {320, 240}, 150, 200.0f},
        {"on a screen, no calibration running", false, false, {320, 240}, 150, 120.0f},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        CalibratedSdk glasses;
        ScriptedTrackerManager manager;
        TrackingScene scene(&manager, &glasses.sdk, c.stereo ? "epson" : "");
        if (c.stereo) {
            scene.engine().getHardwareConfiguration().setConfigValue(R"({"3dmode":"3d"})");
        }
        scene.request("AR.i.targetCollectionResourceInterface.createTargetCollectionResource",
                      R"("objectId":3,"url":"https://example.org/c.nvc")");
        scene.request("AR.i.imageTrackerInterface.createTracker", R"("objectId":7,"sourceId":3,"enabled":true)");
        ImageTrackable* t = scene.trackable(20, 7, "poster", nullptr, "");
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(glasses.load(glassesCalibration()));
        if (c.calibrating) glasses.manager().calibrate(sdk::CalibrationStepLeftNear, 100);
        ASSERT_EQ(glasses.manager().isCalibrating(), c.calibrating);
        auto tracker = manager.trackers().at(0);
        ScriptedImageTarget& poster = tracker->target("poster", 1);
        poster.targetSize = c.size;
        poster.physicalHeight = c.height;
        tracker->frame({{'r', &poster}});
        tracker->frame({{'t', &poster}});
        EXPECT_EQ(glasses.manager().getCalibrationTargetSize(), c.expected);
        EXPECT_EQ(scene.engine().lockDepthForTesting(), 0);
    }
}

std::string distanceText(long id, int mm) {
    return "AR.om.getObjectForID(" + std::to_string(id) + ").distanceToTarget.onDistanceChanged(" + std::to_string(mm) + ")";
}

// The distance event: sent when the distance moved by at least the threshold since the last one
// sent, for any target of the trackable.
TEST(ImageTrackableTest, DistanceThresholds) {
    struct Step {
        const char* target;  // "" switches the trigger by `distance` (0 off, 1 on)
        int distance;
    };
    struct Case {
        const char* name;
        unsigned threshold;
        std::vector<Step> steps;
        std::vector<int> sent;
    };
    const Case cases[] = {
        {"threshold 50", 50, {{"poster", 0}, {"poster", 49}, {"poster", 50}, {"poster", 99}, {"poster", 100}}, {50, 100}},
        {"threshold 0", 0, {{"poster", 70}, {"poster", 70}, {"poster", 0}}, {70, 70, 0}},
        {"off and on", 50, {{"poster", 60}, {"", 0}, {"poster", 200}, {"", 1}, {"poster", 100}, {"poster", 110}}, {60, 110}},
        {"two instances", 50, {{"poster", 60}, {"cup", 90}, {"cup", 110}, {"poster", 150}}, {60, 110}},
        {"threshold beyond int", 4000000000u, {{"poster", 5}, {"poster", 5}}, {5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackableScene s;
        ASSERT_NE(s.make(20, "*", R"("distanceToTargetChangedTriggerActive":true,"distanceToTargetChangedThreshold":)" +
                                      std::to_string(c.threshold)),
                  nullptr);
        ScriptedImageTarget& poster = s.tracker()->target("poster", 1);
        ScriptedImageTarget& cup = s.tracker()->target("cup", 2);
        s.tracker()->frame({{'r', &poster}, {'r', &cup}});
        s.scene.clearScripts();
        for (const Step& step : c.steps) {
            if (std::string(step.target).empty()) {
                s.ask("setDistanceToTargetChangedTriggerActive",
                      std::string(R"("objectId":20,"onDistanceChangedTriggerActive":)") + (step.distance ? "true" : "false"));
                continue;
            }
            ScriptedImageTarget& target = std::string(step.target) == "cup" ? cup : poster;
            target.distanceToTarget = step.distance;
            s.tracker()->frame({{'t', &target}});
        }
        Strings expected;
        for (int mm : c.sent) expected.push_back(distanceText(20, mm));
        EXPECT_EQ(s.scene.scripts(), expected);
    }
}

// Drawables of one target instance: [3,3] draws 3 twice at the instance's location, an empty
// array or an object clears, text that is not JSON changes nothing; an unknown instance gets
// nothing.
TEST(ImageTrackableTest, PerTargetDrawables) {
    TrackableScene s;
    ImageTrackable* t = s.make(20, "*");
    ASSERT_NE(t, nullptr);
    s.drawable(30);
    s.tracker()->recognize("poster", 1);
    const auto set = [&](const std::string& ids, const std::string& name = "poster", int uid = 1) {
        s.ask("setImageTargetCamDrawables", R"("objectId":20,"targetImageCamDrawableIds":)" + Json::Value(ids).toStyledString() +
                                                R"(,"targetImageName":")" + name + R"(","targetImageUniqueId":)" + std::to_string(uid));
        return t->getImageTargetObjects().front().renderableInstances().size();
    };
    EXPECT_EQ(set("[30,30]"), 2u);
    EXPECT_EQ(t->getImageTargetObjects().front().getDrawables().size(), 2u);
    EXPECT_EQ(s.coreInstances(), 2u);
    EXPECT_EQ(set("[30,"), 2u) << "not JSON: unchanged";
    EXPECT_EQ(set("[]", "poster", 2), 2u) << "another unique id: no such instance";
    EXPECT_EQ(set("{}"), 0u);
    EXPECT_EQ(set("[30, 99, \"30\", 30.5]"), 1u);
    EXPECT_EQ(set("[]"), 0u);
    EXPECT_EQ(s.coreInstances(), 0u);
    EXPECT_EQ(set("[30]"), 1u);
    // The drawable's destruction takes its per-target instances along.
    s.scene.destroy(30);
    EXPECT_EQ(t->getImageTargetObjects().front().renderableInstances().size(), 0u);
    s.tracker()->lose("poster", 1);
    EXPECT_EQ(s.coreInstances(), 0u);
}

// Queries between instances and per-target triggers, by name and unique id.
TEST(ImageTrackableTest, QueriesAndPerTargetTriggers) {
    TrackableScene s;
    ImageTrackable* t = s.make(20, "*");
    ASSERT_NE(t, nullptr);
    ScriptedImageTarget& a = s.tracker()->target("poster", 1);
    ScriptedImageTarget& b = s.tracker()->target("cup", 2);
    a.distanceTo = 420;
    a.translationTo = sdk::Vector3(1.5f, -2.0f, 0.25f);
    a.rotationTo = sdk::Vector3(0.0f, 90.0f, -45.0f);
    s.tracker()->frame({{'r', &a}, {'r', &b}});
    struct Case {
        const char* name;
        std::string members;
        std::string distance, translation, rotation;
    };
    const auto q = [](long id, const char* n1, int u1, const char* n2, int u2) {
        return R"("objectId":)" + std::to_string(id) + R"(,"imageTargetName":")" + n1 + R"(","imageTargetUniqueId":)" +
               std::to_string(u1) + R"(,"destinationImageTargetName":")" + n2 + R"(","destinationImageTargetUniqueId":)" +
               std::to_string(u2);
    };
    const std::string none = R"({"x":-1.0,"y":-1.0,"z":-1.0})", zero = R"({"x":0.0,"y":0.0,"z":0.0})";
    const Case cases[] = {
        {"between the two", q(20, "poster", 1, "cup", 2), "420", R"({"x":1.5,"y":-2.0,"z":0.25})", R"({"x":0.0,"y":90.0,"z":-45.0})"},
        {"to itself", q(20, "poster", 1, "poster", 1), "-1", zero, zero},
        {"unknown instance", q(20, "poster", 2, "cup", 2), "-1", none, none},
        {"unknown destination", q(20, "poster", 1, "Cup", 2), "-1", none, none},
        {"unknown trackable", q(21, "poster", 1, "cup", 2), "-1", zero, zero},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(s.ask("getImageTargetDistanceTo", c.members), c.distance);
        EXPECT_EQ(s.ask("getImageTargetTranslationTo", c.members), c.translation);
        EXPECT_EQ(s.ask("getImageTargetRotationTo", c.members), c.rotation);
    }
    // Per-target triggers belong to the instance: the next instance of the same target starts
    // with them off.
    s.ask("setImageTargetOnDistanceChangedTriggerActive",
          R"("objectId":20,"imageTargetName":"poster","imageTargetUniqueId":1,"onDistanceChangedTriggerActive":true)");
    s.ask("setImageTargetOnRotationChangedTriggerActive",
          R"("objectId":20,"imageTargetName":"poster","imageTargetUniqueId":1.9,"onRotationChangedTriggerActive":true)");
    EXPECT_TRUE(t->isImageTargetOnDistanceChangedTriggerActive("poster", 1));
    EXPECT_TRUE(t->isImageTargetOnRotationChangedTriggerActive("poster", 1)) << "unique ids are truncated";
    EXPECT_FALSE(t->isImageTargetOnTranslationChangedTriggerActive("poster", 1));
    EXPECT_FALSE(t->isImageTargetOnDistanceChangedTriggerActive("cup", 2));
    s.scene.clearScripts();
    a.distance(120, a, b);
    const std::string r1 = "AR.om.getObjectForID(20).__getImageTarget(\"poster\", 1)";
    const std::string r2 = "AR.om.getObjectForID(20).__getImageTarget(\"cup\", 2)";
    EXPECT_EQ(s.scene.scripts(), Strings{r1 + ".onDistanceChanged(120," + r2 + ")"});
    s.tracker()->lose("poster", 1);
    s.tracker()->recognize("poster", 1);
    EXPECT_FALSE(t->isImageTargetOnDistanceChangedTriggerActive("poster", 1));
    EXPECT_FALSE(t->isImageTargetOnRotationChangedTriggerActive("poster", 1));
}

// A target reported recognised twice gives two instances; its loss loses both (the tracker frees
// it at the next frame), so no instance reads it afterwards.
TEST(ImageTrackableTest, ATargetRecognisedTwiceIsLostWithEveryInstance) {
    TrackableScene s;
    ImageTrackable* t = s.make(20, "poster");
    ASSERT_NE(t, nullptr);
    ScriptedImageTarget& poster = s.tracker()->target("poster", 1);
    s.tracker()->frame({{'r', &poster}});
    s.tracker()->frame({{'r', &poster}});
    EXPECT_EQ(t->getImageTargetObjects().size(), 2u);
    s.scene.clearScripts();
    s.tracker()->lose("poster", 1);
    s.tracker()->frame({});
    EXPECT_TRUE(t->getImageTargetObjects().empty());
    EXPECT_EQ(s.scene.scripts(), (Strings{exitText(20, "poster"), lostText(20, "poster", 1), exitText(20, "poster"),
                                          lostText(20, "poster", 1)}));
    EXPECT_EQ(s.ask("getImageTargetDistanceTo", R"("objectId":20,"imageTargetName":"poster","imageTargetUniqueId":1,)"
                                                R"("destinationImageTargetName":"poster","destinationImageTargetUniqueId":1)"),
              "-1");
}

// Instances are told apart by name, then unique id, never by address.
TEST(ImageTrackableTest, InstanceEqualityAndOrder) {
    ScriptedImageTarget a1("a", 1), a1Again("a", 1), a2("a", 2), b0("b", 0);
    auto location = std::make_shared<Location>(false, true, QuorvelObject::InternalLocation);
    const ImageTargetObject x(a1, location), y(a1Again, location), z(a2, location), w(b0, location);
    EXPECT_TRUE(x == y);
    EXPECT_FALSE(x < y || y < x);
    EXPECT_FALSE(x == z);
    EXPECT_TRUE(x < z);
    EXPECT_TRUE(z < w) << "names first";
    EXPECT_FALSE(w < x);
}

}  // namespace
}  // namespace norvaso::sdk_core::testing
