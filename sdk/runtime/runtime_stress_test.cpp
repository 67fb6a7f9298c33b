#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "sdk/runtime/calibration_manager_internal.h"
#include "sdk/runtime/hardware_configuration.h"
#include "sdk/runtime/platform/platform_runtime_interface.h"
#include "sdk/runtime/plugin.h"
#include "sdk/runtime/testing/recording_component.h"
#include "sdk/runtime/testing/runtime_bridges.h"
#include "sdk/runtime/testing/test_component.h"
#include "sdk/runtime/tracking_parameters_internal.h"
#include "sdk/runtime/universal_camera_interface.h"
#include "sdk/runtime/universal_component.h"
#include "sdk/runtime/testing/stress_loop.h"

namespace norvaso::universal_sdk {
namespace {

using Clock = std::chrono::steady_clock;
using runtime_testing::loop;
using sdk::Size;

constexpr auto kRuntimeRunTime = std::chrono::milliseconds(600);

sdk::ColorCameraFrameMetadata frameMetadata(int i) {
    const Size<int> size = i % 2 ? Size<int>{1280, 720} : Size<int>{640, 480};
    return sdk::ColorCameraFrameMetadata(i % 3 ? 60.0f : 64.0f, size,
                                         i % 5 ? sdk::CameraPosition::Back
                                               : sdk::CameraPosition::Front,
                                         sdk::ColorSpace::YUV_420_NV21, 1000);
}

// The camera thread reports frames whose size and field of view change, the render thread
// changes surface and angle, and a third thread watches and reads. Every path meets in the
// runtime and camera parameters and the camera interface's correction state.
TEST(RuntimeStressTest, CameraAndRenderThreadsChangeParametersTogether) {
    runtime_testing::TestComponent component;
    std::vector<std::string> ignored;
    runtime_testing::RecordingRuntime runtime(ignored);
    PlatformRuntimeInterface runtimeInterface(component, runtime);
    UniversalCameraInterface camera(component);
    component.runtimeModule.getRuntimeParameters().setInternalRuntimeParameters(
        &runtimeInterface.getInternalRuntimeParameters());
    component.cameraModule.getCameraParameters().setInternalCameraParameters(
        &camera.getInternalCameraParameters());
    runtimeInterface.connect();
    camera.connect();

    // The recording runtime is not thread-safe; only the render thread reaches it, and it
    // must not grow without bound.
    std::atomic<int> corrected{0};
    camera.getInternalCameraParameters().addCameraToSurfaceCorrectedFovChangedHandler(
        1, [&](float f) {
            EXPECT_GT(f, 0.0f);
            EXPECT_LT(f, 180.0f);
            ++corrected;
        });

    const auto deadline = Clock::now() + kRuntimeRunTime;
    std::thread cameraThread =
        loop(deadline, [&](int i) { camera.evaluateNewFrameMetaData(frameMetadata(i)); });
    std::thread renderThread = loop(deadline, [&](int i) {
        ignored.clear();
        if (i % 2) {
            runtimeInterface.surfaceChanged(i % 4 == 1 ? Size<int>{1080, 1920} : Size<int>{1000, 1000});
        } else {
            runtimeInterface.cameraToSurfaceAngleChanged(float((i / 2) % 4) * 90.0f);
        }
    });
    std::thread watcher = loop(deadline, [&](int i) {
        sdk::RuntimeParameters& parameters = component.runtimeModule.getRuntimeParameters();
        const unsigned long id = 100 + i % 3;
        parameters.addCameraToSurfaceScalingChangedHandler(id, [](sdk::Scale2D<float>) {});
        (void)parameters.getCameraToSurfaceScaling();
        (void)component.cameraModule.getCameraParameters().getCameraToSurfaceCorrectedFieldOfView();
        parameters.removeCameraToSurfaceScalingChangedHandler(id);
    });
    cameraThread.join();
    renderThread.join();
    watcher.join();
    EXPECT_GT(corrected.load(), 0);

    // Quiet again: the stored scaling belongs to the last inputs.
    runtimeInterface.surfaceChanged({1000, 1000});
    runtimeInterface.cameraToSurfaceAngleChanged(0.0f);
    camera.evaluateNewFrameMetaData(frameMetadata(1));
    EXPECT_EQ(runtimeInterface.getInternalRuntimeParameters().getCameraToSurfaceScaling(),
              PlatformRuntimeInterface::calculateCameraToSurfaceScaling({1000, 1000}, {1280, 720}, 0));
    camera.disconnect();
    runtimeInterface.disconnect();
}

// The computer vision service writes processed-frame ids while the render thread evaluates
// them and others come and go as watchers.
TEST(RuntimeStressTest, ProcessedFrameIdsAreDeliveredInOrderAtMostOncePerEvaluation) {
    TrackingParametersInternal parameters;
    std::atomic<long> written{-1};
    const auto deadline = Clock::now() + kRuntimeRunTime;
    std::thread writer = loop(deadline, [&](int i) {
        parameters.setProcessedFrameId(i);
        written = i;
    });
    long lastSeen = -1;
    int calls = 0;
    std::thread render = loop(deadline, [&](int) {
        int callsThisEvaluation = 0;
        parameters.addProcessedFrameIdChangedHandler(1, [&](long id) {
            EXPECT_GE(id, lastSeen);
            lastSeen = id;
            ++callsThisEvaluation;
            ++calls;
        });
        callsThisEvaluation = 0;  // the immediate call of the add does not count
        parameters.evaluate();
        EXPECT_LE(callsThisEvaluation, 1);
    });
    std::thread watcher = loop(deadline, [&](int i) {
        parameters.addProcessedFrameIdChangedHandler(2 + i % 2, [&](long id) {
            EXPECT_LE(id, written.load() + 1);
        });
        parameters.removeProcessedFrameIdChangedHandler(2 + (i + 1) % 2);
    });
    writer.join();
    render.join();
    watcher.join();
    EXPECT_GT(calls, 0);
}

class CountingModule : public sdk::DeviceMotionInputPluginModule {
public:
    void update() override { ++updates; }
    std::atomic<int> updates{0};
};

// The camera thread walks a plug-in's modules while another thread installs, replaces and
// disables them.
TEST(RuntimeStressTest, ModuleWalksAndModuleChangesDoNotOverlap) {
    sdk::Plugin plugin("stress");
    const auto deadline = Clock::now() + kRuntimeRunTime;
    std::thread walker = loop(deadline, [&](int) {
        plugin.iterateEnabledPluginModules([](sdk::PluginModule& m) { m.update(); });
    });
    std::thread changer = loop(deadline, [&](int i) {
        if (i % 3 == 0) {
            plugin.setDeviceMotionInputPluginModule(std::make_unique<CountingModule>());
        } else if (i % 3 == 1) {
            if (sdk::DeviceMotionInputPluginModule* m = plugin.getDeviceIMUInpputPluginModule()) {
                m->setEnabled(i % 2 == 0);
            }
        } else {
            plugin.setDeviceMotionInputPluginModule(nullptr);
        }
        plugin.setEnabled(i % 2 == 0);
    });
    walker.join();
    changer.join();
}

// A host on the universal component: its camera thread pushes frames, its motion thread
// rotation events and its render thread the per-frame calls and surface changes, all at once,
// the way a host without a platform layer drives the runtime.
TEST(PlatformStressTest, UniversalComponentDrivenFromCameraMotionAndRenderThreads) {
    sdk::UniversalComponent component("/tmp", "/tmp", "Linux");
    runtime_testing::CallTrace trace;
    runtime_testing::RecordingRuntimeCore core(trace);
    runtime_testing::RuntimeBridges bridges(component, core);
    UniversalCameraInterface& cameraInterface = bridges.cameraInterface;
    std::atomic<int> frames{0}, rotations{0};
    cameraInterface.setNotifyNewUnmanagedCameraFrameHandler([&](sdk::CameraFrame) { ++frames; });
    bridges.motionInterface.setNotifyNewRotationEventHandler(
        [&](sdk::DeviceRotationEvent) { ++rotations; });
    bridges.connect();

    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const sdk::DeviceMotionData data = sdk::DeviceMotionData::copyOf(identity);
    const Clock::time_point deadline = Clock::now() + kRuntimeRunTime;
    std::vector<std::thread> threads;
    threads.push_back(loop(deadline, [&](int i) {
        component.getCameraModule().notifyNewCameraFrame(
            sdk::CameraFrame(i, i, frameMetadata(i), {}));
    }));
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
    bridges.disconnect();
    EXPECT_GT(frames.load(), 0);
    EXPECT_GT(rotations.load(), 0);
    const float corrected =
        cameraInterface.getInternalCameraParameters().getCameraToSurfaceCorrectedFov();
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
    const Clock::time_point deadline = Clock::now() + kRuntimeRunTime;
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
    const Clock::time_point deadline = Clock::now() + kRuntimeRunTime;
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
