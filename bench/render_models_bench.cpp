// The renderer's 3D model passes, on a GL table that needs no context:
//  - the render queues: one render of a scene of 200 model nodes whose tags ("occluder", none,
//    "transparent") alternate, against a plain visit of a scene holding the same models already
//    in drawing order, which draws each model node it meets (goal at most 1.15). The models'
//    material is a lit, textured model's (world-view-projection, world-view and normal
//    matrices, ambient and diffuse colours, a sampler), and the table answers reflection with
//    those uniforms, so that each draw uploads what it uploads on a device;
//  - the CPU side of one pick (begin, pick, end) in a scene of 50 mesh parts of 1,058 triangles
//    each, every part switched to its picking technique, given its colour, drawn and switched
//    back, against a CPU ray cast of the same triangles in world space (Moller-Trumbore over
//    every triangle with Eigen, nearest hit kept; goal at most 0.5).
// The same pick drawn by llvmpipe at 1,280 x 720 (off-screen draw and one-pixel read) is measured
// for regression only: GPU times here say nothing about a device.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include <unistd.h>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "bench/side_ratio_reporter.h"
#include "engine3d/base/ray.h"
#include "engine3d/core/effect/effect.h"
#include "engine3d/core/game/game.h"
#include "engine3d/core/game/platform.h"
#include "engine3d/core/material/material.h"
#include "engine3d/core/model/model.h"
#include "engine3d/core/scene/camera.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/scene.h"
#include "engine3d/graphics/mesh.h"
#include "engine3d/graphics/mesh_part.h"
#include "engine3d/testing/engine_state.h"
#include "engine3d/core/material/material_parameter.h"
#include "engine3d/graphics/texture.h"
#include "engine3d/testing/gl_no_op.h"
#include "engine3d/testing/gl_reflecting.h"
#include "gpu/context.h"
#include "gpu/context_bracket.h"
#include "gpu/offscreen_target.h"
#include "render/scene/queues/pick_manager.h"
#include "render/scene/queues/render_manager.h"
#include "render/scene/renderables/renderable.h"

namespace {

using gameplay::Node;
using norvaso::sdk_render_core::PickManager;
using norvaso::sdk_render_core::RenderManager;
using norvaso::sdk_render_core::RenderableInstance;

constexpr int kViewWidth = 1280;
constexpr int kViewHeight = 720;

class ViewPlatform : public gameplay::Platform {
  public:
    explicit ViewPlatform(gameplay::Game* game) : gameplay::Platform(game) {}
    unsigned int getDisplayWidth() override { return kViewWidth; }
    unsigned int getDisplayHeight() override { return kViewHeight; }
};

// The material file every model part is drawn with (the engine adds its picking technique), in a
// folder of its own; shaders that a real driver compiles too.
std::string materialFile() {
    static const std::string path = [] {
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("render_models_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "flat.vert") << "attribute vec3 a_position;\nuniform mat4 u_worldViewProjectionMatrix;\n"
                                            "void main() { gl_Position = u_worldViewProjectionMatrix * vec4(a_position, 1.0); }\n";
        std::ofstream(dir / "flat.frag") << "precision mediump float;\nvoid main() { gl_FragColor = vec4(0.9, 0.8, 0.7, 1.0); }\n";
        std::ofstream(dir / "flat.material")
            << "material flat\n{\n    u_worldViewProjectionMatrix = WORLD_VIEW_PROJECTION_MATRIX\n"
               "    renderState\n    {\n        depthTest = true\n        depthWrite = true\n    }\n"
               "    technique t\n    {\n        pass p\n        {\n"
               "            vertexShader = " << (dir / "flat.vert").string() << "\n"
               "            fragmentShader = " << (dir / "flat.frag").string() << "\n        }\n    }\n}\n";
        return (dir / "flat.material").string();
    }();
    return path;
}

const std::vector<gameplay::testkit::GlVariable> kModelUniforms = {
    {"u_worldViewProjectionMatrix", GL_FLOAT_MAT4, 1}, {"u_worldViewMatrix", GL_FLOAT_MAT4, 1},
    {"u_inverseTransposeWorldViewMatrix", GL_FLOAT_MAT4, 1}, {"u_ambientColor", GL_FLOAT_VEC3, 1},
    {"u_diffuseColor", GL_FLOAT_VEC4, 1}, {"u_diffuseTexture", GL_SAMPLER_2D, 1}};
const std::vector<gameplay::testkit::GlVariable> kModelAttributes = {
    {"a_position", GL_FLOAT_VEC3, 1}, {"a_normal", GL_FLOAT_VEC3, 1}, {"a_texCoord", GL_FLOAT_VEC2, 1}};

enum class Table { NoOp, Reflecting, Driver };

// The engine's process-wide state and a game of the view's size for one benchmark, on a table
// that needs no context or on the driver's (a context current).
struct Engine {
    std::optional<gameplay::testkit::NoOpGl> table;
    std::unique_ptr<gameplay::Game> game;
    std::unique_ptr<ViewPlatform> platform;

    explicit Engine(Table kind) {
        gameplay::testkit::resetEngineState();
        if (kind != Table::Driver) table.emplace();
        if (kind == Table::Reflecting)
            gameplay::setGlFunctions(&gameplay::testkit::reflectingGlFunctions(kModelUniforms, kModelAttributes));
        game = std::make_unique<gameplay::Game>();
        platform = std::make_unique<ViewPlatform>(game.get());
        game->setPlatform(platform.get());
        game->run();
    }
    ~Engine() {
        game->shutdown();
        platform.reset();
        game.reset();
        gameplay::testkit::resetEngineState();
        table.reset();
    }
};

struct NoDrawRenderable : norvaso::sdk_render_core::Renderable {
    NoDrawRenderable() : Renderable(nullptr) {}
    void draw(RenderableInstance&, const PVRTMat4&) override {}
    void removeRenderableInstance(RenderableInstance*) override {}
    bool isHitByRay(PVRTVec3, PVRTVec3, RenderableInstance&, float&, float&) override { return false; }
};

const gameplay::VertexFormat::Element kPosition[] = {{gameplay::VertexFormat::POSITION, 3}};

// The machine is shared: each side's time is the fastest of five repetitions.
void fastestOfRepetitions(benchmark::internal::Benchmark* b) {
    b->Repetitions(5)->ReportAggregatesOnly(true);
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

// --- Render queues --------------------------------------------------------------------------------

constexpr int kQueuedModels = 200;

const gameplay::VertexFormat::Element kModelVertex[] = {
    {gameplay::VertexFormat::POSITION, 3}, {gameplay::VertexFormat::NORMAL, 3}, {gameplay::VertexFormat::TEXCOORD0, 2}};

// Two scenes of the same 200 models (meshes of 12 triangles, a lit textured material each): one
// with the tags alternating as a world's models come, one holding them in the order the queues
// draw them.
struct QueueScenes {
    gameplay::Scene* interleaved = gameplay::Scene::create("interleaved");
    gameplay::Scene* ordered = gameplay::Scene::create("ordered");
    gameplay::Camera* camera = gameplay::Camera::createPerspective(60.0f, 16.0f / 9.0f, 0.1f, 100.0f);
    gameplay::Mesh* mesh = gameplay::Mesh::createMesh(gameplay::VertexFormat(kModelVertex, 3), 36);
    gameplay::Effect* effect = gameplay::Effect::createFromSource("void main() {}", "void main() {}");
    gameplay::Texture* texture = nullptr;
    gameplay::Texture::Sampler* sampler = nullptr;
    NoDrawRenderable renderable;
    RenderableInstance instance{1, renderable, 0, nullptr};

    gameplay::Material* modelMaterial() const {
        gameplay::Material* material = gameplay::Material::create(effect);
        material->setParameterAutoBinding("u_worldViewProjectionMatrix", gameplay::RenderState::WORLD_VIEW_PROJECTION_MATRIX);
        material->setParameterAutoBinding("u_worldViewMatrix", gameplay::RenderState::WORLD_VIEW_MATRIX);
        material->setParameterAutoBinding("u_inverseTransposeWorldViewMatrix",
                                          gameplay::RenderState::INVERSE_TRANSPOSE_WORLD_VIEW_MATRIX);
        material->setParameterAutoBinding("u_ambientColor", gameplay::RenderState::SCENE_AMBIENT_COLOR);
        material->getParameter("u_diffuseColor")->setValue(gameplay::Vector4(1.0f, 0.5f, 0.25f, 1.0f));
        material->getParameter("u_diffuseTexture")->setValue(sampler);
        material->getStateBlock()->setDepthTest(true);
        return material;
    }

    QueueScenes() {
        const unsigned char texels[4 * 4 * 4] = {};
        texture = gameplay::Texture::create(gameplay::Texture::RGBA, 4, 4, texels);
        sampler = gameplay::Texture::Sampler::create(texture);
        instance.setEnabled(true);
        for (gameplay::Scene* scene : {interleaved, ordered}) {
            Node* eye = scene->addNode("eye");
            eye->setCamera(camera);
            scene->setActiveCamera(camera);
        }
        std::vector<Node*> byTag[3];
        for (int i = 0; i < kQueuedModels; ++i) {
            const int tag = i % 3;
            for (gameplay::Scene* scene : {interleaved, ordered}) {
                Node* node = Node::create("model");
                node->setTranslation(0.05f * i, 0.0f, -5.0f);
                node->setUserPointer(&instance);
                if (tag == 0) node->setTag("occluder");
                if (tag == 2) node->setTag("transparent");
                gameplay::Model* model = gameplay::Model::create(mesh);
                gameplay::Material* material = modelMaterial();
                model->setMaterial(material);
                material->release();
                node->setDrawable(model);
                model->release();
                if (scene == interleaved) {
                    scene->addNode(node);
                    node->release();
                } else {
                    byTag[tag].push_back(node);
                }
            }
        }
        for (const auto& nodes : byTag) {
            for (Node* node : nodes) {
                ordered->addNode(node);
                node->release();
            }
        }
    }
    ~QueueScenes() {
        interleaved->release();
        ordered->release();
        camera->release();
        sampler->release();
        texture->release();
        effect->release();
        mesh->release();
    }
};

bool drawEveryModel(Node* node) {
    if (const void* owner = node->getUserPointer()) {
        const auto* instance = static_cast<const RenderableInstance*>(owner);
        if (!instance->enabled || !instance->renderable->enabled) return false;
    }
    if (auto* model = dynamic_cast<gameplay::Model*>(node->getDrawable())) model->draw(false);
    return true;
}

void BM_RenderQueues_Ours(benchmark::State& state) {
    Engine engine(Table::Reflecting);
    QueueScenes scenes;
    RenderManager manager;
    for (auto _ : state) manager.render(scenes.interleaved);
}
BENCHMARK(BM_RenderQueues_Ours)->Apply(fastestOfRepetitions);

void BM_RenderQueues_PlainVisit(benchmark::State& state) {
    Engine engine(Table::Reflecting);
    QueueScenes scenes;
    for (auto _ : state) {
        for (Node* node = scenes.ordered->getFirstNode(); node != nullptr; node = node->getNextSibling()) {
            scenes.ordered->visitNode(node, &drawEveryModel);
        }
    }
}
BENCHMARK(BM_RenderQueues_PlainVisit)->Apply(fastestOfRepetitions);

// --- One pick ---------------------------------------------------------------------------------------

constexpr int kPickModels = 10;
constexpr int kPartsPerModel = 5;
constexpr int kGrid = 23;  // quads a side: 1,058 triangles a part

// 10 models of 5 parts, each part a rippled patch of its own, in front of a camera at the
// origin; the triangles also as world-space corners for the ray cast.
struct PickScene {
    gameplay::Scene* scene = gameplay::Scene::create("picking");
    gameplay::Camera* camera =
        gameplay::Camera::createPerspective(45.0f, float(kViewWidth) / kViewHeight, 0.5f, 100.0f);
    NoDrawRenderable renderable;
    std::vector<std::unique_ptr<RenderableInstance>> instances;
    std::vector<Eigen::Vector3f> corners;  // three per triangle, world space

    PickScene() {
        Node* eye = scene->addNode("eye");
        eye->setCamera(camera);
        scene->setActiveCamera(camera);
        const int side = kGrid + 1;
        for (int m = 0; m < kPickModels; ++m) {
            std::vector<float> vertices;
            std::vector<std::vector<std::uint16_t>> parts(kPartsPerModel);
            for (int p = 0; p < kPartsPerModel; ++p) {
                const auto base = static_cast<std::uint16_t>(vertices.size() / 3);
                for (int j = 0; j < side; ++j) {
                    for (int i = 0; i < side; ++i) {
                        const float u = float(i) / kGrid, v = float(j) / kGrid;
                        vertices.insert(vertices.end(), {u + 1.1f * p - 2.7f, v - 0.5f,
                                                         0.1f * std::sin(6.0f * u + p) * std::cos(5.0f * v)});
                    }
                }
                for (int j = 0; j < kGrid; ++j) {
                    for (int i = 0; i < kGrid; ++i) {
                        const auto a = static_cast<std::uint16_t>(base + j * side + i);
                        parts[p].insert(parts[p].end(), {a, std::uint16_t(a + 1), std::uint16_t(a + side),
                                                         std::uint16_t(a + 1), std::uint16_t(a + side + 1),
                                                         std::uint16_t(a + side)});
                    }
                }
            }
            gameplay::Mesh* mesh = gameplay::Mesh::createMesh(gameplay::VertexFormat(kPosition, 1),
                                                              static_cast<unsigned int>(vertices.size() / 3));
            mesh->setVertexData(vertices.data());
            for (const auto& indices : parts) {
                mesh->addPart(gameplay::Mesh::TRIANGLES, gameplay::Mesh::INDEX16, static_cast<unsigned int>(indices.size()))
                    ->setIndexData(indices.data(), 0, static_cast<unsigned int>(indices.size()));
            }
            gameplay::Model* model = gameplay::Model::create(mesh);
            mesh->release();
            for (int p = 0; p < kPartsPerModel; ++p) model->setMaterial(materialFile().c_str(), p);
            Node* node = scene->addNode("model");
            node->setTranslation(0.0f, 1.2f * (m % 5) - 2.4f, -8.0f - 0.5f * (m / 5));
            node->setDrawable(model);
            model->release();
            instances.push_back(std::make_unique<RenderableInstance>(m, renderable, 0, nullptr));
            instances.back()->setEnabled(true);
            node->setUserPointer(instances.back().get());

            const gameplay::Matrix& world = node->getWorldMatrix();
            for (const auto& indices : parts) {
                for (const std::uint16_t index : indices) {
                    gameplay::Vector3 corner(vertices[3 * index], vertices[3 * index + 1], vertices[3 * index + 2]);
                    world.transformPoint(&corner);
                    corners.emplace_back(corner.x, corner.y, corner.z);
                }
            }
        }
    }
    ~PickScene() {
        scene->release();
        camera->release();
    }
};

// The touch: a point on the third model's second part.
constexpr float kTouchX = -0.08f;
constexpr float kTouchY = 0.02f;

void BM_Pick_Ours(benchmark::State& state) {
    Engine engine(Table::NoOp);
    PickScene picking;
    PickManager manager;
    std::vector<std::string> names;
    for (auto _ : state) {
        names.clear();
        manager.begin();
        benchmark::DoNotOptimize(manager.pick(*picking.scene, kTouchX, kTouchY, gameplay::Ray(), 100.0f, &names));
        manager.end();
    }
}
BENCHMARK(BM_Pick_Ours)->Apply(fastestOfRepetitions);

// Moller-Trumbore over every triangle, the nearest hit kept.
void BM_Pick_RayCast(benchmark::State& state) {
    PickScene picking;
    // The ray through the touch from the camera at the origin, looking down -z.
    const float tanHalf = std::tan(0.5f * 45.0f * float(M_PI) / 180.0f);
    const Eigen::Vector3f origin(0.0f, 0.0f, 0.0f);
    const Eigen::Vector3f direction =
        Eigen::Vector3f(kTouchX * tanHalf * kViewWidth / kViewHeight, kTouchY * tanHalf, -1.0f).normalized();
    const std::vector<Eigen::Vector3f>& corners = picking.corners;
    for (auto _ : state) {
        float nearest = std::numeric_limits<float>::infinity();
        std::size_t hit = corners.size();
        for (std::size_t t = 0; t + 2 < corners.size(); t += 3) {
            const Eigen::Vector3f e1 = corners[t + 1] - corners[t];
            const Eigen::Vector3f e2 = corners[t + 2] - corners[t];
            const Eigen::Vector3f p = direction.cross(e2);
            const float det = e1.dot(p);
            if (std::fabs(det) < 1e-9f) continue;
            const float inverse = 1.0f / det;
            const Eigen::Vector3f s = origin - corners[t];
            const float u = s.dot(p) * inverse;
            if (u < 0.0f || u > 1.0f) continue;
            const Eigen::Vector3f q = s.cross(e1);
            const float v = direction.dot(q) * inverse;
            if (v < 0.0f || u + v > 1.0f) continue;
            const float distance = e2.dot(q) * inverse;
            if (distance > 0.0f && distance < nearest) {
                nearest = distance;
                hit = t / 3;
            }
        }
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_Pick_RayCast)->Apply(fastestOfRepetitions);

// The same pick drawn and read by llvmpipe into an off-screen view of 1,280 x 720.
void BM_PickOnLlvmpipe(benchmark::State& state) {
    auto context = norvaso::gpu::Context::create(norvaso::gpu::GlesVersion::Gles3);
    if (!context.isSuccess()) {
        state.SkipWithError("no EGL context");
        return;
    }
    norvaso::gpu::ContextBracket bracket(context.value);
    auto view = norvaso::gpu::OffscreenTarget::create(kViewWidth, kViewHeight);
    if (!bracket.entered() || !view.isSuccess()) {
        state.SkipWithError("no off-screen target");
        return;
    }
    view.value.bind();
    Engine engine(Table::Driver);
    PickScene picking;
    PickManager manager;
    std::vector<std::string> names;
    for (auto _ : state) {
        names.clear();
        manager.begin();
        benchmark::DoNotOptimize(manager.pick(*picking.scene, kTouchX, kTouchY, gameplay::Ray(), 100.0f, &names));
        manager.end();
    }
    state.SetLabel(names.empty() ? "nothing picked" : names.front());
}
BENCHMARK(BM_PickOnLlvmpipe)->UseRealTime()->Unit(benchmark::kMillisecond);

double goalOf(const std::string& kernel) {
    return kernel.rfind("RenderQueues", 0) == 0 ? 1.15 : 0.5;
}

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, goalOf);
}
