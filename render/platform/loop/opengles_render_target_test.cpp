#include "render/platform/loop/opengles_render_target.h"

#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "engine3d/graphics/image.h"
#include "engine3d/testing/gl_recorder.h"
#include "gpu/offscreen_target.h"
#include "gpu/shader.h"
#include "platform/shims/quartzcore/display_link.h"
#include "render/platform/loop/current_eagl_context_handler.h"
#include "render/platform/loop/driver.h"
#include "render/platform/loop/eagl_view.h"
#include "render/platform/loop/render_queue.h"
#include "render/platform/loop/renderer.h"
#include "render/testing/gl_checks.h"
#include "sdk/foundation/logger.h"
#include "testsupport/material.h"

namespace {

using namespace std::chrono_literals;
using gameplay::testkit::GlRecorder;
using norvaso::eagl::EAGLContext;
using norvaso::eagl::EAGLRenderingAPI;
using norvaso::gpu::RgbaImage;
using norvaso::quartzcore::CAEAGLLayer;
using norvaso::quartzcore::CALayer;
using norvaso::quartzcore::CGRectMake;
using norvaso::render::testing::flatImage;
using norvaso::render::testing::GlErrorWatch;
using norvaso::render::testing::imagesMatch;
using norvaso::uikit::UIImage;

std::shared_ptr<CAEAGLLayer> eaglLayer(double width, double height) {
    auto layer = CAEAGLLayer::create();
    layer->setBounds(CGRectMake(0, 0, width, height));
    layer->setContentsScale(2.0);
    return layer;
}

// The target on the test's own thread, without a driver.
class GlTarget : public ::testing::Test {
  protected:
    void SetUp() override {
        target->setupBasis();
        ASSERT_NE(target->renderingContext(), nullptr);
        target->enableBasis();
        watch.installOnCurrentContext();
    }
    void TearDown() override {
        target->enableBasis();
        target->clear();
        target->pauseRendering(false);
        EXPECT_EQ(watch.errors(), std::vector<std::string>{});
        EXPECT_EQ(EAGLContext::currentContext(), nullptr);
    }

    std::shared_ptr<NVOpenGLESRenderTarget> target =
        std::make_shared<NVOpenGLESRenderTarget>(EAGLRenderingAPI::OpenGLES3);
    GlErrorWatch watch;
};

TEST_F(GlTarget, LayerSizesAndSetupsDecideUsabilityAndTheFramebuffer) {
    auto layer = eaglLayer(32, 24);
    target->setLayer(layer);
    ASSERT_TRUE(target->isUsable());
    EXPECT_EQ(target->framebufferWidth(), 64);
    EXPECT_EQ(target->framebufferHeight(), 48);
    EXPECT_EQ(target->discards(), static_cast<GLenum>(GL_DEPTH_ATTACHMENT));
    const GLuint framebuffer = target->framebuffer();
    EXPECT_NE(framebuffer, 0u);

    struct Case {
        const char* name;
        std::function<void()> act;
        bool usable;
        bool sameFramebuffer;
    };
    const Case cases[] = {
        // A zero-width layer leaves the target unusable and its framebuffer untouched.
        {"zero width", [&] { target->setLayer(eaglLayer(0, 24)); }, false, true},
        {"null layer", [&] { target->setLayer(nullptr); }, false, true},
        // A second setup without clear answers false and keeps what there is.
        {"second setup", [&] { EXPECT_FALSE(target->setup(eaglLayer(10, 10))); }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlRecorder recorder;
        c.act();
        EXPECT_EQ(target->isUsable(), c.usable);
        EXPECT_EQ(target->framebuffer() == framebuffer, c.sameFramebuffer);
        EXPECT_EQ(recorder.count("glGenFramebuffers") + recorder.count("glDeleteFramebuffers") +
                      recorder.count("glDeleteRenderbuffers"),
                  0u);
        EXPECT_EQ(glIsFramebuffer(framebuffer), GL_TRUE);
    }

    // A layer of another class: not usable, and the objects made for it are gone.
    GlRecorder recorder;
    auto plain = CALayer::create();
    plain->setBounds(CGRectMake(0, 0, 32, 24));
    target->setLayer(plain);
    EXPECT_FALSE(target->isUsable());
    EXPECT_EQ(target->framebuffer(), 0u);
    // One made for it, two of the framebuffer before.
    EXPECT_EQ(recorder.count("glGenRenderbuffers"), 1u);
    EXPECT_EQ(recorder.count("glDeleteRenderbuffers"), 3u);
    // A frame's end without a framebuffer discards nothing (a GL error otherwise).
    target->end();
    EXPECT_EQ(recorder.count("glDiscardFramebufferEXT"), 0u);
}

TEST_F(GlTarget, IncompleteFramebufferLeavesNoGlObjectBehind) {
    GlRecorder recorder;
    recorder.refuseWhen([](const gameplay::testkit::GlCall& call) {
        return call.name == "glCheckFramebufferStatus";
    });
    for (int attempt = 0; attempt < 3; ++attempt) {
        target->setLayer(eaglLayer(32, 24));
        EXPECT_FALSE(target->isUsable());
        EXPECT_EQ(target->framebuffer(), 0u);
        EXPECT_EQ(target->colorRenderbuffer(), 0u);
        EXPECT_EQ(target->depthRenderbuffer(), 0u);
    }
    EXPECT_EQ(recorder.count("glGenFramebuffers"), 3u);
    EXPECT_EQ(recorder.count("glDeleteFramebuffers"), 3u);
    EXPECT_EQ(recorder.count("glGenRenderbuffers"), 6u);
    EXPECT_EQ(recorder.count("glDeleteRenderbuffers"), 6u);
}

// The layer's storage keeps to the GPU layer's one side budget (8,192 by default, the budget of
// off-screen targets), not to the driver's larger maximum; past it the target is not usable and
// the refusal is logged.
TEST_F(GlTarget, LayersBeyondTheSideBudgetAreRefusedWithAnError) {
    ASSERT_EQ(norvaso::gpu::OffscreenTarget::sideBudget(), 8192);
    struct Case {
        int budget;
        double widthInPoints;  // at scale 2, one pixel high
        bool usable;
    };
    const Case cases[] = {{8192, 4096, true}, {8192, 4096.5, false}, {64, 32, true}, {64, 32.5, false}};
    std::vector<std::string> errors;
    norvaso::common_code::Logger::addWriter(8, [&](const char* line) { errors.push_back(line); });
    // The writer and the budget go back however the test ends.
    struct Restore {
        ~Restore() {
            norvaso::common_code::Logger::removeAllWriters();
            norvaso::gpu::OffscreenTarget::setSideBudget(norvaso::gpu::OffscreenTarget::kDefaultSideBudget);
        }
    } restore;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.widthInPoints * 2 << " pixels, budget " << c.budget);
        ASSERT_TRUE(norvaso::gpu::OffscreenTarget::setSideBudget(c.budget).success);
        errors.clear();
        target->setLayer(eaglLayer(c.widthInPoints, 0.5));
        EXPECT_EQ(target->isUsable(), c.usable);
        EXPECT_EQ(target->framebuffer() != 0, c.usable);
        if (c.usable) {
            EXPECT_EQ(target->framebufferWidth(), c.budget);
            EXPECT_TRUE(errors.empty());
        } else {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find(std::to_string(c.budget + 1) + " x 1 pixels refused"), std::string::npos)
                << errors[0];
        }
    }
}

// A clear on a thread that cannot have the context (it is current here) deletes nothing there
// and keeps the names, so that the next clear here deletes the objects instead of losing them.
TEST_F(GlTarget, AClearWhereTheContextCannotBeCurrentKeepsTheNamesForALaterClear) {
    target->setLayer(eaglLayer(32, 24));
    ASSERT_TRUE(target->isUsable());
    const GLuint framebuffer = target->framebuffer();
    const GLuint color = target->colorRenderbuffer();
    const GLuint depth = target->depthRenderbuffer();
    std::thread([this] {
        target->clear();
        // Nor does a setup there make objects in whatever context that thread has.
        EXPECT_FALSE(target->setup(eaglLayer(32, 24)));
    }).join();
    EXPECT_FALSE(target->isUsable());
    EXPECT_EQ(target->framebuffer(), framebuffer);
    EXPECT_EQ(target->colorRenderbuffer(), color);
    EXPECT_EQ(target->depthRenderbuffer(), depth);
    EXPECT_EQ(glIsFramebuffer(framebuffer), GL_TRUE);

    target->clear();
    EXPECT_EQ(target->framebuffer(), 0u);
    EXPECT_EQ(target->colorRenderbuffer(), 0u);
    EXPECT_EQ(target->depthRenderbuffer(), 0u);
    EXPECT_EQ(glIsFramebuffer(framebuffer), GL_FALSE);
    EXPECT_EQ(glIsRenderbuffer(color), GL_FALSE);
    EXPECT_EQ(glIsRenderbuffer(depth), GL_FALSE);
    // And the target sets up again on the same layer.
    target->setLayer(eaglLayer(32, 24));
    EXPECT_TRUE(target->isUsable());
}

TEST(GlTargetWithoutContext, AnApiTheDeviceLacksLeavesTheTargetUnusable) {
    norvaso::eagl::setHighestRenderingAPI(EAGLRenderingAPI::OpenGLES2);
    NVOpenGLESRenderTarget target(EAGLRenderingAPI::OpenGLES3);
    target.setupBasis();
    norvaso::eagl::setHighestRenderingAPI(EAGLRenderingAPI::OpenGLES3);
    EXPECT_EQ(target.renderingContext(), nullptr);
    target.setLayer(eaglLayer(32, 24));
    EXPECT_FALSE(target.isUsable());
    EXPECT_EQ(target.camContext(), nullptr);
    // The next start asks again.
    target.setupBasis();
    EXPECT_NE(target.renderingContext(), nullptr);
    target.pauseRendering(false);
}

// The render loop over the OpenGL ES target and its view, with manual ticks.
class GlLoop : public ::testing::Test {
  protected:
    void SetUp() override {
        norvaso::quartzcore::setManualDisplayLinkTicks(true);
        view = norvaso::uikit::UIView::create<NVEAGLView>(CGRectMake(0, 0, 32, 24));
        layer()->setKeepsPresentedFrames(true);
    }
    void TearDown() override {
        renderer->pauseRendering(false);
        norvaso::dispatch::drainMainQueue();
        EXPECT_EQ(watch.errors(), std::vector<std::string>{});
        norvaso::quartzcore::setManualDisplayLinkTicks(false);
    }

    std::shared_ptr<CAEAGLLayer> layer() const {
        return std::static_pointer_cast<CAEAGLLayer>(view->layer());
    }

    // Starts as the rendering system does, then gives the view its renderer, and runs ticks until
    // the first initialisation succeeded (a layout may be needed first).
    void start(NVDriver::InitBlock init, NVDriver::RenderBlock render) {
        ASSERT_TRUE(renderer->startRenderingWithTargetFrameRate(
            30,
            [this, init] {
                watch.installOnCurrentContext();
                if (init) init();
            },
            std::move(render), [] {}));
        view->setRenderer(renderer);
        ASSERT_TRUE(norvaso::quartzcore::waitForDisplayLinks(1, 10s));
        for (int i = 0; i < 5 && !driver->isInitialized(); ++i) {
            drain();
            norvaso::dispatch::drainMainQueue();
            tick();
        }
        drain();
        ASSERT_TRUE(driver->isInitialized());
    }
    void tick() { ASSERT_EQ(norvaso::quartzcore::fireDisplayLinks(stamp += 1.0 / 30), 1u); }
    void drain() { ASSERT_TRUE(driver->renderGroup().wait(10s)); }
    void frame() {
        tick();
        drain();
    }

    std::shared_ptr<NVOpenGLESRenderTarget> target =
        std::make_shared<NVOpenGLESRenderTarget>(EAGLRenderingAPI::OpenGLES3);
    std::shared_ptr<NVGCDDriver> driver = NVGCDDriver::create(NVCreateRenderQueue(), target, 60);
    std::shared_ptr<NVRenderer> renderer = std::make_shared<NVRenderer>(driver, target);
    std::shared_ptr<NVEAGLView> view;
    GlErrorWatch watch;
    double stamp = 0;
};

void clearTo(float red, float green, float blue) {
    gameplay::gl().glClearColor(red, green, blue, 1.0f);
    gameplay::gl().glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

TEST_F(GlLoop, FramesThatClearToAColourArePresentedInThatColour) {
    start({}, [](const auto&) { clearTo(0.2f, 0.4f, 0.6f); });
    const std::uint64_t before = layer()->presentCount();
    frame();
    frame();
    EXPECT_EQ(layer()->presentCount(), before + 2);
    auto presented = layer()->lastPresentedFrame();
    ASSERT_TRUE(presented);
    EXPECT_TRUE(imagesMatch(*presented, flatImage(64, 48, {51, 102, 153, 255}), 1, "clear_colour"));
}

TEST_F(GlLoop, StopDropsTheContextsAndTheNextStartMakesNewOnes) {
    start({}, [](const auto&) { clearTo(0, 0, 0); });
    const auto rendering = target->renderingContext();
    const auto camera = target->camContext();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(target->camContext(), camera);  // made once
    EXPECT_EQ(camera->sharegroup(), rendering->sharegroup());
    ASSERT_NE(target->toTextureContext(), nullptr);
    EXPECT_NE(target->toTextureContext(), camera);

    renderer->pauseRendering(true);  // suspended: the contexts stay
    EXPECT_EQ(target->renderingContext(), rendering);
    EXPECT_EQ(target->sharedContextForId(kNVEAGLContextId_Cam), camera);
    renderer->pauseRendering(false);
    EXPECT_EQ(target->renderingContext(), nullptr);
    EXPECT_EQ(target->sharedContextForId(kNVEAGLContextId_Cam), nullptr);
    EXPECT_EQ(target->createSharedContextWithId("any"), nullptr);  // no rendering context

    start({}, [](const auto&) { clearTo(0, 1, 0); });
    ASSERT_NE(target->renderingContext(), nullptr);
    EXPECT_NE(target->renderingContext(), rendering);
    EXPECT_NE(target->camContext(), camera);
    frame();
    auto presented = layer()->lastPresentedFrame();
    ASSERT_TRUE(presented);
    EXPECT_TRUE(imagesMatch(*presented, flatImage(64, 48, {0, 255, 0, 255}), 1, "after_restart"));
}

TEST_F(GlLoop, CameraContextSeesATextureOfTheRenderingContext) {
    std::atomic<GLuint> texture{0};
    start(
        [&texture] {
            GLuint name = 0;
            gameplay::gl().glGenTextures(1, &name);
            gameplay::gl().glBindTexture(GL_TEXTURE_2D, name);
            gameplay::gl().glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA,
                                        GL_UNSIGNED_BYTE, nullptr);
            texture = name;
        },
        [](const auto&) { clearTo(0, 0, 0); });
    ASSERT_NE(texture.load(), 0u);
    {
        norvaso::apple::CurrentEAGLContextHandler onCamera(target->camContext(), false);
        EXPECT_EQ(glIsTexture(texture.load()), GL_TRUE);
    }
    EXPECT_EQ(EAGLContext::currentContext(), nullptr);
}

// The photograph, cut to `width` x `height` by nearest pixels: rows top first.
RgbaImage photographAt(int width, int height) {
    const auto path = norvaso::testing::skimageImage("astronaut.png");
    RgbaImage result;
    if (!path) return result;
    gameplay::Image* image = gameplay::Image::create(path->c_str());
    if (image == nullptr) return result;
    const int channels = image->getFormat() == gameplay::Image::RGBA ? 4 : 3;
    const int sourceWidth = static_cast<int>(image->getWidth());
    const int sourceHeight = static_cast<int>(image->getHeight());
    result.width = width;
    result.height = height;
    for (int y = 0; y < height; ++y) {
        // The engine's image keeps its bottom row first.
        const int sourceRow = sourceHeight - 1 - (y * sourceHeight + sourceHeight / 2) / height;
        for (int x = 0; x < width; ++x) {
            const int sourceColumn = (x * sourceWidth + sourceWidth / 2) / width;
            const unsigned char* p =
                image->getData() + (sourceRow * sourceWidth + sourceColumn) * channels;
            result.pixels.insert(result.pixels.end(), {p[0], p[1], p[2], 255});
        }
    }
    image->release();
    return result;
}

constexpr const char* kQuadVertex = R"(#version 300 es
in vec2 a_corner;
out vec2 v_uv;
void main() {
    v_uv = a_corner * 0.5 + 0.5;
    gl_Position = vec4(a_corner, 0.0, 1.0);
}
)";

constexpr const char* kQuadFragment = R"(#version 300 es
precision highp float;
uniform sampler2D u_picture;
in vec2 v_uv;
out vec4 o_colour;
void main() { o_colour = texture(u_picture, v_uv); }
)";

TEST_F(GlLoop, CaptureIsTheUprightPictureInPointsServedOnceAndTheNextFrameDrawsNormally) {
    const RgbaImage photo = photographAt(64, 48);
    ASSERT_EQ(photo.width, 64) << "python3-skimage's astronaut.png is test material";
    norvaso::gpu::GlObject program;
    norvaso::gpu::GlObject texture;
    start(
        [&] {
            auto built = norvaso::gpu::buildProgram(kQuadVertex, kQuadFragment, "photograph quad");
            ASSERT_TRUE(built.isSuccess());
            program = std::move(built.value);
            GLuint name = 0;
            glGenTextures(1, &name);
            texture = norvaso::gpu::GlObject(norvaso::gpu::ObjectKind::Texture, name);
            glBindTexture(GL_TEXTURE_2D, name);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            // GL takes the bottom row first.
            std::vector<std::uint8_t> rows;
            for (int y = photo.height - 1; y >= 0; --y) {
                rows.insert(rows.end(), photo.pixel(0, y), photo.pixel(0, y) + photo.rowBytes());
            }
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, photo.width, photo.height, 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, rows.data());
        },
        [&](const auto&) {
            static const float corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
            glUseProgram(program.name());
            glBindTexture(GL_TEXTURE_2D, texture.name());
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, corners);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        });
    frame();
    auto presented = layer()->lastPresentedFrame();
    ASSERT_TRUE(presented);
    ASSERT_TRUE(imagesMatch(*presented, photo, 1, "photograph_presented"));

    // Two requests before a frame: the later replaces the earlier, and is served once.
    std::atomic<int> earlier{0};
    std::atomic<int> served{0};
    std::shared_ptr<UIImage> captured;
    target->captureImage([&](const std::shared_ptr<UIImage>&) { ++earlier; });
    target->captureImage([&](const std::shared_ptr<UIImage>& image) {
        ++served;
        captured = image;
    });
    frame();
    frame();
    EXPECT_EQ(earlier.load(), 0);
    EXPECT_EQ(served.load(), 1);
    ASSERT_NE(captured, nullptr);
    EXPECT_EQ(captured->size().width, 32.0);
    EXPECT_EQ(captured->size().height, 24.0);
    EXPECT_EQ(captured->scale(), 2.0);
    EXPECT_TRUE(imagesMatch(captured->pixels(), photo, 1, "photograph_captured"));
    // The frame after the capture drew on the rebuilt framebuffer.
    EXPECT_TRUE(target->isUsable());
    presented = layer()->lastPresentedFrame();
    ASSERT_TRUE(presented);
    EXPECT_TRUE(imagesMatch(*presented, photo, 1, "photograph_after_capture"));
}

TEST_F(GlLoop, CapturesAskedWhileFramesRunAreEachServedOnce) {
    start({}, [](const auto&) { clearTo(1, 0, 0); });
    std::atomic<bool> stop{false};
    std::thread frames([&] {
        while (!stop) frame();
    });
    for (int i = 0; i < 20; ++i) {
        auto served = std::make_shared<std::atomic<int>>(0);
        std::promise<void> done;
        auto doneFuture = done.get_future();
        target->captureImage([served, &done](const std::shared_ptr<UIImage>& image) {
            if (++*served == 1) done.set_value();
            EXPECT_EQ(image->pixels().width, 64);
        });
        ASSERT_EQ(doneFuture.wait_for(10s), std::future_status::ready) << "capture " << i;
        // A few more frames: the handler must not run again.
        const std::uint64_t presents = layer()->presentCount();
        while (layer()->presentCount() < presents + 2) std::this_thread::sleep_for(1ms);
        EXPECT_EQ(served->load(), 1) << "capture " << i;
    }
    stop = true;
    frames.join();
}

}  // namespace
