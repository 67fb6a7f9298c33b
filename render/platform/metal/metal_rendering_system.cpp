#include "render/platform/metal/metal_rendering_system.h"

#include "render/platform/rendering/internal_opengles_rendering_system.h"
#include "sdk/runtime/platform/platform_component.h"
#include "sdk/runtime/platform/platform_runtime_module.h"
#include "sdk/runtime/renderable_camera_frame_bucket_internal.h"
#include "sdk/runtime/rendering_objects.h"
#include "sdk/runtime/tracking_parameters_internal.h"

namespace norvaso::apple {
namespace {

std::mutex metalFactoryMutex;
MetalVideoCameraFactory& installedMetalFactory() {
    static MetalVideoCameraFactory factory;
    return factory;
}

}  // namespace

void installMetalVideoCameraFactory(MetalVideoCameraFactory factory) {
    std::lock_guard<std::mutex> lock(metalFactoryMutex);
    installedMetalFactory() = std::move(factory);
}

std::shared_ptr<metal::MTLDevice> metalDeviceOf(const AppleSystemResourceManager& resources) {
    return std::static_pointer_cast<metal::MTLDevice>(resources.getMetalDevice());
}

std::shared_ptr<metal::MTLCommandQueue> metalCommandQueueOf(const AppleSystemResourceManager& resources) {
    return std::static_pointer_cast<metal::MTLCommandQueue>(resources.getMetalCommandQueue());
}

// Shared base ---------------------------------------------------------------------------------

MetalRenderingSystemInternal::MetalRenderingSystemInternal()
    : RenderingSystemInternal(sdk::RenderingAPI::Metal) {
    parameters_.setActiveRenderingAPI(sdk::RenderingAPI::Metal);
}

MetalRenderingSystemInternal::~MetalRenderingSystemInternal() = default;

std::shared_ptr<VideoCameraSystem> MetalRenderingSystemInternal::createVideoCameraSystem(
    AppleSystemResourceManager& resources) {
    MetalVideoCameraFactory factory;
    {
        std::lock_guard<std::mutex> lock(metalFactoryMutex);
        factory = installedMetalFactory();
    }
    videoCamera_ = factory ? factory(resources) : MetalVideoCamera{};
    return videoCamera_.system;
}

std::unique_ptr<universal_sdk::ManagedCameraFrameConverter>
MetalRenderingSystemInternal::createManagedCameraFrameConverter() {
    return std::make_unique<MetalManagedCameraFrameConverter>(context_ ? context_->getDevice() : nullptr);
}

std::unique_ptr<universal_sdk::CameraFrameRendererDataSource>
MetalRenderingSystemInternal::createDefaultCameraFrameRendererDataSource(
    universal_sdk::RuntimeParametersInternal& runtime, universal_sdk::CameraParametersInternal& camera) {
    std::shared_ptr<universal_sdk::NVCameraFrameStorage> storage;
    if (videoCamera_.system) {
        if (auto renderer = videoCamera_.system->cameraFrameRenderer()) {
            storage = renderer->cameraFrameStorage();
        }
    }
    return std::make_unique<MetalCameraFrameRendererDataSource>(std::move(storage), camera, runtime);
}

void MetalRenderingSystemInternal::connect(sdk::NorvasoPlatformComponent&, AppleSystemResourceManager&,
                                           AppleCameraModuleInternal&,
                                           universal_sdk::CameraParametersInternal&,
                                           universal_sdk::RuntimeParametersInternal& runtime,
                                           universal_sdk::TrackingParametersInternal& tracking) {
    runtimeParameters_ = &runtime;
    trackingParameters_ = &tracking;
}

void MetalRenderingSystemInternal::disconnect() {
    if (cameraFrameRenderer_) cameraFrameRenderer_->disconnect();
}

std::shared_ptr<sdk::MetalRenderingContext> MetalRenderingSystemInternal::replaceContext(
    std::shared_ptr<metal::MTLDevice> device, std::shared_ptr<metal::MTLCommandQueue> queue,
    metal::MTLPixelFormat format) {
    std::shared_ptr<sdk::MetalRenderingContext> previous = std::move(context_);
    context_ = std::make_shared<sdk::MetalRenderingContext>(std::move(device), std::move(queue),
                                                            nullptr, format);
    return previous;
}

void MetalRenderingSystemInternal::makeCameraFrameRenderer(
    universal_sdk::RuntimeParametersInternal& runtime, universal_sdk::CameraParametersInternal& camera) {
    cameraFrameRenderer_.reset();
    cameraFrameRenderer_ = std::make_unique<MetalCameraFrameRenderer>(*context_);
    cameraFrameRenderer_->setDataSource(createDefaultCameraFrameRendererDataSource(runtime, camera));
}

void MetalRenderingSystemInternal::render() {
    if (cameraFrameRenderer_) {
        cameraFrameRenderer_->render(
            trackingParameters_ ? trackingParameters_->getProcessedFrameId() : -1, false);
    }
    const sdk::MetalRenderingObjects objects(
        context_ ? context_->getDevice() : nullptr,
        context_ ? context_->getRenderCommandEncoder() : nullptr,
        context_ ? context_->getPixelFormat() : metal::MTLPixelFormatInvalid);
    universal_sdk::RenderableCameraFrameBucketInternal bucket(getInputPluginCameraFrameRingBuffer());
    modules_.walk([&](const auto& modules) {
        for (auto* module : modules) module->prepareRender(objects, bucket);
        for (auto* module : modules) module->render(objects, bucket);
    });
}

// Internal renderer ---------------------------------------------------------------------------

InternalMetalRenderer::InternalMetalRenderer(sdk::NorvasoPlatformComponent& component,
                                             AppleSystemResourceManager& resources,
                                             AppleCameraModuleInternal&,
                                             sdk::MetalRenderingContext& context,
                                             std::function<void()> updateHandler,
                                             DrawHandler drawHandler)
    : component_(component),
      resources_(resources),
      context_(context),
      updateHandler_(std::move(updateHandler)),
      drawHandler_(std::move(drawHandler)),
      renderTarget_(std::make_shared<NVMetalRenderTarget>()),
      driver_(NVGCDDriver::create(ios::renderQueueForResources(resources), renderTarget_, 60)),
      renderer_(std::make_shared<NVRenderer>(driver_, renderTarget_)) {}

InternalMetalRenderer::~InternalMetalRenderer() {
    if (started_.load()) {
        suspend();
        stop();
    }
}

sdk::CallStatus InternalMetalRenderer::start() {
    std::lock_guard<std::recursive_mutex> lock(controlMutex_);
    sdk::Error error;
    const bool started = renderer_->startRenderingWithTargetFrameRate(
        targetFrameRate_.load(), [] {},
        [this](const std::shared_ptr<quartzcore::CADisplayLink>&) { renderFrame(); }, [] {}, &error);
    started_.store(started);
    return started ? sdk::CallStatus::Success() : sdk::CallStatus(false, std::move(error));
}

void InternalMetalRenderer::suspend() {
    std::lock_guard<std::recursive_mutex> lock(controlMutex_);
    renderer_->pauseRendering(true);
    running_.store(false);
}

void InternalMetalRenderer::stop() {
    std::lock_guard<std::recursive_mutex> lock(controlMutex_);
    renderer_->pauseRendering(false);
    started_.store(false);
}

void InternalMetalRenderer::setPreferredFramesPerSecond(std::uint32_t fps) {
    std::lock_guard<std::recursive_mutex> lock(controlMutex_);
    targetFrameRate_.store(fps);
    if (started_.load()) {
        suspend();
        stop();
        start();
        resume();
    }
}

std::shared_ptr<NVMetalView> InternalMetalRenderer::getMetalView() {
    std::lock_guard<std::mutex> lock(viewMutex_);
    if (!view_) {
        view_ = uikit::UIView::create<NVMetalView>(quartzcore::CGRectMake(0, 0, 0, 0));
        view_->setRenderer(renderer_);
        const std::shared_ptr<metal::CAMetalLayer> layer = view_->metalLayer();
        layer->setDevice(metalDeviceOf(resources_));
        const metal::MTLPixelFormat format = layer->pixelFormat();
        resources_.setMetalPixelFormat(format);
        context_.setPixelFormat(format);
    }
    return view_;
}

void InternalMetalRenderer::renderFrame() {
    if (!running_.load()) return;
    auto runtime = component_.getPlatformRuntimeModule();
    if (runtime) runtime->update();
    updateHandler_();
    const std::shared_ptr<NVRenderTarget> target = renderer_->currentRenderTarget();
    const auto* metalTarget = dynamic_cast<NVMetalRenderTarget*>(target.get());
    std::shared_ptr<metal::MTLRenderCommandEncoder> encoder =
        metalTarget ? metalTarget->renderCommandEncoder() : nullptr;
    context_.setRenderCommandEncoder(encoder);
    if (runtime) runtime->draw();
    drawHandler_(encoder);
}

// External renderer ---------------------------------------------------------------------------

std::function<void()> ExternalMetalRenderer::getExternalUpdateHandler() {
    return [this] {
        if (auto runtime = component_.getPlatformRuntimeModule()) runtime->update();
    };
}

std::function<void(const std::shared_ptr<metal::MTLRenderCommandEncoder>&)>
ExternalMetalRenderer::getExternalDrawHandler() {
    return [this](const std::shared_ptr<metal::MTLRenderCommandEncoder>& encoder) {
        context_.setRenderCommandEncoder(encoder);
        if (auto runtime = component_.getPlatformRuntimeModule()) runtime->draw();
    };
}

// Internal system -----------------------------------------------------------------------------

InternalMetalRenderingSystemInternal::InternalMetalRenderingSystemInternal(
    std::uint32_t preferredFramesPerSecond, std::shared_ptr<InternalMetalRenderingDataSource> dataSource)
    : preferredFramesPerSecond_(preferredFramesPerSecond), dataSource_(std::move(dataSource)) {}

InternalMetalRenderingSystemInternal::~InternalMetalRenderingSystemInternal() {
    std::shared_ptr<InternalMetalRenderer> held;
    {
        std::lock_guard<std::mutex> lock(rendererMutex_);
        held = std::move(renderer_);
    }
    // Its loop ends before the camera renderer, the context and the modules it draws go.
    held.reset();
}

std::shared_ptr<InternalMetalRenderer> InternalMetalRenderingSystemInternal::renderer() const {
    std::lock_guard<std::mutex> lock(rendererMutex_);
    return renderer_;
}

std::weak_ptr<InternalMetalRenderer> InternalMetalRenderingSystemInternal::getRenderer() const {
    return renderer();
}

void InternalMetalRenderingSystemInternal::connect(
    sdk::NorvasoPlatformComponent& component, AppleSystemResourceManager& resources,
    AppleCameraModuleInternal& cameraModule, universal_sdk::CameraParametersInternal& camera,
    universal_sdk::RuntimeParametersInternal& runtime,
    universal_sdk::TrackingParametersInternal& tracking) {
    // The previous context lives until the renderer that draws with it is replaced.
    const std::shared_ptr<sdk::MetalRenderingContext> previous =
        replaceContext(metalDeviceOf(resources), metalCommandQueueOf(resources),
                       resources.getMetalPixelFormat().value_or(metal::MTLPixelFormatInvalid));
    MetalRenderingSystemInternal::connect(component, resources, cameraModule, camera, runtime, tracking);
    cameraParameters_ = &camera;
    makeCameraFrameRenderer(runtime, camera);
    std::function<void()> update = dataSource_ ? dataSource_->getInternalUpdateHandler() : nullptr;
    InternalMetalRenderer::DrawHandler draw = dataSource_ ? dataSource_->getInternalDrawHandler() : nullptr;
    // The frame calls both without a test; a missing one does nothing rather than throw.
    if (!update) update = [] {};
    if (!draw) draw = [](const std::shared_ptr<metal::MTLRenderCommandEncoder>&) {};
    auto made = std::make_shared<InternalMetalRenderer>(component, resources, cameraModule, *context_,
                                                        std::move(update), std::move(draw));
    {
        std::lock_guard<std::mutex> lock(rendererMutex_);
        renderer_.swap(made);
    }
    made.reset();
    renderer()->setPreferredFramesPerSecond(preferredFramesPerSecond_.load());
}

sdk::CallStatus InternalMetalRenderingSystemInternal::start() {
    auto held = renderer();
    if (!held) {
        return sdk::CallStatus(false, sdk::Error(1, "com.norvaso.sdk.rendering",
                                                 "The rendering system is not connected.",
                                                 nullptr, true));
    }
    return held->start();
}

void InternalMetalRenderingSystemInternal::resume() {
    if (auto held = renderer()) held->resume();
}

void InternalMetalRenderingSystemInternal::suspend() {
    if (auto held = renderer()) held->suspend();
}

void InternalMetalRenderingSystemInternal::stop() {
    if (auto held = renderer()) held->stop();
}

void InternalMetalRenderingSystemInternal::setPreferredFramesPerSecond(std::uint32_t fps) {
    preferredFramesPerSecond_.store(fps);
    if (auto held = renderer()) held->setPreferredFramesPerSecond(fps);
}

std::shared_ptr<NVMetalView> InternalMetalRenderingSystemInternal::getMetalView() {
    auto held = renderer();
    return held ? held->getMetalView() : nullptr;
}

void InternalMetalRenderingSystemInternal::captureImage(
    std::function<void(const std::shared_ptr<uikit::UIImage>&)> handler) {
    auto held = renderer();
    if (!held || !handler) return;
    held->getMetalRenderTarget()->captureImage(
        [handler = std::move(handler)](const std::shared_ptr<uikit::UIImage>& image) { handler(image); });
}

// External system -----------------------------------------------------------------------------

ExternalMetalRenderingSystemInternal::ExternalMetalRenderingSystemInternal(
    std::shared_ptr<ExternalMetalRenderingDataSource> dataSource)
    : dataSource_(std::move(dataSource)) {}

ExternalMetalRenderingSystemInternal::~ExternalMetalRenderingSystemInternal() = default;

void ExternalMetalRenderingSystemInternal::connect(
    sdk::NorvasoPlatformComponent& component, AppleSystemResourceManager& resources,
    AppleCameraModuleInternal& cameraModule, universal_sdk::CameraParametersInternal& camera,
    universal_sdk::RuntimeParametersInternal& runtime,
    universal_sdk::TrackingParametersInternal& tracking) {
    std::shared_ptr<metal::MTLDevice> device = dataSource_ ? dataSource_->getMetalDevice() : nullptr;
    if (device) {
        resources.setMetalDevice(device);
        resources.setMetalPixelFormat(dataSource_->getMetalPixelFormat());
    } else {
        device = metalDeviceOf(resources);
    }
    const std::shared_ptr<sdk::MetalRenderingContext> previous = replaceContext(
        std::move(device), dataSource_ ? dataSource_->getMetalCommandQueue() : nullptr,
        dataSource_ ? dataSource_->getMetalPixelFormat() : metal::MTLPixelFormatInvalid);
    MetalRenderingSystemInternal::connect(component, resources, cameraModule, camera, runtime, tracking);
    makeCameraFrameRenderer(runtime, camera);
    renderer_ = std::make_shared<ExternalMetalRenderer>(component, cameraModule, *context_);
}

sdk::CallStatus ExternalMetalRenderingSystemInternal::start() {
    if (context_ && context_->getDevice()) return sdk::CallStatus::Success();
    return sdk::CallStatus(false, sdk::Error(kNoDeviceCode, kDomain,
                                             "Unable to start Metal rendering without proper Metal device.",
                                             nullptr, false));
}

std::function<void()> ExternalMetalRenderingSystemInternal::getExternalUpdateHandler() {
    return renderer_ ? renderer_->getExternalUpdateHandler() : std::function<void()>();
}

std::function<void(const std::shared_ptr<metal::MTLRenderCommandEncoder>&)>
ExternalMetalRenderingSystemInternal::getExternalDrawHandler() {
    return renderer_ ? renderer_->getExternalDrawHandler()
                     : std::function<void(const std::shared_ptr<metal::MTLRenderCommandEncoder>&)>();
}

}  // namespace norvaso::apple
