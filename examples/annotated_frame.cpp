#include "examples/annotated_frame.h"

#include <FreeImage.h>

#include <algorithm>
#include <cmath>

namespace example {

AnnotatedFrame::AnnotatedFrame(const Picture& picture) : rgb_(picture.size() * 3) {
    for (std::size_t i = 0; i < picture.size(); ++i) rgb_[3 * i] = rgb_[3 * i + 1] = rgb_[3 * i + 2] = picture[i];
}

void AnnotatedFrame::line(std::array<float, 2> from, std::array<float, 2> to, Colour colour) {
    if (!std::isfinite(from[0]) || !std::isfinite(from[1]) || !std::isfinite(to[0]) || !std::isfinite(to[1])) return;
    // Far-off ends (a point behind the camera projects anywhere) would only cost steps.
    const float length = std::max(std::fabs(to[0] - from[0]), std::fabs(to[1] - from[1]));
    const int steps = static_cast<int>(std::min(length, 4.0f * kFrameWidth)) + 1;
    for (int i = 0; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        const int cx = static_cast<int>(std::lround(from[0] + t * (to[0] - from[0])));
        const int cy = static_cast<int>(std::lround(from[1] + t * (to[1] - from[1])));
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = cx + dx, y = cy + dy;
                if (x < 0 || y < 0 || x >= kFrameWidth || y >= kFrameHeight) continue;
                unsigned char* pixel = &rgb_[(static_cast<std::size_t>(y) * kFrameWidth + static_cast<std::size_t>(x)) * 3];
                pixel[0] = colour.r;
                pixel[1] = colour.g;
                pixel[2] = colour.b;
            }
        }
    }
}

void AnnotatedFrame::outline(const std::vector<std::array<float, 2>>& points, Colour colour) {
    for (std::size_t k = 0; k < points.size(); ++k) line(points[k], points[(k + 1) % points.size()], colour);
}

bool AnnotatedFrame::save(const std::filesystem::path& png) const {
    FIBITMAP* bitmap = FreeImage_Allocate(kFrameWidth, kFrameHeight, 24);
    if (bitmap == nullptr) return false;
    for (int y = 0; y < kFrameHeight; ++y) {
        BYTE* row = FreeImage_GetScanLine(bitmap, kFrameHeight - 1 - y);  // stored bottom-up
        for (int x = 0; x < kFrameWidth; ++x) {
            const unsigned char* pixel = &rgb_[(static_cast<std::size_t>(y) * kFrameWidth + static_cast<std::size_t>(x)) * 3];
            row[3 * x + FI_RGBA_RED] = pixel[0];
            row[3 * x + FI_RGBA_GREEN] = pixel[1];
            row[3 * x + FI_RGBA_BLUE] = pixel[2];
        }
    }
    const bool saved = FreeImage_Save(FIF_PNG, bitmap, png.c_str(), PNG_DEFAULT) != 0;
    FreeImage_Unload(bitmap);
    return saved;
}

}  // namespace example
