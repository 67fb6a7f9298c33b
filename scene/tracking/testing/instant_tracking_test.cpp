// Instant trackers through the requests a world page sends, on the scripted tracker manager:
// what creation hands the tracking layer, the saved-map "uri", the state round trip with the
// readers of "state", the state report of a tracker that goes while no other is left, the error
// texts, loading from a target collection resource, completions after their object went, and the
// order and matrices of what the trackables are told (against Eigen).
#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <cmath>
#include <string>
#include <vector>

#include "scene/testing/request_table.h"
#include "scene/tracking/testing/scripted_tracker_manager.h"
#include "scene/tracking/testing/tracking_scene.h"
#include "testsupport/material.h"

namespace norvaso::sdk_core::testing {
namespace instant_tests {

using Strings = std::vector<std::string>;

struct Fixture {
    ScriptedTrackerManager manager;
    TrackingScene scene{&manager};

    std::shared_ptr<ScriptedInstantTracker> tracker(std::size_t i = 0) { return manager.instantTrackers().at(i); }
    void create(long id, const std::string& members = "") {
        scene.request("AR.i.instantTrackerInterface.createTracker",
                      R"("objectId":)" + std::to_string(id) + (members.empty() ? "" : "," + members));
    }
    std::string call(const std::string& method, long id, const std::string& members = "") {
        return scene.request("AR.i.instantTrackerInterface." + method,
                             R"("objectId":)" + std::to_string(id) + (members.empty() ? "" : "," + members));
    }
};

Eigen::Matrix4f toEigen(const sdk::Matrix4& m) { return Eigen::Map<const Eigen::Matrix4f>(m.get()); }

TEST(InstantTrackingTest, RequestTableRunsAsAPageWould) {
    Fixture f;
    const auto table = norvaso::testing::sourceDir() / "testdata/scene/tracking/instant_requests.jsonl";
    const auto failures = replayRequestTable(f.scene.harness, loadRequestTable(table));
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

// Every creation key reaches the new tracker's configuration; "enabled" is told as setEnabled
// tells it, and the later setters forward before they store.
TEST(InstantTrackingTest, CreationConfiguresAndEnablesTheTracker) {
    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        Fixture f;
        f.create(5, std::string(R"("enabled":)") + (enabled ? "true" : "false") +
                        R"(,"deviceHeight":1.25,"trackingPlaneOrientation":90,"arKitCoreEnabled":true,)"
                        R"("trackerEfficiencyMode":1)");
        auto t = f.tracker();
        EXPECT_TRUE(t->platformAssisted);
        EXPECT_FLOAT_EQ(t->configuredHeight, 1.25f);
        EXPECT_FLOAT_EQ(t->configuredOrientation, 90.0f);
        EXPECT_EQ(t->efficiency, 1);
        EXPECT_EQ(t->enabledCalls, std::vector<bool>{enabled});
        EXPECT_EQ(f.call("isEnabled", 5), enabled ? "true" : "false");
        f.call("setDeviceHeight", 5, R"("deviceHeight":0.5)");
        f.call("setTrackingPlaneOrientation", 5, R"("trackingPlaneOrientation":45)");
        EXPECT_FLOAT_EQ(t->height, 0.5f);
        EXPECT_FLOAT_EQ(t->orientation, 45.0f);
        EXPECT_FLOAT_EQ(f.scene.instantTrackers().get(5)->getDeviceHeightAboveGround(), 0.5f);
        EXPECT_FLOAT_EQ(f.scene.instantTrackers().get(5)->getTrackingPlaneOrientation(), 45.0f);
        t->canStart = true;
        EXPECT_EQ(f.call("canStartTracking", 5), "true");
        EXPECT_EQ(f.call("canStartTracking", 6), "false");
    }
    // The tracking layer refusing: the object stays, without a tracker to ask.
    Fixture f;
    f.manager.failing = true;
    f.create(5, R"("enabled":true)");
    EXPECT_EQ(f.call("isEnabled", 5), "true");
    EXPECT_EQ(f.call("canStartTracking", 5), "false");
    EXPECT_EQ(f.call("getState", 5), "0");
}

TEST(InstantTrackingTest, SavedMapUriLosesOnlyALeadingExactFileScheme) {
    const std::pair<const char*, const char*> cases[] = {
        {"file:///var/maps/room", "/var/maps/room"}, {"/var/maps/room", "/var/maps/room"},
        {"FILE:///x", "FILE:///x"},                  {"x/file://y", "x/file://y"},
        {"file://", ""},                             {"file://file://a", "file://a"},
    };
    for (const auto& [uri, path] : cases) {
        SCOPED_TRACE(uri);
        Fixture f;
        f.create(5);
        f.call("saveCurrentInstantTarget", 5, std::string(R"("uri":")") + uri + "\"");
        EXPECT_EQ(f.tracker()->savedPath, path);
    }
}

TEST(InstantTrackingTest, SaveAndLoadOutcomesWithoutFlagsAndAfterTheTrackerWent) {
    Fixture f;
    f.create(5);
    f.scene.request("AR.i.targetCollectionResourceInterface.createTargetCollectionResource",
                    R"("objectId":3,"url":"https://example.org/room.nvc")");
    f.scene.request("AR.i.imageTrackerInterface.createTracker", R"("objectId":4,"sourceId":3)");
    // An image tracker is no map to load: nothing reaches the tracking layer.
    f.call("loadExistingInstantTarget", 5, R"("resourceId":4,"expansionPolicy":1)");
    f.call("loadExistingInstantTarget", 5, R"("resourceId":99,"expansionPolicy":1)");
    EXPECT_EQ(f.tracker()->loadedResource, nullptr);
    f.call("loadExistingInstantTarget", 5, R"("resourceId":3,"expansionPolicy":1)");
    EXPECT_EQ(f.tracker()->loadedResource, f.manager.resources().at(0));
    EXPECT_EQ(f.tracker()->expansionPolicy, 1);
    f.tracker()->completeLoad(false, 1003, R"(no "room" here)");
    f.call("saveCurrentInstantTarget", 5, R"("uri":"file:///maps/a")");
    f.tracker()->completeSave(true);
    f.call("saveCurrentInstantTarget", 5, R"("uri":"file:///maps/a")");
    f.call("loadExistingInstantTarget", 5, R"("resourceId":3)");
    EXPECT_EQ(f.tracker()->expansionPolicy, 0);
    // The handlers outlive the object and still name it.
    auto kept = f.tracker();
    f.scene.destroy(5);
    kept->completeSave(false, 7, "disk");
    kept->completeLoad(true);
    const std::string object = "AR.om.getObjectForID(5).";
    EXPECT_EQ(f.scene.scripts(),
              (Strings{object + R"(loadExistingInstantTargetErrorHandler(new AR.Error(1003, "InstantTracking","no \"room\" here"));)",
                       object + "saveCurrentInstantTargetCompletionHandler();",
                       object + R"(saveCurrentInstantTargetErrorHandler(new AR.Error(7, "InstantTracking","disk"));)",
                       object + "loadExistingInstantTargetCompletionHandler();"}));
}

// Only a reported change moves getState; a "state" that does not read as an unsigned 32-bit
// number asks nothing, one that reads goes to the tracking layer unchecked.
TEST(InstantTrackingTest, StateIsWhatTheTrackerReported) {
    Fixture f;
    f.create(5, R"("onChangedStateTriggerActive":true)");
    EXPECT_EQ(f.call("getState", 5), "0");
    EXPECT_EQ(f.call("getState", 6), "4294967295");
    f.call("setState", 5, R"("state":1)");
    EXPECT_EQ(f.call("getState", 5), "0");
    for (const char* state : {R"("state":2)", R"("state":-1)", R"("state":"x")", R"("state":4294967296)",
                              R"("state":[1])", R"("state":true)", R"("state":1.9)", ""}) {
        f.call("setState", 5, state);
    }
    EXPECT_EQ(f.tracker()->stateRequests, (std::vector<int>{1, 2, 1, 1, 0}));
    f.tracker()->changeState(1);
    EXPECT_EQ(f.call("getState", 5), "1");
    EXPECT_EQ(f.scene.scripts(), Strings{"AR.om.getObjectForID(5).onChangedState(1);"});
}

// The flag counts as it is when the change is reported.
TEST(InstantTrackingTest, ChangedStateFlagIsReadAtTheReport) {
    Fixture f;
    f.create(5);
    f.tracker()->changeState(1);
    f.call("setOnChangedStateTriggerActive", 5, R"("onChangedStateTriggerActive":true)");
    EXPECT_TRUE(f.scene.scripts().empty());
    f.tracker()->changeState(0);
    f.call("setOnChangedStateTriggerActive", 5, R"("onChangedStateTriggerActive":false)");
    f.tracker()->changeState(1);
    EXPECT_EQ(f.scene.scripts(), Strings{"AR.om.getObjectForID(5).onChangedState(0);"});
}

// The last tracker's tracking layer tracker reports a change as it goes: held, and sent under
// the old id by the next creation, after its tracker is set up.
TEST(InstantTrackingTest, StateReportOfTheLastTrackerWaitsForTheNextCreation) {
    Fixture f;
    f.create(5, R"("onChangedStateTriggerActive":true)");
    f.create(6);
    f.tracker(0)->finalState = 1;
    f.tracker(1)->finalState = 1;
    // Another tracker is left: the report of 5 runs at once.
    f.scene.destroy(5);
    EXPECT_EQ(f.scene.scripts(), Strings{"AR.om.getObjectForID(5).onChangedState(1);"});
    f.scene.clearScripts();
    f.call("setOnChangedStateTriggerActive", 6, R"("onChangedStateTriggerActive":true)");
    f.scene.destroy(6);
    EXPECT_TRUE(f.scene.scripts().empty());
    ASSERT_EQ(f.scene.instantTrackers().pendingStateReports().size(), 1u);
    f.create(7);
    EXPECT_EQ(f.scene.scripts(), Strings{"AR.om.getObjectForID(6).onChangedState(1);"});
    EXPECT_TRUE(f.scene.instantTrackers().pendingStateReports().empty());
}

// A double quote in a message reaches the script escaped, as every text the hub sends.
TEST(InstantTrackingTest, ErrorsAreSentWithTheirCodeWhenTheFlagIsSet) {
    Fixture f;
    f.create(5, R"("onErrorTriggerActive":true)");
    f.tracker()->failStateChange(1, 1005, R"(say "no")");
    f.tracker()->fail(-2, "lost");
    f.call("setOnErrorTriggerActive", 5, R"("onErrorTriggerActive":false)");
    f.tracker()->fail(3, "unheard");
    EXPECT_EQ(f.call("getState", 5), "0");
    EXPECT_EQ(f.scene.scripts(),
              (Strings{R"(AR.om.getObjectForID(5).onError(new AR.Error(1005,"InstantTracking","say \"no\""));)",
                       R"(AR.om.getObjectForID(5).onError(new AR.Error(-2,"InstantTracking","lost"));)"}));
}

// Two trackables hear every report in registration order, with the tracked model-view
// M x Rx(-90) and, while initializing, projection x that model-view.
TEST(InstantTrackingTest, TrackablesHearReportsInOrderWithTheirMatrices) {
    Fixture f;
    f.create(5);
    f.scene.engine().surfaceChanged({640, 480});
    f.scene.engine().cameraToSurfaceCorrectedFieldOfViewChanged(60.0f);
    const sdk::Matrix4 projection = f.scene.engine().getProjectionMatrix();
    ASSERT_FALSE(toEigen(projection).isIdentity());
    auto log = std::make_shared<InstantTrackable::ReportLog>();
    InstantTrackable* first = f.scene.instantTrackable(20, 5, log);
    InstantTrackable* second = f.scene.instantTrackable(21, 5, log);
    const Eigen::Matrix4f turn =
        Eigen::Affine3f(Eigen::AngleAxisf(-static_cast<float>(M_PI) / 2, Eigen::Vector3f::UnitX())).matrix();
    const Eigen::Affine3f pose = Eigen::Translation3f(0.1f, -0.2f, -1.5f) *
                                 Eigen::AngleAxisf(0.3f, Eigen::Vector3f(1, 2, 0.5f).normalized());
    const sdk::Matrix4 m(pose.matrix().data());

    f.tracker()->initialize(m);
    EXPECT_TRUE(toEigen(second->lastModelView()).isApprox(pose.matrix() * turn, 1e-5f));
    EXPECT_TRUE(toEigen(second->lastModelViewProjection()).isApprox(toEigen(projection) * pose.matrix() * turn, 1e-5f));
    EXPECT_TRUE(toEigen(first->lastProjection()).isApprox(toEigen(projection)));
    f.tracker()->start(m);
    f.tracker()->track(m);
    EXPECT_TRUE(toEigen(first->lastModelView()).isApprox(pose.matrix() * turn, 1e-5f));
    f.tracker()->stop();
    EXPECT_EQ(first->reports(),
              (Strings{"20 updateInitialization", "21 updateInitialization", "20 tracking 1", "20 visible 1",
                       "21 tracking 1", "21 visible 1", "20 updateTracking", "21 updateTracking", "20 tracking 0",
                       "20 visible 0", "21 tracking 0", "21 visible 0"}));
    // Deleting a trackable takes it off the list; deleting the tracker leaves the other without.
    f.scene.destroy(20);
    ASSERT_EQ(f.scene.instantTrackers().get(5)->getTrackables().size(), 1u);
    f.scene.destroy(5);
    EXPECT_EQ(second->getTracker(), nullptr);
    f.scene.destroy(21);
}

}  // namespace instant_tests
}  // namespace norvaso::sdk_core::testing
