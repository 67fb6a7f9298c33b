#include "view/quorvel_media_services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/shims/authorization/permission_store.h"
#include "platform/shims/browser/browser.h"
#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/quartzcore/display_link.h"
#include "platform/shims/uikit/animator.h"
#include "platform/shims/webview/fake_web_view.h"
#include "render/platform/rendering/opengles_rendering_system_wrappers.h"
#include "scene/core/interface_receptionist.h"
#include "scene/core/quorvel.h"
#include "scene/core/quorvel_engine.h"
#include "scene/media/audio_interface.h"
#include "scene/media/video_drawable_interface.h"
#include "scene/testing/recording_platform_callbacks.h"
#include "view/quorvel_manager.h"
#include "view/quorvel_view.h"

namespace {

namespace authorization = norvaso::authorization;
using norvaso::foundation::PlatformError;

// Views over fake pages: the world's web view and each HTML drawable's are recorded.
class MediaServicesTest : public ::testing::Test {
  protected:
    void SetUp() override {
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
        environment.makeWebViewBackend = [](int, int) { return std::make_shared<norvaso::webview::FakeWebView>(); };
        environment.permissionStore = store;
        NVQuorvelManager::setEnvironment(environment);
        NVQuorvelMediaServices::setHtmlDrawableWebViewFactory([this](int width, int height) {
            auto page = std::make_unique<norvaso::webview::FakeWebView>();
            page->setFrame(width, height);
            pages.push_back(page.get());
            return std::unique_ptr<norvaso::webview::WebViewBackend>(std::move(page));
        });
    }
    void TearDown() override {
        NVQuorvelMediaServices::setHtmlDrawableWebViewFactory(nullptr);
        NVQuorvelManager::setEnvironment({});
        norvaso::dispatch::drainMainQueue();
        authorization::PermissionStore::setShared(savedStore);
        norvaso::quartzcore::setManualDisplayLinkTicks(false);
    }

    std::vector<norvaso::webview::FakeWebView*> pages;
    std::shared_ptr<authorization::PermissionStore> store, savedStore;
};

// Runs display frames and the main queue until `done`, for at most about two seconds.
bool runFramesUntil(const std::function<bool()>& done) {
    static int frame = 0;
    for (int n = 0; n < 400 && !done(); ++n) {
        norvaso::quartzcore::fireDisplayLinks(++frame / 60.0);
        norvaso::dispatch::drainMainQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// Starts the view's manager and runs display frames until its engine ran its first.
bool startAndRunAFrame(NVQuorvelManager& manager) {
    if (!manager.start(nullptr, false, {})) return false;
    if (!norvaso::quartzcore::waitForDisplayLinks(1, std::chrono::seconds(5))) return false;
    return runFramesUntil([&] { return manager.runCalled(); });
}

// A point of the page through a layer transform (row vector on the left), in view points.
std::pair<double, double> place(const norvaso::ios::NVTransform3D& m, double x, double y) {
    const double w = x * m[3] + y * m[7] + m[15];
    return {(x * m[0] + y * m[4] + m[12]) / w, (x * m[1] + y * m[5] + m[13]) / w};
}

TEST_F(MediaServicesTest, HtmlDrawablesLoadTextAgainstTheWorldAndLieOverTheViewAsItIsLaidOut) {
    auto view = NVQuorvelView::create({{0, 0}, {320, 480}});
    NVQuorvelManager& manager = view->quorvelManager();
    auto html = manager.quorvelHtmlRendererManager();
    ASSERT_NE(html, nullptr);
    ASSERT_NE(manager.quorvelLabelRenderer(), nullptr);

    html->createHTMLDrawableWithHtml(7, "<p>no world yet</p>", 64, 32, std::nullopt);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0]->loadedRequests().empty()) << "no base without a world URL";
    manager.configuration().quorvelWorldURL = "file:///worlds/a/index.html";
    html->createHTMLDrawableWithHtml(7, "<p>x</p>", 64, 32, std::nullopt);
    ASSERT_EQ(pages[0]->loadedRequests().size(), 1u);
    EXPECT_EQ(pages[0]->loadedRequests()[0].url, "file:///worlds/a/index.html/");

    // The engine's identity places the page's unit rectangle on the middle half of the view,
    // whose size comes from the layout at the time.
    const norvaso::ios::NVTransform3D identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (const auto& [width, height] : {std::pair{320.0, 480.0}, std::pair{200.0, 100.0}}) {
        manager.configuration().setCurrentSDKViewSize({width, height});
        html->updateTransformation(identity, 1, 0.5f, 7);
        auto drawable = html->htmlDrawableForDrawableId(7);
        EXPECT_FALSE(drawable->renderer().isHidden());
        EXPECT_DOUBLE_EQ(drawable->renderer().alpha(), 0.5);
        const auto [left, top] = place(drawable->renderer().rendererTransform(), 0, 0);
        const auto [right, bottom] = place(drawable->renderer().rendererTransform(), 64, 32);
        EXPECT_NEAR(left, width / 4, 1e-9);
        EXPECT_NEAR(top, height / 4, 1e-9);
        EXPECT_NEAR(right, width * 3 / 4, 1e-9);
        EXPECT_NEAR(bottom, height * 3 / 4, 1e-9);
    }
}

// The fault mended: the manager's media link answered no engine interfaces, so a sound's load
// and every report of a video drawable went nowhere, and a world never heard of them.
TEST_F(MediaServicesTest, SoundAndVideoDrawableReportsReachTheWorld) {
    auto view = NVQuorvelView::create({{0, 0}, {64, 48}});
    NVQuorvelManager& manager = view->quorvelManager();
    ASSERT_TRUE(startAndRunAFrame(manager));
    auto& receptionist = manager.quorvel()->getEngine().getInterfaceReceptionist();
    auto* sounds = dynamic_cast<norvaso::sdk_core::AudioInterface*>(receptionist.getRuntimeInterface("Audio"));
    auto* videos =
        dynamic_cast<norvaso::sdk_core::VideoDrawableInterface*>(receptionist.getRuntimeInterface("VideoDrawable"));
    ASSERT_TRUE(sounds != nullptr && videos != nullptr);
    auto* platform = dynamic_cast<norvaso::sdk_core::testing::RecordingPlatformCallbacks*>(manager.platformCallbacks());
    ASSERT_NE(platform, nullptr);
    Json::Value sound;
    sound["objectId"] = 901;
    sound["uri"] = "https://example.org/bell.oga";
    sound["onLoadedTriggerActive"] = true;
    ASSERT_EQ(sounds->createSound(sound), 901);
    sounds->load(sound);
    Json::Value video;
    video["objectId"] = 902;
    video["enabled"] = true;
    video["height"] = 1;
    video["uri"] = "https://example.org/clip.mp4";
    video["onLoadedTriggerActive"] = true;
    video["onPlaybackStartedTriggerActive"] = true;
    ASSERT_EQ(videos->createVideoDrawable(video), 902);

    auto link = manager.mediaLink();
    ASSERT_NE(link, nullptr);
    auto audio = link->audioInterface();
    auto drawables = link->videoInterface();
    ASSERT_TRUE(audio != nullptr && drawables != nullptr);
    audio->finishedLoading("https://example.org/bell.oga");
    drawables->loaded(902);
    drawables->playbackStarted(902);
    auto told = [&](const std::string& event) {
        for (const auto& script : platform->scripts()) {
            if (script.find(event) != std::string::npos) return true;
        }
        return false;
    };
    EXPECT_TRUE(told("901).onLoaded()"));
    EXPECT_TRUE(told("902).onLoaded()"));
    EXPECT_TRUE(told("902).onPlaybackStarted()"));
    Json::Value state;
    state["objectId"] = 901;
    EXPECT_EQ(sounds->getState(state), static_cast<int>(norvaso::sdk_core::Audio::Loaded));

    // Once the services are detached (the manager goes), reports reach nothing.
    manager.mediaServices()->detach();
    const auto before = platform->scripts().size();
    drawables->loaded(902);
    EXPECT_EQ(platform->scripts().size(), before);
}

TEST_F(MediaServicesTest, TheInAppBrowserHoldsOffStartsUntilItIsDone) {
    auto view = NVQuorvelView::create({{0, 0}, {64, 48}});
    NVQuorvelManager& manager = view->quorvelManager();
    auto delegate = std::make_shared<NVQuorvelViewDelegate>();
    int presented = 0;
    delegate->presentViewController = [&](const auto&, NVQuorvelView&) {
        ++presented;
        return true;
    };
    view->delegate = delegate;
    auto browser = manager.openInBrowserManager();
    ASSERT_NE(browser, nullptr);
    browser->openUrlInBrowser("https://example.org/", false);
    EXPECT_EQ(presented, 1);
    ASSERT_NE(browser->browser(), nullptr);
    EXPECT_FALSE(browser->browser()->entersReaderIfAvailable()) << "reader mode is off unless the delegate asks";
    EXPECT_TRUE(manager.configuration().isPresentingInternalViewController);

    std::optional<PlatformError> refusal;
    EXPECT_FALSE(manager.start(nullptr, false, [&](bool, const std::optional<PlatformError>& e) { refusal = e; }));
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code(), 995);

    browser->browser()->finish();
    EXPECT_FALSE(manager.configuration().isPresentingInternalViewController);
}

TEST_F(MediaServicesTest, AScreenshotOfARunningViewHasItsFrameAndImageViewsAtTheScreensScale) {
    auto view = NVQuorvelView::create({{0, 0}, {32, 24}});
    NVQuorvelManager& manager = view->quorvelManager();
    auto delegate = std::make_shared<NVQuorvelViewDelegate>();
    std::vector<norvaso::ios::NVScreenshotContext> reports;
    delegate->didCaptureScreenWithContext = [&](NVQuorvelView&, const norvaso::ios::NVScreenshotContext& context) {
        reports.push_back(context);
    };
    view->delegate = delegate;
    // An opaque red image view of 4 x 4 points at (4, 4).
    norvaso::gpu::RgbaImage red;
    red.width = red.height = 2;
    for (int i = 0; i < 4; ++i) red.pixels.insert(red.pixels.end(), {255, 0, 0, 255});
    auto imageView = norvaso::uikit::UIView::create<norvaso::uikit::UIImageView>(
        std::make_shared<norvaso::uikit::UIImage>(red, 1.0));
    imageView->setFrame({{4, 4}, {4, 4}});
    view->addSubview(imageView);

    ASSERT_TRUE(startAndRunAFrame(manager));
    norvaso::uikit::Animator::clearRecorded();
    view->captureScreenWithMode(1, 3, 0, nullptr);
    const auto flash = view->viewWithTag(444);
    ASSERT_NE(flash, nullptr) << "a white flash over the view while the frame is taken";
    EXPECT_EQ(flash->backgroundColor(), (norvaso::uikit::UIColor{1, 1, 1, 1}));
    runFramesUntil([&] { return !reports.empty(); });
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(view->viewWithTag(444), nullptr);
    const auto animations = norvaso::uikit::Animator::recorded();
    ASSERT_EQ(animations.size(), 2u);
    EXPECT_EQ(animations[0].duration, 0.1);
    EXPECT_EQ(animations[0].curve, norvaso::uikit::Animator::Curve::EaseOut);
    EXPECT_EQ(animations[1].curve, norvaso::uikit::Animator::Curve::EaseIn);

    const norvaso::ios::NVScreenshotContext& report = reports[0];
    EXPECT_EQ(report.values[norvaso::ios::kNVScreenshotSaveModeKey].asUInt(), 3u);
    EXPECT_EQ(report.values[norvaso::ios::kNVScreenshotCaptureModeKey].asUInt(), 1u);
    ASSERT_NE(report.image, nullptr);
    const norvaso::gpu::RgbaImage& picture = report.image->pixels();
    ASSERT_EQ(picture.width, 64);
    ASSERT_EQ(picture.height, 48);
    for (const auto& [x, y] : {std::pair{8, 8}, std::pair{15, 15}}) {
        const std::uint8_t* p = picture.pixel(x, y);
        EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{255, 0, 0, 255})) << x << "," << y;
    }
}

}  // namespace
