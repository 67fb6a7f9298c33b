#include "render/platform/metal/metal_rendering_system.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/quartzcore/display_link.h"
#include "platform/shims/uikit/uikit.h"
#include "render/platform/metal/metal_rendering_system_wrappers.h"
#include "render/platform/metal/metal_test_support.h"
#include "render/platform/rendering/apple_rendering_module.h"
#include "sdk/foundation/logger.h"
#include "sdk/runtime/camera_parameters.h"
#include "sdk/runtime/camera_parameters_internal.h"
#include "sdk/runtime/platform/platform_camera_module.h"
#include "sdk/runtime/platform/platform_runtime_interface.h"
#include "sdk/runtime/platform/platform_runtime_module.h"
#include "sdk/runtime/tracking_parameters_internal.h"
#include "sdk/runtime/universal_component.h"

namespace {

using namespace norvaso;
using namespace norvaso::metal_testing;
using Log = std::vector<std::string>;
using Encoder = std::shared_ptr<metal::MTLRenderCommandEncoder>;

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

// Notes its calls and the encoder it was given: "none", or "frame" when it is the one the test
// expects (`expected`).
struct RecordingModule : sdk::MetalRenderingPluginModule {
    Log& log;
    Encoder expected;
    std::shared_ptr<void> device;
    explicit RecordingModule(Log& l) : log(l) {}
    std::string which(const sdk::MetalRenderingObjects& objects) const {
        if (!objects.getCommandEncoder()) return "none";
        return objects.getCommandEncoder() == expected ? "frame" : "other";
    }
    void prepareRender(const sdk::MetalRenderingObjects& objects,
                       universal_sdk::RenderableCameraFrameBucketInternal&) override {
        device = objects.getDevice();
        log.push_back("prepare " + which(objects));
    }
    void render(const sdk::MetalRenderingObjects& objects,
                universal_sdk::RenderableCameraFrameBucketInternal&) override {
        log.push_back("render " + which(objects));
    }
};

struct HostSource : apple::InternalMetalRenderingDataSource {
    Log& log;
    RecordingModule& module;
    HostSource(Log& l, RecordingModule& m) : log(l), module(m) {}
    std::function<void()> getInternalUpdateHandler() override {
        return [this] { log.push_back("host update"); };
    }
    std::function<void(const Encoder&)> getInternalDrawHandler() override {
        return [this](const Encoder& encoder) {
            log.push_back(std::string("host draw ") +
                          (!encoder ? "none" : encoder == module.expected ? "frame" : "other"));
        };
    }
};

// The platform camera, whose storage holds one ready frame under id 5.
struct FakeCamera : apple::MetalVideoCameraSystem, apple::MetalVideoCameraFrameRenderer,
                    apple::MetalVideoCameraSystemConnector {
    std::shared_ptr<FakeStorage> storage = std::make_shared<FakeStorage>();
    std::shared_ptr<apple::MetalVideoCameraFrameRenderer> cameraFrameRenderer() override {
        return std::shared_ptr<apple::MetalVideoCameraFrameRenderer>(this, [](auto*) {});
    }
    std::shared_ptr<universal_sdk::NVCameraFrameStorage> cameraFrameStorage() override { return storage; }
};

struct HostMetal : apple::ExternalMetalRenderingDataSource {
    std::shared_ptr<metal::MTLDevice> device;
    std::shared_ptr<metal::MTLCommandQueue> queue;
    unsigned long format = metal::MTLPixelFormatRGBA8Unorm;
    std::shared_ptr<metal::MTLDevice> getMetalDevice() override { return device; }
    std::shared_ptr<metal::MTLCommandQueue> getMetalCommandQueue() override { return queue; }
    unsigned long getMetalPixelFormat() override { return format; }
};

// The platform's wiring: the runtime's render handlers through the platform's rendering module
// into a Metal system.
class MetalSystems : public ::testing::Test {
protected:
    void SetUp() override {
        quartzcore::setManualDisplayLinkTicks(true);
        component.getPlatformRuntimeModule()->setRuntimeInterface(&runtimeInterface);
        runtimeInterface.setComponentStartHandler([] { return sdk::CallStatus::Success(); });
        runtimeInterface.setComponentStopHandler([] {});
        component.getPlatformCameraModule()->getCameraParameters().setInternalCameraParameters(&camera);
        apple::installMetalVideoCameraFactory([this](apple::AppleSystemResourceManager&) {
            return apple::MetalVideoCamera{fakeCamera, fakeCamera};
        });
        auto frame = std::make_shared<FakeMetalFrame>();
        frame->size = {8, 6};
        frame->luma = device->newTextureWithDescriptor(
            metal::MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(metal::MTLPixelFormatR8Unorm, 8, 6, false));
        frame->chroma = device->newTextureWithDescriptor(
            metal::MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(metal::MTLPixelFormatRG8Unorm, 4, 3, false));
        fakeCamera->storage->frames[5] = frame;
        tracking.setProcessedFrameId(5);
    }
    void TearDown() override {
        apple::installMetalVideoCameraFactory(nullptr);
        quartzcore::setManualDisplayLinkTicks(false);
    }
    // Connects `system` through the platform's rendering module, as the runtime does.
    void connectModule(const std::shared_ptr<apple::RenderingSystemInternal>& system) {
        system->createVideoCameraSystem(resources);
        internal = std::make_unique<apple::AppleRenderingModuleInternal>(
            component, resources, cameraModuleInternal, *component.getPlatformCameraModule(),
            runtimeInterface.getInternalRuntimeParameters(), tracking, system);
        renderingModule = std::make_unique<ios::iOSRenderingModule>(component, *internal);
        renderingModule->connect(&runtimeInterface);
    }
    std::size_t backgroundDraws(const Encoder& encoder) const { return encoder ? encoder->draws().size() : 0; }

    Log log;
    std::shared_ptr<metal::MTLDevice> device = metal::MTLCreateSystemDefaultDevice();
    sdk::UniversalComponent component{"/tmp/t", "/tmp/d", "Linux"};
    RecordingRuntime runtime{log};
    universal_sdk::PlatformRuntimeInterface runtimeInterface{component, runtime};
    universal_sdk::CameraParametersInternal camera;
    universal_sdk::TrackingParametersInternal tracking;
    MetalResources resources;
    apple::AppleCameraModuleInternal cameraModuleInternal;
    RecordingModule module{log};
    std::shared_ptr<FakeCamera> fakeCamera = std::make_shared<FakeCamera>();
    std::unique_ptr<apple::AppleRenderingModuleInternal> internal;
    std::unique_ptr<ios::iOSRenderingModule> renderingModule;
};

TEST_F(MetalSystems, ExternalSystemWithoutAnyDeviceFailsToStartWithItsErrorLoggedOnce) {
    const std::uint32_t params = common_code::Logger::getParams();
    common_code::Logger::setParams(common_code::Logger::kEnabled | common_code::Logger::kDecorated);
    std::vector<std::string> errors;
    common_code::Logger::addWriter(8, [&](const char* line) { errors.push_back(line); });
    auto host = std::make_shared<HostMetal>();
    auto system = std::make_shared<apple::ExternalMetalRenderingSystemInternal>(host);
    connectModule(system);
    const sdk::CallStatus status = system->start();
    common_code::Logger::removeAllWriters();
    common_code::Logger::setParams(params);
    EXPECT_FALSE(status.success);
    EXPECT_EQ(status.error.getCode(), 1094);
    EXPECT_EQ(status.error.getDomain(), "com.norvaso.rendering_system.metal");
    EXPECT_EQ(status.error.getMessage(), "Unable to start Metal rendering without proper Metal device.");
    int logged = 0;
    for (const std::string& line : errors) {
        logged += line.find("Unable to start Metal rendering without proper Metal device.") != std::string::npos;
    }
    EXPECT_EQ(logged, 1);
    EXPECT_FALSE(resources.device) << "nothing stored without a device";
}

// The host's device, or the resource manager's when the host has none; the queue and the pixel
// format are always the host's. The frame is drawn into the host's encoder.
TEST_F(MetalSystems, ExternalSystemRendersWithTheHostsOrTheManagersDevice) {
    for (const bool hostHasDevice : {false, true}) {
        SCOPED_TRACE(hostHasDevice ? "host device" : "manager's device");
        log.clear();
        resources = MetalResources{};
        auto host = std::make_shared<HostMetal>();
        host->queue = device->newCommandQueue();
        if (hostHasDevice) {
            host->device = device;
        } else {
            resources.device = device;
            resources.format = metal::MTLPixelFormatBGRA8Unorm;
        }
        auto system = std::make_shared<apple::ExternalMetalRenderingSystemInternal>(host);
        system->addMetalRenderingPluginModule(&module);
        connectModule(system);
        ASSERT_TRUE(system->start().success);
        const sdk::MetalRenderingContext& context = *system->getMetalRenderingContext();
        EXPECT_EQ(context.getDevice(), device);
        EXPECT_EQ(context.getCommandQueue(), host->queue);
        EXPECT_EQ(context.getPixelFormat(), metal::MTLPixelFormatRGBA8Unorm);
        EXPECT_EQ(resources.device, device);
        const auto converter = system->createManagedCameraFrameConverter();
        EXPECT_EQ(dynamic_cast<apple::MetalManagedCameraFrameConverter&>(*converter).device(), device);
        EXPECT_EQ(resources.format, hostHasDevice ? metal::MTLPixelFormatRGBA8Unorm
                                                  : metal::MTLPixelFormatBGRA8Unorm)
            << "a host device brings its format into the manager";

        runtimeInterface.resume();
        module.expected = std::make_shared<metal::MTLRenderCommandEncoder>(metal::MTLRenderPassDescriptor{});
        system->getExternalUpdateHandler()();
        system->getExternalDrawHandler()(module.expected);
        EXPECT_EQ(log, (Log{"sdk update", "prepare frame", "render frame", "sdk draw"}));
        EXPECT_EQ(module.device, device);
        EXPECT_EQ(backgroundDraws(module.expected), 1u) << "the camera frame in the host's pass";
        EXPECT_EQ(context.getRenderCommandEncoder(), module.expected) << "kept until the next frame";
        runtimeInterface.suspend();
        system->removeMetalRenderingPluginModule(&module);
        EXPECT_THROW(system->addOpenGLESRenderingPluginModule(nullptr), std::logic_error);
        renderingModule->disconnect(&runtimeInterface);
    }
}

TEST_F(MetalSystems, InternalPixelFormatIsTheManagersAtConnectAndTheLayersOnceTheViewIsMade) {
    resources.device = device;
    resources.format = metal::MTLPixelFormatRGBA8Unorm;
    auto system = std::make_shared<apple::InternalMetalRenderingSystemInternal>(
        30, std::make_shared<HostSource>(log, module));
    connectModule(system);
    EXPECT_EQ(system->getMetalRenderingContext()->getPixelFormat(), metal::MTLPixelFormatRGBA8Unorm);
    EXPECT_EQ(system->getMetalRenderingContext()->getDevice(), device);
    const auto view = system->getMetalView();
    ASSERT_TRUE(view);
    EXPECT_EQ(system->getMetalView(), view) << "made once";
    EXPECT_EQ(view->metalLayer()->device(), device);
    EXPECT_TRUE(view->metalLayer()->framebufferOnly());
    EXPECT_TRUE(view->metalLayer()->isOpaque());
    EXPECT_EQ(view->renderer(), system->getRenderer().lock()->getRenderer());
    EXPECT_EQ(system->getMetalRenderingContext()->getPixelFormat(), metal::MTLPixelFormatBGRA8Unorm);
    EXPECT_EQ(resources.format, metal::MTLPixelFormatBGRA8Unorm);
    EXPECT_EQ(system->getRenderingParametersInternal().getActiveRenderingAPI(), sdk::RenderingAPI::Metal);
    EXPECT_EQ(system->getRenderingAPI(), sdk::RenderingAPI::Metal);
}

// The internal loop on the driver with manual ticks: the target's encoder reaches the context
// before the SDK draws, the camera background and the modules draw into it, the host gets it
// last; before the target has a drawable the modules still run, with no encoder.
TEST_F(MetalSystems, InternalFramesRunInOrderWithTheTargetsEncoder) {
    resources.device = device;
    auto system = std::make_shared<apple::InternalMetalRenderingSystemInternal>(
        24, std::make_shared<HostSource>(log, module));
    system->addMetalRenderingPluginModule(&module);
    connectModule(system);
    auto loop = system->getRenderer().lock();
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->targetFrameRate(), 24u);
    loop->renderFrame();
    EXPECT_TRUE(log.empty()) << "nothing before the first resume";

    runtimeInterface.resume();
    loop->renderFrame();
    EXPECT_EQ(log, (Log{"sdk update", "host update", "prepare none", "render none", "sdk draw",
                        "host draw none"}));

    auto view = system->getMetalView();
    view->setFrame(quartzcore::CGRectMake(0, 0, 16, 12));
    ASSERT_TRUE(system->start().success);
    ASSERT_TRUE(loop->isStarted());
    view->setRenderer(view->renderer());
    ASSERT_TRUE(quartzcore::waitForDisplayLinks(1, std::chrono::seconds(10)));
    const auto& driver = loop->getDriver();
    double stamp = 0;
    const auto tick = [&] {
        ASSERT_EQ(quartzcore::fireDisplayLinks(stamp += 1.0 / 24), 1u);
        ASSERT_TRUE(driver->renderGroup().wait(std::chrono::seconds(10)));
    };
    for (int i = 0; i < 5 && !driver->isInitialized(); ++i) {
        dispatch::drainMainQueue();
        tick();
    }
    ASSERT_TRUE(driver->isInitialized());
    // The encoder of the frame is the target's: the next command buffer's first encoder.
    const auto target = loop->getMetalRenderTarget();
    log.clear();
    // The initialisation ticks may already have drawn and presented a frame: count from here.
    const auto presentedBefore = view->metalLayer()->presentCount();
    tick();
    const std::shared_ptr<metal::MTLCommandBuffer> buffer = target->commandQueue()->lastCommandBuffer();
    ASSERT_TRUE(buffer);
    ASSERT_EQ(buffer->encoders().size(), 1u);
    const Encoder drawn = buffer->encoders()[0];
    EXPECT_EQ(log, (Log{"sdk update", "host update", "prepare other", "render other", "sdk draw",
                        "host draw other"}))
        << "a frame encoder (the test names it after the fact)";
    EXPECT_EQ(system->getMetalRenderingContext()->getRenderCommandEncoder(), drawn);
    EXPECT_EQ(drawn->draws().size(), 1u) << "the camera background";
    EXPECT_TRUE(drawn->hasEnded());
    EXPECT_EQ(drawn->callsAfterEnd(), 0u);
    EXPECT_TRUE(buffer->isCommitted());
    EXPECT_EQ(view->metalLayer()->presentCount(), presentedBefore + 1);

    // A rate set while started restarts the loop with it; stopping keeps the background's objects.
    system->setPreferredFramesPerSecond(40);
    EXPECT_EQ(driver->targetFrameRate(), 40);
    EXPECT_TRUE(loop->isStarted());
    EXPECT_TRUE(loop->isRunning());
    auto* background = dynamic_cast<apple::MetalCameraFrameRenderer*>(system->getCameraFrameRenderer());
    ASSERT_NE(background, nullptr);
    ASSERT_TRUE(background->pipelineState());
    system->suspend();
    system->stop();
    EXPECT_FALSE(loop->isStarted());
    EXPECT_TRUE(background->pipelineState()) << "stop keeps the camera renderer's objects";
    EXPECT_TRUE(background->vertexBuffer());
    system->setPreferredFramesPerSecond(20);
    EXPECT_EQ(loop->targetFrameRate(), 20u);
    EXPECT_EQ(driver->targetFrameRate(), 40) << "only stored while stopped";
    EXPECT_EQ(system->getRenderingParametersInternal().getPreferredFramesPerSecond(), 30u);
}

// Destroyed while its loop runs: the loop is stopped first (ASan sees frames into freed state
// otherwise).
TEST_F(MetalSystems, StartedInternalRendererDestroyedWithoutStop) {
    sdk::MetalRenderingContext context{device, nullptr, nullptr, metal::MTLPixelFormatBGRA8Unorm};
    auto loop = std::make_shared<apple::InternalMetalRenderer>(
        component, resources, cameraModuleInternal, context, [] {}, [](const Encoder&) {});
    ASSERT_TRUE(loop->start().success);
    loop->resume();
    ASSERT_TRUE(quartzcore::waitForDisplayLinks(1, std::chrono::seconds(10)));
    std::weak_ptr<NVGCDDriver> driver = loop->getDriver();
    loop.reset();
    EXPECT_EQ(quartzcore::activeDisplayLinkCount(), 0u);
    EXPECT_TRUE(driver.expired());
}

TEST_F(MetalSystems, InternalSystemCapturesTheNextFrameAndDoesNothingUnconnected) {
    auto system = std::make_shared<apple::InternalMetalRenderingSystemInternal>(
        30, std::make_shared<HostSource>(log, module));
    int served = 0;
    system->captureImage([&](const std::shared_ptr<uikit::UIImage>&) { ++served; });
    EXPECT_EQ(system->start().success, false) << "nothing to start before connect";
    connectModule(system);
    system->captureImage([&](const std::shared_ptr<uikit::UIImage>&) { ++served; });
    const auto target = system->getRenderer().lock()->getMetalRenderTarget();
    auto layer = metal::CAMetalLayer::create();
    layer->setBounds({{0, 0}, {4, 2}});
    target->setupBasis();
    target->setLayer(layer);
    target->begin();
    target->end();
    EXPECT_EQ(served, 1);
}

// The Metal target ----------------------------------------------------------------------------

TEST(NVMetalRenderTarget, FramesClearCaptureUprightAndGoOnAfterACapture) {
    uikit::UIScreen::setMainScreenScale(2);
    NVMetalRenderTarget target;
    auto layer = metal::CAMetalLayer::create();
    layer->setBounds({{0, 0}, {3, 2}});
    layer->setContentsScale(2);
    target.setLayer(layer);
    EXPECT_FALSE(target.isUsable()) << "no device before setupBasis";
    target.setupBasis();
    auto empty = metal::CAMetalLayer::create();
    target.setLayer(empty);
    EXPECT_FALSE(target.isUsable()) << "a layer without a size";
    target.setLayer(quartzcore::CALayer::create());
    EXPECT_FALSE(target.isUsable()) << "not a Metal layer";
    target.setLayer(layer);
    ASSERT_TRUE(target.isUsable());
    EXPECT_EQ(layer->device(), target.device());
    const auto queue = target.commandQueue();
    ASSERT_TRUE(queue);

    target.begin();
    const Encoder encoder = target.renderCommandEncoder();
    ASSERT_TRUE(encoder);
    const metal::MTLRenderPassDescriptor& pass = encoder->renderPass();
    EXPECT_EQ(pass.colorAttachments[0].loadAction, metal::MTLLoadAction::Clear);
    EXPECT_EQ(pass.colorAttachments[0].storeAction, metal::MTLStoreAction::Store);
    EXPECT_EQ(pass.colorAttachments[0].clearColor.alpha, 1.0);
    EXPECT_EQ(pass.depthAttachment.texture, nullptr);
    const auto drawable = target.frameDrawable();
    ASSERT_TRUE(drawable);
    EXPECT_EQ(pass.colorAttachments[0].texture, drawable->texture());
    std::vector<std::uint8_t>& texels = drawable->texture()->mutableContents();
    ASSERT_EQ(texels.size(), 6u * 4 * 4);
    for (std::size_t i = 0; i < texels.size(); i += 4) {
        ASSERT_EQ((std::array<std::uint8_t, 4>{texels[i], texels[i + 1], texels[i + 2], texels[i + 3]}),
                  (std::array<std::uint8_t, 4>{0, 0, 0, 255}))
            << "cleared to opaque black";
    }
    // "Draw": the top row of the drawable blue (blue, green, red, alpha in memory).
    for (std::size_t x = 0; x < 6; ++x) texels[x * 4] = 255;

    std::shared_ptr<uikit::UIImage> captured;
    int served = 0;
    target.captureImage([&](const std::shared_ptr<uikit::UIImage>& image) {
        ++served;
        captured = image;
    });
    target.end();
    EXPECT_TRUE(encoder->hasEnded());
    EXPECT_EQ(target.renderCommandEncoder(), nullptr);
    ASSERT_EQ(served, 1) << "read in end, before present";
    EXPECT_EQ(layer->presentCount(), 0u);
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->size().width, 3.0);
    EXPECT_EQ(captured->size().height, 2.0);
    const gpu::RgbaImage& picture = captured->pixels();
    ASSERT_EQ(picture.width, 6);
    ASSERT_EQ(picture.height, 4);
    using Pixel = std::array<std::uint8_t, 4>;
    const auto at = [&](int x, int y) {
        const std::uint8_t* p = picture.pixel(x, y);
        return Pixel{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(at(0, 0), (Pixel{0, 0, 255, 255})) << "upright: the blue row on top";
    EXPECT_EQ(at(5, 0), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(at(0, 3), (Pixel{0, 0, 0, 255}));
    EXPECT_TRUE(target.isUsable()) << "built again on the same layer";
    EXPECT_EQ(target.metalLayer(), layer);
    target.present();
    EXPECT_EQ(layer->presentCount(), 1u);
    EXPECT_TRUE(queue->lastCommandBuffer()->isCommitted());

    // The next frame draws normally and captures nothing.
    target.begin();
    ASSERT_TRUE(target.renderCommandEncoder());
    target.end();
    target.present();
    EXPECT_EQ(served, 1);
    EXPECT_EQ(layer->presentCount(), 2u);
    EXPECT_EQ(queue->commandBufferCount(), 2u);

    // A suspend keeps everything; a stop drops the device, the queue stays.
    target.pauseRendering(true);
    EXPECT_TRUE(target.hasDevice());
    target.pauseRendering(false);
    EXPECT_FALSE(target.hasDevice());
    EXPECT_EQ(target.commandQueue(), queue);
}

TEST(MetalRenderingSystem, IsAvailableOnlyWithADefaultDevice) {
    EXPECT_TRUE(sdk::MetalRenderingSystem::isAvailable());
    metal::setSystemDefaultDeviceAvailable(false);
    EXPECT_FALSE(sdk::MetalRenderingSystem::isAvailable());
    metal::setSystemDefaultDeviceAvailable(true);
}

}  // namespace
