// What a selection leaves behind for the tracker: the robust box of the selected points, the
// marks around them in the tracking mask, and the removal of points that crowd each other.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "vision/config/cv_config.h"
#include "vision/slam/points/sd_tracking_point_selector.h"
#include "vision/slam/points/selection_rules.h"

namespace ostrel {

namespace {

using norvaso::sdk::Rectangle;

// Ascending with every value that is not a number last.
bool ascendingNanLast(float a, float b) { return a < b || (std::isnan(b) && !std::isnan(a)); }

int saturated(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The smallest rectangle holding both (edges as x + width, which may lie left of x).
Rectangle<int> unionOf(const Rectangle<int>& a, const Rectangle<int>& b) {
    const std::int64_t x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    const std::int64_t right = std::max(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
    const std::int64_t bottom = std::max(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
    return Rectangle<int>(static_cast<int>(x), static_cast<int>(y), saturated(right - x), saturated(bottom - y));
}

// Writes `value` into the first element of the pixels [left, right) x [top, bottom) of `image`,
// clipped to the image.
void mark(Image<unsigned char>& image, int left, int top, int right, int bottom, unsigned char value) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, image.width);
    bottom = std::min(bottom, image.height);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) *image.ptr(x, y) = value;
}

}  // namespace

void SDTrackingPointSelector::updateBoundingBox() {
    const int width = cameraModel.cameraWidth, height = cameraModel.cameraHeight;
    const unsigned shift = CVConfig().MASKING_SCALE_EXP;
    const int maskWidth = std::max(selection::shiftedRight(width, shift), 0);
    const int maskHeight = std::max(selection::shiftedRight(height, shift), 0);
    selectionMask.resize(maskWidth, maskHeight, nullptr, 0, FrameColorSpaceGreyscale);
    if (maskWidth > 0 && maskHeight > 0)
        std::memset(selectionMask.data, kMaskClear, static_cast<std::size_t>(maskWidth) * maskHeight);

    // Marks: rows up to and including the padding below, columns stopping short of it on the
    // right, both on the mask's scale.
    const int padding = selection::saturatingTrunc(static_cast<double>(imageScale) * 20.0);
    std::vector<float> xs, ys;
    xs.reserve(selectedPoints.size());
    ys.reserve(selectedPoints.size());
    for (const std::shared_ptr<SDTrackingPoint>& p : selectedPoints) {
        const float x = p->pixProjected[0], y = p->pixProjected[1];
        xs.push_back(x);
        ys.push_back(y);
        if (lowPowerMode || maskWidth == 0 || maskHeight == 0) continue;
        const std::int64_t xi = selection::saturatingTrunc(x), yi = selection::saturatingTrunc(y);
        const auto scaled = [shift](std::int64_t v) { return selection::shiftedRight(saturated(v), shift); };
        const int top = std::clamp(scaled(yi - padding), 0, maskHeight - 1);
        const int bottom = std::min(std::max(scaled(yi + padding + 1), 0), maskHeight);
        const int left = std::clamp(scaled(xi - padding), 0, maskWidth - 1);
        const int right = std::clamp(scaled(xi + padding), 0, maskWidth - 1);
        // The caller's mask may have another size than the one these positions are made for:
        // it is written only within its own.
        if (maskImage) mark(*maskImage, left, top, right, bottom, kMaskMark);
        mark(selectionMask, left, top, right, bottom, kMaskMark);
    }

    // The box between the sixth-smallest and the sixth-largest coordinates, which a few stray
    // points do not stretch.
    std::sort(xs.begin(), xs.end(), ascendingNanLast);
    std::sort(ys.begin(), ys.end(), ascendingNanLast);
    const std::size_t n = xs.size();
    std::int64_t left = width, top = height, right = 0, bottom = 0;
    if (n >= 11) {
        lowX = xs[5];
        lowY = ys[5];
        spanX = xs[5] - xs[n - 6];
        spanY = ys[5] - ys[n - 6];
        left = selection::saturatingTrunc(std::max(xs[5] - 10.0f, 0.0f));
        top = selection::saturatingTrunc(std::max(ys[5] - 10.0f, 0.0f));
        right = selection::saturatingTrunc(std::min(xs[n - 6] + 10.0f, static_cast<float>(width - 1)));
        bottom = selection::saturatingTrunc(std::min(ys[n - 6] + 10.0f, static_cast<float>(height - 1)));
    }
    const std::int64_t q = selection::saturatingTrunc(static_cast<double>(imageScale) * 10.0);
    const std::int64_t x = std::max<std::int64_t>(0, left - q), y = std::max<std::int64_t>(0, top - q);
    boundingBox = Rectangle<int>(saturated(x), saturated(y), saturated(std::min<std::int64_t>(right + q, width) - x),
                                 saturated(std::min<std::int64_t>(bottom + q, height) - y));
    if (regionOfInterest) *regionOfInterest = unionOf(*regionOfInterest, boundingBox);
}

void SDTrackingPointSelector::dumpOverlappingPoints(Points& points) {
    const int width = overlapMap.width, height = overlapMap.height;
    if (width <= 0 || height <= 0) return;
    const double area = std::sqrt(static_cast<double>(spanX) * spanY / (static_cast<double>(width) * width));
    const int d = area > 0.09 ? selection::saturatingTrunc(std::floor(width * 0.016 * area)) : 0;
    if (d < 2) return;

    if (overlapStamp == std::numeric_limits<std::int32_t>::max()) {
        // Stamps start again from a clean map rather than wrapping onto old ones.
        std::fill_n(overlapMap.data, static_cast<std::size_t>(width) * height, 0);
        overlapStamp = 0;
    }
    ++overlapStamp;
    const int k = d - 2;
    const int after = k / 2;
    const int before = after + k % 2;

    // In order: whether a point stays depends on the points kept before it.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        SDTrackingPoint& p = *points[i];
        const int x = selection::truncatedWithin(p.pixProjected[0], 0, width - 1);
        const int y = selection::truncatedWithin(p.pixProjected[1], 0, height - 1);
        if (*overlapMap.ptr(x, y) == overlapStamp) {
            reject(p);
            continue;
        }
        const int top = std::clamp(y - before, 0, height - 1);
        const int bottom = std::min(std::max(y + after + 1, 0), height);
        const int left = std::clamp(x - before, 0, width - 1);
        const int right = std::clamp(x + after, 0, width - 1);
        for (int row = top; row < bottom; ++row)
            std::fill(overlapMap.ptr(left, row), overlapMap.ptr(right, row), overlapStamp);
        if (kept != i) points[kept] = std::move(points[i]);
        ++kept;
    }
    points.resize(kept);
}

}  // namespace ostrel
