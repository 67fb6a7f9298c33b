// A real skinned, animated model folder loaded as the model manager loads it, played through the
// game loop on the fake clock and drawn off-screen: the coverage is checked against a silhouette
// computed on the CPU (GLM skinning, the same camera) before the pixels are compared with
// golden PNGs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine3d/base/file_system.h"
#include "engine3d/core/animation/animation_clip.h"
#include "engine3d/core/game/game.h"
#include "engine3d/core/game/platform.h"
#include "engine3d/core/loading/bundle.h"
#include "engine3d/core/loading/scene_initializer.h"
#include "engine3d/core/material/material.h"
#include "engine3d/core/material/material_parameter.h"
#include "engine3d/core/material/render_state.h"
#include "engine3d/core/material/technique.h"
#include "engine3d/core/model/mesh_skin.h"
#include "engine3d/core/model/model.h"
#include "engine3d/core/scene/camera.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/scene.h"
#include "engine3d/core/scene/scene_testing.h"
#include "engine3d/graphics/graphics_testing.h"
#include "engine3d/graphics/mesh.h"
#include "engine3d/testing/converted_models.h"
#include "engine3d/testing/fake_clock.h"
#include "gpu/offscreen_target.h"
#include "gpu/png_file.h"
#include "testsupport/files.h"
#include "testsupport/material.h"

namespace gameplay::testkit {
namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 90;  // the model camera's 16:9

// The model folder: the converted bundle beside the project's texts, shaders and texture.
std::optional<std::filesystem::path> skinnedModelFolder() {
    const std::filesystem::path source = norvaso::testing::testData("engine3d/model_folder");
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(source)) inputs.push_back(entry.path());
    const std::filesystem::path converter = norvaso::testing::sourceDir() / "engine3d" / "testing";
    inputs.push_back(converter / "assimp_converter.cpp");
    inputs.push_back(converter / "bundle_writer.cpp");
    return norvaso::testing::sharedMaterial("engine3d_skinned_model_folder", inputs, [&](const std::filesystem::path& out) {
        const std::optional<GpbFile> file = convertWithAssimp(assimpTestModel("FBX/animation_with_skeleton.fbx"));
        return file && writeFile((out / "model.gpb").string(), writeGpb(*file).bytes) &&
               norvaso::testing::runCommand(norvaso::testing::shellQuoted(source / "make_model_folder.sh") + " " +
                                            norvaso::testing::shellQuoted(out)) == 0;
    });
}

class FixedPlatform : public Platform {
  public:
    explicit FixedPlatform(Game* game) : Platform(game) {}
    unsigned int getDisplayWidth() override { return kWidth; }
    unsigned int getDisplayHeight() override { return kHeight; }
};

// Draws every model of its scene into the off-screen target each frame.
class DrawingGame : public Game {
  public:
    Scene* scene = nullptr;
    const norvaso::gpu::OffscreenTarget* target = nullptr;

  protected:
    void render(float) override {
        target->bind();
        RenderState::StateBlock::enableDepthWrite();
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene->visit(&drawNode);
    }

  private:
    static bool drawNode(Node* node) {
        if (Drawable* drawable = node->getDrawable()) drawable->draw();
        return true;
    }
};

// The skinned mesh's triangles in window pixels (rows from the top) as the CPU sees them: GLM
// skinning with the joints' world matrices and inverse bind poses, then the camera, each
// triangle clipped at the near plane as GL clips it.
std::vector<glm::vec2> projectedTriangles(Model* model, const Bundle::MeshData& data, const Matrix& viewProjection) {
    MeshSkin* skin = model->getSkin();
    std::vector<glm::mat4> joints(skin->getJointCount(), glm::mat4(1.0f));
    for (unsigned int j = 0; j < skin->getJointCount(); ++j) {
        Node* joint = skin->getJoint(j);
        if (joint != nullptr && joint->getInverseBindPose() != nullptr)
            joints[j] = toGlm(joint->getWorldMatrix()) * toGlm(*joint->getInverseBindPose());
    }
    const glm::mat4 camera = toGlm(viewProjection);
    const unsigned int stride = data.vertexFormat.getVertexSize() / 4;
    const auto* vertices = reinterpret_cast<const float*>(data.vertexData.data());
    std::vector<glm::vec4> clip(data.vertexCount);
    for (unsigned int v = 0; v < data.vertexCount; ++v) {
        const float* vertex = vertices + v * stride;
        const glm::vec4 position(vertex[0], vertex[1], vertex[2], 1.0f);
        glm::vec4 world(0.0f);
        for (int k = 0; k < 4; ++k) {
            const float weight = vertex[stride - 8 + k];
            world += weight * (joints[static_cast<unsigned int>(vertex[stride - 4 + k])] * position);
        }
        clip[v] = camera * glm::vec4(glm::vec3(world), 1.0f);
    }
    auto toWindow = [](const glm::vec4& c) {
        return glm::vec2((c.x / c.w * 0.5f + 0.5f) * kWidth, (0.5f - c.y / c.w * 0.5f) * kHeight);
    };
    std::vector<glm::vec2> triangles;
    for (const Bundle::MeshPartData* part : data.parts) {
        const auto* indices = reinterpret_cast<const std::uint16_t*>(part->indexData.data());
        for (unsigned int i = 0; i + 2 < part->indexCount; i += 3) {
            // Sutherland-Hodgman against the near plane z + w >= 0.
            std::vector<glm::vec4> polygon;
            for (int k = 0; k < 3; ++k) {
                const glm::vec4& a = clip[indices[i + k]];
                const glm::vec4& b = clip[indices[i + (k + 1) % 3]];
                const float da = a.z + a.w;
                const float db = b.z + b.w;
                if (da >= 0) polygon.push_back(a);
                if ((da >= 0) != (db >= 0)) polygon.push_back(a + (b - a) * (da / (da - db)));
            }
            for (std::size_t k = 1; k + 1 < polygon.size(); ++k) {
                triangles.push_back(toWindow(polygon[0]));
                triangles.push_back(toWindow(polygon[k]));
                triangles.push_back(toWindow(polygon[k + 1]));
            }
        }
    }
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

struct Coverage {
    int compared = 0;
    int agreeing = 0;
    int covered = 0;
};

// Drawn coverage (alpha) against the CPU silhouette, away from its edges.
Coverage compareCoverage(const norvaso::gpu::RgbaImage& picture, const std::vector<bool>& silhouette) {
    Coverage result;
    for (int y = 1; y + 1 < kHeight; ++y) {
        for (int x = 1; x + 1 < kWidth; ++x) {
            const bool inside = silhouette[y * kWidth + x];
            bool edge = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) edge = edge || silhouette[(y + dy) * kWidth + x + dx] != inside;
            if (edge) continue;
            ++result.compared;
            result.covered += inside;
            result.agreeing += (picture.pixel(x, y)[3] != 0) == inside;
        }
    }
    return result;
}

// The largest channel difference to the golden PNG; the actual picture is kept beside the
// build's artefacts when it differs by more than the tolerance (or the golden is missing).
int differenceToGolden(const norvaso::gpu::RgbaImage& picture, const std::string& name) {
    const std::filesystem::path golden = norvaso::testing::testData("engine3d/model_folder/" + name);
    int worst = 256;
    if (std::filesystem::exists(golden)) {
        const DecodedPng expected = decodeWithLibpng(golden.string(), true, false);
        if (static_cast<int>(expected.width) == picture.width && static_cast<int>(expected.height) == picture.height) {
            worst = 0;
            for (std::size_t i = 0; i < picture.pixels.size(); ++i)
                worst = std::max(worst, std::abs(static_cast<int>(picture.pixels[i]) - expected.pixels[i]));
        }
    }
    if (worst > 2) {
        const char* folder = std::getenv("NORVASO_TEST_ARTIFACT_DIR");
        const std::filesystem::path out = std::filesystem::path(folder != nullptr ? folder : std::filesystem::temp_directory_path().string()) / "norvaso-artifacts";
        std::filesystem::create_directories(out);
        norvaso::gpu::writePng(picture, (out / name).string());
        ADD_FAILURE() << name << " differs by " << worst << "; the picture drawn is " << (out / name).string();
    }
    return worst;
}

class ModelFolderDrawingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetEngineState();
        RenderState::initialize();
        RenderState::StateBlock::resetRenderState();
    }
    void TearDown() override {
        RenderState::StateBlock::resetRenderState();
        RenderState::finalize();
        resetEngineState();
    }
};

TEST_F(ModelFolderDrawingTest, SkinnedAnimatedModelDrawsAsItsSilhouetteAndGoldens) {
    const std::optional<std::filesystem::path> folder = skinnedModelFolder();
    ASSERT_TRUE(folder);
    auto target = norvaso::gpu::OffscreenTarget::create(kWidth, kHeight);
    ASSERT_TRUE(target.isSuccess());

    FakeClock clock(0.0);
    DrawingGame game;
    FixedPlatform platform(&game);
    game.setPlatform(&platform);
    ASSERT_EQ(game.run(), 0);

    Vector3 ambient;
    Node* root = SceneInitializer::load((folder->string() + "/").c_str(), nullptr, &ambient);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(std::string(FileSystem::getResourcePath()), folder->string() + "/");

    // As the renderer does: a scene of its own with the ambient colour the load reported, the
    // model's camera (found by its node id) made active.
    Scene* scene = Scene::create("drawing");
    scene->setAmbientColor(ambient.x, ambient.y, ambient.z);
    scene->addNode(root);
    root->release();
    Node* cameraNode = root->findNode("Camera");
    ASSERT_NE(cameraNode, nullptr);
    ASSERT_NE(cameraNode->getCamera(), nullptr);
    scene->setActiveCamera(cameraNode->getCamera());
    game.scene = scene;
    game.target = &target.value;

    Node* body = root->findNode("Cube");
    ASSERT_NE(body, nullptr);
    EXPECT_STREQ(body->getTag("body"), "skinned");
    Model* model = dynamic_cast<Model*>(body->getDrawable());
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->getSkin(), nullptr);
    Material* material = model->getMaterial(-1);
    ASSERT_NE(material, nullptr);
    std::unique_ptr<Bundle::MeshData> data(Bundle::readMeshData((folder->string() + "/model.gpb#Cube_mesh").c_str()));
    ASSERT_TRUE(data);

    std::map<std::string, AnimationClip*> clips;
    SceneInitializer::getAnimationClips(root, clips);
    ASSERT_EQ(clips.count("bend"), 1u);
    ASSERT_EQ(clips.count("start"), 1u);
    clips["bend"]->play();

    for (const double time : {0.0, 500.0}) {
        SCOPED_TRACE(time);
        clock.set(time);
        game.frame();
        norvaso::gpu::RgbaImage picture;
        ASSERT_TRUE(target.value.readRgba(picture).success);

        const std::vector<bool> silhouette =
            rasterize(projectedTriangles(model, *data, cameraNode->getCamera()->getViewProjectionMatrix()));
        const Coverage coverage = compareCoverage(picture, silhouette);
        ASSERT_GT(coverage.covered, 200) << "the model must fill part of the picture";
        EXPECT_GE(coverage.agreeing, coverage.compared * 99 / 100)
            << coverage.agreeing << " of " << coverage.compared << " pixels agree";
        differenceToGolden(picture, time == 0.0 ? "golden_0ms.png" : "golden_500ms.png");

        // The frame leaves the context as the default state block records it.
        RenderState::StateBlock* defaults = RenderState::StateBlock::getDefault();
        ASSERT_NE(defaults, nullptr);
        EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, defaults->getBlend());
        EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST) == GL_TRUE, defaults->getDepthTest());
        EXPECT_EQ(glIsEnabled(GL_CULL_FACE) == GL_TRUE, defaults->getCullFace());
        GLboolean depthMask = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
        EXPECT_EQ(depthMask == GL_TRUE, defaults->getDepthWrite());
        GLint value = 0;
        glGetIntegerv(GL_DEPTH_FUNC, &value);
        EXPECT_EQ(static_cast<GLenum>(value), static_cast<GLenum>(defaults->getDepthFunction()));
        glGetIntegerv(GL_BLEND_SRC_RGB, &value);
        EXPECT_EQ(static_cast<GLenum>(value), static_cast<GLenum>(defaults->getBlendSrc()));
        glGetIntegerv(GL_BLEND_DST_RGB, &value);
        EXPECT_EQ(static_cast<GLenum>(value), static_cast<GLenum>(defaults->getBlendDst()));
        glGetIntegerv(GL_CULL_FACE_MODE, &value);
        EXPECT_EQ(static_cast<GLenum>(value), static_cast<GLenum>(defaults->getCullFaceSide()));
    }

    // The picking technique draws the same skinned geometry in exactly its flat colour.
    material->setTechnique("color_picking");
    Technique* picking = material->getTechnique();
    ASSERT_STREQ(picking->getId(), "color_picking");
    picking->getParameter("u_diffuseColor")->setValue(Vector4(0.2f, 0.4f, 0.6f, 1.0f));
    game.frame();
    norvaso::gpu::RgbaImage picked;
    ASSERT_TRUE(target.value.readRgba(picked).success);
    int flat = 0;
    int other = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::uint8_t* p = picked.pixel(x, y);
            if (p[3] == 0) continue;
            (p[0] == 51 && p[1] == 102 && p[2] == 153 && p[3] == 255 ? flat : other)++;
        }
    }
    EXPECT_GT(flat, 200);
    EXPECT_EQ(other, 0);

    game.scene = nullptr;
    scene->release();
    game.shutdown();
}

}  // namespace
}  // namespace gameplay::testkit
