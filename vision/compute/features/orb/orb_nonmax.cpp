#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vision/compute/engine/scratch_buffer.h"
#include "vision/compute/features/orb/orb_corners.h"

namespace cmp {

namespace {

constexpr char kFree = 'u';
constexpr char kSuppressed = 'n';

// A float's bits made to order like the float (for every value but NaN; -0 counts as 0).
inline std::uint32_t orderedBits(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value + 0.0f);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

// Ascending order of distinct 64-bit keys: least significant byte first, each pass stable,
// skipping the bytes that all keys share. Short lists go to a comparison sort.
void sortKeys(std::uint64_t* keys, int count) {
    if (count < 256) {
        std::sort(keys, keys + count);
        return;
    }
    const auto n = static_cast<std::size_t>(count);
    std::size_t counts[8][256] = {};
    for (std::size_t i = 0; i < n; ++i)
        for (int digit = 0; digit < 8; ++digit) ++counts[digit][keys[i] >> (8 * digit) & 0xffu];
    Buffer<std::uint64_t> spare(n);
    std::uint64_t* from = keys;
    std::uint64_t* to = spare.data();
    for (int digit = 0; digit < 8; ++digit) {
        const int shift = 8 * digit;
        if (counts[digit][from[0] >> shift & 0xffu] == n) continue;
        std::size_t next[256];
        std::size_t position = 0;
        for (int value = 0; value < 256; ++value) {
            next[value] = position;
            position += counts[digit][value];
        }
        for (std::size_t i = 0; i < n; ++i) to[next[from[i] >> shift & 0xffu]++] = from[i];
        std::swap(from, to);
    }
    if (from != keys) std::memcpy(keys, from, n * sizeof(std::uint64_t));
}

}  // namespace

int orb_nonmax(unsigned short* candidates, const float* responses, unsigned short* output, int count,
               int radius, int width, int height, int cap) {
    if (count < 1) return 0;
    // One key per candidate: descending score, then row-major position, so equal scores keep the
    // order of detection and the result does not depend on the sort.
    Buffer<std::uint64_t> keys(static_cast<std::size_t>(count));
    std::uint64_t* key = keys.data();
    for (int i = 0; i < count; ++i) {
        const std::uint32_t x = candidates[2 * i], y = candidates[2 * i + 1];
        const float score = responses[static_cast<std::ptrdiff_t>(y) * width + x];
        key[i] = static_cast<std::uint64_t>(~orderedBits(score)) << 32 | y << 16 | x;
    }
    sortKeys(key, count);
    for (int i = 0; i < count; ++i) {
        candidates[2 * i] = static_cast<unsigned short>(key[i] & 0xffffu);
        candidates[2 * i + 1] = static_cast<unsigned short>(key[i] >> 16 & 0xffffu);
    }

    const int limit = cap >= 1 ? std::min(cap, count) : count;
    if (radius < 0) {
        std::memcpy(output, candidates, static_cast<std::size_t>(limit) * 2 * sizeof(unsigned short));
        return limit;
    }
    const std::size_t pixels = width > 0 && height > 0 ? static_cast<std::size_t>(width) * height : 0;
    Buffer<char> flags(pixels);
    std::memset(flags.data(), kFree, pixels);
    // Squares are clipped to the image, so any radius is safe.
    const int reach = std::min(radius, std::max(width, height));
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const int x = candidates[2 * i], y = candidates[2 * i + 1];
        if (flags.data()[static_cast<std::ptrdiff_t>(y) * width + x] == kSuppressed) continue;
        output[2 * kept] = static_cast<unsigned short>(x);
        output[2 * kept + 1] = static_cast<unsigned short>(y);
        if (++kept == limit) break;
        const int left = std::max(x - reach, 0), right = std::min(x + reach, width - 1);
        const int top = std::max(y - reach, 0), bottom = std::min(y + reach, height - 1);
        for (int v = top; v <= bottom; ++v)
            std::memset(flags.data() + static_cast<std::ptrdiff_t>(v) * width + left, kSuppressed,
                        static_cast<std::size_t>(std::max(right - left + 1, 0)));
    }
    return kept;
}

}  // namespace cmp
