#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ios/base/console.h"
#include "platform/ios/base/logging_core.h"
#include "platform/ios/component/ios_component.h"
#include "platform/shims/authorization/permission_store.h"
#include "platform/shims/capture/capture_session.h"
#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/quartzcore/display_link.h"
#include "platform/shims/webview/fake_web_view.h"
#include "render/platform/rendering/opengles_rendering_system_wrappers.h"
#include "scene/core/quorvel.h"
#include "scene/core/quorvel_engine.h"
#include "scene/objects/touch_receptionist.h"
#include "scene/testing/recording_platform_callbacks.h"
#include "sdk/runtime/norvaso_universal_sdk.h"
#include "sdk/runtime/platform/platform_runtime_interface.h"
#include "sdk/runtime/platform/platform_runtime_module.h"
#include "sdk/runtime/plugin_manager.h"
#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "view/layout_manager.h"
#include "view/location/ios_location_interface.h"
#include "view/quorvel_media_services.h"
#include "view/quorvel_view.h"
#include "view/web/quorvel_web_view.h"
#include "view/web/url_request.h"
#include "view/web/navigation.h"

namespace {

using norvaso::foundation::PlatformError;
using norvaso::quartzcore::CGRect;
using norvaso::quartzcore::CGSize;
namespace authorization = norvaso::authorization;

using Log = std::vector<std::string>;

// Counts the SDK's plug-in updates: the render loop must drive them.
class CountingPlugin : public norvaso::sdk::Plugin {
  public:
    CountingPlugin() : Plugin("view.counting") {}
    void initialize(const std::string&, norvaso::sdk::PluginParameterCollection&) override {}
    void update(const norvaso::sdk::RecognizedTargetsBucket&) override { ++updates; }
    std::atomic<int> updates{0};
};

// The manager over the fake web view, a recording platform and a permission store of its own;
// the console is read back.
class ViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv(NVQuorvelManager::kDisableDeallocValidationVariable);
        norvaso::quartzcore::setManualDisplayLinkTicks(true);
        savedStore = authorization::PermissionStore::shared();
        store = std::make_shared<authorization::PermissionStore>();
        store->setStatus(authorization::Permission::Camera, authorization::kAuthorized);
        authorization::PermissionStore::setShared(store);
        norvaso::uikit::UIScreen::setMainScreenScale(2);
        NVQuorvelManagerEnvironment environment;
        environment.makePlatformCallbacks = [](NVQuorvelManager&) {
            return std::make_unique<norvaso::sdk_core::testing::RecordingPlatformCallbacks>();
        };
        environment.makeWebViewBackend = [this](int, int) {
            page = std::make_shared<norvaso::webview::FakeWebView>();
            return page;
        };
        environment.permissionStore = store;
        // Held by the managers, which may outlive the test by a frame or a camera callback.
        environment.trace = [steps = traced](const std::string& step) {
            std::lock_guard<std::mutex> lock(steps->mutex);
            steps->log.push_back(step);
        };
        NVQuorvelManager::setEnvironment(environment);
        norvaso::ios::setConsoleSink([this](const std::string& entry) {
            std::lock_guard<std::mutex> lock(mutex);
            console.push_back(entry);
        });
    }
    void TearDown() override {
        norvaso::ios::setConsoleSink(nullptr);
        NVQuorvelManager::setEnvironment({});
        norvaso::dispatch::drainMainQueue();
        authorization::PermissionStore::setShared(savedStore);
        norvaso::quartzcore::setManualDisplayLinkTicks(false);
        norvaso::uikit::UIScreen::setMainScreenScale(2);
        unsetenv(NVQuorvelManager::kDisableDeallocValidationVariable);
    }
    std::string consoleText() {
        std::lock_guard<std::mutex> lock(mutex);
        std::string text;
        for (const auto& entry : console) text += entry + "\n";
        return text;
    }
    // Runs the main queue until `done` or about two seconds passed.
    template <typename Done>
    static bool pumpUntil(Done done) {
        for (int i = 0; i < 400 && !done(); ++i) {
            norvaso::dispatch::drainMainQueue();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    std::mutex mutex;
    std::shared_ptr<norvaso::webview::FakeWebView> page;
    struct Traced {
        std::mutex mutex;
        Log log;
    };
    std::shared_ptr<Traced> traced = std::make_shared<Traced>();
    Log console;
    std::shared_ptr<authorization::PermissionStore> store, savedStore;
};

struct Outcome {
    int calls = 0;
    bool success = false;
    std::optional<PlatformError> error;
    NVQuorvelManager::Completion completion() {
        return [this](bool ok, const std::optional<PlatformError>& e) {
            ++calls;
            success = ok;
            error = e;
        };
    }
};

TEST_F(ViewTest, GraphIsBuiltAndFreedInItsFixedOrder) {
    {
        auto view = NVQuorvelView::create({{0, 0}, {320, 480}});
        auto& manager = view->quorvelManager();
        EXPECT_NE(manager.quorvel(), nullptr);
        EXPECT_NE(manager.renderingSystem(), nullptr) << "the SDK-owned OpenGL ES system";
        EXPECT_EQ(manager.quorvel()->getPlatform()->getDisplayWidth(), 640u);
        EXPECT_FALSE(manager.isQuorvelRunning());
        EXPECT_EQ(manager.quorvelView(), view);
    }
    EXPECT_EQ(traced->log, (Log{"logging", "rendering data source", "platform component", "sdk", "platform callbacks",
                          "location", "workers", "bridge plugin", "render platform", "configuration", "web view",
                          "bridge", "media services", "teardown", "release bridge plugin", "release sdk",
                          "delete platform callbacks", "delete service worker", "delete resource worker",
                          "delete render platform", "logging", "release platform component",
                          "release rendering system", "release rendering data source"}));
}

TEST_F(ViewTest, ASecondLiveViewIsReportedAndStillBuilt) {
    auto first = NVQuorvelView::create({{0, 0}, {320, 480}});
    EXPECT_EQ(consoleText().find("deallocated"), std::string::npos) << consoleText();
    const auto notice = NVLoggingMessage::loggingMessageForType(3);
    ASSERT_TRUE(notice);
    {
        auto second = NVQuorvelView::create({{0, 0}, {320, 480}});
        EXPECT_NE(second->quorvelManager().quorvel(), nullptr);
        const std::string text = consoleText();
        EXPECT_NE(text.find(notice->caption), std::string::npos) << text;
        EXPECT_NE(text.find(NVQuorvelManager::kDisableDeallocValidationHint), std::string::npos) << text;
    }
    console.clear();
    setenv(NVQuorvelManager::kDisableDeallocValidationVariable, "YES", 1);
    auto third = NVQuorvelView::create({{0, 0}, {320, 480}});
    EXPECT_NE(third->quorvelManager().quorvel(), nullptr);
    const std::string text = consoleText();
    EXPECT_NE(text.find(NVLoggingMessage::loggingMessageForType(2)->caption), std::string::npos) << text;
    EXPECT_NE(text.find(notice->caption), std::string::npos) << text;
    EXPECT_EQ(text.find(NVQuorvelManager::kDisableDeallocValidationHint), std::string::npos) << text;
}

TEST_F(ViewTest, StartWhileAnInternalControllerIsShownIsRefusedWith995) {
    auto view = NVQuorvelView::create({{0, 0}, {320, 480}});
    auto& manager = view->quorvelManager();
    manager.configuration().isPresentingInternalViewController = true;
    Outcome outcome;
    EXPECT_FALSE(manager.start(std::make_shared<NVQuorvelStartupConfiguration>(), false, outcome.completion()));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.success);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain(), "com.norvaso.quorvel.PublicAPIUsage");
    EXPECT_EQ(outcome.error->code(), 995);
    EXPECT_FALSE(manager.universalSDK()->isRunning());
    EXPECT_EQ(manager.startupConfiguration(), nullptr) << "nothing else happened";
}

TEST_F(ViewTest, StartSetsTheFrameRateMirrorsTheFrontCameraAndStops) {
    auto view = NVQuorvelView::create({{0, 0}, {320, 480}});
    auto& manager = view->quorvelManager();
    Outcome outcome;
    EXPECT_TRUE(manager.start(nullptr, false, outcome.completion()));
    EXPECT_EQ(manager.renderingSystem()->preferredFramesPerSecond(), 0u) << "no configuration";
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.success);
    EXPECT_TRUE(manager.universalSDK()->isRunning());
    EXPECT_NE(manager.bridgeQueue(), nullptr);
    EXPECT_FALSE(manager.quorvel()->getEngine().isCameraMirrored());
    manager.stop();
    EXPECT_FALSE(manager.isQuorvelRunning());
    EXPECT_FALSE(manager.universalSDK()->isRunning());
    EXPECT_EQ(manager.bridgeQueue(), nullptr);

    auto front = std::make_shared<NVQuorvelStartupConfiguration>();
    front->setCaptureDevicePosition(2);
    EXPECT_TRUE(manager.start(front, false, outcome.completion()));
    EXPECT_EQ(manager.renderingSystem()->preferredFramesPerSecond(), 30u) << "one frame per 1/30 s";
    EXPECT_TRUE(manager.quorvel()->getEngine().isCameraMirrored());
    manager.stop();
}

TEST_F(ViewTest, RenderPlatformReportsTruncatedPixels) {
    auto view = NVQuorvelView::create({{0, 0}, {320, 480}});
    auto& manager = view->quorvelManager();
    auto* platform = manager.quorvel()->getPlatform();
    struct Case {
        double scale, width, height;
        unsigned int pixelsWide, pixelsHigh;
    };
    for (const Case& c : {Case{2, 375, 667, 750, 1334}, Case{3, 200.7, 100.5, 602, 301}}) {
        norvaso::uikit::UIScreen::setMainScreenScale(c.scale);
        manager.configuration().setCurrentSDKViewSize({c.width, c.height});
        EXPECT_EQ(platform->getDisplayWidth(), c.pixelsWide);
        EXPECT_EQ(platform->getDisplayHeight(), c.pixelsHigh);
    }
}

TEST_F(ViewTest, RenderLoopDrivesTheSdkAndTheEngineAndRunsTheEngineOnce) {
    auto view = NVQuorvelView::create({{0, 0}, {64, 48}});
    auto& manager = view->quorvelManager();
    auto plugin = std::make_shared<CountingPlugin>();
    ASSERT_TRUE(manager.universalSDK()->getPluginManager().addPlugin(plugin).success);
    std::atomic<int> engineFrames{0};
    auto& events = manager.quorvel()->getEngine().getEventQueue();
    // One display frame: the SDK's update and one frame of the scene engine, which runs the call
    // queued before it.
    // A tick while the previous frame is still in flight, or before the render target is usable,
    // is dropped: tick again until it ran.
    const auto frame = [&](int n) {
        const int updates = plugin->updates.load();
        events.enqueue([&] { ++engineFrames; });
        for (int attempt = 0; attempt < 200 && plugin->updates.load() == updates; ++attempt) {
            norvaso::quartzcore::fireDisplayLinks(n / 60.0);
            // The main loop: a render view lays itself out again there after a restart.
            norvaso::dispatch::drainMainQueue();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return plugin->updates.load() > updates;
    };
    Outcome outcome;
    ASSERT_TRUE(manager.start(nullptr, false, outcome.completion()));
    ASSERT_TRUE(norvaso::quartzcore::waitForDisplayLinks(1, std::chrono::seconds(5)));
    for (int n = 1; n <= 3; ++n) ASSERT_TRUE(frame(n)) << "every frame runs the SDK's update";
    EXPECT_TRUE(manager.runCalled());
    EXPECT_TRUE(pumpUntil([&] { return engineFrames.load() == 3; })) << "the engine ran each frame's call";

    manager.stop();
    events.enqueue([&] { ++engineFrames; });
    norvaso::quartzcore::fireDisplayLinks(4 / 60.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(engineFrames.load(), 3) << "nothing while stopped";

    ASSERT_TRUE(manager.start(nullptr, false, outcome.completion()));
    ASSERT_TRUE(norvaso::quartzcore::waitForDisplayLinks(1, std::chrono::seconds(5)));
    ASSERT_TRUE(frame(5));
    EXPECT_TRUE(pumpUntil([&] { return engineFrames.load() == 5; })) << "frames resume: " << engineFrames.load();
    EXPECT_EQ(manager.quorvel()->getState(), gameplay::Game::RUNNING) << "run once: a second run would fail";
}

// The AR view end to end: the camera plays a flat-coloured clip (made by ffmpeg), a page's
// requests put a red circle ten metres ahead of the user, and each display frame draws the
// camera picture and then the scene over it, on the render thread, into the view's 128 x 96
// pixels (64 x 48 points at scale 2).
TEST_F(ViewTest, TheSceneIsDrawnOverTheCameraPictureInEachFrame) {
    norvaso::testing::TempDir folder;
    const auto clip = folder.path() / "camera.mkv";
    ASSERT_EQ(norvaso::testing::runCommand("ffmpeg -loglevel error -y -f lavfi -i color=c=0x2050C0:s=128x96:r=30:d=2 "
                                           "-c:v ffv1 -pix_fmt yuv444p " +
                                           norvaso::testing::shellQuoted(clip)),
              0);
    norvaso::capture::installRecordedVideo({clip.string(), norvaso::capture::DeliveryClock::RealTime, true});
    struct VideoReset {
        ~VideoReset() { norvaso::capture::resetRecordedVideo(); }
    } videoReset;  // after the view has gone
    auto view = NVQuorvelView::create({{0, 0}, {64, 48}});
    auto& manager = view->quorvelManager();
    auto back = std::make_shared<NVQuorvelStartupConfiguration>();
    back->setCaptureDevicePosition(1);
    Outcome outcome;
    ASSERT_TRUE(manager.start(back, false, outcome.completion()));
    ASSERT_TRUE(norvaso::quartzcore::waitForDisplayLinks(1, std::chrono::seconds(5)));
    double stamp = 0;
    // Display frames until one served a capture: the picture it drew. A tick while a frame is
    // still in flight is dropped, so it ticks again until then.
    const auto capture = [&] {
        std::shared_ptr<norvaso::uikit::UIImage> picture;
        std::atomic<bool> served{false};
        manager.renderingSystem()->captureImage([&](const std::shared_ptr<norvaso::uikit::UIImage>& image) {
            picture = image;
            served = true;
        });
        for (int attempt = 0; attempt < 400 && !served.load(); ++attempt) {
            norvaso::quartzcore::fireDisplayLinks(stamp += 1 / 30.0);
            norvaso::dispatch::drainMainQueue();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return served.load() ? picture : nullptr;
    };
    const auto blueish = [](const std::uint8_t* p) { return p[2] > 150 && p[0] < 80 && p[1] > 40 && p[1] < 120; };
    const auto red = [](const std::uint8_t* p) { return p[0] > 230 && p[1] < 30 && p[2] < 30; };
    // The camera's first frames arrive on their own clock.
    std::shared_ptr<norvaso::uikit::UIImage> picture;
    for (int i = 0; i < 100; ++i) {
        picture = capture();
        if (picture && picture->pixels().width == 128 && blueish(picture->pixels().pixel(64, 48))) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->pixels().width, 128);
    ASSERT_EQ(picture->pixels().height, 96);
    const auto at = [&](int x, int y) {
        const std::uint8_t* p = picture->pixels().pixel(x, y);
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
    };
    ASSERT_TRUE(blueish(picture->pixels().pixel(64, 48))) << "the camera picture: " << at(64, 48);

    auto& receptionist = manager.quorvel()->getEngine().getInterfaceReceptionist();
    for (const char* request :
         {R"({"is":"AR.i.circleInterface.createCircle","enabled":true,"radius":1,"opacity":1,"horizontalAnchor":1,)"
          R"("verticalAnchor":4,"fillColor":"#FF0000","scaleX":1,"scaleY":1,"scaleZ":1,"objectId":1})",
          R"({"is":"AR.i.relativeLocationInterface.createRelativeLocationToUser","objectId":2,"northing":10,)"
          R"("easting":0,"altitudeDelta":0})",
          R"({"is":"AR.i.geoObjectInterface.createGeoObject","enabled":true,"objectId":3,"locationIds":"[2]",)"
          R"("camDrawableIds":"[1]"})"}) {
        receptionist.processInterfaceRequest(request);
    }
    capture();  // a frame already under way may not have seen the requests
    picture = capture();
    ASSERT_TRUE(picture);
    EXPECT_TRUE(red(picture->pixels().pixel(64, 48))) << "the circle in the middle: " << at(64, 48);
    for (auto [x, y] : {std::pair{1, 1}, {126, 1}, {1, 94}, {126, 94}}) {
        EXPECT_TRUE(blueish(picture->pixels().pixel(x, y))) << "the camera around it at " << x << "," << y << ": "
                                                            << at(x, y);
    }
    receptionist.processInterfaceRequest(R"({"is":"AR.i.contextInterface.destroy","objectId":3})");
    capture();
    picture = capture();
    ASSERT_TRUE(picture);
    EXPECT_TRUE(blueish(picture->pixels().pixel(64, 48))) << "destroyed: " << at(64, 48);
    // Stopped, then released: the 3D engine's start is undone without the view's context too.
    manager.stop();
}

// A fake page that keeps the HTML text it was given, so that the content can be told apart.
class HtmlKeepingWebView : public norvaso::webview::FakeWebView {
  public:
    std::uint64_t loadHtml(const std::string& html, const std::string& baseUrl) override {
        {
            std::lock_guard<std::mutex> lock(htmlMutex_);
            html_.push_back(html);
        }
        return FakeWebView::loadHtml(html, baseUrl);
    }
    std::vector<std::string> html() const {
        std::lock_guard<std::mutex> lock(htmlMutex_);
        return html_;
    }

  private:
    mutable std::mutex htmlMutex_;
    std::vector<std::string> html_;
};

// A world page's HTML drawable goes, through the view's own platform callbacks, to the view's
// HTML drawable manager with the page's text, and its destruction takes it away again.
TEST_F(ViewTest, AnHtmlDrawableOfAPageReachesTheViewsHtmlManagerAndGoesWithIt) {
    NVQuorvelManagerEnvironment environment = NVQuorvelManager::environment();
    environment.makePlatformCallbacks = nullptr;  // the view's own callbacks, not a recording
    NVQuorvelManager::setEnvironment(environment);
    std::vector<HtmlKeepingWebView*> pages;  // owned by the HTML manager
    NVQuorvelMediaServices::setHtmlDrawableWebViewFactory([&pages](int width, int height) {
        auto made = std::make_unique<HtmlKeepingWebView>();
        made->setFrame(width, height);
        pages.push_back(made.get());
        return std::unique_ptr<norvaso::webview::WebViewBackend>(std::move(made));
    });
    struct FactoryReset {
        ~FactoryReset() { NVQuorvelMediaServices::setHtmlDrawableWebViewFactory(nullptr); }
    } factoryReset;
    auto view = NVQuorvelView::create({{0, 0}, {64, 48}});
    auto& manager = view->quorvelManager();
    Outcome outcome;
    ASSERT_TRUE(manager.start(nullptr, false, outcome.completion()));
    ASSERT_TRUE(norvaso::quartzcore::waitForDisplayLinks(1, std::chrono::seconds(5)));
    double stamp = 0;
    ASSERT_TRUE(pumpUntil([&] {
        norvaso::quartzcore::fireDisplayLinks(stamp += 1 / 30.0);
        return manager.runCalled();
    }));
    manager.configuration().quorvelWorldURL = "file:///worlds/a/index.html";
    auto html = manager.quorvelHtmlRendererManager();
    ASSERT_NE(html, nullptr);

    // The page's requests come off the main thread, as from the bridge's queue: the page is made
    // on the main thread after them.
    auto& receptionist = manager.quorvel()->getEngine().getInterfaceReceptionist();
    std::thread bridge([&] {
        receptionist.processInterfaceRequest(
            R"({"is":"AR.i.htmlDrawableInterface.createHtmlDrawable","objectId":7,"enabled":true,"width":2,)"
            R"("viewportWidth":64,"viewportHeight":32,"htmlOrUri":"{\"html\":\"<p>from the world</p>\"}"})");
    });
    bridge.join();
    ASSERT_TRUE(pumpUntil([&] { return html->htmlDrawableForDrawableId(7) != nullptr; }))
        << "no page made for the drawable\n"
        << consoleText();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0]->html(), std::vector<std::string>{"<p>from the world</p>"});
    ASSERT_EQ(pages[0]->loadedRequests().size(), 1u);
    EXPECT_EQ(pages[0]->loadedRequests()[0].url, "file:///worlds/a/index.html/");

    receptionist.processInterfaceRequest(R"({"is":"AR.i.contextInterface.destroy","objectId":7})");
    EXPECT_TRUE(pumpUntil([&] { return html->htmlDrawableForDrawableId(7) == nullptr; }));
    manager.stop();
}

// The runtime interface the SDK object gave the component's runtime module (kept protected
// there): a pointer to the member, named through a derived class, reads it from the module.
struct RuntimeInterfaceOf : norvaso::sdk::PlatformRuntimeModule {
    static norvaso::universal_sdk::PlatformRuntimeInterface* of(norvaso::sdk::PlatformRuntimeModule& module) {
        return module.*(&RuntimeInterfaceOf::runtimeInterface_);
    }
};

TEST_F(ViewTest, AFailingSdkStartFailsTheStartAndReachesTheDebugDelegate) {
    auto view = NVQuorvelView::create({{0, 0}, {320, 480}});
    auto& manager = view->quorvelManager();
    auto debug = std::make_shared<NVQuorvelViewDebugDelegate>();
    std::vector<PlatformError> errors;
    debug->didEncounterInternalError = [&](NVQuorvelView&, const PlatformError& e) { errors.push_back(e); };
    view->debugDelegate = debug;
    auto* runtime = RuntimeInterfaceOf::of(*manager.platformComponent()->getPlatformRuntimeModule());
    ASSERT_NE(runtime, nullptr);
    runtime->setComponentStartHandler([] {
        return norvaso::sdk::CallStatus(false, norvaso::sdk::Error(77, "com.test.component", "no start", nullptr, true));
    });
    Outcome outcome;
    EXPECT_FALSE(manager.start(nullptr, false, outcome.completion()));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.success) << "a failed SDK start is not reported as success";
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code(), 77);
    EXPECT_EQ(outcome.error->domain(), "com.test.component");
    EXPECT_FALSE(manager.isQuorvelRunning());
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back().code(), 77);
    EXPECT_NE(manager.bridgeQueue(), nullptr) << "the rest of the start still ran";
}

// A start while a permission request runs joins it: one start, and every caller completes.
TEST_F(ViewTest, StartsDuringAPermissionRequestShareItsAnswer) {
    store->setStatus(authorization::Permission::Camera, authorization::kNotDetermined);
    store->setPromptPolicy(authorization::Permission::Camera, authorization::PromptPolicy::Delay);
    store->setDelay(std::chrono::milliseconds(50));
    auto view = NVQuorvelView::create({{0, 0}, {320, 480}});
    view->requiredFeatures = NVFeature_ImageTracking;
    auto& manager = view->quorvelManager();
    Outcome first, second;
    EXPECT_FALSE(manager.start(nullptr, true, first.completion()));
    EXPECT_TRUE(manager.authorizationRequestManager().isRequestingRestrictedAppleiOSSDKAPIAuthorization());
    EXPECT_FALSE(manager.start(nullptr, true, second.completion()));
    ASSERT_TRUE(pumpUntil([&] { return first.calls + second.calls == 2; }));
    EXPECT_TRUE(first.success);
    EXPECT_TRUE(second.success);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_TRUE(manager.isQuorvelRunning());
    EXPECT_EQ(store->promptsShown(authorization::Permission::Camera), 1u);
    manager.stop();

    // Refused: every waiting start hears the error, and the delegate is told.
    store->setStatus(authorization::Permission::Camera, authorization::kNotDetermined);
    store->setPromptPolicy(authorization::Permission::Camera, authorization::PromptPolicy::Deny);
    auto delegate = std::make_shared<NVQuorvelViewDelegate>();
    int refusals = 0;
    delegate->didFailToAuthorizeRestrictedAppleiOSSDKAPIs = [&](NVQuorvelView&, const PlatformError&) { ++refusals; };
    view->delegate = delegate;
    Outcome third, fourth;
    manager.start(nullptr, true, third.completion());
    manager.start(nullptr, true, fourth.completion());
    ASSERT_TRUE(pumpUntil([&] { return third.calls + fourth.calls == 2; }));
    EXPECT_FALSE(third.success);
    EXPECT_FALSE(fourth.success);
    EXPECT_TRUE(third.error && fourth.error);
    EXPECT_GE(refusals, 1);
    EXPECT_FALSE(manager.isQuorvelRunning());
}

TEST_F(ViewTest, ViewStartOnARunningViewOnlyRunsTheCachedLayout) {
    auto view = NVQuorvelView::create({{0, 0}, {320, 480}});
    view->shouldAuthorizeRestrictedAPIs = false;
    auto& manager = view->quorvelManager();
    // A layout before the first start is kept and replayed with the bounds of the start.
    view->layoutSubviews();
    EXPECT_TRUE(view->hasCachedLayoutHandler());
    view->setFrame({{0, 0}, {375, 667}});
    norvaso::uikit::UIScreen::setMainScreenScale(3);
    Outcome outcome;
    view->start(nullptr, outcome.completion());
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(view->hasCachedLayoutHandler());
    EXPECT_EQ(manager.configuration().currentSDKViewSize().width, 375);
    EXPECT_EQ(manager.configuration().currentSDKViewSize().height, 667);
    EXPECT_EQ(manager.quorvel()->getPlatform()->getDisplayWidth(), 1125u);
    EXPECT_EQ(manager.quorvel()->getPlatform()->getDisplayHeight(), 2001u);

    // Running: a layout goes straight through, and a start neither restarts nor completes.
    view->setFrame({{0, 0}, {300, 400}});
    view->layoutSubviews();
    EXPECT_FALSE(view->hasCachedLayoutHandler());
    EXPECT_EQ(manager.configuration().currentSDKViewSize().width, 300);
    bool configured = false;
    view->start([&](NVQuorvelStartupConfiguration&) { configured = true; }, outcome.completion());
    EXPECT_TRUE(configured);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(view->isRunning());
    view->stop();
    EXPECT_FALSE(view->isRunning());
}

TEST_F(ViewTest, FeatureMappingAndDelegateChecks) {
    EXPECT_EQ(NVQuorvelView::featureFlagsForRequiredFeatures(NVFeature_PhotoLibraryScreenshotImport), 0u)
        << "0x80 alone checks nothing";
    EXPECT_EQ(NVQuorvelView::featureFlagsForRequiredFeatures(0x01 | 0x04 | 0x08 | 0x40), 1u | 4u | 2u | 8u);
    // The component hears no feature at all, and says so in the public error domain.
    std::optional<PlatformError> error;
    EXPECT_FALSE(NVQuorvelView::isDeviceSupportingFeatures(NVFeature_PhotoLibraryScreenshotImport, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), "com.norvaso.quorvel.PublicAPIUsage");
    EXPECT_EQ(error->code(), 983);
    EXPECT_FALSE(NVQuorvelView::isDeviceSupportingFeatures(0, nullptr));

    auto view = NVQuorvelView::create({{0, 0}, {320, 480}});
    EXPECT_EQ(view->description().rfind("<NVQuorvelView(Norvaso SDK " + NVQuorvelView::sdkVersion() + "): 0x", 0),
              0u);
    // No delegate, then one that implements nothing: nothing is sent and nothing breaks.
    view->handleIncomingSDKProtocolCall(std::string("quorvelsdk://a"));
    auto delegate = std::make_shared<NVQuorvelViewDelegate>();
    view->delegate = delegate;
    view->handleIncomingSDKProtocolCall(std::string("quorvelsdk://a"));
    view->didFailToLoadAugmentedRealityExperienceWithNavigation(nullptr, PlatformError("d", 1));
    Log urls;
    delegate->invokedURL = [&](NVQuorvelView&, const std::string& url) { urls.push_back(url); };
    view->handleIncomingSDKProtocolCall(std::nullopt);
    view->handleIncomingSDKProtocolCall(std::string("quorvelsdk://b"));
    EXPECT_EQ(urls, Log{"quorvelsdk://b"});

    // The media services ask the delegate about presentations through the manager's link; an
    // operation the delegate lacks has no answer.
    auto link = view->quorvelManager().mediaLink();
    auto controller = std::make_shared<norvaso::uikit::UIViewController>();
    EXPECT_FALSE(link->presentViewController(controller).has_value());
    delegate->presentViewController = [](const std::shared_ptr<norvaso::uikit::UIViewController>&, NVQuorvelView&) {
        return false;
    };
    EXPECT_EQ(link->presentViewController(controller), std::optional<bool>(false));

    // The same orientation again leaves the layout alone.
    view->setOrientation(3);
    EXPECT_EQ(view->lastInterfaceOrientation(), 3);
    view->setOrientation(3);
    EXPECT_EQ(view->lastInterfaceOrientation(), 3);
}

TEST_F(ViewTest, WorldLoadsReplaceTheSceneAndAMissingUrlFailsWith1010) {
    auto view = NVQuorvelView::create({{0, 0}, {320, 480}});
    view->shouldAuthorizeRestrictedAPIs = false;
    struct Recorder : NVQuorvelViewDelegate {
        std::vector<std::shared_ptr<NVNavigation>> failed;
        std::vector<PlatformError> errors;
    };
    auto delegate = std::make_shared<Recorder>();
    delegate->didFailToLoadQuorvelWorldNavigation = [d = delegate.get()](NVQuorvelView&, const std::shared_ptr<NVNavigation>& n,
                                                                        const PlatformError& e) {
        d->failed.push_back(n);
        d->errors.push_back(e);
    };
    view->delegate = delegate;
    EXPECT_EQ(view->loadQuorvelWorldFromURL(std::nullopt), nullptr);
    ASSERT_EQ(delegate->errors.size(), 1u);
    EXPECT_EQ(delegate->errors[0].code(), 1010);
    EXPECT_EQ(delegate->errors[0].domain(), "com.norvaso.quorvel.PublicAPIUsage");
    EXPECT_EQ(delegate->errors[0].userInfo()[PlatformError::kLocalizedDescriptionKey].asString(),
              "The given Quorvel World URL is nil.");
    ASSERT_TRUE(delegate->failed[0]);
    EXPECT_FALSE(delegate->failed[0]->originalURL());
    EXPECT_TRUE(page->loadedRequests().empty()) << "nothing loaded";

    // Without permissions the page loads at once: the empty page first, then the world.
    const std::string world = "https://127.0.0.1:9/world.html";
    auto navigation = view->loadQuorvelWorldFromURL(world);
    ASSERT_TRUE(navigation);
    EXPECT_EQ(navigation->originalURL(), world);
    const auto loads = page->loadedRequests();
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0].url.rfind("about:blank", 0), 0u) << loads[0].url;
    EXPECT_EQ(loads[1].url.rfind(world, 0), 0u) << loads[1].url;
    bool external = false;
    for (const auto& header : loads[1].headers) {
        external = external || header.value == NVAugmentedRealityRequestTypeExternal;
    }
    EXPECT_TRUE(external) << "a world is an external request";
    EXPECT_EQ(view->quorvelManager().configuration().quorvelWorldURL, world);
}

TEST_F(ViewTest, TouchesArriveNormalisedAndNeverBeforeTheFirstLayout) {
    auto view = NVQuorvelView::create({{0, 0}, {0, 0}});
    std::vector<std::pair<NVQuorvelManager::TouchPhase, std::vector<NVQuorvelManager::TouchEvent>>> seen;
    view->quorvelManager().touchSink = [&](NVQuorvelManager::TouchPhase phase,
                                           const std::vector<NVQuorvelManager::TouchEvent>& events) {
        seen.emplace_back(phase, events);
    };
    auto centre = std::make_shared<norvaso::uikit::UITouch>(norvaso::quartzcore::CGPoint{160, 240});
    auto corner = std::make_shared<norvaso::uikit::UITouch>(norvaso::quartzcore::CGPoint{320, 0});
    view->touchesBegan({centre});
    EXPECT_TRUE(seen.empty()) << "a zero-sized view hands on no touches";

    view->setFrame({{0, 0}, {320, 480}});
    view->touchesBegan({centre, corner});
    view->touchesMoved({centre});
    view->touchesCancelled({centre, corner});
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, NVQuorvelManager::TouchPhase::Began);
    EXPECT_EQ(seen[1].first, NVQuorvelManager::TouchPhase::Moved);
    EXPECT_EQ(seen[2].first, NVQuorvelManager::TouchPhase::Cancelled);
    ASSERT_EQ(seen[0].second.size(), 2u);
    for (const auto& event : seen[0].second) {
        if (event.identity == centre.get()) {
            EXPECT_FLOAT_EQ(event.x, 0.5f);
            EXPECT_FLOAT_EQ(event.y, 0.5f);
        } else {
            EXPECT_EQ(event.identity, corner.get());
            EXPECT_FLOAT_EQ(event.x, 1.0f);
            EXPECT_FLOAT_EQ(event.y, 0.0f);
        }
    }
    EXPECT_TRUE(std::less<const void*>()(seen[0].second[0].identity, seen[0].second[1].identity))
        << "ordered by identity";
    auto nowhere = std::make_shared<norvaso::uikit::UITouch>(norvaso::quartzcore::CGPoint{std::nan(""), 1});
    view->touchesEnded({nowhere, centre});
    ASSERT_EQ(seen.size(), 4u);
    ASSERT_EQ(seen[3].second.size(), 1u) << "a place that is not finite is dropped";
    EXPECT_EQ(seen[3].second[0].identity, centre.get());
}

// Without a sink of its own the manager hands the touch sets to the scene engine's touch
// receptionist, which keeps the fingers down for its gestures.
TEST_F(ViewTest, TouchesReachTheSceneEnginesTouchReceptionist) {
    auto view = NVQuorvelView::create({{0, 0}, {320, 480}});
    auto& engine = view->quorvelManager().quorvel()->getEngine();
    auto* receptionist = dynamic_cast<norvaso::sdk_core::TouchReceptionist*>(engine.getTouchHandler());
    ASSERT_NE(receptionist, nullptr);
    auto fingers = [&] {
        norvaso::sdk_core::EngineLockGuard guard(engine);
        return receptionist->getCurrentTouches();
    };
    auto one = std::make_shared<norvaso::uikit::UITouch>(norvaso::quartzcore::CGPoint{160, 120});
    auto two = std::make_shared<norvaso::uikit::UITouch>(norvaso::quartzcore::CGPoint{80, 360});
    view->touchesBegan({one, two});
    const auto down = fingers();
    ASSERT_EQ(down.size(), 2u);
    for (const auto& touch : down) {
        const bool first = touch.id == reinterpret_cast<std::uintptr_t>(one.get());
        EXPECT_FLOAT_EQ(touch.x, first ? 0.5f : 0.25f);
        EXPECT_FLOAT_EQ(touch.y, first ? 0.25f : 0.75f);
    }
    view->touchesEnded({one});
    EXPECT_EQ(fingers().size(), 1u);
    view->touchesCancelled({two});
    EXPECT_TRUE(fingers().empty());
}

// A request the bridge queue still runs when the view goes (a world's huge label takes a
// while) ends before the engine it uses is freed: the request here watches for that step of the
// tear-down while it runs (for at most three seconds).
TEST_F(ViewTest, TheTeardownWaitsForTheRequestTheBridgeQueueRuns) {
    auto view = NVQuorvelView::create({{0, 0}, {320, 480}});
    auto& manager = view->quorvelManager();
    Outcome outcome;
    ASSERT_TRUE(manager.start(nullptr, false, outcome.completion()));
    const std::shared_ptr<norvaso::dispatch::Queue> requests = manager.bridgeQueue();
    ASSERT_TRUE(requests);
    auto engineWent = std::make_shared<std::atomic<bool>>(false);
    auto started = std::make_shared<std::atomic<bool>>(false);
    requests->async([steps = traced, engineWent, started] {
        started->store(true);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard<std::mutex> lock(steps->mutex);
                if (std::find(steps->log.begin(), steps->log.end(), "release bridge plugin") != steps->log.end()) {
                    engineWent->store(true);
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    while (!started->load()) std::this_thread::yield();
    view.reset();
    requests->sync([] {});
    EXPECT_FALSE(engineWent->load()) << "the engine went while a request still ran";
}

TEST_F(ViewTest, PluginsAndInternalReports) {
    auto view = NVQuorvelView::create({{0, 0}, {320, 480}});
    struct Named : norvaso::sdk::Plugin {
        explicit Named(std::string id) : Plugin(std::move(id)) {}
        void initialize(const std::string&, norvaso::sdk::PluginParameterCollection&) override {}
    };
    struct Case {
        const char* name;
        std::shared_ptr<norvaso::sdk::Plugin> plugin;
        long code;
    };
    auto plugin = std::make_shared<Named>("view.named");
    ASSERT_TRUE(view->registerPlugin(plugin));
    for (const Case& c : {Case{"null", nullptr, 10001}, Case{"no id", std::make_shared<Named>(""), 10002},
                          Case{"twice", std::make_shared<Named>("view.named"), 10003}}) {
        SCOPED_TRACE(c.name);
        std::optional<PlatformError> error;
        EXPECT_FALSE(view->registerPlugin(c.plugin, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(error->domain(), "com.norvaso.quorvel.PublicAPIUsage");
        EXPECT_FALSE(view->registerPlugin(c.plugin)) << "no error pointer: still NO";
    }
    EXPECT_TRUE(view->removePlugin(plugin));
    EXPECT_FALSE(view->removeNamedPlugin("view.named")) << "10004: not registered";

    auto debug = std::make_shared<NVQuorvelViewDebugDelegate>();
    Log reports;
    debug->didEncounterInternalWarning = [&](NVQuorvelView&, const PlatformError& e) { reports.push_back("w" + e.domain()); };
    view->debugDelegate = debug;
    auto& manager = view->quorvelManager();
    manager.reportInternalSDKWarning(std::nullopt);
    manager.reportInternalSDKWarning(PlatformError("a", 1));
    manager.reportInternalSDKError(PlatformError("b", 2)) /* not implemented: skipped */;
    EXPECT_EQ(reports, Log{"wa"});
}

// The recognizer's state follows the set of touches down, and every touch reaches the view.
TEST_F(ViewTest, TouchForwardingStateFollowsTheTouchesDown) {
    auto view = NVQuorvelView::create({{0, 0}, {320, 480}});
    int forwarded = 0;
    view->quorvelManager().touchSink = [&](NVQuorvelManager::TouchPhase, const std::vector<NVQuorvelManager::TouchEvent>&) {
        ++forwarded;
    };
    auto& recognizer = view->touchForwardingRecognizer();
    using State = NVGestureRecognizerState;
    auto one = std::make_shared<norvaso::uikit::UITouch>(norvaso::quartzcore::CGPoint{1, 1});
    auto two = std::make_shared<norvaso::uikit::UITouch>(norvaso::quartzcore::CGPoint{2, 2});
    auto three = std::make_shared<norvaso::uikit::UITouch>(norvaso::quartzcore::CGPoint{3, 3});
    struct Step {
        const char* what;
        std::function<void()> act;
        State state;
    };
    const std::vector<Step> steps = {
        {"first down", [&] { recognizer.touchesBegan({one}); }, State::Began},
        {"second down", [&] { recognizer.touchesBegan({two}); }, State::Began},
        {"move", [&] { recognizer.touchesMoved({one, two}); }, State::Changed},
        {"one lifted", [&] { recognizer.touchesEnded({one}); }, State::Changed},
        {"last lifted", [&] { recognizer.touchesEnded({two}); }, State::Ended},
        {"down again", [&] { recognizer.touchesBegan({one, two}); }, State::Began},
        {"cancel one", [&] { recognizer.touchesCancelled({one}); }, State::Began},
        {"cancel rest", [&] { recognizer.touchesCancelled({two}); }, State::Cancelled},
        {"restart", [&] { recognizer.touchesBegan({three}); }, State::Began},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(recognizer.state(), step.state) << step.what;
    }
    EXPECT_EQ(forwarded, static_cast<int>(steps.size()));
    EXPECT_TRUE(recognizer.shouldRecognizeSimultaneously());
}

TEST(AppMemoryServiceTest, MeasuresAndAnswersZeroWhenItCannotRead) {
    NVAppMemoryService live;
    EXPECT_GT(live.usedMemory(), 0u);
    EXPECT_GT(live.freeMemory(), 0u);
    NVAppMemoryService broken("/nonexistent/statm");
    EXPECT_EQ(broken.usedMemory(), 0u);
    live.startLogMemoryUsageContinuously();
    EXPECT_TRUE(live.isLoggingContinuously());
    EXPECT_GE(live.measurements(), 1u);
    live.stopLogMemoryUsage();
    EXPECT_FALSE(live.isLoggingContinuously());
}

TEST_F(ViewTest, InjectedLocationsCarryTheirAccuracyAndNoAltitudeWhenNoneIsGiven) {
    auto view = NVQuorvelView::create({{0, 0}, {320, 480}});
    auto manager = view->quorvelManager().iOSLocationInterface()->getLocationManager();
    view->injectLocation(47.5, 9.5, 5);
    auto location = manager->currentLocation();
    ASSERT_TRUE(location);
    EXPECT_EQ(location->latitude, 47.5);
    EXPECT_EQ(location->altitude, -32768);
    EXPECT_EQ(location->horizontalAccuracy, 5);
    EXPECT_EQ(location->verticalAccuracy, 5);
    EXPECT_FALSE(view->isUsingInjectedLocation());
    view->setUseInjectedLocation(true);
    EXPECT_TRUE(view->isUsingInjectedLocation());
}

TEST_F(ViewTest, HeldLoadsWaitForLocationAccessWithOneObserverAndInjectOnce) {
    auto view = NVQuorvelView::create({{0, 0}, {320, 480}});
    auto& manager = view->quorvelManager();
    const NVURLRequest first{"https://127.0.0.1:9/a.html", {}}, second{"https://127.0.0.1:9/b.html", {}};
    manager.loadQuorvelWorldRequest(first, 0);
    manager.loadQuorvelWorldRequest(second, 2);
    EXPECT_TRUE(page->loadedRequests().empty());
    EXPECT_TRUE(manager.configuration().hasToInjectDelayedLocationUpdates);

    // Denied: the notice lists the held worlds, once however many loads are held.
    const auto post = [](int status) {
        Json::Value info(Json::objectValue);
        info[kNVAuthorizationStatusKey] = status;
        norvaso::foundation::NotificationCenter::defaultCenter().post(
            NVLocationManagerDidChangeLocationAuthorizationStatusNotification, nullptr, info);
        norvaso::dispatch::drainMainQueue();
    };
    console.clear();
    post(2);
    const std::string text = consoleText();
    const std::string caption = NVLoggingMessage::loggingMessageForType(0)->caption;
    ASSERT_NE(text.find(caption), std::string::npos) << text;
    EXPECT_EQ(text.find(caption, text.find(caption) + 1), std::string::npos) << "one observer: " << text;
    EXPECT_NE(text.find("\tURL: " + first.url), std::string::npos) << text;
    EXPECT_NE(text.find("\tURL: " + second.url), std::string::npos) << text;
    EXPECT_TRUE(page->loadedRequests().empty());

    // Granted: each held world loads with a fresh external request, in order.
    post(4);
    EXPECT_EQ(manager.configuration().locationAuthorizationStatus(), 4);
    EXPECT_TRUE(manager.cachedQuorvelWorldLoadRequests().empty());
    Log worlds;
    for (const auto& load : page->loadedRequests()) {
        if (load.url.rfind("about:blank", 0) == 0) continue;
        bool external = false;
        for (const auto& header : load.headers) external = external || header.value == NVAugmentedRealityRequestTypeExternal;
        EXPECT_TRUE(external) << load.url;
        worlds.push_back(load.url.substr(0, load.url.find('?')));
    }
    EXPECT_EQ(worlds, (Log{first.url, second.url}));

    // The next finished page hands the last known location to the world once.
    auto location = manager.iOSLocationInterface();
    std::vector<float> fixes;
    location->setNotifyNewLocationEventHandler(
        [&](const norvaso::sdk_core::GPSLocationEvent& event) { fixes.push_back(event.getLocation().latitude); });
    location->setup();
    norvaso::dispatch::drainMainQueue();
    NVLocation known;
    known.latitude = 12;
    location->getLocationManager()->simulateLocation(std::make_shared<const NVLocation>(known));
    auto& webView = manager.quorvelWebView()->webViewController();
    manager.webViewDidFinishLoadNavigation(webView, manager.quorvelWebView()->navigation());
    manager.webViewDidFinishLoadNavigation(webView, manager.quorvelWebView()->navigation());
    EXPECT_EQ(fixes, std::vector<float>{12}) << "once";
    EXPECT_FALSE(manager.configuration().hasToInjectDelayedLocationUpdates);
    EXPECT_FALSE(location->getLocationManager()->shouldSimulateLocation());
}

}  // namespace

namespace {

// Records each request and lets the test answer it as the service would.
struct FakeScreenshotService : norvaso::ios::NVScreenshotService {
    struct Request {
        std::shared_ptr<norvaso::uikit::UIView> superview;
        unsigned captureMode, saveMode, saveOptions;
        std::optional<std::string> folder;
    };
    std::vector<Request> requests;
    void generateSDKScreenshotBasedOnSuperview(const std::shared_ptr<norvaso::uikit::UIView>& superview,
                                               unsigned captureMode, unsigned saveMode, unsigned saveOptions,
                                               const norvaso::ios::NVScreenshotContext* context) override {
        std::optional<std::string> folder;
        if (context) folder = context->values[norvaso::ios::kNVScreenshotBundleDirectoryKey].asString();
        requests.push_back({superview, captureMode, saveMode, saveOptions, folder});
    }
    void finish(const norvaso::ios::NVScreenshotContext* context) {
        if (auto target = delegate.lock()) target->screenshotManagerDidFinishCreatingScreenshotWithContext(*this, context);
    }
    void fail(const PlatformError* error) {
        if (auto target = delegate.lock()) target->screenshotManagerDidFailGeneratingScreenshotWithError(*this, error);
    }
};

TEST_F(ViewTest, ScreenshotsGoThroughTheServiceAndOnlyRealReportsReachTheDelegate) {
    std::shared_ptr<FakeScreenshotService> service;
    auto environment = NVQuorvelManager::environment();
    environment.makeScreenshotManager = [&](NVQuorvelManager&, const auto& renderingSystem) {
        EXPECT_NE(renderingSystem, nullptr) << "made after the rendering system";
        service = std::make_shared<FakeScreenshotService>();
        return service;
    };
    NVQuorvelManager::setEnvironment(environment);
    auto view = NVQuorvelView::create({{0, 0}, {320, 480}});
    ASSERT_TRUE(service);
    EXPECT_EQ(view->quorvelManager().screenshotManager(), service);

    norvaso::ios::NVScreenshotContext asked;
    asked.values[norvaso::ios::kNVScreenshotBundleDirectoryKey] = "shots";
    view->captureScreenWithMode(1, 2, 3, &asked);
    ASSERT_EQ(service->requests.size(), 1u);
    EXPECT_EQ(service->requests[0].superview, view) << "the AR view is what is captured";
    EXPECT_EQ(service->requests[0].captureMode, 1u);
    EXPECT_EQ(service->requests[0].saveMode, 2u);
    EXPECT_EQ(service->requests[0].saveOptions, 3u);
    EXPECT_EQ(service->requests[0].folder, "shots");

    auto delegate = std::make_shared<NVQuorvelViewDelegate>();
    std::vector<std::string> heard;
    delegate->didCaptureScreenWithContext = [&](NVQuorvelView& from, const norvaso::ios::NVScreenshotContext& context) {
        EXPECT_EQ(&from, view.get());
        heard.push_back("captured " + context.values[norvaso::ios::kNVScreenshotSaveModeKey].asString() +
                        (context.image ? " with image" : ""));
    };
    delegate->didFailCaptureScreenWithError = [&](NVQuorvelView&, const PlatformError& error) {
        heard.push_back("failed " + std::to_string(error.code()));
    };
    view->delegate = delegate;
    norvaso::ios::NVScreenshotContext report;
    report.values[norvaso::ios::kNVScreenshotSaveModeKey] = 3u;
    report.image = std::make_shared<norvaso::uikit::UIImage>(norvaso::gpu::RgbaImage{}, 1.0);
    const PlatformError failure("NVScreenCaptureError", 111);
    service->finish(nullptr);  // nil context: nothing to report
    service->finish(&report);
    service->fail(nullptr);
    service->fail(&failure);
    EXPECT_EQ(heard, (std::vector<std::string>{"captured 3 with image", "failed 111"}));

    // A delegate without the operations misses the reports, without harm.
    view->delegate = std::make_shared<NVQuorvelViewDelegate>();
    service->finish(&report);
    service->fail(&failure);
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(ViewTest, WithoutAScreenshotServiceARequestFailsAtOnce) {
    // A host whose screenshot service cannot be made.
    NVQuorvelManagerEnvironment environment = NVQuorvelManager::environment();
    environment.makeScreenshotManager = [](NVQuorvelManager&, const auto&) { return nullptr; };
    NVQuorvelManager::setEnvironment(environment);
    auto view = NVQuorvelView::create({{0, 0}, {320, 480}});
    auto delegate = std::make_shared<NVQuorvelViewDelegate>();
    std::optional<PlatformError> failed;
    delegate->didFailCaptureScreenWithError = [&](NVQuorvelView&, const PlatformError& error) { failed = error; };
    view->delegate = delegate;
    view->captureScreenWithMode(0, 3, 0, nullptr);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->domain(), "NVScreenCaptureError");
    EXPECT_EQ(failed->code(), 111);
}

TEST_F(ViewTest, TheViewStacksRenderViewUnderWebViewAndTouchesOnSubviewsReachTheEngine) {
    auto view = NVQuorvelView::create({{0, 0}, {320, 480}});
    auto& manager = view->quorvelManager();
    auto& layout = manager.layoutManager();
    const auto host = layout.webViewHost();
    ASSERT_TRUE(host);
    EXPECT_EQ(view->subviews(), (std::vector<std::shared_ptr<norvaso::uikit::UIView>>{host}));
    EXPECT_EQ(host->frame().size.width, 320);

    Outcome outcome;
    ASSERT_TRUE(manager.start(nullptr, false, outcome.completion()));
    std::shared_ptr<norvaso::uikit::UIView> render = manager.renderingSystem()->getEAGLView();
    ASSERT_TRUE(render);
    using Views = std::vector<std::shared_ptr<norvaso::uikit::UIView>>;
    EXPECT_EQ(view->subviews(), (Views{render, host})) << "the render view directly below the web view";
    manager.stop();
    ASSERT_TRUE(manager.start(nullptr, false, outcome.completion()));
    EXPECT_EQ(view->subviews(), (Views{render, host})) << "a second start does not add it twice";

    auto above = norvaso::uikit::UIView::create<norvaso::uikit::UIImageView>();
    auto below = norvaso::uikit::UIView::create<norvaso::uikit::UIView>();
    layout.addSubviewAboveWebView(above);
    layout.addSubviewBelowWebView(below);
    EXPECT_EQ(view->subviews(), (Views{render, below, host, above}));
    view->setFrame({{0, 0}, {480, 320}});
    EXPECT_EQ(render->bounds().size.width, 480) << "both layers keep filling the view";
    EXPECT_EQ(host->bounds().size.height, 320);

    // Without a web view nothing goes below it.
    NVQuorvelViewLayoutManager bare(manager);
    auto loose = norvaso::uikit::UIView::create<norvaso::uikit::UIView>();
    bare.addSubviewBelowWebView(loose);
    EXPECT_EQ(loose->superview(), nullptr);
    EXPECT_EQ(view->subviews().size(), 4u);

    // A touch on the page (a subview) reaches the engine through the view's recognizer.
    std::vector<NVQuorvelManager::TouchEvent> seen;
    manager.touchSink = [&](NVQuorvelManager::TouchPhase, const std::vector<NVQuorvelManager::TouchEvent>& events) {
        seen.insert(seen.end(), events.begin(), events.end());
    };
    auto touch = std::make_shared<norvaso::uikit::UITouch>(norvaso::quartzcore::CGPoint{240, 80});
    norvaso::uikit::UIGestureRecognizer::deliver(*host, norvaso::uikit::UIGestureRecognizer::Phase::Began, {touch});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FLOAT_EQ(seen[0].x, 0.5f);
    EXPECT_FLOAT_EQ(seen[0].y, 0.25f);
    EXPECT_EQ(view->touchForwardingRecognizer().state(), NVGestureRecognizerState::Began);
    manager.stop();
}

}  // namespace
