#include "engine3d/graphics/gl.h"

namespace gameplay {

namespace {

// The extension's vertex-array names lead to the core entries of OpenGL ES 3.
#define glGenVertexArraysOES glGenVertexArrays
#define glBindVertexArrayOES glBindVertexArray
#define glDeleteVertexArraysOES glDeleteVertexArrays
// So does the framebuffer discard's, to the core invalidation.
#define glDiscardFramebufferEXT glInvalidateFramebuffer

const GlFunctions realTable = {
#define ENGINE3D_GL_REAL_ENTRY(ret, name, params, args) &::name,
    ENGINE3D_GL_FUNCTIONS(ENGINE3D_GL_REAL_ENTRY)
#undef ENGINE3D_GL_REAL_ENTRY
};

#undef glGenVertexArraysOES
#undef glBindVertexArrayOES
#undef glDeleteVertexArraysOES
#undef glDiscardFramebufferEXT

}  // namespace

namespace detail {
const GlFunctions* glFunctionsInUse = &realTable;
}

GLenum glErrorCode = GL_NO_ERROR;

const GlFunctions& realGlFunctions() {
    return realTable;
}

void setGlFunctions(const GlFunctions* table) {
    detail::glFunctionsInUse = table != nullptr ? table : &realTable;
}

}  // namespace gameplay
