#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostrel {

// How the renderer lays edge points out in its point textures: 340 points per row, three RGBA8
// texels (x, y, z) per point, so a row is 1020 texels wide; the visibility target has one cell
// per point at (i mod 340, i / 340).
struct EdgePointGrid {
    static constexpr int kPointsPerRow = 340;
    static constexpr int kTexelsPerRow = 3 * kPointsPerRow;

    // floor(3 n / 1020) + 1: at least one row, and a spare one when 3 n fills its rows exactly.
    // Counts whose rows would not fit an int give -1.
    static int rowsFor(std::size_t pointCount);
};

// Writes v as four bytes: three base-255 digits of |v| / scale, then 255 for a set sign bit, else
// 0. A shader reads them back as (r + g / 255 + b / 65025) * scale * (1 - 2 a). |v| beyond scale
// (which the digits cannot hold) encodes as scale, and NaN as 0 with its sign; a scale that is
// not finite and positive encodes every value as 0.
void float2ubyte4(float v, unsigned char* out, float scale);

// 4 x 1020 x rows bytes holding `values` (three per point) in point order: value k at bytes
// 4k ... 4k + 3, zero beyond them. `rows` must hold the values.
std::vector<std::uint8_t> encodePointTexture(const std::vector<float>& values, float scale, int rows);

}  // namespace ostrel
