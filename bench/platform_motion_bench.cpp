// The two per-sample and per-frame paths of the platform layer's sensors:
//  - one motion sample from the replay to the runtime's device-motion interface (the rotation
//    matrix and the event), against the same two matrix products written with Eigen (the ratio
//    with the goal is the sample taken by a listening runtime; the cases without the runtime and
//    with nobody listening are shown beside);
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

enum class Runtime {
    None,       // no device-motion interface set: the sample goes no further than the module
    Interface,  // the runtime's interface set, the device motion service not listening
    Listening,  // a listener on the interface that takes each event and reads its matrix
};

// From the connector's sample handler through the runtime's device-motion interface. The case
// with the goal is `Listening`: the matrix chain, the event, the module's calls, the interface's
// own handling (its guarded handler) and a listener that takes every event, so each sample needs
// a matrix of its own. Samples flow only while the runtime asked for them, so that is the case a
// device meets. `None` stops at the module and `Interface` has nobody listening; both are shown
// without a goal.
void motionSample(benchmark::State& state, Runtime runtime) {
    ios::iOSDeviceMotionModuleInternal internal;
    ios::iOSDeviceMotionModule module(internal);
    universal_sdk::UniversalDeviceMotionInterface interface;
    float seen = 0;
    if (runtime != Runtime::None) module.setDeviceMotionInterface(&interface);
    if (runtime == Runtime::Listening) {
        interface.setNotifyNewRotationEventHandler(
            [&seen](sdk::DeviceRotationEvent event) { seen += event.getDeviceMotionData().get()[5]; });
    }
    internal.doSetupRotationEventUpdates();
    const std::shared_ptr<NVDeviceMotionManager> manager = internal.rotationManager();
    const std::shared_ptr<NVDeviceMotionManagerDataDelegate> connector = manager->dataDelegate();
    const motion::CMDeviceMotion sample = replayedSample();
    for (auto _ : state) connector->deviceMotionManagerDidUpdateDeviceMotion(*manager, sample);
    benchmark::DoNotOptimize(seen);
    interface.setNotifyNewRotationEventHandler(nullptr);
}

void BM_MotionSample_Ours(benchmark::State& state) { motionSample(state, Runtime::Listening); }
BENCHMARK(BM_MotionSample_Ours);

void BM_MotionSampleWithoutRuntime(benchmark::State& state) { motionSample(state, Runtime::None); }
BENCHMARK(BM_MotionSampleWithoutRuntime);

void BM_MotionSampleIntoSilentRuntime(benchmark::State& state) { motionSample(state, Runtime::Interface); }
BENCHMARK(BM_MotionSampleIntoSilentRuntime);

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
    for (const float v : worldtracking::identityMatrix()) {
        script += ',';
        script += std::to_string(v);
    }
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

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, goalOf, [](norvaso::bench::SideRatioReporter& r) {
        const double eigen = r.time("BM_MotionSample_Eigen");
        r.ratio("without the runtime/Eigen MotionSample", r.time("BM_MotionSampleWithoutRuntime"), eigen, 0);
        r.ratio("into a runtime nobody listens to/Eigen MotionSample", r.time("BM_MotionSampleIntoSilentRuntime"), eigen,
                0);
    });
}
