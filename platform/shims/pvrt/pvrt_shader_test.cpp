#include "platform/shims/pvrt/pvrt_shader.h"

#include <gtest/gtest.h>

#include "engine3d/testing/gl_recorder.h"

namespace {

using gameplay::gl;

const char* const kVertex =
    "attribute vec4 position; attribute vec4 color; attribute vec2 textureCoordinates;"
    "varying vec4 v; void main() { v = color + vec4(textureCoordinates, 0.0, 0.0); gl_Position = position; }";
const char* const kFragment = "varying lowp vec4 v; void main() { gl_FragColor = v; }";
const char* const kAttributes[] = {"position", "color", "textureCoordinates"};

TEST(PvrtShader, BindsAttributeIToLocationI) {
    GLuint vertex = 0, fragment = 0, program = 0;
    CPVRTString error;
    ASSERT_EQ(PVRTShaderLoadSourceFromMemory(kVertex, GL_VERTEX_SHADER, &vertex, &error), PVR_SUCCESS) << error;
    ASSERT_EQ(PVRTShaderLoadSourceFromMemory(kFragment, GL_FRAGMENT_SHADER, &fragment, &error), PVR_SUCCESS) << error;
    // Given in the reverse of the order a linker would pick by itself.
    const char* const reversed[] = {"textureCoordinates", "color", "position"};
    ASSERT_EQ(PVRTCreateProgram(&program, vertex, fragment, reversed, 3, &error), PVR_SUCCESS) << error;
    ASSERT_NE(program, 0u);
    for (GLint i = 0; i < 3; ++i) {
        EXPECT_EQ(gl().glGetAttribLocation(program, reversed[i]), i) << reversed[i];
    }
    gl().glDeleteProgram(program);
    gl().glDeleteShader(vertex);
    gl().glDeleteShader(fragment);
}

TEST(PvrtShader, DefinesComeBeforeTheSource) {
    GLuint shader = 0;
    CPVRTString error;
    const char* const defines[] = {"WITH_RED"};
    const char* source = "void main() {\n#ifdef WITH_RED\n gl_FragColor = vec4(1.0);\n#else\n nonsense;\n#endif\n}";
    EXPECT_EQ(PVRTShaderLoadSourceFromMemory(source, GL_FRAGMENT_SHADER, &shader, &error, defines, 1), PVR_SUCCESS) << error;
    gl().glDeleteShader(shader);
    EXPECT_EQ(PVRTShaderLoadSourceFromMemory(source, GL_FRAGMENT_SHADER, &shader, &error), PVR_FAIL);
}

TEST(PvrtShader, CompileAndLinkFailuresReportTheLogAndLeaveNoName) {
    gameplay::testkit::GlRecorder recorder;
    GLuint shader = 99;
    CPVRTString error;
    EXPECT_EQ(PVRTShaderLoadSourceFromMemory("void main() { undeclared = 1.0; }", GL_FRAGMENT_SHADER, &shader, &error),
              PVR_FAIL);
    EXPECT_EQ(shader, 0u);
    EXPECT_NE(error.find("undeclared"), std::string::npos) << error;
    EXPECT_EQ(recorder.count("glDeleteShader"), 1u);

    // Link failure: the fragment shader reads a varying the vertex shader does not write.
    GLuint vertex = 0, fragment = 0;
    ASSERT_EQ(PVRTShaderLoadSourceFromMemory("void main() { gl_Position = vec4(0.0); }", GL_VERTEX_SHADER, &vertex,
                                             &error),
              PVR_SUCCESS);
    ASSERT_EQ(PVRTShaderLoadSourceFromMemory("varying lowp vec4 missing; void main() { gl_FragColor = missing; }",
                                             GL_FRAGMENT_SHADER, &fragment, &error),
              PVR_SUCCESS);
    GLuint program = 77;
    error.clear();
    EXPECT_EQ(PVRTCreateProgram(&program, vertex, fragment, kAttributes, 3, &error), PVR_FAIL);
    EXPECT_EQ(program, 0u);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(recorder.count("glDeleteProgram"), 1u);
    gl().glDeleteShader(vertex);
    gl().glDeleteShader(fragment);
}

TEST(PvrtShader, NoShaderObjectIsAFailureWithAReason) {
    gameplay::testkit::GlRecorder recorder;
    recorder.refuseWhen([](const gameplay::testkit::GlCall& call) { return call.name == "glCreateShader"; });
    GLuint shader = 5;
    CPVRTString error;
    EXPECT_EQ(PVRTShaderLoadSourceFromMemory(kFragment, GL_FRAGMENT_SHADER, &shader, &error), PVR_FAIL);
    EXPECT_EQ(shader, 0u);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(recorder.count("glShaderSource"), 0u);
}

}  // namespace
