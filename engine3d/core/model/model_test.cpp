#include "engine3d/core/model/model.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine3d/core/effect/effect.h"
#include "engine3d/core/material/material.h"
#include "engine3d/core/material/pass.h"
#include "engine3d/core/material/technique.h"
#include "engine3d/core/model/joint.h"
#include "engine3d/core/model/mesh_skin.h"
#include "engine3d/core/scene/scene.h"
#include "engine3d/core/scene/scene_testing.h"
#include "engine3d/graphics/mesh.h"
#include "engine3d/testing/gl_recorder.h"
#include "engine3d/testing/gl_no_op.h"
#include "engine3d/testing/gl_reflecting.h"
#include "engine3d/core/material/material_parameter.h"

namespace gameplay {
namespace {

using testkit::GlCall;
using testkit::GlRecorder;
using testkit::toGlm;

using ModelTest = testkit::EngineNoOpTest;

const VertexFormat::Element kPositionOnly[] = {{VertexFormat::POSITION, 3}};

Material* plainMaterial() {
    Effect* effect = Effect::createFromSource("void main() {}", "void main() {}");
    Material* material = Material::create(effect);
    effect->release();
    return material;
}

// The draw calls recorded, as (name, mode, first-or-count, count-or-type, offset).
std::vector<std::vector<double>> drawsOf(const GlRecorder& recorder) {
    std::vector<std::vector<double>> draws;
    for (const GlCall& call : recorder.calls()) {
        if (call.name == "glDrawArrays" || call.name == "glDrawElements") draws.push_back(call.args);
    }
    return draws;
}

TEST_F(ModelTest, PartMaterialsFallBackOnTheSharedOneWithinTheSlotsLastSized) {
    Mesh* mesh = Mesh::createMesh(VertexFormat(kPositionOnly, 1), 4);
    mesh->addPart(Mesh::TRIANGLES, Mesh::INDEX16, 3);
    mesh->addPart(Mesh::TRIANGLES, Mesh::INDEX16, 3);
    Model* model = Model::create(mesh);
    Material* shared = plainMaterial();
    Material* own = plainMaterial();
    model->setMaterial(shared);

    EXPECT_EQ(model->getMaterial(-1), shared);
    EXPECT_EQ(model->getMaterial(0), shared);
    EXPECT_EQ(model->getMaterial(2), nullptr);
    EXPECT_FALSE(model->hasMaterial(1));
    model->setMaterial(own, 1);
    EXPECT_TRUE(model->hasMaterial(1));
    EXPECT_EQ(model->getMaterial(1), own);
    EXPECT_EQ(own->getRefCount(), 2u);
    // Out of range: no slot, nothing held.
    model->setMaterial(own, 5);
    EXPECT_EQ(own->getRefCount(), 2u);
    EXPECT_EQ(model->setMaterial("a.vert", "a.frag", nullptr, 5), nullptr);

    // A null material empties the part's slot and gives the reference back.
    model->setMaterial(static_cast<Material*>(nullptr), 1);
    EXPECT_EQ(own->getRefCount(), 1u);
    EXPECT_FALSE(model->hasMaterial(1));
    EXPECT_EQ(model->getMaterial(1), shared);

    // A part added later is not drawn until a material of its own sizes the slots again.
    mesh->addPart(Mesh::TRIANGLES, Mesh::INDEX8, 3);
    {
        GlRecorder recorder(GlRecorder::Forward::No);
        EXPECT_EQ(model->draw(), 3u);
        EXPECT_EQ(drawsOf(recorder).size(), 2u);
    }
    model->setMaterial(own, 2);
    {
        GlRecorder recorder(GlRecorder::Forward::No);
        model->draw();
        ASSERT_EQ(drawsOf(recorder).size(), 3u);
        EXPECT_EQ(drawsOf(recorder)[2][2], GL_UNSIGNED_BYTE);
    }
    for (Ref* ref : std::vector<Ref*>{model, shared, own, mesh}) ref->release();
}

TEST_F(ModelTest, DrawCallsOfPartsWholeMeshesAndWireframes) {
    Material* material = plainMaterial();
    Mesh* parted = Mesh::createMesh(VertexFormat(kPositionOnly, 1), 6);
    MeshPart* triangles = parted->addPart(Mesh::TRIANGLES, Mesh::INDEX16, 6);
    MeshPart* strip = parted->addPart(Mesh::TRIANGLE_STRIP, Mesh::INDEX32, 5);
    Model* partedModel = Model::create(parted);
    partedModel->setMaterial(material);

    Mesh* whole = Mesh::createMesh(VertexFormat(kPositionOnly, 1), 6);
    Model* wholeModel = Model::create(whole);
    wholeModel->setMaterial(material);

    struct Case {
        Model* model;
        bool wireframe;
        GLenum primitive;
        std::vector<std::vector<double>> draws;
        GLuint elementBuffer;
    };
    const double lineLoop = GL_LINE_LOOP;
    const std::vector<Case> cases = {
        {partedModel, false, 0,
         {{GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, 0}, {GL_TRIANGLE_STRIP, 5, GL_UNSIGNED_INT, 0}},
         0},
        {partedModel, true, 0,
         {{lineLoop, 3, GL_UNSIGNED_SHORT, 0},
          {lineLoop, 3, GL_UNSIGNED_SHORT, 6},
          {lineLoop, 3, GL_UNSIGNED_INT, 0},
          {lineLoop, 3, GL_UNSIGNED_INT, 4},
          {lineLoop, 3, GL_UNSIGNED_INT, 8}},
         0},
        {wholeModel, false, GL_TRIANGLES, {{GL_TRIANGLES, 0, 6}}, 0},
        {wholeModel, true, GL_TRIANGLES, {{lineLoop, 0, 3}, {lineLoop, 3, 3}}, 0},
        {wholeModel, true, GL_TRIANGLE_STRIP,
         {{lineLoop, 0, 3}, {lineLoop, 1, 3}, {lineLoop, 2, 3}, {lineLoop, 3, 3}}, 0},
        {wholeModel, true, GL_LINES, {{GL_LINES, 0, 6}}, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        if (c.primitive != 0) whole->setPrimitiveType(static_cast<Mesh::PrimitiveType>(c.primitive));
        GlRecorder recorder(GlRecorder::Forward::No);
        c.model->draw(c.wireframe);
        EXPECT_EQ(drawsOf(recorder), c.draws) << "case " << i;
        // Each pass binds its part's index buffer (or none) before drawing.
        std::vector<double> elementBuffers;
        for (const GlCall& call : recorder.callsNamed("glBindBuffer")) {
            if (call.args[0] == GL_ELEMENT_ARRAY_BUFFER) elementBuffers.push_back(call.args[1]);
        }
        const std::vector<double> expected =
            c.model == partedModel
                ? std::vector<double>{static_cast<double>(triangles->getIndexBuffer()),
                                      static_cast<double>(strip->getIndexBuffer())}
                : std::vector<double>{0.0};
        EXPECT_EQ(elementBuffers, expected) << "case " << i;
    }
    for (Ref* ref : std::vector<Ref*>{partedModel, wholeModel, parted, whole, material}) {
        ref->release();
    }
}

// Counts how often a pass asked for its value: once per full bind of the pass.
struct CountedColour : Ref {
    mutable int asked = 0;
    Vector4 colour() const {
        ++asked;
        return Vector4(1.0f, 0.5f, 0.25f, 1.0f);
    }
};

TEST_F(ModelTest, PartsSharingAOnePassMaterialBindItOnce) {
    setGlFunctions(&testkit::reflectingGlFunctions({{"u_colour", GL_FLOAT_VEC4, 1}},
                                                   {{"a_position", GL_FLOAT_VEC3, 1}}));
    Mesh* mesh = Mesh::createMesh(VertexFormat(kPositionOnly, 1), 3);
    for (int i = 0; i < 3; ++i) mesh->addPart(Mesh::TRIANGLES, Mesh::INDEX16, 3);
    Model* model = Model::create(mesh);
    auto* counted = new CountedColour();
    auto materialWithColour = [counted] {
        Material* material = plainMaterial();
        material->getParameter("u_colour")->bindValue(counted, &CountedColour::colour);
        return material;
    };
    Material* shared = materialWithColour();
    Material* own = materialWithColour();
    const struct {
        const char* materials;  // the material of each part: s shared, o own
        int binds;
    } cases[] = {{"sss", 1}, {"sos", 3}, {"sso", 2}, {"oss", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.materials);
        for (int i = 0; i < 3; ++i) model->setMaterial(c.materials[i] == 's' ? shared : own, i);
        counted->asked = 0;
        EXPECT_EQ(model->draw(), 3u);
        EXPECT_EQ(counted->asked, c.binds);
    }
    for (Ref* ref : std::vector<Ref*>{shared, own, model, mesh, counted}) ref->release();
    setGlFunctions(&testkit::noOpGlFunctions());
}

// A model node and two joints below a root, and the skin over them.
struct Skeleton {
    Node* root = Node::create("root");
    Node* modelNode = Node::create("model");
    Joint* hip = Joint::create("hip");
    Joint* knee = Joint::create("knee");
    Mesh* mesh = Mesh::createMesh(VertexFormat(kPositionOnly, 1), 3);
    Model* model = Model::create(mesh);
    MeshSkin* skin = new MeshSkin();

    Skeleton() {
        root->addChild(modelNode);
        root->addChild(hip);
        hip->addChild(knee);
        modelNode->setTranslation(0.5f, 0.0f, -1.0f);
        Matrix initial;
        Matrix::createScale(1.0f, 2.0f, 1.0f, &initial);
        modelNode->setInitialWorldMatrix(initial);
        hip->setTranslation(0.0f, 1.0f, 0.0f);
        hip->setRotation(Vector3(0.0f, 0.0f, 1.0f), 0.4f);
        knee->setTranslation(0.0f, 1.0f, 0.0f);
        Matrix pose;
        Matrix::createTranslation(0.0f, -1.0f, 0.0f, &pose);
        hip->setInverseBindPose(pose);
        Matrix::createTranslation(0.0f, -2.0f, 0.0f, &pose);
        knee->setInverseBindPose(pose);
        skin->setJointCount(2);
        skin->setJoint(hip, 0);
        skin->setJoint(knee, 1);
        model->setSkin(skin);
        modelNode->setDrawable(model);
    }
    ~Skeleton() {
        for (Ref* ref : std::vector<Ref*>{model, mesh, knee, hip, modelNode, root}) ref->release();
    }

    // The link matrix computed here: model space from the joint's bind pose.
    glm::mat4 link(Node* joint) const {
        return glm::inverse(toGlm(modelNode->getWorldMatrix())) * toGlm(joint->getWorldMatrix()) *
               toGlm(*joint->getInverseBindPose()) * toGlm(modelNode->getInitialWorldMatrix());
    }
};

::testing::AssertionResult rowsMatch(const Vector4* rows, const glm::mat4& link) {
    for (int r = 0; r < 3; ++r) {
        const float actual[4] = {rows[r].x, rows[r].y, rows[r].z, rows[r].w};
        for (int c = 0; c < 4; ++c) {
            if (std::fabs(actual[c] - link[c][r]) > 1e-4f) {
                return ::testing::AssertionFailure()
                       << "row " << r << " column " << c << " is " << actual[c] << ", expected "
                       << link[c][r];
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST_F(ModelTest, PaletteRowsAreTheLinkMatricesCachedUntilAJointMoves) {
    Skeleton s;
    ASSERT_EQ(s.skin->getMatrixPaletteSize(), 6u);
    const Vector4* palette = s.skin->getMatrixPalette();
    EXPECT_TRUE(rowsMatch(palette, s.link(s.hip)));
    EXPECT_TRUE(rowsMatch(palette + 3, s.link(s.knee)));

    // The model node moving alone leaves the joints' cached links as they were.
    const glm::mat4 hipBefore = s.link(s.hip);
    s.modelNode->translateX(3.0f);
    palette = s.skin->getMatrixPalette();
    EXPECT_TRUE(rowsMatch(palette, hipBefore));
    // A joint moving refreshes it and its descendants.
    s.hip->rotateZ(0.2f);
    palette = s.skin->getMatrixPalette();
    EXPECT_TRUE(rowsMatch(palette, s.link(s.hip)));
    EXPECT_TRUE(rowsMatch(palette + 3, s.link(s.knee)));

    // So does a new inverse bind pose, and a joint put into a slot.
    Matrix pose;
    Matrix::createTranslation(0.0f, -1.5f, 0.5f, &pose);
    s.knee->setInverseBindPose(pose);
    palette = s.skin->getMatrixPalette();
    EXPECT_TRUE(rowsMatch(palette + 3, s.link(s.knee)));
    s.skin->setJoint(s.knee, 0);
    palette = s.skin->getMatrixPalette();
    EXPECT_TRUE(rowsMatch(palette, s.link(s.knee)));
    s.skin->setJoint(s.hip, 0);

    // A joint of two skins is recomputed on every request.
    auto* second = new MeshSkin();
    second->setJointCount(1);
    second->setJoint(s.knee, 0);
    EXPECT_TRUE(s.knee->isMultiSkinLink());
    EXPECT_FALSE(s.hip->isMultiSkinLink());
    s.modelNode->translateY(1.0f);
    palette = s.skin->getMatrixPalette();
    EXPECT_TRUE(rowsMatch(palette + 3, s.link(s.knee)));
    // Emptied (or destroyed), a skin leaves its joints.
    second->setJointCount(0);
    EXPECT_FALSE(s.knee->isMultiSkinLink());
    EXPECT_EQ(second->getMatrixPalette(), nullptr);
    EXPECT_EQ(second->getMatrixPaletteSize(), 0u);
    second->setJointCount(1);
    second->setJoint(s.knee, 0);
    delete second;
    EXPECT_FALSE(s.knee->isMultiSkinLink());
}

TEST_F(ModelTest, AnEmptyJointSlotKeepsIdentityRows) {
    Skeleton s;
    s.skin->setJointCount(3);
    s.skin->setJoint(s.knee, 1);
    EXPECT_EQ(s.skin->getJointIndex(s.knee), 1u);
    EXPECT_EQ(s.skin->getJointIndex(s.hip), static_cast<unsigned int>(-1));
    EXPECT_EQ(s.skin->getJoint("knee"), s.knee);
    const Vector4* palette = s.skin->getMatrixPalette();
    EXPECT_TRUE(rowsMatch(palette, glm::mat4(1.0f)));
    EXPECT_TRUE(rowsMatch(palette + 3, s.link(s.knee)));
    EXPECT_TRUE(rowsMatch(palette + 6, glm::mat4(1.0f)));
    // Setting a joint count again leaves the old joint: the hip is in no skin now.
    EXPECT_FALSE(s.hip->isMultiSkinLink());
}

TEST_F(ModelTest, AJointFindsItsSceneThroughItsSkinsModel) {
    Skeleton s;
    Scene* scene = Scene::create("stage");
    Node* holder = Node::create("holder");
    scene->addNode(holder);
    // The joint's own tree is in no scene; the model's node is.
    holder->addChild(s.modelNode);
    EXPECT_EQ(s.hip->getScene(), scene);
    EXPECT_EQ(s.root->getScene(), nullptr);

    // A joint whose skin went with its model falls back on its own tree.
    s.modelNode->setDrawable(nullptr);
    s.model->setSkin(nullptr);
    EXPECT_EQ(s.hip->getScene(), nullptr);
    holder->release();
    scene->release();
}

TEST_F(ModelTest, ADestroyedJointLeavesAnEmptySlot) {
    Skeleton s;
    Joint* extra = Joint::create("extra");
    s.skin->setJointCount(1);
    s.skin->setJoint(extra, 0);
    s.skin->addRootJoint(extra);
    extra->release();
    EXPECT_EQ(s.skin->getJoint(0u), nullptr);
    EXPECT_TRUE(s.skin->getRootJoints().empty());
    EXPECT_TRUE(rowsMatch(s.skin->getMatrixPalette(), glm::mat4(1.0f)));
}

}  // namespace
}  // namespace gameplay
