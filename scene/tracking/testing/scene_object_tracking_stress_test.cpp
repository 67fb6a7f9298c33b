// Threads around the object tracking scene objects, under ThreadSanitizer: a scripted object
// tracker reports recognitions, tracked frames and losses on a render thread (which also runs the
// scene's frame loop and its drains) while the bridge creates object trackables and destroys them
// through the engine's general destroy and switches the tracker off and on, and a third thread
// asks "isEnabled" while frames run. Every event releases the engine lock for its call, in which
// the bridge may destroy the trackable being told.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "scene/tracking/testing/scripted_tracker_manager.h"
#include "scene/tracking/testing/tracking_scene.h"

namespace norvaso::sdk_core::testing {
namespace {

TEST(SceneObjectTrackingStressTest, ReportsWhileTrackablesAreDestroyedAndIsEnabledIsAsked) {
    ScriptedTrackerManager manager;
    TrackingScene scene(&manager);
    scene.objectTrackers().setEnabledQueryBound(std::chrono::milliseconds(250));
    scene.request("AR.i.targetCollectionResourceInterface.createTargetCollectionResource", R"("objectId":3)");
    scene.request("AR.i.objectTrackerInterface.createTracker",
                  R"("objectId":7,"trackerSourceId":3,"enabled":true,"onDisabledTriggerActive":true)");
    scene.harness.frame();
    std::shared_ptr<ScriptedObjectTracker> tracker = manager.objectTrackers().at(0);
    std::atomic<bool> rendering{true};
    std::atomic<long> frames{0};
    std::thread render([&] {
        while (rendering.load()) {
            const long frame = frames.fetch_add(1);
            switch (frame % 4) {
                case 0: tracker->frame({{'r', "box"}, {'r', "cup"}}); break;
                case 3: tracker->frame({{'l', "box"}, {'l', "cup"}}); break;
                default: tracker->frame({{'t', "box"}, {'t', "cup"}}); break;
            }
            tracker->quality("box", 0, 1);
            scene.harness.frame();
        }
    });
    std::atomic<int> answers{0};
    std::thread asking([&] {
        while (rendering.load()) {
            const std::string answer = scene.request("AR.i.objectTrackerInterface.isEnabled", R"("objectId":7)");
            EXPECT_TRUE(answer == "true" || answer == "false") << answer;
            answers.fetch_add(1);
        }
    });
    long id = 100;
    int rounds = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (rounds < 60 && std::chrono::steady_clock::now() < deadline) {
        std::vector<long> made;
        for (int i = 0; i < 4; ++i) {
            made.push_back(id);
            scene.request("AR.i.objectTrackableInterface.createObjectTrackable",
                          R"("objectId":)" + std::to_string(id++) + R"(,"trackerId":7,"enabled":true,"targetName":")" +
                              (i % 2 == 0 ? "*" : "b?x") +
                              R"(","onObjectRecognizedTriggerActive":true,"onObjectLostTriggerActive":true,)"
                              R"("onExtendedTrackingQualityChangedTriggerActive":true,"enableExtendedTracking":true,)"
                              R"("snapToScreenEnabledOnExitFieldOfVision":true)");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        scene.destroy(made[0]);
        if (rounds % 5 == 0) {
            scene.request("AR.i.objectTrackerInterface.setEnabled", R"("objectId":7,"enabled":false)");
            scene.request("AR.i.objectTrackerInterface.setEnabled", R"("objectId":7,"enabled":true)");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (long t : made) scene.destroy(t);
        ++rounds;
    }
    rendering.store(false);
    render.join();
    asking.join();
    const std::vector<std::string> scripts = scene.scripts();
    const auto count = [&](const char* part) {
        return std::count_if(scripts.begin(), scripts.end(),
                             [&](const std::string& s) { return s.find(part) != std::string::npos; });
    };
    std::printf("%d rounds, %ld frames, %d answers, %ld recognitions, %ld losses\n", rounds, frames.load(),
                answers.load(), static_cast<long>(count("onObjectRecognized")), static_cast<long>(count("onObjectLost")));
    EXPECT_GT(count("onObjectRecognized"), 0);
    EXPECT_GT(answers.load(), 0);
    EXPECT_EQ(scene.engine().objectCount(), 2u) << "the resource and the tracker are left";
    EXPECT_EQ(scene.engine().lockDepthForTesting(), 0);
}

}  // namespace
}  // namespace norvaso::sdk_core::testing
