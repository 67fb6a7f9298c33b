// Real models (assimp-testmodels) converted into bundles and loaded; assimp's own import is the
// oracle of names, hierarchy and counts, GLM the oracle of skinning.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <glm/glm.hpp>

#include "engine3d/core/animation/animation.h"
#include "engine3d/core/loading/loading_testing.h"
#include "engine3d/core/loading/scene_initializer.h"
#include "engine3d/core/model/mesh_skin.h"
#include "engine3d/core/scene/camera.h"
#include "engine3d/core/scene/light.h"
#include "engine3d/core/scene/scene.h"
#include "engine3d/graphics/mesh.h"
#include "engine3d/testing/converted_models.h"

namespace gameplay::testkit {
namespace {

struct AssimpCounts {
    unsigned int nodes = 0;
    unsigned int vertices = 0;
    unsigned int parts = 0;
};

void countAssimp(const aiScene* scene, const aiNode* node, AssimpCounts& counts) {
    ++counts.nodes;
    for (unsigned int i = 0; i < node->mNumMeshes; ++i) {
        counts.vertices += scene->mMeshes[node->mMeshes[i]]->mNumVertices;
        ++counts.parts;
    }
    for (unsigned int i = 0; i < node->mNumChildren; ++i) countAssimp(scene, node->mChildren[i], counts);
}

// The same names in the same tree shape.
::testing::AssertionResult sameHierarchy(const aiNode* expected, const Node* actual) {
    // A node assimp leaves unnamed gets a made-up id.
    if (expected->mName.length > 0 && std::string(expected->mName.C_Str()) != actual->getId())
        return ::testing::AssertionFailure() << "node " << actual->getId() << " should be " << expected->mName.C_Str();
    if (expected->mNumChildren != actual->getChildCount())
        return ::testing::AssertionFailure() << actual->getId() << " has " << actual->getChildCount() << " children";
    const Node* child = actual->getFirstChild();
    for (unsigned int i = 0; i < expected->mNumChildren; ++i, child = child->getNextSibling()) {
        ::testing::AssertionResult result = sameHierarchy(expected->mChildren[i], child);
        if (!result) return result;
    }
    return ::testing::AssertionSuccess();
}

glm::mat4 toGlm(const aiMatrix4x4& m) {
    return glm::transpose(glm::mat4(m.a1, m.a2, m.a3, m.a4, m.b1, m.b2, m.b3, m.b4, m.c1, m.c2, m.c3,
                                    m.c4, m.d1, m.d2, m.d3, m.d4));
}

glm::mat4 globalOf(const aiNode* node) {
    glm::mat4 global = toGlm(node->mTransformation);
    for (const aiNode* parent = node->mParent; parent != nullptr; parent = parent->mParent)
        global = toGlm(parent->mTransformation) * global;
    return global;
}

using ConvertedModelTest = LoadingTest;

TEST_F(ConvertedModelTest, RealModelsKeepTheirNodesMeshesSkinsCamerasAndAnimations) {
    for (const char* name : {"FBX/animation_with_skeleton.fbx", "X/anim_test.x",
                             "glTF2/simple_skin/simple_skin.gltf", "3DS/RotatingCube.3DS",
                             "Collada/box_nested_animation.dae", "glTF2/cameras/Cameras.gltf",
                             "PLY/Wuson.ply", "STL/Spider_binary.stl", "OBJ/spider.obj"}) {
        SCOPED_TRACE(name);
        const std::optional<std::string> bundlePath = convertedTestModel(name);
        ASSERT_TRUE(bundlePath);
        Assimp::Importer importer;
        const aiScene* oracle = importer.ReadFile(assimpTestModel(name), aiProcess_Triangulate);
        ASSERT_NE(oracle, nullptr);

        Owned<Node> root(SceneInitializer::load(bundlePath->c_str(), nullptr, nullptr));
        ASSERT_TRUE(root);
        ASSERT_EQ(root->getChildCount(), 1u);
        EXPECT_TRUE(sameHierarchy(oracle->mRootNode, root->getFirstChild()));
        AssimpCounts counts;
        countAssimp(oracle, oracle->mRootNode, counts);
        EXPECT_EQ(SceneInitializer::getNodesCount(root.get()), counts.nodes + 1);
        EXPECT_EQ(SceneInitializer::getVertexCount(root.get()), counts.vertices);
        EXPECT_EQ(SceneInitializer::getMeshCount(root.get()), counts.parts);

        unsigned int skins = 0;
        unsigned int cameras = 0;
        unsigned int lights = 0;
        std::set<std::string> animatedTargets;
        std::function<void(Node*)> visit = [&](Node* node) {
            Model* model = modelOf(node);
            if (model != nullptr && model->getSkin() != nullptr) ++skins;
            cameras += node->getCamera() != nullptr;
            lights += node->getLight() != nullptr;
            if (static_cast<AnimationTarget*>(node)->getAnimation() != nullptr)
                animatedTargets.insert(node->getId());
            for (Node* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) visit(child);
        };
        visit(root.get());
        // Skinned nodes and their joints: a joint resolves exactly when assimp has a node of
        // the bone's name (some exporters name bones that no node carries).
        unsigned int oracleSkins = 0;
        std::function<void(const aiNode*)> countSkins = [&](const aiNode* node) {
            bool skinned = false;
            for (unsigned int i = 0; i < node->mNumMeshes; ++i) skinned = skinned || oracle->mMeshes[node->mMeshes[i]]->HasBones();
            oracleSkins += skinned;
            for (unsigned int i = 0; i < node->mNumChildren; ++i) countSkins(node->mChildren[i]);
        };
        countSkins(oracle->mRootNode);
        EXPECT_EQ(skins, oracleSkins);
        for (unsigned int m = 0; m < oracle->mNumMeshes; ++m) {
            for (unsigned int b = 0; b < oracle->mMeshes[m]->mNumBones; ++b) {
                const aiString& bone = oracle->mMeshes[m]->mBones[b]->mName;
                EXPECT_EQ(root->findNode(bone.C_Str()) != nullptr, oracle->mRootNode->FindNode(bone) != nullptr)
                    << bone.C_Str();
            }
        }
        EXPECT_EQ(cameras, oracle->mNumCameras);
        EXPECT_EQ(lights, oracle->mNumLights);
        std::set<std::string> oracleTargets;
        for (unsigned int a = 0; a < oracle->mNumAnimations; ++a) {
            for (unsigned int ch = 0; ch < oracle->mAnimations[a]->mNumChannels; ++ch)
                oracleTargets.insert(oracle->mAnimations[a]->mChannels[ch]->mNodeName.C_Str());
        }
        EXPECT_EQ(animatedTargets, oracleTargets);
    }
}

TEST_F(ConvertedModelTest, SkinnedVerticesMatchGlm) {
    // Every vertex of the small glTF skin, skinned by the engine's matrix palette at the bind
    // pose, against GLM over assimp's own node transforms and bone offsets.
    const std::string model = "glTF2/simple_skin/simple_skin.gltf";
    const std::optional<std::string> bundlePath = convertedTestModel(model);
    ASSERT_TRUE(bundlePath);
    Assimp::Importer importer;
    const aiScene* oracle = importer.ReadFile(assimpTestModel(model), aiProcess_Triangulate);
    ASSERT_NE(oracle, nullptr);
    ASSERT_EQ(oracle->mNumMeshes, 1u);
    const aiMesh* mesh = oracle->mMeshes[0];
    ASSERT_EQ(mesh->mNumVertices, 10u);
    ASSERT_EQ(mesh->mNumBones, 2u);

    std::unique_ptr<Bundle::MeshData> data;
    Owned<Bundle> bundle(Bundle::create(bundlePath->c_str()));
    ASSERT_TRUE(bundle);
    Owned<Scene> scene(bundle->loadScene());
    ASSERT_TRUE(scene);
    Model* skinned = nullptr;
    std::function<void(Node*)> find = [&](Node* node) {
        if (modelOf(node) != nullptr && modelOf(node)->getSkin() != nullptr) skinned = modelOf(node);
        for (Node* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) find(child);
    };
    for (Node* node = scene->getFirstNode(); node != nullptr; node = node->getNextSibling()) find(node);
    ASSERT_NE(skinned, nullptr);
    data.reset(Bundle::readMeshData((*bundlePath + "#" + skinned->getMesh()->getUrl().substr(skinned->getMesh()->getUrl().rfind('#') + 1)).c_str()));
    ASSERT_TRUE(data);
    const Vector4* palette = skinned->getSkin()->getMatrixPalette();
    ASSERT_NE(palette, nullptr);

    // The vertex layout the converter writes: position 3, normal 3, weights 4, indices 4.
    const unsigned int stride = data->vertexFormat.getVertexSize() / 4;
    const float* vertices = reinterpret_cast<const float*>(data->vertexData.data());
    for (unsigned int v = 0; v < mesh->mNumVertices; ++v) {
        const float* vertex = vertices + v * stride;
        const glm::vec4 position(vertex[0], vertex[1], vertex[2], 1.0f);
        glm::vec3 engine(0.0f);
        for (int k = 0; k < 4; ++k) {
            const float weight = vertex[stride - 8 + k];
            const auto joint = static_cast<unsigned int>(vertex[stride - 4 + k]);
            const Vector4* rows = palette + 3 * joint;
            engine += weight * glm::vec3(rows[0].x * position.x + rows[0].y * position.y + rows[0].z * position.z + rows[0].w,
                                         rows[1].x * position.x + rows[1].y * position.y + rows[1].z * position.z + rows[1].w,
                                         rows[2].x * position.x + rows[2].y * position.y + rows[2].z * position.z + rows[2].w);
        }
        glm::vec3 expected(0.0f);
        float total = 0.0f;
        for (unsigned int b = 0; b < mesh->mNumBones; ++b) {
            const aiBone* bone = mesh->mBones[b];
            for (unsigned int w = 0; w < bone->mNumWeights; ++w) {
                if (bone->mWeights[w].mVertexId != v) continue;
                const aiNode* boneNode = oracle->mRootNode->FindNode(bone->mName);
                const glm::mat4 skin = globalOf(boneNode) * toGlm(bone->mOffsetMatrix);
                expected += bone->mWeights[w].mWeight * glm::vec3(skin * position);
                total += bone->mWeights[w].mWeight;
            }
        }
        expected /= total;
        // The palette is relative to the model's node; the node's world matrix takes it back.
        Vector3 world(engine.x, engine.y, engine.z);
        skinned->getNode()->getWorldMatrix().transformPoint(&world);
        engine = glm::vec3(world.x, world.y, world.z);
        for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(engine[axis], expected[axis], 1e-4f) << "vertex " << v;
    }
}

}  // namespace
}  // namespace gameplay::testkit
