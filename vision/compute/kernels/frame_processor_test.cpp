#include "vision/compute/kernels/frame_processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/base/image_primitives.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/base/pixel_testing.h"

namespace ostrel {
namespace {

using Bytes = std::vector<unsigned char>;
using norvaso::sdk::CameraFrame;
using norvaso::sdk::CameraFramePlane;
using norvaso::sdk::ColorSpace;
using norvaso::sdk::ManagedCameraFrame;

bool isEmpty(const Image<unsigned char>& image) {
    return image.width == 0 && image.height == 0 && image.colorSpace == FrameColorSpaceGreyscale;
}

// `rows` rows of `rowBytes` from `packed`, each followed by padding up to `stride` bytes.
Bytes padRows(const unsigned char* packed, std::size_t rowBytes, std::size_t rows, std::size_t stride) {
    Bytes out(stride * rows, 0xee);
    for (std::size_t r = 0; r < rows; ++r) std::copy_n(packed + r * rowBytes, rowBytes, out.begin() + r * stride);
    return out;
}

// A frame handed to the vision engine: kept by a requestor, so that its planes are read through
// the owned copies.
Image<unsigned char> extract(ColorSpace colorSpace, int width, int height, const std::vector<CameraFramePlane>& planes,
                             bool colour) {
    const CameraFrame frame(1, 1, {60.0f, {width, height}, norvaso::sdk::CameraPosition::Back, colorSpace, 1}, planes);
    ManagedCameraFrame managed(frame);
    managed.addRequestor();
    return colour ? FrameProcessor::extractColorImageFromSDKFrame(managed)
                  : FrameProcessor::extractGreyscaleImageFromSDKFrame(managed);
}

// Frames ffmpeg makes from a real photograph: an even width that is no multiple of 16 and an
// odd height.
class CameraFrames : public ::testing::Test {
protected:
    static constexpr int kWidth = 250, kHeight = 167;
    static constexpr std::size_t kLuma = std::size_t{kWidth} * kHeight;
    static constexpr std::size_t kChromaRows = (kHeight + 1) / 2;

    static void SetUpTestSuite() {
        const auto image = norvaso::testing::skimageImage("astronaut.png");
        ASSERT_TRUE(image.has_value()) << "python3-skimage provides astronaut.png";
        ASSERT_TRUE(norvaso::testing::haveProgram("ffmpeg"));
        norvaso::testing::TempDir folder;
        // The luma and chroma of the kernels' full-range formula.
        const std::string fullRange = ",scale=out_range=full:out_color_matrix=bt601";
        for (const char* format : {"nv12", "rgb24", "rgba"}) {
            const std::string out = (folder / format).string();
            ASSERT_EQ(norvaso::testing::runCommand("ffmpeg -v error -y -i " + image->string() + " -vf crop=" +
                                                   std::to_string(kWidth) + ":" + std::to_string(kHeight) +
                                                   ":130:40" + (format == std::string("nv12") ? fullRange : "") +
                                                   " -pix_fmt " + format + " -f rawvideo " + out),
                      0);
            std::ifstream in(out, std::ios::binary);
            frames_[format] = Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        ASSERT_EQ(frames_["nv12"].size(), kLuma + kWidth * kChromaRows);
    }

    static const unsigned char* luma() { return frames_["nv12"].data(); }
    static const unsigned char* chroma() { return frames_["nv12"].data() + kLuma; }

    // What the conversions give on packed planes.
    static Bytes expectedColour() {
        Bytes rgb(kLuma * 3, 0);
        cmp::ComputeEngine::get_instance()->yuv_nv21_to_rgb(rgb.data(), luma(), chroma(), kWidth, kHeight);
        return rgb;
    }
    static Bytes greyOf(const Bytes& colour, int channels) {
        Bytes grey(kLuma);
        (channels == 3 ? ir_rgb2grayscale : ir_rgba2grayscale)(grey.data(), colour.data(), static_cast<int>(kLuma));
        return grey;
    }

    static inline std::map<std::string, Bytes> frames_;
};

// How the rows of every plane of a frame lie in memory.
struct Stride {
    const char* name;
    int extra;         // bytes of padding after each row (rows copied one by one)
    bool declare;      // false: the planes declare the row stride below instead of the real one
    int declared;
};
constexpr Stride kStrides[] = {
    {"packed rows, stride = row length", 0, true, 0},
    {"stride 0", 0, false, 0},
    {"stride -1", 0, false, -1},
    {"stride below the row length", 0, false, 7},
    {"padded rows", 40, true, 0},
};

struct Layout {
    const char* name;
    ColorSpace colorSpace;
    bool greyIsLuma;  // else the grey weights of RGB(A)
    bool hasColour;
};

TEST_F(CameraFrames, EveryColourSpaceAndRowStride) {
    const Bytes colour = expectedColour();
    const Bytes& rgb = frames_["rgb24"];
    const Bytes& rgba = frames_["rgba"];
    const Bytes lumaPlane(luma(), luma() + kLuma);

    for (const Stride& stride : kStrides) {
        const auto rowStride = [&](std::size_t rowBytes) {
            return stride.declare ? static_cast<int>(rowBytes + stride.extra) : stride.declared;
        };
        const auto rows = [&](const unsigned char* packed, std::size_t rowBytes, std::size_t count) {
            return padRows(packed, rowBytes, count, rowBytes + stride.extra);
        };
        const std::size_t w = kWidth;
        // Luma followed by interleaved chroma, in one buffer; the two-plane and three-plane
        // frames view its parts.
        const Bytes yPlane = rows(luma(), w, kHeight), cPlane = rows(chroma(), w, kChromaRows);
        Bytes onePlane = yPlane;
        onePlane.insert(onePlane.end(), cPlane.begin(), cPlane.end());
        const Bytes rgbPlane = rows(rgb.data(), 3 * w, kHeight), rgbaPlane = rows(rgba.data(), 4 * w, kHeight);
        const auto plane = [](const Bytes& bytes, std::size_t from, int pixelStride, int rowStride) {
            return CameraFramePlane(bytes.data() + from, static_cast<unsigned>(bytes.size() - from), pixelStride, rowStride);
        };
        const int yStride = rowStride(w), cStride = rowStride(w);

        const struct {
            const char* name;
            ColorSpace colorSpace;
            std::vector<CameraFramePlane> planes;
            Bytes grey, colour;  // colour empty: no colour picture
        } cases[] = {
            {"NV21, two planes", ColorSpace::YUV_420_NV21,
             {plane(yPlane, 0, 1, yStride), plane(cPlane, 0, 2, cStride)}, lumaPlane, colour},
            {"NV21, one plane", ColorSpace::YUV_420_NV21, {plane(onePlane, 0, 1, yStride)}, lumaPlane, colour},
            {"YUV 4:2:0, three planes", ColorSpace::YUV_420_888,
             {plane(yPlane, 0, 1, yStride), plane(cPlane, 0, 2, cStride), plane(cPlane, 1, 2, cStride)}, lumaPlane,
             colour},
            {"YV12", ColorSpace::YUV_420_YV12, {plane(yPlane, 0, 1, yStride)}, lumaPlane, {}},
            {"RGB", ColorSpace::RGB, {plane(rgbPlane, 0, 3, rowStride(3 * w))}, greyOf(rgb, 3), rgb},
            {"RGBA", ColorSpace::RGBA, {plane(rgbaPlane, 0, 4, rowStride(4 * w))}, greyOf(rgba, 4), {}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + stride.name);
            const Image<unsigned char> grey = extract(c.colorSpace, kWidth, kHeight, c.planes, false);
            EXPECT_EQ(grey.colorSpace, FrameColorSpaceGreyscale);
            EXPECT_EQ(grey.width, kWidth);
            EXPECT_EQ(testing::pixelBytes(grey), c.grey);
            const Image<unsigned char> picture = extract(c.colorSpace, kWidth, kHeight, c.planes, true);
            if (c.colour.empty()) {
                EXPECT_TRUE(isEmpty(picture));
                continue;
            }
            EXPECT_EQ(picture.colorSpace, FrameColorSpaceRGB);
            EXPECT_EQ(testing::pixelBytes(picture), c.colour);
        }
    }
}

TEST_F(CameraFrames, TheConvertedColoursAreThePhotograph) {
    // The kernels' full-range formula against ffmpeg's own RGB of the same picture.
    const Bytes colour = expectedColour();
    const Bytes& rgb = frames_["rgb24"];
    double sum = 0;
    for (std::size_t i = 0; i < colour.size(); ++i) sum += std::abs(colour[i] - rgb[i]);
    EXPECT_LT(sum / static_cast<double>(colour.size()), 6.0);
}

TEST_F(CameraFrames, MissingOrShortPlanesGiveAnEmptyImage) {
    const std::size_t w = kWidth;
    const Bytes& frame = frames_["nv12"];
    const Bytes& rgb = frames_["rgb24"];
    const auto short_ = [](const unsigned char* data, std::size_t size, int pixelStride, int rowStride) {
        return CameraFramePlane(data, static_cast<unsigned>(size), pixelStride, rowStride);
    };
    const struct {
        const char* name;
        ColorSpace colorSpace;
        std::vector<CameraFramePlane> planes;
        bool colour;
    } cases[] = {
        {"no planes (grey)", ColorSpace::YUV_420_NV21, {}, false},
        {"no planes (colour)", ColorSpace::RGB, {}, true},
        {"luma one byte short", ColorSpace::YUV_420_NV21, {short_(frame.data(), kLuma - 1, 1, 0)}, false},
        {"padded luma one byte short", ColorSpace::YUV_420_888,
         {short_(frame.data(), (kHeight - 1) * (w + 8) + w - 1, 1, static_cast<int>(w + 8))}, false},
        {"one-plane NV21 without all its chroma", ColorSpace::YUV_420_NV21, {short_(frame.data(), frame.size() - 1, 1, 0)},
         true},
        {"NV21 chroma one byte short", ColorSpace::YUV_420_NV21,
         {short_(frame.data(), kLuma, 1, 0), short_(frame.data() + kLuma, w * kChromaRows - 1, 2, 0)}, true},
        {"three planes, two given", ColorSpace::YUV_420_888,
         {short_(frame.data(), kLuma, 1, 0), short_(frame.data() + kLuma, w * kChromaRows, 2, 0)}, true},
        {"second chroma plane short", ColorSpace::YUV_420_888,
         {short_(frame.data(), kLuma, 1, 0), short_(frame.data() + kLuma, w * kChromaRows, 2, 0),
          short_(frame.data() + kLuma + 1, w * kChromaRows - 2, 2, 0)},
         true},
        {"RGB one byte short (grey)", ColorSpace::RGB, {short_(rgb.data(), 3 * kLuma - 1, 3, 0)}, false},
        {"RGB one byte short (colour)", ColorSpace::RGB, {short_(rgb.data(), 3 * kLuma - 1, 3, 0)}, true},
        {"no pixels", ColorSpace::YUV_420_NV21, {short_(nullptr, 0, 1, 0)}, false},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(isEmpty(extract(c.colorSpace, kWidth, kHeight, c.planes, c.colour))) << c.name;
    }
    // The chroma byte after the last sample of each plane is never read and may be missing.
    const Image<unsigned char> exact = extract(
        ColorSpace::YUV_420_888, kWidth, kHeight,
        {short_(frame.data(), kLuma, 1, 0), short_(frame.data() + kLuma, w * kChromaRows - 1, 2, 0),
         short_(frame.data() + kLuma + 1, w * kChromaRows - 1, 2, 0)},
        true);
    EXPECT_EQ(exact.width, kWidth);

    // A size of nothing, or a frame that was never requested.
    EXPECT_TRUE(isEmpty(extract(ColorSpace::YUV_420_NV21, 0, kHeight, {short_(frame.data(), frame.size(), 1, 0)}, false)));
    const CameraFrame frameWithoutRequestor(
        1, 1, {60.0f, {kWidth, kHeight}, norvaso::sdk::CameraPosition::Back, ColorSpace::YUV_420_NV21, 1},
        {short_(frame.data(), frame.size(), 1, 0)});
    ManagedCameraFrame unrequested(frameWithoutRequestor);
    EXPECT_TRUE(isEmpty(FrameProcessor::extractGreyscaleImageFromSDKFrame(unrequested)));
}

// Odd widths: the last column has no chroma pair of its own and takes its row's last one, so on
// a frame of one colour per row it is drawn like the pixel before it (it was left at 0).
TEST(FrameProcessorOddWidths, TheLastColumnIsConverted) {
    for (const int w : {3, 5, 17}) {
        const int h = 5, chromaRows = (h + 1) / 2;
        Bytes yPlane(static_cast<std::size_t>(w) * h), cPlane(static_cast<std::size_t>(w) * chromaRows);
        for (int y = 0; y < h; ++y) std::fill_n(yPlane.begin() + y * w, w, static_cast<unsigned char>(90 + 20 * y));
        for (int y = 0; y < chromaRows; ++y) {
            for (int x = 0; x + 1 < w; x += 2) {
                cPlane[static_cast<std::size_t>(y * w + x)] = static_cast<unsigned char>(100 + 10 * y);
                cPlane[static_cast<std::size_t>(y * w + x + 1)] = static_cast<unsigned char>(170 - 10 * y);
            }
        }
        const auto plane = [](const Bytes& bytes, std::size_t from, int pixelStride, int rowStride) {
            return CameraFramePlane(bytes.data() + from, static_cast<unsigned>(bytes.size() - from), pixelStride, rowStride);
        };
        const struct {
            const char* name;
            ColorSpace colorSpace;
            std::vector<CameraFramePlane> planes;
        } cases[] = {
            {"NV21", ColorSpace::YUV_420_NV21, {plane(yPlane, 0, 1, w), plane(cPlane, 0, 2, w)}},
            {"YUV 4:2:0", ColorSpace::YUV_420_888,
             {plane(yPlane, 0, 1, w), plane(cPlane, 0, 2, w), plane(cPlane, 1, 2, w)}},
        };
        for (const auto& c : cases) {
            const Image<unsigned char> picture = extract(c.colorSpace, w, h, c.planes, true);
            ASSERT_EQ(picture.width, w) << c.name;
            for (int y = 0; y < h; ++y) {
                const unsigned char* last = picture.ptr(w - 1, y);
                const unsigned char* before = picture.ptr(w - 2, y);
                EXPECT_EQ(Bytes(last, last + 3), Bytes(before, before + 3)) << c.name << " width " << w << " row " << y;
                EXPECT_NE(Bytes(last, last + 3), Bytes(3, 0)) << c.name << " width " << w << " row " << y;
            }
        }
    }
}

// Pixels of a 1-channel layer as rows of '#' (set) and '.'.
std::vector<std::string> drawing(const Image<unsigned char>& layer) {
    std::vector<std::string> rows;
    for (int y = 0; y < layer.height; ++y) {
        std::string row;
        for (int x = 0; x < layer.width; ++x) row += *layer.ptr(x, y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

std::vector<TooN::Vector<2, float>> points(std::initializer_list<std::pair<float, float>> list) {
    std::vector<TooN::Vector<2, float>> out;
    for (const auto& [x, y] : list) out.push_back(TooN::makeVector(x, y));
    return out;
}

TEST(DrawFilledConvexPolygon, Cases) {
    const struct {
        const char* name;
        std::vector<TooN::Vector<2, float>> vertices;
        std::vector<std::string> expected;
    } cases[] = {
        {"triangle with two vertices on the top row: from the first x up to the forward chain's x",
         points({{1, 1}, {6, 1}, {1, 6}}),
         {"........", ".#####..", ".####...", ".###....", ".##.....", ".#......", "........"}},
        {"square with fractional coordinates, truncated",
         points({{2.9f, 1.2f}, {5.5f, 1.7f}, {5.1f, 4.0f}, {2.0f, 4.9f}}),
         {"........", "..###...", "..###...", "..###...", "..###...", "........", "........"}},
        {"triangle with three different rows reaches its lowest vertex",
         points({{3, 0}, {6, 3}, {1, 5}}),
         {"........", "...#....", "..###...", "..####..", ".##.....", "........", "........"}},
        {"clipped at every side", points({{-3, -2}, {12, -2}, {12, 20}, {-3, 20}}),
         {"########", "########", "########", "########", "########", "########", "########"}},
        {"all vertices on one row", points({{1, 3}, {6, 3}, {4, 3}}), std::vector<std::string>(7, "........")},
        {"a single vertex", points({{3, 3}}), std::vector<std::string>(7, "........")},
        {"not a number", points({{1, 1}, {6, 1}, {std::nanf(""), 6}}), std::vector<std::string>(7, "........")},
        {"far outside, huge coordinates", points({{-1e12f, -1e12f}, {-1e12f + 5, -1e12f}, {-1e12f, 1e12f}}),
         std::vector<std::string>(7, "........")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image<unsigned char> layer(8, 7, nullptr, FrameColorSpaceGreyscale);
        FrameProcessor::drawFilledConvexPolygon<unsigned char>(layer, c.vertices, 255);
        EXPECT_EQ(drawing(layer), c.expected);
        // A mask of bools gets the same pixels.
        Layer<bool> mask(8, 7, nullptr, FrameColorSpaceGreyscale);
        FrameProcessor::drawFilledConvexPolygon<bool>(mask, c.vertices, true);
        for (int i = 0; i < 8 * 7; ++i) EXPECT_EQ(mask.data[i], layer.data[i] != 0) << "pixel " << i;
    }
}

TEST(DrawPoint, Cases) {
    const struct {
        const char* name;
        int x, y, size;
        int top, left, rows, columns;  // the square drawn, rows 0 = nothing
    } cases[] = {
        {"corner", 0, 0, 5, 0, 0, 5, 5},
        {"middle", 10, 8, 5, 6, 8, 5, 5},
        {"even size", 10, 8, 4, 6, 8, 4, 4},
        {"near the far corner stops short of the last row and column", 19, 14, 5, 12, 17, 2, 2},
        {"on the last column: nothing left", 19, 5, 1, 0, 0, 0, 0},
        {"outside", 20, 5, 5, 0, 0, 0, 0},
        {"outside above", 5, -1, 5, 0, 0, 0, 0},
        {"no size", 5, 5, 0, 0, 0, 0, 0},
        {"negative size", 5, 5, -4, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image<unsigned char> layer(20, 15, nullptr, FrameColorSpaceGreyscale);
        FrameProcessor::drawPoint(layer, c.x, c.y, 9, c.size);
        for (int y = 0; y < 15; ++y) {
            for (int x = 0; x < 20; ++x) {
                const bool inside = y >= c.top && y < c.top + c.rows && x >= c.left && x < c.left + c.columns;
                ASSERT_EQ(*layer.ptr(x, y), inside ? 9 : 0) << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace ostrel
