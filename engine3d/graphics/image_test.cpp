#include "engine3d/graphics/image.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine3d/base/logger.h"
#include "engine3d/graphics/graphics_testing.h"
#include "testsupport/files.h"
#include "testsupport/temp_dir.h"

namespace gameplay {
namespace {

using testkit::decodeWithLibpng;
using testkit::materialFile;

void appendChunk(std::vector<unsigned char>& png, const char* type,
                 const std::vector<unsigned char>& data) {
    const auto length = static_cast<std::uint32_t>(data.size());
    std::vector<unsigned char> chunk = {
        static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
        static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    const uLong crc = crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
    for (int shift = 24; shift >= 0; shift -= 8) {
        chunk.push_back(static_cast<unsigned char>(crc >> shift));
    }
    png.insert(png.end(), chunk.begin(), chunk.end());
}

// A complete, valid black RGB PNG of the size.
std::vector<unsigned char> blackPng(std::uint32_t width, std::uint32_t height) {
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    for (std::uint32_t value : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            header.push_back(static_cast<unsigned char>(value >> shift));
        }
    }
    header.insert(header.end(), {8, 2, 0, 0, 0});
    appendChunk(png, "IHDR", header);
    const std::vector<unsigned char> raw(
        static_cast<std::size_t>(height) * (1 + std::size_t{width} * 3), 0);
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> packed(packedSize);
    compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(packedSize);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", {});
    return png;
}

// Every colour type, bit depth and layout the decoder meets, each against libpng's own reading.
TEST(ImageDecodingTest, EveryColourTypeDecodesAsLibpngReadsIt) {
    struct Case {
        const char* file;
        Image::Format format;
        bool sixteenBits = false;
    };
    const Case cases[] = {
        {"rgb.png", Image::RGB},           {"grey.png", Image::RGB},
        {"grey2bit.png", Image::RGB},      {"grey_alpha.png", Image::RGBA},
        {"grey_trns.png", Image::RGBA},    {"palette.png", Image::RGB},
        {"palette_trns.png", Image::RGBA}, {"cesium_palette.png", Image::RGB},
        {"rgb16.png", Image::RGB, true},   {"rgba16.png", Image::RGBA, true},
        {"interlaced.png", Image::RGB},    {"texcoords256.png", Image::RGBA},
        {"uvtest.png", Image::RGB},        {"partial_alpha.png", Image::RGBA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Image* image = Image::create(materialFile(c.file).c_str());
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->getFormat(), c.format);
        const auto expected = decodeWithLibpng(materialFile(c.file), c.format == Image::RGBA);
        ASSERT_EQ(image->getWidth(), expected.width);
        ASSERT_EQ(image->getHeight(), expected.height);
        const std::vector<unsigned char> pixels(image->getData(),
                                                image->getData() + expected.pixels.size());
        // The simplified API rounds 16-bit samples to 8 bits where the decoder cuts them.
        int worst = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            worst = std::max(worst, std::abs(pixels[i] - expected.pixels[i]));
        }
        EXPECT_LE(worst, c.sixteenBits ? 1 : 0);
        image->release();
    }
}

// Files that are no PNG, stop early, or claim sizes beyond the decoder's limits fail cleanly,
// without allocating what the header claims.
TEST(ImageDecodingTest, BrokenAndHostileFilesGiveNone) {
    norvaso::testing::TempDir dir;
    const std::vector<unsigned char> whole =
        norvaso::testing::readFileBytes(materialFile("rgb.png"));
    auto withHeaderSize = [&](std::uint32_t width, std::uint32_t height) {
        std::vector<unsigned char> bytes = whole;
        for (int i = 0; i < 4; ++i) {
            bytes[16 + i] = static_cast<unsigned char>(width >> (24 - 8 * i));
            bytes[20 + i] = static_cast<unsigned char>(height >> (24 - 8 * i));
        }
        // A correct header CRC, so that only the size limits can refuse the file.
        const uLong crc = crc32(0, &bytes[12], 17);
        for (int i = 0; i < 4; ++i) {
            bytes[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
        }
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    const Case cases[] = {
        {"empty.png", {}},
        {"signature_only.png", std::vector<unsigned char>(whole.begin(), whole.begin() + 8)},
        {"truncated.png",
         std::vector<unsigned char>(whole.begin(), whole.begin() + whole.size() / 2)},
        {"not_png.png", std::vector<unsigned char>(64, 'x')},
        {"wide.png", withHeaderSize(1u << 20, 1)},
        {"huge.png", withHeaderSize(16385, 16385)},
        {"tall.png", withHeaderSize(64, 0x7FFFFFFF)},
        // Within the limits, but the pixels are not there: fails as a short read does.
        {"claims_more.png", withHeaderSize(4000, 4000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir.path() / c.name).string();
        norvaso::testing::writeFileBytes(path, c.bytes);
        EXPECT_EQ(Image::create(path.c_str()), nullptr);
    }
    // Whole, valid files: a side of 16,384 decodes, one more is refused by the limit alone.
    const std::string widest = (dir.path() / "widest.png").string();
    norvaso::testing::writeFileBytes(widest, blackPng(Image::kMaxPngSide, 1));
    Image* image = Image::create(widest.c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), Image::kMaxPngSide);
    image->release();
    const std::string tooWide = (dir.path() / "too_wide.png").string();
    norvaso::testing::writeFileBytes(tooWide, blackPng(Image::kMaxPngSide + 1, 1));
    EXPECT_EQ(Image::create(tooWide.c_str()), nullptr);
    EXPECT_EQ(Image::create((dir.path() / "missing.png").string().c_str()), nullptr);
}

TEST(ImageDecodingTest, DecodeBudgetRefusesBeforeDecoding) {
    norvaso::testing::TempDir dir;
    static std::vector<std::string> errors;
    errors.clear();
    Logger::set(Logger::LEVEL_ERROR,
                [](Logger::Level, const char* message) { errors.emplace_back(message); });
    // A legal 16,384 x 16,384 header over a few pixels: refused from the header alone (no
    // 800 MB allocation, no decoding), with the reason.
    std::vector<unsigned char> huge = blackPng(64, 64);
    for (int i = 0; i < 4; ++i) {
        huge[16 + i] = huge[20 + i] = static_cast<unsigned char>(Image::kMaxPngSide >> (24 - 8 * i));
    }
    const uLong crc = crc32(0, &huge[12], 17);
    for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    const std::string hugePath = (dir.path() / "huge.png").string();
    norvaso::testing::writeFileBytes(hugePath, huge);
    const std::string smallPath = (dir.path() / "small.png").string();
    norvaso::testing::writeFileBytes(smallPath, blackPng(64, 64));
    constexpr std::size_t kSmall = 64 * 64 * 3;
    {
        const Image::DecodeBudget load(std::size_t{4096} * 4096 * 4);
        EXPECT_EQ(Image::create(hugePath.c_str()), nullptr);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("huge.png' (16384 x 16384, 3 channels) refused: it would decode "
                                 "to 805306368 bytes and the load's decoded-texture budget has "
                                 "67108864 left"),
                  std::string::npos)
            << errors[0];
        EXPECT_EQ(load.remaining(), std::size_t{4096} * 4096 * 4);
    }
    {
        // Exactly enough for one: the second decode finds nothing left; an inner budget rules
        // until it ends.
        const Image::DecodeBudget load(kSmall);
        {
            const Image::DecodeBudget inner(kSmall);
            Image* image = Image::create(smallPath.c_str());
            ASSERT_NE(image, nullptr);
            image->release();
            EXPECT_EQ(inner.remaining(), 0u);
        }
        EXPECT_EQ(load.remaining(), kSmall);
        Image* image = Image::create(smallPath.c_str());
        ASSERT_NE(image, nullptr);
        image->release();
        EXPECT_EQ(Image::create(smallPath.c_str()), nullptr);
        EXPECT_EQ(errors.size(), 2u);
    }
    // Without a budget nothing is counted.
    Image* image = Image::create(smallPath.c_str());
    EXPECT_NE(image, nullptr);
    if (image != nullptr) image->release();
    Logger::set(Logger::LEVEL_ERROR, static_cast<void (*)(Logger::Level, const char*)>(nullptr));
}

TEST(ImageDecodingTest, WrittenPngReadsBackTheSamePixels) {
    norvaso::testing::TempDir dir;
    for (const char* file : {"rgb.png", "grey_alpha.png"}) {
        SCOPED_TRACE(file);
        Image* original = Image::create(materialFile(file).c_str());
        ASSERT_NE(original, nullptr);
        const std::string copy = (dir.path() / "copy.png").string();
        ASSERT_TRUE(original->writePNG(copy.c_str()));
        Image* again = Image::create(copy.c_str());
        ASSERT_NE(again, nullptr);
        const std::size_t bytes = std::size_t{original->getWidth()} * original->getHeight() *
                                  (original->getFormat() == Image::RGBA ? 4 : 3);
        EXPECT_EQ(again->getFormat(), original->getFormat());
        EXPECT_EQ(0, std::memcmp(again->getData(), original->getData(), bytes));
        original->release();
        again->release();
    }
    Image* image = Image::create(2, 2, Image::RGB);
    EXPECT_FALSE(image->writePNG((dir.path() / "no" / "such" / "folder.png").string().c_str()));
    image->release();
}

}  // namespace
}  // namespace gameplay
