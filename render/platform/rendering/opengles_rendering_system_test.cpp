#include "render/platform/rendering/opengles_rendering_system.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine3d/graphics/gl.h"
#include "engine3d/testing/gl_recorder.h"
#include "platform/shims/eagl/eagl_context.h"
#include "render/platform/rendering/opengles_rendering_system_wrappers.h"
#include "render/platform/system/no_system_resources.h"
#include "sdk/runtime/camera_parameters_internal.h"
#include "sdk/runtime/platform/platform_runtime_interface.h"
#include "sdk/runtime/platform/platform_runtime_module.h"
#include "sdk/runtime/runtime_parameters_internal.h"
#include "sdk/runtime/tracking_parameters_internal.h"
#include "sdk/runtime/universal_component.h"

namespace norvaso::apple {
class AppleCameraModuleInternal {};
}  // namespace norvaso::apple

namespace {

using namespace norvaso;
using eagl::EAGLContext;
using gameplay::gl;
using ios::ExternalOpenGLESRenderDestination;
using Rgba = std::array<std::uint8_t, 4>;
using Log = std::vector<std::string>;

using NoResources = norvaso::render::NoSystemResources;

struct HostSource : apple::ExternalOpenGLESRenderingDataSource {
    std::shared_ptr<EAGLContext> host, camera;
    GLuint texture = 0;
    std::shared_ptr<EAGLContext> getEAGLContext() override { return host; }
    std::shared_ptr<EAGLContext> getCameraFrameRenderingEAGLContext() override { return camera; }
    unsigned int getCameraFrameRenderingTargetTextureId() override { return texture; }
};

struct RecordingModule : sdk::OpenGLESRenderingPluginModule {
    Log& log;
    explicit RecordingModule(Log& l) : log(l) {}
    void prepareRender(universal_sdk::RenderableCameraFrameBucketInternal&) override {
        log.push_back("prepare");
    }
    void render(universal_sdk::RenderableCameraFrameBucketInternal&) override {
        log.push_back("render");
        // What a module may do; the system sets it back.
        gl().glBindFramebuffer(GL_FRAMEBUFFER, 0);
        gl().glClearColor(0, 0, 1, 1);
    }
};

struct RecordingCamera : ios::OpenGLESVideoCameraSystem, ios::OpenGLESVideoCameraSystemConnector {
    Log& log;
    EAGLContextTransferHandler transfer;
    explicit RecordingCamera(Log& l) : log(l) {}
    std::shared_ptr<ios::OpenGLESVideoCameraFrameRenderer> cameraFrameRenderer() override {
        return nullptr;
    }
    void setupOpenGLESResources() override { log.push_back("setup"); }
    void releaseOpenGLESResources() override { log.push_back("release"); }
    void setEAGLContextTransferHandler(EAGLContextTransferHandler handler) override {
        transfer = std::move(handler);
    }
};

GLuint colourTexture(Rgba fill) {
    std::vector<std::uint8_t> pixels(64 * 48 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = fill[i % 4];
    GLuint texture = 0;
    gl().glGenTextures(1, &texture);
    gl().glBindTexture(GL_TEXTURE_2D, texture);
    gl().glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 48, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    gl().glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// The centre pixel of a texture, read through a framebuffer of its own.
Rgba centreOf(GLuint texture) {
    GLint bound = 0;
    gl().glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    GLuint fbo = 0;
    gl().glGenFramebuffers(1, &fbo);
    gl().glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl().glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    Rgba pixel{};
    gl().glReadPixels(32, 24, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    gl().glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
    gl().glDeleteFramebuffers(1, &fbo);
    return pixel;
}

class ExternalSystem : public ::testing::Test {
protected:
    void SetUp() override {
        source->host = EAGLContext::create(eagl::EAGLRenderingAPI::OpenGLES3);
        source->camera = EAGLContext::create(eagl::EAGLRenderingAPI::OpenGLES3);
        ASSERT_TRUE(source->host && source->camera);
        ASSERT_TRUE(EAGLContext::setCurrentContext(source->camera));
        source->texture = colourTexture({0, 255, 0, 255});
        gl().glFlush();
        ASSERT_TRUE(EAGLContext::setCurrentContext(source->host));
        hostTexture = colourTexture({255, 0, 0, 255});
        gl().glGenFramebuffers(1, &hostFramebuffer);
        gl().glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer);
        gl().glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, hostTexture, 0);
        gl().glViewport(0, 0, 64, 48);
        runtime.setSurfaceSize({64, 48});

        ios::installOpenGLESVideoCameraFactory([this] {
            auto camera = std::make_shared<RecordingCamera>(log);
            videoCamera = camera;
            return ios::OpenGLESVideoCamera{camera, camera};
        });
        system.createVideoCameraSystem(resources);
        ios::installOpenGLESVideoCameraFactory(nullptr);
        system.connect(component, resources, cameraModule, camera, runtime, tracking);
        system.addOpenGLESRenderingPluginModule(&module);
    }
    void TearDown() override {
        system.stop();
        EAGLContext::setCurrentContext(nullptr);
    }

    Log log;
    std::shared_ptr<HostSource> source = std::make_shared<HostSource>();
    std::shared_ptr<RecordingCamera> videoCamera;
    sdk::UniversalComponent component{"/tmp/t", "/tmp/d", "Linux"};
    NoResources resources;
    apple::AppleCameraModuleInternal cameraModule;
    universal_sdk::CameraParametersInternal camera;
    universal_sdk::RuntimeParametersInternal runtime;
    universal_sdk::TrackingParametersInternal tracking;
    ios::ExternalOpenGLESRenderingSystemInternal system{sdk::OpenGLESRenderingAPI::OpenGLES3, source};
    RecordingModule module{log};
    GLuint hostTexture = 0;
    GLuint hostFramebuffer = 0;
};

// No camera frame yet: the background is cleared black, wherever the destination puts it.
TEST_F(ExternalSystem, DestinationDecidesWhereTheBackgroundGoes) {
    system.render();
    EXPECT_EQ(centreOf(hostTexture), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(log, (Log{"prepare", "render"}));
    GLint bound = 0;
    gl().glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), hostFramebuffer);
    EXPECT_EQ(system.framebufferObject(), 0u);

    gl().glClearColor(1, 0, 0, 1);
    gl().glClear(GL_COLOR_BUFFER_BIT);
    system.setRenderDestination(ExternalOpenGLESRenderDestination::Texture);
    system.render();
    EXPECT_EQ(EAGLContext::currentContext(), source->host);
    EXPECT_EQ(centreOf(hostTexture), (Rgba{255, 0, 0, 255})) << "the host's picture is untouched";
    const GLuint first = system.framebufferObject();
    EXPECT_NE(first, 0u);
    ASSERT_TRUE(EAGLContext::setCurrentContext(source->camera));
    EXPECT_EQ(centreOf(source->texture), (Rgba{0, 0, 0, 255})) << "the background went into the texture";
    ASSERT_TRUE(EAGLContext::setCurrentContext(source->host));

    system.setRenderDestination(ExternalOpenGLESRenderDestination::CurrentFramebuffer);
    system.render();
    EXPECT_EQ(system.framebufferObject(), 0u);
    system.setRenderDestination(ExternalOpenGLESRenderDestination::Texture);
    system.render();
    EXPECT_NE(system.framebufferObject(), 0u);
    EXPECT_EQ(log.size(), 8u) << "the modules ran in every frame";
}

// The texture is first cleared orange, then the background is drawn over it. With no camera frame
// the background is a black clear of the whole texture, so the orange never shows in the picture
// (black, above); the clears themselves show that it came first.
TEST_F(ExternalSystem, TextureIsClearedOrangeBeforeTheBackground) {
    system.setRenderDestination(ExternalOpenGLESRenderDestination::Texture);
    gameplay::testkit::GlRecorder recorder;
    system.render();
    std::vector<gameplay::testkit::GlCall> clears;
    for (const auto& call : recorder.calls()) {
        if (call.name == "glClearColor" || call.name == "glClear") clears.push_back(call);
    }
    ASSERT_GE(clears.size(), 4u);
    struct Expected {
        const char* name;
        std::vector<double> args;
    };
    const Expected expected[] = {
        {"glClearColor", {1.0, 0.587, 0.17, 1.0}},
        {"glClear", {GL_COLOR_BUFFER_BIT}},
        {"glClearColor", {0.0, 0.0, 0.0, 1.0}},
        {"glClear", {GL_COLOR_BUFFER_BIT}},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(clears[i].name, expected[i].name);
        ASSERT_EQ(clears[i].args.size(), expected[i].args.size());
        for (std::size_t a = 0; a < expected[i].args.size(); ++a) {
            EXPECT_NEAR(clears[i].args[a], expected[i].args[a], 1e-6);
        }
    }
    ASSERT_TRUE(EAGLContext::setCurrentContext(source->camera));
    EXPECT_EQ(centreOf(source->texture), (Rgba{0, 0, 0, 255}));
    ASSERT_TRUE(EAGLContext::setCurrentContext(source->host));
}

TEST_F(ExternalSystem, TextureThatCannotCompleteTheFramebufferEndsTheFrame) {
    ASSERT_TRUE(EAGLContext::setCurrentContext(source->camera));
    gl().glGenTextures(1, &source->texture);  // no storage: an incomplete attachment
    ASSERT_TRUE(EAGLContext::setCurrentContext(source->host));
    system.setRenderDestination(ExternalOpenGLESRenderDestination::Texture);
    testing::internal::CaptureStdout();
    system.render();
    system.render();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed,
              "Failed to create framebuffer. OpenGL error 0x8CD6 occured\n"
              "Failed to create framebuffer. OpenGL error 0x8CD6 occured\n");
    EXPECT_TRUE(log.empty()) << "no module runs";
    EXPECT_EQ(system.framebufferObject(), 0u);
    EXPECT_EQ(EAGLContext::currentContext(), source->host);
}

TEST_F(ExternalSystem, ContextChangesReachTheCameraAndTheHandlers) {
    ASSERT_TRUE(videoCamera && videoCamera->transfer);
    EXPECT_EQ(videoCamera->transfer(), source->host);
    std::vector<std::shared_ptr<EAGLContext>> told;
    system.getOpenGLESRenderingParametersInternal().addEAGLContextChangedHandler(
        1, [&](std::shared_ptr<EAGLContext> context) { told.push_back(context); });
    system.render();
    system.currentContextDies();
    EXPECT_EQ(system.getOpenGLESRenderingParametersInternal().getEAGLContext(), nullptr);
    system.newContextAvailable();
    system.setRenderDestination(ExternalOpenGLESRenderDestination::Texture);
    system.newContextAvailable();
    EXPECT_EQ(told, (std::vector<std::shared_ptr<EAGLContext>>{source->host, source->camera}));
    EXPECT_EQ(log, (Log{"prepare", "render", "release", "setup", "setup"}));
    // The camera renderer rebuilds what the dying context took with it.
    system.render();
    EXPECT_EQ(centreOf(hostTexture), (Rgba{0, 0, 0, 255}));
}

}  // namespace

namespace {

class RecordingRuntime : public sdk::RuntimeModuleInterface {
public:
    explicit RecordingRuntime(Log& log) : log_(log) {}
    void update() override { log_.push_back("sdk update"); }
    void draw() override { log_.push_back("sdk draw"); }
    void surfaceChanged(sdk::Size<int>) override {}
    void cameraToSurfaceAngleChanged(float) override {}

private:
    Log& log_;
};

// The host's handlers run the SDK's update and draw through the platform's runtime module.
TEST_F(ExternalSystem, HostHandlersRunTheSdksUpdateAndDraw) {
    RecordingRuntime runtimeCore(log);
    universal_sdk::PlatformRuntimeInterface runtimeInterface(component, runtimeCore);
    component.getPlatformRuntimeModule()->setRuntimeInterface(&runtimeInterface);
    sdk::ExternalOpenGLESRenderingSystem wrapper(system);
    wrapper.getExternalUpdateHandler()();
    wrapper.getExternalDrawHandler()();
    EXPECT_EQ(log, (Log{"sdk update", "sdk draw"}));
    EXPECT_EQ(wrapper.getOpenGLESRenderingAPI(), sdk::OpenGLESRenderingAPI::OpenGLES3);
    component.getPlatformRuntimeModule()->setRuntimeInterface(nullptr);
}

}  // namespace
