#pragma once

#include <GLES3/gl3.h>

#include "engine3d/graphics/gl_function_list.h"

// The extension enumerants the engine names. Their values are those of the extensions, which
// OpenGL ES 3 took into its core under other names with the same values.
#ifndef GL_DEPTH24_STENCIL8_OES
#define GL_DEPTH24_STENCIL8_OES 0x88F0
#endif
#ifndef GL_DEPTH_COMPONENT24_OES
#define GL_DEPTH_COMPONENT24_OES 0x81A6
#endif
#ifndef GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG
#define GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG 0x8C00
#define GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG 0x8C01
#define GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG 0x8C02
#define GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG 0x8C03
#endif
#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif
#ifndef GL_ETC1_RGB8_OES
#define GL_ETC1_RGB8_OES 0x8D64
#endif
#ifndef GL_ATC_RGB_AMD
#define GL_ATC_RGB_AMD 0x8C92
#define GL_ATC_RGBA_EXPLICIT_ALPHA_AMD 0x8C93
#define GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD 0x87EE
#endif

static_assert(GL_DEPTH24_STENCIL8_OES == GL_DEPTH24_STENCIL8);
static_assert(GL_DEPTH_COMPONENT24_OES == GL_DEPTH_COMPONENT24);
static_assert(GL_STENCIL_INDEX8 == 0x8D48);

namespace gameplay {

// The engine's OpenGL ES entry points. Every GL call of the engine goes through the table in
// use, so tests can put a recorder in front of the driver and fuzzers and benchmarks a table
// that needs no context. The three vertex-array entries keep the extension's names and lead to
// the core OpenGL ES 3 functions.
struct GlFunctions {
#define ENGINE3D_GL_TABLE_ENTRY(ret, name, params, args) ret(GL_APIENTRY* name) params;
    ENGINE3D_GL_FUNCTIONS(ENGINE3D_GL_TABLE_ENTRY)
#undef ENGINE3D_GL_TABLE_ENTRY
};

namespace detail {
extern const GlFunctions* glFunctionsInUse;
}

// The table in use: the GLES library's entries unless a test or tool put another in place.
//
// Threads: process-wide; the engine calls it on the render thread, and a table is swapped only
// while no frame runs.
inline const GlFunctions& gl() {
    return *detail::glFunctionsInUse;
}

// The GLES library's own entries (OpenGL ES 3 core), filled once at load.
const GlFunctions& realGlFunctions();

// The last OpenGL error the engine read and kept (render thread).
extern GLenum glErrorCode;

// Puts `table` in use (null: the real entries). The table must outlive its use.
void setGlFunctions(const GlFunctions* table);

}  // namespace gameplay
