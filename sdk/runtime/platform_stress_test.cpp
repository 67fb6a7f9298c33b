#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "sdk/runtime/calibration_manager_internal.h"
#include "sdk/runtime/hardware_configuration.h"
#include "sdk/runtime/platform_runtime_interface.h"
#include "sdk/runtime/platform_tracking_interface.h"
#include "sdk/runtime/testing/recording_component.h"
#include "sdk/runtime/universal_camera_interface.h"
#include "sdk/runtime/universal_component.h"
#include "sdk/runtime/universal_device_motion_interface.h"

namespace norvaso::universal_sdk {
namespace {

using Clock = std::chrono::steady_clock;
using sdk::Size;

constexpr auto kRunTime = std::chrono::milliseconds(600);

std::thread loop(Clock::time_point deadline, std::function<void(int)> body) {
    return std::thread([deadline, body = std::move(body)] {
        for (int i = 0; Clock::now() < deadline; ++i) body(i);
    });
}

sdk::CameraFrame frame(int i) {
    const Size<int> size = i % 2 ? Size<int>{1280, 720} : Size<int>{640, 480};
    return sdk::CameraFrame(i, i,
                            sdk::ColorCameraFrameMetadata(i % 3 ? 60.0f : 64.0f, size,
                                                          sdk::CameraPosition::Back,
                                                          sdk::ColorSpace::YUV_420_NV21, 1000),
                            {});
}

// A host on the universal component: its camera thread pushes frames, its motion thread
// rotation events and its render thread the per-frame calls and surface changes, all at once,
// the way a host without a platform layer drives the runtime.
TEST(PlatformStressTest, UniversalComponentDrivenFromCameraMotionAndRenderThreads) {
    sdk::UniversalComponent component("/tmp", "/tmp", "Linux");
    runtime_testing::CallTrace trace;
    runtime_testing::RecordingRuntimeCore core(trace);
    PlatformRuntimeInterface runtimeInterface(component, core);
    UniversalCameraInterface cameraInterface(component);
    PlatformTrackingInterface trackingInterface;
    UniversalDeviceMotionInterface motionInterface;
    component.getPlatformRuntimeModule()->setRuntimeInterface(&runtimeInterface);
    component.getPlatformRuntimeModule()->getRuntimeParameters().setInternalRuntimeParameters(
        &runtimeInterface.getInternalRuntimeParameters());
    component.getPlatformCameraModule()->setCameraInterface(&cameraInterface);
    component.getPlatformCameraModule()->getCameraParameters().setInternalCameraParameters(
        &cameraInterface.getInternalCameraParameters());
    component.getPlatformTrackingModule()->setTrackingInterface(&trackingInterface);
    component.getPlatformDeviceMotionModule()->setDeviceMotionInterface(&motionInterface);
    std::atomic<int> frames{0}, rotations{0};
    cameraInterface.setNotifyNewUnmanagedCameraFrameHandler([&](sdk::CameraFrame) { ++frames; });
    motionInterface.setNotifyNewRotationEventHandler([&](sdk::DeviceRotationEvent) { ++rotations; });
    component.connect(&runtimeInterface, &cameraInterface);

    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const sdk::DeviceMotionData data = sdk::DeviceMotionData::copyOf(identity);
    const Clock::time_point deadline = Clock::now() + kRunTime;
    std::vector<std::thread> threads;
    threads.push_back(loop(deadline, [&](int i) { component.getCameraModule().notifyNewCameraFrame(frame(i)); }));
    threads.push_back(loop(deadline, [&](int) {
        component.getDeviceMotionModule().notifyNewDeviceRotationEvent(
            sdk::DeviceRotationEvent(data));
    }));
    threads.push_back(loop(deadline, [&](int i) {
        component.surfaceChanged(i % 2 ? Size<int>{1080, 1920} : Size<int>{1920, 1080});
        component.cameraToSurfaceAngleChanged(i % 4 * 90.0f);
        component.update();
        component.draw();
        if (i % 64 == 0) trace.clear();
    }));
    for (std::thread& t : threads) t.join();
    component.disconnect(&runtimeInterface);
    EXPECT_GT(frames.load(), 0);
    EXPECT_GT(rotations.load(), 0);
    const float corrected = cameraInterface.getInternalCameraParameters().getCameraToSurfaceCorrectedFov();
    EXPECT_GT(corrected, 0.0f);
    EXPECT_LT(corrected, 180.0f);
}

class CountingListener : public InterfaceOrientationChangeListener {
public:
    void interfaceOrientationChanged(sdk::InterfaceOrientation) override { ++count; }
    std::atomic<int> count{0};
};

// The scene engine turns the interface while renderers and screen snappers come and go and
// the renderer reads the orientation.
TEST(PlatformStressTest, OrientationChangesWhileListenersComeAndGo) {
    HardwareConfiguration configuration("");
    CountingListener steady;
    configuration.addObserver(steady);
    const Clock::time_point deadline = Clock::now() + kRunTime;
    std::vector<std::thread> threads;
    threads.push_back(loop(deadline, [&](int i) {
        configuration.setInterfaceOrientation(sdk::InterfaceOrientation{(i % 4) * 90 - 90});
    }));
    threads.push_back(loop(deadline, [&](int) {
        auto passing = std::make_unique<CountingListener>();
        configuration.addObserver(*passing);
        configuration.removeObserver(*passing);
    }));
    threads.push_back(loop(deadline, [&](int) {
        const int orientation = static_cast<int>(configuration.getInterfaceOrientation());
        EXPECT_TRUE(orientation == 181 || (orientation >= -90 && orientation <= 180));
    }));
    for (std::thread& t : threads) t.join();
    EXPECT_GT(steady.count.load(), 0);
}

// The surface size arrives on the render thread while a world runs the calibration steps.
TEST(PlatformStressTest, CalibrationWhileTheSurfaceChanges) {
    struct Identity : EyeCalibrationCalculator {
        bool calculateEye(const std::unique_ptr<ostrel::CalibrationData>&,
                          const std::unique_ptr<ostrel::CalibrationData>&, float* transformation,
                          float* projection) override {
            const sdk::Matrix4 identity;
            for (int i = 0; i < 16; ++i) transformation[i] = projection[i] = identity[i];
            return true;
        }
    };
    std::atomic<int> widest{0};
    CalibrationManagerInternal manager([&](float, int width, int, int) {
        if (width > widest.load()) widest.store(width);
        return std::make_unique<Identity>();
    });
    const Clock::time_point deadline = Clock::now() + kRunTime;
    std::vector<std::thread> threads;
    threads.push_back(loop(deadline, [&](int i) {
        manager.setDeviceWidth(i % 2 ? 1280 : 1920);
        manager.setDeviceHeight(i % 2 ? 720 : 1080);
        manager.setDeviceFov(30.0f);
    }));
    threads.push_back(loop(deadline, [&](int i) {
        for (int step = 0; step < 4; ++step) {
            manager.calibrate(static_cast<sdk::CalibrationStep>(step), 100);
            manager.setCalibrationTargetMatrix(sdk::Matrix4());
            manager.stopCalibration();
        }
        manager.finishCalibration(i % 2 ? sdk::StereoscopicDisplaySideBySide
                                        : sdk::StereoscopicDisplayFull);
        EXPECT_TRUE(manager.isCalibrated());
    }));
    for (std::thread& t : threads) t.join();
    EXPECT_LE(widest.load(), 1920);
}

}  // namespace
}  // namespace norvaso::universal_sdk
