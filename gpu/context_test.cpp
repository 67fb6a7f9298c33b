// Contexts and the make-current bracket. The tests look at EGL's own view of the thread (the
// layer's tests are the one place above the layer that may), so a bracket that restored only
// its own records would not pass.
#include "gpu/context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "gpu/context_bracket.h"
#include "gpu/gl_object.h"
#include "gpu/gpu_error.h"
#include "gpu/testing/gpu_test_environment.h"
#include "testsupport/material.h"
#include "testsupport/temp_dir.h"

namespace norvaso::gpu {
namespace {

using testing::GpuTestEnvironment;

Context makeContext(GlesVersion version, const Context* shareWith = nullptr) {
    sdk::CallValue<Context> made = Context::create(version, shareWith);
    EXPECT_TRUE(made.isSuccess()) << made.status.error.getMessage();
    return std::move(made.value);
}

// The calling thread's EGL state, as EGL itself reports it.
struct EglState {
    EGLDisplay display = eglGetCurrentDisplay();
    EGLContext context = eglGetCurrentContext();
    EGLSurface draw = eglGetCurrentSurface(EGL_DRAW);
    EGLSurface read = eglGetCurrentSurface(EGL_READ);
    bool operator==(const EglState&) const = default;
};

TEST(ContextTest, Gles2AndGles3ContextsReportTheirVersions) {
    struct Case {
        GlesVersion version;
        int clientVersion;
    };
    for (const Case& c : {Case{GlesVersion::Gles2, 2}, Case{GlesVersion::Gles3, 3}}) {
        SCOPED_TRACE(c.clientVersion);
        Context context = makeContext(c.version);
        const ContextInfo& info = context.info();
        EXPECT_EQ(info.requested, c.version);
        EXPECT_EQ(info.clientVersion, c.clientVersion);
        EXPECT_GE(info.majorVersion, c.clientVersion);
        EXPECT_EQ(info.version.rfind("OpenGL ES ", 0), 0u) << info.version;
        EXPECT_FALSE(info.renderer.empty());
        EXPECT_NE(info.shadingLanguageVersion.find("OpenGL ES GLSL ES"), std::string::npos);
        EXPECT_GE(info.maxTextureSize, 2048);
        EXPECT_GE(info.maxRenderbufferSize, 2048);
        // Mesa's llvmpipe has OpenGL ES 3.2, which a GLES 3 request must get.
        if (c.version == GlesVersion::Gles3 &&
            info.renderer.find("llvmpipe") != std::string::npos) {
            EXPECT_EQ(info.majorVersion * 10 + info.minorVersion, 32) << info.version;
        }
        // The strings are the context's own, read with it current.
        ContextBracket bracket(context);
        ASSERT_TRUE(bracket.entered());
        EXPECT_EQ(reinterpret_cast<const char*>(glGetString(GL_VERSION)), info.version);
        EXPECT_EQ(reinterpret_cast<const char*>(glGetString(GL_RENDERER)), info.renderer);
    }
}

TEST(ContextTest, ContextSharingWithAnotherSeesItsTexture) {
    Context& owner = GpuTestEnvironment::context();
    ASSERT_TRUE(owner.isCurrent());
    const std::array<std::uint8_t, 16> texels = {10, 20, 30, 255, 40,  50,  60,  255,
                                                 70, 80, 90, 255, 100, 110, 120, 255};
    GlObject texture = GlObject::generate(ObjectKind::Texture);
    glBindTexture(GL_TEXTURE_2D, texture.name());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glFinish();

    Context sharing = makeContext(GlesVersion::Gles3, &owner);
    Context apart = makeContext(GlesVersion::Gles3);
    {
        ContextBracket bracket(sharing);
        ASSERT_TRUE(bracket.entered());
        EXPECT_EQ(glIsTexture(texture.name()), GL_TRUE);
        // Framebuffers are not shared: one of its own shows the texture's pixels.
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.name(),
                               0);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER),
                  static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        std::array<std::uint8_t, 16> read{};
        glReadPixels(0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, read.data());
        EXPECT_EQ(read, texels);
        glDeleteFramebuffers(1, &framebuffer);
    }
    {
        ContextBracket bracket(apart);
        ASSERT_TRUE(bracket.entered());
        EXPECT_EQ(glIsTexture(texture.name()), GL_FALSE);
    }
    EXPECT_TRUE(owner.isCurrent());
}

TEST(ContextTest, BracketRestoresNoContextNestedTwoDeep) {
    Context first = makeContext(GlesVersion::Gles3);
    Context second = makeContext(GlesVersion::Gles2);
    // A thread of its own starts with no context.
    std::thread([&] {
        const EglState none;
        ASSERT_EQ(none.context, EGL_NO_CONTEXT);
        {
            ContextBracket outer(first);
            ASSERT_TRUE(outer.entered());
            EXPECT_TRUE(first.isCurrent());
            const EglState inFirst;
            {
                ContextBracket inner(second);
                ASSERT_TRUE(inner.entered());
                EXPECT_TRUE(second.isCurrent());
                EXPECT_FALSE(first.isCurrent());
                {
                    // The context current already: nothing changes, nothing to restore.
                    ContextBracket again(second);
                    EXPECT_TRUE(again.entered());
                }
                EXPECT_TRUE(second.isCurrent());
            }
            EXPECT_EQ(EglState(), inFirst);
            EXPECT_TRUE(first.isCurrent());
        }
        EXPECT_EQ(EglState(), none);
        EXPECT_FALSE(first.isCurrent());
        EXPECT_FALSE(second.isCurrent());
    }).join();
}

TEST(ContextTest, BracketRestoresAnotherContextWithItsSurfaces) {
    // A context the layer did not make (as a host's would be), with a draw surface, current
    // before the brackets: display, context and both surfaces come back.
    EGLDisplay display =
        eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    ASSERT_TRUE(eglInitialize(display, nullptr, nullptr));
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE,
                                       EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    ASSERT_TRUE(eglChooseConfig(display, configAttributes, &config, 1, &count) && count == 1);
    const EGLint surfaceAttributes[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
    ASSERT_NE(surface, EGL_NO_SURFACE);
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    EGLContext host = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    ASSERT_NE(host, EGL_NO_CONTEXT);

    Context first = makeContext(GlesVersion::Gles3);
    Context second = makeContext(GlesVersion::Gles3);
    std::thread([&] {
        ASSERT_TRUE(eglMakeCurrent(display, surface, surface, host));
        const EglState hostState;
        {
            ContextBracket outer(first);
            ASSERT_TRUE(outer.entered());
            {
                ContextBracket inner(second);
                ASSERT_TRUE(inner.entered());
                EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), EGL_NO_SURFACE);
            }
            EXPECT_TRUE(first.isCurrent());
        }
        EXPECT_EQ(EglState(), hostState);
        EXPECT_EQ(hostState.draw, surface);
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }).join();
    eglDestroyContext(display, host);
    eglDestroySurface(display, surface);
}

TEST(ContextTest, ContextCurrentOnAnotherThreadIsRefused) {
    Context& held = GpuTestEnvironment::context();  // current on the main thread
    std::thread([&] {
        const EglState before;
        ContextBracket bracket(held);
        EXPECT_FALSE(bracket.entered());
        EXPECT_EQ(bracket.error().getCode(), static_cast<int>(GpuErrorCode::ContextBusy));
        EXPECT_EQ(bracket.error().getDomain(), kGpuErrorDomain);
        EXPECT_NE(bracket.error().getMessage().find("another thread"), std::string::npos);
        EXPECT_EQ(EglState(), before);
    }).join();
    EXPECT_TRUE(held.isCurrent());
}

TEST(ContextTest, EmptyAndReleasedContextsAreRefused) {
    Context released = makeContext(GlesVersion::Gles3);
    released.release();
    released.release();
    EXPECT_FALSE(released.valid());
    EXPECT_EQ(released.info().clientVersion, 3);  // still readable
    const Context empty;
    for (const Context* context : {static_cast<const Context*>(&released), &empty}) {
        ContextBracket bracket(*context);
        EXPECT_FALSE(bracket.entered());
        EXPECT_EQ(bracket.error().getCode(), static_cast<int>(GpuErrorCode::ContextBusy));
        EXPECT_TRUE(GpuTestEnvironment::context().isCurrent());
    }
    sdk::CallValue<Context> sharing = Context::create(GlesVersion::Gles3, &released);
    EXPECT_FALSE(sharing.isSuccess());
    EXPECT_EQ(sharing.status.error.getCode(), static_cast<int>(GpuErrorCode::ContextCreation));
}

TEST(ContextTest, ContextReleasedInsideItsBracketStaysUsableUntilTheBracketEnds) {
    Context context = makeContext(GlesVersion::Gles3);
    {
        ContextBracket bracket(context);
        ASSERT_TRUE(bracket.entered());
        context.release();
        EXPECT_EQ(eglGetCurrentContext() != EGL_NO_CONTEXT, true);
        glClearColor(0, 0, 0, 1);  // still a context to call into
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    EXPECT_TRUE(GpuTestEnvironment::context().isCurrent());
}

TEST(ContextTest, MissingEglDisplayFailsTheTestProcessNamingWhatIsMissing) {
    // This binary again, with EGL's dispatch library given no driver to load: its environment
    // finds no display, and the process must fail (not skip) with the reason.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    norvaso::testing::TempDir folder;
    const std::string command = "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent '" + self.string() +
                                "' --gtest_filter=ShaderTest.ProgramBuildsFromBuiltInSources >'" +
                                (folder / "out").string() + "' 2>&1";
    EXPECT_EQ(norvaso::testing::runCommand(command), 1);
    std::ifstream in(folder / "out");
    std::stringstream output;
    output << in.rdbuf();
    EXPECT_NE(
        output.str().find(
            "GPU tests cannot run: no OpenGL ES context: EGL: the surfaceless platform "
            "(EGL_MESA_platform_surfaceless) is missing; Mesa's EGL (libegl-mesa0) provides it"),
        std::string::npos)
        << output.str();
    EXPECT_EQ(output.str().find("[ RUN"), std::string::npos) << output.str();
}

}  // namespace
}  // namespace norvaso::gpu
