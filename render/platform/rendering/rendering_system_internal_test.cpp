#include "render/platform/rendering/rendering_system_internal.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <stdexcept>
#include <string>
#include <vector>

#include "render/platform/rendering/apple_rendering_module.h"
#include "render/platform/rendering/feature_flags.h"
#include "render/platform/rendering/opengles_rendering_parameters.h"
#include "render/platform/system/no_system_resources.h"
#include "sdk/runtime/camera_parameters.h"
#include "sdk/runtime/camera_parameters_internal.h"
#include "sdk/runtime/platform/platform_camera_module.h"
#include "sdk/runtime/platform/platform_runtime_interface.h"
#include "sdk/runtime/tracking_parameters_internal.h"
#include "sdk/runtime/universal_component.h"
#include "sdk/runtime/renderable_camera_frame_bucket_internal.h"
#include "sdk/runtime/runtime_parameters_internal.h"

namespace {

using namespace norvaso;
using sdk::FeatureFlags;
using sdk::RenderingAPI;

TEST(FeatureFlags, IsFeatureInAndOperators) {
    struct Case {
        std::uint32_t set, feature;
        bool in;
    };
    for (const Case& c : {Case{0x05, 0x04, true}, Case{0x05, 0x06, false}, Case{0x05, 0x00, true},
                          Case{0x00, 0x00, true}, Case{0x00, 0x01, false},
                          Case{0xCD, 0xCD, true}}) {
        EXPECT_EQ(sdk::IsFeatureIn(static_cast<FeatureFlags>(c.set),
                                   static_cast<FeatureFlags>(c.feature)),
                  c.in)
            << c.set << " " << c.feature;
    }
    // The component's flags: 1 image, 2 object, 4 instant, 8 geo tracking.
    FeatureFlags flags = FeatureFlags::ImageTracking | FeatureFlags::Geo;
    EXPECT_EQ(static_cast<std::uint32_t>(flags), 0x09u);
    EXPECT_EQ(static_cast<std::uint32_t>(FeatureFlags::ObjectTracking | FeatureFlags::InstantTracking), 0x06u);
    flags |= FeatureFlags::ImportedScreenshot;
    EXPECT_EQ(static_cast<std::uint32_t>(flags), 0x89u);
    flags &= FeatureFlags::Geo | FeatureFlags::ObjectTracking;
    EXPECT_EQ(flags, FeatureFlags::Geo);
    EXPECT_EQ(static_cast<std::uint32_t>(FeatureFlags::InstantTracking & FeatureFlags::Geo), 0u);
}

TEST(RenderingParameters, ConversionAndThirtyFramesPerSecond) {
    EXPECT_EQ(sdk::toRenderingAPI(sdk::OpenGLESRenderingAPI::OpenGLES2), RenderingAPI::OpenGL_ES_2);
    EXPECT_EQ(sdk::toRenderingAPI(sdk::OpenGLESRenderingAPI::OpenGLES3), RenderingAPI::OpenGL_ES_3);
    EXPECT_EQ(sdk::toRenderingAPI(static_cast<sdk::OpenGLESRenderingAPI>(7)),
              RenderingAPI::OpenGL_ES_3);

    universal_sdk::RenderingParametersInternal internal;
    sdk::RenderingParameters parameters(internal);
    EXPECT_EQ(parameters.getPreferredFramesPerSecond(), 30u);
    internal.setActiveRenderingAPI(RenderingAPI::Metal);
    EXPECT_EQ(parameters.getActiveRenderingAPI(), RenderingAPI::Metal);
}

// A converter that records that it was called and when it dies.
class RecordingConverter : public universal_sdk::ManagedCameraFrameConverter {
public:
    explicit RecordingConverter(std::vector<std::string>& log, std::string name)
        : log_(log), name_(std::move(name)) {}
    ~RecordingConverter() override { log_.push_back(name_ + " destroyed"); }
    std::shared_ptr<common_code::RenderableCameraFrame> createRenderableCameraFrame(
        sdk::ManagedCameraFrame&) override {
        log_.push_back(name_ + " converted");
        return nullptr;
    }

private:
    std::vector<std::string>& log_;
    std::string name_;
};

// Only what the model itself does: nothing of either API is overridden.
class BareSystem : public apple::RenderingSystemInternal {
public:
    explicit BareSystem(std::vector<std::string>& log)
        : RenderingSystemInternal(RenderingAPI::OpenGL_ES_3), log_(log) {}
    universal_sdk::RenderingParametersInternal& getRenderingParametersInternal() override {
        return parameters_;
    }
    std::shared_ptr<apple::VideoCameraSystem> createVideoCameraSystem(
        apple::AppleSystemResourceManager&) override {
        return nullptr;
    }
    std::unique_ptr<universal_sdk::ManagedCameraFrameConverter> createManagedCameraFrameConverter()
        override {
        return std::make_unique<RecordingConverter>(log_, "converter " + std::to_string(++made_));
    }
    std::unique_ptr<universal_sdk::CameraFrameRendererDataSource>
    createDefaultCameraFrameRendererDataSource(universal_sdk::RuntimeParametersInternal&,
                                               universal_sdk::CameraParametersInternal&) override {
        return nullptr;
    }
    universal_sdk::CameraFrameRenderer* getCameraFrameRenderer() override { return nullptr; }
    void connect(sdk::NorvasoPlatformComponent&, apple::AppleSystemResourceManager&,
                 apple::AppleCameraModuleInternal&, universal_sdk::CameraParametersInternal& camera,
                 universal_sdk::RuntimeParametersInternal&,
                 universal_sdk::TrackingParametersInternal&) override {
        connectedCamera = &camera;
        log_.push_back("connect");
    }
    void disconnect() override { log_.push_back("disconnect"); }
    sdk::CallStatus start() override {
        log_.push_back("start");
        return sdk::CallStatus(false, sdk::Error(7, "test", "no loop", nullptr, true));
    }
    void resume() override { log_.push_back("resume"); }
    void render() override { log_.push_back("render"); }
    void suspend() override { log_.push_back("suspend"); }
    void stop() override { log_.push_back("stop"); }

    universal_sdk::CameraParametersInternal* connectedCamera = nullptr;

private:
    std::vector<std::string>& log_;
    universal_sdk::RenderingParametersInternal parameters_;
    int made_ = 0;
};

TEST(RenderingSystemInternal, ModulesOfAnotherAPIAreRefused) {
    std::vector<std::string> log;
    BareSystem system(log);
    const std::string text =
        "This method is not supposed to be called. You tried to add a RenderingPluginModule to a "
        "RenderingSystemInternal of which the rendering APIs do not match. Or, you forgot to "
        "override the method in the derived class, causing this base class implementation to be "
        "called.";
    const std::vector<std::function<void()>> calls{
        [&] { system.addOpenGLESRenderingPluginModule(nullptr); },
        [&] { system.addMetalRenderingPluginModule(nullptr); },
        [&] { system.removeOpenGLESRenderingPluginModule(nullptr); },
        [&] { system.removeMetalRenderingPluginModule(nullptr); }};
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const std::logic_error& error) {
            EXPECT_EQ(error.what(), text);
        }
    }
}

// The renderer may still draw through an earlier source after a second plug-in made a new one:
// the earlier converter must outlive the call (ASan sees a use after free otherwise).
TEST(RenderingSystemInternal, EarlierConverterLivesWhileItsSourceDoes) {
    std::vector<std::string> log;
    {
        BareSystem system(log);
        universal_sdk::RuntimeParametersInternal runtime;
        universal_sdk::CameraParametersInternal camera;
        auto first = system.createCameraFrameInputPluginModuleDataSource(runtime, camera);
        auto second = system.createCameraFrameInputPluginModuleDataSource(runtime, camera);

        std::vector<std::uint8_t> pixels(4 * 2 * 3, 9);
        const sdk::ColorCameraFrameMetadata metadata(60.0f, {4, 2}, sdk::CameraPosition::Back,
                                                     sdk::ColorSpace::RGB, 1000);
        sdk::ManagedCameraFrame frame(
            sdk::CameraFrame(1, 0, metadata, {sdk::CameraFramePlane(pixels.data(), 24, 3, 12)}));
        system.getInputPluginCameraFrameRingBuffer().newCameraFrameAvailable(frame);

        first->getRenderableCameraFrameForId(1);
        second->getRenderableCameraFrameForId(1);
        EXPECT_EQ(log, (std::vector<std::string>{"converter 1 converted", "converter 2 converted"}));
        first.reset();
        EXPECT_EQ(log.back(), "converter 1 destroyed");
        second.reset();
        EXPECT_EQ(log.back(), "converter 1 destroyed") << "the system still keeps the second";
    }
    EXPECT_EQ(log.back(), "converter 2 destroyed");
}

class RecordingModule : public sdk::OpenGLESRenderingPluginModule {
public:
    std::function<void()> onRender;
    int renders = 0;
    void prepareRender(universal_sdk::RenderableCameraFrameBucketInternal&) override {}
    void render(universal_sdk::RenderableCameraFrameBucketInternal&) override {
        ++renders;
        if (onRender) onRender();
    }
};

TEST(RenderingPluginModuleSet, OneEntryPerModuleAndChangesFromInsideAWalkWait) {
    apple::RenderingPluginModuleSet<sdk::OpenGLESRenderingPluginModule> set;
    RecordingModule a, b, never;
    set.add(&a);
    set.add(&a);
    set.add(&b);
    set.remove(&never);
    EXPECT_EQ(set.modules().size(), 2u);

    universal_sdk::ManagedCameraFrameRingBuffer ring(5);
    universal_sdk::RenderableCameraFrameBucketInternal bucket(ring);
    const auto frame = [&] {
        set.walk([&](const auto& modules) {
            for (auto* module : modules) module->render(bucket);
        });
    };
    // Each removes both from inside its call: both still render in this frame, neither after.
    a.onRender = b.onRender = [&] {
        set.remove(&a);
        set.remove(&b);
    };
    frame();
    EXPECT_EQ(a.renders + b.renders, 2);
    EXPECT_TRUE(set.modules().empty());
    frame();
    EXPECT_EQ(a.renders + b.renders, 2);
}

}  // namespace

namespace {

using norvaso::ios::OpenGLESRenderingParametersInternal;

TEST(OpenGLESRenderingParameters, ApiAndContextChangedHandlers) {
    OpenGLESRenderingParametersInternal parameters(norvaso::sdk::OpenGLESRenderingAPI::OpenGLES2);
    EXPECT_EQ(parameters.getActiveRenderingAPI(), norvaso::sdk::RenderingAPI::OpenGL_ES_2);
    parameters.setOpenGLESRenderingAPI(norvaso::sdk::OpenGLESRenderingAPI::OpenGLES3);
    EXPECT_EQ(parameters.getActiveRenderingAPI(), norvaso::sdk::RenderingAPI::OpenGL_ES_3);
    EXPECT_EQ(parameters.getPreferredFramesPerSecond(), 30u);

    std::vector<std::string> calls;
    parameters.addEAGLContextChangedHandler(1, [&](auto) { calls.push_back("first"); });
    parameters.addEAGLContextChangedHandler(1, [&](auto) { calls.push_back("second"); });
    // A handler that registers another while being called must not deadlock.
    parameters.addEAGLContextChangedHandler(2, [&](auto) {
        calls.push_back("registering");
        parameters.addEAGLContextChangedHandler(3, [&](auto) { calls.push_back("late"); });
    });
    EXPECT_TRUE(calls.empty()) << "handlers are not called on registration";
    parameters.removeEAGLContextChangedHandler(99);

    parameters.setEAGLContext(nullptr);
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "registering"}));
    calls.clear();
    parameters.removeEAGLContextChangedHandler(2);
    parameters.setEAGLContext(nullptr);
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "late"}));

    norvaso::ios::ExternalOpenGLESRenderingParametersInternal external(
        norvaso::sdk::OpenGLESRenderingAPI::OpenGLES3);
    EXPECT_EQ(external.getRenderDestination(),
              norvaso::ios::ExternalOpenGLESRenderDestination::CurrentFramebuffer);
    EXPECT_EQ(external.getCameraFrameRenderingTargetTextureId(), 0u);
}

}  // namespace

namespace norvaso::apple {
// The platform layer's camera module is only passed through; any object stands for it here.
class AppleCameraModuleInternal {};
}  // namespace norvaso::apple

namespace {

using NoResources = norvaso::render::NoSystemResources;

class RecordingRuntime : public norvaso::sdk::RuntimeModuleInterface {
public:
    explicit RecordingRuntime(std::vector<std::string>& log) : log_(log) {}
    void update() override { log_.push_back("sdk update"); }
    void draw() override { log_.push_back("sdk draw"); }
    void surfaceChanged(norvaso::sdk::Size<int>) override {}
    void cameraToSurfaceAngleChanged(float) override {}

private:
    std::vector<std::string>& log_;
};

// The runtime's render handlers reach the system through the module: update renders nothing,
// draw renders before the SDK draws, and start hands back the system's status unchanged.
TEST(iOSRenderingModule, RuntimeHandlersDriveTheRenderingSystem) {
    using namespace norvaso;
    std::vector<std::string> log;
    sdk::UniversalComponent component("/tmp/t", "/tmp/d", "Linux");
    RecordingRuntime runtime(log);
    universal_sdk::PlatformRuntimeInterface runtimeInterface(component, runtime);
    runtimeInterface.setComponentStartHandler([] { return sdk::CallStatus::Success(); });
    runtimeInterface.setComponentStopHandler([] {});
    universal_sdk::CameraParametersInternal camera;
    universal_sdk::TrackingParametersInternal tracking;
    sdk::PlatformCameraModule& cameraModule = *component.getPlatformCameraModule();
    cameraModule.getCameraParameters().setInternalCameraParameters(&camera);
    NoResources resources;
    apple::AppleCameraModuleInternal cameraModuleInternal;
    auto system = std::make_shared<BareSystem>(log);
    system->getRenderingParametersInternal().setActiveRenderingAPI(sdk::RenderingAPI::OpenGL_ES_3);
    apple::AppleRenderingModuleInternal internal(component, resources, cameraModuleInternal,
                                                 cameraModule,
                                                 runtimeInterface.getInternalRuntimeParameters(),
                                                 tracking, system);
    ios::iOSRenderingModule module(component, internal);
    EXPECT_EQ(module.getActiveRenderingAPI(), sdk::RenderingAPI::OpenGL_ES_3);
    EXPECT_EQ(module.getRenderingParameters().getPreferredFramesPerSecond(), 30u);

    module.connect(&runtimeInterface);
    EXPECT_EQ(system->connectedCamera, &camera);
    const sdk::CallStatus started = runtimeInterface.start();
    EXPECT_FALSE(started.success);
    EXPECT_EQ(started.error.getCode(), 7);
    runtimeInterface.resume();
    runtimeInterface.update();
    runtimeInterface.draw();
    runtimeInterface.suspend();
    runtimeInterface.stop();
    module.disconnect(&runtimeInterface);
    runtimeInterface.update();
    runtimeInterface.draw();
    EXPECT_EQ(log, (std::vector<std::string>{"connect", "start", "resume", "sdk update", "render",
                                             "sdk draw", "suspend", "stop", "disconnect",
                                             "sdk update", "sdk draw"}));
}

}  // namespace
