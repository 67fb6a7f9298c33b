// The render loop, CPU cost only (GPU times on llvmpipe say nothing about a device). In the same
// run:
//  - a display-link tick to the start of the frame block on the render queue (manual ticks, a
//    recording target), against a bare hand-off of a function to a worker thread through a mutex
//    and a condition variable (goal at most 1.5); both the time from the hand-off to the start
//    of the work on the other thread;
//  - the OpenGL ES target's frame bracket (begin, enableBasis, end, present, frames not kept) on
//    llvmpipe, against the same GL and context calls issued directly (goal at most 1.3), with
//    the GL calls per frame shown.
#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "engine3d/graphics/gl.h"
#include "engine3d/testing/gl_recorder.h"
#include "platform/shims/quartzcore/display_link.h"
#include "render/platform/loop/driver.h"
#include "render/platform/loop/opengles_render_target.h"
#include "render/platform/loop/render_queue.h"
#include "render/testing/recording_render_target.h"

namespace {

// The fastest of several repetitions: the hand-offs wait for threads to be scheduled, and on a
// shared machine a repetition's median said more about the other load than about the code.
void fastestOfRepetitions(benchmark::internal::Benchmark* b) {
    b->Repetitions(7)->ReportAggregatesOnly(true);
    b->ComputeStatistics("min", [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
    });
}

void fastestHandOff(benchmark::internal::Benchmark* b) {
    fastestOfRepetitions(b->UseManualTime());
}

using Clock = std::chrono::steady_clock;
using norvaso::quartzcore::CADisplayLink;

// Notes when a frame block starts (the delegate is its first call) and when it ends.
struct FrameClock : NVDriverDelegate {
    std::mutex mutex;
    std::condition_variable done;
    Clock::time_point started;
    bool finished = false;
    void driverWillRenderNewFrameAtTime(NVDriver&, double, double) override {
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> lock(mutex);
        started = now;
    }
    void driverDidRenderNewFrame(NVDriver&) override {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        done.notify_all();
    }
};

void BM_TickToFrame_Ours(benchmark::State& state) {
    norvaso::quartzcore::setManualDisplayLinkTicks(true);
    auto target = std::make_shared<norvaso::render::testing::RecordingRenderTarget>();
    target->setIsUsable(true);
    auto driver = NVGCDDriver::create(NVCreateRenderQueue(), target, 60);
    auto clock = std::make_shared<FrameClock>();
    driver->setDriverDelegate(clock);
    std::atomic<std::int64_t> tickStart{0};
    driver->startRenderingWithTargetFrameRate(
        60, [] {},
        [&](const std::shared_ptr<CADisplayLink>& link) {
            tickStart = link->firedAt().time_since_epoch().count();
        },
        [] {});
    norvaso::quartzcore::waitForDisplayLinks(1, std::chrono::seconds(10));
    driver->renderGroup().wait(std::chrono::seconds(10));
    double stamp = 0;
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> lock(clock->mutex);
            clock->finished = false;
        }
        norvaso::quartzcore::fireDisplayLinks(stamp += 1.0 / 60);
        std::unique_lock<std::mutex> lock(clock->mutex);
        clock->done.wait(lock, [&] { return clock->finished; });
        const Clock::time_point fired{Clock::duration(tickStart.load())};
        state.SetIterationTime(std::chrono::duration<double>(clock->started - fired).count());
        lock.unlock();
        // The frame counts as running until its block has ended: a tick before that is dropped.
        while (driver->running()) std::this_thread::yield();
        if (target->calls().size() > 4096) target->clearCalls();
    }
    driver->pauseRendering(false);
    norvaso::quartzcore::setManualDisplayLinkTicks(false);
}
BENCHMARK(BM_TickToFrame_Ours)->Apply(fastestHandOff);

void BM_TickToFrame_MutexHandOff(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    std::function<void()> work;
    bool finished = false;
    bool stop = false;
    std::thread worker([&] {
        std::unique_lock<std::mutex> lock(mutex);
        while (true) {
            wake.wait(lock, [&] { return stop || work; });
            if (stop) return;
            std::function<void()> run = std::move(work);
            work = nullptr;
            lock.unlock();
            run();
            lock.lock();
            finished = true;
            done.notify_all();
        }
    });
    Clock::time_point started;
    for (auto _ : state) {
        const Clock::time_point handedOff = Clock::now();
        {
            std::lock_guard<std::mutex> lock(mutex);
            finished = false;
            work = [&started] { started = Clock::now(); };
        }
        wake.notify_one();
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return finished; });
        state.SetIterationTime(std::chrono::duration<double>(started - handedOff).count());
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    wake.notify_one();
    worker.join();
}
BENCHMARK(BM_TickToFrame_MutexHandOff)->Apply(fastestHandOff);

// A 64 x 48 pixel layer (32 x 24 points at scale 2) that keeps no frames.
std::shared_ptr<norvaso::quartzcore::CAEAGLLayer> benchLayer() {
    auto layer = norvaso::quartzcore::CAEAGLLayer::create();
    layer->setBounds(norvaso::quartzcore::CGRectMake(0, 0, 32, 24));
    layer->setContentsScale(2.0);
    return layer;
}

void BM_FrameBracket_Ours(benchmark::State& state) {
    NVOpenGLESRenderTarget target(norvaso::eagl::EAGLRenderingAPI::OpenGLES3);
    target.setupBasis();
    auto layer = benchLayer();
    target.setLayer(layer);
    if (!target.isUsable()) {
        state.SkipWithError("the OpenGL ES target is not usable");
        return;
    }
    target.disableBasis();
    auto frame = [&] {
        target.begin();
        target.enableBasis();
        target.end();
        target.present();
    };
    {
        gameplay::testkit::GlRecorder recorder;
        frame();
        state.counters["gl_calls_per_frame"] = static_cast<double>(recorder.calls().size());
    }
    for (auto _ : state) frame();
    target.enableBasis();
    target.clear();
    target.pauseRendering(false);
}
BENCHMARK(BM_FrameBracket_Ours)->Apply(fastestOfRepetitions);

void BM_FrameBracket_DirectCalls(benchmark::State& state) {
    NVOpenGLESRenderTarget target(norvaso::eagl::EAGLRenderingAPI::OpenGLES3);
    target.setupBasis();
    auto layer = benchLayer();
    target.setLayer(layer);
    if (!target.isUsable()) {
        state.SkipWithError("the OpenGL ES target is not usable");
        return;
    }
    const std::shared_ptr<norvaso::eagl::EAGLContext> context = target.renderingContext();
    const GLuint framebuffer = target.framebuffer();
    const GLuint colour = target.colorRenderbuffer();
    const GLenum depth = GL_DEPTH_ATTACHMENT;
    norvaso::eagl::EAGLContext::setCurrentContext(nullptr);
    for (auto _ : state) {
        norvaso::eagl::EAGLContext::setCurrentContext(context);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glInvalidateFramebuffer(GL_FRAMEBUFFER, 1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        context->presentRenderbuffer(GL_RENDERBUFFER);
        norvaso::eagl::EAGLContext::setCurrentContext(nullptr);
    }
    state.counters["gl_calls_per_frame"] = 4;
    target.enableBasis();
    target.clear();
    target.pauseRendering(false);
}
BENCHMARK(BM_FrameBracket_DirectCalls)->Apply(fastestOfRepetitions);

double goalOf(const std::string& kernel) {
    return kernel == "TickToFrame" ? 1.5 : 1.3;
}

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, goalOf);
}
