// Two real models (assimp's test models, converted into bundles) drawn through the render queues
// and picked on Mesa at 128 x 96. GLM projects their vertices with a camera of its own making;
// a CPU depth buffer over those triangles says which model part covers each pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "engine3d/base/ray.h"
#include "engine3d/core/loading/bundle.h"
#include "engine3d/core/loading/scene_initializer.h"
#include "engine3d/core/model/model.h"
#include "engine3d/graphics/mesh.h"
#include "engine3d/testing/converted_models.h"
#include "render/scene/queues/pick_manager.h"
#include "render/scene/queues/picking_gpu_testing.h"
#include "render/scene/queues/queues_testing.h"
#include "render/scene/queues/render_manager.h"

namespace norvaso::sdk_render_core {
namespace {

using gameplay::Node;
using testing::kPickHeight;
using testing::kPickWidth;

constexpr float kFieldOfView = 45.0f;
constexpr float kNear = 0.5f;
constexpr float kFar = 50.0f;

// What covers one pixel: a part of a model node (label 0 is the background).
struct PartLabel {
    RenderableInstance* owner;
    std::string name;
};

glm::mat4 glmOf(const gameplay::Matrix& m) {
    glm::mat4 g;
    for (int i = 0; i < 16; ++i) g[i / 4][i % 4] = m.m[i];
    return g;
}

class ConvertedModelPickingTest : public testing::PickingGpuTest {
  protected:
    // The model at path as the model manager places one: its root under the instance, scaled
    // so that its bounding sphere has the radius given, centred at `at`, turned by `turn`.
    Node* place(const std::string& path, RenderableInstance* owner, const glm::vec3& at, float radius,
                float turnY, float turnX) {
        Node* root = gameplay::SceneInitializer::load(path.c_str(), nullptr, nullptr);
        if (root == nullptr) return nullptr;
        scene->addNode(root);
        root->release();
        root->setUserPointer(owner);
        const gameplay::BoundingSphere bounds = gameplay::SceneInitializer::getBoundingSphere(root);
        const float scale = radius / bounds.radius;
        root->setScale(scale);
        root->rotateY(turnY);
        root->rotateX(turnX);
        // The sphere's centre, turned and scaled, lands on `at`.
        gameplay::Vector3 centre = bounds.center;
        root->getWorldMatrix().transformPoint(&centre);
        root->setTranslation(at.x - centre.x, at.y - centre.y, at.z - centre.z);
        // Every part draws with the flat material (the bundles carry no materials).
        std::function<void(Node*)> dress = [&](Node* node) {
            if (auto* model = dynamic_cast<gameplay::Model*>(node->getDrawable())) {
                const unsigned int parts = model->getMeshPartCount();
                for (int i = parts > 0 ? 0 : -1; i < static_cast<int>(parts); ++i)
                    EXPECT_NE(model->setMaterial(materialPath.c_str(), i), nullptr);
            }
            for (Node* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) dress(child);
        };
        dress(root);
        return root;
    }

    // Rasterises every model part of the scene into the label and depth buffers (rows from the
    // bottom, as GL holds them).
    void rasterize(const glm::mat4& viewProjection) {
        labels.assign(kPickWidth * kPickHeight, 0);
        depths.assign(kPickWidth * kPickHeight, 2.0f);
        std::function<void(Node*, RenderableInstance*)> visit = [&](Node* node, RenderableInstance* owner) {
            if (node->getUserPointer() != nullptr) owner = static_cast<RenderableInstance*>(node->getUserPointer());
            if (auto* model = dynamic_cast<gameplay::Model*>(node->getDrawable())) rasterizeModel(node, model, owner, viewProjection);
            for (Node* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) visit(child, owner);
        };
        for (Node* node = scene->getFirstNode(); node != nullptr; node = node->getNextSibling()) visit(node, nullptr);
    }

    void rasterizeModel(Node* node, gameplay::Model* model, RenderableInstance* owner, const glm::mat4& viewProjection) {
        std::unique_ptr<gameplay::Bundle::MeshData> data(gameplay::Bundle::readMeshData(model->getMesh()->getUrl().c_str()));
        ASSERT_TRUE(data) << model->getMesh()->getUrl();
        const glm::mat4 toClip = viewProjection * glmOf(node->getWorldMatrix());
        const unsigned int stride = data->vertexFormat.getVertexSize() / 4;
        const auto* vertices = reinterpret_cast<const float*>(data->vertexData.data());
        std::vector<glm::vec3> window(data->vertexCount);
        for (unsigned int v = 0; v < data->vertexCount; ++v) {
            const glm::vec4 clip = toClip * glm::vec4(vertices[v * stride], vertices[v * stride + 1], vertices[v * stride + 2], 1.0f);
            ASSERT_GT(clip.w, kNear) << "the models lie in front of the camera";
            window[v] = glm::vec3((clip.x / clip.w * 0.5f + 0.5f) * kPickWidth, (clip.y / clip.w * 0.5f + 0.5f) * kPickHeight,
                                  clip.z / clip.w);
        }
        const std::string nodeName = node->getName();
        for (std::size_t p = 0; p < data->parts.size(); ++p) {
            const gameplay::Bundle::MeshPartData& part = *data->parts[p];
            partLabels.push_back({owner, data->parts.size() == 1 ? nodeName : nodeName + "[" + std::to_string(p) + "]"});
            const int label = static_cast<int>(partLabels.size());
            auto index = [&](unsigned int i) -> unsigned int {
                if (part.indexFormat == GL_UNSIGNED_INT) {
                    std::uint32_t value;
                    std::memcpy(&value, part.indexData.data() + 4 * i, 4);
                    return value;
                }
                std::uint16_t value;
                std::memcpy(&value, part.indexData.data() + 2 * i, 2);
                return value;
            };
            for (unsigned int i = 0; i + 2 < part.indexCount; i += 3) {
                fillTriangle(window[index(i)], window[index(i + 1)], window[index(i + 2)], label);
            }
        }
    }

    void fillTriangle(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, int label) {
        auto edge = [](const glm::vec3& p, const glm::vec3& q, float x, float y) {
            return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x);
        };
        const float area = edge(a, b, c.x, c.y);
        if (area == 0.0f) return;
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
        const int x1 = std::min(kPickWidth - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
        const int y1 = std::min(kPickHeight - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const float px = x + 0.5f, py = y + 0.5f;
                const float wa = edge(b, c, px, py) / area, wb = edge(c, a, px, py) / area, wc = edge(a, b, px, py) / area;
                if (wa < 0 || wb < 0 || wc < 0) continue;
                const float depth = wa * a.z + wb * b.z + wc * c.z;
                float& stored = depths[y * kPickWidth + x];
                if (depth < stored) {
                    stored = depth;
                    labels[y * kPickWidth + x] = label;
                }
            }
        }
    }

    // Pixels whose 5 x 5 neighbourhood holds only their own label, by label.
    std::map<int, std::vector<std::pair<int, int>>> interiorPixels() const {
        std::map<int, std::vector<std::pair<int, int>>> interior;
        for (int y = 2; y + 2 < kPickHeight; ++y) {
            for (int x = 2; x + 2 < kPickWidth; ++x) {
                const int label = labels[y * kPickWidth + x];
                bool uniform = true;
                for (int dy = -2; dy <= 2 && uniform; ++dy)
                    for (int dx = -2; dx <= 2 && uniform; ++dx) uniform = labels[(y + dy) * kPickWidth + x + dx] == label;
                if (uniform) interior[label].emplace_back(x, y);
            }
        }
        return interior;
    }

    std::vector<PartLabel> partLabels;
    std::vector<int> labels;
    std::vector<float> depths;
};

TEST_F(ConvertedModelPickingTest, PicksInsideEachPartAnswerItsInstanceAndName) {
    // A cube whose faces use three materials (several parts), and a one-part statue.
    const std::optional<std::string> cube = gameplay::testkit::convertedTestModel("OBJ/cube_usemtl.obj");
    const std::optional<std::string> statue = gameplay::testkit::convertedTestModel("PLY/Wuson.ply");
    ASSERT_TRUE(cube && statue);
    testing::StubInstance cubeOwner, statueOwner;
    ASSERT_NE(place(*cube, &cubeOwner.instance, {-1.5f, 0.0f, -6.0f}, 2.4f, 0.6f, 0.5f), nullptr);
    ASSERT_NE(place(*statue, &statueOwner.instance, {1.7f, 0.0f, -6.0f}, 3.4f, 0.4f, 0.0f), nullptr);
    Node* cameraNode = scene->addNode("camera");
    gameplay::Camera* camera = gameplay::Camera::createPerspective(kFieldOfView, float(kPickWidth) / kPickHeight, kNear, kFar);
    cameraNode->setCamera(camera);
    camera->release();
    scene->setActiveCamera(camera);

    rasterize(glm::perspective(glm::radians(kFieldOfView), float(kPickWidth) / kPickHeight, kNear, kFar));
    const auto interior = interiorPixels();
    int cubeParts = 0, statueParts = 0;
    for (const auto& [label, pixels] : interior) {
        if (label == 0) continue;
        (partLabels[label - 1].owner == &cubeOwner.instance ? cubeParts : statueParts) += pixels.size() >= 4;
    }
    ASSERT_GE(cubeParts, 2) << "the cube must show two of its parts well inside";
    ASSERT_GE(statueParts, 1);
    ASSERT_GE(interior.count(0), 1u);

    // The draw through the queues covers what the CPU says, away from the silhouettes' edges.
    RenderManager renderer;
    view.bind();
    gameplay::gl().glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gameplay::gl().glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    renderer.render(scene);
    int compared = 0, agreeing = 0;
    for (const auto& [label, pixels] : interior) {
        for (const auto& [x, y] : pixels) {
            ++compared;
            agreeing += (readPixel(x, y)[3] != 0) == (label != 0);
        }
    }
    EXPECT_GE(agreeing, compared * 99 / 100) << agreeing << " of " << compared;
    std::size_t modelPixels = 0;
    for (const auto& [label, pixels] : interior) modelPixels += label != 0 ? pixels.size() : 0;
    EXPECT_GT(modelPixels, 500u);

    const GLint viewport[4] = {0, 0, kPickWidth, kPickHeight};
    PickManager picker;
    picker.begin();
    for (const auto& [label, pixels] : interior) {
        // The interior pixel nearest the middle of its part's interior, and for the background
        // four spread over the view.
        std::vector<std::pair<int, int>> chosen;
        if (label == 0) {
            for (std::size_t k = 0; k < 4; ++k) chosen.push_back(pixels[k * (pixels.size() - 1) / 3]);
        } else {
            if (pixels.size() < 4) continue;
            float mx = 0, my = 0;
            for (const auto& [x, y] : pixels) mx += x, my += y;
            mx /= pixels.size();
            my /= pixels.size();
            chosen.push_back(*std::min_element(pixels.begin(), pixels.end(), [&](auto& p, auto& q) {
                return std::hypot(p.first - mx, p.second - my) < std::hypot(q.first - mx, q.second - my);
            }));
        }
        for (const auto& [x, y] : chosen) {
            SCOPED_TRACE(::testing::Message() << "pixel " << x << ", " << y << " label " << label);
            std::vector<std::string> names;
            RenderableInstance* owner = picker.pick(*scene, ndcX(x), ndcY(y), gameplay::Ray(), 100.0f, &names);
            if (label == 0) {
                EXPECT_EQ(owner, nullptr);
                EXPECT_TRUE(names.empty());
            } else {
                EXPECT_EQ(owner, partLabels[label - 1].owner);
                EXPECT_EQ(names, std::vector<std::string>{partLabels[label - 1].name});
            }
        }
    }
    picker.end();
    GLint bound = -1;
    gameplay::gl().glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, static_cast<GLint>(view.framebuffer()));
    GLint restored[4] = {};
    gameplay::gl().glGetIntegerv(GL_VIEWPORT, restored);
    EXPECT_TRUE(std::equal(restored, restored + 4, viewport));
}

}  // namespace
}  // namespace norvaso::sdk_render_core
