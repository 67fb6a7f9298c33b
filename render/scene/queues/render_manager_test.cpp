#include "render/scene/queues/render_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "engine3d/core/scene/camera.h"
#include "engine3d/core/scene/light.h"
#include "engine3d/testing/engine_state.h"
#include "engine3d/testing/gl_no_op.h"
#include "render/scene/queues/queues_testing.h"
#include "testsupport/allocation_counter.h"

namespace norvaso::sdk_render_core {
namespace {

using gameplay::Node;
using gameplay::Scene;
using gameplay::testkit::GlRecorder;
using testing::addModelNode;
using testing::drawnVertexCounts;
using testing::StubInstance;

// Models drawn on the no-op table; each node's mesh has a vertex count of its own, so the draw
// calls name the nodes in the order they were drawn.
class RenderQueuesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gameplay::testkit::resetEngineState();
        _recorder.emplace(GlRecorder::Forward::No);
        gameplay::Effect* effect = gameplay::Effect::createFromSource("void main() {}", "void main() {}");
        material = gameplay::Material::create(effect);
        effect->release();
        scene = Scene::create("queues");
    }
    void TearDown() override {
        scene->release();
        material->release();
        _recorder.reset();
        gameplay::testkit::resetEngineState();
    }

    std::vector<int> render(Scene* which) {
        _recorder->clear();
        manager.render(which);
        return drawnVertexCounts(*_recorder);
    }

    RenderManager manager;
    gameplay::Material* material = nullptr;
    Scene* scene = nullptr;

  private:
    std::optional<GlRecorder> _recorder;
};

constexpr int kOccluder = 3, kOpaque = 6, kTransparent = 9;

TEST_F(RenderQueuesTest, OccludersThenOpaqueThenTransparentWhateverTheSceneOrder) {
    // Every order of the three at the top level, and the three nested in every order.
    std::array<int, 3> order = {kOccluder, kOpaque, kTransparent};
    do {
        for (const bool nested : {false, true}) {
            SCOPED_TRACE(::testing::Message() << order[0] << order[1] << order[2] << (nested ? " nested" : ""));
            Scene* own = Scene::create("order");
            Node* parent = nullptr;
            for (const int kind : order) {
                std::vector<const char*> tags;
                if (kind == kOccluder) tags = {"occluder"};
                if (kind == kTransparent) tags = {"transparent"};
                Node* node = addModelNode(own, parent, "n", kind, material, tags);
                if (nested) parent = node;
            }
            EXPECT_EQ(render(own), (std::vector<int>{kOccluder, kOpaque, kTransparent}));
            own->release();
        }
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(RenderQueuesTest, EachQueueKeepsTheDepthFirstVisitingOrder) {
    Node* a = addModelNode(scene, nullptr, "a", 1, material);
    addModelNode(scene, a, "a1", 2, material, {"transparent"});
    addModelNode(scene, a, "a2", 4, material);
    Node* b = addModelNode(scene, nullptr, "b", 5, material, {"transparent"});
    addModelNode(scene, b, "b1", 7, material);
    // A node with both tags is drawn once, as an occluder.
    addModelNode(scene, b, "both", 8, material, {"transparent", "occluder"});
    addModelNode(scene, nullptr, "c", 10, material, {"occluder"});
    EXPECT_EQ(render(scene), (std::vector<int>{8, 10, 1, 4, 7, 2, 5}));
}

TEST_F(RenderQueuesTest, ADisabledInstanceOrRenderableDropsItsWholeSubtree) {
    struct Case {
        bool instanceEnabled;
        bool renderableEnabled;
        std::vector<int> drawn;
    };
    // Visiting order: root 11, group, depth 12, hole 13, other 20; occluders come first.
    for (const Case& c : {Case{true, true, {13, 20, 11, 12}}, Case{false, true, {20}}, Case{true, false, {20}},
                          Case{false, false, {20}}}) {
        SCOPED_TRACE(::testing::Message() << c.instanceEnabled << c.renderableEnabled);
        Scene* own = Scene::create("enabled");
        StubInstance owner;
        owner.instance.setEnabled(c.instanceEnabled);
        owner.renderable.enabled = c.renderableEnabled;
        Node* root = addModelNode(own, nullptr, "root", 11, material);
        root->setUserPointer(&owner.instance);
        Node* group = Node::create("group");
        root->addChild(group);
        group->release();
        addModelNode(own, group, "depth", 12, material, {"transparent"});
        addModelNode(own, root, "hole", 13, material, {"occluder"});
        addModelNode(own, nullptr, "other", 20, material, {"occluder"});
        EXPECT_EQ(render(own), c.drawn);
        own->release();
    }
}

TEST_F(RenderQueuesTest, CamerasLightsAndGroupsAreNotQueuedButTheirChildrenAre) {
    Node* cameraNode = scene->addNode("camera");
    gameplay::Camera* camera = gameplay::Camera::createPerspective(45.0f, 1.5f, 0.1f, 100.0f);
    cameraNode->setCamera(camera);
    camera->release();
    Node* lightNode = scene->addNode("light");
    gameplay::Light* light = gameplay::Light::createPoint(1.0f, 1.0f, 1.0f, 10.0f);
    lightNode->setLight(light);
    light->release();
    Node* group = scene->addNode("group");
    addModelNode(scene, cameraNode, "underCamera", 1, material);
    addModelNode(scene, lightNode, "underLight", 2, material, {"transparent"});
    addModelNode(scene, group, "underGroup", 4, material, {"occluder"});
    EXPECT_EQ(render(scene), (std::vector<int>{4, 1, 2}));
}

TEST_F(RenderQueuesTest, ScenesOfOneFrameShareNoNodeAndAnEmptySceneDrawsNothing) {
    addModelNode(scene, nullptr, "first", 1, material, {"occluder"});
    addModelNode(scene, nullptr, "first2", 2, material, {"transparent"});
    Scene* second = Scene::create("second");
    addModelNode(second, nullptr, "second", 4, material);
    Scene* empty = Scene::create("empty");

    EXPECT_EQ(render(scene), (std::vector<int>{1, 2}));
    EXPECT_EQ(render(second), (std::vector<int>{4}));
    EXPECT_EQ(render(empty), (std::vector<int>{}));
    EXPECT_EQ(render(nullptr), (std::vector<int>{}));
    second->release();
    empty->release();
}

TEST_F(RenderQueuesTest, FramesAfterTheFirstAllocateNothing) {
    for (int i = 0; i < 40; ++i) {
        const char* tag = i % 3 == 0 ? "occluder" : i % 3 == 1 ? "transparent" : "other";
        addModelNode(scene, nullptr, "n", 3, material, {tag});
    }
    // The draws themselves go to the no-op table, which records nothing.
    gameplay::testkit::NoOpGl quiet;
    manager.render(scene);
    const long before = norvaso::testing::allocationCount();
    manager.render(scene);
    manager.render(scene);
    EXPECT_EQ(norvaso::testing::allocationCount(), before);
}

}  // namespace
}  // namespace norvaso::sdk_render_core
