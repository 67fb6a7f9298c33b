#include "render/platform/rendering/internal_opengles_rendering_system.h"

#include "render/platform/loop/opengles_render_target.h"
#include "sdk/runtime/platform/platform_component.h"
#include "sdk/runtime/platform/platform_runtime_module.h"
#include "sdk/runtime/tracking_parameters_internal.h"

namespace norvaso::ios {
namespace {

std::mutex providerMutex;
RenderQueueProvider& installedProvider() {
    static RenderQueueProvider provider;
    return provider;
}

}  // namespace

std::shared_ptr<dispatch::Queue> renderQueueForResources(apple::AppleSystemResourceManager& resources) {
    RenderQueueProvider provider;
    {
        std::lock_guard<std::mutex> lock(providerMutex);
        provider = installedProvider();
    }
    std::shared_ptr<dispatch::Queue> queue = provider ? provider(resources) : nullptr;
    return queue ? queue : dispatch::Queue::createSerial(kRenderQueueLabel);
}

void installRenderQueueProvider(RenderQueueProvider provider) {
    std::lock_guard<std::mutex> lock(providerMutex);
    installedProvider() = std::move(provider);
}

InternalOpenGLESRenderer::InternalOpenGLESRenderer(
    sdk::NorvasoPlatformComponent& component, apple::AppleSystemResourceManager& resources,
    apple::AppleCameraModuleInternal&, OpenGLESRenderingParametersInternal& parameters,
    std::function<void()> updateHandler, std::function<void(double, double)> drawHandler)
    : component_(component),
      updateHandler_(std::move(updateHandler)),
      drawHandler_(std::move(drawHandler)),
      renderTarget_(std::make_shared<NVOpenGLESRenderTarget>(
          convertToEAGLRenderingAPI(parameters.getOpenGLESRenderingAPI()))),
      driver_(NVGCDDriver::create(renderQueueForResources(resources), renderTarget_, 60)),
      renderer_(std::make_shared<NVRenderer>(driver_, renderTarget_)) {}

InternalOpenGLESRenderer::~InternalOpenGLESRenderer() {
    if (started_.load()) {
        suspend();
        stop();
    }
}

sdk::CallStatus InternalOpenGLESRenderer::start() {
    std::lock_guard<std::recursive_mutex> lock(controlMutex_);
    sdk::Error error;
    const bool started = renderer_->startRenderingWithTargetFrameRate(
        targetFrameRate_.load(), [] {},
        [this](const std::shared_ptr<quartzcore::CADisplayLink>& link) {
            renderFrame(link ? link->timestamp() : 0.0, link ? link->duration() : 0.0);
        },
        [] {}, &error);
    started_.store(started);
    return started ? sdk::CallStatus::Success() : sdk::CallStatus(false, std::move(error));
}

void InternalOpenGLESRenderer::suspend() {
    std::lock_guard<std::recursive_mutex> lock(controlMutex_);
    renderer_->pauseRendering(true);
    running_.store(false);
}

void InternalOpenGLESRenderer::stop() {
    std::lock_guard<std::recursive_mutex> lock(controlMutex_);
    renderer_->pauseRendering(false);
    started_.store(false);
}

void InternalOpenGLESRenderer::setPreferredFramesPerSecond(std::uint32_t fps) {
    std::lock_guard<std::recursive_mutex> lock(controlMutex_);
    targetFrameRate_.store(fps);
    if (started_.load()) {
        suspend();
        stop();
        start();
        resume();
    }
}

std::shared_ptr<NVEAGLView> InternalOpenGLESRenderer::getEAGLView() {
    std::lock_guard<std::mutex> lock(viewMutex_);
    if (!view_) {
        view_ = uikit::UIView::create<NVEAGLView>(quartzcore::CGRectMake(0, 0, 0, 0));
        view_->setRenderer(renderer_);
    }
    return view_;
}

void InternalOpenGLESRenderer::renderFrame(double timestamp, double duration) {
    if (!running_.load()) return;
    auto runtime = component_.getPlatformRuntimeModule();
    if (runtime) runtime->update();
    updateHandler_();
    if (runtime) runtime->draw();
    drawHandler_(timestamp, duration);
}

InternalOpenGLESRenderingSystemInternal::InternalOpenGLESRenderingSystemInternal(
    sdk::OpenGLESRenderingAPI api, std::uint32_t preferredFramesPerSecond,
    std::shared_ptr<apple::InternalOpenGLESRenderingDataSource> dataSource)
    : OpenGLESRenderingSystemInternal(api),
      preferredFramesPerSecond_(preferredFramesPerSecond),
      dataSource_(std::move(dataSource)),
      parameters_(api) {}

InternalOpenGLESRenderingSystemInternal::~InternalOpenGLESRenderingSystemInternal() {
    std::shared_ptr<InternalOpenGLESRenderer> held;
    {
        std::lock_guard<std::mutex> lock(rendererMutex_);
        held = std::move(renderer_);
    }
    // Its loop ends before the camera renderer and the modules it draws go.
    held.reset();
}

std::shared_ptr<InternalOpenGLESRenderer> InternalOpenGLESRenderingSystemInternal::renderer() const {
    std::lock_guard<std::mutex> lock(rendererMutex_);
    return renderer_;
}

std::weak_ptr<InternalOpenGLESRenderer> InternalOpenGLESRenderingSystemInternal::getRenderer() const {
    return renderer();
}

void InternalOpenGLESRenderingSystemInternal::connect(
    sdk::NorvasoPlatformComponent& component, apple::AppleSystemResourceManager& resources,
    apple::AppleCameraModuleInternal& cameraModule, universal_sdk::CameraParametersInternal& camera,
    universal_sdk::RuntimeParametersInternal& runtime,
    universal_sdk::TrackingParametersInternal& tracking) {
    OpenGLESRenderingSystemInternal::connect(component, resources, cameraModule, camera, runtime,
                                             tracking);
    trackingParameters_ = &tracking;
    std::function<void()> update = dataSource_ ? dataSource_->getInternalUpdateHandler() : nullptr;
    std::function<void(double, double)> draw =
        dataSource_ ? dataSource_->getInternalDrawHandler() : nullptr;
    // The frame calls both without a test; a missing one does nothing rather than throw.
    if (!update) update = [] {};
    if (!draw) draw = [](double, double) {};
    auto made = std::make_shared<InternalOpenGLESRenderer>(component, resources, cameraModule,
                                                           parameters_, std::move(update),
                                                           std::move(draw));
    made->setPreferredFramesPerSecond(preferredFramesPerSecond_.load());
    {
        std::lock_guard<std::mutex> lock(rendererMutex_);
        renderer_.swap(made);
    }
    made.reset();
    if (auto camConnector = connector()) {
        std::weak_ptr<NVOpenGLESRenderTarget> target = renderer()->getOpenGLESRenderTarget();
        camConnector->setEAGLContextTransferHandler([target]() -> std::shared_ptr<eagl::EAGLContext> {
            auto held = target.lock();
            return held ? held->camContext() : nullptr;
        });
    }
}

sdk::CallStatus InternalOpenGLESRenderingSystemInternal::start() {
    auto held = renderer();
    if (!held) {
        return sdk::CallStatus(false, sdk::Error(1, "com.norvaso.sdk.rendering",
                                                 "The rendering system is not connected.",
                                                 nullptr, true));
    }
    return held->start();
}

void InternalOpenGLESRenderingSystemInternal::resume() {
    if (auto held = renderer()) held->resume();
}

void InternalOpenGLESRenderingSystemInternal::suspend() {
    if (auto held = renderer()) held->suspend();
}

void InternalOpenGLESRenderingSystemInternal::stop() {
    if (cameraFrameRenderer_) cameraFrameRenderer_->destroy();
    if (auto held = renderer()) held->stop();
}

void InternalOpenGLESRenderingSystemInternal::render() {
    if (cameraFrameRenderer_) {
        cameraFrameRenderer_->render(
            trackingParameters_ ? trackingParameters_->getProcessedFrameId() : -1, false);
    }
    stateRestoration_.storeCameraFrameRenderingOpenGLStates();
    renderPluginModules();
    stateRestoration_.loadCameraFrameRenderingOpenGLStates();
}

void InternalOpenGLESRenderingSystemInternal::setPreferredFramesPerSecond(std::uint32_t fps) {
    preferredFramesPerSecond_.store(fps);
    if (auto held = renderer()) held->setPreferredFramesPerSecond(fps);
}

std::shared_ptr<NVEAGLView> InternalOpenGLESRenderingSystemInternal::getEAGLView() {
    auto held = renderer();
    return held ? held->getEAGLView() : nullptr;
}

std::shared_ptr<eagl::EAGLContext> InternalOpenGLESRenderingSystemInternal::getCurrentContext() const {
    auto held = renderer();
    return held ? held->getOpenGLESRenderTarget()->renderingContext() : nullptr;
}

void InternalOpenGLESRenderingSystemInternal::captureImage(
    std::function<void(const std::shared_ptr<uikit::UIImage>&)> handler) {
    auto held = renderer();
    if (!held || !handler) return;
    held->getOpenGLESRenderTarget()->captureImage(
        [handler = std::move(handler)](const std::shared_ptr<uikit::UIImage>& image) {
            handler(image);
        });
}

}  // namespace norvaso::ios
