#include "vision/objecttracking/gpu/edge_point_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel {

int EdgePointGrid::rowsFor(std::size_t pointCount) {
    const std::size_t maxPoints = static_cast<std::size_t>(std::numeric_limits<int>::max() - 1) *
                                  static_cast<std::size_t>(kPointsPerRow) / 3u;
    if (pointCount > maxPoints) return -1;
    return static_cast<int>(3u * pointCount / kTexelsPerRow) + 1;
}

void float2ubyte4(float v, unsigned char* out, float scale) {
    float e = 0.0f;
    if (std::isfinite(scale) && scale > 0.0f && !std::isnan(v))
        e = std::fmin(std::fabs(v) / scale, 1.0f);
    for (int k = 0; k < 3; ++k) {
        e *= 255.0f;
        const float digit = std::floor(e);
        out[k] = static_cast<unsigned char>(static_cast<unsigned>(digit) & 0xffu);
        e -= digit;
    }
    out[3] = std::signbit(v) ? 255 : 0;
}

std::vector<std::uint8_t> encodePointTexture(const std::vector<float>& values, float scale, int rows) {
    std::vector<std::uint8_t> bytes(4u * EdgePointGrid::kTexelsPerRow * static_cast<std::size_t>(rows), 0);
    const std::size_t count = std::min(values.size(), bytes.size() / 4u);
    for (std::size_t k = 0; k < count; ++k) float2ubyte4(values[k], bytes.data() + 4u * k, scale);
    return bytes;
}

}  // namespace ostrel
