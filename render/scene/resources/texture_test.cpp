#include "render/scene/resources/texture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine3d/testing/gl_no_op.h"
#include "engine3d/testing/gl_recorder.h"
#include "render/scene/resources/material.h"
#include "render/scene/resources/shader.h"
#include "testsupport/material.h"
#include "testsupport/temp_dir.h"

namespace norvaso::sdk_render_core {
namespace {

using gameplay::testkit::GlCall;
using gameplay::testkit::GlRecorder;

std::vector<std::uint8_t> pattern(int w, int h, std::uint8_t alpha = 255) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = static_cast<std::uint8_t>(i / 4);
        pixels[i + 1] = static_cast<std::uint8_t>(i / 8);
        pixels[i + 2] = 7;
        pixels[i + 3] = alpha;
    }
    return pixels;
}

const std::uint8_t* texel(const Texture& t, int x, int y) {
    return reinterpret_cast<const std::uint8_t*>(t.pendingData() + static_cast<std::size_t>(y) * t.getWidth() + x);
}

struct TextureTest : ::testing::Test {
    GlRecorder recorder{GlRecorder::Forward::No};
    std::int64_t start = Texture::getTextureMemUsed();
    void SetUp() override {
        Texture::_lastBindTextureId = 0;
        Texture::deleteFreedTextureIds();  // names other tests queued
        recorder.clear();
    }
};

TEST(TextureUtil, RoundsUpToPowersOfTwo) {
    const std::pair<std::uint32_t, std::uint32_t> table[] = {
        {0, 0}, {1, 1}, {2, 2}, {3, 4}, {64, 64}, {65, 128}, {100, 128}, {794, 1024},
        {0x80000000u, 0x80000000u}, {0x80000001u, 0}, {0xFFFFFFFFu, 0}};
    for (const auto& [in, out] : table) {
        EXPECT_EQ(TextureUtil::roundUpToNextPowerOfTwo(in), out) << in;
    }
}

TEST_F(TextureTest, ImportPadsToPowersOfTwoWithTransparentBlack) {
    const auto pixels = pattern(100, 30);
    Texture texture;
    ASSERT_TRUE(texture.importImageData(100, 30, pixels.data(), false));
    EXPECT_EQ(texture.getWidth(), 128);
    EXPECT_EQ(texture.getHeight(), 32);
    EXPECT_EQ(texture.reservedMemory(), 16384);
    EXPECT_EQ(Texture::getTextureMemUsed() - start, 16384);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 128; ++x) {
            const std::uint8_t* t = texel(texture, x, y);
            if (x < 100 && y < 30) {
                ASSERT_EQ(std::memcmp(t, &pixels[(y * 100 + x) * 4], 4), 0) << x << "," << y;
            } else {
                ASSERT_EQ(t[0] | t[1] | t[2] | t[3], 0) << x << "," << y;
            }
        }
    }
    // Same padded size: the buffer is refilled, nothing counted again.
    const std::uint32_t* buffer = texture.pendingData();
    const auto second = pattern(120, 17, 200);
    ASSERT_TRUE(texture.importImageData(120, 17, second.data(), false));
    EXPECT_EQ(texture.pendingData(), buffer);
    EXPECT_EQ(Texture::getTextureMemUsed() - start, 16384);
    EXPECT_EQ(texel(texture, 119, 16)[3], 200);
    EXPECT_EQ(texel(texture, 0, 17)[3], 0);
    EXPECT_EQ(texel(texture, 120, 0)[3], 0);
}

TEST(TextureUtil, UnpremultipliesOnlyPartlyTransparentPixels) {
    struct Case {
        std::array<std::uint8_t, 4> in, out;
    };
    const Case table[] = {
        {{64, 32, 0, 128}, {127, 63, 0, 128}},
        {{10, 20, 30, 0}, {10, 20, 30, 0}},
        {{10, 20, 30, 255}, {10, 20, 30, 255}},
        {{1, 1, 1, 1}, {255, 255, 255, 1}},
        {{200, 100, 50, 200}, {255, 127, 63, 200}},
    };
    for (const auto& c : table) {
        std::array<std::uint8_t, 4> out{};
        TextureUtil::alignAndReduceAlpha(1, 1, c.in.data(), 1, 1, out.data(), true);
        EXPECT_EQ(out, c.out) << int(c.in[0]) << "," << int(c.in[3]);
    }
}

TEST_F(TextureTest, MemoryCountReturnsAfterImportUseAndDestroy) {
    const auto pixels = pattern(22, 22);
    {
        Texture texture;
        ASSERT_TRUE(texture.importImageData(22, 22, pixels.data(), true));
        texture.use();
        EXPECT_FALSE(texture.hasPendingData());
        EXPECT_EQ(texture.usedMemory(), 32 * 32 * 4);
        EXPECT_EQ(texture.reservedMemory(), 0);
        EXPECT_EQ(Texture::getTextureMemUsed() - start, 32 * 32 * 4);
        // A second import of another size after upload.
        ASSERT_TRUE(texture.importImageData(100, 30, pattern(100, 30).data(), false));
        texture.use();
        EXPECT_EQ(Texture::getTextureMemUsed() - start, 128 * 32 * 4);
    }
    EXPECT_EQ(Texture::getTextureMemUsed(), start);
    Texture::deleteFreedTextureIds();
    EXPECT_EQ(recorder.count("glDeleteTextures"), 1u);
}

TEST_F(TextureTest, OutsideSizesAreRefusedAndLeaveTheTextureAsItWas) {
    const auto pixels = pattern(4, 4);
    Texture texture;
    ASSERT_TRUE(texture.importImageData(4, 4, pixels.data(), false));
    const std::uint32_t* buffer = texture.pendingData();
    const std::int64_t counted = Texture::getTextureMemUsed();
    const std::pair<int, int> table[] = {
        {0, 4}, {4, 0}, {-1, 4}, {4, -1}, {0x7FFFFFFF, 1}, {46341, 46341}, {1, (1 << 24) + 1}, {16385, 1}};
    for (const auto& [w, h] : table) {
        // The source is never read for a refused size: a small buffer shows any overrun.
        EXPECT_FALSE(texture.importImageData(w, h, pixels.data(), true)) << w << "x" << h;
        EXPECT_EQ(texture.getWidth(), 4);
        EXPECT_EQ(texture.getHeight(), 4);
        EXPECT_EQ(texture.pendingData(), buffer);
        EXPECT_EQ(Texture::getTextureMemUsed(), counted);
    }
    EXPECT_FALSE(texture.importImageData(4, 4, nullptr, false));
    // The limit is a setting.
    Texture::setMaxTextureSide(2);
    EXPECT_FALSE(texture.importImageData(3, 1, pixels.data(), false));
    Texture::setMaxTextureSide(16384);
}

TEST_F(TextureTest, OverTheMemoryLimitTheTextureStaysEmpty) {
    const auto saved = Texture::MAX_TEXTURE_MEM.load();
    Texture::MAX_TEXTURE_MEM = start + 64 * 4;
    Texture texture;
    EXPECT_TRUE(texture.importImageData(8, 3, pattern(8, 3).data(), false));  // 8 x 4: 128 bytes, below
    EXPECT_FALSE(texture.importImageData(8, 7, pattern(8, 7).data(), false));  // 8 x 8: 256 reaches it
    EXPECT_FALSE(texture.hasPendingData());
    EXPECT_EQ(Texture::getTextureMemUsed(), start);
    Texture::MAX_TEXTURE_MEM = saved;
}

TEST_F(TextureTest, PixelsWaitForAName) {
    // The driver makes no name at first: the pixels must survive for the retry.
    bool refuse = true;
    recorder.refuseWhen([&refuse](const GlCall& call) { return refuse && call.name == "glGenTextures"; });
    Texture texture;
    ASSERT_TRUE(texture.importImageData(2, 2, pattern(2, 2).data(), false));
    texture.use();
    EXPECT_EQ(texture.getTextureId(), 0);
    EXPECT_TRUE(texture.hasPendingData());
    EXPECT_EQ(recorder.count("glTexImage2D"), 0u);
    EXPECT_EQ(recorder.count("glBindTexture"), 0u);
    refuse = false;
    texture.use();
    EXPECT_NE(texture.getTextureId(), 0);
    EXPECT_FALSE(texture.hasPendingData());
    EXPECT_EQ(recorder.count("glTexImage2D"), 1u);
}

TEST_F(TextureTest, BindsOnlyWhatIsNotBoundAndNeverTheInvalidName) {
    Texture invalid;
    invalid.setTextureId(Texture::INVALID_TEXTURE_ID);
    invalid.use();
    EXPECT_EQ(recorder.count("glBindTexture"), 0u);
    EXPECT_EQ(recorder.count("glGenTextures"), 0u);

    Texture a, b;
    a.use();
    a.use();
    EXPECT_EQ(recorder.count("glBindTexture"), 1u);
    b.use();
    a.use();
    EXPECT_EQ(recorder.count("glBindTexture"), 3u);
    // A deleted name may come back from GL: the cache must not pass it for bound.
    a.deleteTexture();
    recorder.clear();
    a.use();
    EXPECT_EQ(recorder.count("glBindTexture"), 1u);
    // External names are the platform's: never queued for deletion.
    {
        Texture external;
        external.setTextureId(4242);
        external.setExternal(true);
    }
    recorder.clear();
    Texture::deleteFreedTextureIds();
    EXPECT_EQ(recorder.count("glDeleteTextures"), 0u);
}

TEST_F(TextureTest, CircleTextureIsATransparentFramedBlackCentredDisc) {
    MaterialManager manager;
    manager.init();
    const Texture& circle = *manager.circleTexture();
    ASSERT_TRUE(circle.hasPendingData());
    for (const auto& [x, y] : std::array<std::pair<int, int>, 4>{{{0, 0}, {255, 0}, {0, 255}, {255, 255}}}) {
        EXPECT_EQ(texel(circle, x, y)[3], 0) << x << "," << y;
    }
    for (const auto& [x, y] : std::array<std::pair<int, int>, 4>{{{127, 127}, {128, 128}, {127, 128}, {128, 127}}}) {
        const std::uint8_t* t = texel(circle, x, y);
        EXPECT_EQ(t[0], 0);
        EXPECT_EQ(t[3], 255);
    }
    // Red grows with the squared distance: (64, 128) lies at (0.5)^2 of the radius.
    EXPECT_EQ(texel(circle, 64, 127)[0], 63);
    EXPECT_EQ(texel(circle, 0, 127)[3], 0);
    EXPECT_EQ(texel(circle, 1, 127)[0], 251);
}

TEST_F(TextureTest, RandomTextureNamesAvoidTexturesAndGiveUpWhenAllAreTaken) {
    // Refused glIsTexture answers false: every name is free.
    recorder.refuseWhen([](const GlCall& call) { return call.name == "glIsTexture"; });
    TextureRandomId texture;
    texture.use();
    EXPECT_GE(static_cast<std::uint32_t>(texture.getTextureId()), 1000u);
    EXPECT_NE(texture.getTextureId(), Texture::INVALID_TEXTURE_ID);
    EXPECT_EQ(recorder.count("glIsTexture"), 1u);
    // The no-op table calls every name a texture: the search ends, the name stays 0.
    recorder.refuseWhen({});
    TextureRandomId crowded;
    crowded.use();
    EXPECT_EQ(crowded.getTextureId(), 0);
    EXPECT_EQ(recorder.count("glBindTexture"), 3u);  // the first texture's two binds and its use
}

// The RGBA bytes the real ImageMagick writes for `arguments` (/usr/local/bin may hold a program of
// the same name that is not ImageMagick); empty when it fails.
std::vector<std::uint8_t> imageMagick(const std::string& arguments, const std::filesystem::path& out) {
    const std::string command =
        "/usr/bin/convert " + arguments + " -depth 8 rgba:" + norvaso::testing::shellQuoted(out) + " 2>&1";
    if (norvaso::testing::runCommand(command) != 0) {
        return {};
    }
    std::ifstream in(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string rawInput(int w, int h, const std::filesystem::path& path) {
    return "-size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 rgba:" +
           norvaso::testing::shellQuoted(path);
}

const char* const kUnpremultiply = " -channel RGB -fx 'u.a == 0 ? u : min(1, u / u.a)' +channel";

// Pictures resized by ImageMagick to sizes that are not powers of two import into the top-left of
// the padded texture; premultiplied ones un-premultiply to ImageMagick's own values (within 1).
TEST_F(TextureTest, ImagesResizedByImageMagickImportAsItUnpremultipliesThem) {
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/convert")) << "ImageMagick (imagemagick) is needed";
    struct Case {
        const char* image;
        int w, h, paddedW, paddedH;
        // ImageMagick arguments giving the opaque picture an alpha ramp, premultiplied as a
        // decoder hands such pictures over; none for the photographs, which stay opaque.
        const char* transparency;
    };
    const Case table[] = {
        {"logo.png", 100, 30, 128, 32,
         " -channel A -fx '1 - u.intensity' -channel RGB -fx 'u * u.a' +channel"},
        {"chelsea.png", 22, 22, 32, 32, ""},
        {"astronaut.png", 600, 794, 1024, 1024, ""},
    };
    norvaso::testing::TempDir dir;
    for (const Case& c : table) {
        SCOPED_TRACE(c.image);
        const auto source = norvaso::testing::skimageImage(c.image);
        ASSERT_TRUE(source) << "python3-skimage's " << c.image;
        const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h) + "!";
        const auto pixels = imageMagick(
            norvaso::testing::shellQuoted(*source) + " -alpha set -resize " + size + c.transparency,
            dir / "resized.rgba");
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(c.w) * c.h * 4);
        std::vector<std::uint8_t> expected = pixels;
        if (*c.transparency != '\0') {
            expected = imageMagick(rawInput(c.w, c.h, dir / "resized.rgba") + kUnpremultiply,
                                   dir / "unpremultiplied.rgba");
            ASSERT_EQ(expected.size(), pixels.size());
            // The ramp must reach the division: partly transparent pixels whose colour changes.
            std::size_t changed = 0;
            for (std::size_t i = 0; i < pixels.size(); i += 4) {
                changed += pixels[i + 3] > 0 && pixels[i + 3] < 255 && pixels[i] != expected[i];
            }
            ASSERT_GT(changed, pixels.size() / 16);
        }

        for (const bool unpremultiply : {false, true}) {
            Texture texture;
            ASSERT_TRUE(texture.importImageData(c.w, c.h, pixels.data(), unpremultiply));
            ASSERT_EQ(texture.getWidth(), c.paddedW);
            ASSERT_EQ(texture.getHeight(), c.paddedH);
            for (int y = 0; y < c.paddedH; ++y) {
                for (int x = 0; x < c.paddedW; ++x) {
                    const std::uint8_t* t = texel(texture, x, y);
                    if (x >= c.w || y >= c.h) {
                        ASSERT_EQ(t[0] | t[1] | t[2] | t[3], 0) << x << "," << y;
                        continue;
                    }
                    const std::size_t i = (static_cast<std::size_t>(y) * c.w + x) * 4;
                    ASSERT_EQ(t[3], pixels[i + 3]) << x << "," << y;
                    for (int k = 0; k < 3; ++k) {
                        // Fully transparent pixels keep their bytes (ImageMagick clears them).
                        const int want = !unpremultiply || pixels[i + 3] == 0 ? pixels[i + k] : expected[i + k];
                        ASSERT_NEAR(t[k], want, 1) << x << "," << y << " channel " << k << " " << unpremultiply;
                    }
                }
            }
        }
    }
}

// Every valid premultiplied pair (colour at most alpha) against ImageMagick's division.
TEST(TextureUtil, UnpremultiplyingMatchesImageMagickForEveryPair) {
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/convert")) << "ImageMagick (imagemagick) is needed";
    std::vector<std::uint8_t> pairs(256 * 256 * 4);
    for (int a = 0; a < 256; ++a) {
        for (int c = 0; c < 256; ++c) {
            std::uint8_t* p = &pairs[(a * 256 + c) * 4];
            p[0] = static_cast<std::uint8_t>(c), p[1] = static_cast<std::uint8_t>(c / 2);
            p[2] = static_cast<std::uint8_t>(c / 3), p[3] = static_cast<std::uint8_t>(a);
        }
    }
    norvaso::testing::TempDir dir;
    std::ofstream(dir / "pairs.rgba", std::ios::binary)
        .write(reinterpret_cast<const char*>(pairs.data()), static_cast<std::streamsize>(pairs.size()));
    const auto expected = imageMagick(rawInput(256, 256, dir / "pairs.rgba") + kUnpremultiply, dir / "out.rgba");
    ASSERT_EQ(expected.size(), pairs.size());
    std::vector<std::uint8_t> got(pairs.size());
    TextureUtil::alignAndReduceAlpha(256, 256, pairs.data(), 256, 256, got.data(), true);
    for (int a = 1; a < 256; ++a) {
        for (int c = 0; c <= a; ++c) {
            const std::size_t i = (static_cast<std::size_t>(a) * 256 + c) * 4;
            for (int k = 0; k < 4; ++k) {
                ASSERT_NEAR(got[i + k], expected[i + k], 1) << "colour " << c << " alpha " << a << " channel " << k;
            }
        }
    }
}

// Checked by glslangValidator as GLSL ES 1.00, apart from the driver the GPU tests compile with
// (a driver may accept what another refuses: a missing precision, a desktop-only form). Source 8
// carries its extension directive, which must follow the version line.
TEST(ShaderSources, EverySourceIsValidGlslEs100) {
    ASSERT_EQ(std::system("glslangValidator --version > /dev/null 2>&1"), 0)
        << "glslangValidator is missing: install glslang-tools (scripts/install-deps)";
    norvaso::testing::TempDir dir;
    const std::pair<int, const char*> sources[] = {
        {COLOR_VERTEX_SHADER, ".vert"},      {COLOR_FRAGMENT_SHADER, ".frag"},
        {TEXTURE_VERTEX_SHADER, ".vert"},    {TEXTURE_FRAGMENT_SHADER, ".frag"},
        {CIRCLE_VERTEX_SHADER, ".vert"},     {CIRCLE_FRAGMENT_SHADER, ".frag"},
        {EXTERNAL_TEXTURE_FRAGMENT_SHADER, ".frag"},
        {VIDEO_TRANSPARENCY_VERTEX_SHADER, ".vert"}, {VIDEO_TRANSPARENCY_FRAGMENT_SHADER, ".frag"},
    };
    for (const auto& [n, suffix] : sources) {
        const std::string text = ShaderSources::getInstance().getShader(n);
        ASSERT_FALSE(text.empty()) << n;
        const auto path = dir / (std::to_string(n) + suffix);
        std::ofstream(path) << "#version 100\n" << text;
        const std::string command = "glslangValidator " + norvaso::testing::shellQuoted(path) + " > " +
                                    norvaso::testing::shellQuoted(path.string() + ".log") + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << "source " << n << ":\n"
                                                   << std::ifstream(path.string() + ".log").rdbuf();
    }
}

}  // namespace
}  // namespace norvaso::sdk_render_core
