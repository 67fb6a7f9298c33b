#include "render/platform/rendering/opengl_state_restoration_helper.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine3d/graphics/gl.h"
#include "gpu/offscreen_target.h"

namespace {

using gameplay::gl;
using norvaso::universal_sdk::OpenGLStateRestorationHelper;

GLuint linkedProgram() {
    const auto compile = [](GLenum type, const char* text) {
        const GLuint shader = gl().glCreateShader(type);
        gl().glShaderSource(shader, 1, &text, nullptr);
        gl().glCompileShader(shader);
        return shader;
    };
    const GLuint program = gl().glCreateProgram();
    const GLuint vs = compile(GL_VERTEX_SHADER, "void main() { gl_Position = vec4(0.0); }");
    const GLuint fs = compile(GL_FRAGMENT_SHADER,
                              "precision mediump float; void main() { gl_FragColor = vec4(1.0); }");
    gl().glAttachShader(program, vs);
    gl().glAttachShader(program, fs);
    gl().glLinkProgram(program);
    gl().glDeleteShader(vs);
    gl().glDeleteShader(fs);
    GLint linked = 0;
    gl().glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    return program;
}

std::vector<double> integers(GLenum name, int count = 1) {
    std::vector<GLint> values(static_cast<std::size_t>(count));
    gl().glGetIntegerv(name, values.data());
    return {values.begin(), values.end()};
}

std::vector<double> textureOfUnit(GLenum unit) {
    GLint active = 0;
    gl().glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    gl().glActiveTexture(unit);
    auto bound = integers(GL_TEXTURE_BINDING_2D);
    gl().glActiveTexture(static_cast<GLenum>(active));
    return bound;
}

struct State {
    const char* name;
    std::function<std::vector<double>()> read;
};

const std::vector<State>& keptStates() {
    static const std::vector<State> states{
        {"depth test", [] { return std::vector<double>{double(gl().glIsEnabled(GL_DEPTH_TEST))}; }},
        {"face culling", [] { return std::vector<double>{double(gl().glIsEnabled(GL_CULL_FACE))}; }},
        {"program", [] { return integers(GL_CURRENT_PROGRAM); }},
        {"viewport", [] { return integers(GL_VIEWPORT, 4); }},
        {"framebuffer", [] { return integers(GL_FRAMEBUFFER_BINDING); }},
        {"active texture unit", [] { return integers(GL_ACTIVE_TEXTURE); }},
        {"texture of unit 0", [] { return textureOfUnit(GL_TEXTURE0); }},
        {"texture of unit 1", [] { return textureOfUnit(GL_TEXTURE1); }},
        {"clear colour",
         [] {
             std::vector<GLfloat> c(4);
             gl().glGetFloatv(GL_COLOR_CLEAR_VALUE, c.data());
             return std::vector<double>(c.begin(), c.end());
         }},
        {"array buffer", [] { return integers(GL_ARRAY_BUFFER_BINDING); }},
        {"element array buffer", [] { return integers(GL_ELEMENT_ARRAY_BUFFER_BINDING); }},
    };
    return states;
}

class StateRestoration : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = norvaso::gpu::OffscreenTarget::create(64, 48, norvaso::gpu::DepthBuffer::None);
        ASSERT_TRUE(made.isSuccess());
        target = std::move(made.value);
        program = linkedProgram();
        gl().glGenTextures(2, textures);
        gl().glGenBuffers(2, buffers);
    }
    void TearDown() override {
        gl().glBindBuffer(GL_ARRAY_BUFFER, 0);
        gl().glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        gl().glUseProgram(0);
        gl().glDeleteBuffers(2, buffers);
        gl().glDeleteTextures(2, textures);
        gl().glDeleteProgram(program);
        gl().glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    // Every kept state away from its default.
    void setHostState() {
        gl().glEnable(GL_DEPTH_TEST);
        gl().glEnable(GL_CULL_FACE);
        gl().glUseProgram(program);
        gl().glViewport(3, 4, 20, 30);
        gl().glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
        gl().glActiveTexture(GL_TEXTURE0);
        gl().glBindTexture(GL_TEXTURE_2D, textures[0]);
        gl().glActiveTexture(GL_TEXTURE1);
        gl().glBindTexture(GL_TEXTURE_2D, textures[1]);
        gl().glActiveTexture(GL_TEXTURE3);
        gl().glClearColor(0.25f, 0.5f, 0.75f, 0.125f);
        gl().glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        gl().glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    }

    // What a plug-in module may do to every one of them.
    static void moduleChangesEverything() {
        gl().glDisable(GL_DEPTH_TEST);
        gl().glDisable(GL_CULL_FACE);
        gl().glUseProgram(0);
        gl().glViewport(0, 0, 1, 1);
        gl().glBindFramebuffer(GL_FRAMEBUFFER, 0);
        gl().glActiveTexture(GL_TEXTURE0);
        gl().glBindTexture(GL_TEXTURE_2D, 0);
        gl().glActiveTexture(GL_TEXTURE1);
        gl().glBindTexture(GL_TEXTURE_2D, 0);
        gl().glActiveTexture(GL_TEXTURE5);
        gl().glClearColor(0, 0, 0, 0);
        gl().glBindBuffer(GL_ARRAY_BUFFER, 0);
        gl().glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }

    norvaso::gpu::OffscreenTarget target;
    GLuint program = 0;
    GLuint textures[2]{};
    GLuint buffers[2]{};
};

TEST_F(StateRestoration, EveryKeptStateComesBackAfterAModuleChangedIt) {
    setHostState();
    std::vector<std::vector<double>> before;
    for (const State& state : keptStates()) before.push_back(state.read());

    OpenGLStateRestorationHelper helper;
    helper.storeCameraFrameRenderingOpenGLStates();
    EXPECT_EQ(integers(GL_ACTIVE_TEXTURE)[0], GL_TEXTURE1);
    moduleChangesEverything();
    helper.loadCameraFrameRenderingOpenGLStates();

    for (std::size_t i = 0; i < keptStates().size(); ++i) {
        const std::vector<double> after = keptStates()[i].read();
        EXPECT_EQ(after, before[i]) << keptStates()[i].name;
        EXPECT_NE(after, std::vector<double>(after.size(), 0.0))
            << keptStates()[i].name << " was left at its default, so the case proves nothing";
    }
    EXPECT_EQ(gl().glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The load only switches them on: a module that turned them on leaves them on.
TEST_F(StateRestoration, DepthTestAndCullingAreNeverDisabled) {
    gl().glDisable(GL_DEPTH_TEST);
    gl().glDisable(GL_CULL_FACE);
    OpenGLStateRestorationHelper helper;
    helper.storeCameraFrameRenderingOpenGLStates();
    gl().glEnable(GL_DEPTH_TEST);
    gl().glEnable(GL_CULL_FACE);
    helper.loadCameraFrameRenderingOpenGLStates();
    EXPECT_TRUE(gl().glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(gl().glIsEnabled(GL_CULL_FACE));
    gl().glDisable(GL_DEPTH_TEST);
    gl().glDisable(GL_CULL_FACE);
}

}  // namespace
