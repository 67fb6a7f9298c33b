#include "gpu/shader.h"

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <climits>
#include <thread>

#include "gpu/gpu_error.h"
#include "gpu/testing/gpu_test_environment.h"
#include "testsupport/capture.h"

namespace norvaso::gpu {
namespace {

constexpr const char* kVertex = R"(#version 300 es
in vec4 a_position;
out vec2 v_texCoord;
void main() { v_texCoord = a_position.xy; gl_Position = a_position; }
)";
constexpr const char* kFragment = R"(#version 300 es
precision mediump float;
in vec2 v_texCoord;
out vec4 o_colour;
void main() { o_colour = vec4(v_texCoord, 0.0, 1.0); }
)";

TEST(ShaderTest, ProgramBuildsFromBuiltInSources) {
    sdk::CallValue<GlObject> program = buildProgram(kVertex, kFragment, "test");
    ASSERT_TRUE(program.isSuccess()) << program.status.error.getMessage();
    EXPECT_EQ(program.value.kind(), ObjectKind::Program);
    EXPECT_EQ(glIsProgram(program.value.name()), GL_TRUE);
    GLint attached = 0;
    glGetProgramiv(program.value.name(), GL_ATTACHED_SHADERS, &attached);
    EXPECT_EQ(attached, 2);
    EXPECT_GE(glGetAttribLocation(program.value.name(), "a_position"), 0);
}

TEST(ShaderTest, ShaderThatDoesNotCompileFailsWithTheInfoLogInTheLog) {
    const char* broken = R"(#version 300 es
precision mediump float;
out vec4 o_colour;
void main() { o_colour = vec4(undeclaredThing, 1.0); }
)";
    norvaso::testing::CapturedOutput output;
    sdk::CallValue<GlObject> shader = compileShader(ShaderStage::Fragment, broken, "edge stage 2");
    const std::string log = output.err();
    EXPECT_FALSE(shader.isSuccess());
    EXPECT_FALSE(shader.value);
    EXPECT_EQ(shader.status.error.getCode(), static_cast<int>(GpuErrorCode::ShaderCompile));
    EXPECT_EQ(shader.status.error.getDomain(), kGpuErrorDomain);
    // The compiler's own words about the identifier reach the log, under the shader's name.
    EXPECT_NE(log.find("undeclaredThing"), std::string::npos) << log;
    EXPECT_NE(log.find("Fragment shader 'edge stage 2' does not compile"), std::string::npos)
        << log;
    EXPECT_NE(shader.status.error.getMessage().find("undeclaredThing"), std::string::npos);
    // Logged once: the returned error does not log itself again.
    EXPECT_EQ(log.find("does not compile"), log.rfind("does not compile"));

    sdk::CallValue<GlObject> program = buildProgram(kVertex, broken, "built");
    EXPECT_EQ(program.status.error.getCode(), static_cast<int>(GpuErrorCode::ShaderCompile));
}

TEST(ShaderTest, ProgramThatDoesNotLinkFailsWithTheInfoLog) {
    // The fragment stage reads a varying the vertex stage does not write.
    const char* unmatched = R"(#version 300 es
precision mediump float;
in vec3 v_missing;
out vec4 o_colour;
void main() { o_colour = vec4(v_missing, 1.0); }
)";
    norvaso::testing::CapturedOutput output;
    sdk::CallValue<GlObject> program = buildProgram(kVertex, unmatched, "unmatched");
    EXPECT_FALSE(program.isSuccess());
    EXPECT_EQ(program.status.error.getCode(), static_cast<int>(GpuErrorCode::ProgramLink));
    EXPECT_NE(output.err().find("Program 'unmatched' does not link"), std::string::npos);
    EXPECT_NE(program.status.error.getMessage().find("v_missing"), std::string::npos)
        << program.status.error.getMessage();

    sdk::CallValue<GlObject> noShaders = linkProgram(GlObject(), GlObject(), "empty");
    EXPECT_EQ(noShaders.status.error.getCode(), static_cast<int>(GpuErrorCode::ProgramLink));
}

TEST(ShaderTest, SourceLongerThanGlTakesIsRefusedUnread) {
    // A view whose length GL's GLint cannot carry; the layer refuses it before reading a byte.
    const std::string_view tooLong(kVertex, std::size_t{INT_MAX} + 1);
    sdk::CallValue<GlObject> shader = compileShader(ShaderStage::Vertex, tooLong, "too long");
    EXPECT_EQ(shader.status.error.getCode(), static_cast<int>(GpuErrorCode::ShaderCompile));
    EXPECT_NE(shader.status.error.getMessage().find("too long"), std::string::npos);
}

TEST(ShaderTest, HelpersWithoutAContextFailWithoutThrowing) {
    std::thread([] {
        EXPECT_EQ(buildProgram(kVertex, kFragment, "t").status.error.getCode(),
                  static_cast<int>(GpuErrorCode::NoCurrentContext));
        EXPECT_EQ(linkProgram(GlObject(), GlObject(), "t").status.error.getCode(),
                  static_cast<int>(GpuErrorCode::NoCurrentContext));
    }).join();
}

}  // namespace
}  // namespace norvaso::gpu
