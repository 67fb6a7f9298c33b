#include "view/quorvel_media_services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/shims/authorization/permission_store.h"
#include "platform/shims/browser/browser.h"
#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/quartzcore/display_link.h"
#include "platform/shims/webview/fake_web_view.h"
#include "render/platform/rendering/opengles_rendering_system_wrappers.h"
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

class RecordingScreenshots : public norvaso::ios::NVScreenshotManagerDelegate {
  public:
    void screenshotManagerDidFinishCreatingScreenshotWithContext(norvaso::ios::NVScreenshotService&,
                                                                 const norvaso::ios::NVScreenshotContext* context) override {
        reports.push_back(*context);
    }
    void screenshotManagerDidFailGeneratingScreenshotWithError(norvaso::ios::NVScreenshotService&,
                                                               const PlatformError* error) override {
        errors.push_back(*error);
    }
    std::vector<norvaso::ios::NVScreenshotContext> reports;
    std::vector<PlatformError> errors;
};

TEST_F(MediaServicesTest, AScreenshotOfARunningViewIsItsRenderedFrameAtTheScreensScale) {
    auto view = NVQuorvelView::create({{0, 0}, {32, 24}});
    NVQuorvelManager& manager = view->quorvelManager();
    auto service = NVQuorvelMediaServices::makeScreenshotManager(manager, manager.renderingSystem());
    auto screenshots = std::make_shared<RecordingScreenshots>();
    service->delegate = screenshots;

    ASSERT_TRUE(manager.start(nullptr, false, {}));
    ASSERT_TRUE(norvaso::quartzcore::waitForDisplayLinks(1, std::chrono::seconds(5)));
    service->generateSDKScreenshotBasedOnSuperview(view, 1, 3, 0, nullptr);
    for (int n = 1; n < 400 && screenshots->reports.empty(); ++n) {
        norvaso::quartzcore::fireDisplayLinks(n / 60.0);
        norvaso::dispatch::drainMainQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(screenshots->reports.size(), 1u);
    const norvaso::ios::NVScreenshotContext& report = screenshots->reports[0];
    EXPECT_EQ(report.values[norvaso::ios::kNVScreenshotCaptureModeKey].asUInt(), 1u);
    ASSERT_NE(report.image, nullptr);
    EXPECT_EQ(report.image->pixels().width, 64);
    EXPECT_EQ(report.image->pixels().height, 48);
    EXPECT_TRUE(screenshots->errors.empty());
}

}  // namespace
