#include <cstddef>
#include <cstdint>

#include "vision/base/image.h"

namespace ostrel {

namespace {

// Inclusive sums T(x, y) of the source pixels (i, j) with i <= x and j <= y. Sums wrap modulo
// 2^32 on huge images; every window sum taken from them is far below that and comes out exact.
IntegralImage<unsigned int> inclusiveSums(const BaseLayer<unsigned char>& source) {
    IntegralImage<unsigned int> table(source.width, source.height, nullptr, FrameColorSpaceGreyscale);
    const std::size_t width = static_cast<std::size_t>(source.width);
    for (int y = 0; y < source.height; ++y) {
        const unsigned char* in = source.ptr(0, y);
        unsigned int* out = table.data + width * static_cast<std::size_t>(y);
        const unsigned int* above = y > 0 ? out - width : nullptr;
        unsigned int row = 0;
        for (std::size_t x = 0; x < width; ++x) {
            row += in[x * static_cast<std::size_t>(source.channels)];
            out[x] = above != nullptr ? above[x] + row : row;
        }
    }
    return table;
}

// Sum over columns x0 .. x1 and rows y0 .. y1 (entries at index -1 count as 0).
unsigned int windowSum(const IntegralImage<unsigned int>& t, int x0, int y0, int x1, int y1) {
    const auto at = [&t](int x, int y) -> unsigned int {
        return x < 0 || y < 0 ? 0u : t.data[static_cast<std::size_t>(y) * t.width + x];
    };
    return at(x1, y1) - at(x0 - 1, y1) - at(x1, y0 - 1) + at(x0 - 1, y0 - 1);
}

}  // namespace

void Image<unsigned char>::blur(const BaseLayer<unsigned char>& source, Image& destination, int k) {
    const int width = source.width, height = source.height;
    // Writing the result may overwrite the source when both share pixels.
    Image result;
    Image& target = destination.data == source.data ? result : destination;
    target.resize(width, height, nullptr, 0, FrameColorSpaceGreyscale);
    const bool defined = k >= 3 && k % 2 == 1 && k <= width && k <= height;
    if (width >= 3 && height >= 3 && defined) {
        const IntegralImage<unsigned int> table = inclusiveSums(source);
        const int r = (k - 1) / 2;
        const unsigned int weight = 2u * static_cast<unsigned int>(k) * static_cast<unsigned int>(k - 2);
        for (int y = 0; y < height; ++y) {
            unsigned char* out = target.ptr(0, y);
            const bool borderRow = y < r || y >= height - r;
            for (int x = 0; x < width; ++x) {
                if (borderRow || x < r || x >= width - r) {
                    out[x] = *source.ptr(x, y);
                    continue;
                }
                const unsigned int a = windowSum(table, x - r + 1, y - r, x + r - 1, y + r);
                const unsigned int b = windowSum(table, x - r, y - r + 1, x + r, y + r - 1);
                out[x] = static_cast<unsigned char>((a + b) / weight);
            }
        }
    }
    if (&target == &result) destination = result;
}

}  // namespace ostrel
