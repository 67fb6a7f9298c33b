#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "sdk/runtime/platform_runtime_interface.h"
#include "sdk/runtime/plugin.h"
#include "sdk/runtime/testing/test_component.h"
#include "sdk/runtime/tracking_parameters_internal.h"
#include "sdk/runtime/universal_camera_interface.h"

namespace norvaso::universal_sdk {
namespace {

using Clock = std::chrono::steady_clock;
using sdk::Size;

constexpr auto kRunTime = std::chrono::milliseconds(600);

// Runs `body(i)` over and over on its own thread until the deadline.
std::thread loop(Clock::time_point deadline, std::function<void(int)> body) {
    return std::thread([deadline, body = std::move(body)] {
        for (int i = 0; Clock::now() < deadline; ++i) body(i);
    });
}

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

    const auto deadline = Clock::now() + kRunTime;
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
    const auto deadline = Clock::now() + kRunTime;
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
    const auto deadline = Clock::now() + kRunTime;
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

}  // namespace
}  // namespace norvaso::universal_sdk
