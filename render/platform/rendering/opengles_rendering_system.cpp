#include "render/platform/rendering/opengles_rendering_system.h"

#include <cstdio>
#include <mutex>

#include "engine3d/graphics/gl.h"
#include "render/platform/camera/camera_frame_data_sources.h"
#include "render/platform/loop/current_eagl_context_handler.h"
#include "sdk/runtime/platform/platform_component.h"
#include "sdk/runtime/platform/platform_runtime_module.h"
#include "sdk/runtime/renderable_camera_frame_bucket_internal.h"
#include "sdk/runtime/tracking_parameters_internal.h"

namespace norvaso::ios {
namespace {

using gameplay::gl;

std::mutex factoryMutex;
OpenGLESVideoCameraFactory& installedFactory() {
    static OpenGLESVideoCameraFactory factory;
    return factory;
}

}  // namespace

void installOpenGLESVideoCameraFactory(OpenGLESVideoCameraFactory factory) {
    std::lock_guard<std::mutex> lock(factoryMutex);
    installedFactory() = std::move(factory);
}

OpenGLESRenderingSystemInternal::OpenGLESRenderingSystemInternal(sdk::OpenGLESRenderingAPI api)
    : RenderingSystemInternal(sdk::toRenderingAPI(api)), openGLESRenderingAPI_(api) {}

OpenGLESRenderingSystemInternal::~OpenGLESRenderingSystemInternal() = default;

std::shared_ptr<apple::VideoCameraSystem> OpenGLESRenderingSystemInternal::createVideoCameraSystem(
    apple::AppleSystemResourceManager&) {
    OpenGLESVideoCameraFactory factory;
    {
        std::lock_guard<std::mutex> lock(factoryMutex);
        factory = installedFactory();
    }
    videoCamera_ = factory ? factory() : OpenGLESVideoCamera{};
    return videoCamera_.system;
}

std::unique_ptr<universal_sdk::ManagedCameraFrameConverter>
OpenGLESRenderingSystemInternal::createManagedCameraFrameConverter() {
    return std::make_unique<universal_sdk::OpenGLESManagedCameraFrameConverter>(
        getOpenGLESRenderingParametersInternal().getOpenGLESRenderingAPI());
}

std::unique_ptr<universal_sdk::CameraFrameRendererDataSource>
OpenGLESRenderingSystemInternal::createDefaultCameraFrameRendererDataSource(
    universal_sdk::RuntimeParametersInternal& runtime, universal_sdk::CameraParametersInternal& camera) {
    std::shared_ptr<universal_sdk::NVCameraFrameStorage> storage;
    if (videoCamera_.system) {
        if (auto renderer = videoCamera_.system->cameraFrameRenderer()) {
            storage = renderer->cameraFrameStorage();
        }
    }
    return std::make_unique<universal_sdk::OpenGLESCameraFrameRendererDataSource>(std::move(storage),
                                                                                 camera, runtime);
}

void OpenGLESRenderingSystemInternal::connect(sdk::NorvasoPlatformComponent&,
                                              apple::AppleSystemResourceManager&,
                                              apple::AppleCameraModuleInternal&,
                                              universal_sdk::CameraParametersInternal& camera,
                                              universal_sdk::RuntimeParametersInternal& runtime,
                                              universal_sdk::TrackingParametersInternal&) {
    cameraParameters_ = &camera;
    runtimeParameters_ = &runtime;
    cameraFrameRenderer_.reset();
    cameraFrameRenderer_ = std::make_unique<universal_sdk::OpenGLESCameraFrameRenderer>();
    cameraFrameRenderer_->setDataSource(createDefaultCameraFrameRendererDataSource(runtime, camera));
}

void OpenGLESRenderingSystemInternal::disconnect() {
    if (cameraFrameRenderer_) cameraFrameRenderer_->disconnect();
}

void OpenGLESRenderingSystemInternal::renderPluginModules() {
    universal_sdk::RenderableCameraFrameBucketInternal bucket(getInputPluginCameraFrameRingBuffer());
    modules_.walk([&](const auto& modules) {
        for (auto* module : modules) module->prepareRender(bucket);
        for (auto* module : modules) module->render(bucket);
    });
}

std::function<void()> ExternalOpenGLESRenderer::getExternalUpdateHandler() {
    return [this] {
        if (auto runtime = component_.getPlatformRuntimeModule()) runtime->update();
    };
}

std::function<void()> ExternalOpenGLESRenderer::getExternalDrawHandler() {
    return [this] {
        if (auto runtime = component_.getPlatformRuntimeModule()) runtime->draw();
    };
}

ExternalOpenGLESRenderingSystemInternal::ExternalOpenGLESRenderingSystemInternal(
    sdk::OpenGLESRenderingAPI api, std::shared_ptr<apple::ExternalOpenGLESRenderingDataSource> dataSource)
    : OpenGLESRenderingSystemInternal(api), dataSource_(std::move(dataSource)), parameters_(api) {}

ExternalOpenGLESRenderingSystemInternal::~ExternalOpenGLESRenderingSystemInternal() = default;

void ExternalOpenGLESRenderingSystemInternal::connect(
    sdk::NorvasoPlatformComponent& component, apple::AppleSystemResourceManager& resources,
    apple::AppleCameraModuleInternal& cameraModule, universal_sdk::CameraParametersInternal& camera,
    universal_sdk::RuntimeParametersInternal& runtime,
    universal_sdk::TrackingParametersInternal& tracking) {
    OpenGLESRenderingSystemInternal::connect(component, resources, cameraModule, camera, runtime,
                                             tracking);
    trackingParameters_ = &tracking;
    renderer_ = std::make_shared<ExternalOpenGLESRenderer>(component, cameraModule, parameters_);
    if (auto camConnector = connector()) {
        std::weak_ptr<apple::ExternalOpenGLESRenderingDataSource> source = dataSource_;
        camConnector->setEAGLContextTransferHandler([source]() -> std::shared_ptr<eagl::EAGLContext> {
            auto held = source.lock();
            return held ? held->getEAGLContext() : nullptr;
        });
    }
}

std::function<void()> ExternalOpenGLESRenderingSystemInternal::getExternalUpdateHandler() {
    return renderer_ ? renderer_->getExternalUpdateHandler() : std::function<void()>();
}

std::function<void()> ExternalOpenGLESRenderingSystemInternal::getExternalDrawHandler() {
    return renderer_ ? renderer_->getExternalDrawHandler() : std::function<void()>();
}

long ExternalOpenGLESRenderingSystemInternal::processedFrameId() const {
    return trackingParameters_ ? trackingParameters_->getProcessedFrameId() : -1;
}

bool ExternalOpenGLESRenderingSystemInternal::renderCameraFrameIntoTexture() {
    apple::CurrentEAGLContextHandler guard(dataSource_->getCameraFrameRenderingEAGLContext(), false);
    stateRestoration_.storeCameraFrameRenderingOpenGLStates();
    const bool generated = framebuffer_ == 0;
    if (generated) gl().glGenFramebuffers(1, &framebuffer_);
    const sdk::Size<int> surface =
        runtimeParameters_ ? runtimeParameters_->getSurfaceSize() : sdk::Size<int>{0, 0};
    gl().glViewport(0, 0, surface.width, surface.height);
    gl().glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    const GLuint texture = dataSource_->getCameraFrameRenderingTargetTextureId();
    gl().glBindTexture(GL_TEXTURE_2D, texture);
    gl().glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    if (generated) {
        const GLenum status = gl().glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            std::printf("Failed to create framebuffer. OpenGL error 0x%04X occured\n", status);
            std::fflush(stdout);
            gl().glDeleteFramebuffers(1, &framebuffer_);
            framebuffer_ = 0;
            stateRestoration_.loadCameraFrameRenderingOpenGLStates();
            return false;
        }
    }
    gl().glClearColor(1.0f, 0.587f, 0.17f, 1.0f);
    gl().glClear(GL_COLOR_BUFFER_BIT);
    if (cameraFrameRenderer_) cameraFrameRenderer_->render(processedFrameId(), false);
    stateRestoration_.loadCameraFrameRenderingOpenGLStates();
    return true;
}

void ExternalOpenGLESRenderingSystemInternal::render() {
    // Without a host source there is no texture to draw into.
    if (parameters_.getRenderDestination() == ExternalOpenGLESRenderDestination::Texture &&
        dataSource_) {
        if (!renderCameraFrameIntoTexture()) return;
    } else {
        if (framebuffer_ != 0) {
            gl().glDeleteFramebuffers(1, &framebuffer_);
            framebuffer_ = 0;
        }
        if (cameraFrameRenderer_) cameraFrameRenderer_->render(processedFrameId(), false);
    }
    stateRestoration_.storeCameraFrameRenderingOpenGLStates();
    renderPluginModules();
    stateRestoration_.loadCameraFrameRenderingOpenGLStates();
}

void ExternalOpenGLESRenderingSystemInternal::stop() {
    if (cameraFrameRenderer_) cameraFrameRenderer_->destroy();
}

void ExternalOpenGLESRenderingSystemInternal::currentContextDies() {
    if (cameraFrameRenderer_) cameraFrameRenderer_->destroy();
    if (auto system = getVideoCameraSystem()) system->releaseOpenGLESResources();
}

void ExternalOpenGLESRenderingSystemInternal::newContextAvailable() {
    if (!dataSource_) return;
    parameters_.setEAGLContext(
        parameters_.getRenderDestination() == ExternalOpenGLESRenderDestination::Texture
            ? dataSource_->getCameraFrameRenderingEAGLContext()
            : dataSource_->getEAGLContext());
    if (auto system = getVideoCameraSystem()) system->setupOpenGLESResources();
}

}  // namespace norvaso::ios
