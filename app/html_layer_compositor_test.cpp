#include "app/html_layer_compositor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "platform/shims/webview/fake_web_view.h"

using norvaso::gpu::RgbaImage;
using norvaso::ios::NVHTMLDrawableLayer;
using norvaso::ios::NVTransform3D;

namespace html_layer_compositor_test {

using Pixel = std::array<int, 4>;
constexpr Pixel kBackground{0, 0, 200, 255};

RgbaImage backgroundFrame(int width, int height) {
    RgbaImage frame;
    frame.width = width;
    frame.height = height;
    for (int i = 0; i < width * height; ++i) frame.pixels.insert(frame.pixels.end(), {0, 0, 200, 255});
    return frame;
}

Pixel at(const RgbaImage& frame, int x, int y) {
    const std::uint8_t* p = frame.pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
}

// A page of 2 x 1 points: opaque red, then green at 100/255 coverage (premultiplied).
NVHTMLDrawableLayer twoPixelPage(const NVTransform3D& transform, double opacity) {
    NVHTMLDrawableLayer layer;
    layer.width = 2;
    layer.height = 1;
    layer.pixels = {255, 0, 0, 255, 0, 100, 0, 100};
    layer.transform = transform;
    layer.opacity = opacity;
    return layer;
}

// Twice the size, its top-left corner at (2, 1) in view points.
const NVTransform3D kPlaced{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 2, 1, 0, 1};

TEST(HtmlLayerCompositor, PageLandsThroughItsTransformBlendedPremultipliedWithItsOpacity) {
    struct Case {
        std::string name;
        NVTransform3D transform;
        double opacity;
        double pixelsPerPoint;
        Pixel red, green;
    };
    // red at half opacity: 255 * 0.5 + 200 * (1 - 0.5); green: 100 + 200 * (1 - 100 / 255).
    const Pixel halfRed{128, 0, 100, 255}, fullRed{255, 0, 0, 255};
    const Pixel halfGreen{0, 50, 161, 255}, fullGreen{0, 100, 122, 255};
    const Case cases[] = {
        {"placed", kPlaced, 0.5, 1, halfRed, halfGreen},
        {"perspective divide by 2", {4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 4, 2, 0, 2}, 1.0, 1, fullRed, fullGreen},
        {"opacity above one counts as one", kPlaced, 3.0, 1, fullRed, fullGreen},
        {"two pixels a point", kPlaced, 1.0, 2, fullRed, fullGreen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int k = static_cast<int>(c.pixelsPerPoint);
        RgbaImage frame = backgroundFrame(8 * k, 4 * k);
        ASSERT_TRUE(compositeHtmlDrawableLayer(frame, twoPixelPage(c.transform, c.opacity), c.pixelsPerPoint));
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < frame.width; ++x) {
                const int vx = x / k, vy = y / k;  // the view point the pixel lies in
                const bool onPage = vy >= 1 && vy < 3 && vx >= 2 && vx < 6;
                const Pixel expected = !onPage ? kBackground : vx < 4 ? c.red : c.green;
                EXPECT_EQ(at(frame, x, y), expected) << "pixel " << x << "," << y;
            }
        }
    }
}

TEST(HtmlLayerCompositor, LaterPagesLieOverEarlierOnes) {
    NVHTMLDrawableLayer under = twoPixelPage(kPlaced, 1.0);
    NVHTMLDrawableLayer over = under;
    over.pixels = {0, 0, 0, 0, 10, 20, 30, 255};  // clear, then opaque
    RgbaImage frame = backgroundFrame(8, 4);
    compositeHtmlDrawableLayers(frame, {under, over}, 1.0);
    EXPECT_EQ(at(frame, 2, 1), (Pixel{255, 0, 0, 255}));  // the clear pixel leaves the page below
    EXPECT_EQ(at(frame, 5, 2), (Pixel{10, 20, 30, 255}));
}

TEST(HtmlLayerCompositor, PagesThatCannotBePlacedAreLeftOut) {
    const double nan = std::nan("");
    struct Case {
        std::string name;
        NVHTMLDrawableLayer layer;
        bool laid;
    };
    NVHTMLDrawableLayer empty = twoPixelPage(kPlaced, 1);
    empty.width = 0;
    empty.pixels.clear();
    NVHTMLDrawableLayer shortPixels = twoPixelPage(kPlaced, 1);
    shortPixels.pixels.resize(4);
    NVHTMLDrawableLayer negativeSize = twoPixelPage(kPlaced, 1);
    negativeSize.width = -2;
    negativeSize.height = -1;
    const Case cases[] = {
        {"zero-size page", empty, false},
        {"negative size", negativeSize, false},
        {"fewer pixels than its size", shortPixels, false},
        {"NaN in the transform", twoPixelPage({2, 0, 0, 0, 0, nan, 0, 0, 0, 0, 1, 0, 2, 1, 0, 1}, 1), false},
        {"infinity in the transform", twoPixelPage({INFINITY, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 2, 1, 0, 1}, 1), false},
        {"edge-on page (no inverse)", twoPixelPage({2, 0, 0, 0, 4, 0, 0, 0, 0, 0, 1, 0, 2, 1, 0, 1}, 1), false},
        {"all-zero transform", twoPixelPage(NVTransform3D{}, 1), false},
        {"no opacity", twoPixelPage(kPlaced, 0), false},
        {"NaN opacity", twoPixelPage(kPlaced, nan), false},
        {"behind the eye", twoPixelPage({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 2, 1, 0, -1}, 1), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RgbaImage frame = backgroundFrame(8, 4);
        const auto before = frame.pixels;
        EXPECT_EQ(compositeHtmlDrawableLayer(frame, c.layer, 1.0), c.laid);
        EXPECT_EQ(frame.pixels, before);
    }
    RgbaImage frame = backgroundFrame(8, 4);
    EXPECT_FALSE(compositeHtmlDrawableLayer(frame, twoPixelPage(kPlaced, 1), 0.0));
    EXPECT_FALSE(compositeHtmlDrawableLayer(frame, twoPixelPage(kPlaced, 1), nan));
    RgbaImage noFrame;
    EXPECT_FALSE(compositeHtmlDrawableLayer(noFrame, twoPixelPage(kPlaced, 1), 1.0));
}

// A web view that answers a snapshot only when the test says so, as a busy engine answers late.
class LateSnapshotWebView : public norvaso::webview::FakeWebView {
  public:
    void snapshot(std::function<void(std::optional<norvaso::webview::RgbaSnapshot>)> done) override {
        pending = std::move(done);
    }
    std::function<void(std::optional<norvaso::webview::RgbaSnapshot>)> pending;
};

__attribute__((noinline)) void answerNow(LateSnapshotWebView& view) {
    norvaso::webview::RgbaSnapshot picture;
    picture.width = 3;
    picture.height = 2;
    picture.pixels.assign(3 * 2 * 4, 0x7f);
    view.pending(std::move(picture));
}

// Called where the waiting call was, so that its frame lies over the one that call had: the late
// answer must leave it as it was.
__attribute__((noinline)) bool answerOverTheWaitersFrame(LateSnapshotWebView& view) {
    volatile unsigned char frame[16384] = {};
    answerNow(view);
    for (const volatile unsigned char& byte : frame) {
        if (byte != 0) return false;
    }
    return true;
}

// The host waits a bounded time for the page's picture of each frame; on a loaded machine the
// web view answers after that, from a later run of the main loop.
TEST(WebViewSnapshot, APictureThatComesAfterTheWaitIsDroppedAndWritesNowhere) {
    using namespace std::chrono_literals;
    LateSnapshotWebView late;
    EXPECT_FALSE(webViewSnapshot(late, 20ms));
    ASSERT_TRUE(late.pending);
    EXPECT_TRUE(answerOverTheWaitersFrame(late)) << "the late picture was written into a frame that had gone";

    norvaso::webview::FakeWebView answering;
    answering.setFrame(3, 2);
    const auto shot = webViewSnapshot(answering, 5s);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width, 3);
    EXPECT_EQ(shot->pixels.size(), 3u * 2 * 4);
}

}  // namespace html_layer_compositor_test
