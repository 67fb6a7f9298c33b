// The two per-sample and per-frame paths of the platform layer's sensors:
//  - one motion sample from the replay to the runtime's device-motion interface (the rotation
//    matrix and the event), against the same two matrix products written with Eigen;
//  - the world-tracking plug-in's packing of a padded 1280 x 720 two-plane frame into its
//    recycled buffer, against memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "platform/ios/arkit/arkit_plugin.h"
#include "platform/ios/component/platform_modules.h"
#include "platform/shims/motion/motion.h"
#include "platform/shims/worldtracking/world_tracking.h"
#include "sdk/runtime/universal_device_motion_interface.h"

namespace {

using namespace norvaso;

motion::CMDeviceMotion replayedSample() {
    const auto replay = motion::MotionReplay::parse(
        "0.033,0.36,-0.48,0.8,0.8,0.6,0,-0.48,0.64,0.6,2,120,0.01,0.02,-0.98\n");
    motion::CMDeviceMotion sample;
    sample.timestamp = replay.value.rows.at(0).time;
    sample.attitude = replay.value.rows.at(0).attitude;
    sample.magneticFieldAccuracy = replay.value.rows.at(0).magneticFieldAccuracy;
    return sample;
}

// From the connector's sample handler to the door of the runtime's device-motion interface.
// Without an interface set (the case with the goal) the event stays with the handler, which
// rewrites its array in place on the next sample: the matrix product and the module's calls,
// no allocation. `intoRuntime` sets the interface, so each sample also gets a new array, moves
// its event on, and runs the runtime's own handling of it (its guarded handler).
void motionSample(benchmark::State& state, bool intoRuntime) {
    ios::iOSDeviceMotionModuleInternal internal;
    ios::iOSDeviceMotionModule module(internal);
    universal_sdk::UniversalDeviceMotionInterface interface;
    if (intoRuntime) module.setDeviceMotionInterface(&interface);
    internal.doSetupRotationEventUpdates();
    const std::shared_ptr<NVDeviceMotionManager> manager = internal.rotationManager();
    const std::shared_ptr<NVDeviceMotionManagerDataDelegate> connector = manager->dataDelegate();
    const motion::CMDeviceMotion sample = replayedSample();
    for (auto _ : state) connector->deviceMotionManagerDidUpdateDeviceMotion(*manager, sample);
}

void BM_MotionSample_Ours(benchmark::State& state) { motionSample(state, false); }
BENCHMARK(BM_MotionSample_Ours);

void BM_MotionSampleThroughRuntimeInterface(benchmark::State& state) { motionSample(state, true); }
BENCHMARK(BM_MotionSampleThroughRuntimeInterface);

void BM_MotionSample_Eigen(benchmark::State& state) {
    const motion::CMDeviceMotion sample = replayedSample();
    Eigen::Matrix4f rz = Eigen::Matrix4f::Identity(), rx = Eigen::Matrix4f::Identity();
    rz.topLeftCorner<3, 3>() = Eigen::AngleAxisf(-static_cast<float>(M_PI) / 2, Eigen::Vector3f::UnitZ()).toRotationMatrix();
    rx.topLeftCorner<3, 3>() = Eigen::AngleAxisf(-static_cast<float>(M_PI), Eigen::Vector3f::UnitX()).toRotationMatrix();
    for (auto _ : state) {
        const motion::CMRotationMatrix& m = *sample.attitude;
        Eigen::Matrix4f a = Eigen::Matrix4f::Identity();
        a << static_cast<float>(m.m11), static_cast<float>(m.m12), static_cast<float>(m.m13), 0,
            static_cast<float>(m.m21), static_cast<float>(m.m22), static_cast<float>(m.m23), 0,
            static_cast<float>(m.m31), static_cast<float>(m.m32), static_cast<float>(m.m33), 0, 0, 0, 0, 1;
        benchmark::DoNotOptimize(a);
        Eigen::Matrix4f result = rz * rx * a;
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_MotionSample_Eigen);

constexpr int kWidth = 1280, kHeight = 720;

void BM_FramePacking_Ours(benchmark::State& state) {
    std::string script = "size,1280,720\nintrinsics,1000,1000,640,360\nframe,0,2";
    for (const float v : worldtracking::identityMatrix()) script += "," + std::to_string(v);
    worldtracking::setCurrentScript(
        std::make_shared<worldtracking::SessionScript>(worldtracking::SessionScript::parse(script).value));
    ios::ARKitPlugin plugin(false);
    auto* input = static_cast<ios::ARKitCameraFrameInputPluginModule*>(plugin.getCameraFrameInputPluginModule());
    std::uint8_t seen = 0;
    input->registerNotifyNewUnmanagedCameraFrameHandler([&](const sdk::CameraFrame& frame) {
        seen ^= static_cast<const std::uint8_t*>(frame.getColorData()[0].getData())[kWidth * kHeight];
    });
    plugin.platformCameraResourceAvailable();
    plugin.getTracker()->arSession()->step();
    const std::shared_ptr<worldtracking::ARFrame> frame = plugin.getTracker()->prepareUpdate();
    if (!frame || frame->capturedImage->bytesPerRowOfPlane(0) == kWidth) {
        state.SkipWithError("no padded frame");
        return;
    }
    std::uint64_t id = 0;
    for (auto _ : state) input->updateFrameData(++id, frame);
    benchmark::DoNotOptimize(seen);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 3 / 2);
    plugin.destroy();
    worldtracking::setCurrentScript(nullptr);
}
BENCHMARK(BM_FramePacking_Ours);

void BM_FramePacking_Memcpy(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(kWidth) * kHeight * 3 / 2;
    std::vector<std::uint8_t> source(bytes, 128), target(bytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_FramePacking_Memcpy);

double goalOf(const std::string& kernel) { return kernel == "FramePacking" ? 1.2 : 2.0; }

}  // namespace

int main(int argc, char** argv) { return norvaso::bench::runWithSideRatios(argc, argv, goalOf); }
