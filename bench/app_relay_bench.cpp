// The application's relay, in one run (under xvfb-run):
//  - 1,000 AR.platform.sendJSONObject calls of a world relayed to the start page's callback
//    (world web view, AR view, controller notification, plug-in, shell result), against 1,000
//    bare shell exec -> result round trips of the same page to a plug-in that answers at once.
//    Both start with one script evaluated in the page and end when the page reports its
//    1,000th callback. Goal: at most 1.5.
//  - Time from the page's "open" to the first presented AR frame showing the camera picture, 5
//    cold runs; against the same run's view-alone first frame (the view made and started, to
//    its first camera frame) plus the shell's start-page load. Goal: at most 1.1.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/app_delegate.h"
#include "app/norvaso_plugin.h"
#include "app/quorvel_view_adapter.h"
#include "bench/side_ratio_reporter.h"
#include "platform/ios/base/console.h"
#include "platform/shims/authorization/permission_store.h"
#include "platform/shims/capture/capture_session.h"
#include "platform/shims/device/device_profile.h"
#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/foundation/bundle.h"
#include "platform/shims/quartzcore/layer.h"
#include "platform/shims/shell/web_shell.h"
#include "platform/shims/uikit/uikit.h"
#include "platform/shims/webview/gtk_web_view.h"
#include "view/layout_manager.h"
#include "view/quorvel_manager.h"
#include "view/quorvel_view.h"

namespace {

namespace fs = std::filesystem;
using norvaso::dispatch::MainQueue;
using Clock = std::chrono::steady_clock;
constexpr int kCalls = 1000;
constexpr int kWidth = 160, kHeight = 120;

// The start page: the echo round trips, the world opened, its relayed objects counted. Each
// finished step reports to the bench plug-in's "done".
const char* kStartPage = R"(<!DOCTYPE html><html><body><script>
var done = function (what) { CellomarShell.exec("Bench", "done", [what], null, null); };
var plugin = function (action, args, ok, fail) { CellomarShell.exec("NorvasoPlugin", action, args, ok, fail); };
window.startEcho = function (n) {
  var got = 0;
  for (var i = 0; i < n; i++) {
    CellomarShell.exec("Bench", "echo", [i], function () { if (++got === n) { done("echo"); } }, null);
  }
};
var relayed = 0, wanted = -1;
window.openWorld = function () {
  plugin("isDeviceSupported", [["image_tracking"]], function () {
    plugin("onJSONObjectReceived", [], function (o) {
      if (o && o.event === "ready") { done("ready"); }
      else if (++relayed === wanted) { done("relay"); }
    }, null);
    plugin("open", [{ QuorvelWorldURL: "www/world.html", RequiredFeatures: ["image_tracking"],
                      StartupConfiguration: { camera_position: "back" } }], null, function () { done("failed"); });
  }, function () { done("unsupported"); });
};
window.startRelay = function (n) {
  relayed = 0;
  wanted = n;
  plugin("callJavascript", ["for (var i = 0; i < " + n + "; i++) { AR.platform.sendJSONObject({ i: i }); }"], null, null);
};
</script></body></html>)";
const char* kWorld = R"(<!DOCTYPE html><html><body><script>
AR.platform.sendJSONObject({ event: "ready" });
</script></body></html>)";

// Answers "echo" at once and notes what the page reports done.
class BenchPlugin : public norvaso::shell::Plugin {
  public:
    static std::string& lastDone() {
        static std::string value;
        return value;
    }
    BenchPlugin() {
        registerAction("echo", [this](const norvaso::shell::Command& c) {
            commandDelegate()->sendPluginResult(norvaso::shell::PluginResult::make(norvaso::shell::PluginResult::kOK),
                                                c.callbackId);
        });
        registerAction("done", [](const norvaso::shell::Command& c) {
            lastDone() = c.count() > 0 && c.arguments[0].isString() ? c.arguments[0].asString() : "?";
        });
    }
};

bool waitDone(const std::string& what, std::chrono::seconds limit = std::chrono::seconds(60)) {
    return MainQueue::runUntil([&] { return BenchPlugin::lastDone() == what; }, limit);
}

// The process's device, bundle and camera clip, made once.
struct Setting {
    static Setting& get() {
        static Setting setting;
        return setting;
    }
    Setting() {
        MainQueue::becomeMainThread();
        norvaso::ios::setConsoleSink([](const std::string&) {});
        folder = fs::temp_directory_path() / ("app_relay_bench_" + std::to_string(::getpid()));
        fs::create_directories(folder / "bundle" / "www");
        std::ofstream(folder / "bundle" / "Info.json") << R"({"CFBundleName": "Bench"})";
        std::ofstream(folder / "bundle" / "www" / "index.html") << kStartPage;
        std::ofstream(folder / "bundle" / "www" / "world.html") << kWorld;
        clip = (folder / "camera.mp4").string();
        const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=0x3080c0:size=160x120:rate=30 "
                                    "-frames:v 30 -pix_fmt yuv420p -c:v libx264 '" + clip + "'";
        if (std::system(command.c_str()) != 0 || !norvaso::webview::GtkWebView::create(16, 16)) return;

        auto profile = norvaso::device::DeviceProfile::defaultProfile();
        profile.screenWidth = kWidth;
        profile.screenHeight = kHeight;
        profile.screenScale = 1;
        norvaso::device::setCurrentProfile(profile);
        norvaso::uikit::UIScreen::setMainScreenBounds({double(kWidth), double(kHeight)});
        norvaso::uikit::UIScreen::setMainScreenScale(1);
        auto store = std::make_shared<norvaso::authorization::PermissionStore>();
        store->setStatus(norvaso::authorization::Permission::Camera, norvaso::authorization::kAuthorized);
        norvaso::authorization::PermissionStore::setShared(store);
        norvaso::capture::installRecordedVideo({clip, norvaso::capture::DeliveryClock::RealTime, true});
        NVQuorvelManagerEnvironment environment = NVQuorvelManager::environment();
        environment.mainBundlePath = (folder / "bundle").string();
        NVQuorvelManager::setEnvironment(environment);
        auto bundle = norvaso::foundation::Bundle::bundleWithPath((folder / "bundle").string());
        if (!bundle.isSuccess()) return;
        NVNorvasoPlugin::setMainBundle(bundle.value);
        NVNorvasoPlugin::registerClass();
        norvaso::shell::PluginRegistry::shared().registerClass("BenchPlugin", [] { return std::make_shared<BenchPlugin>(); });
        norvaso::uikit::UIApplication::sharedApplication().setStatusBarOrientation(norvaso::uikit::UIInterfaceOrientationPortrait);
        norvaso::uikit::UIApplication::sharedApplication().becomeActive();
        ok = true;
    }
    ~Setting() { fs::remove_all(folder); }

    fs::path folder;
    std::string clip;
    bool ok = false;
};

// The clip's colour (0x3080c0) in the middle of a picture: the camera is shown.
bool showsCamera(const norvaso::gpu::RgbaImage& picture) {
    if (picture.width <= 0 || picture.height <= 0) return false;
    const std::uint8_t* p =
        picture.pixels.data() + (static_cast<std::size_t>(picture.height / 2) * picture.width + picture.width / 2) * 4;
    return p[2] > 150 && p[0] < 110;
}

// The view's GL layer, keeping what it presents; none before the view laid it out.
std::shared_ptr<norvaso::quartzcore::CAEAGLLayer> presentingLayer(NVQuorvelView& view) {
    auto render = view.quorvelManager().layoutManager().renderView();
    if (!render) return nullptr;
    auto layer = std::dynamic_pointer_cast<norvaso::quartzcore::CAEAGLLayer>(render->layer());
    if (layer) layer->setKeepsPresentedFrames(true);
    return layer;
}

// Polls until the view presents the camera picture; false after 30 s.
bool waitForCameraFrame(const std::function<NVQuorvelView*()>& view) {
    return MainQueue::runUntil(
        [&] {
            NVQuorvelView* current = view();
            auto layer = current ? presentingLayer(*current) : nullptr;
            auto frame = layer ? layer->lastPresentedFrame() : std::nullopt;
            return frame && showsCamera(*frame);
        },
        std::chrono::seconds(30));
}

// The application: a shell with the start page loaded.
struct App {
    App() {
        const Setting& setting = Setting::get();
        std::string problem;
        auto configuration = norvaso::shell::ShellConfiguration::fromText(
            R"({"startPage": "index.html", "plugins": {"NorvasoPlugin": "NVNorvasoPlugin", "Bench": "BenchPlugin"}})",
            &problem);
        std::shared_ptr<norvaso::webview::WebViewBackend> page =
            norvaso::webview::GtkWebView::createIsolated(kWidth, kHeight);
        if (!configuration || !page) return;
        const Clock::time_point start = Clock::now();
        shell = std::make_shared<norvaso::shell::WebShell>(page, (setting.folder / "bundle" / "www").string(),
                                                           *configuration);
        delegate.didFinishLaunchingWithOptions(*shell, Json::Value());
        loaded = MainQueue::runUntil([&] { return shell->startPageLoaded() || shell->startPageFailed(); },
                                     std::chrono::seconds(30)) &&
                 shell->startPageLoaded();
        loadSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    ~App() {
        if (!shell) return;
        if (auto plugin = std::dynamic_pointer_cast<NVNorvasoPlugin>(shell->plugin("NorvasoPlugin"))) {
            plugin->removeNotificationObserver();
            if (shell->rootViewController()) shell->rootViewController()->setPresentedViewController(nullptr);
            plugin->arViewController.reset();
        }
        shell.reset();
        norvaso::dispatch::drainMainQueue();
        MainQueue::runUntil([] { return false; }, std::chrono::milliseconds(50));
    }
    void run(const std::string& script) {
        BenchPlugin::lastDone().clear();
        shell->webView().evaluate(script, [](std::optional<std::string>) {});
    }
    NVQuorvelView* arView() {
        auto plugin = std::dynamic_pointer_cast<NVNorvasoPlugin>(shell->plugin("NorvasoPlugin"));
        if (!plugin || !plugin->arViewController) return nullptr;
        auto* adapter = dynamic_cast<NVQuorvelViewAdapter*>(plugin->arViewController->quorvelViewHandle().get());
        return adapter ? &adapter->view() : nullptr;
    }

    std::shared_ptr<norvaso::shell::WebShell> shell;
    AppDelegate delegate;
    bool loaded = false;
    double loadSeconds = 0;
};

// One application with its world open for the relay pair.
std::unique_ptr<App>& relayApp() {
    static std::unique_ptr<App> app;
    return app;
}

App* openRelayApp(benchmark::State& state) {
    if (!Setting::get().ok) {
        state.SkipWithError("no clip or no web engine (run under xvfb-run)");
        return nullptr;
    }
    if (!relayApp()) {
        relayApp() = std::make_unique<App>();
        if (relayApp()->loaded) {
            relayApp()->run("openWorld()");
            if (!waitDone("ready")) relayApp()->loaded = false;
        }
    }
    if (!relayApp()->loaded) {
        state.SkipWithError("the start page or the world did not load");
        return nullptr;
    }
    return relayApp().get();
}

void BM_Relay_Ours(benchmark::State& state) {
    App* app = openRelayApp(state);
    if (app == nullptr) return;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        app->run("startRelay(" + std::to_string(kCalls) + ")");
        if (!waitDone("relay", std::chrono::seconds(120))) {
            state.SkipWithError("not every object reached the page");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

void BM_Relay_ShellRoundTrips(benchmark::State& state) {
    App* app = openRelayApp(state);
    if (app == nullptr) return;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        app->run("startEcho(" + std::to_string(kCalls) + ")");
        if (!waitDone("echo", std::chrono::seconds(120))) {
            state.SkipWithError("not every round trip came back");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

void BM_FirstFrame_Ours(benchmark::State& state) {
    if (!Setting::get().ok) {
        state.SkipWithError("no clip or no web engine (run under xvfb-run)");
        return;
    }
    relayApp().reset();
    for (auto _ : state) {
        App app;
        if (!app.loaded) {
            state.SkipWithError("the start page did not load");
            return;
        }
        const Clock::time_point start = Clock::now();
        app.run("openWorld()");
        if (!waitForCameraFrame([&] { return app.arView(); })) {
            state.SkipWithError("no camera frame within 30 s");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

// The AR view alone to its first camera frame, plus the start page's load in a fresh shell.
void BM_FirstFrame_ViewAndStartPage(benchmark::State& state) {
    if (!Setting::get().ok) {
        state.SkipWithError("no clip or no web engine (run under xvfb-run)");
        return;
    }
    relayApp().reset();
    double view = 0, page = 0;
    for (auto _ : state) {
        double loadSeconds = 0;
        {
            App app;
            if (!app.loaded) {
                state.SkipWithError("the start page did not load");
                return;
            }
            loadSeconds = app.loadSeconds;
        }
        const Clock::time_point start = Clock::now();
        auto arView = NVQuorvelView::create({{0, 0}, {double(kWidth), double(kHeight)}});
        arView->start(nullptr, nullptr);
        if (!waitForCameraFrame([&] { return arView.get(); })) {
            state.SkipWithError("no camera frame within 30 s");
            return;
        }
        const double viewSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        arView.reset();
        norvaso::dispatch::drainMainQueue();
        MainQueue::runUntil([] { return false; }, std::chrono::milliseconds(50));
        state.SetIterationTime(viewSeconds + loadSeconds);
        view += viewSeconds;
        page += loadSeconds;
    }
    state.counters["view_ms"] = 1000 * view / state.iterations();
    state.counters["start_page_ms"] = 1000 * page / state.iterations();
}

BENCHMARK(BM_Relay_Ours)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Relay_ShellRoundTrips)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrame_Ours)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrame_ViewAndStartPage)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const int status = norvaso::bench::runWithSideRatios(
        argc, argv, [](const std::string& kernel) { return kernel == "Relay" ? 1.5 : 1.1; });
    relayApp().reset();
    return status;
}
