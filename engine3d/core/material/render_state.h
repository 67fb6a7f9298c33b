#pragma once

#include <cstdint>

#include "engine3d/base/ref.h"
#include "engine3d/graphics/gl.h"

namespace gameplay {

namespace testkit {
void resetEngineState();
}

// The render state of one level of a material. The parameters and automatic bindings of a
// material level, and binding them, build on this class; here it holds the state-block
// enumerations and the process-wide default block.
class RenderState : public Ref {
  public:
    enum Blend {
        BLEND_ZERO = GL_ZERO,
        BLEND_ONE = GL_ONE,
        BLEND_SRC_COLOR = GL_SRC_COLOR,
        BLEND_ONE_MINUS_SRC_COLOR = GL_ONE_MINUS_SRC_COLOR,
        BLEND_DST_COLOR = GL_DST_COLOR,
        BLEND_ONE_MINUS_DST_COLOR = GL_ONE_MINUS_DST_COLOR,
        BLEND_SRC_ALPHA = GL_SRC_ALPHA,
        BLEND_ONE_MINUS_SRC_ALPHA = GL_ONE_MINUS_SRC_ALPHA,
        BLEND_DST_ALPHA = GL_DST_ALPHA,
        BLEND_ONE_MINUS_DST_ALPHA = GL_ONE_MINUS_DST_ALPHA,
        BLEND_CONSTANT_ALPHA = GL_CONSTANT_ALPHA,
        BLEND_ONE_MINUS_CONSTANT_ALPHA = GL_ONE_MINUS_CONSTANT_ALPHA,
        BLEND_SRC_ALPHA_SATURATE = GL_SRC_ALPHA_SATURATE
    };
    enum DepthFunction {
        DEPTH_NEVER = GL_NEVER,
        DEPTH_LESS = GL_LESS,
        DEPTH_EQUAL = GL_EQUAL,
        DEPTH_LEQUAL = GL_LEQUAL,
        DEPTH_GREATER = GL_GREATER,
        DEPTH_NOTEQUAL = GL_NOTEQUAL,
        DEPTH_GEQUAL = GL_GEQUAL,
        DEPTH_ALWAYS = GL_ALWAYS
    };
    enum CullFaceSide {
        CULL_FACE_SIDE_BACK = GL_BACK,
        CULL_FACE_SIDE_FRONT = GL_FRONT,
        CULL_FACE_SIDE_FRONT_AND_BACK = GL_FRONT_AND_BACK
    };
    enum FrontFace { FRONT_FACE_CW = GL_CW, FRONT_FACE_CCW = GL_CCW };
    enum StencilFunction {
        STENCIL_NEVER = GL_NEVER,
        STENCIL_ALWAYS = GL_ALWAYS,
        STENCIL_LESS = GL_LESS,
        STENCIL_LEQUAL = GL_LEQUAL,
        STENCIL_EQUAL = GL_EQUAL,
        STENCIL_GREATER = GL_GREATER,
        STENCIL_GEQUAL = GL_GEQUAL,
        STENCIL_NOTEQUAL = GL_NOTEQUAL
    };
    enum StencilOperation {
        STENCIL_OP_KEEP = GL_KEEP,
        STENCIL_OP_ZERO = GL_ZERO,
        STENCIL_OP_REPLACE = GL_REPLACE,
        STENCIL_OP_INCR = GL_INCR,
        STENCIL_OP_DECR = GL_DECR,
        STENCIL_OP_INVERT = GL_INVERT,
        STENCIL_OP_INCR_WRAP = GL_INCR_WRAP,
        STENCIL_OP_DECR_WRAP = GL_DECR_WRAP
    };

    // The fixed-function state of one material level: blending, face culling, depth and stencil
    // testing, with a bit per state that the block moves away from its default. The default
    // block mirrors what the context has, so binding issues only the calls whose values differ
    // and restoring only the calls that undo earlier changes. Whoever changes these states
    // outside blocks restores them or calls resetRenderState before blocks are used again.
    //
    // Threads: the render thread only (the default block is unguarded process-wide state).
    class StateBlock : public Ref {
      public:
        // Bits: which states a block moves away from their defaults.
        enum Bit : std::int64_t {
            RS_BLEND = 0x001,
            RS_BLEND_FUNC = 0x002,
            RS_CULL_FACE = 0x004,
            RS_DEPTH_TEST = 0x008,
            RS_DEPTH_WRITE = 0x010,
            RS_DEPTH_FUNC = 0x020,
            RS_CULL_FACE_SIDE = 0x040,
            RS_STENCIL_TEST = 0x080,
            RS_STENCIL_WRITE = 0x100,
            RS_STENCIL_FUNC = 0x200,
            RS_STENCIL_OP = 0x400,
            RS_FRONT_FACE = 0x800
        };

        // Every state at its default, bits 0.
        static StateBlock* create();

        // Restores what other blocks changed and this one does not set, then applies this one.
        void bind();
        // Applies the states this block sets whose values differ from the context's.
        void bindNoRestore();
        // Returns every changed state not named in overrideBits to its default.
        static void restore(std::int64_t overrideBits);
        // Turns depth writes back on if a block turned them off (glClear honours the mask).
        static void enableDepthWrite();
        // Sets every state to its default with a GL call, whatever the mirror says.
        static void resetRenderState();
        // The process-wide mirror of the context (null outside RenderState::initialize/finalize).
        static StateBlock* getDefault();

        void cloneInto(StateBlock* state) const;

        void setBlend(bool enabled);
        void setBlendSrc(Blend blend);
        void setBlendDst(Blend blend);
        void setCullFace(bool enabled);
        void setCullFaceSide(CullFaceSide side);
        void setFrontFace(FrontFace winding);
        void setDepthTest(bool enabled);
        void setDepthWrite(bool enabled);
        void setDepthFunction(DepthFunction func);
        void setStencilTest(bool enabled);
        void setStencilWrite(unsigned int mask);
        void setStencilFunction(StencilFunction func, int ref, unsigned int mask);
        void setStencilOperation(StencilOperation sfail, StencilOperation dpfail,
                                 StencilOperation dppass);
        // One state from a material file's text; unknown names are ignored and unreadable
        // values take their fallbacks.
        void setState(const char* name, const char* value);

        std::int64_t getBits() const { return _bits; }
        bool getBlend() const { return _blendEnabled; }
        Blend getBlendSrc() const { return _blendSrc; }
        Blend getBlendDst() const { return _blendDst; }
        bool getCullFace() const { return _cullFaceEnabled; }
        CullFaceSide getCullFaceSide() const { return _cullFaceSide; }
        FrontFace getFrontFace() const { return _frontFace; }
        bool getDepthTest() const { return _depthTestEnabled; }
        bool getDepthWrite() const { return _depthWriteEnabled; }
        DepthFunction getDepthFunction() const { return _depthFunction; }
        bool getStencilTest() const { return _stencilTestEnabled; }
        unsigned int getStencilWrite() const { return _stencilWrite; }
        StencilFunction getStencilFunction() const { return _stencilFunction; }
        int getStencilFunctionRef() const { return _stencilFunctionRef; }
        unsigned int getStencilFunctionMask() const { return _stencilFunctionMask; }
        StencilOperation getStencilOpSfail() const { return _stencilOpSfail; }
        StencilOperation getStencilOpDpfail() const { return _stencilOpDpfail; }
        StencilOperation getStencilOpDppass() const { return _stencilOpDppass; }

      private:
        friend class RenderState;

        StateBlock() = default;
        ~StateBlock() override = default;

        void setBit(std::int64_t bit, bool changed);
        void updateStencilFunctionBit();
        void updateStencilOperationBit();

        bool _cullFaceEnabled = false;
        bool _depthTestEnabled = false;
        bool _depthWriteEnabled = true;
        DepthFunction _depthFunction = DEPTH_LESS;
        bool _blendEnabled = false;
        Blend _blendSrc = BLEND_ONE;
        Blend _blendDst = BLEND_ZERO;
        CullFaceSide _cullFaceSide = CULL_FACE_SIDE_BACK;
        FrontFace _frontFace = FRONT_FACE_CCW;
        bool _stencilTestEnabled = false;
        unsigned int _stencilWrite = 0xFFFFFFFF;
        StencilFunction _stencilFunction = STENCIL_ALWAYS;
        int _stencilFunctionRef = 0;
        unsigned int _stencilFunctionMask = 0xFFFFFFFF;
        StencilOperation _stencilOpSfail = STENCIL_OP_KEEP;
        StencilOperation _stencilOpDpfail = STENCIL_OP_KEEP;
        StencilOperation _stencilOpDppass = STENCIL_OP_KEEP;
        std::int64_t _bits = 0;
    };

    // Makes the default block at engine start-up; finalize releases it.
    static void initialize();
    static void finalize();

  protected:
    RenderState() = default;
    ~RenderState() override = default;

  private:
    friend void testkit::resetEngineState();
    static void reset();
};

}  // namespace gameplay
