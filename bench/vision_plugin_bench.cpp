// The vision plug-in where it runs per frame:
//  - one 1920x1080 NV21 frame from the camera service through the plug-in manager and the vision
//    plug-in to the engine's intake (the recognizer idle: no dataset is active), against memcpy
//    of the frame's bytes into a buffer that exists already;
//  - the OpenGL module's context bracket around the engine's work (its context made current
//    from the render thread's own and that one restored), against a bare pair of eglMakeCurrent
//    calls between the same two contexts.
#include <EGL/egl.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/immediate_camera.h"
#include "bench/nv21_frame.h"
#include "bench/side_ratio_reporter.h"
#include "gpu/context.h"
#include "gpu/context_bracket.h"
#include "sdk/plugins/falvin_ir_plugin.h"
#include "sdk/runtime/camera_parameters_internal.h"
#include "sdk/runtime/camera_service.h"
#include "sdk/runtime/platform/platform_camera_interface.h"
#include "sdk/runtime/plugin_manager_internal.h"
#include "sdk/runtime/runtime_parameters_internal.h"
#include "sdk/runtime/service_manager.h"
#include "sdk/runtime/tracking_parameters_internal.h"

namespace {

using namespace norvaso;
using namespace norvaso::universal_sdk;
using Frame1080 = norvaso::bench::Nv21Frame<1920, 1080>;

using norvaso::bench::ImmediateCamera;
using norvaso::bench::NoServices;

// The runtime's side of the plug-in manager: running, with bound parameter objects.
class RunningRuntime : public PluginManagerInternalDelegate {
public:
    RunningRuntime() {
        camera_.setInternalCameraParameters(&cameraInternal_);
        runtime_.setInternalRuntimeParameters(&runtimeInternal_);
        tracking_.setInternalTrackingParameters(&trackingInternal_);
    }
    std::string getPluginSpecificTemporaryDirectory() override { return "/tmp"; }
    PluginParameterCollectionInternal getPluginParameterCollection() override {
        return {runtime_, camera_, tracking_};
    }
    void evaluateJavaScript(const std::string&) override {}
    bool isNorvasoUniversalSDKRunning() override { return true; }

private:
    CameraParametersInternal cameraInternal_;
    RuntimeParametersInternal runtimeInternal_;
    TrackingParametersInternal trackingInternal_;
    sdk::CameraParameters camera_;
    sdk::RuntimeParameters runtime_;
    sdk::TrackingParameters tracking_;
};

void BM_FrameToEngineIntake_Ours(benchmark::State& state) {
    NoServices worker;
    ServiceManager services(worker);
    RunningRuntime runtime;
    PluginManagerInternal plugins(runtime);
    auto camera = std::make_shared<ImmediateCamera>();
    auto owned = std::make_unique<CameraService>(services, plugins, camera);
    CameraService& service = *owned;
    services.registerService(std::move(owned));
    services.resume();
    // As the runtime wires them: the plug-in manager hears the camera service.
    service.addObserver(plugins);
    if (!plugins.addPlugin(std::make_shared<FalvinIrPlugin>()).success) {
        state.SkipWithError("the vision plug-in was not added");
        return;
    }
    plugins.resume(0);
    Frame1080 source;
    long id = 0;
    for (auto _ : state) {
        camera->deliver(source.frame(++id));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * Frame1080::kBytes);
    service.removeObserver(plugins);
    plugins.removeAllPlugins();
    services.unregisterAllServices();
}
BENCHMARK(BM_FrameToEngineIntake_Ours)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly();

void BM_FrameToEngineIntake_Memcpy(benchmark::State& state) {
    norvaso::bench::memcpyNv21<1920, 1080>(state);
}
BENCHMARK(BM_FrameToEngineIntake_Memcpy)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly();

// The render thread's own context, and the vision plug-in with its OpenGL ES 3 module.
struct RenderThread {
    RenderThread() {
        sdk::CallValue<gpu::Context> created = gpu::Context::create(gpu::GlesVersion::Gles3);
        if (!created.isSuccess()) {
            std::fprintf(stderr, "no OpenGL ES context: %s\n",
                         created.status.error.getMessage().c_str());
            std::exit(1);
        }
        host = std::move(created.value);
        plugin.initializeRenderingAPI(sdk::RenderingAPI::OpenGL_ES_3);
        module = dynamic_cast<FalvinIrOpenGLGraphicsProcessingPluginModule*>(
            plugin.getGraphicsProcessingPluginModule());
        if (module == nullptr || !module->context().valid()) {
            std::fprintf(stderr, "the OpenGL module has no context\n");
            std::exit(1);
        }
        {
            gpu::ContextBracket bracket(module->context());
            display = eglGetCurrentDisplay();
            rawModule = eglGetCurrentContext();
        }
        gpu::ContextBracket bracket(host);
        rawHost = eglGetCurrentContext();
    }
    gpu::Context host;
    FalvinIrPlugin plugin;
    FalvinIrOpenGLGraphicsProcessingPluginModule* module = nullptr;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext rawModule = EGL_NO_CONTEXT;
    EGLContext rawHost = EGL_NO_CONTEXT;
};

RenderThread& renderThread() {
    static RenderThread made;
    return made;
}

void BM_ContextBracket_Ours(benchmark::State& state) {
    RenderThread& r = renderThread();
    gpu::ContextBracket host(r.host);
    for (auto _ : state) {
        r.module->prepareContext();
        r.module->revertContext();
    }
}
BENCHMARK(BM_ContextBracket_Ours)->Repetitions(7)->ReportAggregatesOnly();

void BM_ContextBracket_EglMakeCurrent(benchmark::State& state) {
    RenderThread& r = renderThread();
    eglMakeCurrent(r.display, EGL_NO_SURFACE, EGL_NO_SURFACE, r.rawHost);
    for (auto _ : state) {
        eglMakeCurrent(r.display, EGL_NO_SURFACE, EGL_NO_SURFACE, r.rawModule);
        eglMakeCurrent(r.display, EGL_NO_SURFACE, EGL_NO_SURFACE, r.rawHost);
    }
    eglMakeCurrent(r.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}
BENCHMARK(BM_ContextBracket_EglMakeCurrent)->Repetitions(7)->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(
        argc, argv, nullptr, [](norvaso::bench::SideRatioReporter& r) {
            r.ratio("frame to the engine's intake through the plug-in manager/memcpy (1920x1080 NV21)",
                    r.time("BM_FrameToEngineIntake_Ours"), r.time("BM_FrameToEngineIntake_Memcpy"),
                    1.5);
            r.ratio("OpenGL module context bracket/bare eglMakeCurrent pair",
                    r.time("BM_ContextBracket_Ours"), r.time("BM_ContextBracket_EglMakeCurrent"),
                    1.2);
        });
}
