#pragma once

#include <cstddef>
#include <cstdint>

namespace norvaso::common_code {

// Reduces an 8-bit plane by a whole factor of 1 to 4 on each axis with a box filter: rows
// first, then columns, each pass rounded to the nearest byte with halves going up. For such
// factors these are exactly the bytes the image library's box-filter rescale gives, without
// the full-size copy and the general resampler it needs.
//
// `source` has `height` rows of `width` bytes, `sourceStride` bytes apart; output row r is
// written at target + r * targetStride (a negative stride writes bottom-up). Returns false,
// writing nothing, unless width = kx * outWidth and height = ky * outHeight with kx and ky
// in 1..4 and both output sizes positive.
// True when BoxDownscaleLuma takes this pair of sizes.
bool CanBoxDownscaleLuma(int width, int height, int outWidth, int outHeight);

bool BoxDownscaleLuma(const std::uint8_t* source, std::size_t sourceStride, int width, int height,
                      std::uint8_t* target, std::ptrdiff_t targetStride, int outWidth,
                      int outHeight);

// The same reduction of an RGB (`sourcePixelBytes` 3) or RGBA (4, alpha ignored) plane into
// 24-bit pixels, each colour on its own: exactly the bytes the image library's box-filter
// rescale gives for its 24-bit picture of the plane. Red, green and blue are written at the
// byte offsets `targetRed`, `targetGreen` and `targetBlue` of each 3-byte target pixel (the
// library's order is its FI_RGBA_RED, ... ). Same sizes and same false as BoxDownscaleLuma;
// false too for another pixel size.
bool BoxDownscaleColour(const std::uint8_t* source, std::size_t sourceStride, int sourcePixelBytes,
                        int width, int height, std::uint8_t* target, std::ptrdiff_t targetStride,
                        int targetRed, int targetGreen, int targetBlue, int outWidth, int outHeight);

}  // namespace norvaso::common_code
