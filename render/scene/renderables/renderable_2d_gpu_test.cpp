#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine3d/graphics/gl.h"
#include "gpu/offscreen_target.h"
#include "render/scene/renderables/renderable_2d.h"
#include "testsupport/material.h"
#include "testsupport/temp_dir.h"

namespace norvaso::sdk_render_core {
namespace {

using gameplay::gl;

struct Quad : Renderable2d {
    Quad() : Renderable2d(nullptr) {}
    bool isHitByRay(PVRTVec3, PVRTVec3, RenderableInstance&, float&, float&) override { return false; }
};

// A photograph resized by ImageMagick to 22 x 22 (not a power of two: the texture pads it to
// 32 x 32) drawn at opacity 0.5 over a known background, one texel per pixel, on a 64 x 48 target.
TEST(Renderable2dGpu, DrawsAPhotographAtHalfOpacityOverTheBackground) {
    // The real ImageMagick: /usr/local/bin may hold a program of the same name that is not it.
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/convert")) << "ImageMagick (imagemagick) is needed";
    const auto photo = norvaso::testing::skimageImage("chelsea.png");
    ASSERT_TRUE(photo) << "python3-skimage's chelsea.png";
    constexpr int side = 22, left = 21, bottom = 13;
    norvaso::testing::TempDir dir;
    const std::string command = "/usr/bin/convert " + norvaso::testing::shellQuoted(*photo) +
                                " -resize 22x22! -alpha set -depth 8 rgba:" +
                                norvaso::testing::shellQuoted(dir / "photo.rgba") + " 2>&1";
    ASSERT_EQ(norvaso::testing::runCommand(command), 0);
    std::ifstream in(dir / "photo.rgba", std::ios::binary);
    const std::vector<std::uint8_t> piece{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(piece.size(), static_cast<std::size_t>(side * side * 4));

    auto made = gpu::OffscreenTarget::create(64, 48);
    ASSERT_TRUE(made.isSuccess()) << made.status.error.getMessage();
    const gpu::OffscreenTarget& target = made.value;
    target.bind();
    const std::uint8_t background[4] = {20, 200, 90, 255};
    gl().glClearColor(background[0] / 255.0f, background[1] / 255.0f, background[2] / 255.0f, 1.0f);
    gl().glClear(GL_COLOR_BUFFER_BIT);
    gl().glEnable(GL_BLEND);
    gl().glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);

    MaterialManager materials;
    ASSERT_TRUE(materials.getProgramManager()->initDefaultShaders());
    Texture texture;
    ASSERT_TRUE(texture.importImageData(side, side, piece.data(), false));
    std::unique_ptr<SingleTextureMaterial> material(materials.createSingleTextureMaterialWithDefaultProgram(&texture));

    Quad quad;
    quad.material = material.get();
    quad.opacity = 0.5f;
    quad.width = side;
    quad.height = side;
    quad.translationX = left + side / 2.0f;
    quad.translationY = bottom + side / 2.0f;
    // The picture fills the top-left of the padded texture.
    const float s = side / 32.0f;
    const float coordinates[8] = {0, s, s, s, 0, 0, s, 0};
    std::copy(coordinates, coordinates + 8, quad.textureCoordinates);
    RenderableInstance instance(1, quad, 0, nullptr);
    instance.setEnabled(true);
    // One unit per pixel, GL's origin at the bottom left.
    instance.viewProjectionMatrix = PVRTMat4::Scale(2.0f / 64, 2.0f / 48, 1) * PVRTMat4::Translation(-32, -24, 0);
    Texture::_lastBindTextureId = 0;
    Program::lastUsedProgram = nullptr;
    quad.draw(instance, PVRTMat4::Identity());
    gl().glDisable(GL_BLEND);

    gpu::RgbaImage image;
    ASSERT_TRUE(target.readRgba(image).success);
    const int top = 48 - bottom - side;  // picture row of the quad's top
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const std::uint8_t* got = image.pixel(x, y);
            const bool inside = x >= left && x < left + side && y >= top && y < top + side;
            for (int c = 0; c < 3; ++c) {
                int expected = background[c];
                if (inside) {
                    const int src = piece[((y - top) * side + (x - left)) * 4 + c];
                    expected = static_cast<int>(src * 0.5f + background[c] * 0.5f + 0.5f);
                }
                ASSERT_NEAR(got[c], expected, 2) << x << "," << y << " channel " << c;
            }
        }
    }
    texture.deleteTexture();
}

// Radar and indicators draw at z = 0 through the flat orthographic projection (near 0.9, far 5)
// without the depth test: the quad must not be clipped.
TEST(Renderable2dGpu, AQuadAtDepthZeroShowsThroughTheFlatProjection) {
    auto made = gpu::OffscreenTarget::create(64, 48);
    ASSERT_TRUE(made.isSuccess()) << made.status.error.getMessage();
    made.value.bind();
    gl().glClearColor(0, 0, 0, 1);
    gl().glClear(GL_COLOR_BUFFER_BIT);
    gl().glDisable(GL_DEPTH_TEST);
    MaterialManager materials;
    ASSERT_TRUE(materials.getProgramManager()->initDefaultShaders());
    std::unique_ptr<ColorMaterial> material(materials.createColorMaterialWithDefaultProgram(1, 1, 1, 1));
    Quad quad;
    quad.material = material.get();
    quad.width = 0.5f;
    quad.height = 0.5f;
    RenderableInstance instance(1, quad, 0, nullptr);
    instance.setEnabled(true);
    const float aspect = 64.0f / 48.0f;
    PVRTMATRIXf ortho;
    PVRTMatrixOrthoRHF(ortho, 1.0f, 1.0f / aspect, 0.9f, 5.0f);
    instance.viewProjectionMatrix = ortho;
    Program::lastUsedProgram = nullptr;
    quad.draw(instance, PVRTMat4::Identity());
    gpu::RgbaImage image;
    ASSERT_TRUE(made.value.readRgba(image).success);
    const std::uint8_t* centre = image.pixel(32, 24);
    EXPECT_GT(centre[0] + centre[1] + centre[2], 100) << "the quad was clipped";
    // Width 0.5 of a view 1 wide: half the target, 16 pixels either side of the centre.
    const std::uint8_t* outside = image.pixel(10, 24);
    EXPECT_EQ(outside[0] + outside[1] + outside[2], 0);
}

}  // namespace
}  // namespace norvaso::sdk_render_core
