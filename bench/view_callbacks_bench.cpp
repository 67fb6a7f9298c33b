// The platform callbacks (run under xvfb-run):
// - 1,000 scripts sent from one background thread through platform_callJavaScript into a
//   WebKitGTK page, against the same scripts evaluated directly from the main loop with the web
//   view's evaluate call (goal <= 1.3; the page checks that the order was kept);
// - the simulator video input's update per frame, against FFmpeg decoding alone of the same
//   clip, in processor time of the decoding thread (goal <= 1.3).
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "bench/side_ratio_reporter.h"
#include "platform/ios/base/console.h"
#include "platform/shims/capture/recorded_video.h"
#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/webview/gtk_web_view.h"
#include "view/callbacks/callbacks_test_support.h"
#include "view/callbacks/ios_callback_interface.h"
#include "view/callbacks/video_input.h"

namespace {

namespace fs = std::filesystem;
using norvaso::dispatch::MainQueue;
constexpr int kScripts = 1000;

// A host whose web view is a real page; evaluations are counted as the engine completes them.
class PageHost : public norvaso::callbacks_testing::FakeHost {
  public:
    bool callJavaScriptCode(const std::string& script) override {
        engine->evaluate(script, [this](std::optional<std::string>) { ++evaluated; });
        return true;
    }
    std::shared_ptr<norvaso::webview::GtkWebView> engine;
    std::atomic<long> evaluated{0};
};

struct Page {
    static std::unique_ptr<Page>& holder() {
        static std::unique_ptr<Page> page;
        return page;
    }
    static Page& get() {
        if (!holder()) holder() = std::make_unique<Page>();
        return *holder();
    }
    Page() {
        MainQueue::becomeMainThread();
        norvaso::ios::setConsoleSink([](const std::string&) {});
        host = std::make_shared<PageHost>();
        host->engine = std::shared_ptr<norvaso::webview::GtkWebView>(norvaso::webview::GtkWebView::create(128, 96));
        if (!host->engine) return;
        bool loaded = false;
        host->engine->setLoadFinishedHandler([&](std::uint64_t, const std::string&) { loaded = true; });
        host->engine->loadHtml("<!DOCTYPE html><html><body><script>window.seen = []; window.inOrder = true;"
                               "window.s = function (i) { if (window.seen.length && window.seen[window.seen.length - 1] >= i"
                               " && i !== 0) window.inOrder = false; window.seen.push(i); };</script></body></html>",
                               "about:blank");
        MainQueue::runUntil([&] { return loaded; }, std::chrono::seconds(30));
        callbacks = std::make_unique<norvaso::ios_sdk::iOSCallbackInterface>(host);
    }
    ~Page() {
        callbacks.reset();
        host->engine.reset();
    }
    std::optional<std::string> evaluate(const std::string& script) {
        bool done = false;
        std::optional<std::string> out;
        host->engine->evaluate(script, [&](std::optional<std::string> value) {
            out = std::move(value);
            done = true;
        });
        MainQueue::runUntil([&] { return done; }, std::chrono::seconds(60));
        return out;
    }
    // Waits until the page's timers ran: the order check reads what they recorded.
    bool orderKept() {
        MainQueue::runUntil([&] { return evaluate("window.seen.length").value_or("") == std::to_string(kScripts); },
                            std::chrono::seconds(60));
        const bool kept = evaluate("window.inOrder").value_or("") == "true";
        evaluate("window.seen = []; window.inOrder = true;");
        return kept;
    }
    bool ready() const { return host->engine != nullptr; }

    std::shared_ptr<PageHost> host;
    std::unique_ptr<norvaso::ios_sdk::iOSCallbackInterface> callbacks;
};

std::string script(int i) { return "s(" + std::to_string(i) + ")"; }

void BM_Scripts_Ours(benchmark::State& state) {
    Page& page = Page::get();
    if (!page.ready()) {
        state.SkipWithError("no web engine (run under xvfb-run)");
        return;
    }
    bool kept = true;
    for (auto _ : state) {
        const long start = page.host->evaluated;
        const auto begin = std::chrono::steady_clock::now();
        std::thread engine([&] {
            for (int i = 0; i < kScripts; ++i) page.callbacks->platform_callJavaScript(script(i));
        });
        MainQueue::runUntil([&] { return page.host->evaluated - start >= kScripts; }, std::chrono::seconds(300));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        engine.join();
        kept = page.orderKept() && kept;
    }
    state.counters["order_kept"] = kept ? 1 : 0;
    state.SetItemsProcessed(state.iterations() * kScripts);
}

void BM_Scripts_DirectEvaluate(benchmark::State& state) {
    Page& page = Page::get();
    if (!page.ready()) {
        state.SkipWithError("no web engine (run under xvfb-run)");
        return;
    }
    for (auto _ : state) {
        std::atomic<long> done{0};
        const auto begin = std::chrono::steady_clock::now();
        for (int i = 0; i < kScripts; ++i) {
            page.host->engine->evaluate(norvaso::ios_sdk::iOSCallbackInterface::wrapScript(script(i)),
                                        [&](std::optional<std::string>) { ++done; });
        }
        MainQueue::runUntil([&] { return done >= kScripts; }, std::chrono::seconds(300));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        page.orderKept();
    }
    state.SetItemsProcessed(state.iterations() * kScripts);
}
BENCHMARK(BM_Scripts_Ours)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scripts_DirectEvaluate)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

struct Clip {
    static Clip& get() {
        static Clip clip;
        return clip;
    }
    Clip() {
        folder = fs::temp_directory_path() / ("view_callbacks_bench_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        path = (folder / "clip.mp4").string();
        const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=640x480:rate=30 "
                                    "-frames:v 90 -pix_fmt yuv420p -c:v libx264 -preset ultrafast -bf 0 '" + path + "'";
        ok = std::system(command.c_str()) == 0;
    }
    ~Clip() { fs::remove_all(folder); }
    fs::path folder;
    std::string path;
    bool ok = false;
};

// One iteration: every frame of the clip, pulled by updates one frame time apart. The clip
// decodes on one thread, the caller's, on both sides: the time is that thread's processor time
// for the frames (set-up paused), so a loaded machine's waiting for a core is not in it.
void BM_VideoFrames_Ours(benchmark::State& state) {
    Clip& clip = Clip::get();
    if (!clip.ok) {
        state.SkipWithError("no clip (ffmpeg)");
        return;
    }
    long frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto seconds = std::make_shared<double>(0);
        auto input = norvaso::ios_sdk::NVVideoInput::create(clip.path, [seconds] { return *seconds; });
        input->frameHandler = [&](norvaso::pixelbuffer::PixelBuffer&, const norvaso::ios_sdk::NVVideoInput::FrameFacts&) {
            ++frames;
        };
        auto& reader = *input->videoReader();
        reader.initialize();
        reader.waitUntilLoaded();
        // Half a frame in, so that each update falls inside one frame's time.
        *seconds = 0.5 / 30;
        state.ResumeTiming();
        for (int i = 0; i < 90; ++i) {
            reader.update();
            *seconds += 1.0 / 30;
        }
        state.PauseTiming();
        input.reset();
        state.ResumeTiming();
    }
    state.counters["frames_per_iteration"] = static_cast<double>(frames) / state.iterations();
}

void BM_VideoFrames_DecodeAlone(benchmark::State& state) {
    Clip& clip = Clip::get();
    if (!clip.ok) {
        state.SkipWithError("no clip (ffmpeg)");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto reader = norvaso::capture::RecordedVideoReader::open(clip.path);
        if (!reader.isSuccess()) {
            state.SkipWithError("clip does not open");
            return;
        }
        auto buffer = norvaso::pixelbuffer::PixelBuffer::create(
            norvaso::pixelbuffer::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, reader.value->width(),
            reader.value->height());
        norvaso::capture::CMTime time{};
        // The first picture aside, as ours decodes it while it loads.
        reader.value->readFrame(*buffer, &time);
        state.ResumeTiming();
        while (reader.value->readFrame(*buffer, &time) == norvaso::capture::RecordedVideoReader::Result::Frame) {
        }
        state.PauseTiming();
        reader.value.reset();
        state.ResumeTiming();
    }
}
// The frames after the first only: opening the file and the first picture are aside on both sides.
BENCHMARK(BM_VideoFrames_Ours)->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VideoFrames_DecodeAlone)->MinTime(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const int status = norvaso::bench::runWithSideRatios(
        argc, argv, [](const std::string&) { return 1.3; },
        [](norvaso::bench::SideRatioReporter& reporter) {
            reporter.note("scripts through the callbacks kept their order: " +
                          std::string(reporter.counter("BM_Scripts_Ours", "order_kept") == 1 ? "yes" : "NO"));
        });
    Page::holder().reset();
    return status;
}
