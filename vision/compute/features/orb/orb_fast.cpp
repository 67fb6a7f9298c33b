#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "vision/base/layer_views.h"
#include "vision/compute/engine/scratch_buffer.h"
#include "vision/compute/features/orb/orb_corners.h"
#include "vision/compute/features/orb/orb_corners_paths.h"

namespace cmp {

namespace {

// Whether 9 cyclically contiguous bits of the 16-bit `bits` are set.
inline bool hasArcOfNine(unsigned bits) {
    const std::uint32_t twice = bits | (bits << 16);
    std::uint32_t run = twice & (twice >> 1);  // bit k: k, k + 1 set
    run &= run >> 2;                           // k .. k + 3
    run &= run >> 4;                           // k .. k + 7
    run &= twice >> 8;                         // k .. k + 8
    return (run & 0xffffu) != 0;
}

// The segment test of the candidate at `p`; the pixels opposite each other (0 and 8) reject most
// candidates before the whole circle is read.
inline bool segmentTest(const unsigned char* p, std::ptrdiff_t width, int threshold) {
    const int brighter = p[0] + threshold, darker = p[0] - threshold;
    const int right = p[3], left = p[-3];
    if (!(right > brighter || right < darker || left > brighter || left < darker)) return false;
    unsigned bright = 0, dark = 0;
    for (int n = 0; n < 16; ++n) {
        const int value = p[kernels::kFastCircle[n][1] * width + kernels::kFastCircle[n][0]];
        bright |= static_cast<unsigned>(value > brighter) << n;
        dark |= static_cast<unsigned>(value < darker) << n;
    }
    return hasArcOfNine(bright) || hasArcOfNine(dark);
}

inline bool maskKeeps(const FeatureMask* mask, bool maskMode, int x, int y) {
    if (mask == nullptr) return true;
    const unsigned char v = *mask->ptr(x, y);
    return maskMode ? v != 0 : (v <= 31 || v >= 224);
}

// A view without pixels stands for no mask.
const FeatureMask* usableMask(const FeatureMask* mask) {
    if (mask == nullptr || mask->data == nullptr || mask->width < 1 || mask->height < 1) return nullptr;
    return mask;
}

struct Window {
    int firstColumn = 0, endColumn = 0, firstRow = 0, endRow = 0;
    bool empty() const { return firstColumn >= endColumn || firstRow >= endRow; }
};

// The border every corner keeps whatever margins it is given: the score (4 pixels) and the
// descriptor patch (18) of a corner read around it, and nothing checks them again.
constexpr std::int64_t kBorder = 20;

// The detection window, never nearer the image's edges than kBorder: margins below 0 act as 0.
// Margins in 64 bits: extreme values neither overflow nor wrap into the image.
Window detectionWindow(int width, int height, std::int64_t left, std::int64_t right, std::int64_t top,
                       std::int64_t bottom) {
    const std::int64_t first = std::max<std::int64_t>(left / 8 * 8 + kBorder, kBorder);
    const std::int64_t end = std::min<std::int64_t>(width - right / 8 * 8 - kBorder, width - kBorder);
    const std::int64_t firstRow = std::max<std::int64_t>(top + kBorder, kBorder);
    const std::int64_t endRow = std::min<std::int64_t>(height - bottom - kBorder, height - kBorder);
    Window window;
    if (first >= end || firstRow >= endRow) return window;
    window = {static_cast<int>(first), static_cast<int>(end), static_cast<int>(firstRow), static_cast<int>(endRow)};
    return window;
}

int capacityOf(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    return static_cast<int>(std::min<std::int64_t>(std::int64_t{width} * height / 2, INT32_MAX));
}

// Every candidate of the window's rows up to `endColumn`, one at a time.
int scanCandidates(const unsigned char* image, unsigned short* corners, int capacity, int threshold, int width,
                   const Window& window, int endColumn, const FeatureMask* mask, bool maskMode) {
    int count = 0;
    for (int y = window.firstRow; y < window.endRow; ++y) {
        const unsigned char* row = image + static_cast<std::ptrdiff_t>(y) * width;
        for (int x = window.firstColumn; x < endColumn; ++x) {
            if (count == capacity) return count;
            if (!segmentTest(row + x, width, threshold) || !maskKeeps(mask, maskMode, x, y)) continue;
            corners[2 * count] = static_cast<unsigned short>(x);
            corners[2 * count + 1] = static_cast<unsigned short>(y);
            ++count;
        }
    }
    return count;
}

}  // namespace

namespace kernels {

int orbFast(Isa isa, const unsigned char* image, unsigned short* corners, int capacity, int threshold,
            int width, int height, int left, int right, int top, int bottom, const FeatureMask* mask,
            bool maskMode) {
    const Window window = detectionWindow(width, height, left, right, top, bottom);
    if (window.empty() || capacity <= 0) return 0;
    mask = usableMask(mask);
    // Only whole groups of eight candidates are examined.
    const int groups = (window.endColumn - window.firstColumn) / 8;
    const int endColumn = window.firstColumn + 8 * groups;
    if (groups == 0) return 0;
#if defined(NORVASO_HAVE_SSE2_KERNELS)
    // The byte lanes compare exactly for thresholds 0 .. 255; at 255 and above nothing is brighter
    // or darker, so larger thresholds act as 255.
    if (isa != Isa::Portable && threshold >= 0) {
        int count = 0;
        const auto append = [&](int x, int y) {
            if (!maskKeeps(mask, maskMode, x, y)) return;
            corners[2 * count] = static_cast<unsigned short>(x);
            corners[2 * count + 1] = static_cast<unsigned short>(y);
            ++count;
        };
        const int byteThreshold = std::min(threshold, 255);
        Buffer<unsigned short> columns(static_cast<std::size_t>(endColumn - window.firstColumn));
        for (int y = window.firstRow; y < window.endRow && count < capacity; ++y) {
            const unsigned char* row = image + static_cast<std::ptrdiff_t>(y) * width;
            int found = 0, more = 0;
            int reached = window.firstColumn;
            if (isa == Isa::Avx2)
                reached = avx2::fastRow(row, width, byteThreshold, reached, endColumn, columns.data(), found);
            reached = sse2::fastRow(row, width, byteThreshold, reached, endColumn, columns.data() + found, more);
            found += more;
            for (int i = 0; i < found && count < capacity; ++i) append(columns.data()[i], y);
            for (int x = reached; x < endColumn && count < capacity; ++x)
                if (segmentTest(row + x, width, threshold)) append(x, y);
        }
        return count;
    }
#endif
    (void)isa;
    return scanCandidates(image, corners, capacity, threshold, width, window, endColumn, mask, maskMode);
}

}  // namespace kernels

int orb_fast(const unsigned char* image, unsigned short* corners, int threshold, int width, int height,
             int left, int right, int top, int bottom, const FeatureMask* mask, bool maskMode) {
    return kernels::orbFast(ostrel::kernels::bestIsa(), image, corners, capacityOf(width, height), threshold,
                            width, height, left, right, top, bottom, mask, maskMode);
}

int orb_fast_reference(const unsigned char* image, unsigned short* corners, int threshold, int width,
                       int height, int left, int right, int top, int bottom, const FeatureMask* mask,
                       bool maskMode) {
    const Window window = detectionWindow(width, height, left, right, top, bottom);
    if (window.empty()) return 0;
    return scanCandidates(image, corners, capacityOf(width, height), threshold, width, window, window.endColumn,
                          usableMask(mask), maskMode);
}

}  // namespace cmp
