#pragma once

// Shared by the engine's graphics and core tests: the texture material made once per build, the
// engine reset around each test, libpng's simplified API as the oracle of decoded pixels, and
// texture contents read back through the driver.

#include <GLES3/gl3.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine3d/testing/engine_state.h"
#include "gpu/offscreen_target.h"
#include "gpu/shader.h"
#include "testsupport/files.h"
#include "testsupport/material.h"

namespace gameplay::testkit {

// The folder of texture files testdata/engine3d/make_textures.sh makes (see there).
inline const std::filesystem::path& textureMaterial() {
    static const std::filesystem::path folder = [] {
        const auto skimage = norvaso::testing::skimageImage("astronaut.png");
        EXPECT_TRUE(skimage.has_value()) << "python3-skimage's images are missing";
        const auto script = norvaso::testing::testData("engine3d/make_textures.sh");
        const auto made = norvaso::testing::sharedMaterial(
            "engine3d_textures", {script}, [&](const std::filesystem::path& dir) {
                return skimage && norvaso::testing::runCommand(
                                      "sh " + norvaso::testing::shellQuoted(script) + " " +
                                      norvaso::testing::shellQuoted(dir) + " " +
                                      norvaso::testing::shellQuoted(skimage->parent_path()) +
                                      " >/dev/null 2>&1") == 0;
            });
        EXPECT_TRUE(made.has_value()) << "texture material could not be made";
        return made.value_or(std::filesystem::path());
    }();
    return folder;
}

inline std::string materialFile(const std::string& name) {
    return (textureMaterial() / name).string();
}

// Every test starts and ends with the engine as the library starts it.
class EngineGraphicsTest : public ::testing::Test {
  protected:
    void SetUp() override { resetEngineState(); }
    void TearDown() override { resetEngineState(); }
};

// A PNG decoded by libpng's simplified API into 8-bit RGB or RGBA, rows bottom first (as the
// engine stores images) or, with `bottomRowFirst` false, in the file's order.
struct DecodedPng {
    unsigned int width = 0;
    unsigned int height = 0;
    int channels = 0;
    std::vector<unsigned char> pixels;
};

inline DecodedPng decodeWithLibpng(const std::string& path, bool withAlpha,
                                   bool bottomRowFirst = true) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    DecodedPng decoded;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << "libpng cannot read " << path;
        return decoded;
    }
    // The linear-light conversions of the simplified API apply only to 16-bit input; 8-bit
    // formats without colour-map stay sRGB bytes.
    image.format = withAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    decoded.width = image.width;
    decoded.height = image.height;
    decoded.channels = withAlpha ? 4 : 3;
    decoded.pixels.resize(PNG_IMAGE_SIZE(image));
    const auto stride = static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(image));
    // A negative stride stores the file's last row first.
    if (!png_image_finish_read(&image, nullptr, decoded.pixels.data(),
                               bottomRowFirst ? -stride : stride, nullptr)) {
        ADD_FAILURE() << "libpng cannot decode " << path;
    }
    return decoded;
}

// The RGBA texels of one level of a 2D texture as the driver samples them (texelFetch, no
// filtering), rows bottom first. Needs the test process's context.
inline std::vector<unsigned char> readTextureLevel(GLuint texture, int level, int width,
                                                   int height) {
    static constexpr const char* kVertex = R"(#version 300 es
void main() {
    vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    gl_Position = vec4(corners[gl_VertexID], 0.0, 1.0);
})";
    static constexpr const char* kFragment = R"(#version 300 es
precision highp float;
uniform sampler2D image;
uniform int level;
out vec4 colour;
void main() { colour = texelFetch(image, ivec2(gl_FragCoord.xy), level); })";
    auto program = norvaso::gpu::buildProgram(kVertex, kFragment, "texel fetch");
    auto target =
        norvaso::gpu::OffscreenTarget::create(width, height, norvaso::gpu::DepthBuffer::None);
    std::vector<unsigned char> texels;
    if (!program.isSuccess() || !target.isSuccess()) {
        ADD_FAILURE() << "cannot read textures back";
        return texels;
    }
    GLint previousFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    target.value.bind();
    glDisable(GL_BLEND);
    glUseProgram(program.value.name());
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glUniform1i(glGetUniformLocation(program.value.name(), "image"), 0);
    glUniform1i(glGetUniformLocation(program.value.name(), "level"), level);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    norvaso::gpu::RgbaImage picture;
    EXPECT_TRUE(target.value.readRgba(picture).success);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
    // Top-down rows back to GL's order.
    texels.resize(picture.pixels.size());
    for (int row = 0; row < height; ++row) {
        std::memcpy(&texels[static_cast<std::size_t>(row) * width * 4],
                    picture.pixel(0, height - 1 - row), static_cast<std::size_t>(width) * 4);
    }
    return texels;
}

// Pixels with `channels` bytes each as RGBA (alpha 255 where there is none).
inline std::vector<unsigned char> asRgba(const std::vector<unsigned char>& pixels, int channels) {
    std::vector<unsigned char> rgba;
    for (std::size_t at = 0; at + channels <= pixels.size(); at += channels) {
        rgba.insert(rgba.end(), pixels.begin() + at, pixels.begin() + at + channels);
        if (channels == 3) {
            rgba.push_back(255);
        }
    }
    return rgba;
}

}  // namespace gameplay::testkit
