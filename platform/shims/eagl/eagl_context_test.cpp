#include "platform/shims/eagl/eagl_context.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/shims/dispatch/dispatch.h"

namespace norvaso::eagl {
namespace {

using namespace std::chrono_literals;

struct NoneCurrentAtEnd : ::testing::Test {
    void TearDown() override { EAGLContext::setCurrentContext(nullptr); }
};

TEST_F(NoneCurrentAtEnd, ApiAboveTheDevicesHighestMakesNoContext) {
    setHighestRenderingAPI(EAGLRenderingAPI::OpenGLES2);
    EXPECT_EQ(EAGLContext::create(EAGLRenderingAPI::OpenGLES3), nullptr);
    auto two = EAGLContext::create(EAGLRenderingAPI::OpenGLES2);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->API(), EAGLRenderingAPI::OpenGLES2);
    setHighestRenderingAPI(EAGLRenderingAPI::OpenGLES3);
    EXPECT_EQ(EAGLContext::create(EAGLRenderingAPI::OpenGLES1), nullptr);
    EXPECT_NE(EAGLContext::create(EAGLRenderingAPI::OpenGLES3), nullptr);
}

TEST_F(NoneCurrentAtEnd, CurrentPerThreadRefusedElsewhereAndSharedWithinTheGroup) {
    auto context = EAGLContext::create(EAGLRenderingAPI::OpenGLES3);
    ASSERT_NE(context, nullptr);
    auto sibling = EAGLContext::create(EAGLRenderingAPI::OpenGLES3, context->sharegroup());
    ASSERT_NE(sibling, nullptr);
    EXPECT_EQ(sibling->sharegroup(), context->sharegroup());

    ASSERT_TRUE(EAGLContext::setCurrentContext(context));
    EXPECT_EQ(EAGLContext::currentContext(), context);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);

    bool refused = false;
    bool siblingSees = false;
    std::thread other([&] {
        refused = !EAGLContext::setCurrentContext(context);
        EXPECT_EQ(EAGLContext::currentContext(), nullptr);
        ASSERT_TRUE(EAGLContext::setCurrentContext(sibling));
        siblingSees = glIsTexture(texture) == GL_TRUE;
        EAGLContext::setCurrentContext(nullptr);
    });
    other.join();
    EXPECT_TRUE(refused);
    EXPECT_TRUE(siblingSees);
    glDeleteTextures(1, &texture);
}

TEST_F(NoneCurrentAtEnd, QueuedBlocksEndWithNoContextCurrent) {
    auto context = EAGLContext::create(EAGLRenderingAPI::OpenGLES3);
    ASSERT_NE(context, nullptr);
    auto queue = dispatch::Queue::createSerial("com.norvaso.test.eagl");
    dispatch::Group group;
    bool madeCurrent = false;
    bool currentAtStart = true;
    group.async(*queue, [&] { madeCurrent = EAGLContext::setCurrentContext(context); });
    group.async(*queue, [&] { currentAtStart = EAGLContext::currentContext() != nullptr; });
    ASSERT_TRUE(group.wait(10s));
    queue.reset();
    EXPECT_TRUE(madeCurrent);
    EXPECT_FALSE(currentAtStart);
    // The queue's thread let it go, so this thread may take it.
    EXPECT_TRUE(EAGLContext::setCurrentContext(context));
}

TEST_F(NoneCurrentAtEnd, StorageFollowsTheLayersPixelSizeAndPresentKeepsTheTopRowFirst) {
    auto context = EAGLContext::create(EAGLRenderingAPI::OpenGLES3);
    ASSERT_TRUE(EAGLContext::setCurrentContext(context));
    auto layer = quartzcore::CAEAGLLayer::create();
    layer->setContentsScale(2.0);
    GLuint renderbuffer = 0;
    glGenRenderbuffers(1, &renderbuffer);

    // Nothing bound yet: refused.
    layer->setBounds(quartzcore::CGRectMake(0, 0, 32, 24));
    EXPECT_FALSE(context->renderbufferStorageFromDrawable(GL_RENDERBUFFER, layer));
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);

    struct Case {
        double width, height;
        bool accepted;
        GLint pixelWidth, pixelHeight;
    };
    for (const Case& c : {Case{32, 24, true, 64, 48}, Case{0, 24, false, 0, 0},
                          Case{32, 0, false, 0, 0}, Case{1e6, 24, false, 0, 0},
                          Case{10.25, 7.75, true, 21, 16}}) {
        SCOPED_TRACE(c.width);
        layer->setBounds(quartzcore::CGRectMake(0, 0, c.width, c.height));
        EXPECT_EQ(context->renderbufferStorageFromDrawable(GL_RENDERBUFFER, layer), c.accepted);
        if (!c.accepted) continue;
        GLint width = 0, height = 0;
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
        EXPECT_EQ(width, c.pixelWidth);
        EXPECT_EQ(height, c.pixelHeight);
    }

    // Top half red, bottom half blue, drawn with GL's rows counted from the bottom.
    layer->setBounds(quartzcore::CGRectMake(0, 0, 2, 2));
    ASSERT_TRUE(context->renderbufferStorageFromDrawable(GL_RENDERBUFFER, layer));
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 4, 2);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(0, 2, 4, 2);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    EXPECT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER));
    EXPECT_FALSE(layer->lastPresentedFrame());
    layer->setKeepsPresentedFrames(true);
    EXPECT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER));
    EXPECT_EQ(layer->presentCount(), 2u);
    auto frame = layer->lastPresentedFrame();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->width, 4);
    EXPECT_EQ(frame->pixel(0, 0)[0], 255);  // top row red
    EXPECT_EQ(frame->pixel(0, 3)[2], 255);  // bottom row blue

    // A null layer unties the renderbuffer: nothing to present to.
    EXPECT_TRUE(context->renderbufferStorageFromDrawable(GL_RENDERBUFFER, nullptr));
    EXPECT_FALSE(context->presentRenderbuffer(GL_RENDERBUFFER));
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &renderbuffer);
}

}  // namespace
}  // namespace norvaso::eagl
