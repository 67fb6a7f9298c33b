#include "platform/ios/media/html_drawable.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "platform/shims/webview/fake_web_view.h"

namespace norvaso::ios {
namespace {

struct RecordingHtmlEngine : NVHTMLDrawableEngine {
    std::vector<long> finished;
    std::vector<std::pair<long, std::string>> errors;
    std::vector<std::pair<long, std::string>> locations;
    std::vector<std::pair<long, std::vector<uint8_t>>> textures;  // empty bytes: reset
    bool allowLocationChanges = true;

    void finishedLoading(long id) override { finished.push_back(id); }
    void errorLoadingHtml(long id, const std::string& message) override {
        errors.emplace_back(id, message);
    }
    bool onDocumentLocationChange(long id, const std::string& url) override {
        locations.emplace_back(id, url);
        return allowLocationChanges;
    }
    void updateHtmlDrawableTexture(long id, const unsigned char* bytes,
                                   unsigned long length) override {
        textures.emplace_back(id, bytes ? std::vector<uint8_t>(bytes, bytes + length)
                                        : std::vector<uint8_t>());
    }
};

class HtmlDrawableTest : public ::testing::Test {
  protected:
    webview::FakeWebView& view(long id) {
        return *static_cast<webview::FakeWebView*>(manager.htmlDrawableForDrawableId(id)->renderer().webView());
    }

    std::shared_ptr<RecordingHtmlEngine> engine = std::make_shared<RecordingHtmlEngine>();
    std::optional<std::string> worldUrl = "file:///worlds/a/index.html";
    NVHTMLRendererManager manager{
        engine, [this] { return worldUrl; },
        [](int width, int height) {
            auto made = std::make_unique<webview::FakeWebView>();
            made->setFrame(width, height);
            return made;
        }};
};

TEST(HtmlDrawableTransform, UnitSquareCornersLandOnTheDrawablesViewRectangle) {
    // A drawable seen straight on, scaled and moved: its unit rectangle spans NDC x -0.4..0.6,
    // y -0.25..0.25 once projected.
    Eigen::Matrix4d mvp = Eigen::Matrix4d::Identity();
    mvp(0, 0) = 1.0;
    mvp(1, 1) = 0.5;
    mvp(0, 3) = 0.1;
    mvp(3, 2) = 0.2;  // a perspective row, so w is not 1 off the plane z = 0
    NVTransform3D stored;
    std::copy(mvp.data(), mvp.data() + 16, stored.begin());  // the engine's column-major storage
    const double w = 320, h = 200, W = 375, H = 812;
    const NVTransform3D m = htmlDrawableLayerTransform(w, h, W, H, stored);
    Eigen::Matrix4d layer;
    for (int i = 0; i < 16; ++i) layer(i / 4, i % 4) = m[i];
    const struct {
        double px, py, ux, uy;  // page point, the unit-square corner it stands for
    } corners[] = {{0, 0, -0.5, 0.5}, {w, 0, 0.5, 0.5}, {0, h, -0.5, -0.5}, {w, h, 0.5, -0.5}};
    for (const auto& c : corners) {
        const Eigen::RowVector4d placed = Eigen::RowVector4d(c.px, c.py, 0, 1) * layer;
        const Eigen::Vector4d clip = mvp * Eigen::Vector4d(c.ux, c.uy, 0, 1);
        const double expectedX = (clip.x() / clip.w() + 1) * W / 2;
        const double expectedY = (1 - clip.y() / clip.w()) * H / 2;
        EXPECT_NEAR(placed.x() / placed.w(), expectedX, 1e-9);
        EXPECT_NEAR(placed.y() / placed.w(), expectedY, 1e-9);
    }
    EXPECT_NEAR((Eigen::RowVector4d(0, 0, 0, 1) * layer).x(), (-0.4 + 1) * W / 2, 1e-9);
}

TEST(HtmlDrawableBaseUrl, FileUrlsGetASlashAndWebUrlsStay) {
    EXPECT_EQ(htmlDrawableBaseUrl("file:///a/b/index.html"), "file:///a/b/index.html/");
    EXPECT_EQ(htmlDrawableBaseUrl("HTTPS://Example.org/w/"), "HTTPS://Example.org/w/");
    EXPECT_EQ(htmlDrawableBaseUrl("http://127.0.0.1/x"), "http://127.0.0.1/x");
}

TEST_F(HtmlDrawableTest, HtmlTextWithoutAWorldUrlLoadsNothingAndReportsNothing) {
    worldUrl.reset();
    manager.createHTMLDrawableWithHtml(7, "<p>hi</p>", 64, 32, std::nullopt);
    EXPECT_TRUE(view(7).loadedRequests().empty());
    worldUrl = "file:///worlds/a/index.html";
    manager.createHTMLDrawableWithHtml(7, "<p>hi</p>", 64, 32, std::nullopt);
    ASSERT_EQ(view(7).loadedRequests().size(), 1u);
    EXPECT_EQ(view(7).loadedRequests()[0].url, "file:///worlds/a/index.html/");
    manager.createHTMLDrawableWithHtml(8, std::nullopt, 64, 32, std::nullopt);
    EXPECT_EQ(manager.htmlDrawableForDrawableId(8), nullptr);
    EXPECT_TRUE(engine->finished.empty());
    EXPECT_TRUE(engine->errors.empty());
}

TEST_F(HtmlDrawableTest, NavigationsGoToTheWorldOnlyAfterTheFirstFinish) {
    manager.createHTMLDrawableWithUri(3, "http://127.0.0.1/page.html", 64, 32, std::nullopt);
    auto& page = view(3);
    EXPECT_EQ(page.navigate("http://127.0.0.1/frame.html"), webview::PolicyDecision::Allow);
    EXPECT_TRUE(engine->locations.empty());
    page.finishLoad(page.lastLoadId(), "http://127.0.0.1/page.html");
    EXPECT_EQ(engine->finished, std::vector<long>{3});
    EXPECT_EQ(page.navigate("http://127.0.0.1/next.html"), webview::PolicyDecision::Allow);
    engine->allowLocationChanges = false;
    EXPECT_EQ(page.navigate("http://127.0.0.1/other.html"), webview::PolicyDecision::Cancel);
    ASSERT_EQ(engine->locations.size(), 2u);
    EXPECT_EQ(engine->locations[1], (std::pair<long, std::string>{3, "http://127.0.0.1/other.html"}));

    // A new load returns to loading: its page navigates freely again.
    manager.createHTMLDrawableWithUri(3, "http://127.0.0.1/again.html", 64, 32, std::nullopt);
    EXPECT_EQ(page.navigate("http://127.0.0.1/inner.html"), webview::PolicyDecision::Allow);
    EXPECT_EQ(engine->locations.size(), 2u);

    // Without the engine every later navigation is refused and nothing is reported.
    page.finishLoad(page.lastLoadId(), "http://127.0.0.1/again.html");
    engine.reset();
    EXPECT_EQ(page.navigate("http://127.0.0.1/x.html"), webview::PolicyDecision::Cancel);
}

TEST_F(HtmlDrawableTest, ProvisionalAndLaterLoadFailuresBothReachTheWorld) {
    manager.createHTMLDrawableWithUri(4, "http://127.0.0.1:1/", 64, 32, std::nullopt);
    webview::LoadFailure refused;
    refused.loadId = view(4).lastLoadId();
    refused.message = "Could not connect";
    refused.provisional = true;
    view(4).failLoad(refused);
    refused.provisional = false;
    refused.message = "Load interrupted";
    view(4).failLoad(refused);
    ASSERT_EQ(engine->errors.size(), 2u);
    EXPECT_EQ(engine->errors[0], (std::pair<long, std::string>{4, "Could not connect"}));
    EXPECT_EQ(engine->errors[1].second, "Load interrupted");
}

TEST_F(HtmlDrawableTest, RecreatingKeepsTheSizeAndATransformShowsAHiddenPage) {
    manager.setViewSize(375, 812);
    manager.createHTMLDrawableWithUri(5, "http://127.0.0.1/a", 64, 32, uikit::UIColor{1, 0, 0, 1});
    auto drawable = manager.htmlDrawableForDrawableId(5);
    EXPECT_TRUE(drawable->renderer().isHidden());
    manager.createHTMLDrawableWithUri(5, "http://127.0.0.1/b", 128, 96, std::nullopt);
    EXPECT_EQ(manager.htmlDrawableForDrawableId(5), drawable);
    EXPECT_EQ(drawable->width(), 64);
    EXPECT_EQ(drawable->height(), 32);
    EXPECT_EQ(drawable->renderer().backgroundColor(), (uikit::UIColor{1, 0, 0, 1}));
    manager.setViewportSize(128, 96, 5);
    EXPECT_EQ(view(5).width(), 128);

    NVTransform3D identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    manager.updateTransformation(identity, 3.0f, 0.5f, 5);
    EXPECT_FALSE(drawable->renderer().isHidden());
    manager.setHTMLDrawableHidden(5);
    EXPECT_TRUE(drawable->renderer().isHidden());
    manager.updateTransformation(identity, 3.0f, 0.75f, 5);
    EXPECT_FALSE(drawable->renderer().isHidden());
    EXPECT_DOUBLE_EQ(drawable->renderer().alpha(), 0.75);
    EXPECT_EQ(drawable->renderer().rendererTransform(),
              htmlDrawableLayerTransform(128, 96, 375, 812, identity));

    manager.destroyHTMLDrawable(5);
    EXPECT_EQ(manager.htmlDrawableForDrawableId(5), nullptr);
    manager.updateTransformation(identity, 3.0f, 0.75f, 5);  // unknown ids are ignored
}

TEST_F(HtmlDrawableTest, ScreenshotTexturesAreWidthByHeightRgbaAndZeroWhileHidden) {
    manager.createHTMLDrawableWithUri(1, "http://127.0.0.1/a", 20, 10, std::nullopt);
    manager.createHTMLDrawableWithUri(2, "http://127.0.0.1/b", 8, 4, std::nullopt);
    NVTransform3D identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    manager.updateTransformation(identity, 1, 1, 1);  // 2 stays hidden
    bool done = false;
    manager.injectHTMLDrawableAsScreenshotTextures(false, [&] { done = true; });
    EXPECT_TRUE(done);
    ASSERT_EQ(engine->textures.size(), 2u);
    EXPECT_EQ(engine->textures[0].second.size(), 20u * 10 * 4);
    EXPECT_EQ(engine->textures[1].second, std::vector<uint8_t>(8 * 4 * 4, 0));
    manager.injectHTMLDrawableAsScreenshotTextures(true);
    ASSERT_EQ(engine->textures.size(), 4u);
    EXPECT_TRUE(engine->textures[2].second.empty());

    // A host that composites the view itself gets only the shown page, with its placement.
    std::vector<NVHTMLDrawableLayer> layers;
    manager.snapshotVisibleDrawables([&](std::vector<NVHTMLDrawableLayer> shown) { layers = std::move(shown); });
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].id, 1);
    EXPECT_EQ(layers[0].width, 20);
    EXPECT_EQ(layers[0].height, 10);
    EXPECT_EQ(layers[0].pixels.size(), 20u * 10 * 4);
    EXPECT_EQ(layers[0].transform, manager.htmlDrawableForDrawableId(1)->renderer().rendererTransform());
    EXPECT_EQ(layers[0].opacity, 1.0);
    manager.setHTMLDrawableHidden(1);
    bool none = false;
    manager.snapshotVisibleDrawables([&](std::vector<NVHTMLDrawableLayer> shown) { none = shown.empty(); });
    EXPECT_TRUE(none);
}

}  // namespace
}  // namespace norvaso::ios
