// What a selection leaves behind for the tracker: the robust box of the selected points, the
// marks around them in the tracking mask, and the removal of points that crowd each other.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "vision/config/cv_config.h"
#include "vision/slam/points/sd_tracking_point_selector.h"
#include "vision/slam/points/selection_buffers.h"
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

using selection::Mark;

// The first element of each of the `n` pixels of a row.
void fillRow(unsigned char* row, int channels, int n, unsigned char value) {
    if (channels == 1) {
        std::memset(row, value, static_cast<std::size_t>(n));
        return;
    }
    for (int x = 0; x < n; ++x) row[static_cast<std::ptrdiff_t>(x) * channels] = value;
}

// kMaskMark where `covered` holds 0xFF, kMaskClear where it holds 0.
void writeOwnRow(unsigned char* row, int channels, int n, const unsigned char* covered) {
    const auto value = [covered](int x) {
        return static_cast<unsigned char>((covered[x] & SDTrackingPointSelector::kMaskMark) |
                                          (~covered[x] & SDTrackingPointSelector::kMaskClear));
    };
    if (channels == 1) {
        for (int x = 0; x < n; ++x) row[x] = value(x);
        return;
    }
    for (int x = 0; x < n; ++x) row[static_cast<std::ptrdiff_t>(x) * channels] = value(x);
}

// kMaskMark where `covered` holds 0xFF; the other pixels keep their value.
void markCallerRow(unsigned char* row, int channels, int n, const unsigned char* covered) {
    const auto value = [covered](unsigned char old, int x) {
        return static_cast<unsigned char>((old & ~covered[x]) | (covered[x] & SDTrackingPointSelector::kMaskMark));
    };
    if (channels == 1) {
        for (int x = 0; x < n; ++x) row[x] = value(row[x], x);
        return;
    }
    for (int x = 0; x < n; ++x) {
        unsigned char& element = row[static_cast<std::ptrdiff_t>(x) * channels];
        element = value(element, x);
    }
}

// Columns [left, right) covered by `change` more marks: the counts, and 0xFF where one is not 0.
// The two never overlap, which lets the compiler vectorise the loop.
void addCover(std::int32_t* __restrict cover, unsigned char* __restrict covered, int left, int right,
              std::int32_t change) {
    for (int x = left; x < right; ++x) {
        const std::int32_t count = cover[x] + change;
        cover[x] = count;
        covered[x] = count != 0 ? 0xFF : 0;
    }
}

// Writes kMaskMark on the union of `marks` (all within `own`) into `own`, kMaskClear everywhere
// else, and kMaskMark on the marks into `caller` (when given) within its own size. A sweep down
// the rows keeps per column how many marks cover it and, beside it, a row of 0xFF where that is
// not 0: only the columns of a mark that starts or ends change, and each row of the masks is
// then written whole from that row in a loop without branches, which the compiler vectorises.
// The marks of neighbouring points overlap a great deal; this costs the same however much.
void writeMarks(const std::vector<Mark>& marks, Image<unsigned char>& own, Image<unsigned char>* caller,
                selection::MarkSweep& b) {
    const int width = own.width, height = own.height;
    if (width <= 0 || height <= 0) return;
    // The marks by their top row and by their bottom row (counting sorts: both lie within the
    // mask, a bottom is at most its height).
    const std::size_t rows = static_cast<std::size_t>(height) + 1;
    b.firstStarting.assign(rows + 1, 0);
    b.firstEnding.assign(rows + 1, 0);
    for (const Mark& m : marks) {
        ++b.firstStarting[static_cast<std::size_t>(m.top) + 1];
        ++b.firstEnding[static_cast<std::size_t>(m.bottom) + 1];
    }
    for (std::size_t r = 1; r <= rows; ++r) {
        b.firstStarting[r] += b.firstStarting[r - 1];
        b.firstEnding[r] += b.firstEnding[r - 1];
    }
    b.starting.resize(marks.size());
    b.ending.resize(marks.size());
    b.nextSlot.assign(b.firstStarting.begin(), b.firstStarting.end() - 1);
    for (std::uint32_t i = 0; i < marks.size(); ++i)
        b.starting[static_cast<std::size_t>(b.nextSlot[static_cast<std::size_t>(marks[i].top)]++)] = i;
    b.nextSlot.assign(b.firstEnding.begin(), b.firstEnding.end() - 1);
    for (std::uint32_t i = 0; i < marks.size(); ++i)
        b.ending[static_cast<std::size_t>(b.nextSlot[static_cast<std::size_t>(marks[i].bottom)]++)] = i;

    b.cover.assign(static_cast<std::size_t>(width), 0);
    b.covered.assign(static_cast<std::size_t>(width), 0);
    std::int32_t* const cover = b.cover.data();
    unsigned char* const covered = b.covered.data();
    const auto add = [cover, covered](const Mark& m, std::int32_t change) {
        addCover(cover, covered, m.left, m.right, change);
    };
    const int callerWidth = caller != nullptr ? std::min(caller->width, width) : 0;
    const int callerHeight = caller != nullptr ? std::min(caller->height, height) : 0;
    std::size_t active = 0;
    for (int y = 0; y < height; ++y) {
        const auto row = static_cast<std::size_t>(y);
        for (int i = b.firstEnding[row]; i < b.firstEnding[row + 1]; ++i)
            add(marks[b.ending[static_cast<std::size_t>(i)]], -1);
        for (int i = b.firstStarting[row]; i < b.firstStarting[row + 1]; ++i)
            add(marks[b.starting[static_cast<std::size_t>(i)]], 1);
        active += static_cast<std::size_t>(b.firstStarting[row + 1] - b.firstStarting[row]);
        active -= static_cast<std::size_t>(b.firstEnding[row + 1] - b.firstEnding[row]);

        unsigned char* const ownRow = own.ptr(0, y);
        if (active == 0) {
            fillRow(ownRow, own.channels, width, SDTrackingPointSelector::kMaskClear);
            continue;
        }
        writeOwnRow(ownRow, own.channels, width, covered);
        if (y < callerHeight && callerWidth > 0)
            markCallerRow(caller->ptr(0, y), caller->channels, callerWidth, covered);
    }
}

// The sixth-smallest and the sixth-largest of `values` (at least 11 of them, values that are not
// numbers counting as the largest), in one walk that keeps the six smallest and the six largest
// seen so far in order: past the first few, a value rarely enters either.
std::pair<float, float> sixthFromEitherEnd(const std::vector<float>& values) {
    std::array<float, 6> low, high;  // ascending, and descending
    std::copy_n(values.begin(), 6, low.begin());
    std::sort(low.begin(), low.end(), ascendingNanLast);
    std::reverse_copy(low.begin(), low.end(), high.begin());
    for (std::size_t i = 6; i < values.size(); ++i) {
        const float v = values[i];
        if (ascendingNanLast(v, low[5])) {
            std::size_t at = 5;
            for (; at > 0 && ascendingNanLast(v, low[at - 1]); --at) low[at] = low[at - 1];
            low[at] = v;
        }
        if (ascendingNanLast(high[5], v)) {
            std::size_t at = 5;
            for (; at > 0 && ascendingNanLast(high[at - 1], v); --at) high[at] = high[at - 1];
            high[at] = v;
        }
    }
    return {low[5], high[5]};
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
    Buffers& b = buffers();
    std::vector<float>& xs = b.xs;
    std::vector<float>& ys = b.ys;
    std::vector<Mark>& marks = b.marks;
    xs.clear();
    ys.clear();
    marks.clear();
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
    writeMarks(marks, selectionMask, maskImage.get(), b.sweep);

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
