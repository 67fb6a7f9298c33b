#include "sdk/foundation/luma_box_downscale.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "sdk/foundation/free_image_users.h"

namespace norvaso::common_code {
namespace {

// The image library's own box-filter rescale of the same pixels, top row first.
std::vector<std::uint8_t> libraryRescale(const std::vector<std::uint8_t>& pixels, int width,
                                         int height, int outWidth, int outHeight) {
    FIBITMAP* bitmap = FreeImage_Allocate(width, height, 8);
    RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    for (int i = 0; i < 256; ++i)
        palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = static_cast<BYTE>(i);
    for (int row = 0; row < height; ++row)
        std::copy_n(&pixels[std::size_t(row) * width], width, FreeImage_GetScanLine(bitmap, row));
    FIBITMAP* scaled = FreeImage_Rescale(bitmap, outWidth, outHeight, FILTER_BOX);
    std::vector<std::uint8_t> result(std::size_t(outWidth) * outHeight);
    for (int row = 0; row < outHeight; ++row)
        std::copy_n(FreeImage_GetScanLine(scaled, row), outWidth, &result[std::size_t(row) * outWidth]);
    FreeImage_Unload(scaled);
    FreeImage_Unload(bitmap);
    return result;
}

TEST(LumaBoxDownscaleTest, MatchesTheLibraryBoxFilterByteForByte) {
    InitializeFreeImageIfNeeded();
    std::mt19937 generator(7);
    for (int kx = 1; kx <= 4; ++kx)
        for (int ky = 1; ky <= 4; ++ky)
            for (const auto& [outWidth, outHeight] : {std::pair{1, 1}, {7, 5}, {33, 17}}) {
                SCOPED_TRACE(::testing::Message() << kx << "x" << ky << " to " << outWidth << "x" << outHeight);
                const int width = kx * outWidth, height = ky * outHeight;
                // Padded source rows: the padding must never be read into the result.
                const std::size_t stride = std::size_t(width) + 3;
                std::vector<std::uint8_t> packed(std::size_t(width) * height);
                std::vector<std::uint8_t> padded(stride * height, 0xFF);
                for (int row = 0; row < height; ++row)
                    for (int x = 0; x < width; ++x)
                        padded[row * stride + x] = packed[std::size_t(row) * width + x] =
                            static_cast<std::uint8_t>(generator());
                std::vector<std::uint8_t> ours(std::size_t(outWidth) * outHeight, 0);
                ASSERT_TRUE(CanBoxDownscaleLuma(width, height, outWidth, outHeight));
                ASSERT_TRUE(BoxDownscaleLuma(padded.data(), stride, width, height, ours.data(),
                                             outWidth, outWidth, outHeight));
                EXPECT_EQ(ours, libraryRescale(packed, width, height, outWidth, outHeight));

                // Written bottom-up through a negative stride.
                std::vector<std::uint8_t> flipped(ours.size(), 0);
                ASSERT_TRUE(BoxDownscaleLuma(padded.data(), stride, width, height,
                                             &flipped[std::size_t(outHeight - 1) * outWidth],
                                             -outWidth, outWidth, outHeight));
                for (int row = 0; row < outHeight; ++row)
                    EXPECT_TRUE(std::equal(&ours[std::size_t(row) * outWidth],
                                           &ours[std::size_t(row + 1) * outWidth],
                                           &flipped[std::size_t(outHeight - 1 - row) * outWidth]));
            }
    DeInitialiseFreeImageIfNeeded();
}

// The library's 24-bit picture of an RGB or RGBA plane, rescaled, as RGB bytes top row first.
std::vector<std::uint8_t> libraryColourRescale(const std::vector<std::uint8_t>& pixels, int pixelBytes,
                                               int width, int height, int outWidth, int outHeight) {
    FIBITMAP* bitmap = FreeImage_Allocate(width, height, 24);
    for (int row = 0; row < height; ++row) {
        BYTE* line = FreeImage_GetScanLine(bitmap, row);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* pixel = &pixels[(std::size_t(row) * width + x) * pixelBytes];
            line[3 * x + FI_RGBA_RED] = pixel[0];
            line[3 * x + FI_RGBA_GREEN] = pixel[1];
            line[3 * x + FI_RGBA_BLUE] = pixel[2];
        }
    }
    FIBITMAP* scaled = FreeImage_Rescale(bitmap, outWidth, outHeight, FILTER_BOX);
    std::vector<std::uint8_t> result(std::size_t(outWidth) * outHeight * 3);
    for (int row = 0; row < outHeight; ++row) {
        const BYTE* line = FreeImage_GetScanLine(scaled, row);
        for (int x = 0; x < outWidth; ++x) {
            std::uint8_t* out = &result[(std::size_t(row) * outWidth + x) * 3];
            out[0] = line[3 * x + FI_RGBA_RED];
            out[1] = line[3 * x + FI_RGBA_GREEN];
            out[2] = line[3 * x + FI_RGBA_BLUE];
        }
    }
    FreeImage_Unload(scaled);
    FreeImage_Unload(bitmap);
    return result;
}

TEST(LumaBoxDownscaleTest, ColourMatchesTheLibraryBoxFilterByteForByte) {
    InitializeFreeImageIfNeeded();
    std::mt19937 generator(11);
    for (const int pixelBytes : {3, 4})
        for (int kx = 1; kx <= 4; ++kx)
            for (int ky = 1; ky <= 4; ++ky)
                for (const auto& [outWidth, outHeight] : {std::pair{1, 1}, {7, 5}, {33, 17}}) {
                    SCOPED_TRACE(::testing::Message() << pixelBytes << " bytes, " << kx << "x" << ky
                                                      << " to " << outWidth << "x" << outHeight);
                    const int width = kx * outWidth, height = ky * outHeight;
                    const std::size_t rowBytes = std::size_t(width) * pixelBytes;
                    const std::size_t stride = rowBytes + 5;  // padding never read into the result
                    std::vector<std::uint8_t> packed(rowBytes * height);
                    std::vector<std::uint8_t> padded(stride * height, 0xFF);
                    for (int row = 0; row < height; ++row)
                        for (std::size_t i = 0; i < rowBytes; ++i)
                            padded[row * stride + i] = packed[row * rowBytes + i] =
                                static_cast<std::uint8_t>(generator());
                    // Target pixels in blue, green, red order, rows written bottom-up.
                    std::vector<std::uint8_t> ours(std::size_t(outWidth) * outHeight * 3, 0);
                    const std::ptrdiff_t pitch = std::ptrdiff_t(outWidth) * 3;
                    ASSERT_TRUE(BoxDownscaleColour(padded.data(), stride, pixelBytes, width, height,
                                                   &ours[std::size_t(outHeight - 1) * pitch], -pitch,
                                                   2, 1, 0, outWidth, outHeight));
                    std::vector<std::uint8_t> rgb(ours.size());
                    for (int row = 0; row < outHeight; ++row)
                        for (int x = 0; x < outWidth; ++x)
                            for (int c = 0; c < 3; ++c)
                                rgb[(std::size_t(row) * outWidth + x) * 3 + c] =
                                    ours[std::size_t(outHeight - 1 - row) * pitch + 3 * x + (2 - c)];
                    EXPECT_EQ(rgb, libraryColourRescale(packed, pixelBytes, width, height, outWidth, outHeight));
                }
    std::uint8_t pixel[8] = {};
    EXPECT_FALSE(BoxDownscaleColour(pixel, 2, 2, 1, 1, pixel, 3, 0, 1, 2, 1, 1));
    EXPECT_FALSE(BoxDownscaleColour(pixel, 15, 3, 5, 1, pixel, 3, 0, 1, 2, 1, 1));
    DeInitialiseFreeImageIfNeeded();
}

TEST(LumaBoxDownscaleTest, OtherSizePairsAreLeftToTheLibrary) {
    const struct {
        int width, height, outWidth, outHeight;
    } refused[] = {
        {50, 10, 10, 10},  // factor 5
        {20, 20, 8, 10},   // not a whole factor
        {20, 20, 40, 20},  // enlargement
        {20, 20, 0, 10},   {20, 20, 10, -1}, {0, 0, 0, 0}, {-20, 20, -10, 10},
    };
    std::uint8_t pixel[4] = {};
    for (const auto& c : refused) {
        EXPECT_FALSE(CanBoxDownscaleLuma(c.width, c.height, c.outWidth, c.outHeight));
        EXPECT_FALSE(BoxDownscaleLuma(pixel, 1, c.width, c.height, pixel, 1, c.outWidth, c.outHeight));
    }
}

}  // namespace
}  // namespace norvaso::common_code
