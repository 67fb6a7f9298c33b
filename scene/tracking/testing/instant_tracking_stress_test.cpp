// Instant trackers on the tracking bench with threads around them (ThreadSanitizer and
// AddressSanitizer): the tracker reports initialization poses, tracking started, tracked poses
// and tracking stopped on a render thread, without the engine lock, while requests create and
// destroy trackables and replace their initialization drawables, and drawables are destroyed
// under them. No report reaches a destroyed trackable, nothing waits forever, and the engine
// lock is free afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "render/scene/scene_testing.h"
#include "scene/objects/ar_object_testing.h"
#include "scene/tracking/testing/scripted_tracker_manager.h"
#include "scene/tracking/testing/tracking_scene.h"

namespace norvaso::sdk_core::testing {
namespace {

TEST(InstantTrackingStressTest, ReportsWhileRequestsCreateDestroyAndReplaceDrawables) {
    sdk_render_core::testing::CoreHarness render(128, 96);
    ScriptedTrackerManager manager;
    HarnessOptions options = trackingOptions(&manager, render.core.get());
    SceneHarness scene(options);
    scene.engine().resume();
    const auto ask = [&](const std::string& text) { return scene.request(text).getText(); };
    ask(R"({"is":"AR.i.instantTrackerInterface.createTracker","objectId":5,"enabled":true})");
    std::shared_ptr<ScriptedInstantTracker> tracker = manager.instantTrackers().at(0);

    std::atomic<bool> running{true};
    std::atomic<long> reports{0};
    std::thread renderThread([&] {
        sdk::Matrix4 pose;
        pose.translate(0.0f, 0.0f, -1.0f);
        while (running.load()) {
            tracker->initialize(pose);
            tracker->start(pose);
            tracker->track(pose);
            tracker->stop();
            reports.fetch_add(4);
        }
    });
    for (int round = 0; round < 60; ++round) {
        const std::string drawable = std::to_string(1000 + round);
        ask(R"({"is":"AR.i.arProbeInterface.createDrawable","objectId":)" + drawable + R"(,"enabled":true})");
        const std::string id = std::to_string(100 + round);
        ask(R"({"is":"AR.i.instantTrackableInterface.createInstantTrackable","objectId":)" + id +
            R"(,"trackerId":5,"enabled":true,"onTrackingStartedTriggerActive":true,"camDrawableIds":"[)" + drawable +
            R"(]","initializationDrawableIds":"[)" + drawable + "]\"}");
        ask(R"({"is":"AR.i.instantTrackableInterface.setInitializationDrawables","objectId":)" + id +
            R"(,"initializationDrawableIds":"[)" + drawable + "," + drawable + "]\"}");
        if (round % 3 == 0) ask(R"({"is":"AR.i.contextInterface.destroy","objectId":)" + drawable + "}");
        if (round % 2 == 0) ask(R"({"is":"AR.i.contextInterface.destroy","objectId":)" + id + "}");
    }
    // Let the reports run over what is left for a moment.
    const long seen = reports.load();
    while (reports.load() < seen + 40) std::this_thread::yield();
    running.store(false);
    renderThread.join();
    // The engine lock is free: another thread takes it at once.
    auto free = std::async(std::launch::async, [&] {
        EngineLockGuard guard(scene.engine());
        return true;
    });
    ASSERT_EQ(free.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(free.get());
    EngineLockGuard guard(scene.engine());
    auto* trackers = dynamic_cast<InstantTrackerInterface*>(
        scene.engine().getInterfaceReceptionist().getRuntimeInterface("InstantTracker"));
    EXPECT_EQ(trackers->get(5)->getTrackables().size(), 30u);
}

}  // namespace
}  // namespace norvaso::sdk_core::testing
