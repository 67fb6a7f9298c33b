#include "sdk/foundation/camera_frame_converter.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "sdk/foundation/free_image_users.h"
#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "testsupport/files.h"

using norvaso::testing::readFileBytes;

namespace norvaso::common_code {
namespace {

namespace fs = std::filesystem;
using sdk::CameraFrame;
using sdk::CameraFramePlane;
using sdk::ColorSpace;
using Bytes = std::vector<unsigned char>;

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kOutWidth = 640, kOutHeight = 360;

// A kept frame over caller-owned planes, as cloud recognition holds it.
sdk::ManagedCameraFrame keptFrame(ColorSpace colorSpace, int width, int height,
                                  const std::vector<CameraFramePlane>& planes) {
    sdk::ManagedCameraFrame frame(CameraFrame(
        1, 1, {60.0f, {width, height}, sdk::CameraPosition::Back, colorSpace, 1000}, planes));
    frame.addRequestor();
    return frame;
}

CameraFramePlane plane(const Bytes& bytes, int pixelStride, int rowStride) {
    return CameraFramePlane(bytes.data(), static_cast<unsigned>(bytes.size()), pixelStride,
                            rowStride);
}

// A decoded JPEG, top row first, channels red, green, blue (or one grey channel).
struct Decoded {
    int width = 0, height = 0, channels = 0;
    FREE_IMAGE_COLOR_TYPE colorType = FIC_MINISWHITE;
    Bytes pixels;
};

Decoded decode(const unsigned char* data, long size) {
    Decoded result;
    InitializeFreeImageIfNeeded();
    FIMEMORY* memory = FreeImage_OpenMemory(const_cast<BYTE*>(data), static_cast<DWORD>(size));
    FIBITMAP* bitmap = FreeImage_LoadFromMemory(FIF_JPEG, memory, 0);
    FreeImage_CloseMemory(memory);
    DeInitialiseFreeImageIfNeeded();
    if (bitmap == nullptr) return result;
    result.width = static_cast<int>(FreeImage_GetWidth(bitmap));
    result.height = static_cast<int>(FreeImage_GetHeight(bitmap));
    result.colorType = FreeImage_GetColorType(bitmap);
    result.channels = static_cast<int>(FreeImage_GetBPP(bitmap) / 8);
    for (int row = result.height - 1; row >= 0; --row) {
        const BYTE* line = FreeImage_GetScanLine(bitmap, row);
        for (int x = 0; x < result.width; ++x, line += result.channels) {
            if (result.channels == 1) {
                result.pixels.push_back(line[0]);
            } else {
                result.pixels.push_back(line[FI_RGBA_RED]);
                result.pixels.push_back(line[FI_RGBA_GREEN]);
                result.pixels.push_back(line[FI_RGBA_BLUE]);
            }
        }
    }
    FreeImage_Unload(bitmap);
    return result;
}

// Halves a packed image by averaging 2 x 2 blocks, keeping the first `keep` channels.
Bytes boxHalve(const unsigned char* data, int width, int height, int channels, int keep) {
    Bytes out;
    for (int y = 0; y + 1 < height; y += 2)
        for (int x = 0; x + 1 < width; x += 2)
            for (int c = 0; c < keep; ++c) {
                auto at = [&](int dx, int dy) {
                    return data[((y + dy) * width + x + dx) * channels + c];
                };
                out.push_back(static_cast<unsigned char>(
                    (at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1) + 2) / 4));
            }
    return out;
}

double psnr(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double squared = 0;
    for (std::size_t i = 0; i < a.size(); ++i) squared += (a[i] - b[i]) * double(a[i] - b[i]);
    const double mse = squared / static_cast<double>(a.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Frames ffmpeg makes from a real photograph at 1280 x 720.
class CameraFrameConverterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto image = testing::skimageImage("astronaut.png");
        ASSERT_TRUE(image.has_value()) << "python3-skimage provides the test image";
        material_ = std::make_unique<testing::TempDir>();
        for (const char* format : {"nv21", "yuv420p", "rgb24", "rgba"}) {
            const fs::path out = *material_ / format;
            ASSERT_EQ(testing::runCommand("ffmpeg -v error -y -i " + image->string() +
                                          " -vf scale=1280:720 -pix_fmt " + format +
                                          " -f rawvideo " + out.string()),
                      0);
            frames_[format] = readFileBytes(out);
        }
    }
    static void TearDownTestSuite() { material_.reset(); }

    static const Bytes& raw(const std::string& format) { return frames_[format]; }

    static inline std::unique_ptr<testing::TempDir> material_;
    static inline std::map<std::string, Bytes> frames_;
};

constexpr std::size_t kLuma = std::size_t{kWidth} * kHeight;

TEST_F(CameraFrameConverterTest, RealFramesBecomeUprightJpegsOfTheRequestedSize) {
    const Bytes& nv21 = raw("nv21");
    const Bytes& i420 = raw("yuv420p");
    const Bytes& rgb = raw("rgb24");
    const Bytes& rgba = raw("rgba");
    ASSERT_EQ(nv21.size(), kLuma * 3 / 2);
    ASSERT_EQ(rgba.size(), kLuma * 4);
    const Bytes nv21Luma(nv21.begin(), nv21.begin() + kLuma), nv21Chroma(nv21.begin() + kLuma, nv21.end());
    const Bytes i420Luma(i420.begin(), i420.begin() + kLuma);
    const Bytes i420U(i420.begin() + kLuma, i420.begin() + kLuma * 5 / 4);
    const Bytes i420V(i420.begin() + kLuma * 5 / 4, i420.end());

    struct Case {
        const char* name;
        ColorSpace colorSpace;
        std::vector<CameraFramePlane> planes;
        Bytes reference;
        FREE_IMAGE_COLOR_TYPE colorType;
        int channels;
    };
    const Case cases[] = {
        {"NV21", ColorSpace::YUV_420_NV21, {plane(nv21Luma, 1, kWidth), plane(nv21Chroma, 2, kWidth)},
         boxHalve(nv21Luma.data(), kWidth, kHeight, 1, 1), FIC_MINISBLACK, 1},
        {"three-plane", ColorSpace::YUV_420_888,
         {plane(i420Luma, 1, kWidth), plane(i420U, 1, kWidth / 2), plane(i420V, 1, kWidth / 2)},
         boxHalve(i420Luma.data(), kWidth, kHeight, 1, 1), FIC_MINISBLACK, 1},
        {"RGB", ColorSpace::RGB, {plane(rgb, 3, kWidth * 3)},
         boxHalve(rgb.data(), kWidth, kHeight, 3, 3), FIC_RGB, 3},
        {"RGBA", ColorSpace::RGBA, {plane(rgba, 4, kWidth * 4)},
         boxHalve(rgba.data(), kWidth, kHeight, 4, 3), FIC_RGB, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto frame = keptFrame(c.colorSpace, kWidth, kHeight, c.planes);
        CameraFrameConverter converter;
        long size = -1;
        const unsigned char* jpeg = converter.convertToJPEGData(frame, size, kOutHeight, kOutWidth);
        ASSERT_NE(jpeg, nullptr);
        ASSERT_GT(size, 0);
        ASSERT_EQ(jpeg[0], 0xFF);
        ASSERT_EQ(jpeg[1], 0xD8);
        const Decoded decoded = decode(jpeg, size);
        EXPECT_EQ(decoded.width, kOutWidth);
        EXPECT_EQ(decoded.height, kOutHeight);
        EXPECT_EQ(decoded.colorType, c.colorType);
        EXPECT_EQ(decoded.channels, c.channels);
        // Upside down or with red and blue swapped this drops far below.
        EXPECT_GE(psnr(decoded.pixels, c.reference), 30.0);
    }
}

TEST_F(CameraFrameConverterTest, RowStrideIsHonouredForEveryColourSpace) {
    const Bytes& nv21 = raw("nv21");
    const Bytes& rgb = raw("rgb24");
    // Whole reduction factors of luma take a shorter road than other sizes; both are covered.
    struct Case {
        const char* name;
        ColorSpace colorSpace;
        const unsigned char* packed;
        int rowBytes;
        int paddedStride;
        int outWidth, outHeight;
    };
    const Case cases[] = {
        {"luma, halved", ColorSpace::YUV_420_NV21, nv21.data(), kWidth, 1344, kOutWidth, kOutHeight},
        {"luma, any size", ColorSpace::Reserved, nv21.data(), kWidth, 1281, 512, 288},
        {"RGB", ColorSpace::RGB, rgb.data(), kWidth * 3, kWidth * 3 + 20, kOutWidth, kOutHeight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int bytesPerPixel = c.rowBytes / kWidth;
        const Bytes packed(c.packed, c.packed + std::size_t(c.rowBytes) * kHeight);
        // Padding bytes that would show as stripes if they were copied.
        Bytes padded(std::size_t(c.paddedStride) * kHeight, 0xFF);
        for (int row = 0; row < kHeight; ++row)
            std::memcpy(&padded[std::size_t(row) * c.paddedStride], &packed[std::size_t(row) * c.rowBytes],
                        c.rowBytes);

        auto jpegOf = [&](const Bytes& bytes, int rowStride) {
            auto frame = keptFrame(c.colorSpace, kWidth, kHeight, {plane(bytes, bytesPerPixel, rowStride)});
            CameraFrameConverter converter;
            long size = 0;
            const unsigned char* data = converter.convertToJPEGData(frame, size, c.outHeight, c.outWidth);
            return data == nullptr ? Bytes() : Bytes(data, data + size);
        };
        const Bytes reference = jpegOf(packed, c.rowBytes);
        ASSERT_FALSE(reference.empty());
        const Decoded decoded = decode(reference.data(), static_cast<long>(reference.size()));
        EXPECT_EQ(decoded.width, c.outWidth);
        EXPECT_EQ(decoded.height, c.outHeight);
        EXPECT_EQ(jpegOf(padded, c.paddedStride), reference);
        // 0 and -1 both mean packed rows.
        EXPECT_EQ(jpegOf(packed, 0), reference);
        EXPECT_EQ(jpegOf(packed, -1), reference);
    }
}

TEST(CameraFrameConverterErrors, BadFramesGiveNoBytes) {
    const Bytes luma(64 * 48, 128);
    struct Case {
        const char* name;
        ColorSpace colorSpace;
        int frameWidth, frameHeight;
        CameraFramePlane plane;
        int height, width;
    };
    const Case cases[] = {
        {"zero frame width", ColorSpace::YUV_420_NV21, 0, 48, plane(luma, 1, 64), 24, 32},
        {"zero frame height", ColorSpace::YUV_420_NV21, 64, 0, plane(luma, 1, 64), 24, 32},
        {"negative frame size", ColorSpace::RGB, -64, -48, plane(luma, 3, 192), 24, 32},
        {"zero target width", ColorSpace::YUV_420_NV21, 64, 48, plane(luma, 1, 64), 24, 0},
        {"zero target height", ColorSpace::YUV_420_NV21, 64, 48, plane(luma, 1, 64), 0, 32},
        {"plane one byte short", ColorSpace::YUV_420_NV21, 64, 48,
         CameraFramePlane(luma.data(), 64 * 48 - 1, 1, 64), 24, 32},
        {"RGB plane holding luma", ColorSpace::RGB, 64, 48, plane(luma, 3, 192), 24, 32},
        {"stride shorter than a row", ColorSpace::YUV_420_NV21, 64, 48, plane(luma, 1, 63), 24, 32},
        {"negative stride", ColorSpace::YUV_420_NV21, 64, 48, plane(luma, 1, -64), 24, 32},
        {"padded rows overrun", ColorSpace::YUV_420_NV21, 64, 48, plane(luma, 1, 80), 24, 32},
        {"empty plane", ColorSpace::YUV_420_NV21, 64, 48, CameraFramePlane(nullptr, 0, 1, 64), 24, 32},
        {"unknown colour space", static_cast<ColorSpace>(9), 64, 48, plane(luma, 1, 64), 24, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto frame = keptFrame(c.colorSpace, c.frameWidth, c.frameHeight, {c.plane});
        CameraFrameConverter converter;
        long size = 77;
        EXPECT_EQ(converter.convertToJPEGData(frame, size, c.height, c.width), nullptr);
        EXPECT_EQ(size, 0);
    }
}

TEST(CameraFrameConverterErrors, AFrameWithoutKeptPlanesIsOutOfRange) {
    const Bytes luma(16 * 16, 0);
    // Not requested: nothing was copied for this holder.
    sdk::ManagedCameraFrame frame(CameraFrame(1, 1, {60.0f, {16, 16}, sdk::CameraPosition::Back,
                                                     ColorSpace::YUV_420_NV21, 1},
                                              {plane(luma, 1, 16)}));
    CameraFrameConverter converter;
    long size = 0;
    EXPECT_THROW(converter.convertToJPEGData(frame, size, 8, 8), std::out_of_range);
    auto lumaOnly = keptFrame(ColorSpace::YUV_420_NV21, 16, 16, {plane(luma, 1, 16)});
    EXPECT_THROW(converter.convertYUVToRGBJPEGData(lumaOnly, size, 8, 8), std::out_of_range);
}

TEST(CameraFrameConverterColour, RedStaysRed) {
    constexpr int kSide = 32;
    for (const int bytesPerPixel : {3, 4}) {
        SCOPED_TRACE(bytesPerPixel);
        // Left half red, right half blue, alpha (when present) transparent.
        Bytes pixels(std::size_t(kSide) * kSide * bytesPerPixel, 0);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                pixels[std::size_t(y * kSide + x) * bytesPerPixel + (x < kSide / 2 ? 0 : 2)] = 255;
        auto frame = keptFrame(bytesPerPixel == 3 ? ColorSpace::RGB : ColorSpace::RGBA, kSide, kSide,
                               {plane(pixels, bytesPerPixel, kSide * bytesPerPixel)});
        CameraFrameConverter converter;
        long size = 0;
        const unsigned char* jpeg = converter.convertToJPEGData(frame, size, kSide, kSide);
        ASSERT_NE(jpeg, nullptr);
        const Decoded decoded = decode(jpeg, size);
        ASSERT_EQ(decoded.channels, 3);
        const unsigned char* left = &decoded.pixels[(16 * kSide + 4) * 3];
        const unsigned char* right = &decoded.pixels[(16 * kSide + 28) * 3];
        EXPECT_GT(left[0], 200);
        EXPECT_LT(left[2], 60);
        EXPECT_LT(right[0], 60);
        EXPECT_GT(right[2], 200);
    }
}

TEST(CameraFrameConverterColour, TopRowStaysOnTopAndAConverterCanBeReused) {
    // A white band over the first rows of a black frame: the JPEG's top rows are bright, at the
    // frame's own size, halved, and at a size no whole factor reaches.
    constexpr int kW = 64, kH = 48;
    Bytes luma(kW * kH, 0);
    std::memset(luma.data(), 255, kW * 8);
    auto frame = keptFrame(ColorSpace::YUV_420_NV21, kW, kH, {plane(luma, 1, kW)});
    CameraFrameConverter converter;
    for (const auto& [width, height] : {std::pair{kW, kH}, {kW / 2, kH / 2}, {40, 30}}) {
        SCOPED_TRACE(::testing::Message() << width << "x" << height);
        long size = 0;
        const unsigned char* jpeg = converter.convertToJPEGData(frame, size, height, width);
        ASSERT_NE(jpeg, nullptr);
        const Decoded decoded = decode(jpeg, size);
        ASSERT_EQ(decoded.width, width);
        ASSERT_EQ(decoded.height, height);
        EXPECT_GT(decoded.pixels[std::size_t(width) + 5], 200);
        EXPECT_LT(decoded.pixels[std::size_t(height - 2) * width + 5], 50);
    }
}

TEST_F(CameraFrameConverterTest, ColourFromYuvReadsEachChromaPlaneByItsOwnStrides) {
    const Bytes& nv21 = raw("nv21");
    const Bytes& i420 = raw("yuv420p");
    const Bytes& rgb = raw("rgb24");
    const Bytes luma(nv21.begin(), nv21.begin() + kLuma);
    const Bytes vu(nv21.begin() + kLuma, nv21.end());
    const Bytes u(i420.begin() + kLuma, i420.begin() + kLuma * 5 / 4);
    const Bytes v(i420.begin() + kLuma * 5 / 4, i420.end());
    // The same chroma with padded rows: NV21 rows of 1300 bytes, planar rows of 700.
    Bytes vuPadded(1300 * kHeight / 2, 0xFF), uPadded(700 * kHeight / 2, 0), vPadded(700 * kHeight / 2, 0);
    for (int row = 0; row < kHeight / 2; ++row) {
        std::memcpy(&vuPadded[row * 1300], &vu[row * kWidth], kWidth);
        std::memcpy(&uPadded[row * 700], &u[row * kWidth / 2], kWidth / 2);
        std::memcpy(&vPadded[row * 700], &v[row * kWidth / 2], kWidth / 2);
    }
    // Planar views with a pixel stride of 2 into one interleaved buffer (U then V bytes).
    Bytes uv(vu.size());
    for (std::size_t i = 0; i + 1 < vu.size(); i += 2) {
        uv[i] = vu[i + 1];
        uv[i + 1] = vu[i];
    }
    const CameraFramePlane uView(uv.data(), static_cast<unsigned>(uv.size()), 2, kWidth);
    const CameraFramePlane vView(uv.data() + 1, static_cast<unsigned>(uv.size() - 1), 2, kWidth);

    // Layouts of the same samples must give the same bytes; ffmpeg's NV21 and planar
    // chroma differ slightly, so they form two families.
    struct Case {
        const char* name;
        ColorSpace colorSpace;
        std::vector<CameraFramePlane> planes;
        int family;
    };
    const Case cases[] = {
        {"NV21", ColorSpace::YUV_420_NV21, {plane(luma, 1, kWidth), plane(vu, 2, kWidth)}, 0},
        {"NV21 padded", ColorSpace::YUV_420_NV21, {plane(luma, 1, kWidth), plane(vuPadded, 2, 1300)}, 0},
        {"three planes, pixel stride 2", ColorSpace::YUV_420_888, {plane(luma, 1, kWidth), uView, vView}, 0},
        {"three planes", ColorSpace::YUV_420_888,
         {plane(luma, 1, kWidth), plane(u, 1, kWidth / 2), plane(v, 1, kWidth / 2)}, 1},
        {"three planes padded", ColorSpace::YUV_420_888,
         {plane(luma, 1, kWidth), plane(uPadded, 1, 700), plane(vPadded, 1, 700)}, 1},
    };
    const Bytes reference = boxHalve(rgb.data(), kWidth, kHeight, 3, 3);
    Bytes firstOfFamily[2];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto frame = keptFrame(c.colorSpace, kWidth, kHeight, c.planes);
        CameraFrameConverter converter;
        long size = 0;
        const unsigned char* jpeg = converter.convertYUVToRGBJPEGData(frame, size, kOutHeight, kOutWidth);
        ASSERT_NE(jpeg, nullptr);
        const Decoded decoded = decode(jpeg, size);
        EXPECT_EQ(decoded.width, kOutWidth);
        EXPECT_EQ(decoded.height, kOutHeight);
        EXPECT_EQ(decoded.colorType, FIC_RGB);
        EXPECT_GE(psnr(decoded.pixels, reference), 30.0);
        Bytes& first = firstOfFamily[c.family];
        if (first.empty()) first.assign(jpeg, jpeg + size);
        else EXPECT_EQ(Bytes(jpeg, jpeg + size), first);
    }

    auto rgbFrame = keptFrame(ColorSpace::RGB, kWidth, kHeight, {plane(rgb, 3, kWidth * 3), plane(rgb, 3, kWidth * 3)});
    CameraFrameConverter converter;
    long size = 5;
    EXPECT_EQ(converter.convertYUVToRGBJPEGData(rgbFrame, size, kOutHeight, kOutWidth), nullptr);
    EXPECT_EQ(size, 0);
    // A chroma plane too short for the frame.
    const Bytes shortChroma(vu.begin(), vu.end() - 1);
    auto cut = keptFrame(ColorSpace::YUV_420_NV21, kWidth, kHeight, {plane(luma, 1, kWidth), plane(shortChroma, 2, kWidth)});
    EXPECT_EQ(converter.convertYUVToRGBJPEGData(cut, size, kOutHeight, kOutWidth), nullptr);
    auto whole = keptFrame(ColorSpace::YUV_420_NV21, kWidth, kHeight, {plane(luma, 1, kWidth), plane(vu, 2, kWidth)});
    EXPECT_EQ(converter.convertYUVToRGBJPEGData(whole, size, 0, kOutWidth), nullptr);
    EXPECT_EQ(converter.convertYUVToRGBJPEGData(whole, size, kOutHeight, -1), nullptr);
    EXPECT_EQ(size, 0);
}

TEST(FreeImageUsersTest, TheLastUserToLeaveDeinitialises) {
    ASSERT_FALSE(IsFreeImageInitialized());
    // A release nobody asked for is ignored rather than unbalancing the count.
    DeInitialiseFreeImageIfNeeded();
    {
        CameraFrameConverter first;
        EXPECT_TRUE(IsFreeImageInitialized());
        {
            CameraFrameConverter second;
            EXPECT_TRUE(IsFreeImageInitialized());
        }
        EXPECT_TRUE(IsFreeImageInitialized());
        TerminateIfFreeImageNotInitialized(__FILE__, __LINE__, "test");
    }
    EXPECT_FALSE(IsFreeImageInitialized());
}

TEST(FreeImageUsersDeathTest, UseWithoutUsersEndsTheProcess) {
    ASSERT_FALSE(IsFreeImageInitialized());
    EXPECT_DEATH(TerminateIfFreeImageNotInitialized("loader.cpp", 12, "load"), "");
}

}  // namespace
}  // namespace norvaso::common_code
