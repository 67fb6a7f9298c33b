#pragma once

#include <vector>

#include "engine3d/graphics/gl.h"

namespace gameplay::testkit {

// One active uniform or attribute a program reports.
struct GlVariable {
    const char* name;
    GLenum type;
    GLint size = 1;
};

// The no-op table (gl_no_op.h), except that every program links and reports these uniforms and
// attributes (location = position in the list) and the device 16 attribute slots, so that
// effects, parameters and bindings find their variables as on a device. For benchmarks that
// need no context. The lists are copied; a later call replaces them for every program.
//
// Threads: one thread; the lists are process-wide.
const GlFunctions& reflectingGlFunctions(std::vector<GlVariable> uniforms,
                                         std::vector<GlVariable> attributes);

}  // namespace gameplay::testkit
