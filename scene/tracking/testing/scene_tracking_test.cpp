// The tracking scene objects through the requests a world page sends, on the scripted tracker
// manager: when the triggers are read, the loaded and error texts, the targets-loaded replay,
// the poses handed to trackables against Eigen, registration while tracked or idle, the target
// change handlers, the heights text, the server choice of cloud services and the cycle of
// continuous recognition, and completions that arrive after their object was destroyed.
#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <chrono>
#include <cmath>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "scene/testing/request_table.h"
#include "scene/tracking/testing/scripted_tracker_manager.h"
#include "scene/tracking/testing/tracking_scene.h"
#include "sdk/foundation/network_url_storage.h"
#include "sdk/plugins/cloud_recognition_service_configuration.h"
#include "testsupport/material.h"

namespace norvaso::sdk_core::testing {
namespace {

using Strings = std::vector<std::string>;

struct Fixture {
    ScriptedTrackerManager manager;
    TrackingScene scene{&manager};

    std::shared_ptr<ScriptedResource> resource(std::size_t i = 0) { return manager.resources().at(i); }
    std::shared_ptr<ScriptedService> service(std::size_t i = 0) { return manager.services().at(i); }
    std::shared_ptr<ScriptedTracker> tracker(std::size_t i = 0) { return manager.trackers().at(i); }
    void createResource(long id, const std::string& triggers = "") {
        scene.request("AR.i.targetCollectionResourceInterface.createTargetCollectionResource",
                      R"("objectId":)" + std::to_string(id) + R"(,"url":"https://example.org/c.nvc")" +
                          (triggers.empty() ? "" : "," + triggers));
    }
    void createTracker(long id, long source, const std::string& members = "") {
        scene.request("AR.i.imageTrackerInterface.createTracker", R"("objectId":)" + std::to_string(id) +
                                                                      R"(,"sourceId":)" + std::to_string(source) +
                                                                      (members.empty() ? "" : "," + members));
    }
};

TEST(SceneTrackingTest, RequestTableRunsAsAPageWould) {
    Fixture f;
    const auto table = norvaso::testing::sourceDir() / "testdata/scene/tracking/requests.jsonl";
    const auto failures = replayRequestTable(f.scene.harness, loadRequestTable(table));
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

// The triggers count as they are when the completion runs, not when loading started.
TEST(SceneTrackingTest, ResourceTriggersAreReadAtCompletion) {
    struct Case {
        const char* name;
        bool success;
        std::string created, before, after;
        Strings scripts;
    };
    const std::string loaded = "AR.om.getObjectForID(3).onLoaded()";
    const std::string error =
        "AR.om.getObjectForID(3).onError(\"The target collection resouce is not accessible from the given URL "
        "'https://example.org/c.nvc'\")";
    const Case cases[] = {
        {"on during loading", true, "", R"("onLoadedTriggerActive":true)", "", {loaded}},
        {"on after arrival", true, "", "", R"("onLoadedTriggerActive":true)", {}},
        {"off during loading", true, R"("onLoadedTriggerActive":true)", R"("onLoadedTriggerActive":false)", "", {}},
        {"failure heard", false, R"("onErrorTriggerActive":true)", "", "", {error}},
        {"failure unheard", false, R"("onLoadedTriggerActive":true)", "", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.createResource(3, c.created);
        if (!c.before.empty()) {
            f.scene.request(std::string("AR.i.targetCollectionResourceInterface.setOnLoadedTriggerActive"),
                            R"("objectId":3,)" + c.before);
        }
        f.resource()->complete(c.success);
        if (!c.after.empty()) {
            f.scene.request("AR.i.targetCollectionResourceInterface.setOnLoadedTriggerActive", R"("objectId":3,)" + c.after);
        }
        EXPECT_EQ(f.scene.scripts(), c.scripts);
    }
}

TEST(SceneTrackingTest, IsLoadingThroughFetchArrivalCancelAndUnknownIds) {
    Fixture f;
    const auto isLoading = [&](long id) {
        return f.scene.request("AR.i.targetCollectionResourceInterface.isLoading", R"("objectId":)" + std::to_string(id));
    };
    f.createResource(3, R"("onLoadedTriggerActive":true,"onErrorTriggerActive":true)");
    f.createResource(4, R"("onLoadedTriggerActive":true,"onErrorTriggerActive":true)");
    EXPECT_EQ(isLoading(3), "true");
    EXPECT_EQ(isLoading(99), "false");
    f.resource(0)->complete(true);
    EXPECT_EQ(isLoading(3), "false");
    // Cancelled: neither outcome is told.
    f.scene.request("AR.i.targetCollectionResourceInterface.cancel", R"("objectId":4)");
    EXPECT_EQ(isLoading(4), "false");
    f.resource(1)->complete(false);
    f.resource(1)->complete(true);
    EXPECT_EQ(f.scene.scripts(), Strings{"AR.om.getObjectForID(3).onLoaded()"});
    // A factory error creates nothing under the id.
    f.manager.failing = true;
    f.createResource(5, R"("onErrorTriggerActive":true)");
    EXPECT_EQ(f.scene.engine().getObject(5), nullptr);
    EXPECT_EQ(isLoading(5), "false");
}

// Off then on after the targets loaded: told once; on again: nothing; off and on: again.
TEST(SceneTrackingTest, TargetsLoadedReplay) {
    Fixture f;
    f.createResource(3);
    f.createTracker(7, 3);
    f.tracker()->finishLoading();
    EXPECT_TRUE(f.scene.scripts().empty());
    const std::string loaded = "AR.om.getObjectForID(7).onTargetsLoaded();";
    const std::pair<bool, std::size_t> steps[] = {{true, 1}, {true, 1}, {false, 1}, {true, 2}};
    for (const auto& [on, count] : steps) {
        f.scene.request("AR.i.imageTrackerInterface.setOnTargetsLoadedTriggerActive",
                        std::string(R"("objectId":7,"onTargetsLoadedTriggerActive":)") + (on ? "true" : "false"));
        EXPECT_EQ(f.scene.scripts(), Strings(count, loaded)) << on;
    }
    // A later loading report is told to the listener, a failure only to an error listener.
    f.tracker()->finishLoading();
    EXPECT_EQ(f.scene.scripts().size(), 3u);
    f.tracker()->failLoading("gone");
    f.scene.request("AR.i.imageTrackerInterface.setOnErrorTriggerActive", R"("objectId":7,"onErrorTriggerActive":true)");
    f.tracker()->failLoading("it \"failed\"");
    EXPECT_EQ(f.scene.scripts().back(), R"(AR.om.getObjectForID(7).onError("it \"failed\"");)");
    EXPECT_EQ(f.scene.scripts().size(), 4u);
}

Eigen::Matrix4f toEigen(const sdk::Matrix4& m) { return Eigen::Map<const Eigen::Matrix4f>(m.get()); }

TEST(SceneTrackingTest, PoseIsProjectionTimesModelViewTurnedUpright) {
    Fixture f;
    f.createResource(3);
    f.createTracker(7, 3, R"("enabled":true)");
    ImageTrackable* trackable = f.scene.trackable(20, 7, "*");
    f.tracker()->recognize("poster", 1);
    // Identity projection and model-view: the quarter turn alone.
    const sdk::Matrix4 pose = trackable->lastPose();
    const float columns[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    const Eigen::Matrix4f turn =
        (Eigen::Affine3f(Eigen::AngleAxisf(-static_cast<float>(M_PI) / 2, Eigen::Vector3f::UnitX()))).matrix();
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(pose.get()[i], columns[i], 1e-6f) << i;
        EXPECT_NEAR(pose.get()[i], turn.data()[i], 1e-6f) << i;
    }
    // The projection the engine computes when the camera's field of view changes, and a tracked
    // model-view.
    f.scene.engine().surfaceChanged({640, 480});
    f.scene.engine().cameraToSurfaceCorrectedFieldOfViewChanged(60.0f);
    const sdk::Matrix4 projection = f.scene.engine().getProjectionMatrix();
    EXPECT_TRUE(toEigen(f.scene.trackers().get(7)->getProjectionMatrix()).isApprox(toEigen(projection)));
    EXPECT_FALSE(toEigen(projection).isIdentity());
    ScriptedImageTarget& target = f.tracker()->target("poster", 1);
    const Eigen::Affine3f modelView = Eigen::Translation3f(0.1f, -0.2f, -1.5f) *
                                      Eigen::AngleAxisf(0.3f, Eigen::Vector3f(1, 2, 0.5f).normalized());
    target.setModelView(sdk::Matrix4(modelView.matrix().data()));
    f.tracker()->track("poster", 1);
    const Eigen::Matrix4f expected = toEigen(projection) * modelView.matrix() * turn;
    EXPECT_TRUE(toEigen(trackable->lastPose()).isApprox(expected, 1e-5f)) << toEigen(trackable->lastPose());
    EXPECT_TRUE(toEigen(trackable->lastProjection()).isApprox(toEigen(projection)));
    // A tracker made later starts with the interface's projection.
    f.createTracker(8, 3);
    EXPECT_TRUE(toEigen(f.scene.trackers().get(8)->getProjectionMatrix()).isApprox(toEigen(projection)));
}

TEST(SceneTrackingTest, TrackablesRegisteredWhileTrackedOrIdle) {
    Fixture f;
    f.createResource(3);
    f.createTracker(7, 3, R"("enabled":true)");
    auto log = std::make_shared<ImageTrackable::ReportLog>();
    f.scene.trackable(20, 7, "*", log);
    f.tracker()->recognize("poster", 1);
    f.tracker()->track("poster", 1);
    // Registered while tracked: recognised with the next tracked frame, then only updated.
    f.scene.trackable(21, 7, "*", log);
    f.tracker()->track("poster", 1);
    f.tracker()->track("poster", 1);
    f.tracker()->lose("poster", 1);
    // Registered while idle: nothing until the next recognition.
    f.scene.trackable(22, 7, "*", log);
    f.tracker()->recognize("other", 2);
    EXPECT_EQ(log->lines, (Strings{"20 recognized poster 1", "20 updateTracking poster 1",
                                   "21 recognized poster 1", "20 updateTracking poster 1", "21 updateTracking poster 1",
                                   "20 updateTracking poster 1", "21 updateTracking poster 1", "20 lost poster 1",
                                   "21 lost poster 1", "20 recognized other 2", "21 recognized other 2",
                                   "22 recognized other 2"}));
    EXPECT_EQ(f.scene.trackers().get(7)->getCurrentTrackingState(), 0);
}

// Trackables without a report log hear tracked frames only of the targets their name matches,
// as the tracker finds them once per target and list of trackables: every instance follows its
// own target's pose, also after the list changed (a trackable joining while tracked, one
// destroyed) and after a trackable took a report log.
TEST(SceneTrackingTest, TrackedFramesReachTheInstancesOfMatchingTrackables) {
    Fixture f;
    f.createResource(3);
    f.createTracker(7, 3, R"("enabled":true)");
    Eigen::Matrix4f projection = Eigen::Matrix4f::Identity();
    projection(0, 0) = 1.5f;
    projection(1, 1) = 2.0f;
    projection(2, 2) = -1.0f;
    projection(3, 2) = -1.0f;
    projection(2, 3) = -0.2f;
    projection(3, 3) = 0.0f;
    f.scene.trackers().setProjectionMatrix(sdk::Matrix4(projection.data()));
    const auto unlogged = [&](long id, const std::string& name) {
        ImageTrackable* made = f.scene.trackable(id, 7, name);
        made->setReportLog(nullptr);
        return made;
    };
    ImageTrackable* poster = unlogged(20, "poster");
    ImageTrackable* every = unlogged(21, "*");
    ImageTrackable* other = unlogged(22, "other");
    ImageTrackable* pattern = unlogged(23, "post?r");
    f.tracker()->recognize("poster", 1);
    f.tracker()->recognize("other", 2);
    const Eigen::Matrix4f turn =
        Eigen::Affine3f(Eigen::AngleAxisf(-static_cast<float>(M_PI) / 2, Eigen::Vector3f::UnitX())).matrix();
    // The scripted targets' scale (y).
    const Eigen::Matrix4f scale = Eigen::Vector4f(0.75f, 0.75f, 0.75f, 1.0f).asDiagonal();
    std::map<std::string, Eigen::Matrix4f> modelViews;
    const auto trackBoth = [&](float step) {
        for (const auto& [name, id] : {std::pair<std::string, int64_t>{"poster", 1}, {"other", 2}}) {
            const Eigen::Matrix4f m =
                (Eigen::Translation3f(0.1f * step, name == "poster" ? -0.2f : 0.3f, -1.5f - step) *
                 Eigen::AngleAxisf(0.3f + step, Eigen::Vector3f(1, 2, 0.5f).normalized()))
                    .matrix();
            modelViews[name] = m;
            f.tracker()->target(name, id).setModelView(sdk::Matrix4(m.data()));
        }
        f.tracker()->frame({{'t', &f.tracker()->target("poster", 1)}, {'t', &f.tracker()->target("other", 2)}});
    };
    // Every instance of `trackable`, in order, at the pose of the target it stands for.
    const auto expectFollowing = [&](ImageTrackable* trackable, const Strings& names) {
        SCOPED_TRACE(trackable->getId());
        Strings shown;
        for (const ImageTargetObject& instance : trackable->getImageTargetObjects()) {
            shown.push_back(instance.getName());
            const Eigen::Matrix4f& m = modelViews.at(instance.getName());
            const Location& location = *instance.location();
            EXPECT_TRUE(Eigen::Map<const Eigen::Matrix4f>(location.getViewMatrix().f).isApprox(m * turn * scale, 1e-5f));
            EXPECT_TRUE(Eigen::Map<const Eigen::Matrix4f>(location.getWorldMatrix().f)
                            .isApprox(projection * m * turn * scale, 1e-5f));
            EXPECT_TRUE(Eigen::Map<const Eigen::Matrix4f>(location.getProjectionMatrix().f).isApprox(projection));
        }
        EXPECT_EQ(shown, names);
    };
    trackBoth(0.0f);
    trackBoth(0.1f);
    expectFollowing(poster, {"poster"});
    expectFollowing(every, {"poster", "other"});
    expectFollowing(other, {"other"});
    expectFollowing(pattern, {"poster"});
    // Joining while tracked: recognised with the next tracked frame (of the first target tracked
    // in it), and following that target in the same report.
    ImageTrackable* joined = unlogged(24, "post*");
    trackBoth(0.2f);
    expectFollowing(joined, {"poster"});
    f.scene.destroy(20);
    trackBoth(0.3f);
    expectFollowing(every, {"poster", "other"});
    expectFollowing(pattern, {"poster"});
    expectFollowing(joined, {"poster"});
    // A report log hears every report, the other target's too.
    auto log = std::make_shared<ImageTrackable::ReportLog>();
    other->setReportLog(log);
    trackBoth(0.4f);
    EXPECT_EQ(log->lines, (Strings{"22 updateTracking poster 1", "22 updateTracking other 2"}));
    expectFollowing(other, {"other"});
    expectFollowing(every, {"poster", "other"});
}

// The change handlers reach trackables named "*" or exactly the target's name, whose world
// listens; no other pattern.
TEST(SceneTrackingTest, ChangeHandlersReachStarAndExactNamesOnly) {
    Fixture f;
    f.createResource(3);
    f.createTracker(7, 3);
    for (const auto& [id, name] : {std::pair{20L, "*"}, {21L, "poster"}, {22L, "post*"}, {23L, "poste?"}, {24L, "other"},
                                   {25L, "poster"}}) {
        f.scene.trackable(id, 7, name);
    }
    ScriptedImageTarget& poster = f.tracker()->target("poster", 1);
    ScriptedImageTarget& other = f.tracker()->target("other", 2);
    f.tracker()->frame({{'r', &poster}, {'r', &other}});
    // The world listens on the poster instance of every trackable but 25 (and 24 has none).
    for (long id : {20L, 21L, 22L, 23L, 24L}) {
        for (const char* change : {"Distance", "Rotation", "Translation"}) {
            f.scene.request(std::string("AR.i.imageTrackableInterface.setImageTarget") + "On" + change +
                                "ChangedTriggerActive",
                            R"("objectId":)" + std::to_string(id) + R"(,"imageTargetName":"poster","imageTargetUniqueId":1,"on)" +
                                change + R"(ChangedTriggerActive":true)");
        }
    }
    f.scene.clearScripts();
    poster.distance(120, poster, other);
    poster.rotation({1.5f, 0.0f, -2.0f}, poster, other);
    poster.translation({0.25f, 0.0f, 1.0f}, poster, other);
    const auto r = [](long id, const char* name, int uid) {
        return "AR.om.getObjectForID(" + std::to_string(id) + ").__getImageTarget(\"" + name + "\", " +
               std::to_string(uid) + ")";
    };
    EXPECT_EQ(f.scene.scripts(),
              (Strings{r(20, "poster", 1) + ".onDistanceChanged(120," + r(20, "other", 2) + ")",
                       r(21, "poster", 1) + ".onDistanceChanged(120," + r(21, "other", 2) + ")",
                       r(20, "poster", 1) + ".onRotationChanged({x:1.5,y:0,z:-2}," + r(20, "other", 2) + ")",
                       r(21, "poster", 1) + ".onRotationChanged({x:1.5,y:0,z:-2}," + r(21, "other", 2) + ")",
                       r(20, "poster", 1) + ".onTranslationChanged({x:0.25,y:0,z:1}," + r(20, "other", 2) + ")",
                       r(21, "poster", 1) + ".onTranslationChanged({x:0.25,y:0,z:1}," + r(21, "other", 2) + ")"}));
}

TEST(SceneTrackingTest, HeightsText) {
    struct Case {
        std::string parameter;  // the JSON of the parameter's value
        std::map<std::string, int> heights;
    };
    const Case cases[] = {
        {R"("{\"poster\": 240, \"card\": 85}")", {{"poster", 240}, {"card", 85}}},
        {R"("{\"poster\": 240.5, \"card\": \"85\", \"box\": {}, \"neg\": -3, \"big\": 99999999999}")", {{"neg", -3}}},
        {R"("[240, 85]")", {}},
        {R"("{\"poster\": 240")", {}},
        {R"("{\"poster\": 240} trailing")", {}},
        {R"("240")", {}},
        {R"({"poster": 240})", {}},  // an object, not JSON text
        {R"("")", {}},
        {"null", {}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.createResource(3);
        f.createTracker(7, 3, R"("physicalTargetImageHeights":)" + c.parameter);
        ASSERT_EQ(f.manager.trackers().size(), 1u) << c.parameter;
        const auto& got = f.tracker()->heights;
        using Heights = std::map<std::string, int>;
        EXPECT_EQ(Heights(got.begin(), got.end()), c.heights) << c.parameter;
        // The key reads the same text and changes nothing.
        EXPECT_EQ(f.scene.request("AR.i.imageTrackerInterface.setPhysicalTargetImageHeights",
                                  R"("objectId":7,"physicalTargetImageHeights":)" + c.parameter),
                  "");
        EXPECT_EQ(Heights(got.begin(), got.end()), c.heights);
    }
}

TEST(SceneTrackingTest, CreationOptionsAndTrackersWithoutATrackingLayerTracker) {
    Fixture f;
    f.createResource(3);
    f.createTracker(7, 3,
                    R"("enabled":true,"extendedRangeRecognition":2,"trackerEfficiencyMode":1,)"
                    R"("maximumNumberOfConcurrentlyTrackableTargets":3,"onDistanceChangedThreshold":25,)"
                    R"("onRotationChangedThreshold":4.5,"onTranslationChangedThreshold":0.125)");
    const auto t = f.tracker();
    EXPECT_EQ(t->source, "resource https://example.org/c.nvc");
    EXPECT_EQ(t->rangeExtension, 2);
    EXPECT_EQ(t->efficiency, 1);
    EXPECT_EQ(t->maximumTargets, 3);
    EXPECT_EQ(t->distanceThreshold, 25u);
    EXPECT_EQ(t->rotationThreshold, 4.5f);
    EXPECT_EQ(t->translationThreshold, 0.125f);
    EXPECT_EQ(f.scene.request("AR.i.imageTrackerInterface.isEnabled", R"("objectId":7)"), "true");
    EXPECT_EQ(f.scene.trackers().getSnapshot(),
              "ImageTrackerObject: <br/>\n<a href=\\\\\"javascript:debugInterface.printObject(7);\\\\\">7</a><br/>\n");
    f.scene.request("AR.i.imageTrackerInterface.setOnDistanceChangedThreshold", R"("objectId":7,"onDistanceChangedThreshold":9)");
    EXPECT_EQ(t->distanceThreshold, 9u);

    // A source that names nothing: no tracker object. A source of another kind: an object
    // without a tracking-layer tracker. A factory error: the same.
    f.createTracker(8, 404);
    EXPECT_EQ(f.scene.engine().getObject(8), nullptr);
    f.createTracker(9, 7, R"("enabled":true)");
    f.manager.failing = true;
    f.createTracker(10, 3, R"("enabled":true)");
    for (const char* id : {"8", "9", "10"}) {
        f.scene.request("AR.i.imageTrackerInterface.setEnabled", std::string(R"("enabled":true,"objectId":)") + id);
        f.scene.request("AR.i.imageTrackerInterface.setOnDisabledTriggerActive",
                        std::string(R"("onDisabledTriggerActive":true,"objectId":)") + id);
        f.scene.request("AR.i.imageTrackerInterface.setOnTargetsLoadedTriggerActive",
                        std::string(R"("onTargetsLoadedTriggerActive":true,"objectId":)") + id);
        EXPECT_EQ(f.scene.request("AR.i.imageTrackerInterface.isEnabled", std::string(R"("objectId":)") + id), "false") << id;
    }
    ASSERT_NE(f.scene.trackers().get(10), nullptr);
    EXPECT_FALSE(f.scene.trackers().get(10)->isOnDisabledTriggerActive());
    EXPECT_FALSE(f.scene.trackers().get(10)->isOnLoadedTriggerActive());
    EXPECT_EQ(f.manager.trackers().size(), 1u);
}

TEST(SceneTrackingTest, DisablingTellsLossesAndTheDisabledListener) {
    Fixture f;
    f.createResource(3);
    f.createTracker(7, 3, R"("enabled":true,"onDisabledTriggerActive":true)");
    ImageTrackable* trackable = f.scene.trackable(20, 7, "poster");
    f.tracker()->recognize("poster", 1);
    f.scene.request("AR.i.imageTrackerInterface.setEnabled", R"("objectId":7,"enabled":false)");
    EXPECT_EQ(trackable->reports(), (Strings{"20 recognized poster 1", "20 lost poster 1"}));
    EXPECT_EQ(f.scene.scripts(), Strings{"AR.om.getObjectForID(7).onDisabled();"});
    EXPECT_EQ(f.scene.trackers().get(7)->getCurrentTrackingState(), 2);
}

// Destruction tells the trackables in registration order (after the engine's own notice to
// every object) and nothing reaches them afterwards; a trackable destroyed first leaves the
// tracker's lists.
TEST(SceneTrackingTest, DestructionTellsTrackablesInOrderAndNothingFollows) {
    Fixture f;
    f.createResource(3);
    f.createTracker(7, 3, R"("enabled":true)");
    auto log = std::make_shared<ImageTrackable::ReportLog>();
    f.scene.trackable(30, 7, "*", log);
    f.scene.trackable(21, 7, "*", log);
    f.scene.trackable(25, 7, "*", log);
    f.tracker()->recognize("poster", 1);
    f.scene.destroy(25);
    EXPECT_EQ(f.scene.trackers().get(7)->getRegisteredTrackables().size(), 2u);
    const std::weak_ptr<ScriptedTracker> sdkTracker = f.tracker();
    ScriptedTrackerManager& manager = f.manager;
    log->lines.clear();
    f.scene.destroy(7);
    EXPECT_TRUE(sdkTracker.expired()) << "the tracking layer's tracker goes with the object";
    ASSERT_GE(log->lines.size(), 2u);
    EXPECT_EQ(Strings(log->lines.end() - 2, log->lines.end()), (Strings{"30 trackerDestroyed", "21 trackerDestroyed"}));
    for (const std::string& line : log->lines) EXPECT_NE(line.find("trackerDestroyed"), std::string::npos) << line;
    EXPECT_TRUE(manager.trackers().empty());
    f.scene.destroy(30);
    f.scene.destroy(21);
    EXPECT_EQ(f.scene.engine().objectCount(), 1u);
}

TEST(SceneTrackingTest, CloudServerChoice) {
    using Configuration = sdk::CloudRecognitionServiceConfiguration;
    using Storage = common_code::NetworkURLStorage;
    struct Case {
        std::string choice;
        std::string base;  // the interface's base URL; empty: the default
        std::string setting;  // what the configuration received; empty: nothing created
        Strings scripts;
    };
    const std::string refused = "AR.om.getObjectForID(4).onError(\"The given server url '";
    const Case cases[] = {
        {"AMERICAS", "", Configuration::CloudRecognitionServerURL_Americas, {}},
        {"EUROPE", "", Configuration::CloudRecognitionServerURL_Europe, {}},
        {"", "", Configuration::CloudRecognitionServerURL_Europe, {}},
        {"", Storage::CLOUD_RECOGNITION_SERVER_REGION_URL_AMERICAS, Configuration::CloudRecognitionServerURL_Americas, {}},
        {"", "https://reco.example.com/base", "https://reco.example.com/base", {}},
        {"https://reco.example.com:8443/v2", "", "https://reco.example.com:8443/v2", {}},
        {"europe", "", "", {refused + "europe' is not valid.\")"}},
        {"Americas", "", "", {refused + "Americas' is not valid.\")"}},
        {"http://reco.example.com", "", "", {refused + "http://reco.example.com' is not valid.\")"}},
        {"https://127.0.0.1:8443", "", "", {refused + "https://127.0.0.1:8443' is not valid.\")"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice + " / " + c.base);
        for (const bool errorTrigger : {true, false}) {
            Fixture f;
            if (!c.base.empty()) f.scene.services().setCloudRecognitionBaseURL(c.base);
            f.scene.request("AR.i.cloudRecognitionServiceInterface.createCloudRecognitionService",
                            R"("objectId":4,"clientToken":"secret-token","cloudRecognitionServerURL":")" + c.choice +
                                R"(","onErrorTriggerActive":)" + (errorTrigger ? "true" : "false"));
            if (c.setting.empty()) {
                // Refused whether the world listens or not.
                EXPECT_TRUE(f.manager.services().empty());
                EXPECT_EQ(f.scene.engine().getObject(4), nullptr);
                EXPECT_EQ(f.scene.scripts(), errorTrigger ? c.scripts : Strings{});
            } else {
                ASSERT_EQ(f.manager.services().size(), 1u);
                EXPECT_EQ(f.service()->server, c.setting);
                EXPECT_EQ(f.service()->getToken(), "secret-token");
                EXPECT_TRUE(f.scene.scripts().empty());
            }
        }
    }
}

// The region the world picks through the context interface becomes the base URL of services
// created without a server choice.
TEST(SceneTrackingTest, ContextRegionSetsTheBaseUrl) {
    using Configuration = sdk::CloudRecognitionServiceConfiguration;
    Fixture f;
    f.scene.request("AR.i.setCloudRecognitionServerRegion", R"("region":1)");
    f.scene.request("AR.i.cloudRecognitionServiceInterface.createCloudRecognitionService", R"("objectId":4)");
    f.scene.request("AR.i.setCloudRecognitionServerRegion", R"("url":"https://reco.example.com/v1")");
    f.scene.request("AR.i.cloudRecognitionServiceInterface.createCloudRecognitionService", R"("objectId":5)");
    f.scene.request("AR.i.setCloudRecognitionServerRegion", R"("region":0)");
    f.scene.request("AR.i.cloudRecognitionServiceInterface.createCloudRecognitionService", R"("objectId":6)");
    ASSERT_EQ(f.manager.services().size(), 3u);
    EXPECT_EQ(f.service(0)->server, Configuration::CloudRecognitionServerURL_Americas);
    EXPECT_EQ(f.service(1)->server, "https://reco.example.com/v1");
    EXPECT_EQ(f.service(2)->server, Configuration::CloudRecognitionServerURL_Europe);
}

TEST(SceneTrackingTest, CloudAnswersAndTheContinuousCycle) {
    Fixture f;
    f.scene.request("AR.i.cloudRecognitionServiceInterface.createCloudRecognitionService",
                    R"("objectId":4,"onInitializedTriggerActive":true,"onErrorTriggerActive":true)");
    f.service()->completeLoad(true);
    f.createTracker(7, 4, R"("enabled":true)");
    EXPECT_EQ(f.tracker()->source, "service ");
    EXPECT_EQ(f.tracker()->maximumTargets, -1) << "not configured for a tracker on a service";
    // Whether continuous recognition was still running when each script was sent.
    std::vector<bool> runningAtScript;
    const auto service = f.service();
    f.scene.harness.platform.hook = [&](const PlatformCall&) {
        runningAtScript.push_back(service->isContinuousRecognitionRunning());
    };
    f.scene.request("AR.i.cloudRecognitionServiceInterface.startContinuousRecognition",
                    R"("objectId":4,"continuousInterval":1500,"onRecognizedTriggerActive":true,)"
                    R"("onRecognitionErrorTriggerActive":true,"onContinuousRecognitionInterruptionTriggerActive":true)");
    EXPECT_EQ(service->lastInterval().count(), 1500);
    service->answer(false, "", 0, "");
    EXPECT_TRUE(service->isContinuousRecognitionRunning()) << "an answer without a target goes on";
    service->interrupt(std::chrono::milliseconds(1000));
    service->answer(false, "", 0, "", 7, "server said \"no\"");
    EXPECT_TRUE(service->isContinuousRecognitionRunning()) << "an error goes on";
    service->answer(true, "poster", 3, "{\"shop\":\"x\"}\n");
    EXPECT_FALSE(service->isContinuousRecognitionRunning());
    EXPECT_EQ(f.scene.scripts(),
              (Strings{"AR.om.getObjectForID(4).onInitialized()",
                       "AR.om.getObjectForID(4).onRecognized(0,{targetInfo: {name:\"\",rating:0}, metadata:{}})",
                       "AR.om.getObjectForID(4).onContinuousRecognitionInterruption(1000)",
                       "AR.om.getObjectForID(4).onRecognitionError(7,\"server said \\\"no\\\"\")",
                       "AR.om.getObjectForID(4).onRecognized(1,{targetInfo: {name:\"poster\",rating:3}, "
                       "metadata:{\"shop\":\"x\"}})"}));
    ASSERT_EQ(runningAtScript.size(), 4u);
    EXPECT_TRUE(runningAtScript[0]);
    EXPECT_FALSE(runningAtScript[3]) << "the recognised answer stops recognition before the event";
    // The tracker follows the target; its loss starts recognition again with the last interval.
    f.tracker()->recognize("poster", 1);
    f.tracker()->track("poster", 1);
    const int starts = service->starts();
    f.tracker()->lose("poster", 1);
    EXPECT_TRUE(service->isContinuousRecognitionRunning());
    EXPECT_EQ(service->starts(), starts + 1);
    EXPECT_EQ(service->lastInterval().count(), 1500);
    // Stopped by the world, the mode stays continuous: a loss starts it again.
    f.scene.request("AR.i.cloudRecognitionServiceInterface.stopContinuousRecognition", R"("objectId":4)");
    f.tracker()->recognize("poster", 1);
    f.tracker()->lose("poster", 1);
    EXPECT_TRUE(service->isContinuousRecognitionRunning());
    // "recognize" switches to single recognition: a loss does not restart.
    service->stopContinuousRecognition();
    f.scene.request("AR.i.cloudRecognitionServiceInterface.recognize", R"("objectId":4,"onRecognizedTriggerActive":true)");
    f.tracker()->recognize("poster", 1);
    f.tracker()->lose("poster", 1);
    EXPECT_FALSE(service->isContinuousRecognitionRunning());
    // Destroyed, the service object is not found by the loss reaction.
    f.scene.harness.platform.hook = nullptr;
    f.scene.request("AR.i.cloudRecognitionServiceInterface.startContinuousRecognition", R"("objectId":4,"continuousInterval":900)");
    service->stopContinuousRecognition();
    f.scene.destroy(4);
    f.tracker()->recognize("poster", 1);
    f.tracker()->lose("poster", 1);
    EXPECT_FALSE(service->isContinuousRecognitionRunning());
}

// Completions hold the object's record, never the object: one that arrives while its object is
// destroyed finishes first (the destruction waits for it) and later ones send nothing.
TEST(SceneTrackingTest, CompletionsDuringAndAfterTheirObjectsDestruction) {
    for (const char* kind : {"resource", "initialisation", "recognition", "interruption"}) {
        SCOPED_TRACE(kind);
        Fixture f;
        const bool resource = std::string(kind) == "resource";
        if (resource) {
            f.createResource(4, R"("onLoadedTriggerActive":true)");
        } else {
            f.scene.request("AR.i.cloudRecognitionServiceInterface.createCloudRecognitionService",
                            R"("objectId":4,"onInitializedTriggerActive":true)");
            f.scene.request("AR.i.cloudRecognitionServiceInterface.startContinuousRecognition",
                            R"("objectId":4,"onRecognizedTriggerActive":true,)"
                            R"("onContinuousRecognitionInterruptionTriggerActive":true)");
        }
        const auto complete = [&, r = resource ? f.resource() : nullptr, s = resource ? nullptr : f.service()] {
            const std::string k = kind;
            if (k == "resource") r->complete(true);
            if (k == "initialisation") s->completeLoad(true);
            if (k == "recognition") s->answer(true, "poster", 1, "");
            if (k == "interruption") s->interrupt(std::chrono::milliseconds(1000));
        };
        std::promise<void> inside;
        std::atomic<bool> first{true};
        f.scene.harness.platform.hook = [&](const PlatformCall&) {
            if (first.exchange(false)) {
                inside.set_value();
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
        };
        std::thread completion(complete);
        inside.get_future().wait();
        f.scene.destroy(4);  // waits for the completion that is sending
        completion.join();
        EXPECT_EQ(f.scene.engine().getObject(4), nullptr);
        EXPECT_EQ(f.scene.scripts().size(), 1u);
        // Afterwards nothing is sent (the scripted object outlives the scene object here).
        complete();
        EXPECT_EQ(f.scene.scripts().size(), 1u);
        EXPECT_EQ(f.scene.engine().lockDepthForTesting(), 0);
    }
}

}  // namespace
}  // namespace norvaso::sdk_core::testing
