// The session writes frames on its thread while the render thread converts them and the
// instant tracker's callers, the motion path and the scene layer read and write the instant
// module: the frame lock, the sensor lock and the height lock under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ios/arkit/arkit_instant_tracking_module.h"
#include "platform/ios/arkit/arkit_plugin.h"
#include "platform/shims/worldtracking/world_tracking.h"
#include "sdk/plugins/instant_tracking_testing.h"

namespace norvaso {
namespace {

namespace wt = worldtracking;

std::string script(int frames) {
    std::string text = "size,32,24\nintrinsics,25,25,16,12\n";
    for (int i = 0; i < frames; ++i) {
        const double yaw = 0.01 * i, pitch = -1.0;  // radians; looking down at the floor
        const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
        // Ry(yaw) Rx(pitch), column by column, then the position 1.4 above the floor.
        const double m[16] = {cy, 0, -sy, 0, sy * sp, cp, cy * sp, 0, sy * cp, -sp, cy * cp, 0, 0.001 * i, 1.4, 0, 1};
        text += "frame," + std::to_string(0.03 * i) + "," + std::to_string(i % 7 == 0 ? 0 : 2);
        for (double v : m) text += "," + std::to_string(v);
        text += "\npoints," + std::to_string(i) + ",0.1,0,-0.5,0.2,0,-0.8\n";
    }
    return text + "plane,0,1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1,6,6\n";
}

TEST(ARKitStress, FrameSensorAndHeightLocks) {
    auto parsed = wt::SessionScript::parse(script(300));
    ASSERT_TRUE(parsed.isSuccess()) << parsed.status.error;
    wt::setCurrentScript(std::make_shared<wt::SessionScript>(parsed.value));
    ios::ARKitPlugin plugin(false);
    plugin.getCameraFrameInputPluginModule()->registerNotifyNewUnmanagedCameraFrameHandler([](const sdk::CameraFrame&) {});
    plugin.setInstantTrackingPluginModule(std::make_unique<ios::ARKitInstantTrackingPluginModule>(plugin.getTracker(), 90));
    auto& module = *static_cast<ios::ARKitInstantTrackingPluginModule*>(plugin.getInstantTrackingPluginModule());
    plugin_testing::Events events;
    universal_sdk::InstantTrackerInternal tracker(
        "com.norvaso.vintra", instant_tracking_testing::instantConfiguration(),
        std::make_shared<instant_tracking_testing::RecordingInstantObserver>(events));
    module.addTracker(tracker);
    plugin.platformCameraResourceAvailable();

    std::atomic<bool> done{false};
    std::atomic<int> records{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {  // the session
        wt::ARSession& session = *plugin.getTracker()->arSession();
        while (session.step()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        done = true;
    });
    threads.emplace_back([&] {  // the render thread
        while (!done) {
            plugin.prepareUpdate();
            if (module.getTrackingState().frameId >= 0) ++records;
        }
    });
    threads.emplace_back([&] {  // the motion path, and the initialization pose
        float angle = 0;
        while (!done) {
            float m[16] = {std::cos(angle), std::sin(angle), 0, 0, -std::sin(angle), std::cos(angle), 0, 0,
                           0, 0, 1, 0, 0, 0, 0, 1};
            module.deviceRotationEventAvailable(sdk::DeviceRotationEvent(sdk::DeviceMotionData::copyOf(m)));
            (void)module.getInitializationState();
            angle += 0.01f;
        }
    });
    threads.emplace_back([&] {  // the instant tracker's callers
        int i = 0;
        while (!done) {
            (void)module.canStartTracking();
            module.changeInstantTrackingState(tracker, (i++ % 3) ? sdk::InstantTrackingState::Tracking
                                                                  : sdk::InstantTrackingState::Initializing,
                                              nullptr);
            module.convertScreenCoordinate({100, 200}, [](bool, sdk::Point3D<float>) {});
            module.requestCurrentPointCloud([](const std::vector<sdk::Point3D<float>>&) {});
            module.setCameraToSurfaceAngle(static_cast<float>((i % 4) * 90));
        }
    });
    threads.emplace_back([&] {  // the scene layer
        float height = 1;
        while (!done) tracker.setDeviceHeightAboveGround(height += 0.001f);
    });
    for (auto& thread : threads) thread.join();
    EXPECT_GT(records.load(), 0);
    plugin.destroy();
    wt::setCurrentScript(nullptr);
}

}  // namespace
}  // namespace norvaso
