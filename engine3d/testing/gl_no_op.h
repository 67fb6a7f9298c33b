#pragma once

#include "engine3d/graphics/gl.h"

namespace gameplay::testkit {

// A table that needs no context, for fuzzing and benchmarks: every call succeeds, object names
// are fresh (1, 2, 3, ...), shaders compile and programs link, reflection finds no attributes or
// uniforms, framebuffers are complete, glGetError answers GL_NO_ERROR and glGetString "".
const GlFunctions& noOpGlFunctions();

// Puts the no-op table in use while it lives and the previous table back at the end.
class NoOpGl {
  public:
    NoOpGl();
    ~NoOpGl();
    NoOpGl(const NoOpGl&) = delete;
    NoOpGl& operator=(const NoOpGl&) = delete;

  private:
    const GlFunctions* _previous;
};

}  // namespace gameplay::testkit
