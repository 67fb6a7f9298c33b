#include "render/scene/models/model_manager.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine3d/core/animation/animation_clip.h"
#include "engine3d/core/material/material.h"
#include "engine3d/core/material/pass.h"
#include "engine3d/core/material/technique.h"
#include "engine3d/core/model/model.h"
#include "engine3d/core/scene/camera.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/scene.h"
#include "engine3d/graphics/mesh.h"
#include "engine3d/graphics/mesh_part.h"
#include "render/scene/core/core_3d_engine.h"
#include "render/scene/models/procedural_models.h"
#include "render/scene/model_folder_testing.h"
#include "render/scene/scene_testing.h"
#include "testsupport/temp_dir.h"

namespace norvaso::sdk_render_core {
namespace {

using gameplay::Node;
using Mat = Eigen::Matrix4f;

Mat engineMatrix(const gameplay::Matrix& m) { return Eigen::Map<const Mat>(m.m); }

Mat translation(float x, float y, float z) {
    Mat t = Mat::Identity();
    t.block<3, 1>(0, 3) = Eigen::Vector3f(x, y, z);
    return t;
}

Mat rotation(const Eigen::Vector3f& axis, float angle) {
    Mat r = Mat::Identity();
    r.block<3, 3>(0, 0) = Eigen::AngleAxisf(angle, axis).toRotationMatrix();
    return r;
}

Mat scaling(float x, float y, float z) { return Eigen::Vector4f(x, y, z, 1).asDiagonal(); }

// Rz x Rx x Ry, as the renderable's angles turn a node.
Mat rotationZXY(float z, float x, float y) {
    return rotation(Eigen::Vector3f::UnitZ(), z) * rotation(Eigen::Vector3f::UnitX(), x) *
           rotation(Eigen::Vector3f::UnitY(), y);
}

void expectTransform(const Mat& actual, const Mat& expected) {
    EXPECT_TRUE(actual.isApprox(expected, 1e-5f)) << "actual\n" << actual << "\nexpected\n" << expected;
}

void forEachNode(Node* node, const std::function<void(Node*)>& visit) {
    visit(node);
    for (Node* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) forEachNode(child, visit);
}

class ModelManagerTest : public ::testing::Test {
  protected:
    void frame() { harness.frameAt(time += 16); }

    Renderable3dModelInstance* place(Renderable3dModel* model, std::uint8_t flags, std::int64_t location) {
        return manager.createRenderableInstance(1, *model, initialized, flags, nullptr, location);
    }

    testing::CoreHarness harness;
    ModelManager& manager = harness.models();
    testing::CountingInitializedListener initialized;
    double time = 0;
};

TEST_F(ModelManagerTest, PathAskedPlainAndAsOccluderLoadsOnce) {
    const auto shared = testing::skinnedModelFolder();
    ASSERT_TRUE(shared);
    norvaso::testing::TempDir folder;
    std::filesystem::copy(*shared, folder.path(), std::filesystem::copy_options::recursive);
    const std::string path = folder.str();

    Renderable3dModel* plain = manager.createRenderable3dModel(path, nullptr, false);
    frame();
    ASSERT_NE(plain->getModel(), nullptr);
    // The files are gone: the occluder can only come from the cache.
    std::filesystem::remove_all(folder / "model");
    Renderable3dModel* occluder = manager.createRenderable3dModel(path, nullptr, true);
    frame();
    ASSERT_NE(occluder->getModel(), nullptr);
    EXPECT_NE(occluder->getModel(), plain->getModel());
    EXPECT_EQ(manager.getModelCache().size(), 2u);
    EXPECT_EQ(manager.getModelCache().at(path), plain->getModel());
    EXPECT_EQ(manager.getModelCache().at(path + "_occluder"), occluder->getModel());
    EXPECT_EQ(manager.getModels().size(), 2u);

    int models = 0;
    forEachNode(occluder->getModel(), [&models](Node* node) {
        SCOPED_TRACE(node->getId());
        EXPECT_TRUE(node->hasTag("occluder"));
        EXPECT_FALSE(node->hasTag("transparent"));
        auto* model = dynamic_cast<gameplay::Model*>(node->getDrawable());
        if (model == nullptr) return;
        ++models;
        std::vector<gameplay::RenderState*> states;
        for (int part = -1; part < 0 || model->hasMaterial(static_cast<unsigned int>(part)); ++part) {
            gameplay::Material* material = model->getMaterial(part);
            if (material == nullptr) continue;
            states.push_back(material);
            for (unsigned int t = 0; t < material->getTechniqueCount(); ++t) {
                gameplay::Technique* technique = material->getTechniqueByIndex(t);
                states.push_back(technique);
                for (unsigned int p = 0; p < technique->getPassCount(); ++p) states.push_back(technique->getPassByIndex(p));
            }
        }
        ASSERT_FALSE(states.empty());
        for (gameplay::RenderState* state : states) {
            gameplay::RenderState::StateBlock* block = state->getStateBlock();
            EXPECT_TRUE(block->getBlend());
            EXPECT_EQ(block->getBlendSrc(), gameplay::RenderState::BLEND_ZERO);
            EXPECT_EQ(block->getBlendDst(), gameplay::RenderState::BLEND_ONE);
            EXPECT_TRUE(block->getDepthWrite());
            EXPECT_TRUE(block->getDepthTest());
            EXPECT_EQ(block->getDepthFunction(), gameplay::RenderState::DEPTH_LESS);
            EXPECT_FALSE(block->getStencilTest());
            EXPECT_FALSE(block->getCullFace());
        }
    });
    EXPECT_GT(models, 0);
    forEachNode(plain->getModel(), [](Node* node) { EXPECT_FALSE(node->hasTag("occluder")) << node->getId(); });
    // Deleting a model drops its plain cache entry once nothing else holds the node; the
    // occluder version stays cached until the next pause.
    manager.destroy(plain);
    manager.destroy(occluder);
    frame();
    EXPECT_EQ(manager.getModelCache().size(), 1u);
    EXPECT_EQ(manager.getModelCache().count(path + "_occluder"), 1u);
}

TEST_F(ModelManagerTest, ModelDestroyedWhilePendingNeverLoads) {
    const auto shared = testing::skinnedModelFolder();
    ASSERT_TRUE(shared);
    Renderable3dModel* model = manager.createRenderable3dModel(shared->string(), nullptr, false);
    place(model, RenderableInstance::WORLD_PLACED, 0);
    manager.destroy(model);
    frame();
    EXPECT_TRUE(manager.getModelCache().empty());
    EXPECT_TRUE(manager.getModels().empty());
    EXPECT_TRUE(manager.getRenderableInstances().empty());
    EXPECT_EQ(manager.getPendingModelCount(), 0u);
    EXPECT_EQ(manager.getPendingInstanceCount(), 0u);
    EXPECT_EQ(initialized.calls, 0);
}

TEST_F(ModelManagerTest, CachedNodeStaysWhileReferencedElsewhere) {
    const auto shared = testing::skinnedModelFolder();
    ASSERT_TRUE(shared);
    for (const bool heldElsewhere : {false, true}) {
        SCOPED_TRACE(heldElsewhere);
        Renderable3dModel* model = manager.createRenderable3dModel(shared->string(), nullptr, false);
        frame();
        Node* node = model->getModel();
        ASSERT_NE(node, nullptr);
        if (heldElsewhere) node->addRef();
        manager.destroy(model);
        frame();
        EXPECT_EQ(manager.getModelCache().count(shared->string()), heldElsewhere ? 1u : 0u);
        if (heldElsewhere) {
            node->release();
            harness.core->pause();
        }
    }
}

TEST_F(ModelManagerTest, LastInstanceOfALocationTakesItsSceneAlong) {
    Renderable3dModel* box = manager.createRenderableBox(1, 1, 1, nullptr, true);
    Renderable3dModelInstance* first = place(box, 0, 5);
    Renderable3dModelInstance* second = place(box, 0, 5);
    Renderable3dModelInstance* elsewhere = place(box, 0, 6);
    frame();
    ASSERT_EQ(manager.getLocationScenes().size(), 2u);
    EXPECT_EQ(manager.getLocationScenes().at(5)->getNodeCount(), 3u);
    EXPECT_EQ(initialized.calls, 3);

    box->removeRenderableInstance(first);
    frame();
    EXPECT_EQ(manager.getLocationScenes().at(5)->getNodeCount(), 2u);
    box->removeRenderableInstance(second);
    frame();
    EXPECT_EQ(manager.getLocationScenes().count(5), 0u);
    EXPECT_EQ(manager.getLocationScenes().count(6), 1u);

    place(box, 0, 5);
    frame();
    ASSERT_EQ(manager.getLocationScenes().count(5), 1u);
    gameplay::Scene* renewed = manager.getLocationScenes().at(5);
    EXPECT_EQ(renewed->getNodeCount(), 2u);
    ASSERT_NE(renewed->getActiveCamera(), nullptr);
    EXPECT_STREQ(renewed->getActiveCamera()->getNode()->getId(), "camNode");
    std::vector<Renderable3dModelInstance*> ofBox;
    manager.getRenderableInstancesForRenderable(box, ofBox);
    EXPECT_EQ(ofBox.size(), 2u);
    EXPECT_EQ(std::count(ofBox.begin(), ofBox.end(), elsewhere), 1);
}

TEST_F(ModelManagerTest, NodeTransformsFollowTheRenderableAndInstance) {
    Renderable3dModel* box = manager.createRenderableBox(1, 2, 3, nullptr, true);
    box->translationX = 1, box->translationY = 2, box->translationZ = 3;
    box->rotationX = 0.3f, box->rotationY = -0.7f, box->rotationZ = 1.1f;
    box->scaleX = 2, box->scaleY = 3, box->scaleZ = 4;
    box->globalTranslationX = -4, box->globalTranslationY = 5, box->globalTranslationZ = 6;
    box->globalRotationX = -0.2f, box->globalRotationY = 0.9f, box->globalRotationZ = 0.4f;
    box->rotatesToCamera = true;
    Renderable3dModelInstance* world =
        place(box, RenderableInstance::WORLD_PLACED | RenderableInstance::MIRRORED, 0);
    world->setPosition(PVRTVec3(3, -2, -10));
    Renderable3dModelInstance* located = place(box, 0, 9);
    located->viewMatrix = PVRTMat4::Translation(0, 0, -5) * PVRTMat4::RotationY(0.5f);
    located->locationModelMatrix = PVRTMat4::RotationX(0.25f) * PVRTMat4::Translation(1, 2, 3);
    located->projectionMatrix = PVRTMat4::Scale(2, 3, 4);
    located->updateFlags = 1;
    frame();

    Node* outer = world->getNode();
    Node* middle = outer->getFirstChild();
    Node* inner = middle->getFirstChild();
    expectTransform(engineMatrix(inner->getMatrix()), translation(1, 2, 3) * rotationZXY(1.1f, 0.3f, -0.7f) * scaling(-2, 3, 4));
    expectTransform(engineMatrix(middle->getMatrix()), translation(-4, 5, 6) * rotationZXY(0.4f, -0.2f, 0.9f));
    // Facing the camera at the origin: z from the instance to the eye, x = up x z.
    const Eigen::Vector3f z = -Eigen::Vector3f(3, -2, -10).normalized();
    const Eigen::Vector3f x = Eigen::Vector3f::UnitY().cross(z).normalized();
    Mat facing = Mat::Identity();
    facing.block<3, 1>(0, 0) = x;
    facing.block<3, 1>(0, 1) = z.cross(x).normalized();
    facing.block<3, 1>(0, 2) = z;
    expectTransform(engineMatrix(outer->getMatrix()), translation(3, -2, -10) * facing);
    EXPECT_EQ(world->updateFlags, 0);
    EXPECT_FALSE(box->changed);

    // Still, and then moved: the facing follows the position, frame after frame.
    const auto facingAt = [](const Eigen::Vector3f& p) {
        const Eigen::Vector3f fz = -p.normalized();
        const Eigen::Vector3f fx = Eigen::Vector3f::UnitY().cross(fz).normalized();
        Mat f = Mat::Identity();
        f.block<3, 1>(0, 0) = fx;
        f.block<3, 1>(0, 1) = fz.cross(fx).normalized();
        f.block<3, 1>(0, 2) = fz;
        return f;
    };
    frame();
    expectTransform(engineMatrix(outer->getMatrix()), translation(3, -2, -10) * facingAt({3, -2, -10}));
    world->setPosition(PVRTVec3(-6, 4, -2));
    frame();
    expectTransform(engineMatrix(outer->getMatrix()), translation(-6, 4, -2) * facingAt({-6, 4, -2}));
    // Written without marking the instance: whatever translation that leaves, the facing is the
    // new position's.
    world->position = PVRTVec3(5, 1, 7);
    frame();
    const gameplay::Vector3& at = outer->getTranslation();
    expectTransform(engineMatrix(outer->getMatrix()), translation(at.x, at.y, at.z) * facingAt({5, 1, 7}));

    // The located instance: the same inner and middle (not mirrored), the tree stood up by a
    // quarter turn about x, and the location's camera placed from its matrices.
    Node* locatedInner = located->getNode()->getFirstChild()->getFirstChild();
    expectTransform(engineMatrix(locatedInner->getMatrix()),
               translation(1, 2, 3) * rotationZXY(1.1f, 0.3f, -0.7f) * scaling(2, 3, 4));
    expectTransform(engineMatrix(locatedInner->getFirstChild()->getMatrix()), rotation(Eigen::Vector3f::UnitX(), 1.5707964f));
    gameplay::Camera* camera = manager.getLocationScenes().at(9)->getActiveCamera();
    const Mat view = translation(0, 0, -5) * rotation(Eigen::Vector3f::UnitY(), 0.5f);
    const Mat model = rotation(Eigen::Vector3f::UnitX(), 0.25f) * translation(1, 2, 3);
    expectTransform(engineMatrix(camera->getNode()->getMatrix()), (view * model).inverse());
    expectTransform(engineMatrix(camera->getProjectionMatrix()), scaling(2, 3, 4));
    EXPECT_EQ(located->updateFlags, 0);
}

// Quiet frames leave the nodes alone; what changes after them must still reach the nodes: a
// model change reaches every instance of it, a move only the instance moved, and a new view
// (or a camera node moved behind the manager's back) the main camera.
TEST_F(ModelManagerTest, ChangesAfterQuietFramesStillReachTheNodes) {
    Renderable3dModel* box = manager.createRenderableBox(1, 1, 1, nullptr, true);
    Renderable3dModelInstance* first = place(box, RenderableInstance::WORLD_PLACED, 0);
    Renderable3dModelInstance* second = place(box, RenderableInstance::WORLD_PLACED, 0);
    first->setPosition(PVRTVec3(1, 0, -5));
    second->setPosition(PVRTVec3(-1, 0, -5));
    Core3DEngine& core = *harness.core;
    const PVRTMat4 still = PVRTMat4::RotationY(0.3f);
    core.setFixedOrientationMatrix(still.f);
    core.useFixedOrientationMatrix(true);
    frame();
    frame();
    frame();
    auto innerOf = [](Renderable3dModelInstance* instance) { return instance->getNode()->getFirstChild()->getFirstChild(); };
    auto cameraNode = [&] { return manager.getMainScene()->getActiveCamera()->getNode(); };
    // The camera takes the view of the frame before (the core computes it after the models).
    expectTransform(engineMatrix(cameraNode()->getMatrix()), Eigen::Map<const Mat>(still.inverseEx().f));
    struct Step {
        const char* what;
        std::function<void()> change;
        Eigen::Vector3f firstInner, secondInner, firstOuter, secondOuter;
    };
    const Step steps[] = {
        {"quiet", [] {}, {0, 0, 0}, {0, 0, 0}, {1, 0, -5}, {-1, 0, -5}},
        {"model changed",
         [&] {
             box->translationX = 2;
             box->changed = true;
         },
         {2, 0, 0}, {2, 0, 0}, {1, 0, -5}, {-1, 0, -5}},
        {"changed without the mark", [&] { box->translationX = 7; }, {2, 0, 0}, {2, 0, 0}, {1, 0, -5}, {-1, 0, -5}},
        {"first moved", [&] { first->setPosition(PVRTVec3(4, 1, -3)); }, {7, 0, 0}, {2, 0, 0}, {4, 1, -3}, {-1, 0, -5}},
        {"quiet again", [] {}, {7, 0, 0}, {2, 0, 0}, {4, 1, -3}, {-1, 0, -5}},
    };
    for (const Step& step : steps) {
        step.change();
        frame();
        frame();
        auto at = [](Node* node) {
            const gameplay::Vector3& t = node->getTranslation();
            return Eigen::Vector3f(t.x, t.y, t.z);
        };
        EXPECT_EQ(at(innerOf(first)), step.firstInner) << step.what;
        EXPECT_EQ(at(innerOf(second)), step.secondInner) << step.what;
        EXPECT_EQ(at(first->getNode()), step.firstOuter) << step.what;
        EXPECT_EQ(at(second->getNode()), step.secondOuter) << step.what;
    }

    const PVRTMat4 turned = PVRTMat4::RotationX(-0.4f) * PVRTMat4::RotationY(1.2f);
    core.setFixedOrientationMatrix(turned.f);
    frame();
    frame();
    expectTransform(engineMatrix(cameraNode()->getMatrix()), Eigen::Map<const Mat>(turned.inverseEx().f));
    cameraNode()->setTranslation(9, 9, 9);
    frame();
    expectTransform(engineMatrix(cameraNode()->getMatrix()), Eigen::Map<const Mat>(turned.inverseEx().f));
}

TEST_F(ModelManagerTest, ProceduralNodesAreOccludersWithSequentialIds) {
    Renderable3dModel* first = manager.createRenderableBox(2, 4, 6, nullptr, true);
    Renderable3dModel* second = manager.createRenderableCylinder(1, 3, 2, nullptr, true);
    frame();
    ASSERT_NE(first->getModel(), nullptr);
    ASSERT_NE(second->getModel(), nullptr);
    const std::string a = first->getModel()->getId();
    const std::string b = second->getModel()->getId();
    const std::string prefix = "ModelManager" + [this] {
        std::ostringstream address;
        address << static_cast<const void*>(&manager);
        return address.str();
    }() + "Node";
    ASSERT_EQ(a.rfind(prefix, 0), 0u) << a;
    ASSERT_EQ(b.rfind(prefix, 0), 0u) << b;
    EXPECT_EQ(std::stoull(b.substr(prefix.size())), std::stoull(a.substr(prefix.size())) + 1);

    EXPECT_TRUE(first->getModel()->hasTag("occluder"));
    auto* model = dynamic_cast<gameplay::Model*>(first->getModel()->getDrawable());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->getMesh()->getVertexCount(), 8u);
    ASSERT_EQ(model->getMeshPartCount(), 1u);
    EXPECT_EQ(model->getMesh()->getPart(0)->getIndexCount(), 36u);
    EXPECT_EQ(model->getMesh()->getPart(0)->getIndexFormat(), gameplay::Mesh::INDEX32);
    gameplay::Material* material = model->getMaterial(-1);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material, dynamic_cast<gameplay::Model*>(second->getModel()->getDrawable())->getMaterial(-1));
    EXPECT_EQ(material->getStateBlock()->getBlendSrc(), gameplay::RenderState::BLEND_ZERO);
}

// A sphere or cylinder without triangles is dropped like a model that failed to load; its
// instances never reach a scene.
TEST_F(ModelManagerTest, ShapesWithoutTrianglesAreDropped) {
    Renderable3dModel* flat = manager.createRenderableSphere(1, 0, 0, nullptr, true);
    Renderable3dModel* line = manager.createRenderableCylinder(1, 0, 1, nullptr, true);
    Renderable3dModelInstance* instance = place(flat, RenderableInstance::WORLD_PLACED, 0);
    frame();
    EXPECT_TRUE(manager.getModels().empty());
    EXPECT_TRUE(manager.getRenderableInstances().empty());
    EXPECT_EQ(initialized.calls, 0);
    flat->removeRenderableInstance(instance);
    manager.destroy(flat);
    manager.destroy(line);
    frame();
}

// Deleting a model left its instances in the scene reading it on every later frame.
TEST_F(ModelManagerTest, DeletingAModelTakesItsInstancesAlong) {
    Renderable3dModel* box = manager.createRenderableBox(1, 1, 1, nullptr, true);
    place(box, RenderableInstance::WORLD_PLACED, 0);
    place(box, 0, 3);
    Renderable3dModel* kept = manager.createRenderableBox(1, 1, 1, nullptr, true);
    Renderable3dModelInstance* keptInstance = place(kept, 0, 3);
    frame();
    ASSERT_EQ(manager.getRenderableInstances().size(), 3u);
    manager.destroy(box);
    frame();
    frame();
    EXPECT_EQ(manager.getRenderableInstances(), std::list<Renderable3dModelInstance*>{keptInstance});
    EXPECT_EQ(manager.getMainScene()->getNodeCount(), 1u);
    EXPECT_EQ(manager.getLocationScenes().at(3)->getNodeCount(), 2u);

    // A model in use deleted while a new instance of it still waits.
    place(kept, RenderableInstance::WORLD_PLACED, 0);
    manager.destroy(kept);
    frame();
    EXPECT_TRUE(manager.getRenderableInstances().empty());
    EXPECT_EQ(manager.getPendingInstanceCount(), 0u);
    EXPECT_EQ(manager.getLocationScenes().count(3), 0u);

    // And a model deleted before it was loaded, while its instance waits.
    Renderable3dModel* pending = manager.createRenderableBox(1, 1, 1, nullptr, true);
    place(pending, 0, 4);
    manager.destroy(pending);
    frame();
    EXPECT_TRUE(manager.getRenderableInstances().empty());
    EXPECT_EQ(manager.getLocationScenes().count(4), 0u);
}

TEST_F(ModelManagerTest, RealClipCarriesOverToTheNextInstance) {
    const auto shared = testing::skinnedModelFolder();
    ASSERT_TRUE(shared);
    Renderable3dModel* model = manager.createRenderable3dModel(shared->string(), nullptr, false);
    Renderable3dModelInstance* first = place(model, RenderableInstance::WORLD_PLACED, 0);
    frame();
    ASSERT_NE(first->getClip("bend"), nullptr);
    first->playAnimation("bend", 0, 0, nullptr);
    frame();
    frame();
    frame();
    model->removeRenderableInstance(first);
    EXPECT_EQ(manager.getStoredAnimationStateCount(), 1u);
    Renderable3dModelInstance* second = place(model, RenderableInstance::WORLD_PLACED, 0);
    frame();
    EXPECT_EQ(manager.getStoredAnimationStateCount(), 0u);
    ASSERT_NE(second->getClip("bend"), nullptr);
    EXPECT_STREQ(second->getClip("bend")->getId(), "bend_restored");
    EXPECT_EQ(second->getNode()->getUserPointer(), static_cast<RenderableInstance*>(second));
}

}  // namespace
}  // namespace norvaso::sdk_render_core

namespace norvaso::sdk_render_core {
namespace {

struct CountingClipListener : sdk_core::ModelAnimationListener {
    void animationStarted() override { ++started; }
    void animationFinished() override { ++finished; }
    int started = 0;
    int finished = 0;
};

TEST_F(ModelManagerTest, UnregisteredListenerLeavesInstancesAndStoredClips) {
    const auto shared = testing::skinnedModelFolder();
    ASSERT_TRUE(shared);
    Renderable3dModel* model = manager.createRenderable3dModel(shared->string(), nullptr, false);
    Renderable3dModelInstance* first = place(model, RenderableInstance::WORLD_PLACED, 0);
    Renderable3dModelInstance* other = place(model, RenderableInstance::WORLD_PLACED, 1);
    frame();
    CountingClipListener gone, kept;
    first->playAnimation("bend", 0, 0, &gone);
    first->playAnimation("bend", 0, 0, &kept);
    other->playAnimation("bend", 0, 0, &gone);
    frame();
    frame();
    ASSERT_EQ(gone.started, 2);
    // The second play restarted the first instance's clip, which the engine reports as an end.
    gone.finished = kept.finished = 0;
    // The first instance goes (its clip stored with both listeners), then the listener: the
    // instance left and the one made next never call it.
    model->removeRenderableInstance(first);
    ASSERT_EQ(manager.getStoredAnimationStateCount(), 1u);
    manager.unregisterAnimationListener(&gone);
    place(model, RenderableInstance::WORLD_PLACED, 0);
    for (int i = 0; i < 120; ++i) frame();
    EXPECT_EQ(gone.finished, 0);
    EXPECT_EQ(kept.finished, 1);
    EXPECT_EQ(manager.getStoredAnimationStateCount(), 0u);
}

}  // namespace
}  // namespace norvaso::sdk_render_core
