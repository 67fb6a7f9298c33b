// The runtime's camera-frame hand-off: one 1280x720 NV21 frame through the camera service to
// three observers, one of which keeps the frame and so makes the service copy it, against one
// memcpy of the same bytes into a buffer that exists already.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/immediate_camera.h"
#include "bench/nv21_frame.h"
#include "bench/side_ratio_reporter.h"
#include "sdk/runtime/camera_parameters.h"
#include "sdk/runtime/camera_service.h"
#include "sdk/runtime/platform/platform_camera_interface.h"
#include "sdk/runtime/plugin_manager_internal.h"
#include "sdk/runtime/runtime_parameters.h"
#include "sdk/runtime/service_manager.h"
#include "sdk/runtime/tracking_parameters.h"

namespace {

using namespace norvaso;
using namespace norvaso::universal_sdk;

using norvaso::bench::ImmediateCamera;
using norvaso::bench::NoServices;

class NoPlugins : public PluginManagerInternalDelegate {
public:
    std::string getPluginSpecificTemporaryDirectory() override { return "/tmp"; }
    PluginParameterCollectionInternal getPluginParameterCollection() override {
        return {runtime_, camera_, tracking_};
    }
    void evaluateJavaScript(const std::string&) override {}
    bool isNorvasoUniversalSDKRunning() override { return true; }

private:
    sdk::RuntimeParameters runtime_;
    sdk::CameraParameters camera_;
    sdk::TrackingParameters tracking_;
};

// Reads one pixel, as a consumer that only peeks at the frame.
class Peeking : public CameraServiceObserver {
public:
    void newCameraFrameAvailable(sdk::ManagedCameraFrame& frame) override {
        benchmark::DoNotOptimize(*static_cast<const unsigned char*>(frame.get().front().getData()));
    }
};

// Keeps the frame until the next one arrives, as a recognition client would.
class Keeping : public CameraServiceObserver {
public:
    void newCameraFrameAvailable(sdk::ManagedCameraFrame& frame) override {
        frame.addRequestor();
        kept = frame;
    }
    sdk::ManagedCameraFrame kept;
};

using Frame = norvaso::bench::Nv21Frame<1280, 720>;

void BM_MemcpyNv21(benchmark::State& state) {
    norvaso::bench::memcpyNv21<1280, 720>(state);
}
BENCHMARK(BM_MemcpyNv21)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly();

void BM_CameraServiceHandOff(benchmark::State& state) {
    NoServices worker;
    ServiceManager services(worker);
    NoPlugins delegate;
    PluginManagerInternal plugins(delegate);
    auto camera = std::make_shared<ImmediateCamera>();
    auto owned = std::make_unique<CameraService>(services, plugins, camera);
    CameraService& service = *owned;
    services.registerService(std::move(owned));
    services.resume();
    Peeking first;
    Keeping second;
    Peeking third;
    service.addObserver(first);
    service.addObserver(second);
    service.addObserver(third);

    Frame source;
    long id = 0;
    for (auto _ : state) {
        camera->deliver(source.frame(++id));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * Frame::kBytes);
    service.removeObserver(first);
    service.removeObserver(second);
    service.removeObserver(third);
    services.unregisterAllServices();
}
BENCHMARK(BM_CameraServiceHandOff)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
    // The ratio the goal is stated in: hand-off over memcpy, compared by the medians.
    return norvaso::bench::runWithSideRatios(
        argc, argv, nullptr, [](norvaso::bench::SideRatioReporter& r) {
            r.ratio("camera service hand-off (3 observers, 1 copy)/memcpy (1280x720 NV21)",
                    r.time("BM_CameraServiceHandOff"), r.time("BM_MemcpyNv21"), 1.5);
        });
}
