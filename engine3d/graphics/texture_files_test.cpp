#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine3d/graphics/graphics_testing.h"
#include "engine3d/graphics/texture.h"
#include "engine3d/testing/gl_recorder.h"
#include "testsupport/files.h"
#include "testsupport/temp_dir.h"

namespace gameplay {
namespace {

using testkit::GlCall;
using testkit::GlRecorder;
using testkit::materialFile;
using Bytes = std::vector<unsigned char>;

void putLe32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

std::uint32_t getLe32(const Bytes& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

void appendLe32(Bytes& bytes, std::uint32_t value) {
    bytes.resize(bytes.size() + 4);
    putLe32(bytes, bytes.size() - 4, value);
}

// A DDS header (magic included) over raw blocks: what no tool writes for ETC1.
Bytes ddsWithFourCc(const char* code, std::uint32_t width, std::uint32_t height,
                    const Bytes& data) {
    Bytes file(128, 0);
    std::memcpy(file.data(), "DDS ", 4);
    putLe32(file, 4, 124);
    putLe32(file, 8, 0x1007);
    putLe32(file, 12, height);
    putLe32(file, 16, width);
    putLe32(file, 76, 32);
    putLe32(file, 80, 0x4);
    std::memcpy(&file[84], code, 4);
    putLe32(file, 108, 0x1000);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// The largest difference of RGBA pixels; where the expected pixel is fully transparent only
// alpha counts (decoders leave the colour of such pixels as they please).
int maxDifference(const Bytes& actual, const Bytes& expected) {
    if (actual.size() != expected.size()) {
        return 256;
    }
    int worst = 0;
    for (std::size_t at = 0; at + 4 <= actual.size(); at += 4) {
        for (std::size_t c = expected[at + 3] == 0 ? 3 : 0; c < 4; ++c) {
            worst = std::max(worst, std::abs(actual[at + c] - expected[at + c]));
        }
    }
    return worst;
}

class TextureFileTest : public testkit::EngineGraphicsTest {
  protected:
    std::string write(const std::string& name, const Bytes& bytes) {
        const std::string path = (_dir.path() / name).string();
        norvaso::testing::writeFileBytes(path, bytes);
        return path;
    }

    norvaso::testing::TempDir _dir;
};

// Level 0 of each 2D DDS file as the driver samples it, against ImageMagick's (etc1tool's)
// decoding; the block formats within the rounding of their colour interpolation.
TEST_F(TextureFileTest, DdsPixelsAreWhatTheToolsDecode) {
    Bytes bgra = norvaso::testing::readFileBytes(materialFile("bgra32.dds"));
    // The same pixels in red-first byte order.
    putLe32(bgra, 4 + 88, 0xFF);
    putLe32(bgra, 4 + 96, 0xFF0000);
    for (std::size_t at = 128; at + 4 <= bgra.size(); at += 4) {
        std::swap(bgra[at], bgra[at + 2]);
    }
    const std::string rgba = write("rgba32.dds", bgra);
    const std::string etc1 = write(
        "etc1.dds", ddsWithFourCc("ETC1", 64, 64,
                                  norvaso::testing::readFileBytes(materialFile("etc1_64.raw"))));
    struct Case {
        std::string file;
        std::string decoded;
        GLenum format;
        unsigned int levels;
        int tolerance;
    };
    const Case cases[] = {
        {materialFile("bgr24.dds"), "bgr24_decoded.png", GL_RGB, 1, 0},
        {materialFile("bgra32.dds"), "bgra32_decoded.png", GL_RGBA, 1, 0},
        {rgba, "bgra32_decoded.png", GL_RGBA, 1, 0},
        {materialFile("rgba_nv.dds"), "rgba_nv_decoded.png", GL_RGBA, 1, 0},
        {materialFile("dxt1.dds"), "dxt1_decoded.png", GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 7, 8},
        {materialFile("dxt3.dds"), "dxt3_decoded.png", GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 7, 8},
        {materialFile("dxt5.dds"), "dxt5_decoded.png", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 7, 8},
        {materialFile("dxt1_im.dds"), "dxt1_im_decoded.png", GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 9,
         8},
        {materialFile("dxt5_im.dds"), "dxt5_im_decoded.png", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4,
         8},
        {etc1, "etc1_64_decoded.png", GL_ETC1_RGB8_OES, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        GlRecorder recorder;
        Texture* texture = Texture::create(c.file.c_str());
        ASSERT_NE(texture, nullptr);
        const bool compressed = c.format != GL_RGB && c.format != GL_RGBA;
        const auto uploads =
            recorder.callsNamed(compressed ? "glCompressedTexImage2D" : "glTexImage2D");
        ASSERT_EQ(uploads.size(), c.levels);
        EXPECT_EQ(static_cast<GLenum>(uploads[0].args[2]), c.format);
        EXPECT_EQ(texture->isCompressed(), compressed);
        EXPECT_EQ(texture->isMipmapped(), c.levels > 1);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // Always clamped, whatever the sides.
        const auto wraps = recorder.callsNamed("glTexParameteri");
        ASSERT_FALSE(wraps.empty());
        EXPECT_EQ(static_cast<GLint>(wraps.back().args[2]), GL_CLAMP_TO_EDGE);

        // DDS files store the top row first and the engine uploads them as they are, so the
        // texture's first row is the picture's top.
        const auto expected = testkit::decodeWithLibpng(materialFile(c.decoded), true, false);
        // A chain that stops before 1 x 1 (dxt5_im's ends at 32 x 32) leaves a mipmap-filtered
        // texture incomplete for the driver, which then samples black: read it as far as it goes.
        glBindTexture(GL_TEXTURE_2D, texture->getHandle());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(c.levels) - 1);
        glBindTexture(GL_TEXTURE_2D, 0);
        const Bytes texels = testkit::readTextureLevel(texture->getHandle(), 0, texture->getWidth(),
                                                       texture->getHeight());
        Bytes expectedRgba = expected.pixels;
        if (c.format == GL_RGB || c.format == GL_ETC1_RGB8_OES) {
            for (std::size_t at = 3; at < expectedRgba.size(); at += 4) {
                expectedRgba[at] = 255;
            }
        }
        EXPECT_LE(maxDifference(texels, expectedRgba), c.tolerance);
        texture->release();
    }
}

// Level sizes, faces in order, and every refusal of a header the file cannot back.
TEST_F(TextureFileTest, DdsLayoutsAndRefusals) {
    {
        GlRecorder recorder;
        Texture* cube = Texture::createCompressedDDS(materialFile("cube_bgra.dds").c_str());
        ASSERT_NE(cube, nullptr);
        EXPECT_EQ(cube->getType(), Texture::TEXTURE_CUBE);
        const auto uploads = recorder.callsNamed("glTexImage2D");
        ASSERT_EQ(uploads.size(), 6u);
        for (std::size_t face = 0; face < 6; ++face) {
            EXPECT_EQ(uploads[face].args[0], GL_TEXTURE_CUBE_MAP_POSITIVE_X + face);
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        cube->release();
    }
    {
        GlRecorder recorder;
        Texture* chain = Texture::createCompressedDDS(materialFile("dxt5_im.dds").c_str());
        ASSERT_NE(chain, nullptr);
        const auto uploads = recorder.callsNamed("glCompressedTexImage2D");
        ASSERT_EQ(uploads.size(), 4u);
        for (std::size_t level = 0; level < 4; ++level) {
            const double side = 256 >> level;
            EXPECT_EQ(uploads[level].args[1], level);
            EXPECT_EQ(uploads[level].args[3], side);
            EXPECT_EQ(uploads[level].args[6], 16 * (side / 4) * (side / 4));
        }
        chain->release();
    }

    // 24-bit rows of an odd width are tightly packed: read at an unpack alignment of 1, whatever
    // others left set.
    {
        Bytes small = norvaso::testing::readFileBytes(materialFile("bgr24.dds"));
        small.resize(128);
        putLe32(small, 12, 2);  // height
        putLe32(small, 16, 3);  // width
        const Bytes bgr = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
        small.insert(small.end(), bgr.begin(), bgr.end());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        Texture* texture = Texture::create(write("odd_width.dds", small).c_str());
        ASSERT_NE(texture, nullptr);
        const Bytes expected = {3,  2,  1,  255, 6,  5,  4,  255, 9,  8,  7,  255,
                                12, 11, 10, 255, 15, 14, 13, 255, 18, 17, 16, 255};
        EXPECT_EQ(testkit::readTextureLevel(texture->getHandle(), 0, 3, 2), expected);
        texture->release();
    }

    const Bytes dxt1 = norvaso::testing::readFileBytes(materialFile("dxt1.dds"));
    auto changed = [&](std::size_t at, std::uint32_t value) {
        Bytes bytes = dxt1;
        putLe32(bytes, at, value);
        return bytes;
    };
    // A level count beyond what 64 x 64 can have is cut to its seven levels, which the file holds.
    {
        GlRecorder recorder;
        Texture* capped =
            Texture::create(write("many_levels.dds", changed(4 + 24, 0xFFFFFFFF)).c_str());
        ASSERT_NE(capped, nullptr);
        EXPECT_EQ(recorder.count("glCompressedTexImage2D"), 7u);
        capped->release();
    }
    const std::pair<const char*, Bytes> refused[] = {
        {"volume.dds", changed(4 + 108, 0x200000)},
        {"cube_without_faces.dds", changed(4 + 108, 0x200)},
        {"short.dds", Bytes(dxt1.begin(), dxt1.end() - 1)},
        {"header_only.dds", Bytes(dxt1.begin(), dxt1.begin() + 100)},
        {"wide.dds", changed(4 + 12, 0x7FFFFFFF)},
        {"huge.dds", changed(4 + 8, 0xFFFFFFFF)},
        {"unknown_code.dds", changed(4 + 80, 0x31545844 + 0x100)},
        {"sixteen_bits.dds",
         [&] {
             Bytes bytes = norvaso::testing::readFileBytes(materialFile("bgr24.dds"));
             putLe32(bytes, 4 + 84, 16);
             return bytes;
         }()},
        {"odd_masks.dds",
         [&] {
             Bytes bytes = norvaso::testing::readFileBytes(materialFile("bgra32.dds"));
             putLe32(bytes, 4 + 88, 0xFF00);
             return bytes;
         }()},
        {"no_magic.dds", changed(0, 0)},
    };
    for (const auto& [name, bytes] : refused) {
        SCOPED_TRACE(name);
        GlRecorder recorder;
        EXPECT_EQ(Texture::create(write(name, bytes).c_str()), nullptr);
        EXPECT_EQ(recorder.count("glGenTextures"), 0u);
    }
}

// PVR version 3 and legacy headers written here (no Debian tool writes PVR).
struct PvrLevelsCase {
    const char* name;
    Bytes file;
    GLenum format;
    unsigned int width;
    unsigned int levels;
    std::vector<GLenum> faceTargets;
};

std::uint64_t pvrtcBytes(bool twoBits, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t across = twoBits ? width / 8 : width / 4;
    return 8 * std::max<std::uint64_t>(across, 2) * std::max<std::uint64_t>(height / 4, 2);
}

Bytes pvrData(bool twoBits, std::uint32_t side, std::uint32_t levels, std::uint32_t faces) {
    Bytes data;
    for (std::uint32_t level = 0; level < levels; ++level) {
        const std::uint32_t levelSide = std::max(side >> level, 1u);
        data.resize(data.size() + faces * pvrtcBytes(twoBits, levelSide, levelSide),
                    static_cast<unsigned char>(level));
    }
    return data;
}

Bytes pvr3File(std::uint32_t format, std::uint32_t formatHigh, std::uint32_t side,
               std::uint32_t levels, std::uint32_t faces, const Bytes& metadata,
               std::uint32_t dataLevels, std::uint32_t dataFaces) {
    Bytes file;
    for (std::uint32_t word : {0x03525650u, 0u, format, formatHigh, 0u, 0u, side, side, 1u, 1u,
                               faces, levels, static_cast<std::uint32_t>(metadata.size())}) {
        appendLe32(file, word);
    }
    file.insert(file.end(), metadata.begin(), metadata.end());
    const Bytes data = pvrData(format < 2, side, dataLevels, dataFaces);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

Bytes pvr3Block(const char (&code)[5], std::uint32_t key, const Bytes& data) {
    Bytes block(code, code + 4);
    appendLe32(block, key);
    appendLe32(block, static_cast<std::uint32_t>(data.size()));
    block.insert(block.end(), data.begin(), data.end());
    return block;
}

Bytes pvr2File(std::uint32_t bitsPerPixel, std::uint32_t alphaMask, std::uint32_t side,
               std::uint32_t mipmaps, std::uint32_t flags, std::uint32_t surfaces,
               std::uint32_t dataLevels, std::uint32_t dataFaces) {
    const Bytes data = pvrData(bitsPerPixel == 2, side, dataLevels, dataFaces);
    Bytes file;
    for (std::uint32_t word :
         {52u, side, side, mipmaps, flags | 0x18u, static_cast<std::uint32_t>(data.size()),
          bitsPerPixel, 0u, 0u, 0u, alphaMask}) {
        appendLe32(file, word);
    }
    file.insert(file.end(), {'P', 'V', 'R', '!'});
    appendLe32(file, surfaces);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

std::vector<GLenum> standardCube() {
    std::vector<GLenum> targets;
    for (GLenum face = 0; face < 6; ++face) {
        targets.push_back(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face);
    }
    return targets;
}

TEST_F(TextureFileTest, PvrUploadsFollowTheHeader) {
    const Bytes order = pvr3Block("PVR\x03", 2, {'x', 'X', 'y', 'Y', 'z', 'Z'});
    const Bytes otherBlock = pvr3Block("ABCD", 7, {1, 2, 3});
    const std::vector<GLenum> flat = {GL_TEXTURE_2D};
    const std::vector<GLenum> swapped = {
        GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_CUBE_MAP_POSITIVE_X,
        GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, GL_TEXTURE_CUBE_MAP_POSITIVE_Y,
        GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, GL_TEXTURE_CUBE_MAP_POSITIVE_Z};
    const PvrLevelsCase cases[] = {
        {"v3_rgba4.pvr", pvr3File(3, 0, 32, 3, 1, {}, 3, 1), GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG,
         32, 3, flat},
        {"v3_rgb2.pvr", pvr3File(0, 0, 16, 2, 1, otherBlock, 2, 1),
         GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, 16, 2, flat},
        {"v3_rgba2.pvr", pvr3File(1, 0, 8, 1, 1, {}, 1, 1), GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, 8,
         1, flat},
        {"v3_rgb4.pvr", pvr3File(2, 0, 8, 1, 1, {}, 1, 1), GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, 8, 1,
         flat},
        {"v3_cube.pvr", pvr3File(3, 0, 16, 2, 6, {}, 2, 6), GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 16,
         2, standardCube()},
        {"v3_cube_order.pvr",
         pvr3File(
             3, 0, 16, 1, 6,
             [&] {
                 Bytes metadata = otherBlock;
                 metadata.insert(metadata.end(), order.begin(), order.end());
                 return metadata;
             }(),
             1, 6),
         GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 16, 1, swapped},
        // Counts beyond the sides' chain and beyond six faces are cut to what the file can hold.
        {"v3_many_levels.pvr", pvr3File(3, 0, 8, 1000000, 1, {}, 4, 1),
         GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 8, 4, flat},
        {"v3_many_faces.pvr", pvr3File(3, 0, 8, 1, 4000, {}, 1, 6),
         GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 8, 1, standardCube()},
        {"v2_rgba4.pvr", pvr2File(4, 0xFF000000, 32, 2, 0, 1, 3, 1),
         GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 32, 3, flat},
        {"v2_rgb4.pvr", pvr2File(4, 0, 32, 0, 0, 1, 1, 1), GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, 32,
         1, flat},
        {"v2_rgba2.pvr", pvr2File(2, 0xFF, 16, 1, 0, 1, 2, 1), GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG,
         16, 2, flat},
        {"v2_rgb2.pvr", pvr2File(2, 0, 16, 0, 0, 1, 1, 1), GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, 16,
         1, flat},
        {"v2_cube.pvr", pvr2File(4, 0xFF, 8, 0, 0x1000, 9, 1, 6),
         GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 8, 1, standardCube()},
    };
    for (const PvrLevelsCase& c : cases) {
        SCOPED_TRACE(c.name);
        GlRecorder recorder(GlRecorder::Forward::No);
        Texture* texture = Texture::create(write(c.name, c.file).c_str());
        ASSERT_NE(texture, nullptr);
        EXPECT_TRUE(texture->isCompressed());
        EXPECT_EQ(texture->getType(),
                  c.faceTargets.size() == 1 ? Texture::TEXTURE_2D : Texture::TEXTURE_CUBE);
        EXPECT_EQ(texture->isMipmapped(), c.levels > 1);
        const auto uploads = recorder.callsNamed("glCompressedTexImage2D");
        ASSERT_EQ(uploads.size(), c.levels * c.faceTargets.size());
        const bool twoBits = c.format == GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG ||
                             c.format == GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG;
        std::size_t at = 0;
        for (unsigned int level = 0; level < c.levels; ++level) {
            const unsigned int side = std::max(c.width >> level, 1u);
            for (GLenum target : c.faceTargets) {
                const GlCall& upload = uploads[at++];
                EXPECT_EQ(upload.args[0], target);
                EXPECT_EQ(upload.args[1], level);
                EXPECT_EQ(upload.args[2], c.format);
                EXPECT_EQ(upload.args[3], side);
                EXPECT_EQ(upload.args[6], pvrtcBytes(twoBits, side, side));
            }
        }
        // Sides that are powers of two: repeat, and the mipmap filter with several levels.
        const auto parameters = recorder.callsNamed("glTexParameteri");
        ASSERT_EQ(parameters.size(), 3u);
        EXPECT_EQ(parameters[0].args[2], c.levels > 1 ? GL_NEAREST_MIPMAP_LINEAR : GL_LINEAR);
        EXPECT_EQ(parameters[1].args[2], GL_REPEAT);
        texture->release();
    }

    const std::pair<const char*, Bytes> refused[] = {
        {"v3_format_high.pvr", pvr3File(3, 1, 8, 1, 1, {}, 1, 1)},
        {"v3_format_etc.pvr", pvr3File(6, 0, 8, 1, 1, {}, 1, 1)},
        {"v3_short.pvr",
         [] {
             Bytes file = pvr3File(3, 0, 32, 3, 1, {}, 3, 1);
             file.pop_back();
             return file;
         }()},
        {"v3_short_faces.pvr", pvr3File(3, 0, 8, 1, 6, {}, 1, 5)},
        {"v3_metadata_beyond_file.pvr",
         [] {
             Bytes file = pvr3File(3, 0, 8, 1, 1, {}, 1, 1);
             putLe32(file, 48, 0x7FFFFFFF);
             return file;
         }()},
        {"v3_huge.pvr", pvr3File(3, 0, 0x40000000, 1, 1, {}, 0, 1)},
        {"v2_no_tag.pvr",
         [] {
             Bytes file = pvr2File(4, 0xFF, 8, 0, 0, 1, 1, 1);
             file[44] = 'X';
             return file;
         }()},
        {"v2_eight_bits.pvr", pvr2File(8, 0xFF, 8, 0, 0, 1, 1, 1)},
        {"v2_volume.pvr", pvr2File(4, 0xFF, 8, 0, 0x4000, 1, 1, 1)},
        {"v2_data_length_short.pvr",
         [] {
             Bytes file = pvr2File(4, 0xFF, 32, 2, 0, 1, 3, 1);
             putLe32(file, 20, getLe32(file, 20) - 1);
             return file;
         }()},
        {"v2_header_only.pvr", Bytes(40, 0)},
    };
    for (const auto& [name, bytes] : refused) {
        SCOPED_TRACE(name);
        GlRecorder recorder(GlRecorder::Forward::No);
        EXPECT_EQ(Texture::create(write(name, bytes).c_str()), nullptr);
        EXPECT_EQ(recorder.count("glGenTextures"), 0u);
    }
}

}  // namespace
}  // namespace gameplay
