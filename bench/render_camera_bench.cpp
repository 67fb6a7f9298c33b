// The camera background per frame. A plug-in's NV21 frame of 1920 x 1080 as the managed path
// draws it (new textures made, 3.1 MB uploaded, drawn and deleted at every render) against
// sub-image uploads into two persistent textures with the same draw, on llvmpipe; and the
// platform camera's path (a proxy over textures the platform filled) on the no-op GL table
// against the bare GL call sequence that draw needs, issued straight through the table.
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
#include "gpu/context.h"
#include "gpu/context_bracket.h"
#include "gpu/offscreen_target.h"
#include "render/platform/camera/camera_frame_data_sources.h"
#include "render/platform/camera/opengles_camera_frame_renderer.h"

namespace {

using namespace norvaso::universal_sdk;
using norvaso::sdk::CameraFramePlane;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

void fastestOfRepetitions(benchmark::internal::Benchmark* b) {
    b->Repetitions(5)->ReportAggregatesOnly(true);
    b->ComputeStatistics("min", [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
    });
}

// A context and a target of the frame's size, current while it lives.
struct DrawingSurface {
    norvaso::sdk::CallValue<norvaso::gpu::Context> context =
        norvaso::gpu::Context::create(norvaso::gpu::GlesVersion::Gles3);
    std::optional<norvaso::gpu::ContextBracket> bracket;
    norvaso::gpu::OffscreenTarget target;

    bool make() {
        if (!context.isSuccess()) return false;
        bracket.emplace(context.value);
        if (!bracket->entered()) return false;
        auto made = norvaso::gpu::OffscreenTarget::create(kWidth, kHeight,
                                                          norvaso::gpu::DepthBuffer::None);
        if (!made.isSuccess()) return false;
        target = std::move(made.value);
        target.bind();
        return true;
    }
};

// Answers what the benchmark hands it.
class FixedSource : public CameraFrameRendererDataSource {
public:
    explicit FixedSource(std::function<std::shared_ptr<norvaso::common_code::RenderableCameraFrame>()> frame)
        : frame_(std::move(frame)) {}
    void disconnect() override {}
    std::shared_ptr<norvaso::common_code::RenderableCameraFrame> getRenderableCameraFrameForId(long) override {
        if (handler_ && !laidOut_) {
            handler_(0, {1, 1}, updateUVLayout(false));
            laidOut_ = true;
        }
        return frame_();
    }
    void setGeometryUpdateRequiredHandler(GeometryUpdateHandler handler) override {
        handler_ = std::move(handler);
    }

private:
    std::function<std::shared_ptr<norvaso::common_code::RenderableCameraFrame>()> frame_;
    GeometryUpdateHandler handler_;
    bool laidOut_ = false;
};

// The GL calls of one render after the first, which builds the program and buffers.
std::size_t glCallsOf(OpenGLESCameraFrameRenderer& renderer,
                      gameplay::testkit::GlRecorder::Forward forward) {
    renderer.render(1, false);
    gameplay::testkit::GlRecorder recorder(forward);
    renderer.render(1, false);
    return recorder.calls().size();
}

void BM_ManagedNv21Render_Ours(benchmark::State& state) {
    DrawingSurface surface;
    if (!surface.make()) {
        state.SkipWithError("no OpenGL ES context");
        return;
    }
    std::vector<std::uint8_t> luma(kWidth * kHeight, 90), chroma(kWidth * kHeight / 2, 140);
    ManagedCameraFrameRingBuffer ring(2);
    OpenGLESManagedCameraFrameConverter converter(OpenGLESRenderingAPI::OpenGLES3);
    CameraParametersInternal camera;
    RuntimeParametersInternal runtime;
    runtime.setSurfaceSize({kWidth, kHeight});
    runtime.setCameraToSurfaceAngle(0);
    const norvaso::sdk::ColorCameraFrameMetadata metadata(
        60.0f, {kWidth, kHeight}, norvaso::sdk::CameraPosition::Back,
        norvaso::sdk::ColorSpace::YUV_420_NV21, 1000);
    norvaso::sdk::ManagedCameraFrame frame(norvaso::sdk::CameraFrame(
        1, 0, metadata,
        {CameraFramePlane(luma.data(), static_cast<unsigned>(luma.size()), 1, kWidth),
         CameraFramePlane(chroma.data(), static_cast<unsigned>(chroma.size()), 2, kWidth)}));
    ring.newCameraFrameAvailable(frame);
    frame.lockForCopy();
    frame.copyIfNeeded();
    frame.unlockAfterCopy();
    OpenGLESCameraFrameRenderer renderer;
    renderer.setDataSource(std::make_unique<ManagedCameraFrameDataSource>(ring, converter, runtime, camera));
    state.counters["gl_calls_per_frame"] = static_cast<double>(
        glCallsOf(renderer, gameplay::testkit::GlRecorder::Forward::ToDriver));
    for (auto _ : state) {
        renderer.render(1, false);
        glFinish();
    }
    renderer.destroy();
}
BENCHMARK(BM_ManagedNv21Render_Ours)->Apply(fastestOfRepetitions)->Unit(benchmark::kMillisecond);

void BM_ManagedNv21Render_PersistentTextures(benchmark::State& state) {
    DrawingSurface surface;
    if (!surface.make()) {
        state.SkipWithError("no OpenGL ES context");
        return;
    }
    std::vector<std::uint8_t> luma(kWidth * kHeight, 90), chroma(kWidth * kHeight / 2, 140);
    const std::vector<CameraFramePlane> planes{
        CameraFramePlane(luma.data(), static_cast<unsigned>(luma.size()), 1, kWidth),
        CameraFramePlane(chroma.data(), static_cast<unsigned>(chroma.size()), 2, kWidth)};
    auto persistent = std::make_shared<OpenGLESYuvNv21RenderableCameraFrame>(
        norvaso::sdk::Size<int>{kWidth, kHeight},
        OpenGLESManagedCameraFrameConverter::getYuvNv21CameraFrameFormat(OpenGLESRenderingAPI::OpenGLES3));
    OpenGLESCameraFrameRenderer renderer;
    renderer.setDataSource(std::make_unique<FixedSource>([&] {
        persistent->updateFrameData(planes);
        return persistent;
    }));
    state.counters["gl_calls_per_frame"] = static_cast<double>(
        glCallsOf(renderer, gameplay::testkit::GlRecorder::Forward::ToDriver));
    for (auto _ : state) {
        renderer.render(1, false);
        glFinish();
    }
    renderer.destroy();
}
BENCHMARK(BM_ManagedNv21Render_PersistentTextures)->Apply(fastestOfRepetitions)->Unit(benchmark::kMillisecond);

void BM_ProxyRender_Ours(benchmark::State& state) {
    gameplay::testkit::NoOpGl noOp;
    auto proxy = std::make_shared<OpenGLESYuvNv21RenderableCameraFrameProxy>(
        norvaso::sdk::Size<int>{kWidth, kHeight}, 5, 6);
    OpenGLESCameraFrameRenderer renderer;
    renderer.setDataSource(std::make_unique<FixedSource>([&] { return proxy; }));
    state.counters["gl_calls_per_frame"] =
        static_cast<double>(glCallsOf(renderer, gameplay::testkit::GlRecorder::Forward::No));
    for (auto _ : state) renderer.render(1, false);
    renderer.destroy();
}
BENCHMARK(BM_ProxyRender_Ours)->Apply(fastestOfRepetitions);

void BM_ProxyRender_BareCalls(benchmark::State& state) {
    gameplay::testkit::NoOpGl noOp;
    const auto& gl = gameplay::gl();
    for (auto _ : state) {
        norvaso::bench::issueBareBackgroundCalls(gl);
        benchmark::ClobberMemory();
    }
    state.counters["gl_calls_per_frame"] = norvaso::bench::kBareBackgroundCalls;
}
BENCHMARK(BM_ProxyRender_BareCalls)->Apply(fastestOfRepetitions);

double goalOf(const std::string& kernel) {
    return kernel == "ManagedNv21Render" ? 1.5 : 1.3;
}

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, goalOf);
}
