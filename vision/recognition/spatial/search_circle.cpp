// The search circle of spatial matching: the row band of the circle through the row table, then
// the circle test.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "vision/recognition/spatial/spatial_knn_matcher.h"

namespace ostrel {

namespace {

// trunc(value) held within int32; NaN gives nothing to search (false).
bool truncated(double value, std::int64_t& out) {
    if (std::isnan(value)) return false;
    const double t = std::trunc(value);
    out = t >= 2147483647.0 ? 2147483647 : t <= -2147483648.0 ? -2147483648LL : static_cast<std::int64_t>(t);
    return true;
}

// Rows of the key frame's picture: level 0's height, or the camera's when level 0 has none.
std::int64_t imageRows(const KeyFrameData& d) {
    const int height = d.levels.empty() ? 0 : d.levels[0].im.height;
    return height > 0 ? height : d.cameraModel.cameraHeight;
}

// The mean scale factor of `level`, held to the key frame's levels (1 without levels).
double meanScale(const KeyFrameData& d, std::int32_t level) {
    if (d.levels.empty()) return 1.0;
    const std::int32_t last = static_cast<std::int32_t>(d.levels.size()) - 1;
    const TooN::Vector<2, float>& s = d.levels[static_cast<std::size_t>(std::clamp(level, 0, last))].scaleFactors;
    return (static_cast<double>(s[0]) + static_cast<double>(s[1])) / 2.0;
}

}  // namespace

void SpatialKNNMatcher::getCandidatesForPoint(const KeyFrame& frame,
                                              const std::vector<std::shared_ptr<FeaturePoint>>& features,
                                              const std::vector<int>& rowTable, const TrackingPoint* point, int radius,
                                              std::vector<int>& candidates, bool additiveRadius, bool skipUsed) const {
    if (point == nullptr) return;
    const KeyFrameData& d = *frame;
    const std::int64_t rows = imageRows(d);
    if (rows <= 0) return;

    std::int64_t xi = 0, yi = 0, w = 0;
    if (!truncated(point->pixProjected[0], xi) || !truncated(point->pixProjected[1], yi)) return;
    const double s = meanScale(d, point->sceneLevel);
    if (!truncated(additiveRadius ? s + radius : s * radius, w)) return;

    // The circle's row band through the row table; a table that does not cover every row is not
    // trusted and every feature is tested instead.
    const std::size_t count = features.size();
    std::size_t begin = 0, end = count;
    if (rowTable.size() >= static_cast<std::size_t>(rows)) {
        const std::int64_t lo = std::min(std::max<std::int64_t>(yi - w, 0), rows - 1);
        const std::int64_t hi = yi + w < 0 ? 1 : yi + w + 1;
        begin = static_cast<std::size_t>(std::max(rowTable[static_cast<std::size_t>(lo)], 0));
        if (hi < rows) end = static_cast<std::size_t>(std::max(rowTable[static_cast<std::size_t>(hi)], 0));
        end = std::min(end, count);
    }

    const double left = static_cast<double>(xi - w), right = static_cast<double>(xi + w);
    // Rows whose truncated offset could pass; beyond them the circle test fails anyway, and the
    // bound keeps the truncation in range.
    const double top = static_cast<double>(-w - 2), bottom = static_cast<double>(w + 1);
    for (std::size_t i = begin; i < end; ++i) {
        const FeaturePoint* f = features[i].get();
        if (f == nullptr) continue;
        const double fx = f->coordsPixel[0];
        if (!(fx >= left && fx <= right)) continue;
        const double ddy = static_cast<double>(yi) - f->coordsPixel[1];
        if (!(ddy > top && ddy < bottom)) continue;
        const std::int64_t dx = static_cast<std::int64_t>(static_cast<double>(xi) - fx);
        const std::int64_t dy = static_cast<std::int64_t>(ddy);
        if (dy > w || dx * dx + dy * dy > w * w) continue;
        if (skipUsed && f->flag) continue;
        candidates.push_back(static_cast<int>(i));
    }
}

}  // namespace ostrel
