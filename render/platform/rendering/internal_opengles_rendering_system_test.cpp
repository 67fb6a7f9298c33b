#include "render/platform/rendering/internal_opengles_rendering_system.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine3d/graphics/gl.h"
#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/quartzcore/display_link.h"
#include "platform/shims/uikit/uikit.h"
#include "render/platform/rendering/apple_rendering_module.h"
#include "render/platform/rendering/opengles_video_camera_system.h"
#include "render/platform/rendering/opengles_rendering_system_wrappers.h"
#include "render/platform/system/no_system_resources.h"
#include "sdk/runtime/camera_parameters.h"
#include "sdk/runtime/camera_parameters_internal.h"
#include "sdk/runtime/platform/platform_camera_module.h"
#include "sdk/runtime/platform/platform_runtime_interface.h"
#include "sdk/runtime/platform/platform_runtime_module.h"
#include "sdk/runtime/tracking_parameters_internal.h"
#include "sdk/runtime/universal_component.h"

namespace norvaso::apple {
class AppleCameraModuleInternal {};
}  // namespace norvaso::apple

namespace {

using namespace norvaso;
using Log = std::vector<std::string>;

using NoResources = norvaso::render::NoSystemResources;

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

struct HostSource : apple::InternalOpenGLESRenderingDataSource {
    Log& log;
    explicit HostSource(Log& l) : log(l) {}
    std::function<void()> getInternalUpdateHandler() override {
        return [this] { log.push_back("host update"); };
    }
    std::function<void(double, double)> getInternalDrawHandler() override {
        return [this](double t, double d) {
            std::ostringstream text;
            text << "host draw " << t << " " << d;
            log.push_back(text.str());
        };
    }
};

// Records its calls and whether the state was stored before them (texture unit 1 active).
struct RecordingModule : sdk::OpenGLESRenderingPluginModule {
    Log& log;
    explicit RecordingModule(Log& l) : log(l) {}
    void prepareRender(universal_sdk::RenderableCameraFrameBucketInternal&) override {
        GLint unit = 0;
        gameplay::gl().glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
        log.push_back(unit == GL_TEXTURE1 ? "prepare after store" : "prepare");
        gameplay::gl().glActiveTexture(GL_TEXTURE4);
    }
    void render(universal_sdk::RenderableCameraFrameBucketInternal&) override {
        log.push_back("render");
    }
};

// The AR view's wiring: the runtime's render handlers through the platform's rendering module
// into the internal system, whose frames the tests run by hand.
class InternalSystem : public ::testing::Test {
protected:
    void SetUp() override {
        quartzcore::setManualDisplayLinkTicks(true);
        context = eagl::EAGLContext::create(eagl::EAGLRenderingAPI::OpenGLES3);
        ASSERT_TRUE(context && eagl::EAGLContext::setCurrentContext(context));
        component.getPlatformRuntimeModule()->setRuntimeInterface(&runtimeInterface);
        runtimeInterface.setComponentStartHandler([] { return sdk::CallStatus::Success(); });
        runtimeInterface.setComponentStopHandler([] {});
        component.getPlatformCameraModule()->getCameraParameters().setInternalCameraParameters(&camera);
        system->addOpenGLESRenderingPluginModule(&module);
    }
    void TearDown() override {
        eagl::EAGLContext::setCurrentContext(nullptr);
        quartzcore::setManualDisplayLinkTicks(false);
    }
    void connect() { renderingModule.connect(&runtimeInterface); }
    std::shared_ptr<ios::InternalOpenGLESRenderer> renderer() { return system->getRenderer().lock(); }

    Log log;
    std::shared_ptr<eagl::EAGLContext> context;
    sdk::UniversalComponent component{"/tmp/t", "/tmp/d", "Linux"};
    RecordingRuntime runtime{log};
    universal_sdk::PlatformRuntimeInterface runtimeInterface{component, runtime};
    universal_sdk::CameraParametersInternal camera;
    universal_sdk::TrackingParametersInternal tracking;
    NoResources resources;
    apple::AppleCameraModuleInternal cameraModuleInternal;
    RecordingModule module{log};
    std::shared_ptr<ios::InternalOpenGLESRenderingSystemInternal> system =
        std::make_shared<ios::InternalOpenGLESRenderingSystemInternal>(
            sdk::OpenGLESRenderingAPI::OpenGLES3, 24, std::make_shared<HostSource>(log));
    apple::AppleRenderingModuleInternal internal{component,
                                                 resources,
                                                 cameraModuleInternal,
                                                 *component.getPlatformCameraModule(),
                                                 runtimeInterface.getInternalRuntimeParameters(),
                                                 tracking,
                                                 system};
    ios::iOSRenderingModule renderingModule{component, internal};
};

TEST_F(InternalSystem, FramesRunInOrderOnlyWhileResumed) {
    connect();
    auto loop = renderer();
    ASSERT_TRUE(loop);
    loop->renderFrame(1.5, 0.25);
    EXPECT_TRUE(log.empty()) << "nothing before the first resume";

    runtimeInterface.resume();
    loop->renderFrame(1.5, 0.25);
    EXPECT_EQ(log, (Log{"sdk update", "host update", "prepare after store", "render", "sdk draw",
                        "host draw 1.5 0.25"}));
    GLint unit = 0;
    gameplay::gl().glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    EXPECT_EQ(unit, GL_TEXTURE0) << "the state loaded back after the modules";

    log.clear();
    runtimeInterface.suspend();
    loop->renderFrame(2.0, 0.25);
    EXPECT_TRUE(log.empty()) << "nothing after suspend";
}

TEST_F(InternalSystem, FrameRateIsAppliedAtCreationRestartsWhenStartedAndIsStoredWhenStopped) {
    connect();
    auto loop = renderer();
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->targetFrameRate(), 24u);
    EXPECT_FALSE(loop->isStarted());

    ASSERT_TRUE(system->start().success);
    system->resume();
    EXPECT_EQ(loop->getDriver()->targetFrameRate(), 24);
    system->setPreferredFramesPerSecond(40);
    EXPECT_EQ(loop->getDriver()->targetFrameRate(), 40) << "restarted with the new rate";
    EXPECT_TRUE(loop->isStarted());
    EXPECT_TRUE(loop->isRunning());

    system->suspend();
    system->stop();
    system->setPreferredFramesPerSecond(20);
    EXPECT_EQ(loop->targetFrameRate(), 20u);
    EXPECT_FALSE(loop->isStarted()) << "only stored";
    EXPECT_EQ(loop->getDriver()->targetFrameRate(), 40);
    EXPECT_EQ(system->getRenderingParametersInternal().getPreferredFramesPerSecond(), 30u);
}

// A plug-in's camera frames as the background: the second source shows its frames, stop deletes
// the background's GL objects and the next frame makes them again.
TEST_F(InternalSystem, PluginFramesAsBackgroundAcrossSourcesAndStop) {
    connect();
    GLuint texture = 0, framebuffer = 0;
    gameplay::gl().glGenTextures(1, &texture);
    gameplay::gl().glBindTexture(GL_TEXTURE_2D, texture);
    gameplay::gl().glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 48, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                nullptr);
    gameplay::gl().glGenFramebuffers(1, &framebuffer);
    gameplay::gl().glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gameplay::gl().glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                          texture, 0);
    gameplay::gl().glViewport(0, 0, 64, 48);
    auto& runtimeParameters = runtimeInterface.getInternalRuntimeParameters();
    runtimeParameters.setSurfaceSize({64, 48});
    camera.setCameraFrameSize({8, 6});

    const auto firstSource = system->createCameraFrameInputPluginModuleDataSource(runtimeParameters, camera);
    auto source = system->createCameraFrameInputPluginModuleDataSource(runtimeParameters, camera);
    system->getCameraFrameRenderer()->setDataSource(std::move(source));
    auto* background =
        dynamic_cast<universal_sdk::OpenGLESCameraFrameRenderer*>(system->getCameraFrameRenderer());
    ASSERT_NE(background, nullptr);

    std::vector<std::uint8_t> pixels(8 * 6 * 3);
    for (std::size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = 200;
        pixels[i + 1] = 40;
        pixels[i + 2] = 60;
    }
    const sdk::ColorCameraFrameMetadata metadata(60.0f, {8, 6}, sdk::CameraPosition::Back,
                                                 sdk::ColorSpace::RGB, 1000);
    sdk::ManagedCameraFrame frame(
        sdk::CameraFrame(1, 0, metadata, {sdk::CameraFramePlane(pixels.data(), 8 * 6 * 3, 3, 24)}));
    system->getInputPluginCameraFrameRingBuffer().newCameraFrameAvailable(frame);
    tracking.setProcessedFrameId(1);

    const auto centre = [] {
        std::array<std::uint8_t, 4> pixel{};
        gameplay::gl().glReadPixels(32, 24, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
        return pixel;
    };
    system->render();
    EXPECT_NE(background->program(), 0u);
    auto shown = centre();
    EXPECT_NEAR(shown[0], 200, 3);
    EXPECT_NEAR(shown[1], 40, 3);
    EXPECT_NEAR(shown[2], 60, 3);

    system->stop();
    EXPECT_EQ(background->program(), 0u) << "stop deletes the background's GL objects";
    // Stopping the loop leaves no context current on this thread; the next frame has its own.
    ASSERT_TRUE(eagl::EAGLContext::setCurrentContext(context));
    gameplay::gl().glClearColor(0, 0, 0, 1);
    gameplay::gl().glClear(GL_COLOR_BUFFER_BIT);
    system->render();
    EXPECT_NE(background->program(), 0u);
    shown = centre();
    EXPECT_NEAR(shown[0], 200, 3);

    gameplay::gl().glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gameplay::gl().glDeleteFramebuffers(1, &framebuffer);
    gameplay::gl().glDeleteTextures(1, &texture);
    system->stop();
}

// The platform's camera, as a connector that keeps the context-transfer handler it is given.
struct FakeCamera : ios::OpenGLESVideoCameraSystem, ios::OpenGLESVideoCameraSystemConnector {
    EAGLContextTransferHandler transfer;
    std::shared_ptr<ios::OpenGLESVideoCameraFrameRenderer> cameraFrameRenderer() override {
        return nullptr;
    }
    void setupOpenGLESResources() override {}
    void releaseOpenGLESResources() override {}
    void setEAGLContextTransferHandler(EAGLContextTransferHandler handler) override {
        transfer = std::move(handler);
    }
};

// The camera makes its textures in the loop's camera context, which shares the rendering
// context's objects and lives from a start to the next stop.
TEST_F(InternalSystem, ConnectHandsTheCameraContextToTheCameraConnector) {
    auto fake = std::make_shared<FakeCamera>();
    ios::installOpenGLESVideoCameraFactory([fake] { return ios::OpenGLESVideoCamera{fake, fake}; });
    system->createVideoCameraSystem(resources);
    ios::installOpenGLESVideoCameraFactory(nullptr);
    connect();
    ASSERT_TRUE(fake->transfer);
    auto target = renderer()->getOpenGLESRenderTarget();
    EXPECT_EQ(fake->transfer(), nullptr) << "no rendering context before the start";

    ASSERT_TRUE(system->start().success);
    const auto rendering = target->renderingContext();
    ASSERT_TRUE(rendering);
    const auto cam = fake->transfer();
    ASSERT_TRUE(cam);
    EXPECT_NE(cam, rendering);
    EXPECT_EQ(cam, target->sharedContextForId(kNVEAGLContextId_Cam));
    EXPECT_EQ(cam->sharegroup(), rendering->sharegroup());
    EXPECT_EQ(fake->transfer(), cam) << "the same context while started";

    system->stop();
    EXPECT_EQ(fake->transfer(), nullptr) << "dropped with the rendering context";
    ASSERT_TRUE(system->start().success);
    EXPECT_NE(fake->transfer(), nullptr);
    system->stop();
}

// The host draws the bottom half red and the top half green, and notes the thread it runs on.
struct HalvesSource : apple::InternalOpenGLESRenderingDataSource {
    std::thread::id drawThread;
    std::function<void()> getInternalUpdateHandler() override { return [] {}; }
    std::function<void(double, double)> getInternalDrawHandler() override {
        return [this](double, double) {
            drawThread = std::this_thread::get_id();
            auto& gl = gameplay::gl();
            gl.glEnable(GL_SCISSOR_TEST);
            gl.glScissor(0, 0, 64, 24);
            gl.glClearColor(1, 0, 0, 1);
            gl.glClear(GL_COLOR_BUFFER_BIT);
            gl.glScissor(0, 24, 64, 24);
            gl.glClearColor(0, 1, 0, 1);
            gl.glClear(GL_COLOR_BUFFER_BIT);
            gl.glDisable(GL_SCISSOR_TEST);
        };
    }
};

// A capture asked from the caller's thread is served on the render thread at the end of the next
// frame, as the upright picture of what that frame drew.
TEST_F(InternalSystem, CaptureCallsBackOnTheRenderThreadWithTheUprightFrame) {
    auto host = std::make_shared<HalvesSource>();
    auto alone = std::make_shared<ios::InternalOpenGLESRenderingSystemInternal>(
        sdk::OpenGLESRenderingAPI::OpenGLES3, 30, host);
    alone->connect(component, resources, cameraModuleInternal, camera,
                   runtimeInterface.getInternalRuntimeParameters(), tracking);
    auto view = alone->getEAGLView();
    ASSERT_TRUE(view);
    view->setFrame(quartzcore::CGRectMake(0, 0, 32, 24));
    ASSERT_TRUE(alone->start().success);
    alone->resume();
    auto loop = alone->getRenderer().lock();
    ASSERT_TRUE(loop);
    const auto& driver = loop->getDriver();
    view->setRenderer(view->renderer());
    ASSERT_TRUE(quartzcore::waitForDisplayLinks(1, std::chrono::seconds(10)));
    double stamp = 0;
    const auto frame = [&] {
        ASSERT_EQ(quartzcore::fireDisplayLinks(stamp += 1.0 / 30), 1u);
        ASSERT_TRUE(driver->renderGroup().wait(std::chrono::seconds(10)));
    };
    for (int i = 0; i < 5 && !driver->isInitialized(); ++i) {
        dispatch::drainMainQueue();
        frame();
    }
    ASSERT_TRUE(driver->isInitialized());

    std::thread::id captureThread;
    std::shared_ptr<uikit::UIImage> captured;
    int served = 0;
    alone->captureImage([&](const std::shared_ptr<uikit::UIImage>& image) {
        ++served;
        captureThread = std::this_thread::get_id();
        captured = image;
    });
    frame();
    frame();
    EXPECT_EQ(served, 1);
    EXPECT_EQ(captureThread, host->drawThread);
    EXPECT_NE(captureThread, std::this_thread::get_id());
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->size().width, 32.0);
    EXPECT_EQ(captured->size().height, 24.0);
    const gpu::RgbaImage& picture = captured->pixels();
    ASSERT_EQ(picture.width, 64);
    ASSERT_EQ(picture.height, 48);
    // Rows top first: green above, red below.
    using Pixel = std::array<std::uint8_t, 4>;
    const auto at = [&](int x, int y) {
        const std::uint8_t* p = picture.pixel(x, y);
        return Pixel{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(at(0, 0), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(at(63, 23), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(at(0, 24), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(63, 47), (Pixel{255, 0, 0, 255}));

    // Without a renderer or a handler there is nothing to call back.
    auto unconnected = std::make_shared<ios::InternalOpenGLESRenderingSystemInternal>(
        sdk::OpenGLESRenderingAPI::OpenGLES3, 30, host);
    unconnected->captureImage([&](const std::shared_ptr<uikit::UIImage>&) { ++served; });
    alone->captureImage(nullptr);
    frame();
    EXPECT_EQ(served, 1);
    alone->suspend();
    alone->stop();
}

// Destroyed while its loop runs: the loop is stopped first (ASan sees frames into freed state
// otherwise).
TEST_F(InternalSystem, StartedSystemDestroyedWithoutStop) {
    auto alone = std::make_shared<ios::InternalOpenGLESRenderingSystemInternal>(
        sdk::OpenGLESRenderingAPI::OpenGLES3, 30, std::make_shared<HostSource>(log));
    alone->connect(component, resources, cameraModuleInternal, camera,
                   runtimeInterface.getInternalRuntimeParameters(), tracking);
    ASSERT_TRUE(alone->start().success);
    alone->resume();
    ASSERT_TRUE(quartzcore::waitForDisplayLinks(1, std::chrono::seconds(10)));
    std::weak_ptr<ios::InternalOpenGLESRenderer> weak = alone->getRenderer();
    alone.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(quartzcore::activeDisplayLinkCount(), 0u);
}

}  // namespace

namespace {

TEST(OpenGLESRenderingSystem, AvailabilityFollowsTheHighestVersionTheDeviceOffers) {
    using norvaso::eagl::EAGLRenderingAPI;
    using norvaso::sdk::OpenGLESRenderingAPI;
    struct Case {
        EAGLRenderingAPI highest;
        OpenGLESRenderingAPI asked;
        bool available;
    };
    for (const Case& c : {Case{EAGLRenderingAPI::OpenGLES3, OpenGLESRenderingAPI::OpenGLES3, true},
                          Case{EAGLRenderingAPI::OpenGLES2, OpenGLESRenderingAPI::OpenGLES3, false},
                          Case{EAGLRenderingAPI::OpenGLES2, OpenGLESRenderingAPI::OpenGLES2, true}}) {
        norvaso::eagl::setHighestRenderingAPI(c.highest);
        EXPECT_EQ(norvaso::sdk::OpenGLESRenderingSystem::isAvailable(c.asked), c.available);
    }
    norvaso::eagl::setHighestRenderingAPI(EAGLRenderingAPI::OpenGLES3);
}

}  // namespace
