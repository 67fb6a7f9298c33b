#include "engine3d/core/effect/vertex_attribute_binding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine3d/core/effect/effect.h"
#include "engine3d/graphics/mesh.h"
#include "engine3d/testing/engine_state.h"
#include "engine3d/testing/gl_recorder.h"
#include "gpu/offscreen_target.h"

namespace gameplay {
namespace {

using testkit::GlRecorder;

// A vertex shader over the given attribute declarations whose colour shows them all.
Effect* effectWith(const std::string& attributes, const std::string& colour) {
    const std::string vertex = attributes +
                               "attribute vec3 a_position;\nvarying vec4 v_colour;\n"
                               "void main() { v_colour = " +
                               colour + "; gl_Position = vec4(a_position, 1.0); }\n";
    const char* fragment =
        "precision mediump float;\nvarying vec4 v_colour;\n"
        "void main() { gl_FragColor = v_colour; }\n";
    return Effect::createFromSource(vertex.c_str(), fragment);
}

const VertexFormat::Element kLitTextured[] = {{VertexFormat::POSITION, 3},
                                              {VertexFormat::NORMAL, 3},
                                              {VertexFormat::TEXCOORD0, 2}};

// The pointers the binding's bind set, by attribute location: (offset from `base`, stride).
std::map<int, std::pair<std::intptr_t, int>> pointersOf(const GlRecorder& recorder,
                                                        const void* base) {
    std::map<int, std::pair<std::intptr_t, int>> pointers;
    for (const auto& call : recorder.callsNamed("glVertexAttribPointer")) {
        pointers[static_cast<int>(call.args[0])] = {
            static_cast<std::intptr_t>(call.args[5]) - reinterpret_cast<std::intptr_t>(base),
            static_cast<int>(call.args[4])};
    }
    return pointers;
}

class VertexAttributeBindingTest : public ::testing::Test {
  protected:
    void SetUp() override { testkit::resetEngineState(); }
    void TearDown() override {
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glUseProgram(0);
        testkit::resetEngineState();
    }
};

TEST_F(VertexAttributeBindingTest, OffsetsAdvanceOverEveryElement) {
    Effect* all = effectWith("attribute vec3 a_normal;\nattribute vec2 a_texCoord;\n",
                             "vec4(a_normal, a_texCoord.x)");
    Effect* noNormal = effectWith("attribute vec2 a_texCoord;\n", "vec4(a_texCoord, 0.0, 1.0)");
    ASSERT_NE(all, nullptr);
    ASSERT_NE(noNormal, nullptr);
    std::vector<float> vertices(8 * 3);
    const VertexFormat format(kLitTextured, 3);
    for (Effect* effect : {all, noNormal}) {
        VertexAttributeBinding* binding =
            VertexAttributeBinding::create(format, vertices.data(), effect);
        ASSERT_NE(binding, nullptr);
        GlRecorder recorder;
        binding->bind();
        std::map<int, std::pair<std::intptr_t, int>> expected = {
            {effect->getVertexAttribute("a_position"), {0, 32}},
            {effect->getVertexAttribute("a_texCoord"), {24, 32}}};
        if (effect == all) expected[effect->getVertexAttribute("a_normal")] = {12, 32};
        EXPECT_EQ(pointersOf(recorder, vertices.data()), expected);
        binding->unbind();
        EXPECT_EQ(recorder.count("glDisableVertexAttribArray"), expected.size());
        binding->release();
    }
    all->release();
    noNormal->release();
}

TEST_F(VertexAttributeBindingTest, TextureCoordinateNames) {
    const struct {
        const char* declarations;
        const char* colour;
        VertexFormat::Usage usage;
        const char* bound;  // null: nothing bound for the element
    } cases[] = {
        {"attribute vec2 a_texCoord;\nattribute vec2 a_texCoord0;\n",
         "vec4(a_texCoord, a_texCoord0)", VertexFormat::TEXCOORD0, "a_texCoord"},
        {"attribute vec2 a_texCoord0;\n", "vec4(a_texCoord0, 0.0, 1.0)", VertexFormat::TEXCOORD0,
         "a_texCoord0"},
        {"attribute vec2 a_texCoord;\nattribute vec2 a_texCoord3;\n",
         "vec4(a_texCoord, a_texCoord3)", VertexFormat::TEXCOORD3, "a_texCoord3"},
        {"attribute vec2 a_texCoord;\n", "vec4(a_texCoord, 0.0, 1.0)", VertexFormat::TEXCOORD3,
         nullptr},
        // The third-party spelling is not the engine's.
        {"attribute vec2 a_texcoord0;\n", "vec4(a_texcoord0, 0.0, 1.0)", VertexFormat::TEXCOORD0,
         nullptr},
    };
    for (const auto& c : cases) {
        Effect* effect = effectWith(c.declarations, c.colour);
        ASSERT_NE(effect, nullptr) << c.declarations;
        const VertexFormat::Element elements[] = {{VertexFormat::POSITION, 3}, {c.usage, 2}};
        float vertices[5] = {};
        VertexAttributeBinding* binding =
            VertexAttributeBinding::create(VertexFormat(elements, 2), vertices, effect);
        GlRecorder recorder;
        binding->bind();
        std::map<int, std::pair<std::intptr_t, int>> expected = {
            {effect->getVertexAttribute("a_position"), {0, 20}}};
        if (c.bound != nullptr) expected[effect->getVertexAttribute(c.bound)] = {12, 20};
        EXPECT_EQ(pointersOf(recorder, vertices), expected) << c.declarations;
        binding->unbind();
        binding->release();
        effect->release();
    }
}

TEST_F(VertexAttributeBindingTest, MeshBindingsAreSharedAndBindInOneCall) {
    Effect* effect = effectWith("attribute vec3 a_normal;\n", "vec4(a_normal, 1.0)");
    Mesh* mesh = Mesh::createQuad(0, 0, 1, 1);
    VertexAttributeBinding* first = VertexAttributeBinding::create(mesh, effect);
    VertexAttributeBinding* second = VertexAttributeBinding::create(mesh, effect);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->getRefCount(), 2u);
    EXPECT_EQ(mesh->getRefCount(), 2u);
    EXPECT_EQ(effect->getRefCount(), 2u);

    GlRecorder recorder;
    first->bind();
    EXPECT_EQ(recorder.names(), std::vector<std::string>{"glBindVertexArrayOES"});
    first->unbind();
    EXPECT_EQ(recorder.callsNamed("glBindVertexArrayOES").back().args, std::vector<double>{0});

    // Once both are released the pair builds a new binding.
    first->release();
    second->release();
    EXPECT_EQ(mesh->getRefCount(), 1u);
    EXPECT_EQ(recorder.count("glDeleteVertexArraysOES"), 1u);
    recorder.clear();
    VertexAttributeBinding* rebuilt = VertexAttributeBinding::create(mesh, effect);
    EXPECT_EQ(recorder.count("glGenVertexArraysOES"), 1u);
    EXPECT_EQ(rebuilt->getRefCount(), 1u);
    rebuilt->release();
    mesh->release();
    effect->release();
}

TEST_F(VertexAttributeBindingTest, ClientBindingsSetTheirPointersOnEveryBind) {
    Effect* effect = effectWith("", "vec4(1.0)");
    float vertices[9] = {};
    const VertexFormat::Element position[] = {{VertexFormat::POSITION, 3}};
    VertexAttributeBinding* binding =
        VertexAttributeBinding::create(VertexFormat(position, 1), vertices, effect);
    GLint slots = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &slots);
    // Slots the device lacks are ignored, not written past the table.
    binding->setVertexAttribPointer(static_cast<GLuint>(slots), 2, GL_FLOAT, GL_FALSE, 0, vertices);
    binding->setVertexAttribPointer(1000000u, 2, GL_FLOAT, GL_FALSE, 0, vertices);
    GlRecorder recorder;
    for (int i = 0; i < 2; ++i) {
        binding->bind();
        binding->unbind();
    }
    EXPECT_EQ(recorder.count("glVertexAttribPointer"), 2u);
    EXPECT_EQ(recorder.count("glEnableVertexAttribArray"), 2u);
    EXPECT_EQ(recorder.count("glDisableVertexAttribArray"), 2u);
    EXPECT_EQ(recorder.count("glBindVertexArrayOES"), 0u);
    EXPECT_EQ(recorder.callsNamed("glBindBuffer").at(0).args,
              (std::vector<double>{GL_ARRAY_BUFFER, 0}));
    binding->release();
    effect->release();
}

TEST_F(VertexAttributeBindingTest, NoBindingWithoutAttributeSlotsOrArrays) {
    Effect* effect = effectWith("", "vec4(1.0)");
    Mesh* mesh = Mesh::createQuad(0, 0, 1, 1);
    {
        // A device without attribute slots (the no-op table answers 0 to every query).
        GlRecorder recorder(GlRecorder::Forward::No);
        EXPECT_EQ(VertexAttributeBinding::create(mesh, effect), nullptr);
        EXPECT_EQ(recorder.count("glGenVertexArraysOES"), 0u);
    }
    {
        // A driver that makes no vertex array object.
        GlRecorder recorder;
        recorder.refuseWhen([](const testkit::GlCall& call) {
            return call.name == "glGenVertexArraysOES";
        });
        EXPECT_EQ(VertexAttributeBinding::create(mesh, effect), nullptr);
        EXPECT_EQ(recorder.count("glGenVertexArraysOES"), 1u);
    }
    EXPECT_EQ(mesh->getRefCount(), 1u);
    EXPECT_EQ(effect->getRefCount(), 1u);
    EXPECT_EQ(VertexAttributeBinding::create(nullptr, effect), nullptr);
    EXPECT_EQ(VertexAttributeBinding::create(mesh, nullptr), nullptr);
    mesh->release();
    effect->release();
}

TEST_F(VertexAttributeBindingTest, MeshAndClientBindingsDrawTheSamePixels) {
    auto made = norvaso::gpu::OffscreenTarget::create(16, 16);
    ASSERT_TRUE(made.isSuccess());
    const norvaso::gpu::OffscreenTarget& target = made.value;
    target.bind();
    Effect* effect = effectWith("attribute vec3 a_normal;\nattribute vec2 a_texCoord;\n",
                                "vec4(a_texCoord, a_normal.z * 0.5, 1.0)");
    ASSERT_NE(effect, nullptr);
    Mesh* mesh = Mesh::createQuad(-1, -1, 2, 2);
    const float vertices[] = {-1, 1, 0, 0, 0, 1, 0, 1,  -1, -1, 0, 0, 0, 1, 0, 0,
                              1,  1, 0, 0, 0, 1, 1, 1,  1,  -1, 0, 0, 0, 1, 1, 0};

    norvaso::gpu::RgbaImage pictures[2];
    for (int i = 0; i < 2; ++i) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        VertexAttributeBinding* binding =
            i == 0 ? VertexAttributeBinding::create(mesh, effect)
                   : VertexAttributeBinding::create(mesh->getVertexFormat(),
                                                    const_cast<float*>(vertices), effect);
        ASSERT_NE(binding, nullptr);
        effect->bind();
        binding->bind();
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        binding->unbind();
        binding->release();
        ASSERT_TRUE(target.readRgba(pictures[i]).success);
    }
    EXPECT_EQ(pictures[0].pixels, pictures[1].pixels);
    // The texture coordinates reach the picture: red grows to the right, green to the top.
    const std::uint8_t* bottomLeft = pictures[0].pixel(0, 15);
    const std::uint8_t* topRight = pictures[0].pixel(15, 0);
    EXPECT_LT(bottomLeft[0], 16);
    EXPECT_GT(topRight[0], 239);
    EXPECT_GT(topRight[1], 239);
    EXPECT_NEAR(topRight[2], 128, 1);
    mesh->release();
    effect->release();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace
}  // namespace gameplay
