#include "engine3d/graphics/frame_buffer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine3d/graphics/depth_stencil_target.h"
#include "engine3d/graphics/graphics_testing.h"
#include "engine3d/graphics/render_target.h"
#include "engine3d/graphics/texture.h"
#include "engine3d/testing/gl_recorder.h"
#include "gpu/offscreen_target.h"

namespace gameplay {
namespace {

using testkit::GlRecorder;

GLuint boundFramebuffer() {
    GLint name = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &name);
    return static_cast<GLuint>(name);
}

// The engine starts with the layer's off-screen target bound, as a platform view would have it.
class FrameBufferTest : public testkit::EngineGraphicsTest {
  protected:
    void SetUp() override {
        EngineGraphicsTest::SetUp();
        auto target = norvaso::gpu::OffscreenTarget::create(4, 4);
        ASSERT_TRUE(target.isSuccess());
        _platformTarget.emplace(std::move(target.value));
        _platformTarget->bind();
        FrameBuffer::initialize();
    }
    void TearDown() override {
        FrameBuffer::finalize();
        EngineGraphicsTest::TearDown();
    }

    std::optional<norvaso::gpu::OffscreenTarget> _platformTarget;
};

TEST_F(FrameBufferTest, DefaultFrameBufferWrapsThePlatformsAndIsNotListed) {
    FrameBuffer* current = FrameBuffer::getCurrent();
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(current->isDefault());
    EXPECT_EQ(std::string(current->getId()), "default_framebuffer");
    EXPECT_EQ(current->getHandle(), _platformTarget->framebuffer());
    EXPECT_EQ(current->getWidth(), 0u);
    EXPECT_EQ(current->getRenderTarget(0), nullptr);
    EXPECT_EQ(FrameBuffer::getFrameBuffer("default_framebuffer"), nullptr);
    EXPECT_EQ(FrameBuffer::getMaxRenderTargets(), 1u);
}

// Before the engine starts and after it ends there is no framebuffer record to go back to.
TEST_F(FrameBufferTest, WithoutTheEngineStartedNothingIsDereferenced) {
    FrameBuffer::finalize();
    EXPECT_EQ(FrameBuffer::getCurrent(), nullptr);
    EXPECT_EQ(FrameBuffer::bindDefault(), nullptr);
    FrameBuffer* frameBuffer = FrameBuffer::create("early", 2, 2);
    ASSERT_NE(frameBuffer, nullptr);
    EXPECT_EQ(boundFramebuffer(), 0u);
    EXPECT_EQ(frameBuffer->bind(), nullptr);
    Image* screenshot = FrameBuffer::createScreenshot();
    EXPECT_EQ(screenshot->getWidth(), 2u);
    screenshot->release();
    frameBuffer->release();
    EXPECT_EQ(FrameBuffer::getCurrent(), nullptr);
    FrameBuffer::initialize();
}

TEST_F(FrameBufferTest, SizedFrameBufferDrawsBindsBackAndReadsPixels) {
    FrameBuffer* frameBuffer = FrameBuffer::create("picker", 1, 1);
    ASSERT_NE(frameBuffer, nullptr);
    EXPECT_EQ(frameBuffer->getWidth(), 1u);
    EXPECT_EQ(frameBuffer->getHeight(), 1u);
    EXPECT_EQ(frameBuffer->getRenderTargetCount(), 1u);
    ASSERT_NE(frameBuffer->getRenderTarget(0), nullptr);
    EXPECT_EQ(std::string(frameBuffer->getRenderTarget(0)->getId()), "picker");
    EXPECT_EQ(RenderTarget::getRenderTarget("picker"), frameBuffer->getRenderTarget(0));
    EXPECT_EQ(FrameBuffer::getFrameBuffer("picker"), frameBuffer);
    EXPECT_EQ(boundFramebuffer(), _platformTarget->framebuffer());  // creating binds back

    FrameBuffer* previous = frameBuffer->bind();
    ASSERT_NE(previous, nullptr);
    EXPECT_TRUE(previous->isDefault());
    EXPECT_EQ(boundFramebuffer(), frameBuffer->getHandle());
    glViewport(0, 0, 1, 1);
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    Image* pixel = FrameBuffer::createScreenshot(Image::RGBA);
    ASSERT_NE(pixel, nullptr);
    EXPECT_EQ(pixel->getData()[0], 51);
    EXPECT_EQ(pixel->getData()[1], 102);
    EXPECT_EQ(pixel->getData()[2], 153);
    pixel->release();

    EXPECT_EQ(previous->bind(), frameBuffer);
    EXPECT_EQ(boundFramebuffer(), _platformTarget->framebuffer());

    // Released while current, it no longer is: the record falls back to the default framebuffer.
    frameBuffer->bind();
    frameBuffer->release();
    EXPECT_EQ(FrameBuffer::getCurrent(), previous);
    EXPECT_EQ(FrameBuffer::getFrameBuffer("picker"), nullptr);
    EXPECT_EQ(RenderTarget::getRenderTarget("picker"), nullptr);
}

TEST_F(FrameBufferTest, ScreenshotsReadOnlyImagesOfTheCurrentSize) {
    FrameBuffer* frameBuffer = FrameBuffer::create("shot", 2, 2);
    frameBuffer->bind();
    glViewport(0, 0, 2, 2);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(0, 0, 1, 1);
    glEnable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    Image* rgba = Image::create(2, 2, Image::RGBA);
    FrameBuffer::getScreenshot(rgba);
    const unsigned char expected[16] = {0,   0, 255, 255, 255, 0, 0, 255,
                                        255, 0, 0,   255, 255, 0, 0, 255};
    EXPECT_EQ(0, std::memcmp(rgba->getData(), expected, sizeof(expected)));
    rgba->release();

    // Tightly packed RGB rows of 6 bytes: read with a pack alignment of 1, never past the image.
    GlRecorder recorder;
    Image* rgb = Image::create(2, 2, Image::RGB);
    FrameBuffer::getScreenshot(rgb);
    const auto stores = recorder.callsNamed("glPixelStorei");
    ASSERT_EQ(stores.size(), 1u);
    EXPECT_EQ(stores[0].args[0], GL_PACK_ALIGNMENT);
    EXPECT_EQ(stores[0].args[1], 1);
    rgb->release();

    recorder.clear();
    Image* wrongSize = Image::create(3, 2, Image::RGBA);
    FrameBuffer::getScreenshot(wrongSize);
    EXPECT_EQ(recorder.count("glReadPixels"), 0u);
    wrongSize->release();
    FrameBuffer::bindDefault();
    frameBuffer->release();
}

TEST_F(FrameBufferTest, RenderTargetSlotsBeyondTheMaximumAreIgnored) {
    FrameBuffer* frameBuffer = FrameBuffer::create("slots");
    EXPECT_EQ(frameBuffer->getRenderTargetCount(), 0u);
    EXPECT_EQ(frameBuffer->getWidth(), 0u);
    RenderTarget* target = RenderTarget::create("colour", 8, 4);
    GlRecorder recorder;
    frameBuffer->setRenderTarget(target, 1);
    frameBuffer->setRenderTarget(target, 0, 7);
    EXPECT_TRUE(recorder.calls().empty());
    EXPECT_EQ(frameBuffer->getRenderTargetCount(), 0u);
    EXPECT_EQ(frameBuffer->getRenderTarget(1), nullptr);

    frameBuffer->setRenderTarget(target, 0);
    EXPECT_EQ(frameBuffer->getRenderTargetCount(), 1u);
    EXPECT_EQ(frameBuffer->getWidth(), 8u);
    EXPECT_EQ(frameBuffer->getHeight(), 4u);
    EXPECT_EQ(target->getRefCount(), 2u);
    recorder.clear();
    frameBuffer->setRenderTarget(target, 0);
    EXPECT_TRUE(recorder.calls().empty());
    frameBuffer->setRenderTarget(nullptr, 0);
    EXPECT_EQ(frameBuffer->getRenderTargetCount(), 0u);
    EXPECT_EQ(target->getRefCount(), 1u);
    // The default framebuffer has no slots.
    FrameBuffer::getCurrent()->setRenderTarget(target, 0);
    EXPECT_EQ(target->getRefCount(), 1u);
    target->release();
    frameBuffer->release();
}

TEST_F(FrameBufferTest, DepthStencilTargetsFallBackAsTheDriverAllows) {
    struct Case {
        const char* name;
        bool refusePacked;
        const char* extensions;
        DepthStencilTarget::Format format;
        bool packed;
        GLenum depthFormat;
        bool stencilBuffer;
    };
    const Case cases[] = {
        {"driver takes packed", false, nullptr, DepthStencilTarget::DEPTH_STENCIL, true,
         GL_DEPTH24_STENCIL8_OES, false},
        {"packed extension retried", true, "GL_OES_packed_depth_stencil",
         DepthStencilTarget::DEPTH_STENCIL, true, GL_DEPTH24_STENCIL8_OES, false},
        {"depth24 and stencil", true, "GL_OES_depth24", DepthStencilTarget::DEPTH_STENCIL, false,
         GL_DEPTH_COMPONENT24_OES, true},
        {"depth24 only", true, "GL_OES_depth24", DepthStencilTarget::DEPTH, false,
         GL_DEPTH_COMPONENT24_OES, false},
        {"depth16 only", true, "", DepthStencilTarget::DEPTH, false, GL_DEPTH_COMPONENT16, false},
        {"depth16 and stencil", true, "", DepthStencilTarget::DEPTH_STENCIL, false,
         GL_DEPTH_COMPONENT16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlRecorder recorder;
        bool refused = false;
        if (c.refusePacked) {
            recorder.refuseWhen([&refused](const testkit::GlCall& call) {
                const bool refuse = !refused && call.name == "glRenderbufferStorage" &&
                                    call.args[1] == GL_DEPTH24_STENCIL8_OES;
                refused = refused || refuse;
                return refuse;
            });
        }
        if (c.extensions != nullptr) {
            recorder.setExtensions(c.extensions);
        }
        DepthStencilTarget* target = DepthStencilTarget::create("depth", c.format, 4, 4);
        EXPECT_EQ(target->isPacked(), c.packed);
        EXPECT_EQ(target->getStencilBuffer() != 0, c.stencilBuffer);
        const auto storage = recorder.callsNamed("glRenderbufferStorage");
        ASSERT_GE(storage.size(), 1u);
        const auto& depthStorage = c.stencilBuffer ? storage[storage.size() - 2] : storage.back();
        EXPECT_EQ(depthStorage.args[1], c.depthFormat);
        if (c.stencilBuffer) {
            EXPECT_EQ(storage.back().args[1], GL_STENCIL_INDEX8);
        }
        EXPECT_EQ(DepthStencilTarget::getDepthStencilTarget("depth"), target);

        // Attached once; the same target again issues nothing.
        FrameBuffer* frameBuffer = FrameBuffer::create("with depth", 4, 4);
        recorder.clear();
        frameBuffer->setDepthStencilTarget(target);
        EXPECT_EQ(recorder.count("glFramebufferRenderbuffer"),
                  c.packed || c.format == DepthStencilTarget::DEPTH_STENCIL ? 2u : 1u);
        recorder.clear();
        frameBuffer->setDepthStencilTarget(target);
        EXPECT_TRUE(recorder.calls().empty());
        EXPECT_EQ(boundFramebuffer(), _platformTarget->framebuffer());
        frameBuffer->release();
        target->release();
        EXPECT_EQ(DepthStencilTarget::getDepthStencilTarget("depth"), nullptr);
        while (glGetError() != GL_NO_ERROR) {
        }
    }
}

}  // namespace
}  // namespace gameplay
