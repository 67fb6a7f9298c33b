#include "engine3d/core/scene/node.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine3d/core/effect/effect.h"
#include "engine3d/core/material/material.h"
#include "engine3d/core/material/material_parameter.h"
#include "engine3d/core/model/joint.h"
#include "engine3d/core/model/mesh_skin.h"
#include "engine3d/core/model/model.h"
#include "engine3d/core/scene/camera.h"
#include "engine3d/core/scene/light.h"
#include "engine3d/core/scene/scene.h"
#include "engine3d/core/scene/scene_testing.h"
#include "engine3d/graphics/mesh.h"

namespace gameplay {
namespace {

using testkit::matricesNear;
using testkit::toGlm;
using testkit::vectorsNear;

using NodeTest = testkit::EngineNoOpTest;

// A node's transform as GLM composes it: T·R·S.
glm::mat4 localOf(const Node& node) {
    const Quaternion& q = node.getRotation();
    const Vector3& s = node.getScale();
    const Vector3& t = node.getTranslation();
    return glm::translate(glm::mat4(1.0f), glm::vec3(t.x, t.y, t.z)) *
           glm::mat4_cast(glm::quat(q.w, q.x, q.y, q.z)) *
           glm::scale(glm::mat4(1.0f), glm::vec3(s.x, s.y, s.z));
}

// The world matrix GLM computes from the node's parent chain.
glm::mat4 worldOf(const Node* node) {
    glm::mat4 world = localOf(*node);
    for (const Node* at = node->getParent(); at != nullptr; at = at->getParent()) {
        world = localOf(*at) * world;
    }
    return world;
}

std::vector<std::string> childIds(const Node* node) {
    std::vector<std::string> ids;
    for (Node* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        ids.push_back(child->getId());
    }
    return ids;
}

TEST_F(NodeTest, MovingANodeKeepsExactlyOneParentReference) {
    Node* a = Node::create("a");
    Node* b = Node::create("b");
    Node* other = Node::create("other");
    Node* child = Node::create("child");
    Scene* scene = Scene::create("s");

    a->addChild(other);
    other->release();
    a->addChild(child);
    EXPECT_EQ(child->getRefCount(), 2u);
    // Its current parent again: nothing moves, nothing is counted twice.
    a->addChild(child);
    EXPECT_EQ(child->getRefCount(), 2u);
    EXPECT_EQ(childIds(a), (std::vector<std::string>{"other", "child"}));

    b->addChild(child);
    EXPECT_EQ(child->getRefCount(), 2u);
    EXPECT_EQ(a->getChildCount(), 1u);
    EXPECT_EQ(b->getChildCount(), 1u);
    EXPECT_EQ(child->getParent(), b);

    scene->addNode(child);
    EXPECT_EQ(child->getRefCount(), 2u);
    EXPECT_EQ(b->getChildCount(), 0u);
    EXPECT_EQ(b->getFirstChild(), nullptr);
    EXPECT_EQ(child->getScene(), scene);
    EXPECT_EQ(scene->getNodeCount(), 1u);

    Scene* second = Scene::create("t");
    second->addNode(child);
    EXPECT_EQ(child->getRefCount(), 2u);
    EXPECT_EQ(scene->getNodeCount(), 0u);
    EXPECT_EQ(scene->getFirstNode(), nullptr);

    a->addChild(child);
    EXPECT_EQ(child->getRefCount(), 2u);
    EXPECT_EQ(second->getNodeCount(), 0u);
    EXPECT_EQ(child->getScene(), nullptr);
    EXPECT_EQ(childIds(a), (std::vector<std::string>{"other", "child"}));

    a->removeChild(child);
    EXPECT_EQ(child->getRefCount(), 1u);
    EXPECT_EQ(childIds(a), (std::vector<std::string>{"other"}));
    // Not its child: nothing.
    a->removeChild(child);
    EXPECT_EQ(child->getRefCount(), 1u);

    for (Ref* ref : std::vector<Ref*>{child, a, b, scene, second}) ref->release();
}

TEST_F(NodeTest, RemovingATopLevelNodeIsLeftToItsScene) {
    Scene* scene = Scene::create();
    Node* first = scene->addNode("first");
    Node* second = scene->addNode("second");
    Node* third = scene->addNode("third");
    // Its links belong to the scene's list: remove() leaves them alone.
    second->remove();
    EXPECT_EQ(first->getNextSibling(), second);
    EXPECT_EQ(scene->getNodeCount(), 3u);
    scene->removeNode(second);
    EXPECT_EQ(first->getNextSibling(), third);
    EXPECT_EQ(third->getPreviousSibling(), first);
    scene->removeNode(third);
    EXPECT_EQ(scene->getNodeCount(), 1u);
    EXPECT_EQ(scene->findNode("third"), nullptr);
    scene->removeAllNodes();
    EXPECT_EQ(scene->getFirstNode(), nullptr);
    scene->release();
}

TEST_F(NodeTest, AddingANodeBelowItselfDoesNothing) {
    Node* root = Node::create("root");
    Node* middle = Node::create("middle");
    Node* leaf = Node::create("leaf");
    root->addChild(middle);
    middle->addChild(leaf);

    root->addChild(root);
    leaf->addChild(root);
    leaf->addChild(middle);
    middle->addChild(middle);

    EXPECT_EQ(root->getParent(), nullptr);
    EXPECT_EQ(middle->getParent(), root);
    EXPECT_EQ(leaf->getChildCount(), 0u);
    EXPECT_EQ(middle->getChildCount(), 1u);
    // Walks end.
    EXPECT_EQ(root->findNode("none"), nullptr);
    EXPECT_EQ(leaf->getRootNode(), root);
    root->translate(1.0f, 2.0f, 3.0f);
    EXPECT_TRUE(matricesNear(leaf->getWorldMatrix(), worldOf(leaf)));

    for (Ref* ref : std::vector<Ref*>{leaf, middle, root}) ref->release();
}

TEST_F(NodeTest, OnlyACameraOnTheAddedNodeItselfBecomesActive) {
    Camera* camera = Camera::createPerspective(45.0f, 1.0f, 0.1f, 10.0f);
    Node* withCamera = Node::create("eye");
    withCamera->setCamera(camera);
    Node* parent = Node::create("parent");
    Node* below = Node::create("below");
    below->setCamera(camera);
    parent->addChild(below);

    Scene* first = Scene::create();
    first->addNode(parent);
    EXPECT_EQ(first->getActiveCamera(), nullptr);
    first->addNode(withCamera);
    EXPECT_EQ(first->getActiveCamera(), camera);

    for (Ref* ref : std::vector<Ref*>{withCamera, parent, below, camera, first}) ref->release();
}

TEST_F(NodeTest, FindingPrefersLaterSiblingsThenChildrenThenSubtrees) {
    Scene* scene = Scene::create();
    Node* x = scene->addNode("x");
    Node* y = scene->addNode("target");
    Node* childOfX = Node::create("target");
    x->addChild(childOfX);
    Node* deep = Node::create("target_deep");
    childOfX->addChild(deep);

    EXPECT_EQ(x->findNode("target"), y);
    EXPECT_EQ(y->findNode("target"), nullptr);
    EXPECT_EQ(x->findNode("target_deep", false), nullptr);
    EXPECT_EQ(x->findNode("target_deep", true), deep);
    EXPECT_EQ(scene->findNode("target"), y);
    EXPECT_EQ(scene->findNode("target_d", true, false), deep);
    EXPECT_EQ(scene->findNode("target_d", true, true), nullptr);

    std::vector<Node*> found;
    EXPECT_EQ(scene->findNodes("target", found, true, false), 3u);
    EXPECT_EQ(found, (std::vector<Node*>{y, childOfX, deep}));
    found.clear();
    EXPECT_EQ(x->findNodes("target", found, false, true), 1u);
    EXPECT_EQ(found, std::vector<Node*>{childOfX});

    childOfX->release();
    deep->release();
    scene->release();
}

TEST_F(NodeTest, NameDropsOnlyTheLastNumberedSuffix) {
    const std::pair<const char*, const char*> cases[] = {
        {"body__12", "body"}, {"a__1__2", "a__1"}, {"__5", "__5"},     {"a_b", "a_b"},
        {"arm__2", "arm"},    {"x__y", "x__y"},    {"_a__0", "_a"},    {"", ""},
        {"ab", "ab"},         {"a__", "a__"},      {"a__9z", "a"}};
    for (const auto& [id, name] : cases) {
        Node* node = Node::create(id);
        EXPECT_EQ(node->getName(), name) << id;
        node->release();
    }
}

TEST_F(NodeTest, TagsLiveInAMapThatGoesWithTheLastTag) {
    Node* node = Node::create("n");
    EXPECT_FALSE(node->hasTag("occluder"));
    EXPECT_EQ(node->getTag("occluder"), nullptr);
    node->setTag("occluder");
    node->setTag("transparent", "yes");
    EXPECT_TRUE(node->hasTag("occluder"));
    EXPECT_STREQ(node->getTag("transparent"), "yes");
    node->setTag("transparent", "no");
    EXPECT_STREQ(node->getTag("transparent"), "no");
    node->setTag("occluder", nullptr);
    node->setTag("transparent", nullptr);
    EXPECT_FALSE(node->hasTag("transparent"));
    EXPECT_FALSE(node->hasTag(""));
    node->setTag("never", nullptr);
    EXPECT_FALSE(node->hasTag("never"));
    node->release();
}

// A key must answer what the lookup by name answers: for names that got a bit before or after
// they were set, for removals, for a copy, and for names that came after the bits ran out.
TEST_F(NodeTest, TagKeysAnswerAsTheLookupByNameDoes) {
    // More names than there are bits, so that the last ones are looked up by name.
    std::vector<std::string> names;
    for (int i = 0; i < 80; ++i) names.push_back("tag-key-case-" + std::to_string(i));
    std::vector<Node::TagKey> keys;
    // Half the keys exist before any node holds their tag, the other half only afterwards.
    for (int i = 0; i < 40; ++i) keys.emplace_back(names[i].c_str());
    Node* node = Node::create("n");
    auto expectSame = [&](const Node& n, const char* step) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(n.hasTag(keys[i]), n.hasTag(names[i].c_str())) << step << " " << names[i];
        }
    };
    for (int i = 0; i < 80; i += 3) node->setTag(names[i].c_str(), "v");
    for (int i = 40; i < 80; ++i) keys.emplace_back(names[i].c_str());
    expectSame(*node, "set");
    for (int i = 0; i < 80; i += 6) node->setTag(names[i].c_str(), nullptr);
    node->setTag(names[1].c_str(), "");
    expectSame(*node, "removed");
    EXPECT_TRUE(node->hasTag(keys[3]));
    EXPECT_FALSE(node->hasTag(keys[6]));
    EXPECT_TRUE(node->hasTag(keys[75]));
    Node* copy = node->clone();
    expectSame(*copy, "copy");
    for (int i = 0; i < 80; ++i) node->setTag(names[i].c_str(), nullptr);
    expectSame(*node, "all removed");
    EXPECT_FALSE(node->hasTag(keys[3]));
    EXPECT_TRUE(copy->hasTag(keys[3]));
    EXPECT_FALSE(node->hasTag(Node::TagKey(nullptr)));
    copy->release();
    node->release();
}

TEST_F(NodeTest, WorldMatricesOfADeepTreeFollowGlmAndOneChangeRefreshesTheSubtree) {
    std::vector<Node*> chain;
    Node* root = Node::create("0");
    chain.push_back(root);
    for (int i = 1; i < 8; ++i) {
        Node* node = Node::create(std::to_string(i).c_str());
        node->setTranslation(0.5f * i, -0.25f * i, 1.0f);
        node->setRotation(Vector3(0.2f * i, 1.0f, -0.3f), 0.1f * i);
        node->setScale(1.0f + 0.05f * i, 1.0f, 0.9f);
        chain.back()->addChild(node);
        node->release();
        chain.push_back(node);
    }
    Node* sibling = Node::create("sibling");
    chain[3]->addChild(sibling);
    sibling->release();
    for (Node* node : chain) EXPECT_TRUE(matricesNear(node->getWorldMatrix(), worldOf(node)));

    // A geometric transform set behind the cache's back shows which reads are cached.
    Matrix marker;
    Matrix::createScale(2.0f, 2.0f, 2.0f, &marker);
    chain[7]->setGeometricTransformMatrix(marker);
    sibling->setGeometricTransformMatrix(marker);
    EXPECT_TRUE(matricesNear(chain[7]->getWorldMatrix(), worldOf(chain[7])));

    // Moving node 4 refreshes 4..7, not node 3's other child.
    chain[4]->translateX(3.0f);
    EXPECT_TRUE(matricesNear(sibling->getWorldMatrix(), worldOf(sibling)));
    for (int i = 4; i < 8; ++i) {
        const glm::mat4 expected =
            i == 7 ? worldOf(chain[7]) * glm::scale(glm::mat4(1.0f), glm::vec3(2.0f))
                   : worldOf(chain[i]);
        EXPECT_TRUE(matricesNear(chain[i]->getWorldMatrix(), expected)) << i;
    }
    root->release();
}

TEST_F(NodeTest, ChildrenComposeWithoutTheParentsGeometricTransformWhicheverIsReadFirst) {
    Matrix geometric;
    Matrix::createTranslation(0.0f, 0.0f, 5.0f, &geometric);
    for (bool childFirst : {true, false}) {
        Node* parent = Node::create("parent");
        Node* child = Node::create("child");
        parent->addChild(child);
        parent->setGeometricTransformMatrix(geometric);
        parent->setTranslation(1.0f, 0.0f, 0.0f);
        child->setTranslation(0.0f, 2.0f, 0.0f);
        if (childFirst) child->getWorldMatrix();
        EXPECT_TRUE(matricesNear(parent->getWorldMatrix(),
                                 worldOf(parent) * toGlm(geometric)));
        EXPECT_TRUE(matricesNear(child->getWorldMatrix(), worldOf(child))) << childFirst;
        child->release();
        parent->release();
    }
}

TEST_F(NodeTest, ANodeTakenFromItsParentForgetsTheParentsPlace) {
    Scene* scene = Scene::create();
    Node* parent = scene->addNode("parent");
    parent->setTranslation(10.0f, 0.0f, 0.0f);
    Node* child = Node::create("child");
    parent->addChild(child);
    child->setTranslation(1.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(child->getWorldMatrix().m[12], 11.0f);

    scene->addNode(child);
    EXPECT_FLOAT_EQ(child->getWorldMatrix().m[12], 1.0f);
    child->release();
    scene->release();
}

TEST_F(NodeTest, BoundsFollowModelsPointLightsAndChildren) {
    Mesh* mesh = Mesh::createQuad(0.0f, 0.0f, 1.0f, 1.0f);
    mesh->setBoundingSphere(BoundingSphere(Vector3(1.0f, 0.0f, 0.0f), 2.0f));
    mesh->setBoundingBox(BoundingBox(0.0f, -1.0f, -1.0f, 2.0f, 1.0f, 1.0f));

    // A point light alone: centred on the node's origin, in local space.
    Node* lit = Node::create("lit");
    lit->setTranslation(5.0f, 0.0f, 0.0f);
    Light* light = Light::createPoint(1.0f, 1.0f, 1.0f, 3.0f);
    lit->setLight(light);
    EXPECT_TRUE(vectorsNear(lit->getBoundingSphere().center, glm::vec3(0.0f)));
    EXPECT_FLOAT_EQ(lit->getBoundingSphere().radius, 3.0f);
    EXPECT_TRUE(vectorsNear(lit->getBoundingBox().max, glm::vec3(3.0f, 3.0f, 3.0f)));
    light->setRange(4.0f);
    EXPECT_FLOAT_EQ(lit->getBoundingSphere().radius, 4.0f);

    // A range change marks the bounds, a colour change does not: mesh bounds changed behind the
    // cache's back show which.
    Mesh* lampMesh = Mesh::createQuad(0.0f, 0.0f, 1.0f, 1.0f);
    lampMesh->setBoundingSphere(BoundingSphere(Vector3::zero(), 1.0f));
    Node* lamp = Node::create("lamp");
    Model* lampModel = Model::create(lampMesh);
    lamp->setDrawable(lampModel);
    Light* bulb = Light::createPoint(1.0f, 1.0f, 1.0f, 0.5f);
    lamp->setLight(bulb);
    EXPECT_FLOAT_EQ(lamp->getBoundingSphere().radius, 1.0f);
    lampMesh->setBoundingSphere(BoundingSphere(Vector3::zero(), 50.0f));
    bulb->setColor(0.5f, 0.5f, 0.5f);
    EXPECT_FLOAT_EQ(lamp->getBoundingSphere().radius, 1.0f);
    bulb->setRange(2.0f);
    EXPECT_FLOAT_EQ(lamp->getBoundingSphere().radius, 50.0f);
    for (Ref* ref : std::vector<Ref*>{lamp, lampModel, bulb, lampMesh}) ref->release();

    // A plain model: the mesh bounds in world space.
    Node* plain = Node::create("plain");
    plain->setTranslation(0.0f, 10.0f, 0.0f);
    Model* model = Model::create(mesh);
    plain->setDrawable(model);
    EXPECT_TRUE(vectorsNear(plain->getBoundingSphere().center, glm::vec3(1.0f, 10.0f, 0.0f)));
    EXPECT_TRUE(vectorsNear(plain->getBoundingBox().min, glm::vec3(0.0f, 9.0f, -1.0f)));

    // A skinned model: the mesh bounds as they are.
    Node* skinned = Node::create("skinned");
    skinned->setTranslation(0.0f, 10.0f, 0.0f);
    Model* skinnedModel = Model::create(mesh);
    skinnedModel->setSkin(new MeshSkin());
    skinned->setDrawable(skinnedModel);
    EXPECT_TRUE(vectorsNear(skinned->getBoundingSphere().center, glm::vec3(1.0f, 0.0f, 0.0f)));

    // A node with nothing of its own takes its child's bounds; without children it keeps
    // what it had.
    Node* holder = Node::create("holder");
    holder->addChild(plain);
    EXPECT_TRUE(vectorsNear(holder->getBoundingSphere().center, glm::vec3(1.0f, 10.0f, 0.0f)));
    holder->removeChild(plain);
    holder->translateX(1.0f);
    EXPECT_TRUE(vectorsNear(holder->getBoundingSphere().center, glm::vec3(1.0f, 10.0f, 0.0f)));
    EXPECT_FLOAT_EQ(holder->getBoundingSphere().radius, 2.0f);

    for (Ref* ref : std::vector<Ref*>{holder, skinned, skinnedModel, plain, model, lit, light,
                                      mesh}) {
        ref->release();
    }
}

TEST_F(NodeTest, AnimationsAreFoundOnTheSharedMaterialAndInDescendants) {
    Effect* effect = Effect::createFromSource("void main() {}", "void main() {}");
    ASSERT_NE(effect, nullptr);
    Material* material = Material::create(effect);
    MaterialParameter* fade = material->getParameter("u_fade");
    fade->setValue(0.0f);
    const unsigned int times[] = {0, 100};
    const float values[] = {0.0f, 1.0f};
    Animation* fading = fade->createAnimation("fade", MaterialParameter::ANIMATE_UNIFORM, 2, times,
                                              values, Curve::LINEAR);
    ASSERT_NE(fading, nullptr);

    Mesh* mesh = Mesh::createQuad(0.0f, 0.0f, 1.0f, 1.0f);
    Model* model = Model::create(mesh);
    model->setMaterial(material);
    Node* root = Node::create("root");
    Node* holder = Node::create("holder");
    Node* drawn = Node::create("drawn");
    root->addChild(holder);
    holder->addChild(drawn);
    drawn->setDrawable(model);
    const float moves[] = {0.0f, 1.0f};
    Animation* moving = holder->createAnimation("move", Transform::ANIMATE_TRANSLATE_X, 2, times,
                                                moves, Curve::LINEAR);

    EXPECT_EQ(drawn->getAnimation("fade"), fading);
    EXPECT_EQ(root->getAnimation("fade"), fading);
    EXPECT_EQ(root->getAnimation("move"), moving);
    EXPECT_EQ(root->getAnimation("none"), nullptr);

    for (Ref* ref : std::vector<Ref*>{root, holder, drawn, model, mesh, material, effect}) {
        ref->release();
    }
}

struct VisitLog {
    std::vector<std::string> visited;
    std::string prune;
    bool visit(Node* node) {
        visited.push_back(node->getId());
        return prune != node->getId();
    }
    bool visitWith(Node* node, int depthMark) {
        visited.push_back(std::string(node->getId()) + ":" + std::to_string(depthMark));
        return true;
    }
};

TEST_F(NodeTest, VisitsGoDepthFirstAndFalsePrunes) {
    Scene* scene = Scene::create();
    Node* a = scene->addNode("a");
    Node* b = scene->addNode("b");
    for (const char* id : {"a1", "a2"}) {
        Node* child = Node::create(id);
        a->addChild(child);
        child->release();
    }
    Node* a11 = Node::create("a11");
    a->getFirstChild()->addChild(a11);
    a11->release();
    Node* b1 = Node::create("b1");
    b->addChild(b1);
    b1->release();

    VisitLog log;
    scene->visit(&log, &VisitLog::visit);
    EXPECT_EQ(log.visited, (std::vector<std::string>{"a", "a1", "a11", "a2", "b", "b1"}));
    log.visited.clear();
    log.prune = "a1";
    scene->visit(&log, &VisitLog::visit);
    EXPECT_EQ(log.visited, (std::vector<std::string>{"a", "a1", "a2", "b", "b1"}));
    log.visited.clear();
    scene->visit(&log, &VisitLog::visitWith, 7);
    EXPECT_EQ(log.visited.front(), "a:7");
    EXPECT_EQ(log.visited.size(), 6u);

    static std::vector<std::string> seen;
    seen.clear();
    scene->visit(+[](Node* node) {
        seen.push_back(node->getId());
        return std::string(node->getId()) != "b";
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "a1", "a11", "a2", "b"}));
    scene->release();
}

TEST_F(NodeTest, TheVisibleNodeIteratorSkipsInvisibleSubtrees) {
    Scene* scene = Scene::create();
    Node* a = scene->addNode("a");
    Node* b = scene->addNode("b");
    Node* a1 = Node::create("a1");
    a->addChild(a1);
    a1->release();
    Node* a2 = Node::create("a2");
    a->addChild(a2);
    a2->release();
    a1->setEnabled(false);
    Node* hidden = Node::create("hidden");
    a1->addChild(hidden);
    hidden->release();

    // No active camera: every enabled node is visible.
    std::vector<std::string> order;
    scene->reset();
    while (Node* node = scene->getNext()) order.push_back(node->getId());
    EXPECT_EQ(order, (std::vector<std::string>{"a", "a2", "b"}));

    // With a camera looking down -z from the origin, nodes without drawables are visible only
    // when their bounds meet the frustum; a light makes a node visible anyway.
    Camera* camera = Camera::createPerspective(60.0f, 1.0f, 0.1f, 100.0f);
    Node* eye = Node::create("eye");
    eye->setCamera(camera);
    scene->setActiveCamera(camera);
    Light* light = Light::createDirectional(1.0f, 1.0f, 1.0f);
    b->setLight(light);
    order.clear();
    scene->reset();
    while (Node* node = scene->getNext()) order.push_back(node->getId());
    EXPECT_EQ(order, (std::vector<std::string>{"b"}));
    EXPECT_EQ(scene->getNext(), nullptr);

    for (Ref* ref : std::vector<Ref*>{eye, camera, light, scene}) ref->release();
}

TEST_F(NodeTest, SceneListFindsScenesById) {
    Scene* first = Scene::create("first");
    Scene* second = Scene::create("second");
    EXPECT_EQ(Scene::getScene("second"), second);
    EXPECT_EQ(Scene::getScene(nullptr), first);
    EXPECT_EQ(Scene::getScene("none"), nullptr);
    EXPECT_EQ(Scene::load("model.gpb"), nullptr);
    first->release();
    EXPECT_EQ(Scene::getScene(nullptr), second);
    second->release();
    EXPECT_EQ(Scene::getScene(nullptr), nullptr);
}

TEST_F(NodeTest, AClonedTreeHasItsOwnStateJointsSkinsAndRetargetedBindings) {
    Mesh* mesh = Mesh::createQuad(0.0f, 0.0f, 1.0f, 1.0f);
    mesh->setBoundingSphere(BoundingSphere(Vector3::zero(), 1.0f));
    Effect* effect = Effect::createFromSource("void main() {}", "void main() {}");
    Material* material = Material::create(effect);

    Node* root = Node::create("root");
    root->setTag("occluder", "1");
    root->setUserPointer(root);
    root->setEnabled(false);
    root->setTranslation(1.0f, 2.0f, 3.0f);
    Joint* hip = Joint::create("hip");
    Joint* knee = Joint::create("knee");
    Node* body = Node::create("body");
    root->addChild(hip);
    hip->addChild(knee);
    root->addChild(body);
    Matrix pose;
    Matrix::createTranslation(0.0f, -1.0f, 0.0f, &pose);
    knee->setInverseBindPose(pose);

    Model* model = Model::create(mesh);
    auto* skin = new MeshSkin();
    skin->setJointCount(2);
    skin->setJoint(hip, 0);
    skin->setJoint(knee, 1);
    skin->addRootJoint(hip);
    model->setSkin(skin);
    model->setMaterial(material);
    body->setDrawable(model);
    // A node getter bound by name on a node of the tree.
    MaterialParameter* lightDirection = material->getParameter("u_lightDirection");
    lightDirection->bindValue(knee, "&Node::getForwardVectorWorld");

    Camera* camera = Camera::createPerspective(45.0f, 1.0f, 1.0f, 10.0f);
    hip->setCamera(camera);
    Light* light = Light::createSpot(1.0f, 0.5f, 0.25f, 4.0f, 0.2f, 0.4f);
    knee->setLight(light);
    // Bindings that read the tree's camera and light.
    material->getParameter("u_lightColor")->bindValue(light, &Light::getColor);
    material->getParameter("u_fieldOfView")->bindValue(camera, &Camera::getFieldOfView);
    const Matrix rootWorld = root->getWorldMatrix();
    const BoundingSphere rootBounds = root->getBoundingSphere();

    Node* copy = root->clone();
    EXPECT_EQ(copy->getRefCount(), 1u);
    EXPECT_TRUE(copy->isEnabled());
    EXPECT_EQ(copy->getUserPointer(), nullptr);
    EXPECT_STREQ(copy->getTag("occluder"), "1");
    root->setTag("occluder", "2");
    EXPECT_STREQ(copy->getTag("occluder"), "1");
    EXPECT_TRUE(matricesNear(copy->getWorldMatrix(), toGlm(rootWorld)));
    EXPECT_EQ(copy->getBoundingSphere().radius, rootBounds.radius);

    Node* hipCopy = copy->findNode("hip");
    Node* kneeCopy = copy->findNode("knee");
    Node* bodyCopy = copy->findNode("body");
    ASSERT_TRUE(hipCopy != nullptr && kneeCopy != nullptr && bodyCopy != nullptr);
    EXPECT_EQ(kneeCopy->getType(), Node::JOINT);
    ASSERT_NE(kneeCopy->getInverseBindPose(), nullptr);
    EXPECT_TRUE(matricesNear(*kneeCopy->getInverseBindPose(), toGlm(pose)));

    auto* modelCopy = dynamic_cast<Model*>(bodyCopy->getDrawable());
    ASSERT_NE(modelCopy, nullptr);
    EXPECT_EQ(modelCopy->getMesh(), mesh);
    EXPECT_EQ(mesh->getRefCount(), 3u);
    MeshSkin* skinCopy = modelCopy->getSkin();
    ASSERT_TRUE(skinCopy != nullptr && skinCopy != skin);
    EXPECT_EQ(skinCopy->getModel(), modelCopy);
    EXPECT_EQ(skinCopy->getJoint(0u), hipCopy);
    EXPECT_EQ(skinCopy->getJoint(1u), kneeCopy);
    EXPECT_EQ(skinCopy->getRootJoints(), std::vector<Node*>{hipCopy});
    EXPECT_NE(modelCopy->getMaterial(), material);

    MaterialParameter* directionCopy = modelCopy->getMaterial()->getParameter("u_lightDirection");
    ASSERT_NE(directionCopy->getMethodBinding(), nullptr);
    EXPECT_EQ(directionCopy->getMethodBinding()->getBinding(), static_cast<Ref*>(kneeCopy));

    ASSERT_NE(hipCopy->getCamera(), nullptr);
    EXPECT_NE(hipCopy->getCamera(), camera);
    EXPECT_EQ(hipCopy->getCamera()->getNode(), hipCopy);
    EXPECT_EQ(hipCopy->getCamera()->getRefCount(), 1u);
    Material* materialCopy = modelCopy->getMaterial();
    EXPECT_EQ(materialCopy->getParameter("u_lightColor")->getMethodBinding()->getBinding(),
              static_cast<Ref*>(kneeCopy->getLight()));
    EXPECT_EQ(materialCopy->getParameter("u_fieldOfView")->getMethodBinding()->getBinding(),
              static_cast<Ref*>(hipCopy->getCamera()));
    ASSERT_NE(kneeCopy->getLight(), nullptr);
    EXPECT_EQ(kneeCopy->getLight()->getNode(), kneeCopy);
    EXPECT_FLOAT_EQ(kneeCopy->getLight()->getOuterAngle(), 0.4f);
    EXPECT_EQ(kneeCopy->getLight()->getRefCount(), 1u);

    // A joint outside the cloned subtree leaves its slot empty.
    Node* bodyOnly = body->clone();
    MeshSkin* partial = static_cast<Model*>(bodyOnly->getDrawable())->getSkin();
    EXPECT_EQ(partial->getJointCount(), 2u);
    EXPECT_EQ(partial->getJoint(0u), nullptr);
    EXPECT_EQ(partial->getMatrixPalette()[0].x, 1.0f);

    for (Ref* ref : std::vector<Ref*>{bodyOnly, copy, root, hip, knee, body, model, camera,
                                      light, material, effect, mesh}) {
        ref->release();
    }
}

}  // namespace
}  // namespace gameplay
