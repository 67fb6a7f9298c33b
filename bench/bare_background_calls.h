#pragma once
// The GL calls that draw the camera background from a proxy frame (two textures, one quad),
// issued straight through the engine's table: the bare peer of the camera renderer's and the
// rendering system's benchmarks.
#include <GLES3/gl3.h>

#include "engine3d/graphics/gl.h"

namespace norvaso::bench {

// Names stand for objects the no-op table never checks.
inline void issueBareBackgroundCalls(const gameplay::GlFunctions& gl) {
    const GLuint program = 1, vertices = 2, indices = 3, luma = 5, chroma = 6;
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDisable(GL_CULL_FACE);
    gl.glUseProgram(program);
    gl.glBindBuffer(GL_ARRAY_BUFFER, vertices);
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
    gl.glEnableVertexAttribArray(0);
    gl.glEnableVertexAttribArray(1);
    gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
    gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, luma);
    gl.glActiveTexture(GL_TEXTURE1);
    gl.glBindTexture(GL_TEXTURE_2D, chroma);
    gl.glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    gl.glEnable(GL_DEPTH_TEST);
}

// The number of calls above.
inline constexpr int kBareBackgroundCalls = 17;

}  // namespace norvaso::bench
