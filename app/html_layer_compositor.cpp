#include "app/html_layer_compositor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>

#include "platform/shims/dispatch/dispatch.h"

using norvaso::gpu::RgbaImage;
using norvaso::ios::NVHTMLDrawableLayer;

namespace {

using Matrix3 = std::array<double, 9>;  // row-major, row vector on the left

// The page lies in its z = 0 plane, so the 4x4 transform acts on it as the 3x3 homography of
// its x, y and w rows and columns.
Matrix3 planeHomography(const norvaso::ios::NVTransform3D& m) {
    return {m[0], m[1], m[3], m[4], m[5], m[7], m[12], m[13], m[15]};
}

bool invert(const Matrix3& a, Matrix3& out) {
    const double c00 = a[4] * a[8] - a[5] * a[7];
    const double c01 = a[5] * a[6] - a[3] * a[8];
    const double c02 = a[3] * a[7] - a[4] * a[6];
    const double det = a[0] * c00 + a[1] * c01 + a[2] * c02;
    double largest = 0;
    for (double v : a) largest = std::max(largest, std::fabs(v));
    // Relative to the matrix's size, so that a page seen edge-on counts as having no inverse
    // whatever units the transform is in.
    if (!std::isfinite(det) || !(std::fabs(det) > 1e-12 * largest * largest * largest)) return false;
    const double r = 1.0 / det;
    out = {c00 * r,
           (a[2] * a[7] - a[1] * a[8]) * r,
           (a[1] * a[5] - a[2] * a[4]) * r,
           c01 * r,
           (a[0] * a[8] - a[2] * a[6]) * r,
           (a[2] * a[3] - a[0] * a[5]) * r,
           c02 * r,
           (a[1] * a[6] - a[0] * a[7]) * r,
           (a[0] * a[4] - a[1] * a[3]) * r};
    return std::all_of(out.begin(), out.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

bool compositeHtmlDrawableLayer(RgbaImage& frame, const NVHTMLDrawableLayer& layer, double pixelsPerPoint) {
    const std::size_t frameBytes = static_cast<std::size_t>(std::max(frame.width, 0)) * std::max(frame.height, 0) * 4;
    const std::size_t pageBytes = static_cast<std::size_t>(std::max(layer.width, 0)) * std::max(layer.height, 0) * 4;
    if (frameBytes == 0 || frame.pixels.size() < frameBytes || pageBytes == 0 || layer.pixels.size() < pageBytes) {
        return false;
    }
    if (!std::isfinite(pixelsPerPoint) || !(pixelsPerPoint > 0)) return false;
    if (!std::isfinite(layer.opacity) || !(layer.opacity > 0)) return false;
    if (!std::all_of(layer.transform.begin(), layer.transform.end(), [](double v) { return std::isfinite(v); })) {
        return false;
    }
    const Matrix3 forward = planeHomography(layer.transform);
    Matrix3 back{};
    if (!invert(forward, back)) return false;
    const double opacity = std::min(layer.opacity, 1.0);

    // Only the pixels under the page's corners need a look, when all of them lie in front.
    int x0 = 0, y0 = 0, x1 = frame.width, y1 = frame.height;
    {
        double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
        bool inFront = true;
        const double pw = layer.width, ph = layer.height;
        const std::array<std::array<double, 2>, 4> corners{{{0, 0}, {pw, 0}, {0, ph}, {pw, ph}}};
        for (const auto& [px, py] : corners) {
            const double w = px * forward[2] + py * forward[5] + forward[8];
            if (!(w > 0)) {
                inFront = false;
                break;
            }
            const double vx = (px * forward[0] + py * forward[3] + forward[6]) / w * pixelsPerPoint;
            const double vy = (px * forward[1] + py * forward[4] + forward[7]) / w * pixelsPerPoint;
            minX = std::min(minX, vx), maxX = std::max(maxX, vx);
            minY = std::min(minY, vy), maxY = std::max(maxY, vy);
        }
        if (inFront) {
            auto clampTo = [](double v, int limit) {
                return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(limit)));
            };
            x0 = clampTo(std::floor(minX), frame.width), x1 = clampTo(std::ceil(maxX) + 1, frame.width);
            y0 = clampTo(std::floor(minY), frame.height), y1 = clampTo(std::ceil(maxY) + 1, frame.height);
        }
    }

    for (int y = y0; y < y1; ++y) {
        const double vy = (y + 0.5) / pixelsPerPoint;
        for (int x = x0; x < x1; ++x) {
            const double vx = (x + 0.5) / pixelsPerPoint;
            // The page point under the pixel centre; a last coordinate not above zero is the
            // mirror image of a point behind the eye.
            const double w = vx * back[2] + vy * back[5] + back[8];
            if (!(w > 0)) continue;
            const double px = (vx * back[0] + vy * back[3] + back[6]) / w;
            const double py = (vx * back[1] + vy * back[4] + back[7]) / w;
            if (!(px >= 0 && px < layer.width && py >= 0 && py < layer.height)) continue;
            const std::size_t sx = std::min(static_cast<std::size_t>(px), static_cast<std::size_t>(layer.width - 1));
            const std::size_t sy = std::min(static_cast<std::size_t>(py), static_cast<std::size_t>(layer.height - 1));
            const std::uint8_t* s = layer.pixels.data() + (sy * layer.width + sx) * 4;
            std::uint8_t* d = frame.pixels.data() + (static_cast<std::size_t>(y) * frame.width + x) * 4;
            // Premultiplied "over": the opacity scales the whole source, colour and alpha.
            const double keep = 1.0 - s[3] * opacity / 255.0;
            for (int c = 0; c < 4; ++c) {
                const double v = s[c] * opacity + d[c] * keep;
                d[c] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
            }
        }
    }
    return true;
}

void compositeHtmlDrawableLayers(RgbaImage& frame, const std::vector<NVHTMLDrawableLayer>& layers,
                                 double pixelsPerPoint) {
    for (const auto& layer : layers) compositeHtmlDrawableLayer(frame, layer, pixelsPerPoint);
}

std::vector<NVHTMLDrawableLayer> visibleHtmlDrawableLayers(norvaso::ios::NVHTMLRendererManager& manager,
                                                           std::chrono::nanoseconds timeout) {
    // Shared with the callback, which may still come after a timeout.
    struct Taken {
        bool done = false;
        std::vector<NVHTMLDrawableLayer> layers;
    };
    auto taken = std::make_shared<Taken>();
    manager.snapshotVisibleDrawables([taken](std::vector<NVHTMLDrawableLayer> shown) {
        taken->layers = std::move(shown);
        taken->done = true;
    });
    norvaso::dispatch::MainQueue::runUntil([&] { return taken->done; }, timeout);
    if (!taken->done) return {};
    return std::move(taken->layers);
}

std::optional<norvaso::webview::RgbaSnapshot> webViewSnapshot(norvaso::webview::WebViewBackend& view,
                                                              std::chrono::nanoseconds timeout) {
    // Shared with the answer, which may come after this call returned.
    struct Taken {
        bool done = false;
        std::optional<norvaso::webview::RgbaSnapshot> picture;
    };
    auto taken = std::make_shared<Taken>();
    view.snapshot([taken](std::optional<norvaso::webview::RgbaSnapshot> shot) {
        taken->picture = std::move(shot);
        taken->done = true;
    });
    norvaso::dispatch::MainQueue::runUntil([&] { return taken->done; }, timeout);
    if (!taken->done) return std::nullopt;
    return std::move(taken->picture);
}
