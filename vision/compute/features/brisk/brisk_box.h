#pragma once

#include <algorithm>
#include <cstdint>

namespace dodizoVoduvavu {

// BRISK's box average of the square [xf - sigma, xf + sigma] x [yf - sigma, yf + sigma] over
// whole pixels: inner pixels weigh `scaling`, edge and corner pixels the part of it they cover
// (truncated), so that the whole square, of the given area, weighs about 2^22. The box spans at
// least two columns and two rows (sigma of 0.5 or more).
struct BriskBox {
    BriskBox(float xf, float yf, float sigma, float area)
        : left(static_cast<int>(xf - sigma + 0.5f)),
          right(static_cast<int>(xf + sigma + 0.5f)),
          top(static_cast<int>(yf - sigma + 0.5f)),
          bottom(static_cast<int>(yf + sigma + 0.5f)),
          scaling(static_cast<int>(4194304.0 / area)),
          // At least 1: boxes wider than 2048 pixels must not divide by zero.
          scaling2(std::max(1, static_cast<int>(area * static_cast<float>(scaling) / 1024.0f))) {
        const float rLeft = static_cast<float>(left) - (xf - sigma) + 0.5f;
        const float rRight = (xf + sigma) - static_cast<float>(right) + 0.5f;
        const float rTop = static_cast<float>(top) - (yf - sigma) + 0.5f;
        const float rBottom = (yf + sigma) - static_cast<float>(bottom) + 0.5f;
        const auto s = static_cast<float>(scaling);
        topLeft = static_cast<std::int64_t>(rLeft * rTop * s);
        topRight = static_cast<std::int64_t>(rRight * rTop * s);
        bottomRight = static_cast<std::int64_t>(rRight * rBottom * s);
        bottomLeft = static_cast<std::int64_t>(rLeft * rBottom * s);
        topEdge = static_cast<std::int64_t>(rTop * s);
        bottomEdge = static_cast<std::int64_t>(rBottom * s);
        leftEdge = static_cast<std::int64_t>(rLeft * s);
        rightEdge = static_cast<std::int64_t>(rRight * s);
    }

    // The weighted sum over every pixel of the box, each read as pixel(x, y).
    template <class Pixel>
    std::int64_t sum(const Pixel& pixel) const {
        std::int64_t total = topLeft * pixel(left, top) + topRight * pixel(right, top) +
                             bottomRight * pixel(right, bottom) + bottomLeft * pixel(left, bottom);
        for (int x = left + 1; x < right; ++x)
            total += topEdge * pixel(x, top) + bottomEdge * pixel(x, bottom);
        for (int y = top + 1; y < bottom; ++y) {
            total += leftEdge * pixel(left, y) + rightEdge * pixel(right, y);
            for (int x = left + 1; x < right; ++x) total += std::int64_t{scaling} * pixel(x, y);
        }
        return total;
    }

    // 1024 x the mean value, from a weighted sum.
    int mean(std::int64_t weightedSum) const {
        return static_cast<int>((weightedSum + scaling2 / 2) / scaling2);
    }

    int left, right, top, bottom;
    int scaling, scaling2;
    std::int64_t topLeft = 0, topRight = 0, bottomRight = 0, bottomLeft = 0;
    std::int64_t topEdge = 0, bottomEdge = 0, leftEdge = 0, rightEdge = 0;
};

}  // namespace dodizoVoduvavu
