#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine3d/base/matrix.h"
#include "engine3d/base/ref.h"
#include "engine3d/base/vector3.h"
#include "engine3d/base/vector4.h"
#include "engine3d/graphics/gl.h"

namespace gameplay {

class MaterialParameter;
class Node;
class NodeCloneContext;
class Pass;

namespace testkit {
void resetEngineState();
}

// One level of a material (the material, a technique, a pass): named parameters, automatic
// bindings of parameters to the drawn node (matrices, camera position, skin palette, ambient
// colour), a block of fixed-function state and the level above. Binding a pass applies the
// levels from the material down, so a lower level overrides a higher one.
//
// Automatic bindings are offered first to the process-wide resolvers in registration order,
// then matched against the built-in names; their getters read the node bound at draw time.
//
// Threads: the render thread only (the resolver list and the default block are unguarded).
class RenderState : public Ref {
  public:
    // The built-in automatic bindings (autoBindingToString gives their names).
    // Fixed to int: callers may pass values past the named ones (autoBindingToString answers
    // for them), which an enumeration without a fixed type does not hold.
    enum AutoBinding : int {
        NONE,
        WORLD_MATRIX,
        VIEW_MATRIX,
        PROJECTION_MATRIX,
        WORLD_VIEW_MATRIX,
        VIEW_PROJECTION_MATRIX,
        WORLD_VIEW_PROJECTION_MATRIX,
        INVERSE_TRANSPOSE_WORLD_MATRIX,
        INVERSE_TRANSPOSE_WORLD_VIEW_MATRIX,
        CAMERA_WORLD_POSITION,
        CAMERA_VIEW_POSITION,
        MATRIX_PALETTE,
        SCENE_AMBIENT_COLOR
    };

    // A hook that binds automatic-binding names of its own. Constructing one appends it to the
    // process-wide list; destroying it removes it.
    class AutoBindingResolver {
      public:
        virtual ~AutoBindingResolver();
        AutoBindingResolver(const AutoBindingResolver&) = delete;
        AutoBindingResolver& operator=(const AutoBindingResolver&) = delete;
        // Whether it bound parameter for that name and node (the node may be null).
        virtual bool resolveAutoBinding(const char* autoBinding, Node* node,
                                        MaterialParameter* parameter) = 0;

      protected:
        AutoBindingResolver();
    };

    // The name of a binding; null for NONE, "" for a value outside the enumeration.
    static const char* autoBindingToString(AutoBinding autoBinding);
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
    // and restoring only the calls that undo earlier changes. Whoever changes these states (or
    // the current program) outside blocks restores them or calls resetRenderState before
    // blocks are used again.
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
        // Sets every state to its default with a GL call, whatever the mirror says, and has the
        // next Effect::bind make its program current whatever the engine's record says.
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

        // bindNoRestore's work on the given mirror (not null), and restore's for the states in
        // due (not 0): shared by bind, which makes both in one body.
        void applyTo(const GlFunctions& table, StateBlock* state, std::int64_t bits) const;
        static void restoreDue(const GlFunctions& table, StateBlock* state, std::int64_t due);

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

    // The parameter of that name, created empty and appended when missing.
    MaterialParameter* getParameter(const char* name);
    unsigned int getParameterCount() const { return static_cast<unsigned int>(_parameters.size()); }
    // Null past the end.
    MaterialParameter* getParameterByIndex(unsigned int index) const;
    // Appends with a reference (a second parameter of the same name is not checked for).
    void addParameter(MaterialParameter* parameter);
    // Removes and releases the first parameter of that name.
    void removeParameter(const char* name);

    // NONE (or a null name) removes the binding; a name is stored and, with a node bound,
    // applied at once.
    void setParameterAutoBinding(const char* name, AutoBinding autoBinding);
    void setParameterAutoBinding(const char* name, const char* autoBinding);

    // Created empty on first use.
    StateBlock* getStateBlock();
    void setStateBlock(StateBlock* state);

    // The node the automatic bindings read; a new node applies every binding (in name order).
    virtual void setNodeBinding(Node* node);

  protected:
    RenderState() = default;
    ~RenderState() override;

    // Applies the levels from the top down for drawing with pass (its effect bound).
    void bind(Pass* pass);
    // Parameters (but automatic method bindings), automatic bindings and state into state.
    void cloneInto(RenderState* state, NodeCloneContext& context) const;

    std::vector<MaterialParameter*> _parameters;
    std::map<std::string, std::string> _autoBindings;
    Node* _nodeBinding = nullptr;
    StateBlock* _state = nullptr;
    RenderState* _parent = nullptr;

  private:
    friend void testkit::resetEngineState();
    static void reset();

    // Every live resolver, in registration order. Made on first use and never destroyed:
    // resolvers made while the library loads find it ready, and those destroyed at exit find it
    // still there (a list destroyed with the other statics of the process could go first).
    static std::vector<AutoBindingResolver*>& customAutoBindingResolvers();

    void applyAutoBinding(const char* uniformName, const char* autoBinding);

    // The values of the built-in bindings: the bound node's, or the documented fallbacks.
    const Matrix& autoBindingGetWorldMatrix() const;
    const Matrix& autoBindingGetViewMatrix() const;
    const Matrix& autoBindingGetProjectionMatrix() const;
    const Matrix& autoBindingGetWorldViewMatrix() const;
    const Matrix& autoBindingGetViewProjectionMatrix() const;
    const Matrix& autoBindingGetWorldViewProjectionMatrix() const;
    const Matrix& autoBindingGetInverseTransposeWorldMatrix() const;
    const Matrix& autoBindingGetInverseTransposeWorldViewMatrix() const;
    Vector3 autoBindingGetCameraWorldPosition() const;
    Vector3 autoBindingGetCameraViewPosition() const;
    const Vector4* autoBindingGetMatrixPalette() const;
    unsigned int autoBindingGetMatrixPaletteSize() const;
    const Vector3& autoBindingGetAmbientColor() const;
};

}  // namespace gameplay
