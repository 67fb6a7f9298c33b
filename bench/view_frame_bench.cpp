// The AR view's frame, in the same run:
//  - the per-frame handler of a running view (the video drawables updated with none playing,
//    then one engine frame) against calling the same engine frame directly, on the GL table that
//    needs no context (CPU cost only; GPU times on llvmpipe say nothing about a device). Goal: at
//    most 1.05, or at most 0.5 ms more per frame.
//  - time to first frame, 10 cold runs: from making the view (its WebKitGTK web view, its EGL
//    context) and starting it with the camera playing a clip of a photograph, to the first
//    rendered frame that shows the camera picture; against the sum of the same run's standalone
//    steps: an EGL context made and made current, a web view with a blank page loaded, the clip
//    opened with its first frame decoded. Goal: at most that sum plus 100 ms.
// Run under xvfb-run (the web view needs a display).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/side_ratio_reporter.h"
#include "engine3d/testing/gl_no_op.h"
#include "platform/shims/authorization/permission_store.h"
#include "platform/shims/capture/capture_session.h"
#include "platform/shims/capture/recorded_video.h"
#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/eagl/eagl_context.h"
#include "platform/shims/pixelbuffer/pixel_buffer.h"
#include "platform/shims/quartzcore/display_link.h"
#include "platform/shims/webview/fake_web_view.h"
#include "platform/shims/webview/gtk_web_view.h"
#include "render/platform/rendering/opengles_rendering_system_wrappers.h"
#include "scene/core/quorvel.h"
#include "scene/testing/recording_platform_callbacks.h"
#include "view/quorvel_view.h"

namespace {

namespace fs = std::filesystem;
namespace authorization = norvaso::authorization;
using norvaso::dispatch::MainQueue;
using Clock = std::chrono::steady_clock;

void fastestOfRepetitions(benchmark::internal::Benchmark* b) {
    b->Repetitions(5)->ReportAggregatesOnly(true);
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

// The environment of every view here: the scene engine's recording platform callbacks, the
// camera allowed; the web view fake or WebKitGTK.
void installEnvironment(bool realWebView) {
    auto store = std::make_shared<authorization::PermissionStore>();
    store->setStatus(authorization::Permission::Camera, authorization::kAuthorized);
    authorization::PermissionStore::setShared(store);
    NVQuorvelManagerEnvironment environment;
    environment.makePlatformCallbacks = [](NVQuorvelManager&) {
        return std::make_unique<norvaso::sdk_core::testing::RecordingPlatformCallbacks>();
    };
    if (!realWebView) {
        environment.makeWebViewBackend = [](int, int) { return std::make_shared<norvaso::webview::FakeWebView>(); };
    }
    environment.permissionStore = store;
    NVQuorvelManager::setEnvironment(environment);
}

// A running view whose render loop is never ticked: the benchmark calls the frame itself.
struct RunningView {
    gameplay::testkit::NoOpGl noOp;
    std::shared_ptr<NVQuorvelView> view;
    double time = 0;
    RunningView() {
        norvaso::quartzcore::setManualDisplayLinkTicks(true);
        installEnvironment(false);
        view = NVQuorvelView::create({{0, 0}, {320, 480}});
        view->quorvelManager().start(nullptr, false, nullptr);
        // The engine's one-time run happens on the first frame: not measured.
        view->quorvelManager().renderFrame(time, 1.0 / 60);
    }
    ~RunningView() {
        view->stop();
        view.reset();
        norvaso::dispatch::drainMainQueue();
        NVQuorvelManager::setEnvironment({});
        norvaso::quartzcore::setManualDisplayLinkTicks(false);
    }
};

void BM_ViewFrame_Ours(benchmark::State& state) {
    RunningView running;
    NVQuorvelManager& manager = running.view->quorvelManager();
    if (!manager.isQuorvelRunning()) {
        state.SkipWithError("the view did not start");
        return;
    }
    for (auto _ : state) {
        running.time += 1.0 / 60;
        manager.renderFrame(running.time, 1.0 / 60);
    }
    state.SetLabel("empty world");
}

void BM_ViewFrame_Direct(benchmark::State& state) {
    RunningView running;
    norvaso::sdk_core::Quorvel* engine = running.view->quorvelManager().quorvel();
    for (auto _ : state) engine->frame();
    state.SetLabel("empty world");
}

// The clip the camera plays: python3-skimage's astronaut sliding across a 128 x 96 frame.
struct Clip {
    fs::path folder;
    fs::path path;
    Clip() {
        folder = fs::temp_directory_path() / ("view_frame_bench_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        path = folder / "clip.mkv";
        // python3-skimage's data folder.
        std::string photograph;
        for (const char* candidate : {"/usr/lib/python3/dist-packages/skimage/data/astronaut.png",
                                      "/usr/local/lib/python3/dist-packages/skimage/data/astronaut.png"}) {
            if (fs::exists(candidate)) photograph = candidate;
        }
        if (photograph.empty()) {
            path.clear();
            return;
        }
        const std::string command = "ffmpeg -nostdin -loglevel error -y -loop 1 -framerate 30 -i \"" + photograph +
                                    "\" -vf \"crop=128:96:x='3*n':y='2*n',format=yuv420p\" -frames:v 90 "
                                    "-c:v libx264 -preset ultrafast -bf 0 '" + path.string() + "'";
        if (std::system(command.c_str()) != 0) path.clear();
    }
    ~Clip() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    static Clip& shared() {
        static Clip clip;
        return clip;
    }
};

// Whether the picture shows more than one flat colour (the camera picture, not the clear colour).
bool showsAPicture(const std::shared_ptr<norvaso::uikit::UIImage>& image) {
    if (!image || image->pixels().width == 0 || image->pixels().height == 0) return false;
    const auto& pixels = image->pixels();
    const std::uint8_t* first = pixels.pixel(0, 0);
    int differing = 0;
    for (int y = 0; y < pixels.height; y += 4) {
        for (int x = 0; x < pixels.width; x += 4) {
            const std::uint8_t* p = pixels.pixel(x, y);
            differing += std::abs(p[0] - first[0]) + std::abs(p[1] - first[1]) + std::abs(p[2] - first[2]) > 30;
        }
    }
    return differing > 20;
}

void BM_FirstFrame_Ours(benchmark::State& state) {
    MainQueue::becomeMainThread();
    const Clip& clip = Clip::shared();
    if (clip.path.empty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    if (!norvaso::webview::GtkWebView::create(16, 16)) {
        state.SkipWithError("no web engine (run under xvfb-run)");
        return;
    }
    norvaso::quartzcore::setManualDisplayLinkTicks(false);
    norvaso::capture::installRecordedVideo({clip.path.string(), norvaso::capture::DeliveryClock::RealTime, true});
    installEnvironment(true);
    int failures = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        auto view = NVQuorvelView::create({{0, 0}, {128, 96}});
        view->shouldAuthorizeRestrictedAPIs = false;
        // As an application starts it: the default configuration, the back camera.
        view->start(nullptr, nullptr);
        auto system = view->quorvelManager().renderingSystem();
        std::atomic<bool> shown{false};
        std::atomic<bool> asking{false};
        Clock::time_point drawn;
        std::mutex drawnMutex;
        const bool done = MainQueue::runUntil(
            [&] {
                if (shown.load()) return true;
                if (!asking.exchange(true)) {
                    system->captureImage([&](const std::shared_ptr<norvaso::uikit::UIImage>& image) {
                        if (showsAPicture(image)) {
                            std::lock_guard<std::mutex> lock(drawnMutex);
                            drawn = Clock::now();
                            shown.store(true);
                        }
                        asking.store(false);
                    });
                }
                return false;
            },
            std::chrono::seconds(30));
        {
            std::lock_guard<std::mutex> lock(drawnMutex);
            state.SetIterationTime(std::chrono::duration<double>((done ? drawn : Clock::now()) - start).count());
        }
        failures += !done;
        view->stop();
        view.reset();
        // A late capture answer must not outlive the flags it writes.
        MainQueue::runUntil([&] { return !asking.load(); }, std::chrono::seconds(2));
        MainQueue::runUntil([] { return false; }, std::chrono::milliseconds(50));
    }
    if (failures) state.SkipWithError("no camera picture within 30 s");
    norvaso::capture::resetRecordedVideo();
    NVQuorvelManager::setEnvironment({});
}

void BM_FirstFrame_Steps(benchmark::State& state) {
    MainQueue::becomeMainThread();
    const Clip& clip = Clip::shared();
    if (clip.path.empty() || !norvaso::webview::GtkWebView::create(16, 16)) {
        state.SkipWithError("no clip or no web engine (run under xvfb-run)");
        return;
    }
    double egl = 0, web = 0, video = 0;
    for (auto _ : state) {
        Clock::time_point at = Clock::now();
        {
            auto context = norvaso::eagl::EAGLContext::create(norvaso::eagl::EAGLRenderingAPI::OpenGLES2);
            const bool current = context && norvaso::eagl::EAGLContext::setCurrentContext(context);
            norvaso::eagl::EAGLContext::setCurrentContext(nullptr);
            if (!current) state.SkipWithError("no EGL context");
        }
        const double eglTime = std::chrono::duration<double>(Clock::now() - at).count();

        at = Clock::now();
        auto page = norvaso::webview::GtkWebView::create(128, 96);
        bool finished = false;
        page->setLoadFinishedHandler([&](std::uint64_t, const std::string&) { finished = true; });
        page->loadHtml("<!DOCTYPE html><html><body></body></html>", "about:blank");
        MainQueue::runUntil([&] { return finished; }, std::chrono::seconds(30));
        const double webTime = std::chrono::duration<double>(Clock::now() - at).count();
        page.reset();

        at = Clock::now();
        auto reader = norvaso::capture::RecordedVideoReader::open(clip.path.string());
        bool decoded = false;
        if (reader.isSuccess()) {
            auto buffer = norvaso::pixelbuffer::PixelBuffer::create(
                norvaso::pixelbuffer::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 128, 96);
            norvaso::capture::CMTime time{};
            decoded = buffer &&
                      reader.value->readFrame(*buffer, &time) == norvaso::capture::RecordedVideoReader::Result::Frame;
        }
        const double videoTime = std::chrono::duration<double>(Clock::now() - at).count();
        if (!decoded) state.SkipWithError("the clip's first frame did not decode");

        state.SetIterationTime(eglTime + webTime + videoTime);
        egl += eglTime;
        web += webTime;
        video += videoTime;
        MainQueue::runUntil([] { return false; }, std::chrono::milliseconds(50));
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["egl_ms"] = 1000 * egl / n;
    state.counters["web_ms"] = 1000 * web / n;
    state.counters["video_ms"] = 1000 * video / n;
}

}  // namespace

// Ten cold runs each, their mean. First: once a view ran on the GL table without a context,
// the process's EGL display answers no more contexts.
BENCHMARK(BM_FirstFrame_Ours)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrame_Steps)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewFrame_Ours)->Apply(fastestOfRepetitions)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewFrame_Direct)->Apply(fastestOfRepetitions)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    norvaso::bench::SideRatioReporter reporter(
        // The first-frame pair has a goal in milliseconds, printed below.
        [](const std::string& kernel) { return kernel == "ViewFrame" ? 1.05 : 0.0; },
        [](norvaso::bench::SideRatioReporter& r) {
            const double ours = r.time("BM_ViewFrame_Ours"), direct = r.time("BM_ViewFrame_Direct");
            if (ours > 0 && direct > 0) {
                char line[160];
                std::snprintf(line, sizeof line,
                              "per-frame handler: %.1f us more than the engine frame (goal: ratio <= 1.05 or <= 500 us more)",
                              ours - direct);
                r.note(line);
            }
            const double first = r.time("BM_FirstFrame_Ours"), steps = r.time("BM_FirstFrame_Steps");
            if (first > 0 && steps > 0) {
                char line[200];
                std::snprintf(line, sizeof line,
                              "time to first frame: %.0f ms, standalone steps %.0f ms (goal: <= steps + 100 ms = %.0f ms)",
                              first, steps, steps + 100);
                r.note(line);
            }
        });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
