// Object trackers and object trackables through the requests a world page sends, on the scripted
// tracker manager: calls taking effect in the next frame in call order, "isEnabled" waiting for a
// drain within its bound, the targets-loaded report read when it runs, disabling, destruction,
// the pose against Eigen, the wildcard names, snapping on exit, extended tracking and the
// per-eye hook reading the trackable's own copy of the pose.
#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scene/testing/request_table.h"
#include "scene/tracking/testing/calibrated_sdk.h"
#include "scene/tracking/testing/scripted_tracker_manager.h"
#include "scene/tracking/testing/tracking_scene.h"
#include "sdk/runtime/tracking_info.h"
#include "testsupport/material.h"

namespace norvaso::sdk_core::testing {
namespace {

using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

struct ObjectFixture {
    ScriptedTrackerManager manager;
    TrackingScene scene;

    // `universalSDK`: the SDK object whose calibration the trackables read (none when null).
    explicit ObjectFixture(sdk::NorvasoUniversalSDK* universalSDK = nullptr) : scene(&manager, universalSDK) {
        scene.request("AR.i.targetCollectionResourceInterface.createTargetCollectionResource",
                      R"("objectId":3,"url":"https://example.org/box.nvo")");
    }
    std::shared_ptr<ScriptedObjectTracker> tracker(std::size_t i = 0) { return manager.objectTrackers().at(i); }
    ObjectTrackerObject* trackerObject(long id) { return scene.objectTrackers().get(id); }
    ObjectTrackable* trackable(long id) { return scene.objectTrackables().get(id); }
    void createTracker(long id, const std::string& members = "") {
        scene.request("AR.i.objectTrackerInterface.createTracker",
                      R"("objectId":)" + std::to_string(id) + R"(,"trackerSourceId":3)" +
                          (members.empty() ? "" : "," + members));
    }
    void createTrackable(long id, const std::string& name, const std::string& members = "", long trackerId = 7) {
        scene.request("AR.i.objectTrackableInterface.createObjectTrackable",
                      R"("objectId":)" + std::to_string(id) + R"(,"trackerId":)" + std::to_string(trackerId) +
                          R"(,"enabled":true,"targetName":")" + name + "\"" + (members.empty() ? "" : "," + members));
    }
    std::string isEnabled(long id) {
        return scene.request("AR.i.objectTrackerInterface.isEnabled", R"("objectId":)" + std::to_string(id));
    }
    void frame() { scene.harness.frame(); }
};

TEST(SceneObjectTrackingTest, RequestTableRunsAsAPageWould) {
    ObjectFixture f;
    f.scene.objectTrackers().setEnabledQueryBound(20ms);
    const auto table = norvaso::testing::sourceDir() / "testdata/scene/tracking/object_requests.jsonl";
    const auto failures = replayRequestTable(f.scene.harness, loadRequestTable(table));
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

// Nothing happens where the calls arrive; one drain runs them in the order the world made them.
TEST(SceneObjectTrackingTest, CallsTakeEffectInCallOrderInOneDrain) {
    ObjectFixture f;
    f.scene.harness.request(
        R"([{"is":"AR.i.objectTrackerInterface.createTracker","objectId":7,"trackerSourceId":3,"trackerEfficiencyMode":1},)"
        R"({"is":"AR.i.objectTrackerInterface.setEnabled","objectId":7,"enabled":true},)"
        R"({"is":"AR.i.objectTrackerInterface.setOnDisabledTriggerActive","objectId":7,"onDisabledTriggerActive":true},)"
        R"({"is":"AR.i.objectTrackableInterface.createObjectTrackable","objectId":8,"trackerId":7,"targetName":"cup"}])");
    EXPECT_EQ(f.trackerObject(7), nullptr);
    EXPECT_EQ(f.trackable(8), nullptr);
    f.frame();
    ASSERT_NE(f.trackerObject(7), nullptr);
    EXPECT_TRUE(f.tracker()->isEnabled());
    EXPECT_EQ(f.tracker()->efficiency, 1);
    EXPECT_TRUE(f.trackerObject(7)->isOnDisabledTriggerActive());
    ASSERT_NE(f.trackable(8), nullptr);
    EXPECT_EQ(f.trackerObject(7)->getRegisteredTrackables(), std::vector<ObjectTrackable*>{f.trackable(8)});
    // Touch finds the trackable, and its own location's plane, through the interface.
    ASSERT_EQ(f.scene.engine().getObjectTrackableInterface(), &f.scene.objectTrackables());
    const std::map<long, Trackable*> listed = f.scene.engine().getObjectTrackableInterface()->getTrackables();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.at(8), f.trackable(8));
    EXPECT_EQ(listed.at(8)->getTrackedLocation(), &f.trackable(8)->getLocation());
    EXPECT_EQ(f.scene.engine().lockDepthForTesting(), 0);
}

// "enabled" true, then false, then "isEnabled" from the bridge while no drain runs: the answer
// waits for the next drain, which runs both.
TEST(SceneObjectTrackingTest, IsEnabledWaitsForTheNextDrain) {
    ObjectFixture f;
    f.scene.objectTrackers().setEnabledQueryBound(30s);
    f.createTracker(7, R"("enabled":true)");
    f.scene.request("AR.i.objectTrackerInterface.setEnabled", R"("objectId":7,"enabled":false)");
    auto answer = std::async(std::launch::async, [&] { return f.isEnabled(7); });
    EXPECT_EQ(answer.wait_for(50ms), std::future_status::timeout);
    while (answer.wait_for(5ms) == std::future_status::timeout) f.frame();
    EXPECT_EQ(answer.get(), "false");
    ASSERT_NE(f.trackerObject(7), nullptr);
    // An id no tracker object has: false after a drain.
    auto unknown = std::async(std::launch::async, [&] { return f.isEnabled(99); });
    while (unknown.wait_for(5ms) == std::future_status::timeout) f.frame();
    EXPECT_EQ(unknown.get(), "false");
}

// A drain already running when the wait starts ends it; calls queued meanwhile run in the next.
TEST(SceneObjectTrackingTest, ARunningDrainEndsTheWait) {
    ObjectFixture f;
    f.scene.objectTrackers().setEnabledQueryBound(30s);
    f.createTracker(7, R"("enabled":true)");
    f.frame();
    std::promise<void> entered, release;
    f.scene.engine().getEventQueue().enqueue([&] {
        entered.set_value();
        release.get_future().wait();
    });
    std::thread frame([&] { f.frame(); });
    entered.get_future().wait();
    f.scene.request("AR.i.objectTrackerInterface.setEnabled", R"("objectId":7,"enabled":false)");
    auto answer = std::async(std::launch::async, [&] { return f.isEnabled(7); });
    // Time for the call to begin its wait (had it begun after the drain, it would wait for the
    // next one, which only the loop below runs, and answer false).
    EXPECT_EQ(answer.wait_for(200ms), std::future_status::timeout);
    release.set_value();
    frame.join();
    while (answer.wait_for(100ms) == std::future_status::timeout) f.frame();
    EXPECT_EQ(answer.get(), "true");
    f.frame();
    f.scene.objectTrackers().setEnabledQueryBound(10ms);
    EXPECT_EQ(f.isEnabled(7), "false");
}

// With the frame loop stopped the answer comes after the bound; with the engine paused at once.
TEST(SceneObjectTrackingTest, IsEnabledAnswersWithoutFrames) {
    ObjectFixture f;
    f.createTracker(7, R"("enabled":true)");
    f.frame();
    f.scene.objectTrackers().setEnabledQueryBound(100ms);
    EXPECT_EQ(f.isEnabled(7), "true");
    f.scene.objectTrackers().setEnabledQueryBound(60s);
    f.scene.engine().pause();
    auto answer = std::async(std::launch::async, [&] {
        return f.scene.objectTrackers().isEnabled(Json::Value(Json::objectValue)) ? 1 : 0;
    });
    ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(answer.get(), 0);
    EXPECT_EQ(f.scene.engine().lockDepthForTesting(), 0);
}

// An answer given without a drain (the frame loop stopped, or the engine paused) is the state
// the calls the world queued before asking will leave, not the one they are queued to change.
TEST(SceneObjectTrackingTest, IsEnabledWithoutADrainAnswersWhatTheQueuedCallsLeave) {
    ObjectFixture f;
    f.createTracker(7, R"("enabled":true)");
    f.frame();
    f.scene.objectTrackers().setEnabledQueryBound(20ms);
    const auto set = [&](bool enabled) {
        f.scene.request("AR.i.objectTrackerInterface.setEnabled",
                        std::string(R"("objectId":7,"enabled":)") + (enabled ? "true" : "false"));
    };
    const struct Step {
        std::function<void()> queue;
        const char* answer;
    } steps[] = {
        {[&] { set(false); }, "false"},
        {[&] { set(true); }, "true"},
        {[&] { set(false); set(true); set(false); }, "false"},
        {[&] { f.frame(); }, "false"},
        {[&] { set(true); f.scene.engine().pause(); }, "true"},
        {[&] { f.scene.engine().resume(); f.frame(); }, "true"},
        {[&] { f.scene.request("AR.i.objectTrackerInterface.destroy", R"("objectId":7)"); }, "false"},
        {[&] { set(true); }, "false"},
        {[&] { f.frame(); }, "false"},
    };
    // Straight to the interface: while paused the dispatcher queues requests.
    Json::Value request(Json::objectValue);
    request["objectId"] = 7;
    for (std::size_t step = 0; step < std::size(steps); ++step) {
        SCOPED_TRACE(step);
        steps[step].queue();
        EXPECT_EQ(f.scene.objectTrackers().isEnabled(request) ? "true" : "false", std::string(steps[step].answer));
    }
    EXPECT_EQ(f.trackerObject(7), nullptr);
    EXPECT_EQ(f.scene.engine().lockDepthForTesting(), 0);
}

TEST(SceneObjectTrackingTest, OnlyACollectionResourceMakesATracker) {
    ObjectFixture f;
    f.scene.request("AR.i.cloudRecognitionServiceInterface.createCloudRecognitionService", R"("objectId":4)");
    f.scene.request("AR.i.objectTrackerInterface.createTracker", R"("objectId":7,"trackerSourceId":4)");
    f.scene.request("AR.i.objectTrackerInterface.createTracker", R"("objectId":8,"trackerSourceId":99)");
    f.scene.request("AR.i.objectTrackerInterface.createTracker", R"("objectId":9,"trackerSourceId":"3")");
    f.frame();
    for (long id : {7L, 8L, 9L}) EXPECT_EQ(f.scene.engine().getObject(id), nullptr) << id;
    EXPECT_TRUE(f.manager.objectTrackers().empty());
    EXPECT_TRUE(f.scene.scripts().empty());
    // The factory failing: nothing under the id either.
    f.manager.failing = true;
    f.createTracker(10);
    f.frame();
    EXPECT_EQ(f.scene.engine().getObject(10), nullptr);
}

// The report is queued and reads the flag when it runs; a later switch replays nothing, and a
// tracker destroyed before the frame hears nothing.
TEST(SceneObjectTrackingTest, TargetsLoadedIsReadWhenTheReportRuns) {
    const std::string loaded = "AR.om.getObjectForID(7).onTargetsLoaded();";
    struct Case {
        const char* name;
        bool createdOn;
        const char* between;  // a request after the report, before its frame
        Strings scripts;
    };
    const Case cases[] = {
        {"on", true, nullptr, {loaded}},
        // The switch is queued after the report, so it runs after it.
        {"switched on before the frame", false, R"("onTargetsLoadedTriggerActive":true)", {}},
        {"switched off before the frame", true, R"("onTargetsLoadedTriggerActive":false)", {loaded}},
        {"off", false, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectFixture f;
        f.createTracker(7, std::string(R"("onTargetsLoadedTriggerActive":)") + (c.createdOn ? "true" : "false"));
        f.frame();
        f.tracker()->finishLoading();
        if (c.between != nullptr) {
            f.scene.request("AR.i.objectTrackerInterface.setOnTargetsLoadedTriggerActive",
                            std::string(R"("objectId":7,)") + c.between);
        }
        EXPECT_TRUE(f.scene.scripts().empty());
        f.frame();
        EXPECT_EQ(f.scene.scripts(), c.scripts);
        // Switched on later: no replay (the sent event is not sent again).
        f.scene.request("AR.i.objectTrackerInterface.setOnTargetsLoadedTriggerActive",
                        R"("objectId":7,"onTargetsLoadedTriggerActive":true)");
        f.frame();
        EXPECT_EQ(f.scene.scripts(), c.scripts);
    }
    // Destroyed between the report and the frame.
    ObjectFixture f;
    f.createTracker(7, R"("onTargetsLoadedTriggerActive":true)");
    f.frame();
    f.tracker()->finishLoading();
    f.scene.destroy(7);
    f.frame();
    EXPECT_TRUE(f.scene.scripts().empty());
}

// A loading outcome that comes while the tracker is made, before the object has its id, is
// reported under that id once it is registered.
TEST(SceneObjectTrackingTest, LoadingOutcomeBeforeRegistrationKeepsTheId) {
    for (const int outcome : {1, 2}) {
        ObjectFixture f;
        f.manager.objectLoadingAtCreation = outcome;
        f.createTracker(7, R"("onTargetsLoadedTriggerActive":true,"onErrorTriggerActive":true)");
        f.frame();
        f.frame();
        EXPECT_EQ(f.scene.scripts(), Strings{outcome == 1 ? "AR.om.getObjectForID(7).onTargetsLoaded();"
                                                          : R"(AR.om.getObjectForID(7).onError("early");)"});
    }
}

TEST(SceneObjectTrackingTest, LoadingFailureReachesAnErrorListenerOnly) {
    ObjectFixture f;
    f.createTracker(7);
    f.frame();
    f.tracker()->failLoading(1002, "The associated object target collection failed extraction");
    f.scene.request("AR.i.objectTrackerInterface.setOnErrorTriggerActive", R"("objectId":7,"onErrorTriggerActive":true)");
    f.frame();
    f.tracker()->failLoading(1002, "The associated object target collection failed extraction");
    EXPECT_EQ(f.scene.scripts(),
              Strings{R"(AR.om.getObjectForID(7).onError("The associated object target collection failed extraction");)"});
}

// Disabling a tracker that tracks: the matching trackables hear the loss, then onDisabled; a
// second false sends nothing.
TEST(SceneObjectTrackingTest, DisablingReportsTheLossThenDisabledOnce) {
    ObjectFixture f;
    f.createTracker(7, R"("enabled":true,"onDisabledTriggerActive":true)");
    f.createTrackable(8, "cup", R"("onObjectLostTriggerActive":true)");
    f.frame();
    f.tracker()->frame({{'r', "cup"}, {'t', "cup"}});
    EXPECT_TRUE(f.trackable(8)->isVisible());
    EXPECT_EQ(f.trackerObject(7)->getCurrentTrackingState(), 1);
    for (int i = 0; i < 2; ++i) {
        f.scene.request("AR.i.objectTrackerInterface.setEnabled", R"("objectId":7,"enabled":false)");
        f.frame();
    }
    EXPECT_EQ(f.scene.scripts(), (Strings{R"(AR.om.getObjectForID(8).onObjectLost("cup"))",
                                          "AR.om.getObjectForID(7).onDisabled();"}));
    EXPECT_FALSE(f.trackable(8)->isVisible());
    EXPECT_EQ(f.trackerObject(7)->getCurrentTrackingState(), 2);
}

Eigen::Matrix4f toEigen(const PVRTMat4& m) { return Eigen::Map<const Eigen::Matrix4f>(m.f); }

// The pose handed on: (projection x model-view) x a half turn about Y.
TEST(SceneObjectTrackingTest, PoseIsAHalfTurnAboutYAgainstEigen) {
    ObjectFixture f;
    f.scene.objectTrackers().setProjectionMatrix(sdk::Matrix4());
    f.createTracker(7, R"("enabled":true)");
    f.createTrackable(8, "*");
    f.frame();
    f.tracker()->frame({{'r', "box"}, {'t', "box"}});
    Eigen::Matrix4f halfTurn = Eigen::Matrix4f::Identity();
    halfTurn.topLeftCorner<3, 3>() = Eigen::AngleAxisf(static_cast<float>(M_PI), Eigen::Vector3f::UnitY()).matrix();
    Location& location = f.trackable(8)->getLocation();
    EXPECT_TRUE(toEigen(location.getWorldMatrix()).isApprox(halfTurn, 1e-6f)) << toEigen(location.getWorldMatrix());
    EXPECT_TRUE(toEigen(location.getViewMatrix()).isApprox(halfTurn, 1e-6f));

    // Any projection and model-view.
    Eigen::Matrix4f projection;
    projection << 1.2f, 0, 0.1f, 0, 0, 1.6f, -0.2f, 0, 0, 0, -1.0002f, -0.20002f, 0, 0, -1, 0;
    Eigen::Affine3f modelView = Eigen::Translation3f(0.1f, -0.2f, -2.0f) *
                                Eigen::AngleAxisf(0.4f, Eigen::Vector3f(1, 2, 3).normalized());
    f.scene.objectTrackers().setProjectionMatrix(sdk::Matrix4(projection.data()));
    f.tracker()->target("box").setModelView(sdk::Matrix4(modelView.matrix().data()));
    f.tracker()->frame({{'t', "box"}});
    const Eigen::Matrix4f expected = projection * modelView.matrix() * halfTurn;
    EXPECT_TRUE(toEigen(location.getWorldMatrix()).isApprox(expected, 1e-5f));
    EXPECT_TRUE(toEigen(location.getProjectionMatrix()).isApprox(projection, 1e-6f));
    EXPECT_FALSE(location.isInverseViewValid());
    EXPECT_TRUE(toEigen(ObjectTrackerObject::halfTurnY()).isApprox(halfTurn, 1e-6f));
}

// A tracked report reaches the trackables whose name matches the target's, also after the list
// of trackables changed between reports, and not after another target took a lost one's place
// in memory under another name.
TEST(SceneObjectTrackingTest, TrackedPosesFollowTheTrackablesAndTheTargetsName) {
    ObjectFixture f;
    f.scene.objectTrackers().setProjectionMatrix(sdk::Matrix4());
    f.createTracker(7, R"("enabled":true)");
    f.createTrackable(8, "cup");
    f.frame();
    ObjectTrackerObject* tracker = f.trackerObject(7);
    ASSERT_NE(tracker, nullptr);
    // With the identity projection the pose keeps the model-view's translation.
    const auto shifted = [](float x) {
        sdk::Matrix4 m;
        m[12] = x;
        return m;
    };
    const auto placedAt = [&](long id) { return f.trackable(id)->getLocation().getWorldMatrix().f[12]; };
    std::optional<ScriptedObjectTarget> target;
    target.emplace(*f.tracker(), "cup", shifted(1));
    tracker->recognizedTarget(*target);
    tracker->trackedTarget(*target);
    EXPECT_EQ(placedAt(8), 1.0f);

    f.createTrackable(9, "c?p");
    f.frame();
    target->setModelView(shifted(2));
    tracker->trackedTarget(*target);
    EXPECT_EQ(placedAt(8), 2.0f);
    EXPECT_EQ(placedAt(9), 2.0f);

    f.scene.destroy(8);
    target->setModelView(shifted(3));
    tracker->trackedTarget(*target);
    EXPECT_EQ(placedAt(9), 3.0f);

    tracker->lostTarget(*target);
    const ScriptedObjectTarget* before = &*target;
    target.reset();
    target.emplace(*f.tracker(), "mug", shifted(4));
    ASSERT_EQ(&*target, before);
    f.createTrackable(10, "mug");
    f.frame();
    tracker->recognizedTarget(*target);
    tracker->trackedTarget(*target);
    EXPECT_EQ(placedAt(9), 3.0f);
    EXPECT_EQ(placedAt(10), 4.0f);
    EXPECT_EQ(f.scene.engine().lockDepthForTesting(), 0);
}

// A frame's reports run under the one level of the engine lock its start took, which an event
// gives up entirely while the platform runs; the frame's end gives it back.
TEST(SceneObjectTrackingTest, AFrameOfReportsHoldsTheEngineLockOnce) {
    ObjectFixture f;
    f.createTracker(7, R"("enabled":true)");
    f.createTrackable(8, "cup", R"("onObjectRecognizedTriggerActive":true,"onObjectLostTriggerActive":true)");
    f.frame();
    ObjectTrackerObject* tracker = f.trackerObject(7);
    ASSERT_NE(tracker, nullptr);
    QuorvelEngine& engine = f.scene.engine();
    std::vector<int> depths;
    f.scene.harness.platform.hook = [&](const PlatformCall& call) { depths.push_back(call.lockDepth); };
    const universal_sdk::TrackingInfoInternal info(1, {});
    tracker->trackingUpdatesBegin(sdk::TrackingInfo(info));
    f.tracker()->frame({{'r', "cup"}, {'t', "cup"}, {'l', "cup"}});
    EXPECT_EQ(engine.lockDepthOfCurrentThread(), 1) << "the frame's level, and no other";
    tracker->trackingUpdatesEnd();
    f.scene.harness.platform.hook = nullptr;
    EXPECT_EQ(engine.lockDepthForTesting(), 0);
    EXPECT_EQ(depths, (std::vector<int>{0, 0})) << "recognised and lost, each with the lock given up";
    tracker->trackingUpdatesEnd();  // an end without a start changes nothing
    EXPECT_EQ(engine.lockDepthForTesting(), 0);
}

// The world destroys the tracker in its answer to a trackable's event (the engine lock is given
// up for the call): the report's walk stops there, telling no further trackable and touching
// nothing of the destroyed object.
TEST(SceneObjectTrackingTest, ATrackerDestroyedInAnEventEndsTheReport) {
    ObjectFixture f;
    f.createTracker(7, R"("enabled":true)");
    f.createTrackable(8, "cup", R"("onObjectRecognizedTriggerActive":true)");
    f.createTrackable(9, "cup", R"("onObjectRecognizedTriggerActive":true)");
    f.frame();
    ObjectTrackerObject* tracker = f.trackerObject(7);
    ASSERT_NE(tracker, nullptr);
    ScriptedObjectTarget target(*f.tracker(), "cup");
    bool destroyed = false;
    f.scene.harness.platform.hook = [&](const PlatformCall&) {
        if (!destroyed) {
            destroyed = true;
            f.scene.destroy(7);
        }
    };
    tracker->recognizedTarget(target);
    f.scene.harness.platform.hook = nullptr;
    EXPECT_EQ(f.scene.engine().getObject(7), nullptr);
    EXPECT_EQ(f.scene.scripts(), (Strings{R"(AR.om.getObjectForID(8).onObjectRecognized("cup"))"}));
    EXPECT_FALSE(f.trackable(9)->isVisible());
    EXPECT_EQ(f.trackable(9)->getTracker(), nullptr);
    EXPECT_EQ(f.scene.engine().lockDepthForTesting(), 0);
}

// Destroying a tracker object detaches each of its trackables once, on both destroy paths;
// calls queued for it afterwards do nothing; the content stays at its last matrices, unlost.
TEST(SceneObjectTrackingTest, DestroyingATrackerDetachesItsTrackables) {
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued destroy" : "context destroy");
        ObjectFixture f;
        f.createTracker(7, R"("enabled":true)");
        f.createTrackable(8, "cup", R"("onObjectLostTriggerActive":true)");
        f.createTrackable(9, "*", R"("onObjectLostTriggerActive":true)");
        f.frame();
        f.tracker()->frame({{'r', "cup"}, {'t', "cup"}});
        const Eigen::Matrix4f before = toEigen(f.trackable(8)->getLocation().getWorldMatrix());
        f.scene.request("AR.i.objectTrackerInterface.setEnabled", R"("objectId":7,"enabled":false)");
        if (queued) {
            f.scene.request("AR.i.objectTrackerInterface.destroy", R"("objectId":7)");
            f.scene.request("AR.i.objectTrackerInterface.setEnabled", R"("objectId":7,"enabled":false)");
        } else {
            f.scene.destroy(7);
        }
        f.frame();
        EXPECT_EQ(f.scene.engine().getObject(7), nullptr);
        EXPECT_TRUE(f.manager.objectTrackers().empty());
        for (long id : {8L, 9L}) {
            ASSERT_NE(f.trackable(id), nullptr);
            EXPECT_EQ(f.trackable(id)->getTracker(), nullptr);
            // Hidden only by the loss the queued false reported.
            EXPECT_EQ(f.trackable(id)->isVisible(), !queued);
        }
        EXPECT_EQ(toEigen(f.trackable(8)->getLocation().getWorldMatrix()), before);
        // The queued false ran before the destroy: the loss was reported then, by the tracker.
        EXPECT_EQ(f.scene.scripts().size(), queued ? 2u : 0u);
        // The per-eye hook no longer has a pose to read.
        f.trackable(8)->renderSceneForEye(0);
        EXPECT_EQ(toEigen(f.trackable(8)->getLocation().getWorldMatrix()), before);
        f.scene.destroy(8);
        EXPECT_EQ(f.trackable(8), nullptr);
    }
}

// The world's general destroy of a tracker or trackable whose creation still waits for the frame
// follows the creation in the same drain: nothing is left and nothing is sent for it, whatever
// the tracker reports later. An unknown id changes nothing; an object already made goes at once.
TEST(SceneObjectTrackingTest, DestroyBeforeTheDrainFollowsTheCreation) {
    ObjectFixture f;
    f.manager.objectLoadingAtCreation = 1;
    f.createTracker(7, R"("enabled":true,"onTargetsLoadedTriggerActive":true)");
    f.createTrackable(8, "*", R"("onObjectRecognizedTriggerActive":true)");
    f.createTrackable(9, "*", R"("onObjectRecognizedTriggerActive":true)");
    f.scene.destroy(8);
    f.scene.destroy(99);
    f.frame();
    EXPECT_EQ(f.scene.engine().getObject(8), nullptr);
    ASSERT_NE(f.trackable(9), nullptr);
    EXPECT_EQ(f.trackerObject(7)->getRegisteredTrackables(), std::vector<ObjectTrackable*>{f.trackable(9)});
    f.frame();
    f.tracker()->frame({{'r', "cup"}});
    EXPECT_EQ(f.scene.scripts(), (Strings{"AR.om.getObjectForID(7).onTargetsLoaded();",
                                          R"(AR.om.getObjectForID(9).onObjectRecognized("cup"))"}));
    // After the drain the destroy takes effect where it arrives, as before.
    f.scene.destroy(9);
    EXPECT_EQ(f.scene.engine().getObject(9), nullptr);
    f.scene.destroy(7);
    EXPECT_EQ(f.scene.engine().getObject(7), nullptr);
    EXPECT_EQ(f.scene.engine().objectCount(), 1u);

    // A tracker with a trackable on it, both destroyed in the batch that made them: its loading
    // report (queued while it was made) finds nothing to report for.
    f.scene.clearScripts();
    f.createTracker(17, R"("enabled":true,"onTargetsLoadedTriggerActive":true)");
    f.createTrackable(18, "*", R"("onObjectRecognizedTriggerActive":true)");
    f.scene.destroy(18);
    f.scene.destroy(17);
    f.frame();
    f.frame();
    EXPECT_EQ(f.scene.engine().objectCount(), 1u);
    EXPECT_TRUE(f.manager.objectTrackers().empty());
    EXPECT_TRUE(f.scene.scripts().empty());

    // The world answers the tracker's early error, sent while the drain is still making it, by
    // destroying it: the destroy waits for the creation's end instead of deleting the object
    // under it.
    f.manager.objectLoadingAtCreation = 2;
    f.createTracker(27, R"("enabled":true,"onErrorTriggerActive":true)");
    f.scene.harness.platform.hook = [&](const PlatformCall&) { f.scene.destroy(27); };
    f.frame();
    f.scene.harness.platform.hook = nullptr;
    EXPECT_EQ(f.scene.scripts(), Strings{R"(AR.om.getObjectForID(27).onError("early");)"});
    EXPECT_EQ(f.scene.engine().getObject(27), nullptr);
    EXPECT_TRUE(f.manager.objectTrackers().empty());
    EXPECT_EQ(f.scene.engine().lockDepthForTesting(), 0);
}

// "*" matches all; "?" one character; without wildcards the name is exact (a full stop too);
// with one, other special characters keep their meaning.
TEST(SceneObjectTrackingTest, TargetNamesAndWildcards) {
    struct Case {
        const char* name;
        Strings matching;
    };
    const Strings targets = {"cup", "cup1", "cup12", "cupX1", "cup.", "mug"};
    const Case cases[] = {
        {"*", targets},
        {"cup?", {"cup1", "cup."}},
        {"cup", {"cup"}},
        {"cup.", {"cup."}},
        {"cup.*", {"cup1", "cup12", "cupX1", "cup."}},
    };
    ObjectFixture f;
    f.createTracker(7);
    long id = 10;
    for (const Case& c : cases) f.createTrackable(id++, c.name);
    f.createTrackable(20, "cup(*");
    f.createTrackable(21, "cup");
    f.frame();
    id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectTrackable* trackable = f.trackable(id++);
        ASSERT_NE(trackable, nullptr);
        Strings matching;
        for (const std::string& target : targets) {
            if (trackable->matchesTargetName(target)) matching.push_back(target);
        }
        EXPECT_EQ(matching, c.matching);
    }
    // A name whose pattern does not compile creates nothing, and the drain goes on.
    EXPECT_EQ(f.scene.engine().getObject(20), nullptr);
    EXPECT_NE(f.trackable(21), nullptr);
}

// A recognition of another name sends nothing and shows nothing; its quality change is sent.
TEST(SceneObjectTrackingTest, OtherTargetsOnlyReportQuality) {
    ObjectFixture f;
    f.createTracker(7, R"("enabled":true)");
    f.createTrackable(8, "cup",
                      R"("onObjectRecognizedTriggerActive":true,"onExtendedTrackingQualityChangedTriggerActive":true)");
    f.frame();
    f.tracker()->frame({{'r', "mug"}, {'t', "mug"}});
    EXPECT_FALSE(f.trackable(8)->isVisible());
    EXPECT_TRUE(f.scene.scripts().empty());
    f.tracker()->quality("mug", 0, 2);
    f.tracker()->frame({{'r', "cup"}});
    EXPECT_EQ(f.scene.scripts(), (Strings{R"(AR.om.getObjectForID(8).onExtendedTrackingQualityChanged("mug",0,2))",
                                          R"(AR.om.getObjectForID(8).onObjectRecognized("cup"))"}));
    EXPECT_TRUE(f.trackable(8)->isVisible());
}

// Snapping on exit: the loss is sent but the content stays; extended tracking keeps running
// while the snapper holds the content. Without extended tracking, its keys change nothing.
TEST(SceneObjectTrackingTest, SnapOnExitAndExtendedTracking) {
    ObjectFixture f;
    f.createTracker(7, R"("enabled":true)");
    f.createTrackable(8, "cup", R"("onObjectLostTriggerActive":true,"enableExtendedTracking":true,"extendedTarget":"*")");
    f.createTrackable(9, "cup", R"("extendedTarget":"mug")");
    f.scene.request("AR.i.objectTrackableInterface.setSnapToScreenOnExitFieldOfVisionActive",
                    R"("objectId":8,"enabledOnExitFieldOfVision":true)");
    f.frame();
    EXPECT_EQ(f.tracker()->extended, std::set<std::string>{"*"});
    f.scene.request("AR.i.objectTrackableInterface.setExtendedTarget", R"("objectId":9,"extendedTarget":"mug")");
    f.scene.request("AR.i.objectTrackableInterface.stopExtendedTracking", R"("objectId":9)");
    f.frame();
    EXPECT_EQ(f.tracker()->extended, std::set<std::string>{"*"});
    EXPECT_EQ(f.trackable(9)->getExtendedTarget(), "");
    EXPECT_EQ(f.tracker()->extendedStops, 0);

    f.tracker()->frame({{'r', "cup"}, {'t', "cup"}});
    f.tracker()->frame({{'l', "cup"}});
    EXPECT_EQ(f.scene.scripts(), Strings{R"(AR.om.getObjectForID(8).onObjectLost("cup"))"});
    EXPECT_TRUE(f.trackable(8)->isVisible());
    EXPECT_FALSE(f.trackable(9)->isVisible());
    f.scene.request("AR.i.objectTrackableInterface.stopExtendedTracking", R"("objectId":8)");
    f.scene.request("AR.i.objectTrackableInterface.setExtendedTarget", R"("objectId":8,"extendedTarget":"cup")");
    f.frame();
    EXPECT_EQ(f.tracker()->extendedStops, 0);
    EXPECT_EQ(f.tracker()->extended, std::set<std::string>{"cup"});
}

// The per-eye hook: nothing before a pose (no current target), the trackable's own copy of the
// pose afterwards, and nothing once the target was lost and freed.
TEST(SceneObjectTrackingTest, PerEyeHookReadsTheTrackablesOwnPose) {
    ObjectFixture f;
    f.createTracker(7, R"("enabled":true)");
    f.createTrackable(8, "cup");
    f.frame();
    Location& location = f.trackable(8)->getLocation();
    const Eigen::Matrix4f untouched = toEigen(location.getWorldMatrix());
    f.trackable(8)->renderSceneForEye(0);
    EXPECT_EQ(toEigen(location.getWorldMatrix()), untouched);

    f.tracker()->frame({{'r', "cup"}, {'t', "cup"}});
    location.setWorldMatrix(PVRTMat4());
    f.trackable(8)->renderSceneForEye(1);
    // No calibration: view = RX x RX x model-view x rotX(90) x rotY(180).
    Eigen::Matrix4f eye = Eigen::Matrix4f::Identity();
    eye.topLeftCorner<3, 3>() = (Eigen::AngleAxisf(static_cast<float>(M_PI / 2), Eigen::Vector3f::UnitX()) *
                                 Eigen::AngleAxisf(static_cast<float>(M_PI), Eigen::Vector3f::UnitY()))
                                    .matrix();
    EXPECT_TRUE(toEigen(location.getViewMatrix()).isApprox(eye, 1e-5f)) << toEigen(location.getViewMatrix());
    f.tracker()->frame({{'l', "cup"}});
    f.tracker()->frame({});
    location.setWorldMatrix(PVRTMat4());
    f.trackable(8)->renderSceneForEye(0);
    EXPECT_EQ(toEigen(location.getWorldMatrix()), Eigen::Matrix4f::Identity());
}

// With a display calibration in force a tracked frame places the content for the single-picture
// display: projection C1, view RX C0 RX A R (R the half turn about Y), world C1 x view; the
// stereo hook, eye 1 then eye 0, uses each eye's E and P with K = rotX(90) rotY(180) in place of R.
TEST(SceneObjectTrackingTest, CalibratedDisplayAndStereoEyesAgainstEigen) {
    using Mat = Eigen::Matrix4f;
    const auto turn = [](float degrees, const Eigen::Vector3f& axis) {
        Mat m = Mat::Identity();
        m.topLeftCorner<3, 3>() = Eigen::AngleAxisf(degrees * static_cast<float>(M_PI) / 180.0f, axis).matrix();
        return m;
    };
    const auto of = [](const sdk::Matrix4& m) -> Mat { return Eigen::Map<const Mat>(m.get()); };
    sdk::StereoscopicCalibration g;
    const Eigen::Affine3f left = Eigen::Translation3f(-0.03f, 0.01f, 0.0f) * Eigen::AngleAxisf(0.02f, Eigen::Vector3f::UnitY());
    const Eigen::Affine3f right = Eigen::Translation3f(0.03f, 0.0f, -0.01f) * Eigen::AngleAxisf(-0.01f, Eigen::Vector3f::UnitX());
    Mat q0, q1;
    q0 << 1.9f, 0, 0.05f, 0, 0, 3.3f, 0.02f, 0, 0, 0, -1.0002f, -0.20002f, 0, 0, -1, 0;
    q1 << 1.8f, 0, -0.07f, 0, 0, 3.2f, 0.0f, 0, 0, 0, -1.0002f, -0.20002f, 0, 0, -1, 0;
    g.leftTransformation = sdk::Matrix4(Mat(left.matrix()).data());
    g.rightTransformation = sdk::Matrix4(Mat(right.matrix()).data());
    g.leftProjection = sdk::Matrix4(q0.data());
    g.rightProjection = sdk::Matrix4(q1.data());

    CalibratedSdk glasses;
    ASSERT_TRUE(glasses.load(g));
    ObjectFixture f(&glasses.sdk);
    f.createTracker(7, R"("enabled":true)");
    f.createTrackable(8, "box");
    f.frame();
    const Eigen::Affine3f a =
        Eigen::Translation3f(0.1f, -0.2f, -2.0f) * Eigen::AngleAxisf(0.4f, Eigen::Vector3f(1, 2, 3).normalized());
    f.tracker()->target("box").setModelView(sdk::Matrix4(Mat(a.matrix()).data()));
    f.tracker()->frame({{'r', "box"}, {'t', "box"}});
    const sdk::MonoscopicCalibration& mono = *glasses.manager().getMonoscopicCalibration();
    const Mat c0 = of(mono.transformation), c1 = of(mono.projection);
    const Mat rx = turn(180, Eigen::Vector3f::UnitX()), r = turn(180, Eigen::Vector3f::UnitY());
    Location& location = f.trackable(8)->getLocation();
    const Mat view = rx * c0 * rx * a.matrix() * r;
    EXPECT_TRUE(toEigen(location.getProjectionMatrix()).isApprox(c1, 1e-5f));
    EXPECT_TRUE(toEigen(location.getViewMatrix()).isApprox(view, 1e-5f)) << toEigen(location.getViewMatrix());
    EXPECT_TRUE(toEigen(location.getWorldMatrix()).isApprox(c1 * view, 1e-5f));

    const Mat k = turn(90, Eigen::Vector3f::UnitX()) * r;
    for (const int eye : {1, 0}) {
        SCOPED_TRACE(eye);
        f.trackable(8)->renderSceneForEye(eye);
        const Mat e = eye == 0 ? Mat(left.matrix()) : Mat(right.matrix());
        const Mat q = eye == 0 ? q0 : q1;
        const Mat eyeView = rx * e * rx * a.matrix() * k;
        EXPECT_TRUE(toEigen(location.getProjectionMatrix()).isApprox(q, 1e-5f));
        EXPECT_TRUE(toEigen(location.getViewMatrix()).isApprox(eyeView, 1e-5f)) << toEigen(location.getViewMatrix());
        EXPECT_TRUE(toEigen(location.getWorldMatrix()).isApprox(q * eyeView, 1e-5f));
    }
    EXPECT_EQ(f.scene.engine().lockDepthForTesting(), 0);
}

}  // namespace
}  // namespace norvaso::sdk_core::testing
