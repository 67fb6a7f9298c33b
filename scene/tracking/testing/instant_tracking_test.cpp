// Instant trackers through the requests a world page sends, on the scripted tracker manager:
// what creation hands the tracking layer, the saved-map "uri", the state round trip with the
// readers of "state", the state report of a tracker that goes while no other is left, the error
// texts, loading from a target collection resource, completions after their object went, and the
// order and matrices of what the trackables are told (against Eigen).
#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "render/scene/scene_testing.h"
#include "scene/media/model.h"
#include "scene/media/model_scene_testing.h"
#include "scene/objects/ar_object_testing.h"
#include "scene/testing/request_table.h"
#include "scene/tracking/testing/scripted_tracker_manager.h"
#include "scene/tracking/testing/tracking_scene.h"
#include "testsupport/material.h"

namespace norvaso::sdk_core::testing {
namespace instant_tests {

using Strings = std::vector<std::string>;
using sdk_render_core::RenderableInstance;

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

// A scene with the tracking interfaces, drawables and a renderer, for the trackables.
struct TrackableFixture {
    sdk_render_core::testing::CoreHarness render{128, 96};
    ScriptedTrackerManager manager;
    SceneHarness scene{options(render, manager)};

    static HarnessOptions options(sdk_render_core::testing::CoreHarness& render, ScriptedTrackerManager& manager) {
        return trackingOptions(&manager, render.core.get());
    }
    TrackableFixture() {
        scene.engine().resume();
        ask(R"({"is":"AR.i.instantTrackerInterface.createTracker","objectId":5})");
    }
    std::string ask(const std::string& text) { return scene.request(text).getText(); }
    void drawable(long id, bool pending = false) {
        ask(R"({"is":"AR.i.arProbeInterface.createDrawable","objectId":)" + std::to_string(id) +
            R"(,"enabled":true,"pending":)" + (pending ? "true" : "false") + "}");
    }
    std::string trackable(long id, const std::string& members, long tracker = 5) {
        return ask(R"({"is":"AR.i.instantTrackableInterface.createInstantTrackable","objectId":)" +
                   std::to_string(id) + R"(,"trackerId":)" + std::to_string(tracker) +
                   (members.empty() ? "" : "," + members) + "}");
    }
    InstantTrackable* get(long id) { return dynamic_cast<InstantTrackable*>(scene.engine().getObject(id)); }
    std::shared_ptr<ScriptedInstantTracker> tracker() { return manager.instantTrackers().at(0); }
    std::vector<std::string> scripts() const { return scene.platform.scripts(); }
    // Whether every cam / initialization instance of the trackable is enabled (nullopt: none).
    static std::optional<bool> shown(const ARObject::InstanceMap& instances) {
        std::optional<bool> all;
        for (const auto& entry : instances) {
            for (const auto* instance : entry.second) all = all.value_or(true) && instance->enabled;
        }
        return all;
    }
};

// Touch reads instant trackables through the engine as it reads the other kinds: the interface
// lists the live ones as touch's trackables, with the tracking-plane flags the requests set, and
// the plane is that of the trackable's own tracked location.
TEST(InstantTrackableTest, TouchFindsTheLiveTrackablesWithTheirPlaneFlagsAndLocation) {
    TrackableFixture f;
    TrackableListing* listing = f.scene.engine().getInstantTrackableInterface();
    ASSERT_NE(listing, nullptr);
    f.trackable(20, R"("onTrackingPlaneClickTriggerActive":true,"onTrackingPlaneDragEndedTriggerActive":true)");
    f.trackable(21, "");
    std::map<long, Trackable*> listed = listing->getTrackables();
    ASSERT_EQ(listed.size(), 2u);
    ASSERT_EQ(listed.at(20), f.get(20));
    const auto flags = [](const Trackable& k) {
        return std::vector<bool>{k.onTrackingPlaneClickTriggerActive, k.onTrackingPlaneDragBeganTriggerActive,
                                 k.onTrackingPlaneDragChangedTriggerActive, k.onTrackingPlaneDragEndedTriggerActive};
    };
    EXPECT_EQ(flags(*listed.at(20)), (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(flags(*listed.at(21)), (std::vector<bool>{false, false, false, false}));
    f.ask(R"({"is":"AR.i.instantTrackableInterface.setOnTrackingPlaneClickTriggerActive","objectId":20,)"
          R"("onTrackingPlaneClickTriggerActive":false})");
    f.ask(R"({"is":"AR.i.instantTrackableInterface.setOnTrackingPlaneDragBeganTriggerActive","objectId":21,)"
          R"("onTrackingPlaneDragBeganTriggerActive":true})");
    EXPECT_EQ(flags(*listed.at(20)), (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(flags(*listed.at(21)), (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(listed.at(21)->getTrackedLocation(), &f.get(21)->getLocation());
    f.ask(R"({"is":"AR.i.contextInterface.destroy","objectId":21})");
    listed = listing->getTrackables();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.count(20), 1u);
}

// The phase follows the kind of the latest pose; the cam drawables need tracking started too.
TEST(InstantTrackableTest, PhasesShowOneSetOfDrawablesAtATime) {
    TrackableFixture f;
    f.drawable(1);
    f.drawable(2);
    EXPECT_EQ(f.trackable(20, R"("enabled":true,"camDrawableIds":"[1]","initializationDrawableIds":"[2]")"), "20");
    InstantTrackable* t = f.get(20);
    ASSERT_NE(t, nullptr);
    const auto phase = [&]() {
        return std::pair{TrackableFixture::shown(t->getRenderableInstances()),
                         TrackableFixture::shown(t->getIndicatorRenderableInstances())};
    };
    using P = std::pair<std::optional<bool>, std::optional<bool>>;
    EXPECT_EQ(phase(), (P{false, false})) << "nothing before the first pose";
    f.tracker()->initialize(sdk::Matrix4());
    EXPECT_EQ(phase(), (P{false, true}));
    f.tracker()->track(sdk::Matrix4());
    EXPECT_EQ(phase(), (P{false, false})) << "tracking pose without tracking started";
    f.tracker()->start();
    EXPECT_EQ(phase(), (P{true, false}));
    f.tracker()->stop();
    EXPECT_EQ(phase(), (P{false, false}));
    EXPECT_TRUE(t->isTrackingPhase());
    f.tracker()->initialize(sdk::Matrix4());
    EXPECT_EQ(phase(), (P{false, true}));
    f.ask(R"({"is":"AR.i.arObjectInterface.setEnabled","objectId":20,"enabled":false})");
    EXPECT_EQ(phase(), (P{false, false}));
}

// Tracked poses write the location: view M x Rx(-90), world P x view (Eigen); both trackables
// hear tracking started in registration order, once for two reports, with the exact text.
TEST(InstantTrackableTest, TrackingEventsAndMatricesInRegistrationOrder) {
    TrackableFixture f;
    f.scene.engine().surfaceChanged({640, 480});
    f.scene.engine().cameraToSurfaceCorrectedFieldOfViewChanged(60.0f);
    const sdk::Matrix4 projection = f.scene.engine().getProjectionMatrix();
    ASSERT_FALSE(toEigen(projection).isIdentity());
    const std::string flags = R"("onTrackingStartedTriggerActive":true,"onTrackingStoppedTriggerActive":true)";
    f.trackable(20, flags);
    f.trackable(21, flags);
    EXPECT_EQ(f.trackable(22, "", 99), "-1");
    EXPECT_EQ(f.scene.engine().getObject(22), nullptr);
    EXPECT_EQ(f.ask(R"({"is":"AR.i.arObjectInterface.isVisible","objectId":20})"), "false");
    f.tracker()->start();
    f.tracker()->start();
    EXPECT_EQ(f.ask(R"({"is":"AR.i.arObjectInterface.isVisible","objectId":21})"), "true");
    const Eigen::Matrix4f turn =
        Eigen::Affine3f(Eigen::AngleAxisf(-static_cast<float>(M_PI) / 2, Eigen::Vector3f::UnitX())).matrix();
    const Eigen::Affine3f pose = Eigen::Translation3f(0.1f, -0.2f, -1.5f) *
                                 Eigen::AngleAxisf(0.3f, Eigen::Vector3f(1, 2, 0.5f).normalized());
    f.tracker()->track(sdk::Matrix4(pose.matrix().data()));
    const Location& location = f.get(21)->getLocation();
    const auto eigen = [](const PVRTMat4& m) { return Eigen::Matrix4f(Eigen::Map<const Eigen::Matrix4f>(m.ptr())); };
    EXPECT_TRUE(eigen(location.getViewMatrix()).isApprox(pose.matrix() * turn, 1e-5f));
    EXPECT_TRUE(eigen(location.getWorldMatrix()).isApprox(toEigen(projection) * pose.matrix() * turn, 1e-5f));
    f.tracker()->initialize(sdk::Matrix4(pose.matrix().data()));
    EXPECT_TRUE(eigen(location.getWorldMatrix()).isApprox(toEigen(projection) * pose.matrix() * turn, 1e-5f));
    f.tracker()->stop();
    f.tracker()->stop();
    const std::string a = "AR.om.getObjectForID(20).", b = "AR.om.getObjectForID(21).";
    EXPECT_EQ(f.scripts(), (Strings{a + "onTrackingStarted()", b + "onTrackingStarted()", a + "onTrackingStopped()",
                                    b + "onTrackingStopped()"}));
}

// A start shows the content already at the started target's pose: when the first tracked pose
// comes a frame later (a loaded map found again), it is not shown where the last session left it.
TEST(InstantTrackableTest, AStartPlacesTheContentBeforeShowingIt) {
    TrackableFixture f;
    f.drawable(1);
    f.trackable(20, R"("enabled":true,"camDrawableIds":"[1]")");
    InstantTrackable* t = f.get(20);
    ASSERT_NE(t, nullptr);
    const Eigen::Matrix4f turn =
        Eigen::Affine3f(Eigen::AngleAxisf(-static_cast<float>(M_PI) / 2, Eigen::Vector3f::UnitX())).matrix();
    const Eigen::Affine3f before = Eigen::Translation3f(0.4f, -0.2f, -1.5f) * Eigen::AngleAxisf(0.5f, Eigen::Vector3f::UnitY());
    const Eigen::Affine3f after = Eigen::Translation3f(-0.3f, 0.1f, -2.0f) * Eigen::AngleAxisf(-0.2f, Eigen::Vector3f::UnitX());
    f.tracker()->start(sdk::Matrix4(before.matrix().data()));
    f.tracker()->track(sdk::Matrix4(before.matrix().data()));
    f.tracker()->stop();
    f.tracker()->start(sdk::Matrix4(after.matrix().data()));
    EXPECT_EQ(TrackableFixture::shown(t->getRenderableInstances()), true);
    const auto view = Eigen::Map<const Eigen::Matrix4f>(t->getLocation().getViewMatrix().ptr());
    EXPECT_TRUE(view.isApprox(after.matrix() * turn, 1e-5f)) << view;
}

// Only JSON integers that fit 32 bits name drawables; an object clears, a broken text changes
// nothing; a destroyed drawable leaves the list.
TEST(InstantTrackableTest, InitializationDrawableIds) {
    TrackableFixture f;
    for (long id : {3, 4, 5, 6}) f.drawable(id);
    f.trackable(20, R"("initializationDrawableIds":"[3, \"4\", 5.5, 6]")");
    const auto ids = [&]() {
        std::vector<long> out;
        for (Drawable* d : f.get(20)->getInitializationIndicatorDrawables()) out.push_back(static_cast<long>(d->getId()));
        return out;
    };
    EXPECT_EQ(ids(), (std::vector<long>{3, 6}));
    f.ask(R"({"is":"AR.i.instantTrackableInterface.setInitializationDrawables","objectId":20,"initializationDrawableIds":"[3"})");
    EXPECT_EQ(ids(), (std::vector<long>{3, 6}));
    f.ask(R"({"is":"AR.i.contextInterface.destroy","objectId":3})");
    EXPECT_EQ(ids(), (std::vector<long>{6}));
    EXPECT_EQ(f.get(20)->getIndicatorRenderableInstances().begin()->second.size(), 1u);
    f.ask(R"({"is":"AR.i.instantTrackableInterface.setInitializationDrawables","objectId":20,"initializationDrawableIds":"{}"})");
    EXPECT_TRUE(ids().empty());
}

// (1, 2, 3) turned by Rx(90); a failure, a trackable without tracker and a completion after the
// trackable went each still name it.
TEST(InstantTrackableTest, ScreenConversion) {
    TrackableFixture f;
    f.trackable(20, "");
    const std::string convert =
        R"({"is":"AR.i.instantTrackableInterface.convertScreenCoordinateToPointCloudCoordinate","objectId":20,"screenX":64,"screenY":48})";
    f.ask(convert);
    EXPECT_EQ(f.tracker()->conversionPoints, (std::vector<sdk::Point<float>>{{64.0f, 48.0f}}));
    f.tracker()->completeConversions(true, {1.0f, 2.0f, 3.0f});
    f.ask(convert);
    f.tracker()->completeConversions(false, {});
    f.ask(convert);
    f.ask(R"({"is":"AR.i.contextInterface.destroy","objectId":20})");
    f.tracker()->completeConversions(true, {0.5f, 2.0f, -1.5f});
    f.trackable(21, "");
    f.ask(R"({"is":"AR.i.contextInterface.destroy","objectId":5})");
    EXPECT_EQ(f.get(21)->getTracker(), nullptr);
    f.ask(R"({"is":"AR.i.instantTrackableInterface.convertScreenCoordinateToPointCloudCoordinate","objectId":21})");
    const std::string failed = "screenCoordinateToPointCloudCoordinateConversionErrorHandler();";
    EXPECT_EQ(f.scripts(),
              (Strings{"AR.om.getObjectForID(20).screenCoordinateToPointCloudCoordinateConversionCompletionHandler(1, -3, 2)",
                       "AR.om.getObjectForID(20)." + failed,
                       "AR.om.getObjectForID(20).screenCoordinateToPointCloudCoordinateConversionCompletionHandler(0.5, 1.5, 2)",
                       "AR.om.getObjectForID(21)." + failed}));
}

// A split display: a snapped trackable places each half from the snapper, shifted by half a
// unit along x (eye 0 to the left); other eyes and an unsnapped trackable without a stereo pose
// change nothing.
TEST(InstantTrackableTest, EyesOfASnappedTrackable) {
    TrackableFixture f;
    f.trackable(20, R"("snapToScreenEnabled":true)");
    f.trackable(21, "");
    InstantTrackable* t = f.get(20);
    const auto eigen = [](const PVRTMat4& m) { return Eigen::Matrix4f(Eigen::Map<const Eigen::Matrix4f>(m.ptr())); };
    const Eigen::Matrix4f snapped = eigen(t->getScreenSnapper().getProjectionMatrix());
    for (const auto& [eye, x] : {std::pair{0, -0.5f}, std::pair{1, 0.5f}}) {
        t->renderSceneForEye(eye);
        const Eigen::Matrix4f shifted = Eigen::Affine3f(Eigen::Translation3f(x, 0, 0)).matrix() * snapped;
        EXPECT_TRUE(eigen(t->getLocation().getProjectionMatrix()).isApprox(shifted)) << eye;
        EXPECT_TRUE(eigen(t->getLocation().getWorldMatrix()).isApprox(shifted)) << eye;
        EXPECT_TRUE(eigen(t->getLocation().getViewMatrix()).isIdentity()) << eye;
    }
    t->renderSceneForEye(2);
    EXPECT_TRUE(eigen(t->getLocation().getProjectionMatrix())
                    .isApprox(Eigen::Affine3f(Eigen::Translation3f(0.5f, 0, 0)).matrix() * snapped));
    f.get(21)->renderSceneForEye(0);
    EXPECT_TRUE(eigen(f.get(21)->getLocation().getProjectionMatrix()).isIdentity());
}

// Deleting the trackable takes it off its tracker's list; deleting the tracker first leaves the
// trackable without one, and its later deletion does not touch the tracker.
TEST(InstantTrackableTest, DeletionInBothOrders) {
    TrackableFixture f;
    f.drawable(1);
    f.trackable(20, R"("initializationDrawableIds":"[1]")");
    f.trackable(21, "");
    auto* trackers = dynamic_cast<InstantTrackerInterface*>(
        f.scene.engine().getInterfaceReceptionist().getRuntimeInterface("InstantTracker"));
    ASSERT_EQ(trackers->get(5)->getTrackables().size(), 2u);
    f.ask(R"({"is":"AR.i.contextInterface.destroy","objectId":20})");
    EXPECT_EQ(trackers->get(5)->getTrackables(), std::vector<InstantTrackable*>{f.get(21)});
    f.ask(R"({"is":"AR.i.contextInterface.destroy","objectId":5})");
    EXPECT_EQ(f.get(21)->getTracker(), nullptr);
    f.ask(R"({"is":"AR.i.contextInterface.destroy","objectId":21})");
    EXPECT_EQ(f.scene.engine().getObject(21), nullptr);
    f.render.frameAt(16);
}

// A model that is still loading shows as an initialization drawable once it has loaded, without
// another request; a trackable destroyed while its model loads is not called afterwards (ASan);
// a mirrored camera gives the mirror flag in both paths.
TEST(InstantTrackableModelTest, LoadingModelsAndMirrorFlags) {
    ScriptedTrackerManager manager;
    ArchiveServer server(modelArchives());
    ModelScene scene([&manager](HarnessOptions& o) {
        o.trackerManager = &manager;
        for (const InterfaceCreationRow& row : quorvelInterfaceCreationTable()) {
            if (row.shortName == "InstantTracker" || row.shortName == "InstantTrackable") o.extraInterfaces.push_back(row);
        }
    });
    scene.engine().setCameraMirrored(true);
    const auto ask = [&](const std::string& text) { return scene.request(text).getText(); };
    ask(R"({"is":"AR.i.instantTrackerInterface.createTracker","objectId":5})");
    for (long id : {1, 2}) {
        ask(R"({"is":"AR.i.modelInterface.createModel","objectId":)" + std::to_string(id) + R"(,"uri":")" +
            server.url("skinned.nv3") + R"(","enabled":true,"onLoadedTriggerActive":true})");
    }
    ask(R"({"is":"AR.i.arProbeInterface.createDrawable","objectId":3,"enabled":true})");
    const auto create = [&](long id, const std::string& ids) {
        return ask(R"({"is":"AR.i.instantTrackableInterface.createInstantTrackable","objectId":)" +
                   std::to_string(id) + R"(,"trackerId":5,"enabled":true,"initializationDrawableIds":")" + ids + "\"}");
    };
    EXPECT_EQ(create(20, "[1, 3]"), "20");
    EXPECT_EQ(create(21, "[2]"), "21");
    auto* model = dynamic_cast<Model*>(scene.engine().getObject(1));
    ASSERT_NE(model, nullptr);
    const auto instances = [&](long id) {
        std::vector<RenderableInstance*> out;
        EngineLockGuard lock(scene.engine());
        auto* t = dynamic_cast<InstantTrackable*>(scene.engine().getObject(id));
        for (const auto& entry : t->getIndicatorRenderableInstances()) out.insert(out.end(), entry.second.begin(), entry.second.end());
        return out;
    };
    if (!model->isLoaded()) {
        EXPECT_EQ(instances(20).size(), 1u) << "the flat drawable only";
    }
    ask(R"({"is":"AR.i.contextInterface.destroy","objectId":21})");
    ASSERT_TRUE(scene.awaitScripts(2));
    const auto shown = instances(20);
    ASSERT_EQ(shown.size(), 2u);
    for (RenderableInstance* instance : shown) {
        EXPECT_EQ(instance->flags & 0x08, 0x08);
        EXPECT_FALSE(instance->enabled);
    }
    {
        EngineLockGuard lock(scene.engine());
        manager.instantTrackers().at(0)->initialize(sdk::Matrix4());
    }
    for (RenderableInstance* instance : instances(20)) EXPECT_TRUE(instance->enabled);
    // Rebuilt with the loaded model: made at once.
    ask(R"({"is":"AR.i.instantTrackableInterface.setInitializationDrawables","objectId":20,"initializationDrawableIds":"[1]"})");
    ASSERT_EQ(instances(20).size(), 1u);
    EXPECT_EQ(instances(20)[0]->flags & 0x08, 0x08);
    ask(R"({"is":"AR.i.contextInterface.destroy","objectId":20})");
    scene.frame();
}

}  // namespace instant_tests
}  // namespace norvaso::sdk_core::testing
