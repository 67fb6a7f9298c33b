#include "engine3d/core/material/render_state.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine3d/core/effect/effect.h"

namespace gameplay {

namespace {

using StateBlock = RenderState::StateBlock;

// The twelve states a block can set.
constexpr std::int64_t kAllStateBits = 0xFFF;

// The mirror of the context's state: its values are what the context has, its bits the states
// away from their defaults.
StateBlock* defaultState = nullptr;

std::string upperCase(const char* value) {
    std::string upper = value;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper;
}

// Exactly four characters spelling "true" in any case.
bool parseBoolean(const char* value) {
    return std::strlen(value) == 4 && strcasecmp(value, "true") == 0;
}

template <typename Enum, std::size_t N>
Enum parseName(const char* value, const std::pair<const char*, Enum> (&names)[N], Enum fallback) {
    const std::string upper = upperCase(value);
    for (const auto& [name, enumerant] : names) {
        if (upper == name) {
            return enumerant;
        }
    }
    return fallback;
}

RenderState::Blend parseBlend(const char* value) {
    static const std::pair<const char*, RenderState::Blend> kNames[] = {
        {"ZERO", RenderState::BLEND_ZERO},
        {"ONE", RenderState::BLEND_ONE},
        {"SRC_COLOR", RenderState::BLEND_SRC_COLOR},
        {"ONE_MINUS_SRC_COLOR", RenderState::BLEND_ONE_MINUS_SRC_COLOR},
        {"SRC_ALPHA", RenderState::BLEND_SRC_ALPHA},
        {"ONE_MINUS_SRC_ALPHA", RenderState::BLEND_ONE_MINUS_SRC_ALPHA},
        {"DST_ALPHA", RenderState::BLEND_DST_ALPHA},
        {"ONE_MINUS_DST_ALPHA", RenderState::BLEND_ONE_MINUS_DST_ALPHA},
        {"DST_COLOR", RenderState::BLEND_DST_COLOR},
        {"ONE_MINUS_DST_COLOR", RenderState::BLEND_ONE_MINUS_DST_COLOR},
        {"SRC_ALPHA_SATURATE", RenderState::BLEND_SRC_ALPHA_SATURATE},
        {"CONSTANT_ALPHA", RenderState::BLEND_CONSTANT_ALPHA},
        {"ONE_MINUS_CONSTANT_ALPHA", RenderState::BLEND_ONE_MINUS_CONSTANT_ALPHA}};
    return parseName(value, kNames, RenderState::BLEND_ONE);
}

// The comparison functions of depth and stencil tests share their names and values.
GLenum parseComparison(const char* value, GLenum fallback) {
    static const std::pair<const char*, GLenum> kNames[] = {
        {"NEVER", GL_NEVER},   {"LESS", GL_LESS},       {"EQUAL", GL_EQUAL},
        {"LEQUAL", GL_LEQUAL}, {"GREATER", GL_GREATER}, {"NOTEQUAL", GL_NOTEQUAL},
        {"GEQUAL", GL_GEQUAL}, {"ALWAYS", GL_ALWAYS}};
    return parseName(value, kNames, fallback);
}

RenderState::StencilOperation parseStencilOp(const char* value) {
    static const std::pair<const char*, RenderState::StencilOperation> kNames[] = {
        {"KEEP", RenderState::STENCIL_OP_KEEP},
        {"ZERO", RenderState::STENCIL_OP_ZERO},
        {"REPLACE", RenderState::STENCIL_OP_REPLACE},
        {"INCR", RenderState::STENCIL_OP_INCR},
        {"DECR", RenderState::STENCIL_OP_DECR},
        {"INVERT", RenderState::STENCIL_OP_INVERT},
        {"INCR_WRAP", RenderState::STENCIL_OP_INCR_WRAP},
        {"DECR_WRAP", RenderState::STENCIL_OP_DECR_WRAP}};
    return parseName(value, kNames, RenderState::STENCIL_OP_KEEP);
}

unsigned int parseUnsigned(const char* value) {
    unsigned int number = 0;
    return std::sscanf(value, "%u", &number) == 1 ? number : 0;
}

int parseSigned(const char* value) {
    int number = 0;
    return std::sscanf(value, "%d", &number) == 1 ? number : 0;
}

GLboolean glBoolean(bool value) {
    return value ? GL_TRUE : GL_FALSE;
}

void enable(const GlFunctions& table, GLenum capability, bool enabled) {
    if (enabled) {
        table.glEnable(capability);
    } else {
        table.glDisable(capability);
    }
}

}  // namespace

void RenderState::initialize() {
    if (defaultState == nullptr) {
        defaultState = StateBlock::create();
    }
}

void RenderState::finalize() {
    if (defaultState != nullptr) {
        defaultState->release();
        defaultState = nullptr;
    }
}

void RenderState::reset() {
    finalize();
}

StateBlock* StateBlock::create() {
    return new StateBlock();
}

StateBlock* StateBlock::getDefault() {
    return defaultState;
}

namespace {

// The visiting order of states, bind and restore alike: blend, blend factors, culling, cull
// side, front face, depth test, depth write, depth function, stencil test, stencil mask,
// stencil function, stencil operations. Blocks mostly set the first, depth test and culling;
// the rarer states are tested by group, their code kept out of the straight path, so that a
// block pays one test that falls through for each group it leaves alone.
constexpr std::int64_t kFaceStates = StateBlock::RS_CULL_FACE_SIDE | StateBlock::RS_FRONT_FACE;
constexpr std::int64_t kDepthValueStates = StateBlock::RS_DEPTH_WRITE | StateBlock::RS_DEPTH_FUNC;
constexpr std::int64_t kStencilStates = StateBlock::RS_STENCIL_TEST | StateBlock::RS_STENCIL_WRITE |
                                        StateBlock::RS_STENCIL_FUNC | StateBlock::RS_STENCIL_OP;

}  // namespace

// The mirror is written before each call: the GL calls are opaque to the compiler, which would
// otherwise load this block's value again after them. The table is swapped only between
// frames, never by a GL call.
[[gnu::always_inline]] inline void StateBlock::applyTo(const GlFunctions& table, StateBlock* state,
                                                       std::int64_t bits) const {
    if ((bits & RS_BLEND) && _blendEnabled != state->_blendEnabled) {
        const bool enabled = _blendEnabled;
        state->_blendEnabled = enabled;
        enable(table, GL_BLEND, enabled);
    }
    if ((bits & RS_BLEND_FUNC) &&
        (_blendSrc != state->_blendSrc || _blendDst != state->_blendDst)) {
        const Blend src = _blendSrc;
        const Blend dst = _blendDst;
        state->_blendSrc = src;
        state->_blendDst = dst;
        table.glBlendFunc(src, dst);
    }
    if ((bits & RS_CULL_FACE) && _cullFaceEnabled != state->_cullFaceEnabled) {
        const bool enabled = _cullFaceEnabled;
        state->_cullFaceEnabled = enabled;
        enable(table, GL_CULL_FACE, enabled);
    }
    if (bits & kFaceStates) [[unlikely]] {
        if ((bits & RS_CULL_FACE_SIDE) && _cullFaceSide != state->_cullFaceSide) {
            const CullFaceSide side = _cullFaceSide;
            state->_cullFaceSide = side;
            table.glCullFace(side);
        }
        if ((bits & RS_FRONT_FACE) && _frontFace != state->_frontFace) {
            const FrontFace face = _frontFace;
            state->_frontFace = face;
            table.glFrontFace(face);
        }
    }
    if ((bits & RS_DEPTH_TEST) && _depthTestEnabled != state->_depthTestEnabled) {
        const bool enabled = _depthTestEnabled;
        state->_depthTestEnabled = enabled;
        enable(table, GL_DEPTH_TEST, enabled);
    }
    if (bits & kDepthValueStates) [[unlikely]] {
        if ((bits & RS_DEPTH_WRITE) && _depthWriteEnabled != state->_depthWriteEnabled) {
            const bool enabled = _depthWriteEnabled;
            state->_depthWriteEnabled = enabled;
            table.glDepthMask(glBoolean(enabled));
        }
        if ((bits & RS_DEPTH_FUNC) && _depthFunction != state->_depthFunction) {
            const DepthFunction function = _depthFunction;
            state->_depthFunction = function;
            table.glDepthFunc(function);
        }
    }
    if (bits & kStencilStates) [[unlikely]] {
        if ((bits & RS_STENCIL_TEST) && _stencilTestEnabled != state->_stencilTestEnabled) {
            const bool enabled = _stencilTestEnabled;
            state->_stencilTestEnabled = enabled;
            enable(table, GL_STENCIL_TEST, enabled);
        }
        if ((bits & RS_STENCIL_WRITE) && _stencilWrite != state->_stencilWrite) {
            const unsigned int mask = _stencilWrite;
            state->_stencilWrite = mask;
            table.glStencilMask(mask);
        }
        if ((bits & RS_STENCIL_FUNC) && (_stencilFunction != state->_stencilFunction ||
                                         _stencilFunctionRef != state->_stencilFunctionRef ||
                                         _stencilFunctionMask != state->_stencilFunctionMask)) {
            const StencilFunction function = _stencilFunction;
            const int reference = _stencilFunctionRef;
            const unsigned int mask = _stencilFunctionMask;
            state->_stencilFunction = function;
            state->_stencilFunctionRef = reference;
            state->_stencilFunctionMask = mask;
            table.glStencilFunc(function, reference, mask);
        }
        if ((bits & RS_STENCIL_OP) && (_stencilOpSfail != state->_stencilOpSfail ||
                                       _stencilOpDpfail != state->_stencilOpDpfail ||
                                       _stencilOpDppass != state->_stencilOpDppass)) {
            const StencilOperation sfail = _stencilOpSfail;
            const StencilOperation dpfail = _stencilOpDpfail;
            const StencilOperation dppass = _stencilOpDppass;
            state->_stencilOpSfail = sfail;
            state->_stencilOpDpfail = dpfail;
            state->_stencilOpDppass = dppass;
            table.glStencilOp(sfail, dpfail, dppass);
        }
    }
    state->_bits |= bits;
}

[[gnu::always_inline]] inline void StateBlock::restoreDue(const GlFunctions& table,
                                                          StateBlock* state, std::int64_t due) {
    state->_bits &= ~due;
    if (due & RS_BLEND) {
        state->_blendEnabled = false;
        table.glDisable(GL_BLEND);
    }
    if (due & RS_BLEND_FUNC) {
        state->_blendSrc = BLEND_ONE;
        state->_blendDst = BLEND_ZERO;
        table.glBlendFunc(GL_ONE, GL_ZERO);
    }
    if (due & RS_CULL_FACE) {
        state->_cullFaceEnabled = false;
        table.glDisable(GL_CULL_FACE);
    }
    if (due & kFaceStates) [[unlikely]] {
        if (due & RS_CULL_FACE_SIDE) {
            state->_cullFaceSide = CULL_FACE_SIDE_BACK;
            table.glCullFace(GL_BACK);
        }
        if (due & RS_FRONT_FACE) {
            state->_frontFace = FRONT_FACE_CCW;
            table.glFrontFace(GL_CCW);
        }
    }
    if (due & RS_DEPTH_TEST) {
        state->_depthTestEnabled = false;
        table.glDisable(GL_DEPTH_TEST);
    }
    if (due & kDepthValueStates) [[unlikely]] {
        if (due & RS_DEPTH_WRITE) {
            state->_depthWriteEnabled = true;
            table.glDepthMask(GL_TRUE);
        }
        if (due & RS_DEPTH_FUNC) {
            state->_depthFunction = DEPTH_LESS;
            table.glDepthFunc(GL_LESS);
        }
    }
    if (due & kStencilStates) [[unlikely]] {
        if (due & RS_STENCIL_TEST) {
            state->_stencilTestEnabled = false;
            table.glDisable(GL_STENCIL_TEST);
        }
        if (due & RS_STENCIL_WRITE) {
            state->_stencilWrite = 0xFFFFFFFF;
            table.glStencilMask(0xFFFFFFFF);
        }
        if (due & RS_STENCIL_FUNC) {
            state->_stencilFunction = STENCIL_ALWAYS;
            state->_stencilFunctionRef = 0;
            state->_stencilFunctionMask = 0xFFFFFFFF;
            table.glStencilFunc(GL_ALWAYS, 0, 0xFFFFFFFF);
        }
        if (due & RS_STENCIL_OP) {
            state->_stencilOpSfail = STENCIL_OP_KEEP;
            state->_stencilOpDpfail = STENCIL_OP_KEEP;
            state->_stencilOpDppass = STENCIL_OP_KEEP;
            table.glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        }
    }
}

void StateBlock::bind() {
    StateBlock* const state = defaultState;
    if (state == nullptr) {
        return;  // the engine has not started: there is no mirror to keep
    }
    // One body for both halves: a bind is made for every pass of every draw.
    const std::int64_t bits = _bits;
    // Binding the block already bound, the common case, finds nothing to put back.
    const GlFunctions& table = gl();
    const std::int64_t due = state->_bits & ~bits;
    if (due != 0) [[unlikely]] {
        restoreDue(table, state, due);
    }
    applyTo(table, state, bits);
}

void StateBlock::bindNoRestore() {
    StateBlock* const state = defaultState;
    if (state == nullptr) {
        return;  // the engine has not started: there is no mirror to keep
    }
    applyTo(gl(), state, _bits);
}

void StateBlock::restore(std::int64_t overrideBits) {
    StateBlock* const state = defaultState;
    if (state == nullptr) {
        return;
    }
    // The states away from their defaults and not about to be set by the caller's block.
    const std::int64_t due = state->_bits & ~overrideBits;
    if (due != 0) {
        restoreDue(gl(), state, due);
    }
}

void StateBlock::enableDepthWrite() {
    StateBlock* const state = defaultState;
    if (state != nullptr && !state->_depthWriteEnabled) {
        gl().glDepthMask(GL_TRUE);
        state->_bits &= ~RS_DEPTH_WRITE;
        state->_depthWriteEnabled = true;
    }
}

void StateBlock::resetRenderState() {
    // The program is context state the engine keeps a record of too.
    Effect::forgetCurrentProgram();
    if (defaultState == nullptr) {
        return;
    }
    defaultState->_bits = kAllStateBits;
    restore(0);
}

void StateBlock::cloneInto(StateBlock* state) const {
    state->_cullFaceEnabled = _cullFaceEnabled;
    state->_depthTestEnabled = _depthTestEnabled;
    state->_depthWriteEnabled = _depthWriteEnabled;
    state->_depthFunction = _depthFunction;
    state->_blendEnabled = _blendEnabled;
    state->_blendSrc = _blendSrc;
    state->_blendDst = _blendDst;
    state->_cullFaceSide = _cullFaceSide;
    state->_frontFace = _frontFace;
    state->_stencilTestEnabled = _stencilTestEnabled;
    state->_stencilWrite = _stencilWrite;
    state->_stencilFunction = _stencilFunction;
    state->_stencilFunctionRef = _stencilFunctionRef;
    state->_stencilFunctionMask = _stencilFunctionMask;
    state->_stencilOpSfail = _stencilOpSfail;
    state->_stencilOpDpfail = _stencilOpDpfail;
    state->_stencilOpDppass = _stencilOpDppass;
    state->_bits = _bits;
}

void StateBlock::setBit(std::int64_t bit, bool changed) {
    if (changed) {
        _bits |= bit;
    } else {
        _bits &= ~bit;
    }
}

void StateBlock::setBlend(bool enabled) {
    _blendEnabled = enabled;
    setBit(RS_BLEND, enabled);
}

void StateBlock::setBlendSrc(Blend blend) {
    _blendSrc = blend;
    setBit(RS_BLEND_FUNC, _blendSrc != BLEND_ONE || _blendDst != BLEND_ZERO);
}

void StateBlock::setBlendDst(Blend blend) {
    _blendDst = blend;
    setBit(RS_BLEND_FUNC, _blendSrc != BLEND_ONE || _blendDst != BLEND_ZERO);
}

void StateBlock::setCullFace(bool enabled) {
    _cullFaceEnabled = enabled;
    setBit(RS_CULL_FACE, enabled);
}

void StateBlock::setCullFaceSide(CullFaceSide side) {
    _cullFaceSide = side;
    setBit(RS_CULL_FACE_SIDE, side != CULL_FACE_SIDE_BACK);
}

void StateBlock::setFrontFace(FrontFace winding) {
    _frontFace = winding;
    setBit(RS_FRONT_FACE, winding != FRONT_FACE_CCW);
}

void StateBlock::setDepthTest(bool enabled) {
    _depthTestEnabled = enabled;
    setBit(RS_DEPTH_TEST, enabled);
}

void StateBlock::setDepthWrite(bool enabled) {
    _depthWriteEnabled = enabled;
    setBit(RS_DEPTH_WRITE, !enabled);
}

void StateBlock::setDepthFunction(DepthFunction func) {
    _depthFunction = func;
    setBit(RS_DEPTH_FUNC, func != DEPTH_LESS);
}

void StateBlock::setStencilTest(bool enabled) {
    _stencilTestEnabled = enabled;
    setBit(RS_STENCIL_TEST, enabled);
}

void StateBlock::setStencilWrite(unsigned int mask) {
    _stencilWrite = mask;
    setBit(RS_STENCIL_WRITE, mask != 0xFFFFFFFF);
}

void StateBlock::setStencilFunction(StencilFunction func, int ref, unsigned int mask) {
    _stencilFunction = func;
    _stencilFunctionRef = ref;
    _stencilFunctionMask = mask;
    updateStencilFunctionBit();
}

void StateBlock::setStencilOperation(StencilOperation sfail, StencilOperation dpfail,
                                     StencilOperation dppass) {
    _stencilOpSfail = sfail;
    _stencilOpDpfail = dpfail;
    _stencilOpDppass = dppass;
    updateStencilOperationBit();
}

void StateBlock::updateStencilFunctionBit() {
    setBit(RS_STENCIL_FUNC, _stencilFunction != STENCIL_ALWAYS || _stencilFunctionRef != 0 ||
                                _stencilFunctionMask != 0xFFFFFFFF);
}

void StateBlock::updateStencilOperationBit() {
    setBit(RS_STENCIL_OP, _stencilOpSfail != STENCIL_OP_KEEP ||
                              _stencilOpDpfail != STENCIL_OP_KEEP ||
                              _stencilOpDppass != STENCIL_OP_KEEP);
}

void StateBlock::setState(const char* name, const char* value) {
    if (name == nullptr) {
        return;
    }
    if (value == nullptr) {
        value = "";
    }
    const std::string key = name;
    if (key == "blend") {
        setBlend(*value == '\0' || parseBoolean(value));
    } else if (key == "blendSrc" || key == "srcBlend") {
        setBlendSrc(parseBlend(value));
    } else if (key == "blendDst" || key == "dstBlend") {
        setBlendDst(parseBlend(value));
    } else if (key == "cullFace") {
        setCullFace(parseBoolean(value));
    } else if (key == "cullFaceSide") {
        static const std::pair<const char*, CullFaceSide> kSides[] = {
            {"BACK", CULL_FACE_SIDE_BACK},
            {"FRONT", CULL_FACE_SIDE_FRONT},
            {"FRONT_AND_BACK", CULL_FACE_SIDE_FRONT_AND_BACK}};
        setCullFaceSide(parseName(value, kSides, CULL_FACE_SIDE_BACK));
    } else if (key == "frontFace") {
        static const std::pair<const char*, FrontFace> kFaces[] = {{"CW", FRONT_FACE_CW},
                                                                   {"CCW", FRONT_FACE_CCW}};
        setFrontFace(parseName(value, kFaces, FRONT_FACE_CCW));
    } else if (key == "depthTest") {
        setDepthTest(parseBoolean(value));
    } else if (key == "depthWrite") {
        setDepthWrite(parseBoolean(value));
    } else if (key == "depthFunc") {
        setDepthFunction(static_cast<DepthFunction>(parseComparison(value, GL_LESS)));
    } else if (key == "stencilTest") {
        setStencilTest(parseBoolean(value));
    } else if (key == "stencilWrite") {
        setStencilWrite(parseUnsigned(value));
    } else if (key == "stencilFunc") {
        _stencilFunction = static_cast<StencilFunction>(parseComparison(value, GL_ALWAYS));
        updateStencilFunctionBit();
    } else if (key == "stencilFuncRef") {
        _stencilFunctionRef = parseSigned(value);
        updateStencilFunctionBit();
    } else if (key == "stencilFuncMask") {
        _stencilFunctionMask = parseUnsigned(value);
        updateStencilFunctionBit();
    } else if (key == "stencilOpSfail") {
        _stencilOpSfail = parseStencilOp(value);
        updateStencilOperationBit();
    } else if (key == "stencilOpDpfail") {
        _stencilOpDpfail = parseStencilOp(value);
        updateStencilOperationBit();
    } else if (key == "stencilOpDppass") {
        _stencilOpDppass = parseStencilOp(value);
        updateStencilOperationBit();
    }
}

}  // namespace gameplay
