#include "engine3d/core/material/material_parameter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine3d/core/animation/animation_value.h"
#include "engine3d/core/effect/effect.h"
#include "engine3d/core/material/material_testing.h"
#include "engine3d/core/material/render_state.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/node_clone_context.h"
#include "engine3d/graphics/graphics_testing.h"

namespace gameplay {
namespace {

using testkit::GlCall;
using testkit::GlRecorder;

using MaterialParameterTest = testkit::MaterialTest;

// One uniform of every kind a parameter uploads, all in use.
constexpr const char* kUniformsFragment = R"(precision highp float;
uniform float u_float;
uniform float u_floats[3];
uniform int u_int;
uniform vec2 u_vec2;
uniform vec3 u_vec3;
uniform vec4 u_vec4s[2];
uniform mat4 u_matrix;
uniform sampler2D u_sampler;
uniform sampler2D u_samplers[2];
void main() {
    gl_FragColor = vec4(u_float + u_floats[2] + float(u_int) + u_vec2.x + u_vec3.x + u_vec4s[1].x +
                        u_matrix[3].x) + texture2D(u_sampler, vec2(0.5)) +
                   texture2D(u_samplers[0], vec2(0.5)) + texture2D(u_samplers[1], vec2(0.5));
}
)";

Effect* uniformsEffect() {
    return Effect::createFromSource("attribute vec4 a_position;\nvoid main() { gl_Position = a_position; }\n",
                                    kUniformsFragment);
}

TEST_F(MaterialParameterTest, EachSetterStoresItsTypeAndBindUploadsThroughItsCall) {
    Effect* effect = uniformsEffect();
    ASSERT_NE(effect, nullptr);
    Texture::Sampler* sampler = Texture::Sampler::create(testkit::materialFile("rgb.png").c_str());
    ASSERT_NE(sampler, nullptr);
    const float floats[3] = {1.0f, 2.0f, 3.0f};
    const Vector4 vectors[2] = {Vector4(1, 2, 3, 4), Vector4(5, 6, 7, 8)};
    Texture::Sampler* samplers[2] = {sampler, sampler};

    struct Case {
        const char* uniform;
        std::function<void(MaterialParameter&)> set;
        MaterialParameter::Type type;
        unsigned int count;
        const char* call;
        double callCount;  // the count argument of an array call; -1 for a single value
    };
    const Case cases[] = {
        {"u_float", [](MaterialParameter& p) { p.setValue(2.5f); }, MaterialParameter::FLOAT, 1,
         "glUniform1f", -1},
        {"u_floats", [&](MaterialParameter& p) { p.setValue(floats, 3); },
         MaterialParameter::FLOAT_ARRAY, 3, "glUniform1fv", 3},
        {"u_floats", [&](MaterialParameter& p) { p.setFloatArray(floats, 2, true); },
         MaterialParameter::FLOAT_ARRAY, 2, "glUniform1fv", 2},
        {"u_int", [](MaterialParameter& p) { p.setValue(7); }, MaterialParameter::INT, 1,
         "glUniform1i", -1},
        {"u_vec2", [](MaterialParameter& p) { p.setVector2(Vector2(1, 2)); },
         MaterialParameter::VECTOR2, 1, "glUniform2fv", 1},
        {"u_vec3", [](MaterialParameter& p) { p.setValue(Vector3(1, 2, 3)); },
         MaterialParameter::VECTOR3, 1, "glUniform3fv", 1},
        {"u_vec4s", [&](MaterialParameter& p) { p.setValue(vectors, 2); },
         MaterialParameter::VECTOR4, 2, "glUniform4fv", 2},
        {"u_matrix", [](MaterialParameter& p) { p.setValue(Matrix::identity()); },
         MaterialParameter::MATRIX, 1, "glUniformMatrix4fv", 1},
        {"u_sampler", [&](MaterialParameter& p) { p.setValue(sampler); },
         MaterialParameter::SAMPLER, 1, "glUniform1i", -1},
        {"u_samplers", [&](MaterialParameter& p) { p.setValue(samplers, 2); },
         MaterialParameter::SAMPLER_ARRAY, 2, "glUniform1iv", 2},
    };
    for (const Case& c : cases) {
        MaterialParameter* parameter = MaterialParameter::create(c.uniform);
        c.set(*parameter);
        EXPECT_EQ(parameter->getType(), c.type) << c.uniform;
        EXPECT_EQ(parameter->getCount(), c.count) << c.uniform;
        effect->bind();
        GlRecorder recorder;
        parameter->bind(effect);
        const std::vector<GlCall> calls = recorder.callsNamed(c.call);
        ASSERT_EQ(calls.size(), 1u) << c.uniform;
        EXPECT_EQ(calls[0].args[0], effect->getUniform(c.uniform)->getLocation()) << c.uniform;
        if (c.callCount >= 0) {
            EXPECT_EQ(calls[0].args[1], c.callCount) << c.uniform;
        }
        parameter->release();
    }

    // A single vector is the parameter's own copy; an array given by pointer is the caller's.
    MaterialParameter* parameter = MaterialParameter::create("u_vec3");
    Vector3 value(1, 2, 3);
    parameter->setValue(value);
    value.x = 9.0f;
    effect->bind();
    {
        GlRecorder recorder;
        parameter->bind(effect);
        EXPECT_EQ(testkit::uploadedFloats(recorder.callsNamed("glUniform3fv")[0], 3),
                  (std::vector<float>{1, 2, 3}));
    }
    // A name the effect lacks, or no value: nothing uploaded.
    parameter->clearValue();
    MaterialParameter* missing = MaterialParameter::create("u_absent");
    missing->setValue(1.0f);
    {
        GlRecorder recorder;
        parameter->bind(effect);
        missing->bind(effect);
        for (const std::string& name : recorder.names()) {
            EXPECT_NE(name.rfind("glUniform", 0), 0u) << name;
        }
    }
    missing->release();
    parameter->release();
    sampler->release();
    effect->release();
}

TEST_F(MaterialParameterTest, AParameterFindsItsUniformAgainInAnotherEffect) {
    Effect* first = uniformsEffect();
    // The same uniform at another location: declared after another one in use.
    Effect* second = Effect::createFromSource(
        "attribute vec4 a_position;\nvoid main() { gl_Position = a_position; }\n",
        "precision highp float;\nuniform vec4 u_a;\nuniform vec4 u_b;\nuniform vec4 u_c;\n"
        "uniform float u_float;\nvoid main() { gl_FragColor = u_a + u_b + u_c + vec4(u_float); }\n");
    ASSERT_TRUE(first != nullptr && second != nullptr);
    MaterialParameter* parameter = MaterialParameter::create("u_float");
    parameter->setValue(1.0f);
    for (Effect* effect : {first, second, second, first}) {
        effect->bind();
        GlRecorder recorder;
        parameter->bind(effect);
        ASSERT_EQ(recorder.count("glUniform1f"), 1u);
        EXPECT_EQ(recorder.callsNamed("glUniform1f")[0].args[0],
                  effect->getUniform("u_float")->getLocation());
    }
    // An effect made after another was freed is never taken for it.
    const std::uint64_t firstSerial = first->getSerial();
    first->release();
    Effect* third = uniformsEffect();
    ASSERT_NE(third, nullptr);
    EXPECT_NE(third->getSerial(), firstSerial);
    third->bind();
    {
        GlRecorder recorder;
        parameter->bind(third);
        ASSERT_EQ(recorder.count("glUniform1f"), 1u);
        EXPECT_EQ(recorder.callsNamed("glUniform1f")[0].args[0],
                  third->getUniform("u_float")->getLocation());
    }
    parameter->release();
    second->release();
    third->release();
}

TEST_F(MaterialParameterTest, AnUnusedNameIsAskedForOncePerEffectAndAProgramMadeCurrentOnce) {
    Effect* first = uniformsEffect();
    Effect* second = uniformsEffect();
    ASSERT_TRUE(first != nullptr && second != nullptr);
    MaterialParameter* unused = MaterialParameter::create("u_notInTheProgram");
    unused->setValue(2.0f);
    MaterialParameter* used = MaterialParameter::create("u_float");
    used->setValue(1.0f);
    const struct {
        Effect* effect;
        std::size_t lookups;  // glGetUniformLocation calls
        std::size_t programs;  // glUseProgram calls
        bool resync;  // StateBlock::resetRenderState first
    } draws[] = {
        {first, 1, 1, false},
        {first, 0, 0, false},
        {first, 0, 0, false},
        {second, 1, 1, false},  // another effect: asked again
        {first, 1, 1, false},
        {first, 0, 1, true},  // the program record is resynchronised
    };
    for (const auto& draw : draws) {
        if (draw.resync) RenderState::StateBlock::resetRenderState();
        GlRecorder recorder;
        draw.effect->bind();
        unused->bind(draw.effect);
        used->bind(draw.effect);
        EXPECT_EQ(recorder.count("glGetUniformLocation"), draw.lookups);
        EXPECT_EQ(recorder.count("glUseProgram"), draw.programs);
        // Nothing is written for the unused name; the used one is written every time.
        EXPECT_EQ(recorder.count("glUniform1f"), 1u);
    }
    unused->release();
    used->release();
    first->release();
    second->release();
}

TEST_F(MaterialParameterTest, SamplerArraysHoldAReferenceOnEachSampler) {
    Texture::Sampler* a = Texture::Sampler::create(testkit::materialFile("rgb.png").c_str());
    Texture::Sampler* b = Texture::Sampler::create(testkit::materialFile("grey.png").c_str());
    ASSERT_TRUE(a != nullptr && b != nullptr);
    Texture::Sampler* pair[2] = {a, b};
    MaterialParameter* parameter = MaterialParameter::create("u_samplers");
    parameter->setValue(pair, 2);
    EXPECT_EQ(a->getRefCount(), 2u);
    EXPECT_EQ(b->getRefCount(), 2u);
    EXPECT_EQ(parameter->getSampler(1), b);
    EXPECT_EQ(parameter->getSampler(2), nullptr);
    parameter->setValue(1.0f);
    EXPECT_EQ(a->getRefCount(), 1u);
    EXPECT_EQ(b->getRefCount(), 1u);
    EXPECT_EQ(parameter->getSampler(0), nullptr);

    // An owned array is copied into a clone, which outlives the original.
    parameter->setSamplerArray(pair, 2, true);
    MaterialParameter* copy = MaterialParameter::create("u_samplers");
    NodeCloneContext context;
    parameter->cloneInto(copy, context);
    parameter->release();
    EXPECT_EQ(copy->getSampler(0), a);
    EXPECT_EQ(a->getRefCount(), 2u);
    copy->release();
    a->release();
    b->release();
}

TEST_F(MaterialParameterTest, AnimatedIntsBlendAsFloatsAndTruncate) {
    MaterialParameter* parameter = MaterialParameter::create("u_int");
    parameter->setValue(1);
    ASSERT_EQ(parameter->getAnimationPropertyComponentCount(MaterialParameter::ANIMATE_UNIFORM), 1u);
    EXPECT_EQ(parameter->getAnimationPropertyComponentCount(2), 0u);
    AnimationValue value(1);
    value.setFloat(0, 4.0f);
    parameter->setAnimationPropertyValue(MaterialParameter::ANIMATE_UNIFORM, &value, 0.5f);
    AnimationValue read(1);
    parameter->getAnimationPropertyValue(MaterialParameter::ANIMATE_UNIFORM, &read);
    EXPECT_EQ(read.getFloat(0), 2.0f);
    value.setFloat(0, 1e30f);
    parameter->setAnimationPropertyValue(MaterialParameter::ANIMATE_UNIFORM, &value, 1.0f);
    parameter->getAnimationPropertyValue(MaterialParameter::ANIMATE_UNIFORM, &read);
    EXPECT_EQ(read.getFloat(0), 2147483647.0f);

    // Vectors animate component by component, written into the caller's array.
    Vector3 positions[2] = {Vector3(0, 0, 0), Vector3(2, 2, 2)};
    parameter->setValue(positions, 2);
    EXPECT_EQ(parameter->getAnimationPropertyComponentCount(MaterialParameter::ANIMATE_UNIFORM), 6u);
    AnimationValue target(6);
    for (unsigned int i = 0; i < 6; ++i) target.setFloat(i, 4.0f);
    parameter->setAnimationPropertyValue(MaterialParameter::ANIMATE_UNIFORM, &target, 0.25f);
    EXPECT_EQ(positions[0].x, 1.0f);
    EXPECT_EQ(positions[1].z, 2.5f);
    // A value sized for fewer components than the parameter now has writes only those.
    AnimationValue shorter(1);
    shorter.setFloat(0, 0.0f);
    parameter->setAnimationPropertyValue(MaterialParameter::ANIMATE_UNIFORM, &shorter, 1.0f);
    EXPECT_EQ(positions[0].x, 0.0f);
    EXPECT_EQ(positions[0].y, 1.0f);
    parameter->setValue(Matrix::identity());
    EXPECT_EQ(parameter->getAnimationPropertyComponentCount(MaterialParameter::ANIMATE_UNIFORM), 0u);
    parameter->release();
}

TEST_F(MaterialParameterTest, ClonesShareReferencedArraysAndCopyOwnedOnes) {
    float shared[2] = {1.0f, 2.0f};
    NodeCloneContext context;
    struct Case {
        const char* name;
        std::function<void(MaterialParameter&)> set;
        bool sameStorage;
    };
    const Case cases[] = {
        {"referenced floats", [&](MaterialParameter& p) { p.setValue(shared, 2); }, true},
        {"owned floats", [&](MaterialParameter& p) { p.setFloatArray(shared, 2, true); }, false},
        {"referenced single vector",
         [&](MaterialParameter& p) { p.setValue(reinterpret_cast<const Vector2*>(shared), 1); },
         false},
    };
    for (const Case& c : cases) {
        MaterialParameter* source = MaterialParameter::create("u");
        MaterialParameter* copy = MaterialParameter::create("u");
        c.set(*source);
        source->cloneInto(copy, context);
        EXPECT_EQ(copy->getType(), source->getType()) << c.name;
        EXPECT_EQ(copy->getCount(), source->getCount()) << c.name;
        // The storage is seen through animation: writing the source shows in a shared copy.
        AnimationValue value(2);
        value.setFloat(0, 5.0f);
        value.setFloat(1, 6.0f);
        source->setAnimationPropertyValue(MaterialParameter::ANIMATE_UNIFORM, &value, 1.0f);
        AnimationValue read(2);
        copy->getAnimationPropertyValue(MaterialParameter::ANIMATE_UNIFORM, &read);
        EXPECT_EQ(read.getFloat(0) == 5.0f, c.sameStorage) << c.name;
        source->release();
        copy->release();
        shared[0] = 1.0f;
        shared[1] = 2.0f;
    }

    // A method binding is cloned over the same object and recorded for retargeting.
    Node* node = Node::create("n");
    node->setTranslation(1.0f, 2.0f, 3.0f);
    MaterialParameter* bound = MaterialParameter::create("u_vec3");
    bound->bindValue(node, "&Node::getTranslationWorld");
    ASSERT_NE(bound->getMethodBinding(), nullptr);
    bound->bindValue(node, "&Node::getNothing");
    ASSERT_NE(bound->getMethodBinding(), nullptr);
    MaterialParameter* copy = MaterialParameter::create("u_vec3");
    bound->cloneInto(copy, context);
    EXPECT_EQ(copy->getMethodBinding()->getBinding(), static_cast<Ref*>(node));
    EXPECT_FALSE(copy->getMethodBinding()->isAutomatic());
    EXPECT_EQ(context.getClonedMethodBindings().at(bound->getMethodBinding()),
              copy->getMethodBinding());
    // Another class's object leaves it reading nothing.
    MaterialParameter* other = MaterialParameter::create("x");
    copy->getMethodBinding()->setBinding(other);
    EXPECT_EQ(copy->getMethodBinding()->getBinding(), nullptr);
    for (Ref* ref : std::vector<Ref*>{other, copy, bound, node}) ref->release();
}

}  // namespace
}  // namespace gameplay
