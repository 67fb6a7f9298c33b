// HTML drawables as live WebKitGTK pages; runs under a virtual X display.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/ios/media/html_drawable.h"
#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/webview/gtk_web_view.h"
#include "sdk/foundation/network_test_peers.h"

namespace norvaso::ios {
namespace {

using namespace std::chrono_literals;

// Debian's Python documentation: real third-party pages with styles, scripts and links.
const std::string kDocs = "/usr/share/doc/python3/html/";

struct RecordingPageEngine : NVHTMLDrawableEngine {
    std::vector<long> finished;
    std::vector<std::pair<long, std::string>> errors;
    std::vector<std::string> locations;
    std::vector<std::vector<uint8_t>> textures;

    void finishedLoading(long id) override { finished.push_back(id); }
    void errorLoadingHtml(long id, const std::string& message) override {
        errors.emplace_back(id, message);
    }
    bool onDocumentLocationChange(long, const std::string& url) override {
        locations.push_back(url);
        return false;
    }
    void updateHtmlDrawableTexture(long, const unsigned char* bytes, unsigned long length) override {
        textures.emplace_back(bytes ? std::vector<uint8_t>(bytes, bytes + length)
                                    : std::vector<uint8_t>());
    }
};

bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
    return dispatch::MainQueue::runUntil(done, limit);
}

// Python's http.server over the documentation, on a free port of 127.0.0.1.
struct DocsServer {
    norvaso::testing::ChildProcess process{
        {"python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", kDocs},
        true};
    int port = 0;
    DocsServer() {
        // "Serving HTTP on 127.0.0.1 port 40123 (http://127.0.0.1:40123/) ..."
        const std::optional<std::string> line = process.readLine(std::chrono::seconds(10));
        const auto at = line ? line->find(" port ") : std::string::npos;
        if (at != std::string::npos) port = std::atoi(line->c_str() + at + 6);
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + "/" + path;
    }
};

TEST(HtmlDrawablePages, APageLoadsInAnEphemeralViewAndItsBitmapIsPremultipliedRgba) {
    DocsServer peer;
    ASSERT_GT(peer.port, 0);
    auto engine = std::make_shared<RecordingPageEngine>();
    NVHTMLRendererManager manager(
        engine, [] { return std::optional<std::string>(); },
        [](int width, int height) { return webview::GtkWebView::createIsolated(width, height); });
    manager.createHTMLDrawableWithUri(1, peer.url("contents.html"), 128, 96,
                                      uikit::UIColor{1, 1, 1, 1});
    auto drawable = manager.htmlDrawableForDrawableId(1);
    ASSERT_NE(drawable->renderer().webView(), nullptr) << "no display: run under xvfb-run";
    EXPECT_TRUE(static_cast<webview::GtkWebView*>(drawable->renderer().webView())->isEphemeral());
    ASSERT_TRUE(runUntil([&] { return !engine->finished.empty() || !engine->errors.empty(); }));
    ASSERT_TRUE(engine->errors.empty()) << engine->errors[0].second;
    EXPECT_EQ(engine->finished, std::vector<long>{1});

    // A link followed after the first finish goes to the world, which refuses it.
    manager.evaluateJavaScript("location.href = 'about.html';", 1);
    ASSERT_TRUE(runUntil([&] { return !engine->locations.empty(); }));
    EXPECT_EQ(engine->locations[0], peer.url("about.html"));

    NVTransform3D identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    manager.updateTransformation(identity, 1, 1, 1);
    bool done = false;
    manager.injectHTMLDrawableAsScreenshotTextures(false, [&] { done = true; });
    ASSERT_TRUE(runUntil([&] { return done; }));
    ASSERT_EQ(engine->textures.size(), 1u);
    const std::vector<uint8_t>& bytes = engine->textures[0];
    ASSERT_EQ(bytes.size(), 128u * 96 * 4);
    int drawn = 0;
    for (size_t i = 0; i < bytes.size(); i += 4) {
        ASSERT_LE(std::max({bytes[i], bytes[i + 1], bytes[i + 2]}), bytes[i + 3]) << i / 4;
        drawn += bytes[i + 3] != 0;
    }
    EXPECT_GT(drawn, 128 * 96 / 2);

    // A host that refuses the connection fails before anything arrives: still reported.
    manager.createHTMLDrawableWithUri(2, "http://127.0.0.1:" + std::to_string(norvaso::testing::refusedPort()) + "/",
                                      64, 32, std::nullopt);
    ASSERT_TRUE(runUntil([&] { return !engine->errors.empty(); }));
    EXPECT_EQ(engine->errors[0].first, 2);
    EXPECT_FALSE(engine->errors[0].second.empty());
    manager.destroyHTMLDrawable(1);
    manager.destroyHTMLDrawable(2);
}

}  // namespace
}  // namespace norvaso::ios
