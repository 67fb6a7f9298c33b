// What a selection leaves behind for the tracker: the robust box of the selected points, the
// marks around them in the tracking mask, and the removal of points that crowd each other.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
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

// A mark: the pixels [left, right) x [top, bottom) of a mask.
struct Mark {
    int top, bottom, left, right;
};

// One row of a mask to write spans into: the first element of each pixel, clipped to the row.
class MaskRow {
public:
    MaskRow(Image<unsigned char>* image, int y)
        : row_(image != nullptr && y >= 0 && y < image->height && image->width > 0 ? image->ptr(0, y) : nullptr),
          width_(image != nullptr ? image->width : 0),
          channels_(image != nullptr ? image->channels : 1) {}

    // Pixels [left, right).
    void write(int left, int right, unsigned char value) const {
        if (row_ == nullptr) return;
        left = std::max(left, 0);
        right = std::min(right, width_);
        if (left >= right) return;
        if (channels_ == 1) {
            std::memset(row_ + left, value, static_cast<std::size_t>(right - left));
            return;
        }
        for (int x = left; x < right; ++x) row_[static_cast<std::ptrdiff_t>(x) * channels_] = value;
    }

private:
    unsigned char* row_;
    int width_;
    int channels_;
};

// Writes the union of `marks` (all within `own`) into `own`, kMaskMark on the marks and kMaskClear
// everywhere else, and kMaskMark on the marks into `caller` (when given) within its own size.
// Row by row over the merged spans of the marks that cover the row: the marks of neighbouring
// points overlap a great deal, and each pixel is written once.
void writeMarks(const std::vector<Mark>& marks, Image<unsigned char>& own, Image<unsigned char>* caller) {
    // The marks by their top row (a counting sort: tops lie within the mask).
    std::vector<int> firstOfRow(static_cast<std::size_t>(own.height) + 1, 0);
    for (const Mark& m : marks) ++firstOfRow[static_cast<std::size_t>(m.top) + 1];
    for (std::size_t r = 1; r < firstOfRow.size(); ++r) firstOfRow[r] += firstOfRow[r - 1];
    std::vector<Mark> byTop(marks.size());
    {
        std::vector<int> next(firstOfRow.begin(), firstOfRow.end() - 1);
        for (const Mark& m : marks) byTop[static_cast<std::size_t>(next[static_cast<std::size_t>(m.top)]++)] = m;
    }

    std::vector<Mark> active;  // the marks covering the current row, by left edge
    int firstExpiry = std::numeric_limits<int>::max();  // the lowest bottom among them
    for (int y = 0; y < own.height; ++y) {
        for (int i = firstOfRow[static_cast<std::size_t>(y)]; i < firstOfRow[static_cast<std::size_t>(y) + 1]; ++i) {
            const Mark& m = byTop[static_cast<std::size_t>(i)];
            const auto at = std::upper_bound(active.begin(), active.end(), m,
                                             [](const Mark& a, const Mark& b) { return a.left < b.left; });
            active.insert(at, m);
            firstExpiry = std::min(firstExpiry, m.bottom);
        }
        if (y >= firstExpiry) {
            active.erase(std::remove_if(active.begin(), active.end(), [y](const Mark& m) { return m.bottom <= y; }),
                         active.end());
            firstExpiry = std::numeric_limits<int>::max();
            for (const Mark& m : active) firstExpiry = std::min(firstExpiry, m.bottom);
        }
        const MaskRow ownRow(&own, y), callerRow(caller, y);
        int written = 0;
        for (std::size_t i = 0; i < active.size();) {
            const int left = active[i].left;
            int right = active[i].right;
            for (++i; i < active.size() && active[i].left <= right; ++i) right = std::max(right, active[i].right);
            ownRow.write(written, left, SDTrackingPointSelector::kMaskClear);
            ownRow.write(left, right, SDTrackingPointSelector::kMaskMark);
            callerRow.write(left, right, SDTrackingPointSelector::kMaskMark);
            written = right;
        }
        ownRow.write(written, own.width, SDTrackingPointSelector::kMaskClear);
    }
}

// The sixth-smallest and the sixth-largest of `values` (at least 11 of them, values that are not
// numbers counting as the largest); reorders them.
std::pair<float, float> sixthFromEitherEnd(std::vector<float>& values) {
    const auto low = values.begin() + 5, high = values.end() - 6;
    std::nth_element(values.begin(), low, values.end(), ascendingNanLast);
    if (high <= low) return {*low, *low};
    std::nth_element(low + 1, high, values.end(), ascendingNanLast);
    return {*low, *high};
}

}  // namespace

void SDTrackingPointSelector::updateBoundingBox() {
    const int width = cameraModel.cameraWidth, height = cameraModel.cameraHeight;
    const unsigned shift = CVConfig().MASKING_SCALE_EXP;
    const int maskWidth = std::max(selection::shiftedRight(width, shift), 0);
    const int maskHeight = std::max(selection::shiftedRight(height, shift), 0);
    // Kept while its size stays (every pixel is written below); copies share the pixels.
    if (selectionMask.width != maskWidth || selectionMask.height != maskHeight)
        selectionMask = Image<unsigned char>(maskWidth, maskHeight, nullptr, FrameColorSpaceGreyscale);

    // Marks: rows up to and including the padding below, columns stopping short of it on the
    // right, both on the mask's scale.
    const int padding = selection::saturatingTrunc(static_cast<double>(imageScale) * 20.0);
    std::vector<float> xs, ys;
    std::vector<Mark> marks;
    xs.reserve(selectedPoints.size());
    ys.reserve(selectedPoints.size());
    marks.reserve(selectedPoints.size());
    for (const std::shared_ptr<SDTrackingPoint>& p : selectedPoints) {
        const float x = p->pixProjected[0], y = p->pixProjected[1];
        xs.push_back(x);
        ys.push_back(y);
        if (lowPowerMode || maskWidth == 0 || maskHeight == 0) continue;
        const std::int64_t xi = selection::saturatingTrunc(x), yi = selection::saturatingTrunc(y);
        const auto scaled = [shift](std::int64_t v) { return selection::shiftedRight(saturated(v), shift); };
        const Mark mark{std::clamp(scaled(yi - padding), 0, maskHeight - 1),
                        std::min(std::max(scaled(yi + padding + 1), 0), maskHeight),
                        std::clamp(scaled(xi - padding), 0, maskWidth - 1), std::clamp(scaled(xi + padding), 0, maskWidth - 1)};
        if (mark.top < mark.bottom && mark.left < mark.right) marks.push_back(mark);
    }
    // The caller's mask may have another size than the one these positions are made for: it is
    // written only within its own.
    writeMarks(marks, selectionMask, maskImage.get());

    // The box between the sixth-smallest and the sixth-largest coordinates, which a few stray
    // points do not stretch.
    const std::size_t n = xs.size();
    std::int64_t left = width, top = height, right = 0, bottom = 0;
    if (n >= 11) {
        const auto [x5, xLast5] = sixthFromEitherEnd(xs);
        const auto [y5, yLast5] = sixthFromEitherEnd(ys);
        lowX = x5;
        lowY = y5;
        spanX = x5 - xLast5;
        spanY = y5 - yLast5;
        left = selection::saturatingTrunc(std::max(x5 - 10.0f, 0.0f));
        top = selection::saturatingTrunc(std::max(y5 - 10.0f, 0.0f));
        right = selection::saturatingTrunc(std::min(xLast5 + 10.0f, static_cast<float>(width - 1)));
        bottom = selection::saturatingTrunc(std::min(yLast5 + 10.0f, static_cast<float>(height - 1)));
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
