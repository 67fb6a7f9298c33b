// The model manager on Mesa: a real skinned model and a procedural box occluder drawn through
// the core's frame over a coloured background, checked against a silhouette computed on the CPU
// with GLM before the golden picture; touches answered by the colour picker across scenes and
// before billboard hits; and an occluder at a location hiding the billboard behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine3d/core/loading/bundle.h"
#include "engine3d/core/loading/scene_initializer.h"
#include "engine3d/core/model/mesh_skin.h"
#include "engine3d/core/model/model.h"
#include "engine3d/core/scene/camera.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/scene.h"
#include "engine3d/core/scene/scene_testing.h"
#include "engine3d/graphics/graphics_testing.h"
#include "gpu/offscreen_target.h"
#include "gpu/png_file.h"
#include "render/scene/models/procedural_models.h"
#include "render/scene/overlays/billboard_manager.h"
#include "render/scene/resources/texture.h"
#include "render/scene/model_folder_testing.h"
#include "render/scene/scene_testing.h"
#include "testsupport/material.h"

namespace norvaso::sdk_render_core {
namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 96;
constexpr std::uint8_t kBackground[4] = {40, 90, 160, 255};

glm::vec2 toWindow(const glm::vec4& clip) {
    return {(clip.x / clip.w * 0.5f + 0.5f) * kWidth, (0.5f - clip.y / clip.w * 0.5f) * kHeight};
}

// Triangles in window pixels (rows from the top); every vertex lies in front of the camera here.
void addTriangle(std::vector<glm::vec2>& out, const glm::vec4& a, const glm::vec4& b, const glm::vec4& c) {
    out.push_back(toWindow(a));
    out.push_back(toWindow(b));
    out.push_back(toWindow(c));
}

// The skinned body as the CPU sees it: each vertex by its joints' world matrices and inverse
// bind poses, then the camera.
std::vector<glm::vec2> skinnedTriangles(gameplay::Model* model, const gameplay::Bundle::MeshData& data,
                                        const glm::mat4& camera) {
    gameplay::MeshSkin* skin = model->getSkin();
    std::vector<glm::mat4> joints(skin->getJointCount(), glm::mat4(1.0f));
    for (unsigned int j = 0; j < skin->getJointCount(); ++j) {
        gameplay::Node* joint = skin->getJoint(j);
        if (joint != nullptr && joint->getInverseBindPose() != nullptr)
            joints[j] = gameplay::testkit::toGlm(joint->getWorldMatrix()) * gameplay::testkit::toGlm(*joint->getInverseBindPose());
    }
    const unsigned int stride = data.vertexFormat.getVertexSize() / 4;
    const auto* vertices = reinterpret_cast<const float*>(data.vertexData.data());
    std::vector<glm::vec4> clip(data.vertexCount);
    for (unsigned int v = 0; v < data.vertexCount; ++v) {
        const float* vertex = vertices + v * stride;
        const glm::vec4 position(vertex[0], vertex[1], vertex[2], 1.0f);
        glm::vec4 world(0.0f);
        for (int k = 0; k < 4; ++k)
            world += vertex[stride - 8 + k] * (joints[static_cast<unsigned int>(vertex[stride - 4 + k])] * position);
        clip[v] = camera * glm::vec4(glm::vec3(world), 1.0f);
    }
    std::vector<glm::vec2> triangles;
    for (const gameplay::Bundle::MeshPartData* part : data.parts) {
        const auto* indices = reinterpret_cast<const std::uint16_t*>(part->indexData.data());
        for (unsigned int i = 0; i + 2 < part->indexCount; i += 3)
            addTriangle(triangles, clip[indices[i]], clip[indices[i + 1]], clip[indices[i + 2]]);
    }
    return triangles;
}

// The box as the CPU sees it: its own arrays through its node's world matrix and the camera.
std::vector<glm::vec2> boxTriangles(const RenderableProceduralModel& box, const glm::mat4& world, const glm::mat4& camera) {
    const std::vector<float>& v = box.getVertices();
    std::vector<glm::vec4> clip;
    for (std::size_t i = 0; i + 2 < v.size(); i += 3) clip.push_back(camera * world * glm::vec4(v[i], v[i + 1], v[i + 2], 1));
    std::vector<glm::vec2> triangles;
    const std::vector<std::uint32_t>& indices = box.getIndices();
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3)
        addTriangle(triangles, clip[indices[i]], clip[indices[i + 1]], clip[indices[i + 2]]);
    return triangles;
}

// Pixels whose centre lies in some triangle.
std::vector<bool> rasterize(const std::vector<glm::vec2>& triangles) {
    std::vector<bool> covered(kWidth * kHeight, false);
    auto edge = [](glm::vec2 a, glm::vec2 b, glm::vec2 p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); };
    for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
        const glm::vec2 a = triangles[t], b = triangles[t + 1], c = triangles[t + 2];
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
        const int x1 = std::min(kWidth - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
        const int y1 = std::min(kHeight - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const glm::vec2 p(x + 0.5f, y + 0.5f);
                const float e0 = edge(a, b, p), e1 = edge(b, c, p), e2 = edge(c, a, p);
                if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0)) covered[y * kWidth + x] = true;
            }
        }
    }
    return covered;
}

bool isBackground(const std::uint8_t* p) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(static_cast<int>(p[c]) - kBackground[c]) > 2) return false;
    return true;
}

// The largest channel difference to the golden PNG; the picture drawn is kept beside the
// build's artefacts when it differs by more than the tolerance (or the golden is missing).
int differenceToGolden(const gpu::RgbaImage& picture, const std::string& name) {
    const std::filesystem::path golden = norvaso::testing::testData("render/scene/" + name);
    int worst = 256;
    if (std::filesystem::exists(golden)) {
        const gameplay::testkit::DecodedPng expected = gameplay::testkit::decodeWithLibpng(golden.string(), true, false);
        if (static_cast<int>(expected.width) == picture.width && static_cast<int>(expected.height) == picture.height) {
            worst = 0;
            for (std::size_t i = 0; i < picture.pixels.size(); ++i)
                worst = std::max(worst, std::abs(static_cast<int>(picture.pixels[i]) - expected.pixels[i]));
        }
    }
    if (worst > 3) {
        const char* folder = std::getenv("NORVASO_TEST_ARTIFACT_DIR");
        const std::filesystem::path out =
            std::filesystem::path(folder != nullptr ? folder : std::filesystem::temp_directory_path().string()) /
            "norvaso-artifacts";
        std::filesystem::create_directories(out);
        gpu::writePng(picture, (out / name).string());
        ADD_FAILURE() << name << " differs by " << worst << "; the picture drawn is " << (out / name).string();
    }
    return worst;
}

class SceneDrawingTest : public ::testing::Test {
  protected:
    SceneDrawingTest() : target(makeTarget()), harness(kWidth, kHeight, "", testing::CoreHarness::Gl::Driver) {
        harness.core->cameraFieldOfViewChanged(60);
    }

    static std::unique_ptr<gpu::OffscreenTarget> makeTarget() {
        auto made = gpu::OffscreenTarget::create(kWidth, kHeight);
        if (!made.isSuccess()) return nullptr;
        auto target = std::make_unique<gpu::OffscreenTarget>(std::move(made.value));
        target->bind();  // the game takes it as its default framebuffer
        return target;
    }

    void frame() {
        target->bind();
        gameplay::gl().glClearColor(kBackground[0] / 255.0f, kBackground[1] / 255.0f, kBackground[2] / 255.0f, 1);
        gameplay::gl().glClear(GL_COLOR_BUFFER_BIT);
        harness.frameAt(time += 16);
    }

    // A world-placed instance of the model, enabled as its drawable would enable it.
    Renderable3dModelInstance* place(Renderable3dModel* model, std::uint8_t flags, std::int64_t location,
                                     const void* owner) {
        model->rotatesToCamera = false;
        Renderable3dModelInstance* instance =
            harness.models().createRenderableInstance(1, *model, initialized, flags, owner, location);
        instance->setEnabled(true);
        return instance;
    }

    std::unique_ptr<gpu::OffscreenTarget> target;
    testing::CoreHarness harness;
    testing::CountingInitializedListener initialized;
    double time = 0;
};

TEST_F(SceneDrawingTest, BoxOccluderHidesThePartOfTheModelBehindIt) {
    ASSERT_TRUE(target);
    const auto folder = testing::skinnedModelFolder();
    ASSERT_TRUE(folder);
    ModelManager& manager = harness.models();
    Renderable3dModel* body = manager.createRenderable3dModel(folder->string(), nullptr, false);
    Renderable3dModelInstance* bodyInstance = place(body, RenderableInstance::WORLD_PLACED, 0, nullptr);
    frame();
    ASSERT_NE(body->getModel(), nullptr);
    const gameplay::BoundingSphere bounds = gameplay::SceneInitializer::getBoundingSphere(body->getModel());
    const float r = bounds.radius;
    ASSERT_GT(r, 0);
    // The body's centre 8 radii ahead; a box of one radius at 4 radii, a little to the right.
    bodyInstance->setPosition(PVRTVec3(-bounds.center.x, -bounds.center.y, -bounds.center.z - 8 * r));
    auto* box = static_cast<RenderableBoxModel*>(manager.createRenderableBox(r, r, r, nullptr, true));
    Renderable3dModelInstance* boxInstance = place(box, RenderableInstance::WORLD_PLACED, 0, nullptr);
    boxInstance->setPosition(PVRTVec3(0.3f * r, 0, -4 * r));
    frame();
    frame();

    gpu::RgbaImage picture;
    ASSERT_TRUE(target->readRgba(picture).success);

    const glm::mat4 camera = gameplay::testkit::toGlm(manager.getMainScene()->getActiveCamera()->getViewProjectionMatrix());
    gameplay::Node* cube = bodyInstance->getNode()->findNode("Cube");
    ASSERT_NE(cube, nullptr);
    auto* model = dynamic_cast<gameplay::Model*>(cube->getDrawable());
    ASSERT_NE(model, nullptr);
    std::unique_ptr<gameplay::Bundle::MeshData> data(
        gameplay::Bundle::readMeshData((folder->string() + "/model/model.gpb#Cube_mesh").c_str()));
    ASSERT_TRUE(data);
    const std::vector<bool> bodyCover = rasterize(skinnedTriangles(model, *data, camera));
    gameplay::Node* boxNode = boxInstance->getNode()->getFirstChild()->getFirstChild()->getFirstChild();
    const std::vector<bool> boxCover = rasterize(boxTriangles(*box, gameplay::testkit::toGlm(boxNode->getWorldMatrix()), camera));

    // Away from every silhouette edge: the model shows exactly where it is and the box is not.
    int compared = 0, agreeing = 0, shown = 0, hidden = 0;
    for (int y = 1; y + 1 < kHeight; ++y) {
        for (int x = 1; x + 1 < kWidth; ++x) {
            auto at = [&](const std::vector<bool>& cover, int dx, int dy) { return cover[(y + dy) * kWidth + x + dx]; };
            bool edge = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    edge = edge || at(bodyCover, dx, dy) != at(bodyCover, 0, 0) || at(boxCover, dx, dy) != at(boxCover, 0, 0);
            if (edge) continue;
            const bool expectModel = at(bodyCover, 0, 0) && !at(boxCover, 0, 0);
            ++compared;
            shown += expectModel;
            hidden += at(bodyCover, 0, 0) && at(boxCover, 0, 0);
            agreeing += expectModel == !isBackground(picture.pixel(x, y));
        }
    }
    ASSERT_GT(shown, 200) << "the model must fill part of the picture";
    ASSERT_GT(hidden, 50) << "the box must stand before part of the model";
    EXPECT_GE(agreeing, compared * 99 / 100) << agreeing << " of " << compared << " pixels agree";
    differenceToGolden(picture, "occluder_before_model.png");
}

TEST_F(SceneDrawingTest, LocationHitsComeBeforeTheMainScenes) {
    ASSERT_TRUE(target);
    const auto folder = testing::skinnedModelFolder();
    ASSERT_TRUE(folder);
    ModelManager& manager = harness.models();
    Renderable3dModel* body = manager.createRenderable3dModel(folder->string(), nullptr, false);
    const int worldOwner = 1, locatedOwner = 2;
    Renderable3dModelInstance* world = place(body, RenderableInstance::WORLD_PLACED, 0, &worldOwner);
    Renderable3dModelInstance* located = place(body, 0, 4, &locatedOwner);
    frame();
    ASSERT_NE(body->getModel(), nullptr);
    const gameplay::BoundingSphere bounds = gameplay::SceneInitializer::getBoundingSphere(body->getModel());
    const float r = bounds.radius;
    const PVRTVec3 position(-bounds.center.x, -bounds.center.y, -bounds.center.z - 8 * r);
    world->setPosition(position);
    // The location's matrices undo the quarter turn that stands a located tree up, so both
    // copies cover the same pixels.
    located->viewMatrix = PVRTMat4::Translation(position);
    located->locationModelMatrix = PVRTMat4::RotationX(-1.5707964f);
    located->projectionMatrix = PVRTMat4(harness.core->getViewport());
    located->updateFlags = 1;
    frame();

    // A pixel well inside the drawn model: its whole 5 x 5 neighbourhood is drawn.
    gpu::RgbaImage picture;
    ASSERT_TRUE(target->readRgba(picture).success);
    int px = -1, py = -1;
    for (int y = 2; y + 2 < kHeight && px < 0; ++y) {
        for (int x = 2; x + 2 < kWidth && px < 0; ++x) {
            bool inside = true;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) inside = inside && !isBackground(picture.pixel(x + dx, y + dy));
            if (inside) px = x, py = y;
        }
    }
    ASSERT_GE(px, 0);
    const float nx = (px + 0.5f) / kWidth * 2 - 1;
    const float ny = 1 - (py + 0.5f) / kHeight * 2;
    const std::list<HitOwnerPair> hits = harness.core->getHitOwners(PVRTVec3(nx, ny, -1), PVRTVec3(nx, ny, 1));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits.front().owner, &locatedOwner);
    EXPECT_EQ(hits.back().owner, &worldOwner);
    for (const HitOwnerPair& hit : hits) {
        EXPECT_EQ(hit.partNames, std::vector<std::string>{"Cube"});
        EXPECT_EQ(hit.u, 0);
    }
    // A corner of the view is background in both scenes.
    EXPECT_TRUE(harness.core->getHitOwners(PVRTVec3(-0.98f, 0.98f, -1), PVRTVec3(-0.98f, 0.98f, 1)).empty());
    // A disabled instance is not hit.
    located->setEnabled(false);
    const std::list<HitOwnerPair> only = harness.core->getHitOwners(PVRTVec3(nx, ny, -1), PVRTVec3(nx, ny, 1));
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only.front().owner, &worldOwner);
}



// The core lists the model manager's hits before the billboard manager's: one ray through the
// real model and a large billboard far behind it (placed once the model's pixel is known).
TEST_F(SceneDrawingTest, ModelHitsComeBeforeBillboardHits) {
    ASSERT_TRUE(target);
    const auto folder = testing::skinnedModelFolder();
    ASSERT_TRUE(folder);
    const int modelOwner = 1;
    Renderable3dModel* body = harness.models().createRenderable3dModel(folder->string(), nullptr, false);
    Renderable3dModelInstance* bodyInstance = place(body, RenderableInstance::WORLD_PLACED, 0, &modelOwner);
    frame();
    ASSERT_NE(body->getModel(), nullptr);
    const gameplay::BoundingSphere bounds = gameplay::SceneInitializer::getBoundingSphere(body->getModel());
    const float r = bounds.radius;
    bodyInstance->setPosition(PVRTVec3(-bounds.center.x, -bounds.center.y, -bounds.center.z - 8 * r));

    frame();
    // A pixel well inside the drawn model.
    gpu::RgbaImage picture;
    ASSERT_TRUE(target->readRgba(picture).success);
    auto isModel = [&](int x, int y) { return !isBackground(picture.pixel(x, y)); };
    int px = -1, py = -1;
    for (int y = 2; y + 2 < kHeight && px < 0; ++y)
        for (int x = 2; x + 2 < kWidth && px < 0; ++x) {
            bool inside = true;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) inside = inside && isModel(x + dx, y + dy);
            if (inside) px = x, py = y;
        }
    ASSERT_GE(px, 0) << "the model is drawn";

    auto texture = std::make_unique<Texture>();
    std::vector<std::uint32_t> red(16, 0xFF0000F0u);
    ASSERT_TRUE(texture->importImageData(4, 4, red.data(), false));
    std::unique_ptr<IMaterial> material(harness.core->getMaterialManager()->createSingleTextureMaterialWithDefaultProgram(texture.get()));
    int flatOwner = 7;
    BillboardManager& billboards = *harness.core->getBillboardManager();
    Billboard* billboard = billboards.createBillboard(&flatOwner);
    billboard->material = material.get();
    billboard->width = billboard->height = 30 * r;  // fills the view at 16 radii
    RenderableInstance* flat = billboards.createRenderableInstance(1, *billboard, RenderableInstance::WORLD_PLACED, &flatOwner, nullptr);
    flat->setPosition(PVRTVec3(0, 0, -16 * r));
    flat->setEnabled(true);
    frame();

    const float nx = (px + 0.5f) / kWidth * 2 - 1, ny = 1 - (py + 0.5f) / kHeight * 2;
    const std::list<HitOwnerPair> hits = harness.core->getHitOwners(PVRTVec3(nx, ny, -1), PVRTVec3(nx, ny, 1));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits.front().owner, &modelOwner);
    EXPECT_EQ(hits.back().owner, &flatOwner);
    // A corner of the view holds only the billboard.
    const std::list<HitOwnerPair> corner = harness.core->getHitOwners(PVRTVec3(-0.9f, 0.9f, -1), PVRTVec3(-0.9f, 0.9f, 1));
    ASSERT_EQ(corner.size(), 1u);
    EXPECT_EQ(corner.front().owner, &flatOwner);
}

// Billboards are drawn depth-tested after the models, and the depth buffer then holds what the
// locations' scenes wrote (the main scene's depth is cleared before them): a box occluder at a
// trackable's location hides the middle of a billboard lying behind it at the same location,
// both drawn with the location's matrices.
TEST_F(SceneDrawingTest, OccluderAtALocationHidesTheBillboardBehindIt) {
    ASSERT_TRUE(target);
    frame();  // the core's projection is made in its first frame
    const PVRTMat4 projection(harness.core->getViewport());
    const PVRTMat4 view = PVRTMat4::Translation(0, 0, -6);

    auto texture = std::make_unique<Texture>();
    std::vector<std::uint32_t> red(16, 0xFF0000F0u);
    ASSERT_TRUE(texture->importImageData(4, 4, red.data(), false));
    std::unique_ptr<IMaterial> material(harness.core->getMaterialManager()->createSingleTextureMaterialWithDefaultProgram(texture.get()));
    int flatOwner = 7;
    BillboardManager& billboards = *harness.core->getBillboardManager();
    Billboard* billboard = billboards.createBillboard(&flatOwner);
    billboard->material = material.get();
    billboard->rotatesToCamera = false;
    billboard->width = billboard->height = 2;
    RenderableInstance* flat = billboards.createRenderableInstance(1, *billboard, 0, &flatOwner, nullptr);
    flat->viewProjectionMatrix = projection * view;
    flat->setPosition(PVRTVec3(0, 0, -1));
    flat->setEnabled(true);
    frame();
    gpu::RgbaImage picture;
    ASSERT_TRUE(target->readRgba(picture).success);
    ASSERT_GT(picture.pixel(kWidth / 2, kHeight / 2)[0], 200) << "the billboard is drawn at the location";

    Renderable3dModelInstance* box = place(harness.models().createRenderableBox(0.5f, 0.5f, 0.5f, nullptr, true), 0, 4, nullptr);
    box->viewMatrix = view;
    box->locationModelMatrix = PVRTMat4::Identity();
    box->projectionMatrix = projection;
    box->updateFlags = 1;
    frame();
    frame();
    ASSERT_TRUE(target->readRgba(picture).success);
    EXPECT_TRUE(isBackground(picture.pixel(kWidth / 2, kHeight / 2))) << "the box hides the billboard's middle";
    EXPECT_GT(picture.pixel(kWidth / 2 + 10, kHeight / 2)[0], 200) << "the billboard shows beside the box";
}

}  // namespace
}  // namespace norvaso::sdk_render_core
