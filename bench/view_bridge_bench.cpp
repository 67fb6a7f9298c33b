// The world web view's bridge in WebKitGTK (run under xvfb-run): synchronous calls through the
// lane, the bridge queue and a receiver answering "true" against the same page's prompt answered
// at once by a bare dialog handler (goal <= 1.25, p50/p99 per call printed); asynchronous posts
// through the lane against a bare message handler that counts (goal <= 1.5); and the library's
// scheme serving the library text and a 1 MB bundle file against a plain read of the same bytes
// (goal <= 1.5).
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <json/reader.h>
#include <json/value.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "bench/side_ratio_reporter.h"
#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/webview/gtk_web_view.h"
#include "view/js/quorvel_js.h"
#include "view/web/test_world.h"
#include "view/web/url_protocol.h"

namespace {

namespace fs = std::filesystem;
using norvaso::dispatch::MainQueue;
constexpr int kCalls = 10000;

// Answers "true" and counts.
class CountingReceiver : public NVInterfaceRequestReceiver {
  public:
    std::string processInterfaceRequest(const std::string&) override {
        ++count;
        return "true";
    }
    std::atomic<long> count{0};
};

struct Page {
    static std::unique_ptr<Page>& holder() {
        static std::unique_ptr<Page> page;
        return page;
    }
    static Page& get() {
        if (!holder()) {
            holder() = std::make_unique<Page>();
        }
        return *holder();
    }
    Page() {
        MainQueue::becomeMainThread();
        root = fs::temp_directory_path() / ("view_bridge_bench_" + std::to_string(::getpid()));
        fs::create_directories(root / "www");
        std::ofstream(root / "www" / "bench.html") << R"(<!DOCTYPE html><html><body><script>
// The page's clock is coarse (about a millisecond), so per-call times are taken over blocks of
// 50 calls: p50 and p99 of the blocks' mean call times.
window.syncCalls = function (n) {
  var block = 50, times = [], start = performance.now();
  for (var i = 0; i < n; i += block) {
    var t = performance.now();
    for (var k = 0; k < block; k++) {
      NativeARBridge.callSync('{"is":"AR.i.hardwareInterface.isFlashlightAvailable","callType":"sync"}');
    }
    times.push((performance.now() - t) / block);
  }
  var total = performance.now() - start;
  times.sort(function (a, b) { return a - b; });
  return JSON.stringify({total: total, p50: times[Math.floor(times.length * 0.5)], p99: times[Math.floor(times.length * 0.99)]});
};
window.asyncPosts = function (n) {
  for (var i = 0; i < n; i++) NativeARBridge.callAsync('{"is":"AR.i.contextInterface.setGlobalSceneScale","scale":1,"callType":"async"}');
  return n;
};
</script></body></html>)";
        engine = std::shared_ptr<norvaso::webview::GtkWebView>(norvaso::webview::GtkWebView::create(128, 96));
        if (!engine) {
            return;
        }
        world = std::make_unique<TestWorld>(engine, NVWebContentSettings{});
        world->manager.receiver = &receiver;
        world->webView.loadRequest({"file://" + (root / "www" / "bench.html").string(), {}});
        world->bridge.open();
        MainQueue::runUntil([&] { return !world->events.finished.empty(); }, std::chrono::seconds(30));
    }
    ~Page() {
        world.reset();
        engine.reset();
        fs::remove_all(root);
    }
    std::optional<std::string> evaluate(const std::string& script) {
        bool done = false;
        std::optional<std::string> out;
        world->webView.view().evaluate(script, [&](std::optional<std::string> value) {
            out = std::move(value);
            done = true;
        });
        MainQueue::runUntil([&] { return done; }, std::chrono::seconds(300));
        return out;
    }
    bool ready() const { return world && !world->events.finished.empty(); }

    fs::path root;
    std::shared_ptr<norvaso::webview::GtkWebView> engine;
    CountingReceiver receiver;
    std::unique_ptr<TestWorld> world;
};

void syncCalls(benchmark::State& state, bool ours) {
    Page& page = Page::get();
    if (!page.ready()) {
        state.SkipWithError("no web engine (run under xvfb-run)");
        return;
    }
    NVSDKWebView& sdk = page.world->webView.webViewController();
    if (!ours) {
        // The bare peer: the engine's dialog signal answered at once, no recognition, no lane.
        page.engine->setDialogHandler([](const norvaso::webview::ScriptDialog&, norvaso::webview::DialogCompletion done) {
            done(norvaso::webview::DialogAnswer{false, std::string("true")});
        });
    }
    double p50 = 0, p99 = 0;
    for (auto _ : state) {
        const auto text = page.evaluate("syncCalls(" + std::to_string(kCalls) + ")");
        Json::Value result;
        std::istringstream in(text.value_or("{}"));
        Json::CharReaderBuilder builder;
        std::string errors;
        Json::parseFromStream(builder, in, &result, &errors);
        state.SetIterationTime(result["total"].asDouble() / 1000.0);
        p50 = result["p50"].asDouble() * 1000.0;
        p99 = result["p99"].asDouble() * 1000.0;
    }
    page.engine->setDialogHandler([&sdk](const norvaso::webview::ScriptDialog& dialog,
                                         norvaso::webview::DialogCompletion done) { sdk.runDialog(dialog, std::move(done)); });
    state.counters["p50_us"] = p50;
    state.counters["p99_us"] = p99;
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_SyncCall_Ours(benchmark::State& state) { syncCalls(state, true); }
void BM_SyncCall_BarePrompt(benchmark::State& state) { syncCalls(state, false); }
BENCHMARK(BM_SyncCall_Ours)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncCall_BarePrompt)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void asyncPosts(benchmark::State& state, bool ours) {
    Page& page = Page::get();
    if (!page.ready()) {
        state.SkipWithError("no web engine (run under xvfb-run)");
        return;
    }
    auto* lane = dynamic_cast<NVWebKitLane*>(&page.world->bridge.lane());
    std::atomic<long> bare{0};
    if (!ours) {
        page.engine->setScriptMessageReceiver([&bare](const norvaso::webview::ScriptMessage&) { ++bare; });
    }
    for (auto _ : state) {
        const long startOurs = page.receiver.count;
        bare = 0;
        const auto start = std::chrono::steady_clock::now();
        page.evaluate("asyncPosts(" + std::to_string(kCalls) + ")");
        MainQueue::runUntil([&] { return ours ? page.receiver.count - startOurs >= kCalls : bare >= kCalls; },
                            std::chrono::seconds(300));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    page.engine->setScriptMessageReceiver(
        [lane](const norvaso::webview::ScriptMessage& message) { lane->didReceiveScriptMessage(message); });
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_AsyncPost_Ours(benchmark::State& state) { asyncPosts(state, true); }
void BM_AsyncPost_BareHandler(benchmark::State& state) { asyncPosts(state, false); }
BENCHMARK(BM_AsyncPost_Ours)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AsyncPost_BareHandler)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The scheme handler's own work: a client that keeps the body, as the engine's responder does.
struct KeepingClient : NVURLProtocolClient {
    void didReceiveResponse(const NVURLResponse&) override {}
    void didLoadData(std::string data) override { body = std::move(data); }
    void didFinishLoading() override {}
    void didFailWithError(const norvaso::foundation::PlatformError&) override {}
    std::string body;
};

struct ServedFiles {
    static ServedFiles& get() {
        static ServedFiles files;
        return files;
    }
    ServedFiles() {
        root = fs::temp_directory_path() / ("view_bridge_bench_res_" + std::to_string(::getpid()));
        fs::create_directories(root);
        std::string big(1 << 20, 'x');
        for (std::size_t i = 0; i < big.size(); ++i) {
            big[i] = static_cast<char>('a' + (i * 7919) % 26);
        }
        std::ofstream(root / "bigfile.js", std::ios::binary) << big;
        std::ofstream(root / "library.js", std::ios::binary) << norvaso::view::quorvelJavaScript();
    }
    ~ServedFiles() { fs::remove_all(root); }
    fs::path root;
};

std::string plainRead(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::string out(static_cast<std::size_t>(fs::file_size(path)), '\0');
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = ::read(fd, out.data() + done, out.size() - done);
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return out;
}

void serve(benchmark::State& state, const std::string& url, const std::string& peerFile, bool ours) {
    ServedFiles& files = ServedFiles::get();
    for (auto _ : state) {
        if (ours) {
            KeepingClient client;
            NVURLProtocol protocol({url, {}}, client, {{files.root.string()}, true});
            protocol.startLoading();
            benchmark::DoNotOptimize(client.body.data());
        } else {
            std::string body = plainRead(files.root / peerFile);
            benchmark::DoNotOptimize(body.data());
        }
    }
}

void BM_ServeLibrary_Ours(benchmark::State& state) { serve(state, "quorvel://quorvel.js", "library.js", true); }
void BM_ServeLibrary_Read(benchmark::State& state) { serve(state, "quorvel://quorvel.js", "library.js", false); }
void BM_ServeBundleFile_Ours(benchmark::State& state) { serve(state, "quorvel://bigfile.js", "bigfile.js", true); }
void BM_ServeBundleFile_Read(benchmark::State& state) { serve(state, "quorvel://bigfile.js", "bigfile.js", false); }
BENCHMARK(BM_ServeLibrary_Ours);
BENCHMARK(BM_ServeLibrary_Read);
BENCHMARK(BM_ServeBundleFile_Ours);
BENCHMARK(BM_ServeBundleFile_Read);

}  // namespace

int main(int argc, char** argv) {
    const int status = norvaso::bench::runWithSideRatios(
        argc, argv,
        [](const std::string& kernel) {
            if (kernel == "SyncCall") return 1.25;
            return 1.5;
        },
        [](norvaso::bench::SideRatioReporter& reporter) {
            reporter.note("sync call p50/p99 (us): ours " +
                          std::to_string(reporter.counter("BM_SyncCall_Ours", "p50_us")) + "/" +
                          std::to_string(reporter.counter("BM_SyncCall_Ours", "p99_us")) +
                          ", bare prompt " +
                          std::to_string(reporter.counter("BM_SyncCall_BarePrompt", "p50_us")) +
                          "/" +
                          std::to_string(reporter.counter("BM_SyncCall_BarePrompt", "p99_us")));
        });
    // The page and its engine go before the process ends, on the main thread.
    Page::holder().reset();
    return status;
}
