// The rendering system's share of a frame, on the no-op GL table: one internal-system render()
// with a proxy camera frame and two empty plug-in modules (GL state stored and loaded, frame
// bucket built and destroyed, background drawn) against the bare GL call sequence of the same
// frame issued straight through the table. Also, for regression only, a whole frame of the render
// loop on a real context (llvmpipe): display link tick, the runtime's update and draw, the camera
// background from a managed 640 x 480 NV21 frame and two empty modules into the view's layer.
#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "bench/bare_background_calls.h"
#include "bench/side_ratio_reporter.h"
#include "engine3d/graphics/gl.h"
#include "engine3d/testing/gl_no_op.h"
#include "engine3d/testing/gl_recorder.h"
#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/quartzcore/display_link.h"
#include "platform/shims/uikit/uikit.h"
#include "render/platform/rendering/apple_rendering_module.h"
#include "render/platform/camera/camera_frame_data_sources.h"
#include "render/platform/camera/opengles_renderable_camera_frame.h"
#include "render/platform/rendering/internal_opengles_rendering_system.h"
#include "render/platform/system/no_system_resources.h"
#include "sdk/runtime/camera_parameters.h"
#include "sdk/runtime/camera_parameters_internal.h"
#include "sdk/runtime/platform/platform_camera_module.h"
#include "sdk/runtime/platform/platform_runtime_interface.h"
#include "sdk/runtime/platform/platform_runtime_module.h"
#include "sdk/runtime/runtime_parameters_internal.h"
#include "sdk/runtime/tracking_parameters_internal.h"
#include "sdk/runtime/universal_component.h"

namespace norvaso::apple {
class AppleCameraModuleInternal {};
}  // namespace norvaso::apple

namespace {

using namespace norvaso;

void fastestOfRepetitions(benchmark::internal::Benchmark* b) {
    b->Repetitions(5)->ReportAggregatesOnly(true);
    b->ComputeStatistics("min", [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
    });
}

using NoResources = norvaso::render::NoSystemResources;

class FixedSource : public universal_sdk::CameraFrameRendererDataSource {
public:
    explicit FixedSource(std::shared_ptr<common_code::RenderableCameraFrame> frame)
        : frame_(std::move(frame)) {}
    void disconnect() override {}
    std::shared_ptr<common_code::RenderableCameraFrame> getRenderableCameraFrameForId(long) override {
        if (handler_ && !laidOut_) {
            handler_(0, {1, 1}, universal_sdk::updateUVLayout(false));
            laidOut_ = true;
        }
        return frame_;
    }
    void setGeometryUpdateRequiredHandler(universal_sdk::GeometryUpdateHandler handler) override {
        handler_ = std::move(handler);
    }

private:
    std::shared_ptr<common_code::RenderableCameraFrame> frame_;
    universal_sdk::GeometryUpdateHandler handler_;
    bool laidOut_ = false;
};

struct EmptyModule : sdk::OpenGLESRenderingPluginModule {
    void prepareRender(universal_sdk::RenderableCameraFrameBucketInternal&) override {}
    void render(universal_sdk::RenderableCameraFrameBucketInternal&) override {}
};

struct EmptySource : apple::InternalOpenGLESRenderingDataSource {
    std::function<void()> getInternalUpdateHandler() override { return [] {}; }
    std::function<void(double, double)> getInternalDrawHandler() override {
        return [](double, double) {};
    }
};

void BM_SystemRender_Ours(benchmark::State& state) {
    gameplay::testkit::NoOpGl noOp;
    sdk::UniversalComponent component("/tmp/t", "/tmp/d", "Linux");
    NoResources resources;
    apple::AppleCameraModuleInternal cameraModule;
    universal_sdk::CameraParametersInternal camera;
    universal_sdk::RuntimeParametersInternal runtime;
    universal_sdk::TrackingParametersInternal tracking;
    ios::InternalOpenGLESRenderingSystemInternal system(sdk::OpenGLESRenderingAPI::OpenGLES3, 30,
                                                        std::make_shared<EmptySource>());
    system.connect(component, resources, cameraModule, camera, runtime, tracking);
    system.getCameraFrameRenderer()->setDataSource(std::make_unique<FixedSource>(
        std::make_shared<universal_sdk::OpenGLESYuvNv21RenderableCameraFrameProxy>(
            sdk::Size<int>{1920, 1080}, 5, 6)));
    EmptyModule first, second;
    system.addOpenGLESRenderingPluginModule(&first);
    system.addOpenGLESRenderingPluginModule(&second);
    system.render();
    {
        gameplay::testkit::GlRecorder recorder(gameplay::testkit::GlRecorder::Forward::No);
        system.render();
        state.counters["gl_calls_per_frame"] = static_cast<double>(recorder.calls().size());
    }
    for (auto _ : state) system.render();
    system.stop();
}
BENCHMARK(BM_SystemRender_Ours)->Apply(fastestOfRepetitions);

void BM_SystemRender_BareCalls(benchmark::State& state) {
    gameplay::testkit::NoOpGl noOp;
    const auto& gl = gameplay::gl();
    GLint ints[4]{};
    GLfloat floats[4]{};
    for (auto _ : state) {
        // The background.
        norvaso::bench::issueBareBackgroundCalls(gl);
        // The state stored.
        const bool depth = gl.glIsEnabled(GL_DEPTH_TEST);
        const bool cull = gl.glIsEnabled(GL_CULL_FACE);
        gl.glGetIntegerv(GL_CURRENT_PROGRAM, ints);
        gl.glGetIntegerv(GL_VIEWPORT, ints);
        gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, ints);
        gl.glGetIntegerv(GL_ACTIVE_TEXTURE, ints);
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, ints);
        gl.glActiveTexture(GL_TEXTURE1);
        gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, ints);
        gl.glGetFloatv(GL_COLOR_CLEAR_VALUE, floats);
        gl.glGetIntegerv(GL_ARRAY_BUFFER_BINDING, ints);
        gl.glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, ints);
        // The state loaded.
        if (depth) gl.glEnable(GL_DEPTH_TEST);
        if (cull) gl.glEnable(GL_CULL_FACE);
        gl.glUseProgram(0);
        gl.glViewport(0, 0, 0, 0);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.glActiveTexture(GL_TEXTURE1);
        gl.glBindTexture(GL_TEXTURE_2D, 0);
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glBindTexture(GL_TEXTURE_2D, 0);
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glClearColor(0, 0, 0, 0);
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        benchmark::ClobberMemory();
    }
    state.counters["gl_calls_per_frame"] = 17 + 13 + 11;
}
BENCHMARK(BM_SystemRender_BareCalls)->Apply(fastestOfRepetitions);

struct IdleRuntime : sdk::RuntimeModuleInterface {
    void update() override {}
    void draw() override {}
    void surfaceChanged(sdk::Size<int>) override {}
    void cameraToSurfaceAngleChanged(float) override {}
};

// One frame of the running loop: the display link ticked by hand, the render queue's frame
// (runtime update and draw, whose draw renders the system: camera background from a managed
// NV21 frame and two empty modules) into the view's layer, waited for on this thread.
void BM_RenderLoopFrameOnLlvmpipe(benchmark::State& state) {
    constexpr int kWidth = 640, kHeight = 480;
    quartzcore::setManualDisplayLinkTicks(true);
    sdk::UniversalComponent component("/tmp/t", "/tmp/d", "Linux");
    IdleRuntime runtime;
    universal_sdk::PlatformRuntimeInterface runtimeInterface(component, runtime);
    component.getPlatformRuntimeModule()->setRuntimeInterface(&runtimeInterface);
    runtimeInterface.setComponentStartHandler([] { return sdk::CallStatus::Success(); });
    runtimeInterface.setComponentStopHandler([] {});
    universal_sdk::CameraParametersInternal camera;
    universal_sdk::TrackingParametersInternal tracking;
    component.getPlatformCameraModule()->getCameraParameters().setInternalCameraParameters(&camera);
    NoResources resources;
    apple::AppleCameraModuleInternal cameraModule;
    // Declared before the system, so they outlive it.
    EmptyModule first, second;
    auto system = std::make_shared<ios::InternalOpenGLESRenderingSystemInternal>(
        sdk::OpenGLESRenderingAPI::OpenGLES3, 30, std::make_shared<EmptySource>());
    system->addOpenGLESRenderingPluginModule(&first);
    system->addOpenGLESRenderingPluginModule(&second);
    // The runtime's draw renders the system, as in the AR view.
    auto& runtimeParameters = runtimeInterface.getInternalRuntimeParameters();
    apple::AppleRenderingModuleInternal internal(component, resources, cameraModule,
                                                 *component.getPlatformCameraModule(),
                                                 runtimeParameters, tracking, system);
    ios::iOSRenderingModule renderingModule(component, internal);
    renderingModule.connect(&runtimeInterface);

    auto view = system->getEAGLView();
    if (!view) {
        state.SkipWithError("no view");
        renderingModule.disconnect(&runtimeInterface);
        quartzcore::setManualDisplayLinkTicks(false);
        return;
    }
    // One layer pixel per point, so the layer is as large as the camera frame. The host reports
    // the surface size (the loop does not); without it the background's viewport is empty.
    view->setContentScaleFactor(1.0);
    view->setFrame(quartzcore::CGRectMake(0, 0, kWidth, kHeight));
    runtimeParameters.setSurfaceSize({kWidth, kHeight});
    camera.setCameraFrameSize({kWidth, kHeight});
    system->getCameraFrameRenderer()->setDataSource(
        system->createCameraFrameInputPluginModuleDataSource(runtimeParameters, camera));

    // Mid grey: luma 128 and neutral chroma.
    std::vector<std::uint8_t> luma(kWidth * kHeight, 128), chroma(kWidth * kHeight / 2, 128);
    const sdk::ColorCameraFrameMetadata metadata(60.0f, {kWidth, kHeight}, sdk::CameraPosition::Back,
                                                 sdk::ColorSpace::YUV_420_NV21, 1000);
    sdk::ManagedCameraFrame frame(sdk::CameraFrame(
        1, 0, metadata,
        {sdk::CameraFramePlane(luma.data(), static_cast<unsigned>(luma.size()), 1, kWidth),
         sdk::CameraFramePlane(chroma.data(), static_cast<unsigned>(chroma.size()), 2, kWidth)}));
    system->getInputPluginCameraFrameRingBuffer().newCameraFrameAvailable(frame);
    tracking.setProcessedFrameId(1);

    const auto finish = [&] {
        system->suspend();
        system->stop();
        renderingModule.disconnect(&runtimeInterface);
        quartzcore::setManualDisplayLinkTicks(false);
    };
    if (!system->start().success) {
        state.SkipWithError("the loop did not start (no EGL/llvmpipe?)");
        renderingModule.disconnect(&runtimeInterface);
        quartzcore::setManualDisplayLinkTicks(false);
        return;
    }
    system->resume();
    const auto loop = system->getRenderer().lock();
    const auto& driver = loop->getDriver();
    view->setRenderer(view->renderer());
    if (!quartzcore::waitForDisplayLinks(1, std::chrono::seconds(10))) {
        state.SkipWithError("no display link");
        finish();
        return;
    }
    double stamp = 0;
    const auto tick = [&] {
        return quartzcore::fireDisplayLinks(stamp += 1.0 / 30) == 1u &&
               driver->renderGroup().wait(std::chrono::seconds(10));
    };
    for (int i = 0; i < 5 && !driver->isInitialized(); ++i) {
        dispatch::drainMainQueue();
        if (!tick()) break;
    }
    if (!driver->isInitialized()) {
        state.SkipWithError("the loop did not initialise");
        finish();
        return;
    }

    // What is timed must draw the camera: the middle and the corners of a captured frame are
    // its grey.
    std::shared_ptr<uikit::UIImage> captured;
    system->captureImage([&](const std::shared_ptr<uikit::UIImage>& image) { captured = image; });
    tick();
    tick();
    bool grey = false;
    if (captured) {
        const gpu::RgbaImage& picture = captured->pixels();
        const auto isGrey = [&](int x, int y) {
            const std::uint8_t* p = picture.pixel(x, y);
            return std::abs(p[0] - 128) <= 8 && std::abs(p[1] - 128) <= 8 &&
                   std::abs(p[2] - 128) <= 8;
        };
        grey = picture.width == kWidth && picture.height == kHeight &&
               isGrey(kWidth / 2, kHeight / 2) && isGrey(2, 2) &&
               isGrey(kWidth - 3, kHeight - 3);
    }
    if (!grey) {
        state.SkipWithError("the captured frame does not show the camera picture");
        finish();
        return;
    }

    for (auto _ : state) {
        if (!tick()) {
            state.SkipWithError("a frame did not finish");
            break;
        }
    }
    finish();
}
BENCHMARK(BM_RenderLoopFrameOnLlvmpipe)->UseRealTime()->Unit(benchmark::kMillisecond);

double goalOf(const std::string&) { return 2.0; }

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, goalOf);
}
