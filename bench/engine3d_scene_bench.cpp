// The 3D engine's scene graph per frame, on a GL table that needs no context:
//  - moving the root of a 1,000-node tree and reading every node's world matrix and bounding
//    sphere, against the same world matrices computed with GLM (headers) from each node's parent
//    chain (goal at most 1.5), and the same reads again without a change (at most 0.1 of the GLM
//    pass: only dirty checks);
//  - one frame of 50 skinned models with 3 parts, one pass per part with a world-view-projection
//    matrix, an inverse-transpose matrix, the ambient colour, a colour, a sampler and a 60-joint
//    palette, against the bare GL call sequence that frame needs issued straight through the
//    table: use program, the same uniforms, bind texture, bind vertex array, draw (at most 3.0).
// The table answers reflection with the pass's uniforms and attributes so that every parameter
// finds its uniform as on a device.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "bench/side_ratio_reporter.h"
#include "engine3d/core/effect/effect.h"
#include "engine3d/core/material/material.h"
#include "engine3d/core/material/material_parameter.h"
#include "engine3d/core/material/render_state.h"
#include "engine3d/core/model/joint.h"
#include "engine3d/core/model/mesh_skin.h"
#include "engine3d/core/model/model.h"
#include "engine3d/core/scene/camera.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/scene.h"
#include "engine3d/graphics/mesh.h"
#include "engine3d/graphics/texture.h"
#include "engine3d/testing/engine_state.h"
#include "engine3d/testing/gl_reflecting.h"

namespace {

using gameplay::Node;

// --- A table whose programs report the pass's variables -----------------------------------------

const std::vector<gameplay::testkit::GlVariable> kUniforms = {
    {"u_worldViewProjectionMatrix", GL_FLOAT_MAT4, 1},
    {"u_inverseTransposeWorldMatrix", GL_FLOAT_MAT4, 1},
    {"u_ambientColor", GL_FLOAT_VEC3, 1},
    {"u_diffuseColor", GL_FLOAT_VEC4, 1},
    {"u_diffuseTexture", GL_SAMPLER_2D, 1},
    {"u_matrixPalette", GL_FLOAT_VEC4, 180}};
const std::vector<gameplay::testkit::GlVariable> kAttributes = {
    {"a_position", GL_FLOAT_VEC3, 1}, {"a_normal", GL_FLOAT_VEC3, 1}, {"a_texCoord", GL_FLOAT_VEC2, 1}};

// The engine's process-wide state for one benchmark, on the reflecting table.
struct EngineOnTable {
    EngineOnTable() {
        gameplay::testkit::resetEngineState();
        gameplay::setGlFunctions(&gameplay::testkit::reflectingGlFunctions(kUniforms, kAttributes));
        gameplay::RenderState::initialize();
    }
    ~EngineOnTable() {
        gameplay::RenderState::finalize();
        gameplay::testkit::resetEngineState();
    }
};

// --- World matrices and bounds of a 1,000-node tree ---------------------------------------------

constexpr int kTreeNodes = 1000;

struct Tree {
    std::vector<Node*> nodes;
    std::vector<int> parents;
    std::vector<glm::mat4> locals;

    Tree() {
        for (int i = 0; i < kTreeNodes; ++i) {
            Node* node = Node::create(std::to_string(i).c_str());
            node->setTranslation(0.01f * i, 0.5f, -0.25f);
            node->setRotation(gameplay::Vector3(0.0f, 1.0f, 0.0f), 0.001f * i);
            node->setScale(1.001f);
            // Four children per node: a tree of depth 5.
            const int parent = i == 0 ? -1 : (i - 1) / 4;
            if (parent >= 0) {
                nodes[parent]->addChild(node);
                node->release();
            }
            nodes.push_back(node);
            parents.push_back(parent);
        }
        for (Node* node : nodes) {
            const gameplay::Quaternion& q = node->getRotation();
            const gameplay::Vector3& s = node->getScale();
            const gameplay::Vector3& t = node->getTranslation();
            locals.push_back(glm::translate(glm::mat4(1.0f), glm::vec3(t.x, t.y, t.z)) *
                             glm::mat4_cast(glm::quat(q.w, q.x, q.y, q.z)) *
                             glm::scale(glm::mat4(1.0f), glm::vec3(s.x, s.y, s.z)));
        }
    }
    ~Tree() { nodes[0]->release(); }
};

// Every node's world matrix and bounding sphere, each kept from being optimised away.
void readAll(const Tree& tree) {
    for (Node* node : tree.nodes) {
        benchmark::DoNotOptimize(&node->getWorldMatrix());
        benchmark::DoNotOptimize(&node->getBoundingSphere());
    }
}

void BM_MovedTree_Ours(benchmark::State& state) {
    EngineOnTable engine;
    Tree tree;
    float step = 1e-4f;
    for (auto _ : state) {
        tree.nodes[0]->translateX(step);
        step = -step;
        readAll(tree);
    }
}
BENCHMARK(BM_MovedTree_Ours);

void BM_MovedTree_Glm(benchmark::State& state) {
    Tree tree;
    float step = 1e-4f;
    std::vector<glm::mat4> worlds(tree.nodes.size());
    for (auto _ : state) {
        tree.locals[0] = glm::translate(tree.locals[0], glm::vec3(step, 0.0f, 0.0f));
        step = -step;
        for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
            glm::mat4 world = tree.locals[i];
            for (int p = tree.parents[i]; p >= 0; p = tree.parents[p]) world = tree.locals[p] * world;
            worlds[i] = world;
        }
        benchmark::DoNotOptimize(worlds.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MovedTree_Glm);

void BM_CleanTreeReads(benchmark::State& state) {
    EngineOnTable engine;
    Tree tree;
    readAll(tree);
    for (auto _ : state) readAll(tree);
}
BENCHMARK(BM_CleanTreeReads);

// --- One frame of skinned models -----------------------------------------------------------------

constexpr int kModels = 50;
constexpr int kParts = 3;
constexpr int kJoints = 60;
constexpr unsigned int kIndicesPerPart = 300;

struct SkinnedFrame {
    gameplay::Scene* scene = gameplay::Scene::create();
    gameplay::Camera* camera = gameplay::Camera::createPerspective(60.0f, 1.5f, 0.1f, 100.0f);
    gameplay::Mesh* mesh = nullptr;
    gameplay::Effect* effect = nullptr;
    gameplay::Texture* texture = nullptr;
    gameplay::Texture::Sampler* sampler = nullptr;
    std::vector<gameplay::Model*> models;

    SkinnedFrame() {
        Node* eye = scene->addNode("eye");
        eye->setTranslation(0.0f, 0.0f, 10.0f);
        eye->setCamera(camera);
        scene->setActiveCamera(camera);
        scene->setAmbientColor(0.2f, 0.2f, 0.2f);

        const gameplay::VertexFormat::Element elements[] = {
            {gameplay::VertexFormat::POSITION, 3}, {gameplay::VertexFormat::NORMAL, 3},
            {gameplay::VertexFormat::TEXCOORD0, 2}};
        mesh = gameplay::Mesh::createMesh(gameplay::VertexFormat(elements, 3), 400);
        for (int p = 0; p < kParts; ++p) {
            mesh->addPart(gameplay::Mesh::TRIANGLES, gameplay::Mesh::INDEX16, kIndicesPerPart);
        }
        effect = gameplay::Effect::createFromSource("void main() {}", "void main() {}");
        const unsigned char texels[4 * 4 * 4] = {};
        texture = gameplay::Texture::create(gameplay::Texture::RGBA, 4, 4, texels);
        sampler = gameplay::Texture::Sampler::create(texture);

        for (int m = 0; m < kModels; ++m) {
            Node* node = scene->addNode("model");
            node->setTranslation(0.1f * m, 0.0f, 0.0f);
            // A chain of joints under the model's node.
            auto* skin = new gameplay::MeshSkin();
            skin->setJointCount(kJoints);
            Node* parent = node;
            for (int j = 0; j < kJoints; ++j) {
                gameplay::Joint* joint = gameplay::Joint::create("joint");
                joint->setTranslation(0.0f, 0.1f, 0.0f);
                joint->setInverseBindPose(gameplay::Matrix::identity());
                parent->addChild(joint);
                joint->release();
                skin->setJoint(joint, static_cast<unsigned int>(j));
                parent = joint;
            }
            gameplay::Model* model = gameplay::Model::create(mesh);
            model->setSkin(skin);
            gameplay::Material* material = gameplay::Material::create(effect);
            material->setParameterAutoBinding("u_worldViewProjectionMatrix",
                                              gameplay::RenderState::WORLD_VIEW_PROJECTION_MATRIX);
            material->setParameterAutoBinding("u_inverseTransposeWorldMatrix",
                                              gameplay::RenderState::INVERSE_TRANSPOSE_WORLD_MATRIX);
            material->setParameterAutoBinding("u_ambientColor",
                                              gameplay::RenderState::SCENE_AMBIENT_COLOR);
            material->setParameterAutoBinding("u_matrixPalette",
                                              gameplay::RenderState::MATRIX_PALETTE);
            material->getParameter("u_diffuseColor")->setValue(gameplay::Vector4(1, 0.5f, 0.25f, 1));
            material->getParameter("u_diffuseTexture")->setValue(sampler);
            model->setMaterial(material);
            material->release();
            node->setDrawable(model);
            models.push_back(model);
            model->release();
        }
    }
    ~SkinnedFrame() {
        scene->release();
        camera->release();
        sampler->release();
        texture->release();
        effect->release();
        mesh->release();
    }
};

void BM_SkinnedFrame_Ours(benchmark::State& state) {
    EngineOnTable engine;
    SkinnedFrame frame;
    for (auto _ : state) {
        for (gameplay::Model* model : frame.models) model->draw();
    }
}
BENCHMARK(BM_SkinnedFrame_Ours);

void BM_SkinnedFrame_BareCalls(benchmark::State& state) {
    EngineOnTable engine;
    const gameplay::GlFunctions& gl = gameplay::gl();
    const std::vector<float> matrix(16, 0.5f);
    const std::vector<float> palette(kJoints * 12, 0.25f);
    const float ambient[3] = {0.2f, 0.2f, 0.2f};
    const float colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    for (auto _ : state) {
        for (int m = 0; m < kModels; ++m) {
            for (int p = 0; p < kParts; ++p) {
                gl.glUseProgram(1);
                gl.glUniformMatrix4fv(0, 1, GL_FALSE, matrix.data());
                gl.glUniformMatrix4fv(1, 1, GL_FALSE, matrix.data());
                gl.glUniform3f(2, ambient[0], ambient[1], ambient[2]);
                gl.glUniform4fv(3, 1, colour);
                gl.glActiveTexture(GL_TEXTURE0);
                gl.glBindTexture(GL_TEXTURE_2D, 2);
                gl.glUniform1i(4, 0);
                gl.glUniform4fv(5, kJoints * 3, palette.data());
                gl.glBindVertexArrayOES(3);
                gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 4);
                gl.glDrawElements(GL_TRIANGLES, kIndicesPerPart, GL_UNSIGNED_SHORT, nullptr);
                gl.glBindVertexArrayOES(0);
            }
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SkinnedFrame_BareCalls);

double goalOf(const std::string& kernel) {
    return kernel.rfind("SkinnedFrame", 0) == 0 ? 3.0 : 1.5;
}

void cleanReadRatio(norvaso::bench::SideRatioReporter& reporter) {
    reporter.ratio("CleanTreeReads / MovedTree_Glm", reporter.time("BM_CleanTreeReads"),
                   reporter.time("BM_MovedTree_Glm"), 0.1);
}

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, goalOf, cleanReadRatio);
}
