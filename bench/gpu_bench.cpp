// The off-screen GPU layer's own costs on llvmpipe (GPU times here say nothing about a device):
// the make-current bracket against a bare pair of eglMakeCurrent calls on the same contexts,
// from no context and from another one, and the top-down read back of a 1280x720 target against
// a bare glReadPixels of it (bottom-up). The read back through bands, which the layer takes where
// the driver cannot turn rows over, is shown without a goal.
#include <EGL/egl.h>
#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "gpu/context.h"
#include "gpu/context_bracket.h"
#include "gpu/offscreen_target.h"
#include "gpu/read_back.h"

namespace {

using namespace norvaso;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Two layer contexts and the EGL handles behind them, so both sides switch the same contexts.
struct Contexts {
    gpu::Context inner;
    gpu::Context outer;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext rawInner = EGL_NO_CONTEXT;
    EGLContext rawOuter = EGL_NO_CONTEXT;
};

Contexts& contexts() {
    static Contexts made = [] {
        Contexts c;
        for (gpu::Context* context : {&c.inner, &c.outer}) {
            sdk::CallValue<gpu::Context> created = gpu::Context::create(gpu::GlesVersion::Gles3);
            if (!created.isSuccess()) {
                std::fprintf(stderr, "no OpenGL ES context: %s\n",
                             created.status.error.getMessage().c_str());
                std::exit(1);
            }
            *context = std::move(created.value);
        }
        {
            gpu::ContextBracket bracket(c.inner);
            c.display = eglGetCurrentDisplay();
            c.rawInner = eglGetCurrentContext();
        }
        gpu::ContextBracket bracket(c.outer);
        c.rawOuter = eglGetCurrentContext();
        return c;
    }();
    return made;
}

void BM_BracketFromNone_Ours(benchmark::State& state) {
    const gpu::Context& inner = contexts().inner;
    for (auto _ : state) {
        gpu::ContextBracket bracket(inner);
        benchmark::DoNotOptimize(bracket.entered());
    }
}
BENCHMARK(BM_BracketFromNone_Ours)->Repetitions(7)->ReportAggregatesOnly();

void BM_BracketFromNone_EglMakeCurrent(benchmark::State& state) {
    const Contexts& c = contexts();
    for (auto _ : state) {
        eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, c.rawInner);
        eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
}
BENCHMARK(BM_BracketFromNone_EglMakeCurrent)->Repetitions(7)->ReportAggregatesOnly();

// The render thread's case: its own context current, the vision module's made current and back.
void BM_BracketFromOther_Ours(benchmark::State& state) {
    const Contexts& c = contexts();
    gpu::ContextBracket outer(c.outer);
    for (auto _ : state) {
        gpu::ContextBracket bracket(c.inner);
        benchmark::DoNotOptimize(bracket.entered());
    }
}
BENCHMARK(BM_BracketFromOther_Ours)->Repetitions(7)->ReportAggregatesOnly();

void BM_BracketFromOther_EglMakeCurrent(benchmark::State& state) {
    const Contexts& c = contexts();
    eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, c.rawOuter);
    for (auto _ : state) {
        eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, c.rawInner);
        eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, c.rawOuter);
    }
    eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}
BENCHMARK(BM_BracketFromOther_EglMakeCurrent)->Repetitions(7)->ReportAggregatesOnly();

// A 1280x720 target with a picture in it, on the inner context (current for the read backs).
struct ReadBackTarget {
    ReadBackTarget() : bracket(contexts().inner) {
        target = std::move(gpu::OffscreenTarget::create(kWidth, kHeight).value);
        target.bind();
        glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
    }
    gpu::ContextBracket bracket;
    gpu::OffscreenTarget target;
};

ReadBackTarget& readBackTarget() {
    static ReadBackTarget made;
    return made;
}

void BM_ReadBack_Ours(benchmark::State& state) {
    const gpu::OffscreenTarget& target = readBackTarget().target;
    gpu::RgbaImage image;
    target.readRgba(image);
    for (auto _ : state) {
        target.readRgba(image);
        benchmark::DoNotOptimize(image.pixels.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_ReadBack_Ours)->Repetitions(7)->ReportAggregatesOnly();

void BM_ReadBack_GlReadPixels(benchmark::State& state) {
    const gpu::OffscreenTarget& target = readBackTarget().target;
    std::vector<std::uint8_t> pixels(std::size_t{kWidth} * kHeight * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer());
    for (auto _ : state) {
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_ReadBack_GlReadPixels)->Repetitions(7)->ReportAggregatesOnly();

void BM_ReadBackBands(benchmark::State& state) {
    const gpu::OffscreenTarget& target = readBackTarget().target;
    std::vector<std::uint8_t> pixels(std::size_t{kWidth} * kHeight * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer());
    for (auto _ : state) {
        gpu::detail::readRowsTopDown(0, 0, kWidth, kHeight, pixels.data(), kWidth * 4u, false);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_ReadBackBands)->Repetitions(7)->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(
        argc, argv, [](const std::string&) { return 1.2; },
        [](norvaso::bench::SideRatioReporter& r) {
            r.ratio("read back through bands/glReadPixels (1280x720, no reverse rows)",
                    r.time("BM_ReadBackBands"), r.time("BM_ReadBack_GlReadPixels"), 0);
        });
}
