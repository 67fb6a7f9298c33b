// Trackers of every kind made and released on several threads while the render loop runs. The
// scene layer serialises creation and release under its one lock (as here `sceneLock`); the
// render frames take none of it.
#include "sdk/plugins/tracker_manager_internal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sdk/plugins/falvin_ir_plugin.h"
#include "sdk/plugins/tracker_manager_testing.h"

namespace norvaso::universal_sdk {
namespace {

using plugin_testing::Events;
using tracker_manager_testing::ManagedSdk;

TEST(TrackerManagerStressTest, TrackersComeAndGoOnSeveralThreadsWhileFramesRender) {
    ManagedSdk s;
    s.component->tracking.availability = sdk::VintraAvailability::SUPPORTED;
    s.component->tracking.platformAssistedTrackingPlugin = std::make_shared<sdk::Plugin>("com.norvaso.arkit");
    s.start();
    ASSERT_TRUE(s.sdk->isRunning());
    TrackerManagerInternal& manager = s.manager();

    std::atomic<bool> rendering{true};
    std::atomic<int> frames{0};
    std::thread render([&] {
        while (rendering.load()) {
            s.sdk->update();
            s.sdk->draw();
            frames.fetch_add(1);
        }
    });

    std::mutex sceneLock;
    Events events;
    constexpr int kThreads = 3;
    constexpr int kRounds = 12;
    std::vector<std::thread> scene;
    for (int t = 0; t < kThreads; ++t) {
        scene.emplace_back([&, t] {
            std::deque<std::shared_ptr<void>> held;
            for (int round = 0; round < kRounds; ++round) {
                std::lock_guard lock(sceneLock);
                switch ((round + t) % 4) {
                    case 0:
                        held.push_back(manager.createImageTracker(
                            tracker_manager_testing::quietResource(),
                            std::make_shared<image_tracker_testing::RecordingImageObserver>(events), {}).value);
                        break;
                    case 1:
                        held.push_back(manager.createObjectTracker(
                            tracker_manager_testing::quietResource(), std::make_shared<tracker_manager_testing::RecordingObjectObserver>(events),
                            {}).value);
                        break;
                    default:
                        held.push_back(manager.createInstantTracker(
                            std::make_shared<tracker_manager_testing::RecordingInstantObserver>(events),
                            [round](TrackerManagerInternal::InstantTrackerConfiguration& c) {
                                c.setVINTRAEnabled(round % 2 == 0);
                            }).value);
                        break;
                }
                if (round % 2 == 1) held.pop_front();
            }
            std::lock_guard lock(sceneLock);
            held.clear();
        });
    }
    for (std::thread& thread : scene) thread.join();
    while (frames.load() < 3) std::this_thread::yield();
    rendering.store(false);
    render.join();

    EXPECT_EQ(manager.getImageTrackerCount() + manager.getObjectTrackerCount() +
                  manager.getInstantTrackerCount() + manager.getPlatformAssistedInstantTrackerCount(),
              0);
    EXPECT_FALSE(s.serviceRegistered());
    EXPECT_EQ(s.plugin("com.norvaso.arkit"), nullptr);
    EXPECT_NE(s.plugin(FalvinIrPlugin::kIdentifier), nullptr);
    s.sdk->stop();
}

}  // namespace
}  // namespace norvaso::universal_sdk
