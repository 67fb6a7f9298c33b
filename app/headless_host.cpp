#include "app/headless_host.h"

#include <json/writer.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/app_delegate.h"
#include "app/event_redaction.h"
#include "app/html_layer_compositor.h"
#include "app/motion_replay.h"
#include "app/norvaso_plugin.h"
#include "app/page_touches.h"
#include "app/platform_call_log.h"
#include "app/quorvel_view_adapter.h"
#include "platform/ios/base/console.h"
#include "platform/shims/authorization/permission_store.h"
#include "platform/shims/capture/capture_session.h"
#include "platform/shims/device/device_profile.h"
#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/foundation/url.h"
#include "app/frame_writer.h"
#include "gpu/png_file.h"
#include "platform/shims/location/location.h"
#include "platform/shims/location/track.h"
#include "platform/shims/photos/photo_library.h"
#include "platform/shims/quartzcore/display_link.h"
#include "platform/shims/quartzcore/layer.h"
#include "platform/shims/shell/web_shell.h"
#include "platform/shims/uikit/uikit.h"
#include "platform/shims/webview/gtk_web_view.h"
#include "render/platform/rendering/opengles_rendering_system_wrappers.h"
#include "scene/core/quorvel.h"
#include "scene/core/quorvel_engine.h"
#include "scene/core/scene_clock.h"
#include "view/layout_manager.h"
#include "view/callbacks/ios_callback_interface.h"
#include "view/manager_callback_host.h"
#include "view/web/bridge.h"
#include "view/web/quorvel_web_view.h"

#ifndef NORVASO_SOURCE_DIR
#define NORVASO_SOURCE_DIR "."
#endif

namespace fs = std::filesystem;
using norvaso::foundation::PlatformError;
using norvaso::gpu::RgbaImage;

namespace {

using Clock = std::chrono::steady_clock;

// What a lock-step tick waits at most for the pages to settle (a page that keeps sending could
// hold it forever).
constexpr std::chrono::milliseconds kSettleBudget{5000};
constexpr std::chrono::milliseconds kSettleBudgetAfterOverrun{500};

// The run's event log: one JSON object a line, with its time, the frame being made (0 before the
// first), its kind and fields. Texts pass through redaction first: credentials and request
// headers (maskSecretMembers), the shell's message token and the user's home folder never reach
// the file. Lines may come from any thread (the console's lines do); each is written whole.
class EventLog {
  public:
    explicit EventLog(const std::string& path) : out_(path, std::ios::binary | std::ios::trunc), start_(Clock::now()) {
        const char* home = std::getenv("HOME");
        if (home != nullptr && std::string(home).size() > 1) {
            secrets_.emplace_back(home, "~");
        }
    }
    bool good() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<bool>(out_);
    }
    void addSecret(const std::string& secret, const std::string& shownAs) {
        if (!secret.empty()) secrets_.emplace_back(secret, shownAs);
    }
    double seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }
    void setFrame(long frame) { frame_ = frame; }
    void write(const std::string& kind, Json::Value fields) {
        if (!fields.isObject()) {
            // A bare text is the line's message.
            Json::Value object(Json::objectValue);
            if (!fields.isNull()) object["text"] = fields;
            fields = object;
        }
        fields["t"] = std::round(seconds() * 1000.0) / 1000.0;
        fields["frame"] = static_cast<Json::Int64>(frame_.load());
        fields["kind"] = kind;
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        writer["emitUTF8"] = true;
        const std::string line = redact(Json::writeString(writer, norvaso::app::boundedLogValue(fields)));
        // Console lines and the engine's steps are no exchange with a page.
        if (kind != "log" && kind != "engine") ++activity_;
        std::lock_guard<std::mutex> lock(mutex_);
        ++counts_[kind];
        if (!out_) return;
        out_ << line << '\n';
        out_.flush();
        if (!out_) writeError_ = errno;
    }
    // The error of the write that failed (0 when none did or the stream did not say).
    int writeError() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return writeError_;
    }
    std::map<std::string, long> counts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return counts_;
    }
    // Lines of the exchange between the engine, the pages and the application so far: a host
    // that waits for the pages to settle waits until this stands still.
    long activity() const { return activity_.load(); }

  private:
    std::string redact(std::string text) const {
        for (const auto& [secret, shown] : secrets_) {
            for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + shown.size())) {
                text.replace(at, secret.size(), shown);
            }
        }
        return text;
    }
    std::ofstream out_;
    int writeError_ = 0;
    Clock::time_point start_;
    std::vector<std::pair<std::string, std::string>> secrets_;
    std::atomic<long> frame_{0};
    std::atomic<long> activity_{0};
    mutable std::mutex mutex_;
    std::map<std::string, long> counts_;
};

// The shell with its page calls and results in the log.
class LoggingShell : public norvaso::shell::WebShell {
  public:
    LoggingShell(std::shared_ptr<norvaso::webview::WebViewBackend> webView, std::string www,
                 norvaso::shell::ShellConfiguration configuration, EventLog& log)
        : WebShell(std::move(webView), std::move(www), std::move(configuration)), log_(log) {}

  protected:
    void willExec(const std::string& callbackId, const std::string& service, const std::string& action,
                  const Json::Value& arguments) override {
        Json::Value fields(Json::objectValue);
        fields["callbackId"] = callbackId;
        fields["service"] = service;
        fields["action"] = action;
        fields["args"] = arguments;
        log_.write("exec", fields);
    }
    void didSend(const std::optional<norvaso::shell::PluginResult>& result, const std::string& callbackId) override {
        Json::Value fields(Json::objectValue);
        fields["callbackId"] = callbackId;
        if (result) {
            fields["status"] = result->status;
            fields["message"] = result->message;
            fields["keep"] = result->keepCallback;
        } else {
            fields["absent"] = true;
        }
        log_.write("result", fields);
    }

  private:
    EventLog& log_;
};

// In lock-step the scene engine's time is the display's: it moves only with the host's ticks, so
// an animation stands where the frame count puts it, not where the machine's speed does.
class TickSceneClock : public norvaso::sdk_core::SceneClock {
  public:
    void setSeconds(double seconds) { nanoseconds_ = std::llround(seconds * 1e9); }
    norvaso::sdk_core::SceneTime now() const override {
        const std::int64_t ns = nanoseconds_.load();
        return {ns / 1000000000, (ns % 1000000000) / 1000};
    }
    std::int64_t nowNanoseconds() const override { return nanoseconds_.load(); }

  private:
    // Before the first tick: the time of the first.
    std::atomic<std::int64_t> nanoseconds_{1000000000};
};

// The world's requests to the scene engine, as the bridge hands them on: one line per request,
// in the page's order, with its method key and a masked summary of its arguments.
class BridgeRequestLog : public NVBridgeRequestObserver {
  public:
    explicit BridgeRequestLog(EventLog& log) : log_(log) {}
    void bridgeWillForwardRequest(const std::string& text, bool synchronous) override {
        for (const Json::Value& entry : norvaso::app::summarizeBridgeRequests(text)) {
            log_.write(synchronous ? "bridge.sync" : "bridge.async", entry);
        }
    }

  private:
    EventLog& log_;
};

// The view's reports of a world run without application pages.
class WorldEvents : public NVQuorvelViewEvents {
  public:
    explicit WorldEvents(EventLog& log) : log_(log) {}
    bool loaded = false;
    // Seconds after the log began at which the world first loaded.
    double loadedAt = 0;
    // The failures reported, as the application's error handler would count them.
    std::atomic<long> errors{0};
    void didFinishLoadQuorvelWorldNavigation(const std::shared_ptr<NVNavigation>& navigation) override {
        if (!loaded) loadedAt = log_.seconds();
        loaded = true;
        Json::Value f(Json::objectValue);
        f["name"] = "worldLoaded";
        if (navigation && navigation->finalURL()) f["url"] = *navigation->finalURL();
        log_.write("delegate", f);
    }
    void didFailToLoadQuorvelWorldNavigation(const std::shared_ptr<NVNavigation>&, const PlatformError& e) override {
        error("worldFailed", e);
    }
    void invokedURL(const std::string& url) override {
        Json::Value f(Json::objectValue);
        f["name"] = "invokedURL";
        f["url"] = url;
        log_.write("delegate", f);
    }
    void receivedJSONObject(const Json::Value& object) override {
        Json::Value f(Json::objectValue);
        f["name"] = "JSONObject";
        f["object"] = object;
        log_.write("delegate", f);
    }
    void didCaptureScreenWithContext(const Json::Value& context) override {
        Json::Value f(Json::objectValue);
        f["name"] = "screenshot";
        f["context"] = context;
        log_.write("delegate", f);
    }
    void didFailCaptureScreenWithError(const PlatformError& e) override { error("screenshotFailed", e); }
    void needsDeviceSensorCalibration() override {}
    void finishedDeviceSensorsCalibration() override {}
    void didEncounterInternalWarning(const PlatformError&) override {}
    void didEncounterInternalError(const PlatformError& e) override { error("internalError", e); }

  private:
    void error(const char* name, const PlatformError& e) {
        ++errors;
        Json::Value f(Json::objectValue);
        f["name"] = name;
        f["error"] = NVErrorToJSON(e);
        log_.write("error", f);
    }
    EventLog& log_;
};

// Lays `top` over `base` (straight alpha), nearest pixels when the sizes differ.
void composite(RgbaImage& base, const norvaso::webview::RgbaSnapshot& top) {
    if (top.width <= 0 || top.height <= 0 || top.pixels.size() < static_cast<std::size_t>(top.width) * top.height * 4) {
        return;
    }
    for (int y = 0; y < base.height; ++y) {
        const int sy = static_cast<int>(static_cast<long>(y) * top.height / base.height);
        for (int x = 0; x < base.width; ++x) {
            const int sx = static_cast<int>(static_cast<long>(x) * top.width / base.width);
            const std::uint8_t* s = top.pixels.data() + (static_cast<std::size_t>(sy) * top.width + sx) * 4;
            std::uint8_t* d = base.pixels.data() + (static_cast<std::size_t>(y) * base.width + x) * 4;
            const unsigned a = s[3];
            for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>((s[c] * a + d[c] * (255 - a) + 127) / 255);
            d[3] = 255;
        }
    }
}

std::optional<norvaso::webview::RgbaSnapshot> snapshotOf(norvaso::webview::WebViewBackend& view) {
    return webViewSnapshot(view, std::chrono::seconds(5));
}

// A relative path below `root` for a page's screenshot name; none for names that would leave it.
std::optional<fs::path> confinedPath(const fs::path& root, const std::string& relative) {
    if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string::npos) return std::nullopt;
    const fs::path path(relative);
    for (const auto& part : path) {
        if (part == "..") return std::nullopt;
    }
    return root / path;
}

class Host {
  public:
    explicit Host(const NVHostOptions& options) : options_(options) {}
    int run();

  private:
    bool prepare(std::string& problem);
    std::shared_ptr<NVQuorvelViewPort> currentPort();
    NVQuorvelViewAdapter* currentView();
    // In lock-step: runs the main loop until the shown AR view's render loop has no frame queued
    // or drawing (at most `timeout`); at once without an AR view.
    void awaitRenderLoop(std::chrono::milliseconds timeout);
    // In lock-step, around a tick: runs the main loop until the render loop is idle, the engine's
    // calls to the main thread have run, the world's page has loaded, every page (the world's and
    // the start page) has answered what it was sent and the requests they sent meanwhile have
    // run; again while that brought more, for at most `budget`. So what a page does in answer to
    // the engine lands in the same tick at any load of the machine.
    void settle(std::chrono::milliseconds budget);
    // True when the render loop is idle and no engine call waits for the main thread.
    bool quiet(NVQuorvelManager* manager);
    // Runs the main loop while the world's page loads, for at most what is left of the run's
    // load budget.
    void awaitWorldLoad(NVQuorvelManager* manager);
    // The host's touch screen: a tap of the script reaches the AR view (its touch forwarding,
    // which hands it to the scene engine) and the world's page, as the page's touch events.
    void deliverTap(const NVHostTap& tap);
    // Destroys the world's scene objects while its page runs and waits for the page's answers.
    void closeWorld();
    RgbaImage composeFrame();
    // A page's screenshot request: answered with the first frame drawn after it (takeScreenshots).
    struct ScreenshotRequest {
        // The frame being made when it came: that frame was drawn before it.
        long askedDuring = 0;
        long captureMode = 0;
        long saveMode = 0;
        unsigned long saveOptions = 0;
        Json::Value context;
        std::weak_ptr<NVQuorvelViewEvents> events;
    };
    // Answers the requests made before frame `frame` (the picture) was drawn.
    void takeScreenshots(const RgbaImage& picture, long frame);
    void screenshot(const RgbaImage& picture, const ScreenshotRequest& request, NVQuorvelViewEvents& events);
    int finish(std::string reason, bool success);
    // Takes the frame writer's count (and the time of the first frame) and reports the frame it
    // could not write, once.
    void noteWrittenFrames();

    const NVHostOptions& options_;
    fs::path out_;
    std::string bundleRoot_;
    std::string www_;
    std::string contentRoot_;
    std::unique_ptr<EventLog> log_;
    std::vector<NVHostTap> taps_;
    std::vector<norvaso::location::CLLocation> track_;
    std::optional<NVHostMotionReplay> motion_;
    std::shared_ptr<LoggingShell> shell_;
    std::unique_ptr<AppDelegate> delegate_;
    std::shared_ptr<NVQuorvelViewPort> worldView_;
    std::shared_ptr<WorldEvents> worldEvents_;
    std::vector<std::shared_ptr<norvaso::foundation::NotificationToken>> observers_;
    RgbaImage lastFrame_;
    // Frames are written on the writer's thread while the next is made; the pixels of the frame
    // before are the next frame's, so no frame starts on fresh memory.
    NVFrameWriter frameWriter_;
    std::vector<std::uint8_t> spareFrame_;
    bool frameFailureLogged_ = false;
    // Main thread only.
    std::vector<ScreenshotRequest> screenshotRequests_;
    // The scene engine's time in lock-step; null in real time.
    std::shared_ptr<TickSceneClock> tickClock_;
    // The frame being made (0 before the first).
    long frame_ = 0;
    long written_ = 0;
    bool worldLoaded_ = false;
    std::atomic<long> errors_{0};
    Json::Value firstTimes_{Json::objectValue};
    // The fingers down: the platform's touch object and the page's view of it.
    std::map<long, std::pair<std::shared_ptr<norvaso::uikit::UITouch>, NVPageTouch>> touches_;
    // What a lock-step run waits in all for world pages that keep loading (a load that never
    // ends must not hold every tick).
    Clock::duration loadWaitLeft_ = std::chrono::seconds(60);
    bool settleWarned_ = false;
    // Set from the capture session's thread when the recorded camera failed.
    std::atomic<bool> cameraFailed_{false};
    std::mutex cameraMutex_;
    std::string cameraProblem_;
};

bool Host::prepare(std::string& problem) {
    out_ = fs::path(options_.out);
    if (options_.mode == NVHostOptions::Mode::App) {
        const fs::path www = options_.www.empty() ? fs::path(NORVASO_SOURCE_DIR) / "app" / "www" : fs::path(options_.www);
        std::error_code ec;
        const fs::path canonical = fs::canonical(www, ec);
        if (ec || !fs::is_regular_file(canonical / "index.html")) {
            problem = www.string() + " holds no index.html";
            return false;
        }
        www_ = canonical.string();
        bundleRoot_ = canonical.parent_path().string();
        contentRoot_ = bundleRoot_;
    }
    std::error_code ec;
    fs::create_directories(out_ / "frames", ec);
    fs::create_directories(out_ / "screenshots", ec);
    if (!fs::is_directory(out_ / "frames") || !fs::is_directory(out_ / "screenshots")) {
        problem = "cannot make the output folders below " + options_.out;
        return false;
    }
    // What an earlier run left: a page's screenshot that must not overwrite would fail on it.
    for (const char* folder : {"frames", "screenshots"}) {
        for (const auto& stale : fs::directory_iterator(out_ / folder)) {
            fs::remove_all(stale.path(), ec);
        }
    }
    log_ = std::make_unique<EventLog>((out_ / "events.jsonl").string());
    if (!log_->good()) {
        problem = "cannot write " + (out_ / "events.jsonl").string();
        return false;
    }
    auto readFile = [&](const std::string& path, std::string& text) {
        std::ifstream in(path, std::ios::binary);
        if (!in || fs::is_directory(path)) {
            problem = "cannot read " + path;
            return false;
        }
        std::ostringstream s;
        s << in.rdbuf();
        text = s.str();
        return true;
    };
    if (!options_.taps.empty()) {
        std::string text;
        if (!readFile(options_.taps, text)) return false;
        auto taps = NVReadTapScript(text, &problem);
        if (!taps) {
            problem = options_.taps + ": " + problem;
            return false;
        }
        taps_ = *taps;
    }
    if (!options_.locationFile.empty()) {
        auto track = norvaso::location::readTrackFile(options_.locationFile);
        if (!track.isSuccess()) {
            problem = options_.locationFile + ": " + track.status.error.getMessage();
            return false;
        }
        track_ = track.value;
    } else if (options_.location) {
        norvaso::location::CLLocation fix;
        fix.latitude = options_.location->latitude;
        fix.longitude = options_.location->longitude;
        fix.altitude = options_.location->altitude;
        fix.horizontalAccuracy = options_.location->accuracy;
        fix.verticalAccuracy = options_.location->accuracy;
        track_.push_back(fix);
    }
    if (!options_.motion.empty()) {
        motion_ = NVHostMotionReplay::load(options_.motion, &problem);
        if (!motion_) {
            problem = "--motion: " + problem;
            return false;
        }
    }
    auto profile = norvaso::device::DeviceProfile::defaultProfile();
    if (!options_.profile.empty()) {
        auto loaded = norvaso::device::DeviceProfile::load(options_.profile);
        if (!loaded.isSuccess()) {
            problem = options_.profile + ": " + loaded.status.error.getMessage();
            return false;
        }
        profile = loaded.value;
    }
    if (!options_.catalogue.empty()) profile.cameraCatalogue = options_.catalogue;
    profile.screenWidth = options_.width;
    profile.screenHeight = options_.height;
    profile.screenScale = options_.scale;
    norvaso::device::setCurrentProfile(profile);
    norvaso::uikit::UIScreen::setMainScreenBounds({static_cast<double>(options_.width), static_cast<double>(options_.height)});
    norvaso::uikit::UIScreen::setMainScreenScale(options_.scale);
    if (!options_.camera.empty()) {
        if (!fs::is_regular_file(options_.camera)) {
            problem = "--camera: " + options_.camera + " is not a file";
            return false;
        }
        // In lock-step the clip moves with the display ticks, so two runs see the same frames.
        norvaso::capture::installRecordedVideo({options_.camera,
                                                options_.lockstep ? norvaso::capture::DeliveryClock::LockStep
                                                                  : norvaso::capture::DeliveryClock::RealTime,
                                                options_.loop});
    }
    if (motion_) motion_->install(options_.lockstep);
    auto store = norvaso::authorization::PermissionStore::shared();
    for (const auto& [name, granted] : options_.permissions) {
        using norvaso::authorization::Permission;
        const Permission permission = name == "camera" ? Permission::Camera
                                      : name == "location" ? Permission::Location
                                                           : Permission::Photos;
        const int status = !granted ? norvaso::authorization::kDenied
                           : permission == Permission::Location ? norvaso::authorization::kAuthorizedWhenInUse
                                                                : norvaso::authorization::kAuthorized;
        store->setStatus(permission, status);
    }
    norvaso::photos::PhotoLibrary::shared().setFolder((out_ / "screenshots" / "library").string());
    NVQuorvelManagerEnvironment environment = NVQuorvelManager::environment();
    // Each step of building and freeing an AR view's engine, for the log.
    environment.trace = [this](const std::string& step) {
        if (!log_) return;
        Json::Value f(Json::objectValue);
        f["step"] = step;
        log_->write("engine", f);
    };
    environment.bridgeRequestObserver = std::make_shared<BridgeRequestLog>(*log_);
    if (options_.lockstep) tickClock_ = std::make_shared<TickSceneClock>();
    environment.sceneClock = tickClock_;
    // Each call of the engine into the platform, for the log, written on the calling thread
    // (the log takes lines from any thread).
    environment.makePlatformCallbacks = [this](NVQuorvelManager& manager) {
        return std::make_unique<norvaso::app::NVPlatformCallLog>(
            norvaso::ios_sdk::makeiOSCallbackInterface(manager),
            [this](Json::Value call) { log_->write("platform", std::move(call)); });
    };
    environment.mainBundlePath = options_.mode == NVHostOptions::Mode::App ? bundleRoot_ : std::string();
    // A world run from a file stands where an application's bundle would: its targets and
    // collections load from its own folder, which the SDK's resource manager and the dataset
    // loader would refuse otherwise.
    if (options_.mode != NVHostOptions::Mode::App && !norvaso::foundation::Url::fromString(options_.world)) {
        std::error_code ec;
        const fs::path world = fs::canonical(options_.world, ec);
        if (!ec && fs::is_regular_file(world)) environment.mainBundlePath = world.parent_path().string();
    }
    NVQuorvelManager::setEnvironment(environment);
    return true;
}

std::shared_ptr<NVQuorvelViewPort> Host::currentPort() {
    std::shared_ptr<NVQuorvelViewPort> port = worldView_;
    if (!port && shell_) {
        auto plugin = std::dynamic_pointer_cast<NVNorvasoPlugin>(shell_->plugin("NorvasoPlugin"));
        if (plugin && plugin->arViewController && plugin->arViewController->presentingViewController()) {
            port = plugin->arViewController->quorvelViewHandle();
        }
    }
    return port;
}

NVQuorvelViewAdapter* Host::currentView() { return dynamic_cast<NVQuorvelViewAdapter*>(currentPort().get()); }

void Host::awaitRenderLoop(std::chrono::milliseconds timeout) {
    // Held while waiting: the page may close the view from the main loop meanwhile.
    const std::shared_ptr<NVQuorvelViewPort> port = currentPort();
    auto* adapter = dynamic_cast<NVQuorvelViewAdapter*>(port.get());
    if (adapter == nullptr) return;
    NVQuorvelManager& manager = adapter->view().quorvelManager();
    const auto& system = manager.renderingSystem();
    const std::shared_ptr<NVGCDDriver> driver = system ? system->getDriver() : nullptr;
    if (driver) {
        norvaso::dispatch::MainQueue::runUntil(
            [&] { return driver->renderGroup().wait(std::chrono::nanoseconds(0)); }, timeout);
    }
}

bool Host::quiet(NVQuorvelManager* manager) {
    if (manager == nullptr) return true;
    const auto& system = manager->renderingSystem();
    const std::shared_ptr<NVGCDDriver> driver = system ? system->getDriver() : nullptr;
    if (driver && !driver->renderGroup().wait(std::chrono::nanoseconds(0))) return false;
    if (auto* logged = dynamic_cast<norvaso::app::NVPlatformCallLog*>(manager->platformCallbacks())) {
        if (auto* platform = dynamic_cast<norvaso::ios_sdk::iOSCallbackInterface*>(&logged->wrapped())) {
            if (platform->queuedOperationCount() != 0) return false;
        }
    }
    return true;
}

void Host::awaitWorldLoad(NVQuorvelManager* manager) {
    NVQuorvelWebView* web = manager != nullptr ? manager->quorvelWebView() : nullptr;
    if (web == nullptr || loadWaitLeft_ <= Clock::duration::zero()) return;
    auto loading = [web] { return web->navigation() && web->navigation()->isLoading(); };
    if (!loading()) return;
    const auto from = Clock::now();
    norvaso::dispatch::MainQueue::runUntil([&] { return !loading(); },
                                           std::chrono::duration_cast<std::chrono::nanoseconds>(loadWaitLeft_));
    loadWaitLeft_ -= std::min(loadWaitLeft_, Clock::now() - from);
    if (loadWaitLeft_ <= Clock::duration::zero()) {
        log_->write("log", Json::Value("lock-step: the world's page is still loading; the ticks go on without it"));
    }
}

void Host::settle(std::chrono::milliseconds budget) {
    using norvaso::dispatch::MainQueue;
    // A page that never stands still (it sends all the time) held one tick for the whole budget:
    // later ticks wait less for it, so the run still ends.
    if (settleWarned_) budget = std::min(budget, kSettleBudgetAfterOverrun);
    auto deadline = Clock::now() + budget;
    auto left = [&] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(deadline - Clock::now(), Clock::duration::zero()));
    };
    for (;;) {
        const long before = log_->activity();
        // Held while waiting: the page may close the view from the main loop meanwhile.
        const std::shared_ptr<NVQuorvelViewPort> port = currentPort();
        auto* adapter = dynamic_cast<NVQuorvelViewAdapter*>(port.get());
        NVQuorvelManager* manager = adapter != nullptr ? &adapter->view().quorvelManager() : nullptr;
        // A page that is loading answers nothing yet: the load is waited for first, on a budget of
        // its own (a slow machine takes seconds for it, which the exchanges must not use up).
        const auto loadFrom = Clock::now();
        awaitWorldLoad(manager);
        deadline += Clock::now() - loadFrom;
        MainQueue::runUntil([&] { return quiet(manager); }, left());
        // The bridge queue never waits for the main thread (a page's synchronous call waits on
        // it from there too).
        auto runRequests = [&] {
            if (manager == nullptr || currentPort() != port) return;
            if (const std::shared_ptr<norvaso::dispatch::Queue> requests = manager->bridgeQueue()) requests->sync([] {});
        };
        runRequests();
        // Every page answers: what it was sent runs in its timers, and its messages come back
        // before the answer.
        auto waiting = std::make_shared<int>(0);
        auto ask = [&](norvaso::webview::WebViewBackend* view) {
            auto* page = dynamic_cast<norvaso::webview::GtkWebView*>(view);
            if (page == nullptr) return;
            ++*waiting;
            page->awaitPageTimers([waiting](bool) { --*waiting; });
        };
        if (manager != nullptr && manager->quorvelWebView()) ask(&manager->quorvelWebView()->view());
        if (shell_) ask(&shell_->webView());
        MainQueue::runUntil([&] { return *waiting == 0; }, left());
        runRequests();
        // Work handed to the main thread meanwhile (a location fix on its way to the engine, a
        // service started from the bridge queue) runs before the tick too.
        const std::size_t ran = norvaso::dispatch::drainMainQueue();
        if (ran == 0 && log_->activity() == before && *waiting == 0 && quiet(manager)) return;
        if (Clock::now() >= deadline) {
            if (!settleWarned_) {
                settleWarned_ = true;
                log_->write("log", Json::Value("lock-step: the pages did not settle within " +
                                               std::to_string(budget.count()) + " ms at frame " +
                                               std::to_string(frame_) +
                                               "; from now on their answers may land in other ticks than in another run"));
            }
            return;
        }
    }
}

void Host::deliverTap(const NVHostTap& tap) {
    auto* adapter = currentView();
    if (adapter == nullptr) return;
    NVQuorvelView& view = adapter->view();
    auto& [touch, page] = touches_[tap.id];
    if (!touch) {
        touch = std::make_shared<norvaso::uikit::UITouch>(norvaso::quartzcore::CGPoint{tap.x, tap.y});
        page = {tap.id, tap.x, tap.y, tap.x, tap.y};
    }
    touch->setLocation({tap.x, tap.y});
    page.x = tap.x;
    page.y = tap.y;
    const std::shared_ptr<norvaso::uikit::UITouch> changedTouch = touch;
    const NVPageTouch changed = page;
    const bool gone = tap.phase == NVHostTap::Phase::Ended || tap.phase == NVHostTap::Phase::Cancelled;
    if (gone) touches_.erase(tap.id);
    std::vector<NVPageTouch> down;
    for (const auto& [id, finger] : touches_) down.push_back(finger.second);
    // The page first, as the web view on top takes the touch; the forwarding sees it too.
    if (NVQuorvelWebView* web = view.quorvelManager().quorvelWebView()) {
        const NVPageTouchPhase phase = tap.phase == NVHostTap::Phase::Began   ? NVPageTouchPhase::Began
                                       : tap.phase == NVHostTap::Phase::Moved ? NVPageTouchPhase::Moved
                                       : tap.phase == NVHostTap::Phase::Ended ? NVPageTouchPhase::Ended
                                                                              : NVPageTouchPhase::Cancelled;
        web->view().evaluate(NVPageTouchScript(phase, changed, down));
    }
    const norvaso::uikit::UITouches set{changedTouch};
    auto& forwarding = view.touchForwardingRecognizer();
    switch (tap.phase) {
        case NVHostTap::Phase::Began: forwarding.touchesBegan(set); break;
        case NVHostTap::Phase::Moved: forwarding.touchesMoved(set); break;
        case NVHostTap::Phase::Ended: forwarding.touchesEnded(set); break;
        case NVHostTap::Phase::Cancelled: forwarding.touchesCancelled(set); break;
    }
}

void Host::closeWorld() {
    auto* adapter = currentView();
    norvaso::sdk_core::Quorvel* game = adapter != nullptr ? adapter->view().quorvelManager().quorvel() : nullptr;
    if (game == nullptr) return;
    {
        auto& engine = game->getEngine();
        norvaso::sdk_core::EngineLockGuard guard(engine);
        engine.destroyAll();
    }
    if (options_.lockstep) {
        settle(kSettleBudget);
    } else {
        norvaso::dispatch::MainQueue::runUntil([] { return false; }, std::chrono::milliseconds(200));
    }
}

RgbaImage Host::composeFrame() {
    RgbaImage frame;
    frame.pixels.swap(spareFrame_);
    frame.width = static_cast<int>(std::lround(options_.width * options_.scale));
    frame.height = static_cast<int>(std::lround(options_.height * options_.scale));
    frame.pixels.assign(static_cast<std::size_t>(frame.width) * frame.height * 4, 0);
    for (std::size_t i = 3; i < frame.pixels.size(); i += 4) frame.pixels[i] = 255;
    // Held for the whole picture: gathering the HTML drawables runs the main queue, where the
    // page may close the AR view.
    const std::shared_ptr<NVQuorvelViewPort> port = currentPort();
    auto* adapter = dynamic_cast<NVQuorvelViewAdapter*>(port.get());
    if (adapter != nullptr) {
        auto& manager = adapter->view().quorvelManager();
        if (auto render = manager.layoutManager().renderView()) {
            if (auto layer = std::dynamic_pointer_cast<norvaso::quartzcore::CAEAGLLayer>(render->layer())) {
                layer->setKeepsPresentedFrames(true);
                if (auto gl = layer->lastPresentedFrame()) {
                    norvaso::webview::RgbaSnapshot asSnapshot{gl->width, gl->height, gl->pixels};
                    composite(frame, asSnapshot);
                }
            }
        }
        if (auto html = manager.quorvelHtmlRendererManager()) {
            compositeHtmlDrawableLayers(frame, visibleHtmlDrawableLayers(*html, std::chrono::seconds(5)), options_.scale);
        }
        // Closed meanwhile: its manager is gone, the next frame shows the start page.
        if (currentPort() != port) return frame;
        if (auto* web = manager.quorvelWebView()) {
            if (auto shot = snapshotOf(web->view())) composite(frame, *shot);
        }
    } else if (shell_) {
        if (auto shot = snapshotOf(shell_->webView())) composite(frame, *shot);
    }
    return frame;
}

void Host::takeScreenshots(const RgbaImage& picture, long frame) {
    // Taken out first: a page may ask for the next one from inside an answer.
    std::vector<ScreenshotRequest> due;
    std::vector<ScreenshotRequest> later;
    for (ScreenshotRequest& request : screenshotRequests_) {
        (request.askedDuring < frame ? due : later).push_back(std::move(request));
    }
    screenshotRequests_ = std::move(later);
    for (const ScreenshotRequest& request : due) {
        if (auto events = request.events.lock()) screenshot(picture, request, *events);
    }
}

void Host::screenshot(const RgbaImage& picture, const ScreenshotRequest& request, NVQuorvelViewEvents& events) {
    const long captureMode = request.captureMode;
    const long saveMode = request.saveMode;
    const unsigned long saveOptions = request.saveOptions;
    const Json::Value& context = request.context;
    auto fail = [&](long code, const std::string& text) {
        Json::Value info(Json::objectValue);
        info[PlatformError::kLocalizedDescriptionKey] = text;
        events.didFailCaptureScreenWithError(PlatformError(code == 111 ? "NVScreenCaptureError" : "NVScreenshotSaveError", code, info));
    };
    Json::Value report(Json::objectValue);
    report[kNVScreenshotSaveModeKey] = static_cast<Json::Int64>(saveMode);
    report[kNVScreenshotCaptureModeKey] = static_cast<Json::Int64>(captureMode);
    if (saveMode == 2) {
        const Json::Value& name = context[kNVScreenshotBundleDirectoryKey];
        auto path = confinedPath(out_ / "screenshots", name.isString() ? name.asString() : std::string());
        if (!path) {
            fail(112, "The screenshot path must stay inside the documents folder.");
            return;
        }
        std::error_code ec;
        if ((saveOptions & 2u) != 0 && fs::exists(*path, ec)) {
            fail(112, "A file exists at the screenshot path already.");
            return;
        }
        fs::create_directories(path->parent_path(), ec);
        if (!norvaso::gpu::writePng(picture, path->string()).success) {
            fail(112, "The screenshot could not be written.");
            return;
        }
        report[kNVScreenshotBundleDirectoryKey] = fs::absolute(*path).string();
    } else {
        const fs::path temporary = out_ / "screenshots" / ".capture.png";
        if (!norvaso::gpu::writePng(picture, temporary.string()).success) {
            fail(111, "The screen could not be captured.");
            return;
        }
        std::ifstream in(temporary, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::error_code ec;
        fs::remove(temporary, ec);
        norvaso::photos::PhotoLibrary::shared().savePng(bytes, [&](std::optional<PlatformError> error) {
            if (error) report[kNVScreenshotSaveErrorKey] = NVErrorToJSON(*error);
        });
    }
    log_->write("screenshot", report);
    if ((saveOptions & 1u) != 0) events.didCaptureScreenWithContext(report);
}

void Host::noteWrittenFrames() {
    written_ = frameWriter_.written();
    if (written_ >= 1 && !firstTimes_.isMember("firstFrame")) firstTimes_["firstFrame"] = log_->seconds();
    if (frameFailureLogged_) return;
    if (const auto failed = frameWriter_.failure()) {
        frameFailureLogged_ = true;
        ++errors_;
        log_->write("error", Json::Value("cannot write frame " + fs::path(failed->path).filename().string()));
    }
}

int Host::finish(std::string reason, bool success) {
    // A log that lost lines (a full disk) is no record of the run: the run fails, whatever
    // else went well.
    const std::string events = (out_ / "events.jsonl").string();
    if (!log_->good()) {
        std::cerr << "cellomar: cannot write " << events << ": " << std::strerror(log_->writeError()) << '\n';
        reason = "the event log could not be written";
        success = false;
        ++errors_;
    }
    Json::Value summary(Json::objectValue);
    summary["frames"] = static_cast<Json::Int64>(written_);
    summary["framesAsked"] = static_cast<Json::Int64>(options_.frameCount());
    summary["firstFrameTimes"] = firstTimes_;
    Json::Value counts(Json::objectValue);
    for (const auto& [kind, n] : log_->counts()) counts[kind] = static_cast<Json::Int64>(n);
    summary["counts"] = counts;
    summary["worldLoaded"] = worldLoaded_;
    summary["errors"] = static_cast<Json::Int64>(errors_);
    summary["exitReason"] = reason;
    std::ofstream summaryFile(out_ / "summary.json");
    summaryFile << summary.toStyledString();
    summaryFile.close();
    if (!summaryFile) {
        std::cerr << "cellomar: cannot write " << (out_ / "summary.json").string() << '\n';
        success = false;
    }
    std::cout << "cellomar: " << written_ << " frames in " << (out_ / "frames").string() << ", events in " << events
              << " (" << reason << ")\n";
    return success ? 0 : 1;
}

int Host::run() {
    std::string problem;
    norvaso::dispatch::MainQueue::becomeMainThread();
    if (!prepare(problem)) {
        std::cerr << "cellomar: " << problem << '\n';
        return 2;
    }
    EventLog& log = *log_;
    norvaso::ios::setConsoleSink([&log](const std::string& line) {
        Json::Value f(Json::objectValue);
        f["text"] = line;
        log.write("log", f);
    });
    // A camera that cannot deliver (a clip that is no video, damaged, empty or too large) ends
    // the run as failed, naming the clip and the decoder's reason: frames without the camera
    // picture are no run of the world.
    observers_.push_back(norvaso::foundation::NotificationCenter::defaultCenter().addObserver(
        norvaso::capture::AVCaptureSessionRuntimeErrorNotification, nullptr, nullptr,
        [this](const norvaso::foundation::Notification& n) {
            const Json::Value& error = n.userInfo[norvaso::capture::AVCaptureSessionErrorKey];
            const std::string message = error["message"].isString() ? error["message"].asString() : "no reason given";
            Json::Value f(Json::objectValue);
            f["name"] = "cameraFailed";
            f["camera"] = options_.camera;
            f["error"] = error;
            // Without --camera the view runs without a camera picture, as asked.
            if (options_.camera.empty()) {
                log_->write("log", f);
                return;
            }
            {
                std::lock_guard<std::mutex> lock(cameraMutex_);
                if (cameraProblem_.empty()) cameraProblem_ = "--camera " + options_.camera + ": " + message;
            }
            ++errors_;
            cameraFailed_ = true;
            log_->write("error", f);
        }));
    // The controller's notifications, as the plug-in hears them.
    for (const char* name : {NVQuorvelDidLoadWorldNotification, NVQuorvelDidFailToLoadWorldNotification,
                             NVQuorvelInvokedURLNotification, NVQuorvelReceivedJSONObjectNotification,
                             NVQuorvelDidCaptureScreenNotification, NVQuorvelDidFailToCaptureScreenNotification,
                             NVQuorvelNeedsDeviceSensorCalibration, NVQuorvelFinishedDeviceSensorCalibration,
                             NVQuorvelDebugDelegateNotification}) {
        const std::string kind = std::string(name);
        observers_.push_back(norvaso::foundation::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, nullptr, [this, kind](const norvaso::foundation::Notification& n) {
                const bool failure = kind == NVQuorvelDidFailToLoadWorldNotification ||
                                     kind == NVQuorvelDidFailToCaptureScreenNotification ||
                                     kind == NVQuorvelDebugDelegateNotification;
                if (kind == NVQuorvelDidLoadWorldNotification && !worldLoaded_) {
                    worldLoaded_ = true;
                    firstTimes_["worldLoaded"] = log_->seconds();
                }
                if (failure) ++errors_;
                Json::Value f(Json::objectValue);
                f["name"] = kind;
                f["userInfo"] = n.userInfo;
                log_->write(failure ? "error" : "delegate", f);
            }));
    }
    // As the view's own service does, a screenshot shows the next frame drawn after the request,
    // not the last one written: a world that answers an event by changing its scene (a target's
    // drawables appear as its recognition is told) is pictured with that change.
    NVQuorvelViewAdapter::setScreenshotService([this](NVQuorvelView&, long c, long s, unsigned long o,
                                                      const Json::Value& ctx,
                                                      const std::shared_ptr<NVQuorvelViewEvents>& e) {
        screenshotRequests_.push_back({frame_, c, s, o, ctx, e});
    });
    norvaso::quartzcore::setManualDisplayLinkTicks(options_.lockstep);
    norvaso::uikit::UIApplication::sharedApplication().setStatusBarOrientation(norvaso::uikit::UIInterfaceOrientationPortrait);
    norvaso::uikit::UIApplication::sharedApplication().becomeActive();

    if (options_.mode == NVHostOptions::Mode::App) {
        const fs::path root(bundleRoot_);
        auto configuration = norvaso::shell::ShellConfiguration::fromFile((root / "shell.json").string(), &problem);
        if (!configuration) {
            std::cerr << "cellomar: " << problem << '\n';
            return 2;
        }
        auto bundle = norvaso::foundation::Bundle::bundleWithPath(root.string());
        if (!bundle.isSuccess()) {
            std::cerr << "cellomar: " << bundle.status.error.getMessage() << '\n';
            return 2;
        }
        NVNorvasoPlugin::setMainBundle(bundle.value);
        NVNorvasoPlugin::registerClass();
        std::shared_ptr<norvaso::webview::WebViewBackend> page =
            norvaso::webview::GtkWebView::createIsolated(options_.width, options_.height);
        if (!page) {
            std::cerr << "cellomar: no display for the web view (run it under xvfb-run -a)\n";
            return 2;
        }
        shell_ = std::make_shared<LoggingShell>(page, www_, *configuration, log);
        shell_->setLog([&log](const std::string& line) {
            Json::Value f(Json::objectValue);
            f["text"] = line;
            log.write("log", f);
        });
        log.addSecret(shell_->token(), "<token>");
        delegate_ = std::make_unique<AppDelegate>();
        delegate_->didFinishLaunchingWithOptions(*shell_, Json::Value());
        if (!norvaso::dispatch::MainQueue::runUntil([&] { return shell_->startPageLoaded() || shell_->startPageFailed(); },
                                                    std::chrono::seconds(30)) ||
            shell_->startPageFailed()) {
            ++errors_;
            log.write("error", Json::Value("the start page did not load"));
            return finish("start page failed", false);
        }
        firstTimes_["startPage"] = log.seconds();
        log.write("shell", Json::Value());
    } else {
        worldEvents_ = std::make_shared<WorldEvents>(log);
        worldView_ = NVQuorvelFramework::shared().makeView(norvaso::uikit::UIScreen::mainScreen().bounds());
        worldView_->setEvents(worldEvents_);
        std::string url = options_.world;
        if (!norvaso::foundation::Url::fromString(url)) {
            std::error_code ec;
            const fs::path path = fs::canonical(url, ec);
            if (ec || !fs::is_regular_file(path)) {
                std::cerr << "cellomar: " << url << " is neither a URL nor a file\n";
                return 2;
            }
            url = norvaso::foundation::Url::fileURLWithPath(path.string())->absoluteString();
            contentRoot_ = path.parent_path().string();
        }
        worldView_->start(nullptr, [&log, this](bool success, const std::optional<PlatformError>& error) {
            if (!success && error) {
                ++errors_;
                Json::Value f(Json::objectValue);
                f["name"] = "startFailed";
                f["error"] = NVErrorToJSON(*error);
                log.write("error", f);
            }
        });
        worldView_->loadQuorvelWorldFromURL(url);
    }

    // Frames count from the moment an AR view runs. The engine serves "file" URLs only below its
    // local-file roots: the bundle (or the world's folder) joins them as soon as the view exists.
    bool rootsSet = false;
    if (!norvaso::dispatch::MainQueue::runUntil(
            [&] {
                auto* view = currentView();
                if (view != nullptr && !rootsSet) {
                    rootsSet = true;
                    if (auto* engine = view->view().quorvelManager().quorvel()) {
                        auto& resources = engine->getEngine().getResourceManager();
                        auto roots = resources.getLocalFileRoots();
                        roots.push_back(contentRoot_);
                        resources.setLocalFileRoots(roots);
                    }
                }
                return view != nullptr && view->isRunning();
            },
            std::chrono::seconds(60))) {
        ++errors_;
        return finish("no AR view started", false);
    }
    firstTimes_["viewRunning"] = log.seconds();
    const long frames = options_.frameCount();
    std::size_t nextTap = 0, nextFix = 0;
    const auto started = Clock::now();
    for (long n = 1; n <= frames && !cameraFailed_; ++n) {
        const double t = (n - 1) / 60.0;
        frame_ = n;
        log.setFrame(n);
        if (!options_.lockstep) {
            std::this_thread::sleep_until(started + std::chrono::microseconds(static_cast<long>(t * 1e6)));
        }
        // A fix a frame; after the last one the device stays there: the location manager hands
        // the newest fix to a world that starts its location service later.
        if (nextFix < track_.size()) {
            norvaso::location::CLLocationManager::deliver({track_[nextFix++]});
        }
        while (nextTap < taps_.size() && taps_[nextTap].time <= t) deliverTap(taps_[nextTap++]);
        if (options_.lockstep) {
            // The render loop drops a tick that finds a frame still in flight, and a tick only
            // queues its frame: the host waits for the loop on both sides of the tick, so that
            // every tick draws and the frame written is the one it drew. The pages' answers and
            // the world's requests that came meanwhile run before the tick, not beside its
            // frame, so that a drawable or an animation starts in the same frame in every run.
            awaitRenderLoop(std::chrono::seconds(2));
            settle(kSettleBudget);
            // A camera frame every second tick: the display ticks at 60 a second, the recorded
            // clips run at 30.
            if (n % 2 == 1) norvaso::capture::deliverNextLockStepFrames();
            if (motion_) motion_->advanceTo(t);
            tickClock_->setSeconds(t + 1.0);
            norvaso::quartzcore::fireDisplayLinks(t + 1.0);
            awaitRenderLoop(std::chrono::seconds(2));
        }
        norvaso::dispatch::MainQueue::runUntil([] { return false; }, std::chrono::milliseconds(options_.lockstep ? 15 : 1));
        // The frame's events reached the pages: what they draw in answer is in its picture.
        if (options_.lockstep) settle(kSettleBudget);
        spareFrame_.swap(lastFrame_.pixels);
        lastFrame_ = composeFrame();
        char name[32];
        std::snprintf(name, sizeof name, "%06ld.png", n);
        const bool queued = frameWriter_.submit(lastFrame_, (out_ / "frames" / name).string());
        noteWrittenFrames();
        if (!queued) break;
        takeScreenshots(lastFrame_, n);
        for (long at : options_.screenshotAt) {
            if (at == n) {
                char shot[40];
                std::snprintf(shot, sizeof shot, "frame-%06ld.png", n);
                norvaso::gpu::writePng(lastFrame_, (out_ / "screenshots" / shot).string());
                Json::Value f(Json::objectValue);
                f["frame"] = static_cast<Json::Int64>(n);
                log.write("screenshot", f);
            }
        }
    }
    frameWriter_.finish();
    noteWrittenFrames();
    // Asked for during the last frame: no frame follows, so they get a picture of the view now.
    if (!screenshotRequests_.empty()) takeScreenshots(composeFrame(), frames + 1);
    // The run closes a world still shown as loading another one would: its objects go while its
    // page still runs and the bridge is open, so what it answers to that (a tracked target lost)
    // reaches the log before the view goes.
    closeWorld();
    if (worldEvents_) worldLoaded_ = worldLoaded_ || worldEvents_->loaded;
    if (worldEvents_ && worldEvents_->loaded && !firstTimes_.isMember("worldLoaded")) {
        firstTimes_["worldLoaded"] = worldEvents_->loadedAt;
    }
    if (worldEvents_) errors_ += worldEvents_->errors.load();
    const bool allFrames = written_ == frames;
    const std::string reason = cameraFailed_ ? "the camera failed"
                               : !worldLoaded_ ? "the world did not load"
                               : !allFrames  ? "not every frame was written"
                               : errors_ > 0 ? "errors were logged"
                                             : "done";
    // The view and its engine go before the program ends: nothing of them outlives the host. The
    // view is freed while it runs (not dismissed first), since the manager undoes the 3D engine's
    // start only with the render loop's context, which a stop gives up.
    if (shell_) {
        if (auto plugin = std::dynamic_pointer_cast<NVNorvasoPlugin>(shell_->plugin("NorvasoPlugin"))) {
            plugin->removeNotificationObserver();
            if (shell_->rootViewController()) shell_->rootViewController()->setPresentedViewController(nullptr);
            plugin->arViewController.reset();
        }
    }
    worldView_.reset();
    norvaso::dispatch::drainMainQueue();
    if (motion_) {
        NVHostMotionReplay::uninstall();
        Json::Value f(Json::objectValue);
        f["rows"] = static_cast<Json::UInt64>(motion_->rowCount());
        if (options_.lockstep) f["handedOut"] = static_cast<Json::UInt64>(motion_->handedOut());
        log.write("motion", f);
    }
    norvaso::ios::setConsoleSink(nullptr);
    for (const auto& token : observers_) norvaso::foundation::NotificationCenter::defaultCenter().removeObserver(token);
    NVQuorvelViewAdapter::setScreenshotService(nullptr);
    // The log goes with the host: no later view may reach it.
    NVQuorvelManagerEnvironment environment = NVQuorvelManager::environment();
    environment.trace = nullptr;
    environment.bridgeRequestObserver = nullptr;
    environment.sceneClock = nullptr;
    NVQuorvelManager::setEnvironment(environment);
    if (cameraFailed_) {
        std::lock_guard<std::mutex> lock(cameraMutex_);
        std::cerr << "cellomar: " << cameraProblem_ << '\n';
    }
    return finish(reason, worldLoaded_ && allFrames && errors_ == 0);
}

}  // namespace

int NVRunHeadlessHost(const NVHostOptions& options) {
    Host host(options);
    return host.run();
}
