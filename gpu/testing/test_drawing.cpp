#include "gpu/testing/test_drawing.h"

#include <GLES3/gl3.h>

#include "gpu/shader.h"

namespace norvaso::gpu::testing {
namespace {

constexpr const char* kFlatVertex = R"(#version 300 es
uniform vec2 u_size;
uniform float u_depth;
in vec2 a_corner;
void main() {
    gl_Position = vec4(a_corner.x / u_size.x * 2.0 - 1.0, 1.0 - a_corner.y / u_size.y * 2.0, u_depth, 1.0);
}
)";

constexpr const char* kFlatFragment = R"(#version 300 es
precision mediump float;
uniform vec4 u_colour;
out vec4 o_colour;
void main() { o_colour = u_colour; }
)";

// One triangle over the whole viewport, without vertex data.
constexpr const char* kCoverVertex = R"(#version 300 es
void main() {
    vec2 corner = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(corner, 0.0, 1.0);
}
)";

constexpr const char* kCoordinateFragment = R"(#version 300 es
precision highp float;
out vec4 o_colour;
void main() {
    vec2 at = mod(floor(gl_FragCoord.xy), 256.0);
    o_colour = vec4(at / 255.0, 128.0 / 255.0, 1.0);
}
)";

constexpr const char* kSlowFragment = R"(#version 300 es
precision highp float;
uniform int u_iterations;
out vec4 o_colour;
void main() {
    float value = gl_FragCoord.x;
    for (int i = 0; i < u_iterations; ++i) value = sin(value) * 1.0001 + 0.5;
    // Always 1, but only the loop's end tells the compiler so.
    o_colour = vec4(value < 100.0 ? 1.0 : 0.0, 0.0, 0.0, 1.0);
}
)";

void drawCover(const GlObject& program) {
    glUseProgram(program.name());
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glUseProgram(0);
}

}  // namespace

FlatTrianglePainter::FlatTrianglePainter() {
    sdk::CallValue<GlObject> built = buildProgram(kFlatVertex, kFlatFragment, "flat triangles");
    if (built.isSuccess()) program_ = std::move(built.value);
}

void FlatTrianglePainter::draw(int targetWidth, int targetHeight, std::span<const float> corners,
                               std::array<std::uint8_t, 4> colour, float depth) const {
    const GLuint program = program_.name();
    glUseProgram(program);
    glUniform2f(glGetUniformLocation(program, "u_size"), static_cast<float>(targetWidth),
                static_cast<float>(targetHeight));
    glUniform1f(glGetUniformLocation(program, "u_depth"), depth);
    glUniform4f(glGetUniformLocation(program, "u_colour"), colour[0] / 255.0f, colour[1] / 255.0f,
                colour[2] / 255.0f, colour[3] / 255.0f);
    const GLint corner = glGetAttribLocation(program, "a_corner");
    // Client-side corners: the default vertex array of OpenGL ES 3 still takes them.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableVertexAttribArray(corner);
    glVertexAttribPointer(corner, 2, GL_FLOAT, GL_FALSE, 0, corners.data());
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(corners.size() / 2));
    glDisableVertexAttribArray(corner);
    glUseProgram(0);
}

bool drawCoordinatePattern() {
    sdk::CallValue<GlObject> built =
        buildProgram(kCoverVertex, kCoordinateFragment, "coordinate pattern");
    if (!built.isSuccess()) return false;
    drawCover(built.value);
    return true;
}

bool drawSlowPattern(int iterations) {
    sdk::CallValue<GlObject> built = buildProgram(kCoverVertex, kSlowFragment, "slow pattern");
    if (!built.isSuccess()) return false;
    glUseProgram(built.value.name());
    glUniform1i(glGetUniformLocation(built.value.name(), "u_iterations"), iterations);
    drawCover(built.value);
    return true;
}

}  // namespace norvaso::gpu::testing
