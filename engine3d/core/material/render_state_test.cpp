#include "engine3d/core/material/render_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine3d/testing/engine_state.h"
#include "engine3d/testing/gl_recorder.h"
#include "gpu/offscreen_target.h"

namespace gameplay {
namespace {

using StateBlock = RenderState::StateBlock;
using testkit::GlRecorder;

// Each test runs with a fresh default block over the process's context, which a test leaves at
// the OpenGL ES defaults again.
class RenderStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testkit::resetEngineState();
        RenderState::initialize();
        StateBlock::resetRenderState();
        _block = StateBlock::create();
    }
    void TearDown() override {
        _block->release();
        StateBlock::resetRenderState();
        testkit::resetEngineState();
    }

    StateBlock* _block = nullptr;
};

TEST_F(RenderStateTest, EachSetterSetsItsBitOnlyAwayFromTheDefaultAndBindsAlone) {
    struct Case {
        const char* name;
        std::int64_t bit;
        const char* call;  // that binding the state alone makes; restoring makes it too
        std::function<void(StateBlock&)> change;
        std::function<void(StateBlock&)> back;
    };
    const Case cases[] = {
        {"blend", 0x001, "glEnable", [](StateBlock& b) { b.setBlend(true); },
         [](StateBlock& b) { b.setBlend(false); }},
        {"blend src", 0x002, "glBlendFunc",
         [](StateBlock& b) { b.setBlendSrc(RenderState::BLEND_SRC_ALPHA); },
         [](StateBlock& b) { b.setBlendSrc(RenderState::BLEND_ONE); }},
        {"blend dst", 0x002, "glBlendFunc",
         [](StateBlock& b) { b.setBlendDst(RenderState::BLEND_ONE_MINUS_SRC_ALPHA); },
         [](StateBlock& b) { b.setBlendDst(RenderState::BLEND_ZERO); }},
        {"cull face", 0x004, "glEnable", [](StateBlock& b) { b.setCullFace(true); },
         [](StateBlock& b) { b.setCullFace(false); }},
        {"depth test", 0x008, "glEnable", [](StateBlock& b) { b.setDepthTest(true); },
         [](StateBlock& b) { b.setDepthTest(false); }},
        {"depth write", 0x010, "glDepthMask", [](StateBlock& b) { b.setDepthWrite(false); },
         [](StateBlock& b) { b.setDepthWrite(true); }},
        {"depth function", 0x020, "glDepthFunc",
         [](StateBlock& b) { b.setDepthFunction(RenderState::DEPTH_LEQUAL); },
         [](StateBlock& b) { b.setDepthFunction(RenderState::DEPTH_LESS); }},
        {"cull side", 0x040, "glCullFace",
         [](StateBlock& b) { b.setCullFaceSide(RenderState::CULL_FACE_SIDE_FRONT); },
         [](StateBlock& b) { b.setCullFaceSide(RenderState::CULL_FACE_SIDE_BACK); }},
        {"stencil test", 0x080, "glEnable", [](StateBlock& b) { b.setStencilTest(true); },
         [](StateBlock& b) { b.setStencilTest(false); }},
        {"stencil write", 0x100, "glStencilMask", [](StateBlock& b) { b.setStencilWrite(0x0F); },
         [](StateBlock& b) { b.setStencilWrite(0xFFFFFFFF); }},
        {"stencil ref", 0x200, "glStencilFunc",
         [](StateBlock& b) { b.setStencilFunction(RenderState::STENCIL_ALWAYS, 1, 0xFFFFFFFF); },
         [](StateBlock& b) { b.setStencilFunction(RenderState::STENCIL_ALWAYS, 0, 0xFFFFFFFF); }},
        {"stencil mask", 0x200, "glStencilFunc",
         [](StateBlock& b) { b.setStencilFunction(RenderState::STENCIL_ALWAYS, 0, 1); },
         [](StateBlock& b) { b.setStencilFunction(RenderState::STENCIL_ALWAYS, 0, 0xFFFFFFFF); }},
        {"stencil op", 0x400, "glStencilOp",
         [](StateBlock& b) {
             b.setStencilOperation(RenderState::STENCIL_OP_KEEP, RenderState::STENCIL_OP_KEEP,
                                   RenderState::STENCIL_OP_INCR);
         },
         [](StateBlock& b) {
             b.setStencilOperation(RenderState::STENCIL_OP_KEEP, RenderState::STENCIL_OP_KEEP,
                                   RenderState::STENCIL_OP_KEEP);
         }},
        {"front face", 0x800, "glFrontFace",
         [](StateBlock& b) { b.setFrontFace(RenderState::FRONT_FACE_CW); },
         [](StateBlock& b) { b.setFrontFace(RenderState::FRONT_FACE_CCW); }},
    };
    EXPECT_EQ(_block->getBits(), 0);
    GlRecorder recorder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change(*_block);
        EXPECT_EQ(_block->getBits(), c.bit);
        // Alone in its block, the state is set and put back with its own call and no other,
        // whichever group of states it is visited with.
        recorder.clear();
        _block->bind();
        StateBlock::restore(0);
        const std::string call = c.call;
        EXPECT_EQ(recorder.names(),
                  (std::vector<std::string>{call, call == "glEnable" ? "glDisable" : call}));
        c.back(*_block);
        EXPECT_EQ(_block->getBits(), 0);
    }
}

TEST_F(RenderStateTest, TextStatesParseWithTheirFallbacks) {
    struct Case {
        const char* name;
        const char* value;
        std::function<long long(const StateBlock&)> read;
        long long expected;
        std::int64_t bits;
    };
    const auto blendSrc = [](const StateBlock& b) {
        return static_cast<long long>(b.getBlendSrc());
    };
    const auto blendDst = [](const StateBlock& b) {
        return static_cast<long long>(b.getBlendDst());
    };
    const auto cullSide = [](const StateBlock& b) {
        return static_cast<long long>(b.getCullFaceSide());
    };
    const auto stencilFunc = [](const StateBlock& b) {
        return static_cast<long long>(b.getStencilFunction());
    };
    const Case cases[] = {
        {"blend", "", [](const StateBlock& b) { return static_cast<long long>(b.getBlend()); }, 1,
         0x001},
        {"blend", "TrUe", [](const StateBlock& b) { return static_cast<long long>(b.getBlend()); },
         1, 0x001},
        {"blend", "true ", [](const StateBlock& b) { return static_cast<long long>(b.getBlend()); },
         0, 0},
        {"blend", "yes", [](const StateBlock& b) { return static_cast<long long>(b.getBlend()); },
         0, 0},
        {"Blend", "true", [](const StateBlock& b) { return static_cast<long long>(b.getBlend()); },
         0, 0},
        {"blendSrc", "src_alpha", blendSrc, GL_SRC_ALPHA, 0x002},
        {"srcBlend", "ONE_MINUS_CONSTANT_ALPHA", blendSrc, GL_ONE_MINUS_CONSTANT_ALPHA, 0x002},
        {"blendSrc", "nonsense", blendSrc, GL_ONE, 0},
        {"dstBlend", "zero", blendDst, GL_ZERO, 0},
        {"blendDst", "nonsense", blendDst, GL_ONE, 0x002},  // falls back to ONE, not to its default
        {"cullFace", "true",
         [](const StateBlock& b) { return static_cast<long long>(b.getCullFace()); }, 1, 0x004},
        {"cullFaceSide", "front", cullSide, GL_FRONT, 0x040},
        {"cullFaceSide", "front_and_back", cullSide, GL_FRONT_AND_BACK, 0x040},
        {"cullFaceSide", "sideways", cullSide, GL_BACK, 0},
        {"frontFace", "cw",
         [](const StateBlock& b) { return static_cast<long long>(b.getFrontFace()); }, GL_CW,
         0x800},
        {"depthTest", "TRUE",
         [](const StateBlock& b) { return static_cast<long long>(b.getDepthTest()); }, 1, 0x008},
        {"depthWrite", "false",
         [](const StateBlock& b) { return static_cast<long long>(b.getDepthWrite()); }, 0, 0x010},
        {"depthFunc", "lequal",
         [](const StateBlock& b) { return static_cast<long long>(b.getDepthFunction()); },
         GL_LEQUAL, 0x020},
        {"depthFunc", "sometimes",
         [](const StateBlock& b) { return static_cast<long long>(b.getDepthFunction()); }, GL_LESS,
         0},
        {"stencilTest", "true",
         [](const StateBlock& b) { return static_cast<long long>(b.getStencilTest()); }, 1, 0x080},
        {"stencilWrite", "15",
         [](const StateBlock& b) { return static_cast<long long>(b.getStencilWrite()); }, 15,
         0x100},
        {"stencilWrite", "abc",
         [](const StateBlock& b) { return static_cast<long long>(b.getStencilWrite()); }, 0, 0x100},
        {"stencilFunc", "equal", stencilFunc, GL_EQUAL, 0x200},
        {"stencilFunc", "sometimes", stencilFunc, GL_ALWAYS, 0},
        {"stencilFuncRef", "-3",
         [](const StateBlock& b) { return static_cast<long long>(b.getStencilFunctionRef()); }, -3,
         0x200},
        {"stencilFuncRef", "abc",
         [](const StateBlock& b) { return static_cast<long long>(b.getStencilFunctionRef()); }, 0,
         0},
        {"stencilFuncMask", "255",
         [](const StateBlock& b) { return static_cast<long long>(b.getStencilFunctionMask()); },
         255, 0x200},
        {"stencilOpSfail", "replace",
         [](const StateBlock& b) { return static_cast<long long>(b.getStencilOpSfail()); },
         GL_REPLACE, 0x400},
        {"stencilOpDpfail", "incr_wrap",
         [](const StateBlock& b) { return static_cast<long long>(b.getStencilOpDpfail()); },
         GL_INCR_WRAP, 0x400},
        {"stencilOpDppass", "bogus",
         [](const StateBlock& b) { return static_cast<long long>(b.getStencilOpDppass()); },
         GL_KEEP, 0},
        {"unknownState", "true",
         [](const StateBlock& b) { return static_cast<long long>(b.getBits()); }, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = '" + c.value + "'");
        StateBlock* block = StateBlock::create();
        block->setState(c.name, c.value);
        EXPECT_EQ(c.read(*block), c.expected);
        EXPECT_EQ(block->getBits(), c.bits);
        block->release();
    }
    // A partial stencil key recomputes its bit from all three values.
    _block->setState("stencilFuncRef", "2");
    _block->setState("stencilFuncRef", "0");
    EXPECT_EQ(_block->getBits(), 0);
    _block->setState("stencilOpSfail", "zero");
    _block->setState("stencilOpSfail", "keep");
    EXPECT_EQ(_block->getBits(), 0);
    _block->setState(nullptr, "true");
    _block->setState("blend", nullptr);
    EXPECT_EQ(_block->getBits(), 0x001);
}

TEST_F(RenderStateTest, BindingAndRestoringIssueOnlyTheCallsThatChangeState) {
    GlRecorder recorder;
    _block->setCullFace(true);
    _block->bind();
    _block->bind();
    EXPECT_EQ(recorder.names(), std::vector<std::string>{"glEnable"});
    EXPECT_EQ(recorder.calls()[0].args[0], GL_CULL_FACE);
    EXPECT_EQ(StateBlock::getDefault()->getBits(), 0x004);

    recorder.clear();
    StateBlock::restore(0);
    EXPECT_EQ(recorder.names(), std::vector<std::string>{"glDisable"});
    EXPECT_EQ(StateBlock::getDefault()->getBits(), 0);
    recorder.clear();
    StateBlock::restore(0);
    EXPECT_TRUE(recorder.calls().empty());

    StateBlock::enableDepthWrite();
    EXPECT_TRUE(recorder.calls().empty());
    StateBlock* noDepthWrite = StateBlock::create();
    noDepthWrite->setDepthWrite(false);
    noDepthWrite->bind();
    recorder.clear();
    StateBlock::enableDepthWrite();
    EXPECT_EQ(recorder.names(), std::vector<std::string>{"glDepthMask"});
    EXPECT_EQ(StateBlock::getDefault()->getBits(), 0);
    noDepthWrite->release();

    // Binding another block restores what the first changed and it does not set.
    StateBlock* blending = StateBlock::create();
    blending->setBlend(true);
    _block->bind();
    recorder.clear();
    blending->bind();
    EXPECT_EQ(recorder.names(), (std::vector<std::string>{"glDisable", "glEnable"}));
    blending->release();

    recorder.clear();
    StateBlock::resetRenderState();
    EXPECT_EQ(recorder.names(), (std::vector<std::string>{
                                    "glDisable", "glBlendFunc", "glDisable", "glCullFace",
                                    "glFrontFace", "glDisable", "glDepthMask", "glDepthFunc",
                                    "glDisable", "glStencilMask", "glStencilFunc", "glStencilOp"}));
    EXPECT_EQ(StateBlock::getDefault()->getBits(), 0);
}

GLint glInteger(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// glGetIntegerv gives an all-ones mask as the largest int.
bool maskAgrees(GLenum name, GLuint mirror) {
    const GLint value = glInteger(name);
    return static_cast<GLuint>(value) == mirror || (mirror > 0x7FFFFFFFu && value == 0x7FFFFFFF);
}

// The driver's own state agrees with the mirror after every kind of call, on a framebuffer with
// stencil bits (the driver clamps the reference to them).
TEST_F(RenderStateTest, TheDriverAgreesWithTheMirror) {
    auto target = norvaso::gpu::OffscreenTarget::create(2, 2);
    ASSERT_TRUE(target.isSuccess());
    target.value.bind();
    _block->setBlend(true);
    _block->setBlendSrc(RenderState::BLEND_SRC_ALPHA);
    _block->setBlendDst(RenderState::BLEND_ONE_MINUS_SRC_ALPHA);
    _block->setCullFace(true);
    _block->setCullFaceSide(RenderState::CULL_FACE_SIDE_FRONT);
    _block->setFrontFace(RenderState::FRONT_FACE_CW);
    _block->setDepthTest(true);
    _block->setDepthWrite(false);
    _block->setDepthFunction(RenderState::DEPTH_GEQUAL);
    _block->setStencilTest(true);
    _block->setStencilWrite(0x3C);
    _block->setStencilFunction(RenderState::STENCIL_NOTEQUAL, 5, 0x0F);
    _block->setStencilOperation(RenderState::STENCIL_OP_REPLACE, RenderState::STENCIL_OP_INVERT,
                                RenderState::STENCIL_OP_DECR_WRAP);
    for (bool bound : {true, false}) {
        SCOPED_TRACE(bound ? "bound" : "restored");
        if (bound) {
            _block->bind();
        } else {
            StateBlock::restore(0);
        }
        const StateBlock& mirror = *StateBlock::getDefault();
        EXPECT_EQ(glIsEnabled(GL_BLEND), mirror.getBlend());
        EXPECT_EQ(glInteger(GL_BLEND_SRC_RGB), mirror.getBlendSrc());
        EXPECT_EQ(glInteger(GL_BLEND_DST_RGB), mirror.getBlendDst());
        EXPECT_EQ(glIsEnabled(GL_CULL_FACE), mirror.getCullFace());
        EXPECT_EQ(glInteger(GL_CULL_FACE_MODE), mirror.getCullFaceSide());
        EXPECT_EQ(glInteger(GL_FRONT_FACE), mirror.getFrontFace());
        EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), mirror.getDepthTest());
        GLboolean depthWrite = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrite);
        EXPECT_EQ(depthWrite, mirror.getDepthWrite());
        EXPECT_EQ(glInteger(GL_DEPTH_FUNC), mirror.getDepthFunction());
        EXPECT_EQ(glIsEnabled(GL_STENCIL_TEST), mirror.getStencilTest());
        EXPECT_TRUE(maskAgrees(GL_STENCIL_WRITEMASK, mirror.getStencilWrite()));
        EXPECT_EQ(glInteger(GL_STENCIL_FUNC), mirror.getStencilFunction());
        EXPECT_EQ(glInteger(GL_STENCIL_REF), mirror.getStencilFunctionRef());
        EXPECT_TRUE(maskAgrees(GL_STENCIL_VALUE_MASK, mirror.getStencilFunctionMask()));
        EXPECT_EQ(glInteger(GL_STENCIL_FAIL), mirror.getStencilOpSfail());
        EXPECT_EQ(glInteger(GL_STENCIL_PASS_DEPTH_FAIL), mirror.getStencilOpDpfail());
        EXPECT_EQ(glInteger(GL_STENCIL_PASS_DEPTH_PASS), mirror.getStencilOpDppass());
    }
    StateBlock* copy = StateBlock::create();
    _block->cloneInto(copy);
    EXPECT_EQ(copy->getBits(), _block->getBits());
    EXPECT_EQ(copy->getStencilOpDppass(), RenderState::STENCIL_OP_DECR_WRAP);
    copy->release();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace
}  // namespace gameplay
