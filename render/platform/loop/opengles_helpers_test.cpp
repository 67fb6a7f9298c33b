#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine3d/testing/gl_recorder.h"
#include "render/platform/loop/current_eagl_context_handler.h"
#include "render/platform/loop/opengles_extension_manager.h"
#include "render/testing/gl_checks.h"
#include "testsupport/temp_dir.h"

namespace {

using gameplay::testkit::GlRecorder;
using norvaso::apple::CurrentEAGLContextHandler;
using norvaso::eagl::EAGLContext;
using norvaso::eagl::EAGLRenderingAPI;

TEST(CurrentEAGLContextHandler, SwitchesAndFlushesOnlyWhenAnotherContextIsInvolved) {
    auto first = EAGLContext::create(EAGLRenderingAPI::OpenGLES3);
    auto second = EAGLContext::create(EAGLRenderingAPI::OpenGLES3);
    ASSERT_TRUE(first && second);
    enum Who { None, First, Second, Cleared };
    auto context = [&](Who who) { return who == First ? first : who == Second ? second : nullptr; };
    // madeCurrentInside: None leaves the scope alone, Cleared makes no context current in it.
    struct Case {
        const char* name;
        Who before;
        Who asked;
        bool flushPrevious;
        Who madeCurrentInside;  // None: nothing else happens inside the scope
        int flushesOnEntry;
        Who currentInside;
        int flushesOnExit;
    };
    for (const Case& c : {
             Case{"same context", First, First, true, None, 0, First, 0},
             Case{"another, flushing", First, Second, true, None, 1, Second, 1},
             Case{"another, not flushing", First, Second, false, None, 0, Second, 1},
             Case{"none before: nothing to flush", None, Second, true, None, 0, Second, 1},
             Case{"same, then switched inside", First, First, true, Second, 0, Second, 1},
             // Nothing current at the end: nothing to flush, the remembered one comes back.
             Case{"same, then none current inside", First, First, true, Cleared, 0, None, 0},
         }) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(EAGLContext::setCurrentContext(context(c.before)));
        {
            GlRecorder recorder;
            {
                CurrentEAGLContextHandler handler(context(c.asked), c.flushPrevious);
                EXPECT_EQ(recorder.count("glFlush"), static_cast<std::size_t>(c.flushesOnEntry));
                if (c.madeCurrentInside != None) {
                    EAGLContext::setCurrentContext(context(c.madeCurrentInside));
                }
                EXPECT_EQ(EAGLContext::currentContext(), context(c.currentInside));
                recorder.clear();
            }
            EXPECT_EQ(recorder.count("glFlush"), static_cast<std::size_t>(c.flushesOnExit));
        }
        EXPECT_EQ(EAGLContext::currentContext(), context(c.before));
    }
    EAGLContext::setCurrentContext(nullptr);
}

TEST(NVOpenGLESExtensionManager, ReadsTheListOnceAndMatchesWholeNames) {
    EXPECT_STREQ(kNVOpenGLESExtension_MSAA, "GL_APPLE_framebuffer_multisample");
    EXPECT_STREQ(kNVOpenGLESExtension_DiscardFramebuffer, "GL_EXT_discard_framebuffer");
    EXPECT_STREQ(kNVOpenGLESExtension_OneComponentTextureFormat, "GL_EXT_texture_rg");

    GlRecorder recorder;
    recorder.setExtensions("GL_EXT_discard_framebuffer GL_EXT_texture_rg_extra GL_OES_x ");
    NVOpenGLESExtensionManager manager;
    EXPECT_FALSE(manager.hasReadOpenGLCapabilities());
    EXPECT_TRUE(manager.isOpenGLESExtensionAvailable(kNVOpenGLESExtension_DiscardFramebuffer));
    EXPECT_FALSE(manager.isOpenGLESExtensionAvailable(kNVOpenGLESExtension_OneComponentTextureFormat));
    EXPECT_FALSE(manager.isOpenGLESExtensionAvailable(""));
    EXPECT_TRUE(manager.isOpenGLESExtensionAvailable("GL_OES_x"));
    EXPECT_TRUE(manager.hasReadOpenGLCapabilities());
    EXPECT_EQ(recorder.count("glGetString"), 1u);
    EXPECT_EQ(manager.openGLESExtension(),
              (std::vector<std::string>{"GL_EXT_discard_framebuffer", "GL_EXT_texture_rg_extra",
                                        "GL_OES_x"}));

    // The driver's own list.
    NVOpenGLESExtensionManager real;
    real.readOpenGLESExtensions();
    EXPECT_FALSE(real.openGLESExtension().empty());
    for (const std::string& name : real.openGLESExtension()) {
        EXPECT_EQ(name.find(' '), std::string::npos);
        EXPECT_FALSE(name.empty());
    }
}

}  // namespace

namespace {

// The tests' check for GL errors must itself see one.
TEST(GlErrorWatch, SeesAnErrorOfACallOnItsContext) {
    auto context = EAGLContext::create(EAGLRenderingAPI::OpenGLES3);
    ASSERT_TRUE(EAGLContext::setCurrentContext(context));
    norvaso::render::testing::GlErrorWatch watch;
    watch.installOnCurrentContext();
    gameplay::gl().glEnable(0x1234);
    EXPECT_EQ(watch.errors().size(), 1u);
    EAGLContext::setCurrentContext(nullptr);
}

}  // namespace

namespace {

TEST(ImagesMatch, AFailureWritesThePictureAndItsDifferenceIntoTheOutputFolder) {
    using norvaso::render::testing::flatImage;
    using norvaso::render::testing::imagesMatch;
    norvaso::testing::TempDir folder;
    ASSERT_EQ(setenv("NORVASO_TEST_ARTIFACT_DIR", folder.str().c_str(), 1), 0);
    const auto expected = flatImage(4, 3, {10, 20, 30, 255});
    auto actual = expected;
    actual.pixels[(2 * 4 + 1) * 4 + 1] = 25;  // (1, 2), green off by 5
    EXPECT_TRUE(imagesMatch(actual, expected, 5, "within"));
    const ::testing::AssertionResult result = imagesMatch(actual, expected, 4, "beyond");
    EXPECT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("(1, 2)"), std::string::npos) << result.message();
    EXPECT_TRUE(std::filesystem::exists(folder / "beyond.png"));
    EXPECT_TRUE(std::filesystem::exists(folder / "beyond_difference.png"));
    EXPECT_FALSE(std::filesystem::exists(folder / "within.png"));
    EXPECT_FALSE(imagesMatch(flatImage(2, 2, {0, 0, 0, 255}), expected, 255, "size"));
    unsetenv("NORVASO_TEST_ARTIFACT_DIR");
}

}  // namespace
