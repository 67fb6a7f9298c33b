// Every slot from engine threads while the main loop runs, over the real media services, a fake
// web view and fake cameras: run under ThreadSanitizer (label concurrency).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <limits>
#include <thread>

#include "platform/ios/base/console.h"
#include "platform/shims/media/audio_player.h"
#include "platform/shims/webview/fake_web_view.h"
#include "view/callbacks/callbacks_test_support.h"
#include "view/callbacks/ios_callback_interface.h"

namespace {

using norvaso::callbacks_testing::FakeCamera;
using norvaso::callbacks_testing::FakeCameraModule;
using norvaso::callbacks_testing::FakeHost;
namespace dispatch = norvaso::dispatch;
namespace ios = norvaso::ios;
namespace sdk = norvaso::sdk;

class Link : public ios::NVMediaManagerLink {
  public:
    std::shared_ptr<ios::NVAudioEngineInterface> audioInterface() override { return nullptr; }
    void runOnMainThreadSync(const std::function<void()>& block) override { dispatch::Queue::main().sync(block); }
    bool isRunning() override { return true; }
    void stop() override {}
};

class BrowserHost : public ios::NVOpenInBrowserHost {
  public:
    bool isRunning() const override { return true; }
    void stop() override {}
    bool isPresentingInternalViewController() const override { return presenting; }
    void setPresentingInternalViewController(bool value) override { presenting = value; }
    bool presenting = false;
};

// Calls every slot once with arguments that vary by round, among them hostile ones.
void callEverySlot(const norvaso::ios_sdk::iOSCallbackInterface& c, int round, std::vector<std::uint8_t>& labelBuffer) {
    const long id = 1 + round % 3;
    const float odd = round % 4 == 0 ? std::numeric_limits<float>::quiet_NaN() : 1.5f;
    c.platform_log(round % 9, "round " + std::to_string(round));
    c.platform_callJavaScript("AR.om.getObjectForID(" + std::to_string(round) + ")");
    c.platform_injectJavaScriptAPI("var api" + std::to_string(round % 2) + " = 1;");
    c.platform_onClick(10.0f * round, odd);
    c.platform_getGlobalSceneScalingFactor();
    c.platform_getPlatformName();
    c.platform_getDeviceIdentifier();
    c.platform_setFlashlightEnabled(round % 2 == 0);
    c.platform_isFlashlightAvailable();
    c.platform_SetCameraPosition(round % 2 ? sdk::CameraPosition::Front : sdk::CameraPosition::Back);
    c.platform_GetCameraPosition();
    c.platform_GetAvailableCameraPositions();
    c.platform_SetCameraFocusMode(static_cast<sdk::CameraFocusMode>(round % 4));
    c.platform_GetCameraFocusMode();
    c.platform_GetAvailableCameraFocusModes();
    c.platform_isCameraManualFocusAvailable();
    c.platform_SetCameraManualFocusDistance(odd);
    c.platform_GetCameraManualFocusDistance();
    c.platform_SetFocusPointOfInterest({round, -round});
    c.platform_SetExposurePointOfInterest({-round, round});
    c.platform_SetCameraZoomLevel(odd * 2);
    c.platform_GetCameraZoomLevel();
    c.platform_GetCameraMaxZoomLevel();
    c.platform_pauseRendering();
    c.platform_resumeRendering();
    c.platform_forwardJSONObject(round % 2 ? R"({"round": 1})" : "\xff\xfe not json");
    int height = 0, width = 0;
    c.label_drawText("label " + std::to_string(round), {}, labelBuffer.data(), height, width);
    c.context_StartVideoPlayer("missing-" + std::to_string(round) + ".mp4");
    c.context_OpenInBrowser(round % 2 ? "not a url" : "mailto:nobody@example.invalid", round % 3 == 0);
    const int sound = c.audio_Play("missing.wav");
    c.audio_PlayLoop("missing.wav", round % 3 - 1);
    c.audio_InstantPlay("missing.wav");
    c.audio_InstantPlayLoop("missing.wav", 2);
    c.benchmark_UsedMainMemory();
    c.audio_LoadUrl("http://127.0.0.1:9/missing.wav");
    c.audio_Stop(sound);
    c.audio_Pause(sound + 1);
    c.audio_Resume(sound + 2);
    c.audio_Destroy("missing.wav");
    c.htmlRenderer_CreateWithUri(id, "about:blank", 32, 16, "#00FF00FF");
    c.htmlRenderer_CreateWithHtml(id + 10, "<p>round</p>", 16, 16, "nonsense");
    c.htmlRenderer_SetViewportSize(id, 64, 32);
    PVRTMat4 matrix;
    for (int i = 0; i < 16; ++i) matrix.f[i] = static_cast<float>(i == round % 16 ? odd : i % 5 == 0);
    c.htmlRenderer_UpdateTransformation(id, matrix, 2, 0.5f);
    c.htmlRenderer_SetHidden(id + 10);
    c.htmlRenderer_EvaluateJs(id, "document.title");
    c.htmlRenderer_SetBackground(id, "#12345678");
    if (round % 5 == 4) {
        c.htmlRenderer_Destroy(id);
        c.htmlRenderer_Destroy(id + 10);
    }
    c.getDeviceName();
    c.getPathToCacheDirectory();
    c.videoDrawable_createVideoTexture(id, "missing.mp4");
    c.videoDrawable_play(id, 1);
    c.videoDrawable_pause(id);
    c.videoDrawable_resume(id);
    c.videoDrawable_stop(id);
    if (round % 3 == 2) c.videoDrawable_destroy(id);
}

TEST(CallbacksConcurrencyTest, EverySlotFromEngineThreadsWhileTheMainLoopRuns) {
    dispatch::MainQueue::becomeMainThread();
    norvaso::ios::setConsoleSink([](const std::string&) {});
    const auto cacheFolder =
        std::filesystem::temp_directory_path() / ("norvaso-callbacks-stress-" + std::to_string(getpid()));
    std::filesystem::create_directories(cacheFolder);

    auto link = std::make_shared<Link>();
    auto browserHost = std::make_shared<BrowserHost>();
    auto host = std::make_shared<FakeHost>();
    host->cache = ios::NVUrlCache::create(cacheFolder.string());
    host->labelRenderer = std::make_shared<ios::NVLabelRenderer>();
    host->html = std::make_shared<ios::NVHTMLRendererManager>(
        std::weak_ptr<ios::NVHTMLDrawableEngine>(), [] { return std::optional<std::string>(); },
        [](int, int) { return std::make_unique<norvaso::webview::FakeWebView>(); });
    host->html->setViewSize(320, 480);
    host->player = ios::NVMediaPlayer::create(link, host->cache, std::make_shared<norvaso::media::NullAudioSink>(false));
    host->videos = ios::NVVideoDrawableManager::create(link);
    std::weak_ptr<ios::NVMediaManagerLink> weakLink = link;
    auto cache = host->cache;
    host->loaders = std::make_shared<ios::NVMediaLoaderManager>(
        [weakLink, cache](const std::shared_ptr<ios::NVMediaLoaderManager>& loaders, const std::string& url) {
            return std::make_shared<ios::NVQuorvelAudioLoader>(loaders, url, weakLink, cache);
        });
    host->browser = std::make_shared<ios::NVOpenInBrowserManager>(browserHost);
    FakeCameraModule module;
    module.cameras.push_back(std::make_unique<FakeCamera>("back", sdk::CameraPosition::Back));
    module.cameras.push_back(std::make_unique<FakeCamera>("front", sdk::CameraPosition::Front));
    module.active = module.cameras[0].get();
    host->camera = &module;
    host->startup = std::make_shared<NVStartupConfiguration>();
    // The page's side: the main thread takes scripts while the engine threads keep sending.
    std::atomic<int> scriptsOffMain{0};
    host->onScript = [&](const std::string&) {
        if (!dispatch::MainQueue::isMainThread()) ++scriptsOffMain;
    };

    auto callbacks = std::make_unique<norvaso::ios_sdk::iOSCallbackInterface>(host);
    constexpr int kRounds = 12;
    std::atomic<int> finished{0};
    std::vector<std::thread> engines;
    for (int t = 0; t < 3; ++t) {
        engines.emplace_back([&, t] {
            std::vector<std::uint8_t> labelBuffer(256 * 256 * 4);
            for (int round = 0; round < kRounds; ++round) callEverySlot(*callbacks, round * 3 + t, labelBuffer);
            ++finished;
        });
    }
    // The bridge queue never waits on main: while the main loop is not running, every slot
    // still returns (the hops only queue).
    const bool done = dispatch::MainQueue::runUntil([&] { return finished.load() == 3; }, std::chrono::seconds(120));
    for (auto& engine : engines) engine.join();
    ASSERT_TRUE(done);
    dispatch::MainQueue::runUntil([&] { return host->scripts().size() >= 2u * 3 * kRounds; }, std::chrono::seconds(30));
    EXPECT_EQ(host->scripts().size(), 2u * 3 * kRounds);
    EXPECT_EQ(scriptsOffMain, 0);
    callbacks.reset();
    dispatch::drainMainQueue();
    host->videos.reset();
    host->player.reset();
    host->html.reset();
    dispatch::drainMainQueue();
    norvaso::ios::setConsoleSink(nullptr);
    std::filesystem::remove_all(cacheFolder);
}

// While the main thread is busy elsewhere (not running its loop), engine threads calling slots
// return: nothing on their path waits for the main thread.
TEST(CallbacksConcurrencyTest, EngineThreadsNeverWaitForTheMainThread) {
    dispatch::MainQueue::becomeMainThread();
    auto host = std::make_shared<FakeHost>();
    auto callbacks = std::make_unique<norvaso::ios_sdk::iOSCallbackInterface>(host);
    std::atomic<bool> returned{false};
    std::thread engine([&] {
        for (int i = 0; i < 50; ++i) {
            callbacks->platform_callJavaScript("a()");
            callbacks->platform_forwardJSONObject("{}");
            callbacks->htmlRenderer_SetHidden(1);
        }
        returned = true;
    });
    engine.join();
    EXPECT_TRUE(returned);
    dispatch::MainQueue::runUntil([&] { return host->scripts().size() == 50; }, std::chrono::seconds(30));
    EXPECT_EQ(host->scripts().size(), 50u);
    callbacks.reset();
    dispatch::drainMainQueue();
}

}  // namespace
