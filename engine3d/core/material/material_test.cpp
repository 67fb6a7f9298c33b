#include "engine3d/core/material/material.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine3d/core/effect/effect.h"
#include "engine3d/core/effect/vertex_attribute_binding.h"
#include "engine3d/core/material/material_parameter.h"
#include "engine3d/core/material/material_testing.h"
#include "engine3d/core/material/pass.h"
#include "engine3d/core/material/technique.h"
#include "engine3d/core/model/mesh_skin.h"
#include "engine3d/core/model/model.h"
#include "engine3d/core/scene/camera.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/node_clone_context.h"
#include "engine3d/core/scene/scene.h"
#include "engine3d/graphics/graphics_testing.h"
#include "engine3d/graphics/mesh.h"

namespace gameplay {
namespace {

using testkit::GlCall;
using testkit::GlRecorder;
using testkit::MaterialTest;
using testkit::uploadedFloats;

// A pass over the test shaders with extra lines.
std::string flatPass(const std::string& id, const std::string& extra = "") {
    return "        pass " + id +
           "\n        {\n            vertexShader = bindings.vert\n"
           "            fragmentShader = flat.frag\n" +
           extra + "        }\n";
}

std::vector<std::string> techniqueIds(const Material* material) {
    std::vector<std::string> ids;
    for (unsigned int i = 0; i < material->getTechniqueCount(); ++i) {
        ids.push_back(material->getTechniqueByIndex(i)->getId());
    }
    return ids;
}

TEST_F(MaterialTest, EachTechniqueIsFollowedByAOnePassPickingTechnique) {
    Material* material = materialFrom("material m\n{\n    technique a\n    {\n" + flatPass("p1") +
                                      flatPass("p2", "            defines = SKINNING;OCCLUDER\n") +
                                      "    }\n    technique b\n    {\n" + flatPass("q") +
                                      "    }\n}\n");
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(techniqueIds(material),
              (std::vector<std::string>{"a", "color_picking", "b", "color_picking"}));
    EXPECT_STREQ(material->getTechnique()->getId(), "a");
    EXPECT_EQ(material->getTechnique("a")->getPassCount(), 2u);
    EXPECT_STREQ(material->getTechnique("a")->getPassByIndex(1)->getId(), "p2");

    for (unsigned int i : {1u, 3u}) {
        Technique* picking = material->getTechniqueByIndex(i);
        ASSERT_EQ(picking->getPassCount(), 1u);
        Effect* effect = picking->getPassByIndex(0)->getEffect();
        ASSERT_NE(effect, nullptr);
        EXPECT_NE(effect->getUniform("u_diffuseColor"), nullptr);
        // The mirrored vertex shader keeps its uniforms.
        EXPECT_NE(effect->getUniform("u_worldViewProjectionMatrix"), nullptr);
    }
    // The first picking technique mirrors a's last pass, with its defines.
    EXPECT_STREQ(material->getTechniqueByIndex(1)->getPassByIndex(0)->getId(), "p2");

    material->setTechnique("color_picking");
    EXPECT_EQ(material->getTechnique(), material->getTechniqueByIndex(1));
    material->setTechnique("none");
    EXPECT_EQ(material->getTechnique(), material->getTechniqueByIndex(1));

    EXPECT_TRUE(material->isDefined("OCCLUDER"));
    EXPECT_TRUE(material->isDefined("SKINNING"));
    EXPECT_FALSE(material->isDefined(""));
    EXPECT_FALSE(material->isDefined("SKINNING;OCCLUDER"));
    material->release();
}

// Adds a define that the flat fragment shader needs to compile, and notes each pass.
std::string requireColorDefine(Pass* pass, void* cookie) {
    static_cast<std::vector<std::string>*>(cookie)->push_back(pass->getId());
    return "HAS_COLOR";
}

TEST_F(MaterialTest, ThePassCallbackAddsDefinesToEveryPassReadFromTheFile) {
    shaders().write("needs_define.frag",
                    "precision highp float;\n#ifndef HAS_COLOR\nthis does not compile\n#endif\n"
                    "void main() { gl_FragColor = vec4(1.0); }\n");
    shaders().write("callback.material",
                    "material m\n{\n    technique t\n    {\n        pass p\n        {\n"
                    "            vertexShader = bindings.vert\n"
                    "            fragmentShader = needs_define.frag\n            defines = A\n"
                    "        }\n        pass q\n        {\n"
                    "            vertexShader = bindings.vert\n"
                    "            fragmentShader = needs_define.frag\n        }\n    }\n}\n");
    EXPECT_EQ(Material::create("callback.material"), nullptr);
    std::vector<std::string> passes;
    Material* material = Material::create("callback.material", &requireColorDefine, &passes);
    ASSERT_NE(material, nullptr);
    // Called for the file's passes, not for their picking copies.
    EXPECT_EQ(passes, (std::vector<std::string>{"p", "q"}));
    EXPECT_TRUE(material->isDefined("A"));
    EXPECT_FALSE(material->isDefined("HAS_COLOR"));
    material->release();
}

TEST_F(MaterialTest, FilesThatAreNotMaterialsOrWhosePassFailsGiveNone) {
    const std::string cases[] = {
        "technique t\n{\n" + flatPass("p") + "}\n",
        "material m\n{\n    technique a\n    {\n" + flatPass("p") +
            "    }\n    technique b\n    {\n        pass p\n        {\n"
            "            vertexShader = bindings.vert\n            fragmentShader = missing.frag\n"
            "        }\n    }\n}\n",
        "material m\n{\n    technique a\n    {\n        pass p\n        {\n"
        "            vertexShader = bindings.vert\n        }\n    }\n}\n",
    };
    for (const std::string& text : cases) {
        EXPECT_EQ(materialFrom(text), nullptr) << text;
    }
    EXPECT_EQ(Material::create("nowhere.material"), nullptr);
    EXPECT_EQ(Material::create("bindings.vert", "missing.frag", nullptr), nullptr);
}

TEST_F(MaterialTest, SamplersTakeTheirWrapAndFilterModesFromTheFile) {
    const std::string texture = testkit::materialFile("texcoords256.png");
    struct Case {
        const char* lines;
        GLint wrapS, wrapT, minFilter, magFilter;
    };
    const Case cases[] = {
        {"wrapS = CLAMP", GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_LINEAR, GL_LINEAR},
        {"wrapS = REPEAT\n wrapT = repeat", GL_REPEAT, GL_CLAMP_TO_EDGE, GL_LINEAR, GL_LINEAR},
        {"wrapT = REPEAT\n minFilter = NEAREST\n magFilter = NEAREST", GL_CLAMP_TO_EDGE, GL_REPEAT,
         GL_NEAREST, GL_NEAREST},
        {"minFilter = nearest", GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_LINEAR, GL_LINEAR},
        {"mipmap = true", GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR},
        {"mipmap = true\n minFilter = LINEAR_MIPMAP_LINEAR", GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE,
         GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
    };
    for (const Case& c : cases) {
        Material* material = materialFrom(
            "material m\n{\n    sampler u_diffuseTexture\n    {\n        path = " + texture +
            "\n        " + c.lines + "\n    }\n    technique t\n    {\n" + flatPass("p") +
            "    }\n}\n");
        ASSERT_NE(material, nullptr) << c.lines;
        Texture::Sampler* sampler = material->getParameter("u_diffuseTexture")->getSampler();
        ASSERT_NE(sampler, nullptr) << c.lines;
        sampler->bind();
        GLint values[4] = {};
        const GLenum names[4] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_MIN_FILTER,
                                 GL_TEXTURE_MAG_FILTER};
        for (int i = 0; i < 4; ++i) glGetTexParameteriv(GL_TEXTURE_2D, names[i], &values[i]);
        EXPECT_EQ(values[0], c.wrapS) << c.lines;
        EXPECT_EQ(values[1], c.wrapT) << c.lines;
        EXPECT_EQ(values[2], c.minFilter) << c.lines;
        EXPECT_EQ(values[3], c.magFilter) << c.lines;
        material->release();
    }

    // A sampler without a path (or one naming no file), or without an id, is skipped; a file
    // that is no image leaves the parameter empty.
    Material* skipped = materialFrom(
        "material m\n{\n    sampler u_a\n    {\n        wrapS = REPEAT\n    }\n"
        "    sampler\n    {\n        path = " + texture + "\n    }\n"
        "    sampler u_b\n    {\n        path = bindings.vert\n    }\n"
        "    sampler u_c\n    {\n        path = missing.png\n    }\n"
        "    technique t\n    {\n" + flatPass("p") + "    }\n}\n");
    ASSERT_NE(skipped, nullptr);
    EXPECT_EQ(skipped->getParameterCount(), 1u);
    EXPECT_STREQ(skipped->getParameterByIndex(0)->getName(), "u_b");
    EXPECT_EQ(skipped->getParameterByIndex(0)->getType(), MaterialParameter::NONE);
    skipped->release();
}

// A node with a model of a quad under the material, in a scene with a camera.
struct DrawnQuad {
    Scene* scene = Scene::create();
    Node* node = scene->addNode("quad");
    Mesh* mesh = Mesh::createQuad(-1.0f, -1.0f, 2.0f, 2.0f);
    Model* model = Model::create(mesh);
    Camera* camera = Camera::createPerspective(60.0f, 1.0f, 0.5f, 50.0f);
    Node* eye = scene->addNode("eye");

    explicit DrawnQuad(Material* material) {
        eye->setTranslation(0.0f, 0.0f, 4.0f);
        eye->setCamera(camera);
        scene->setActiveCamera(camera);
        model->setMaterial(material);
        node->setTranslation(0.5f, 0.0f, 0.0f);
        node->setDrawable(model);
    }
    ~DrawnQuad() {
        for (Ref* ref : std::vector<Ref*>{model, mesh, camera, scene}) ref->release();
    }
};

std::vector<float> uploadedMatrix(const GlRecorder& recorder, GLint location) {
    for (const GlCall& call : recorder.callsNamed("glUniformMatrix4fv")) {
        if (call.args[0] == location) return uploadedFloats(call, 16);
    }
    return {};
}

std::vector<float> asFloats(const Matrix& m) {
    return std::vector<float>(m.m, m.m + 16);
}

TEST_F(MaterialTest, AutomaticBindingsReadTheNodeBoundAtDrawTime) {
    Material* material = materialFrom(
        "material m\n{\n    u_worldViewProjectionMatrix = WORLD_VIEW_PROJECTION_MATRIX\n"
        "    u_color = 1, 0, 0, 1\n    technique t\n    {\n" + flatPass("p") + "    }\n}\n");
    ASSERT_NE(material, nullptr);
    // Only the colour until a node is bound.
    EXPECT_EQ(material->getParameterCount(), 1u);

    DrawnQuad quad(material);
    EXPECT_EQ(material->getParameterCount(), 2u);
    MaterialParameter* wvp = material->getParameter("u_worldViewProjectionMatrix");
    ASSERT_NE(wvp->getMethodBinding(), nullptr);
    EXPECT_TRUE(wvp->getMethodBinding()->isAutomatic());
    const GLint location = quad.model->getMaterial()
                               ->getTechnique()
                               ->getPassByIndex(0)
                               ->getEffect()
                               ->getUniform("u_worldViewProjectionMatrix")
                               ->getLocation();
    {
        GlRecorder recorder;
        quad.model->draw();
        EXPECT_EQ(uploadedMatrix(recorder, location), asFloats(quad.node->getWorldViewProjectionMatrix()));
    }
    // Another node bound later is read from then on.
    Node* other = quad.scene->addNode("other");
    other->setTranslation(0.0f, 3.0f, -2.0f);
    material->setNodeBinding(other);
    {
        GlRecorder recorder;
        quad.model->draw();
        EXPECT_EQ(uploadedMatrix(recorder, location), asFloats(other->getWorldViewProjectionMatrix()));
    }
    // A model that outlives its node reads no node when drawn.
    quad.scene->removeNode(quad.node);
    {
        GlRecorder recorder;
        quad.model->draw();
        EXPECT_EQ(uploadedMatrix(recorder, location), asFloats(Matrix::identity()));
    }
    material->release();
}

TEST_F(MaterialTest, BindingsWithoutANodeUploadIdentityZeroAndNoPalette) {
    Material* material = materialFrom(
        "material m\n{\n    u_worldViewProjectionMatrix = WORLD_VIEW_PROJECTION_MATRIX\n"
        "    u_inverseTransposeWorldMatrix = INVERSE_TRANSPOSE_WORLD_MATRIX\n"
        "    u_cameraPosition = CAMERA_WORLD_POSITION\n"
        "    u_ambientColor = SCENE_AMBIENT_COLOR\n"
        "    u_matrixPalette = MATRIX_PALETTE\n"
        "    u_color = NOT_A_BINDING\n"
        "    technique t\n    {\n" + flatPass("p") + "    }\n}\n");
    ASSERT_NE(material, nullptr);
    DrawnQuad quad(material);
    quad.scene->setAmbientColor(0.1f, 0.2f, 0.3f);
    Effect* effect = material->getTechnique()->getPassByIndex(0)->getEffect();
    auto locationOf = [&](const char* name) { return effect->getUniform(name)->getLocation(); };
    auto vec3Of = [&](const GlRecorder& recorder, const char* name) {
        // A vector by value goes through the single-value call.
        for (const GlCall& call : recorder.callsNamed("glUniform3f")) {
            if (call.args[0] == locationOf(name)) {
                return std::vector<float>{static_cast<float>(call.args[1]),
                                          static_cast<float>(call.args[2]),
                                          static_cast<float>(call.args[3])};
            }
        }
        return std::vector<float>();
    };
    {
        GlRecorder recorder;
        quad.model->draw();
        EXPECT_EQ(vec3Of(recorder, "u_ambientColor"), (std::vector<float>{0.1f, 0.2f, 0.3f}));
        EXPECT_EQ(vec3Of(recorder, "u_cameraPosition"), (std::vector<float>{0.0f, 0.0f, 4.0f}));
        // A model without a skin: no palette.
        EXPECT_EQ(recorder.count("glUniform4fv"), 1u);
        EXPECT_EQ(recorder.callsNamed("glUniform4fv")[0].args[1], 0.0);
    }
    // The unmatched text left an empty parameter, which uploads nothing.
    EXPECT_EQ(material->getParameter("u_color")->getType(), MaterialParameter::NONE);

    material->setNodeBinding(nullptr);
    {
        GlRecorder recorder;
        quad.model->draw();
        EXPECT_EQ(uploadedMatrix(recorder, locationOf("u_worldViewProjectionMatrix")),
                  asFloats(Matrix::identity()));
        EXPECT_EQ(uploadedMatrix(recorder, locationOf("u_inverseTransposeWorldMatrix")),
                  asFloats(Matrix::identity()));
        EXPECT_EQ(vec3Of(recorder, "u_ambientColor"), std::vector<float>(3, 0.0f));
        EXPECT_EQ(vec3Of(recorder, "u_cameraPosition"), std::vector<float>(3, 0.0f));
        ASSERT_EQ(recorder.count("glUniform4fv"), 1u);
        EXPECT_EQ(recorder.callsNamed("glUniform4fv")[0].args[1], 0.0);
    }
    material->release();
}

// Normals of a node follow its own world matrix only: a node scaled to zero (no inverse) binds
// the identity whichever node was drawn before it, and a node drawn again after another keeps
// its own result until it moves.
TEST_F(MaterialTest, InverseTransposeWorldMatrixIsEachNodesOwnAndIdentityWhenSingular) {
    const std::string text =
        "material m\n{\n    u_inverseTransposeWorldMatrix = INVERSE_TRANSPOSE_WORLD_MATRIX\n"
        "    u_color = 1, 0, 0, 1\n    technique t\n    {\n" + flatPass("p") + "    }\n}\n";
    Material* material = materialFrom(text);
    Material* flatMaterial = materialFrom(text);
    ASSERT_NE(material, nullptr);
    ASSERT_NE(flatMaterial, nullptr);
    DrawnQuad quad(material);
    quad.node->setRotation(Vector3(0.3f, 1.0f, 0.2f), 0.7f);
    quad.node->setScale(2.0f, 0.5f, 1.5f);
    Node* flat = quad.scene->addNode("flat");
    flat->setScale(0.0f);
    Model* flatModel = Model::create(quad.mesh);
    flatModel->setMaterial(flatMaterial);
    flat->setDrawable(flatModel);

    auto expectedOf = [](const Node* node) {
        Matrix inverse;
        EXPECT_TRUE(node->getWorldMatrix().invert(&inverse));
        inverse.transpose();
        return asFloats(inverse);
    };
    const GLint location = material->getTechnique()->getPassByIndex(0)->getEffect()
                               ->getUniform("u_inverseTransposeWorldMatrix")->getLocation();
    auto drawn = [&](Model* model) {
        GlRecorder recorder;
        model->draw();
        return uploadedMatrix(recorder, location);
    };
    for (bool flatFirst : {false, true}) {
        SCOPED_TRACE(flatFirst);
        if (flatFirst) {
            EXPECT_EQ(drawn(flatModel), asFloats(Matrix::identity()));
            EXPECT_EQ(drawn(quad.model), expectedOf(quad.node));
        } else {
            EXPECT_EQ(drawn(quad.model), expectedOf(quad.node));
            EXPECT_EQ(drawn(flatModel), asFloats(Matrix::identity()));
        }
        // The other node's draw in between leaves each result as it was.
        EXPECT_EQ(drawn(quad.model), expectedOf(quad.node));
        EXPECT_EQ(asFloats(flat->getInverseTransposeWorldMatrix()), asFloats(Matrix::identity()));
        // A move is seen at the next draw.
        quad.node->rotateY(0.4f);
        EXPECT_EQ(drawn(quad.model), expectedOf(quad.node));
    }
    // Scaled back from zero, the flat node draws its true normals.
    flat->setScale(1.0f, 3.0f, 1.0f);
    EXPECT_EQ(drawn(flatModel), expectedOf(flat));

    flatModel->release();
    flatMaterial->release();
    material->release();
}

// Binds the names it owns and notes every name it is offered.
class NamingResolver : public RenderState::AutoBindingResolver {
  public:
    NamingResolver(std::string owned, std::vector<std::string>& offers)
        : _owned(std::move(owned)), _offers(offers) {}
    bool resolveAutoBinding(const char* autoBinding, Node* node,
                            MaterialParameter* parameter) override {
        _offers.push_back(_owned + ":" + autoBinding);
        if (_owned != autoBinding) return false;
        parameter->bindValue(node, "&Node::getTranslationWorld");
        return true;
    }

  private:
    std::string _owned;
    std::vector<std::string>& _offers;
};

TEST_F(MaterialTest, ResolversAreOfferedEachBindingFirstInRegistrationOrder) {
    std::vector<std::string> offers;
    NamingResolver first("WORLD_MATRIX", offers);
    NamingResolver second("CUSTOM", offers);
    Material* material = Material::create("bindings.vert", "flat.frag", nullptr);
    ASSERT_NE(material, nullptr);
    material->setParameterAutoBinding("u_a", "CUSTOM");
    material->setParameterAutoBinding("u_b", RenderState::WORLD_MATRIX);
    material->setParameterAutoBinding("u_c", RenderState::NONE);
    Node* node = Node::create("n");
    material->setNodeBinding(node);
    EXPECT_EQ(offers, (std::vector<std::string>{"WORLD_MATRIX:CUSTOM", "CUSTOM:CUSTOM",
                                                "WORLD_MATRIX:WORLD_MATRIX"}));
    // Both ended as node getters; marked automatic.
    for (const char* name : {"u_a", "u_b"}) {
        MethodBinding* binding = material->getParameter(name)->getMethodBinding();
        ASSERT_NE(binding, nullptr) << name;
        EXPECT_EQ(binding->getBinding(), static_cast<Ref*>(node));
        EXPECT_TRUE(binding->isAutomatic());
    }
    EXPECT_STREQ(RenderState::autoBindingToString(RenderState::SCENE_AMBIENT_COLOR),
                 "SCENE_AMBIENT_COLOR");
    EXPECT_STREQ(RenderState::autoBindingToString(static_cast<RenderState::AutoBinding>(40)), "");
    material->release();
    node->release();
}

TEST_F(MaterialTest, StateOfMaterialAndPassCombineAndAnotherMaterialRestoresIt) {
    Material* blended = materialFrom(
        "material m\n{\n    renderState\n    {\n        blend = true\n    }\n"
        "    technique t\n    {\n" +
        flatPass("p", "            renderState\n            {\n                depthTest = true\n"
                      "            }\n") +
        "    }\n}\n");
    Material* plain = materialFrom("material m\n{\n    technique t\n    {\n" + flatPass("p") +
                                   "    }\n}\n", "plain.material");
    ASSERT_TRUE(blended != nullptr && plain != nullptr);
    Pass* blendedPass = blended->getTechnique()->getPassByIndex(0);
    Pass* plainPass = plain->getTechnique()->getPassByIndex(0);
    auto countOf = [](const GlRecorder& recorder, const char* name, GLenum capability) {
        int n = 0;
        for (const GlCall& call : recorder.callsNamed(name)) n += call.args[0] == capability;
        return n;
    };
    GlRecorder recorder;
    blendedPass->bind();
    EXPECT_EQ(countOf(recorder, "glEnable", GL_BLEND), 1);
    EXPECT_EQ(countOf(recorder, "glEnable", GL_DEPTH_TEST), 1);
    EXPECT_TRUE(glIsEnabled(GL_BLEND) && glIsEnabled(GL_DEPTH_TEST));
    blendedPass->unbind();
    recorder.clear();
    blendedPass->bind();
    EXPECT_EQ(recorder.count("glEnable"), 0u);
    plainPass->bind();
    EXPECT_EQ(countOf(recorder, "glDisable", GL_BLEND), 1);
    EXPECT_EQ(countOf(recorder, "glDisable", GL_DEPTH_TEST), 1);
    EXPECT_FALSE(glIsEnabled(GL_BLEND) || glIsEnabled(GL_DEPTH_TEST));
    blended->release();
    plain->release();
}

TEST_F(MaterialTest, AClonedMaterialSharesEffectsButNotAutomaticBindingsOrVertexLayouts) {
    Material* material = materialFrom(
        "material m\n{\n    u_worldViewProjectionMatrix = WORLD_VIEW_PROJECTION_MATRIX\n"
        "    u_color = 0, 1, 0, 1\n    technique t\n    {\n" +
        flatPass("p", "            renderState\n            {\n                cullFace = true\n"
                      "            }\n") +
        "    }\n}\n");
    ASSERT_NE(material, nullptr);
    DrawnQuad quad(material);
    Pass* pass = material->getTechnique()->getPassByIndex(0);
    ASSERT_NE(pass->getVertexAttributeBinding(), nullptr);

    // The pass and its vertex layout hold the effect; the copy's pass adds one.
    const unsigned int holders = pass->getEffect()->getRefCount();
    NodeCloneContext context;
    Material* copy = material->clone(context);
    Pass* passCopy = copy->getTechnique()->getPassByIndex(0);
    EXPECT_EQ(passCopy->getEffect(), pass->getEffect());
    EXPECT_EQ(pass->getEffect()->getRefCount(), holders + 1);
    EXPECT_EQ(passCopy->getVertexAttributeBinding(), nullptr);
    EXPECT_EQ(techniqueIds(copy), techniqueIds(material));
    EXPECT_STREQ(copy->getTechnique()->getId(), "t");
    EXPECT_TRUE(passCopy->getStateBlock()->getCullFace());
    // The automatic binding stays a map entry until the copy has a node.
    EXPECT_EQ(copy->getParameterCount(), 1u);
    EXPECT_STREQ(copy->getParameterByIndex(0)->getName(), "u_color");
    EXPECT_TRUE(context.getClonedMethodBindings().empty());

    Model* model = Model::create(quad.mesh);
    model->setMaterial(copy);
    EXPECT_NE(passCopy->getVertexAttributeBinding(), nullptr);
    Node* node = Node::create("copy");
    node->setDrawable(model);
    EXPECT_EQ(copy->getParameter("u_worldViewProjectionMatrix")->getMethodBinding()->getBinding(),
              static_cast<Ref*>(copy));
    for (Ref* ref : std::vector<Ref*>{node, model, copy, material}) ref->release();
}

}  // namespace
}  // namespace gameplay
