// The rendering system's share of a frame, on the no-op GL table: one internal-system render()
// with a proxy camera frame and two empty plug-in modules (GL state stored and loaded, frame
// bucket built and destroyed, background drawn) against the bare GL call sequence of the same
// frame issued straight through the table.
#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "bench/bare_background_calls.h"
#include "bench/side_ratio_reporter.h"
#include "engine3d/graphics/gl.h"
#include "engine3d/testing/gl_no_op.h"
#include "engine3d/testing/gl_recorder.h"
#include "render/platform/camera/camera_frame_data_sources.h"
#include "render/platform/camera/opengles_renderable_camera_frame.h"
#include "render/platform/rendering/internal_opengles_rendering_system.h"
#include "sdk/runtime/camera_parameters_internal.h"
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

class NoResources : public render::AppleSystemResources {
public:
    std::shared_ptr<NVACSGCDQueueManager> getGCDQueueManager() const override { return nullptr; }
    MetalHandle getMetalDevice() const override { return nullptr; }
    void setMetalDevice(MetalHandle) override {}
    MetalHandle getMetalCommandQueue() const override { return nullptr; }
    std::optional<unsigned long> getMetalPixelFormat() const override { return std::nullopt; }
    void setMetalPixelFormat(unsigned long) override {}
};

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

double goalOf(const std::string&) { return 2.0; }

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, goalOf);
}
