#include "vision/compute/kernels/colour_conversion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/base/kernel_test_support.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/compute/kernels/colour_conversion_paths.h"

namespace cmp {
namespace {

namespace kt = ostrel::testing;

using Bytes = std::vector<unsigned char>;
using kt::Guarded;
using kt::Isa;

// One frame in both layouts: luma, interleaved (Cb, Cr) chroma rows of `width` bytes, and the
// same samples as a Cb/Cr plane pair two bytes apart with rows of width & ~1 bytes. Every
// buffer has exactly the size its layout needs.
struct Frame {
    int width, height;
    Bytes luma, interleaved, pairs;

    Frame(int w, int h, std::mt19937& random) : width(w), height(h) {
        luma = kt::randomBytes(static_cast<std::size_t>(w) * h, random);
        const int chromaRows = (h + 1) / 2, even = w & ~1;
        interleaved = kt::randomBytes(static_cast<std::size_t>(chromaRows) * w, random);
        pairs.resize(static_cast<std::size_t>(chromaRows) * even);
        for (int r = 0; r < chromaRows; ++r)
            for (int i = 0; i < even; ++i) pairs[static_cast<std::size_t>(r) * even + i] = interleaved[static_cast<std::size_t>(r) * w + i];
    }
    // Cr plane: the odd bytes, ending exactly at the last sample.
    const unsigned char* cb() const { return pairs.data(); }
    const unsigned char* cr() const { return pairs.empty() ? nullptr : pairs.data() + 1; }
};

Bytes uniformFrameRgb(bool interleaved, unsigned char y, unsigned char cb, unsigned char cr, int w, int h) {
    const Bytes luma(static_cast<std::size_t>(w) * h, y);
    Bytes chroma(static_cast<std::size_t>((h + 1) / 2) * w);
    for (std::size_t i = 0; i < chroma.size(); ++i) chroma[i] = i % 2 == 0 ? cb : cr;
    Bytes rgb(luma.size() * 3, 0);
    if (interleaved) yuv_nv21_to_rgb(rgb.data(), luma.data(), chroma.data(), w, h);
    else yuv_420_to_rgb(rgb.data(), luma.data(), chroma.data(), chroma.data() + 1, w, h);
    return rgb;
}

TEST(ColourConversion, ColourTable) {
    const struct {
        unsigned char y, cb, cr, r, g, b;
    } cases[] = {
        {128, 128, 128, 128, 128, 128}, {0, 128, 128, 0, 0, 0},       {255, 128, 128, 255, 255, 255},
        {255, 128, 255, 255, 166, 255}, {0, 128, 0, 0, 89, 0},        {100, 128, 200, 198, 49, 100},
        {100, 200, 128, 100, 75, 224},  {30, 255, 0, 0, 76, 250},     {240, 0, 255, 255, 194, 18},
    };
    // Widths below, at and past one vector step: the tail uses the vector formula too.
    for (const int w : {2, 16, 18, 34}) {
        for (const bool interleaved : {true, false}) {
            for (const auto& c : cases) {
                const Bytes rgb = uniformFrameRgb(interleaved, c.y, c.cb, c.cr, w, 3);
                for (std::size_t i = 0; i < rgb.size(); i += 3) {
                    ASSERT_EQ(rgb[i], c.r) << int{c.y} << " " << int{c.cb} << " " << int{c.cr} << " width " << w;
                    ASSERT_EQ(rgb[i + 1], c.g) << int{c.y} << " " << int{c.cb} << " " << int{c.cr} << " width " << w;
                    ASSERT_EQ(rgb[i + 2], c.b) << int{c.y} << " " << int{c.cb} << " " << int{c.cr} << " width " << w;
                }
            }
        }
    }
}

// The first byte of a pair drives blue, the second red: swapping them swaps the roles.
TEST(ColourConversion, ChromaOrder) {
    const Bytes blueish = uniformFrameRgb(true, 128, 255, 128, 16, 2);
    EXPECT_EQ(blueish[0], 128);
    EXPECT_EQ(blueish[2], 255);
    const Bytes reddish = uniformFrameRgb(true, 128, 128, 255, 16, 2);
    EXPECT_EQ(reddish[0], 255);
    EXPECT_EQ(reddish[2], 128);

    std::mt19937 random(21);
    const Frame frame(48, 6, random);
    Bytes swapped = frame.interleaved;
    for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    Bytes fromSwapped(frame.luma.size() * 3), separate(fromSwapped.size());
    yuv_nv21_to_rgb(fromSwapped.data(), frame.luma.data(), swapped.data(), 48, 6);
    yuv_420_to_rgb(separate.data(), frame.luma.data(), frame.cr(), frame.cb(), 48, 6);
    EXPECT_EQ(fromSwapped, separate);
}

// Rows 2k and 2k + 1 and the two pixels of a cell in a row share their chroma; the last row of
// an odd height uses chroma row (height - 1) >> 1.
TEST(ColourConversion, CellsShareChromaAndOddHeightsUseTheLastChromaRow) {
    std::mt19937 random(23);
    for (const auto& [w, h] : {std::pair{32, 7}, std::pair{21, 5}, std::pair{50, 1}}) {
        Frame frame(w, h, random);
        std::fill(frame.luma.begin(), frame.luma.end(), 120);
        Bytes rgb(frame.luma.size() * 3);
        yuv_nv21_to_rgb(rgb.data(), frame.luma.data(), frame.interleaved.data(), w, h);
        const auto at = [&, w = w](int x, int y) { return Bytes(rgb.begin() + 3 * (y * w + x), rgb.begin() + 3 * (y * w + x) + 3); };
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x + 1 < w; x += 2) {
                EXPECT_EQ(at(x, y), at(x + 1, y)) << x << "," << y;
                if ((y & 1) == 0 && y + 1 < h) {
                    EXPECT_EQ(at(x, y), at(x, y + 1)) << x << "," << y;
                }
            }
        }
        // The last row alone, as a one-row frame over its chroma row.
        const int last = h - 1;
        const Bytes chromaRow(frame.interleaved.begin() + (last >> 1) * w, frame.interleaved.begin() + ((last >> 1) + 1) * w);
        Bytes alone(static_cast<std::size_t>(w) * 3, 0);
        yuv_nv21_to_rgb(alone.data(), frame.luma.data() + last * w, chromaRow.data(), w, 1);
        EXPECT_EQ(Bytes(rgb.begin() + 3 * last * w, rgb.end()), alone) << w << "x" << h;
    }
}

// Every path gives the portable bytes for every size, on exactly-sized planes, and writes every
// pixel and nothing else (a width of 1, which has no chroma, keeps its content); the references
// agree within one level.
TEST(ColourConversion, PathsAgreeForEverySize) {
    std::mt19937 random(29);
    std::vector<Isa> isas = kt::vectorIsas();
    for (const auto& [w, h] : kt::kernelSizes()) {
        const Frame frame(w, h, random);
        const std::size_t n = static_cast<std::size_t>(w) * h * 3;
        Guarded<unsigned char> portable(n, 0x5C);
        kernels::yuvToRgb(Isa::Portable, portable.data(), frame.luma.data(), frame.interleaved.data(),
                          frame.interleaved.data() + 1, w, w, h);
        ASSERT_TRUE(portable.intact());
        if (w == 1) {
            for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(portable.data()[i], 0x5C);
        }

        SCOPED_TRACE(::testing::Message() << w << "x" << h);
        for (const Isa isa : isas) {
            SCOPED_TRACE(kt::isaName(isa));
            Guarded<unsigned char> interleaved(n, 0x5C), separate(n, 0x5C);
            kernels::yuvToRgb(isa, interleaved.data(), frame.luma.data(), frame.interleaved.data(),
                              frame.interleaved.data() + 1, w, w, h);
            kernels::yuvToRgb(isa, separate.data(), frame.luma.data(), frame.cb(), frame.cr(), w & ~1, w, h);
            ASSERT_TRUE(interleaved.intact());
            ASSERT_TRUE(separate.intact());
            ASSERT_EQ(interleaved.inside(), portable.inside());
            ASSERT_EQ(separate.inside(), portable.inside());
        }

        Guarded<unsigned char> registered(n, 0x5C), registered420(n, 0x5C);
        yuv_nv21_to_rgb(registered.data(), frame.luma.data(), frame.interleaved.data(), w, h);
        yuv_420_to_rgb(registered420.data(), frame.luma.data(), frame.cb(), frame.cr(), w, h);
        ASSERT_EQ(registered.inside(), portable.inside());
        ASSERT_EQ(registered420.inside(), portable.inside());

        Guarded<unsigned char> reference(n, 0x5C), reference420(n, 0x5C);
        yuv_nv21_to_rgb_reference(reference.data(), frame.luma.data(), frame.interleaved.data(), w, h);
        yuv_420_to_rgb_reference(reference420.data(), frame.luma.data(), frame.cb(), frame.cr(), w, h);
        ASSERT_TRUE(reference.intact());
        ASSERT_TRUE(reference420.intact());
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_LE(std::abs(reference.data()[i] - portable.data()[i]), 1) << "byte " << i;
            ASSERT_LE(std::abs(reference420.data()[i] - portable.data()[i]), 1) << "byte " << i;
        }
    }
}

// The last column of an odd width has no chroma cell of its own in a row of `width` bytes: it
// takes the row's last sample, as the pixel before it does.
TEST(ColourConversion, OddWidthsConvertTheLastColumnWithTheRowsLastSample) {
    std::mt19937 random(31);
    for (const auto& [w, h] : {std::pair{3, 4}, std::pair{17, 3}, std::pair{33, 5}, std::pair{51, 2}}) {
        const Frame frame(w, h, random);
        for (const bool interleaved : {true, false}) {
            Bytes rgb(static_cast<std::size_t>(w) * h * 3, 0);
            if (interleaved) yuv_nv21_to_rgb(rgb.data(), frame.luma.data(), frame.interleaved.data(), w, h);
            else yuv_420_to_rgb(rgb.data(), frame.luma.data(), frame.cb(), frame.cr(), w, h);
            for (int y = 0; y < h; ++y) {
                // A one-cell frame of the last pixel's luma over the row's last chroma pair.
                const std::size_t pairAt = static_cast<std::size_t>(y >> 1) * w + (w - 3);
                const unsigned char luma[2] = {frame.luma[static_cast<std::size_t>(y) * w + w - 1],
                                               frame.luma[static_cast<std::size_t>(y) * w + w - 1]};
                unsigned char expected[6];
                yuv_nv21_to_rgb(expected, luma, &frame.interleaved[pairAt], 2, 1);
                const unsigned char* last = rgb.data() + 3 * (static_cast<std::size_t>(y) * w + w - 1);
                EXPECT_EQ(Bytes(last, last + 3), Bytes(expected, expected + 3))
                    << w << "x" << h << " row " << y << (interleaved ? " NV21" : " 4:2:0");
            }
        }
    }
}

TEST(ColourConversion, NothingForEmptyFrames) {
    const Bytes plane(64, 90);
    for (const auto& [w, h] : {std::pair{0, 4}, std::pair{16, 0}, std::pair{1, 8}, std::pair{-16, 2}, std::pair{16, -2}}) {
        Guarded<unsigned char> rgb(0, 0x11);
        yuv_nv21_to_rgb(rgb.data(), plane.data(), plane.data(), w, h);
        yuv_420_to_rgb(rgb.data(), plane.data(), plane.data(), plane.data() + 1, w, h);
        EXPECT_TRUE(rgb.intact()) << w << "x" << h;
    }
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Frames ffmpeg makes from a real photograph in full-range BT.601 (the matrix of the formula),
// 504 x 333: a width that is not a multiple of 16 and an odd height.
class RealFrames : public ::testing::Test {
protected:
    static constexpr int kWidth = 504, kHeight = 333;
    static constexpr std::size_t kLuma = std::size_t{kWidth} * kHeight;

    static void SetUpTestSuite() {
        const auto image = norvaso::testing::skimageImage("astronaut.png");
        ASSERT_TRUE(image.has_value()) << "python3-skimage provides astronaut.png";
        ASSERT_TRUE(norvaso::testing::haveProgram("ffmpeg"));
        material_ = std::make_unique<norvaso::testing::TempDir>();
        for (const char* format : {"nv12", "nv21", "yuv420p"}) {
            const std::string out = (*material_ / format).string();
            ASSERT_EQ(norvaso::testing::runCommand(
                          "ffmpeg -v error -y -i " + image->string() + " -vf crop=" + std::to_string(kWidth) + ":" +
                          std::to_string(kHeight) + ":3:5,scale=out_range=full:out_color_matrix=bt601 -pix_fmt " +
                          format + " -f rawvideo " + out),
                      0);
            frames_[format] = readFile(out);
        }
    }
    static void TearDownTestSuite() { material_.reset(); }

    // ffmpeg's own RGB for luma with per-pixel chroma (each sample over its 2 x 2 cell, as the
    // kernels site it), so that only the conversion is compared.
    static Bytes ffmpegRgb(const Bytes& luma, const Bytes& u, const Bytes& v) {
        const std::string in = (*material_ / "full.yuv").string(), out = (*material_ / "full.rgb").string();
        {
            std::ofstream file(in, std::ios::binary);
            for (const Bytes* plane : {&luma, &u, &v})
                file.write(reinterpret_cast<const char*>(plane->data()), static_cast<std::streamsize>(plane->size()));
        }
        const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
        EXPECT_EQ(norvaso::testing::runCommand("ffmpeg -v error -y -f rawvideo -pix_fmt yuv444p -s " + size + " -i " +
                                               in + " -vf scale=in_range=full:in_color_matrix=bt601 -pix_fmt rgb24 -f rawvideo " + out),
                  0);
        return readFile(out);
    }

    static inline std::unique_ptr<norvaso::testing::TempDir> material_;
    static inline std::map<std::string, Bytes> frames_;
};

TEST_F(RealFrames, ConvertWithinAFewLevelsOfFfmpeg) {
    // Each frame as the kernels take it: luma, and Cb and Cr samples two bytes apart.
    struct Planes {
        Bytes luma, chroma;  // chroma: interleaved pairs, Cb first
    };
    std::map<std::string, Planes> planes;
    for (const auto& [format, raw] : frames_) {
        ASSERT_EQ(raw.size(), kLuma + std::size_t{kWidth} * ((kHeight + 1) / 2)) << format;
        Planes& p = planes[format];
        p.luma.assign(raw.begin(), raw.begin() + kLuma);
        p.chroma.assign(raw.begin() + kLuma, raw.end());
        if (format == "nv21") {
            for (std::size_t i = 0; i < p.chroma.size(); i += 2) std::swap(p.chroma[i], p.chroma[i + 1]);
        } else if (format == "yuv420p") {
            const std::size_t half = p.chroma.size() / 2;
            const Bytes u(raw.begin() + kLuma, raw.begin() + kLuma + half), v(raw.begin() + kLuma + half, raw.end());
            for (std::size_t i = 0; i < half; ++i) {
                p.chroma[2 * i] = u[i];
                p.chroma[2 * i + 1] = v[i];
            }
        }
    }
    // The three formats carry the same picture.
    ComputeEngine* engine = ComputeEngine::get_instance();
    for (const auto& [format, p] : planes) {
        SCOPED_TRACE(format);
        Bytes u(kLuma), v(kLuma);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const std::size_t pair = static_cast<std::size_t>(y >> 1) * kWidth + (x & ~1);
                u[static_cast<std::size_t>(y) * kWidth + x] = p.chroma[pair];
                v[static_cast<std::size_t>(y) * kWidth + x] = p.chroma[pair + 1];
            }
        }
        const Bytes expected = ffmpegRgb(p.luma, u, v);
        ASSERT_EQ(expected.size(), kLuma * 3);

        Bytes interleaved(kLuma * 3, 0), separate(kLuma * 3, 0);
        // NV21 frames reach the interleaved kernel with Cb first, as its layout asks; the
        // separate-plane kernel reads ffmpeg's own NV21 bytes with Cr first.
        EXPECT_TRUE(engine->yuv_nv21_to_rgb(interleaved.data(), p.luma.data(), p.chroma.data(), kWidth, kHeight));
        if (format == "nv21") {
            const Bytes& raw = frames_.at(format);
            const unsigned char* vu = raw.data() + kLuma;
            EXPECT_TRUE(engine->yuv_420_to_rgb(separate.data(), p.luma.data(), vu + 1, vu, kWidth, kHeight));
        } else {
            EXPECT_TRUE(engine->yuv_420_to_rgb(separate.data(), p.luma.data(), p.chroma.data(), p.chroma.data() + 1,
                                               kWidth, kHeight));
        }
        EXPECT_EQ(separate, interleaved);

        long total = 0;
        int largest = 0;
        for (std::size_t i = 0; i < interleaved.size(); ++i) {
            const int difference = std::abs(interleaved[i] - expected[i]);
            total += difference;
            largest = std::max(largest, difference);
        }
        EXPECT_LE(largest, 4);
        EXPECT_LT(static_cast<double>(total) / static_cast<double>(interleaved.size()), 1.0);
    }
}

}  // namespace
}  // namespace cmp
