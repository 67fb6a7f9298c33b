// A world whose event handler destroys the trackable that sent the event
// (`trackable.onImageLost = function () { this.destroy(); }`): the engine lock is given up while
// the script runs, the destroy request runs in that gap, and the trackable must not touch itself
// once the call comes back. One table of event and trackable kind, each run under ASan: the
// destroy happens from inside the platform call, the report that sent the event ends without
// reading the freed object, and the next report of the tracker runs without it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "scene/tracking/testing/scripted_object_tracker.h"
#include "scene/tracking/testing/scripted_tracker_manager.h"
#include "scene/tracking/testing/tracking_scene.h"

namespace norvaso::sdk_core::testing {
namespace {

constexpr long kTrackable = 20;
constexpr long kOther = 21;

struct Scene {
    ScriptedTrackerManager manager;
    TrackingScene scene{&manager};
};

// One kind of trackable: how a world makes two of them (the one that destroys itself, and a
// second one on the same tracker that must still hear every report), and the tracker's reports.
struct Kind {
    const char* name;
    std::function<void(Scene&, const std::string& flags)> make;
    std::function<void(Scene&)> recognise;
    std::function<void(Scene&)> track;
    std::function<void(Scene&)> lose;
};

const char* const kImageFlags =
    R"("onEnterFieldOfVisionTriggerActive":true,"onExitFieldOfVisionTriggerActive":true,)"
    R"("onImageRecognizedTriggerActive":true,"onImageLostTriggerActive":true,)"
    R"("distanceToTargetChangedTriggerActive":true,"distanceToTargetChangedThreshold":0)";

Kind imageKind() {
    return {
        "image",
        [](Scene& s, const std::string&) {
            s.scene.request("AR.i.targetCollectionResourceInterface.createTargetCollectionResource",
                            R"("objectId":3,"url":"https://example.org/c.nvc")");
            s.scene.request("AR.i.imageTrackerInterface.createTracker", R"("objectId":7,"sourceId":3,"enabled":true)");
            for (const long id : {kTrackable, kOther}) {
                ASSERT_NE(s.scene.trackable(id, 7, "*", nullptr, kImageFlags), nullptr);
            }
        },
        [](Scene& s) { s.manager.trackers().at(0)->recognize("poster", 1); },
        [](Scene& s) {
            s.manager.trackers().at(0)->target("poster", 1).distanceToTarget = 250;
            s.manager.trackers().at(0)->track("poster", 1);
        },
        [](Scene& s) { s.manager.trackers().at(0)->lose("poster", 1); },
    };
}

Kind instantKind() {
    return {
        "instant",
        [](Scene& s, const std::string&) {
            s.scene.request("AR.i.instantTrackerInterface.createTracker", R"("objectId":5,"enabled":true)");
            for (const long id : {kTrackable, kOther}) {
                ASSERT_EQ(s.scene.request("AR.i.instantTrackableInterface.createInstantTrackable",
                                          R"("objectId":)" + std::to_string(id) +
                                              R"(,"trackerId":5,"enabled":true,)"
                                              R"("onTrackingStartedTriggerActive":true,)"
                                              R"("onTrackingStoppedTriggerActive":true)"),
                          std::to_string(id));
            }
        },
        [](Scene& s) { s.manager.instantTrackers().at(0)->start(); },
        [](Scene& s) { s.manager.instantTrackers().at(0)->track(sdk::Matrix4()); },
        [](Scene& s) { s.manager.instantTrackers().at(0)->stop(); },
    };
}

Kind objectKind() {
    return {
        "object",
        [](Scene& s, const std::string&) {
            s.scene.request("AR.i.targetCollectionResourceInterface.createTargetCollectionResource",
                            R"("objectId":3,"url":"https://example.org/box.nvo")");
            s.scene.request("AR.i.objectTrackerInterface.createTracker",
                            R"("objectId":7,"trackerSourceId":3,"enabled":true)");
            for (const long id : {kTrackable, kOther}) {
                s.scene.request("AR.i.objectTrackableInterface.createObjectTrackable",
                                R"("objectId":)" + std::to_string(id) +
                                    R"(,"trackerId":7,"enabled":true,"targetName":"*",)"
                                    R"("onObjectRecognizedTriggerActive":true,"onObjectLostTriggerActive":true)");
            }
            s.scene.harness.frame();  // the object tracker's calls run in the frame
            ASSERT_NE(s.scene.objectTrackables().get(kOther), nullptr);
        },
        [](Scene& s) { s.manager.objectTrackers().at(0)->frame({{'r', "cup"}}); },
        [](Scene& s) { s.manager.objectTrackers().at(0)->frame({{'t', "cup"}}); },
        [](Scene& s) { s.manager.objectTrackers().at(0)->frame({{'l', "cup"}}); },
    };
}

struct Case {
    Kind kind;
    // The event whose handler destroys the trackable, as its script text names it.
    std::string event;
    // The report that sends it: 'r' recognition, 't' a tracked frame, 'l' loss.
    char report;
};

TEST(TrackableHandlerDestroyTest, AHandlerThatDestroysItsTrackableEndsTheReport) {
    const Case cases[] = {
        {imageKind(), "onEnterFieldOfVision", 'r'}, {imageKind(), "onImageRecognized", 'r'},
        {imageKind(), "onDistanceChanged", 't'},    {imageKind(), "onExitFieldOfVision", 'l'},
        {imageKind(), "onImageLost", 'l'},          {instantKind(), "onTrackingStarted", 'r'},
        {instantKind(), "onTrackingStopped", 'l'},  {objectKind(), "onObjectRecognized", 'r'},
        {objectKind(), "onObjectLost", 'l'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind.name) + " " + c.event);
        Scene s;
        c.kind.make(s, "");
        if (::testing::Test::HasFatalFailure()) return;
        const std::string self = "AR.om.getObjectForID(" + std::to_string(kTrackable) + ")";
        bool destroyed = false;
        s.scene.harness.platform.hook = [&](const PlatformCall& call) {
            if (destroyed || call.slot != "platform_callJavaScript" || call.arguments.empty()) return;
            const std::string& script = call.arguments.front();
            if (script.find(self) != std::string::npos && script.find(c.event) != std::string::npos) {
                destroyed = true;
                s.scene.destroy(kTrackable);
            }
        };
        // Through the report that sends the event, and the ones after it.
        c.kind.recognise(s);
        if (c.report != 'r') c.kind.track(s);
        if (c.report == 'l') c.kind.lose(s);
        EXPECT_TRUE(destroyed);
        EXPECT_EQ(s.scene.engine().getObject(kTrackable), nullptr);
        EXPECT_EQ(s.scene.engine().lockDepthForTesting(), 0);
        // The tracker goes on with the other trackable alone.
        s.scene.clearScripts();
        c.kind.recognise(s);
        c.kind.track(s);
        c.kind.lose(s);
        for (const std::string& script : s.scene.scripts()) EXPECT_EQ(script.find(self), std::string::npos) << script;
        EXPECT_NE(s.scene.engine().getObject(kOther), nullptr);
        s.scene.harness.platform.hook = nullptr;
        EXPECT_EQ(s.scene.engine().lockDepthForTesting(), 0);
    }
}

}  // namespace
}  // namespace norvaso::sdk_core::testing
