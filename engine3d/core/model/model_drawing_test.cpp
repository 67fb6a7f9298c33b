// Models drawn through material files into an off-screen target, read back through the driver.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine3d/core/material/material.h"
#include "engine3d/core/material/material_testing.h"
#include "engine3d/core/model/model.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/graphics/graphics_testing.h"
#include "engine3d/graphics/mesh.h"
#include "gpu/offscreen_target.h"

namespace gameplay {
namespace {

using testkit::GlRecorder;

using ModelDrawingTest = testkit::MaterialTest;

constexpr int kTargetWidth = 64;
constexpr int kTargetHeight = 48;

// A lit, textured pass with its own fixed-function state; no scene, so the quad's world matrix
// is its clip-space placement and it covers the whole target.
std::string texturedMaterial(const std::string& texture) {
    return "material textured\n{\n"
           "    u_worldViewProjectionMatrix = WORLD_VIEW_PROJECTION_MATRIX\n"
           "    u_inverseTransposeWorldMatrix = INVERSE_TRANSPOSE_WORLD_MATRIX\n"
           "    u_lightDirection = 0, 0, -1\n"
           "    u_lightColor = 1, 1, 1\n"
           "    sampler u_diffuseTexture\n    {\n        path = " + texture + "\n"
           "        minFilter = NEAREST\n        magFilter = NEAREST\n    }\n"
           "    renderState\n    {\n        blend = true\n        srcBlend = SRC_ALPHA\n"
           "        dstBlend = ONE_MINUS_SRC_ALPHA\n    }\n"
           "    technique lit\n    {\n        pass main\n        {\n"
           "            vertexShader = bindings.vert\n            fragmentShader = lit.frag\n"
           "            renderState\n            {\n                cullFace = true\n"
           "                depthTest = true\n            }\n        }\n    }\n}\n";
}

// A node with a model of the full-target quad under the material.
struct FullQuad {
    Node* node = Node::create("quad");
    Mesh* mesh = Mesh::createQuad(-1.0f, -1.0f, 2.0f, 2.0f);
    Model* model = Model::create(mesh);

    explicit FullQuad(Material* material) {
        model->setMaterial(material);
        node->setDrawable(model);
    }
    ~FullQuad() {
        for (Ref* ref : std::vector<Ref*>{node, model, mesh}) ref->release();
    }
};

norvaso::gpu::RgbaImage drawFrame(const norvaso::gpu::OffscreenTarget& target, Model* model) {
    target.bind();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    model->draw();
    norvaso::gpu::RgbaImage picture;
    EXPECT_TRUE(target.readRgba(picture).success);
    return picture;
}

TEST_F(ModelDrawingTest, AFlatMaterialFillsTheTargetExactly) {
    auto target = norvaso::gpu::OffscreenTarget::create(kTargetWidth, kTargetHeight);
    ASSERT_TRUE(target.isSuccess());
    Material* material = materialFrom(
        "material flat\n{\n    u_worldViewProjectionMatrix = WORLD_VIEW_PROJECTION_MATRIX\n"
        "    u_color = 0.2, 0.4, 0.6, 1\n    technique t\n    {\n        pass p\n        {\n"
        "            vertexShader = bindings.vert\n            fragmentShader = flat.frag\n"
        "        }\n    }\n}\n");
    ASSERT_NE(material, nullptr);
    FullQuad quad(material);
    const norvaso::gpu::RgbaImage picture = drawFrame(target.value, quad.model);
    int wrong = 0;
    for (int y = 0; y < kTargetHeight; ++y) {
        for (int x = 0; x < kTargetWidth; ++x) {
            const std::uint8_t* p = picture.pixel(x, y);
            wrong += !(p[0] == 51 && p[1] == 102 && p[2] == 153 && p[3] == 255);
        }
    }
    EXPECT_EQ(wrong, 0);
    material->release();
}

TEST_F(ModelDrawingTest, ATexturedLitQuadShowsThePhotographAndASecondFrameChangesNoState) {
    auto target = norvaso::gpu::OffscreenTarget::create(kTargetWidth, kTargetHeight);
    ASSERT_TRUE(target.isSuccess());
    const std::string photo = testkit::materialFile("rgb.png");
    Material* material = materialFrom(texturedMaterial(photo));
    ASSERT_NE(material, nullptr);
    FullQuad quad(material);

    const testkit::DecodedPng expected = testkit::decodeWithLibpng(photo, false);
    ASSERT_EQ(expected.width, static_cast<unsigned int>(kTargetWidth));
    ASSERT_EQ(expected.height, static_cast<unsigned int>(kTargetHeight));

    norvaso::gpu::RgbaImage picture;
    {
        GlRecorder first;
        picture = drawFrame(target.value, quad.model);
        EXPECT_GT(first.count("glBindTexture"), 0u);
        EXPECT_GT(first.count("glEnable"), 0u);
    }
    int worst = 0;
    for (int row = 0; row < kTargetHeight; ++row) {
        // Read-back rows are top-down; the decoded texels bottom row first, as GL samples them.
        const int texelRow = kTargetHeight - 1 - row;
        for (int x = 0; x < kTargetWidth; ++x) {
            const std::uint8_t* p = picture.pixel(x, row);
            const unsigned char* t = &expected.pixels[(texelRow * kTargetWidth + x) * 3];
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(p[c] - t[c]));
        }
    }
    EXPECT_LE(worst, 2);

    GlRecorder second;
    drawFrame(target.value, quad.model);
    for (const char* call : {"glEnable", "glDisable", "glBlendFunc", "glBindTexture", "glTexParameteri"}) {
        EXPECT_EQ(second.count(call), 0u) << call;
    }
    EXPECT_EQ(second.count("glDrawElements") + second.count("glDrawArrays"), 1u);
    material->release();
}

}  // namespace
}  // namespace gameplay
