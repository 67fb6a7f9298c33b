#include "render/platform/camera/camera_frame_data_sources.h"

#include "sdk/runtime/platform/platform_runtime_interface.h"

namespace norvaso::universal_sdk {

std::array<float, 8> updateUVLayout(bool mirrored) {
    const float m = mirrored ? 1.0f : 0.0f;
    return {1, m, 0, m, 0, 1 - m, 1, 1 - m};
}

void GeometryUpdateTracker::setHandler(GeometryUpdateHandler handler) {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    handler_ = std::move(handler);
}

void GeometryUpdateTracker::updateIfRequired(const RuntimeParametersInternal& runtimeParameters,
                                             sdk::Size<int> frameSize,
                                             sdk::CameraPosition position) {
    GeometryUpdateHandler handler;
    {
        std::lock_guard<std::mutex> lock(handlerMutex_);
        if (!handler_ || !required_.load()) return;
        handler = handler_;
    }
    // Cleared before the values are read: a change arriving meanwhile sets it again and is not
    // lost.
    required_.store(false);
    const float angle = runtimeParameters.getCameraToSurfaceAngle();
    const sdk::Scale2D<float> scale = PlatformRuntimeInterface::calculateCameraToSurfaceScaling(
        runtimeParameters.getSurfaceSize(), frameSize, angle);
    handler(angle, scale, updateUVLayout(position == sdk::CameraPosition::Front));
}

// Storage source -----------------------------------------------------------------------------

OpenGLESCameraFrameRendererDataSource::OpenGLESCameraFrameRendererDataSource(
    std::shared_ptr<NVCameraFrameStorage> storage, CameraParametersInternal& cameraParameters,
    RuntimeParametersInternal& runtimeParameters)
    : storage_(std::move(storage)),
      cameraParameters_(cameraParameters),
      runtimeParameters_(runtimeParameters) {
    cameraParameters_.addCameraPositionChangedHandler(
        id(), [this](sdk::CameraPosition) { geometry_.require(); });
    cameraParameters_.addCameraFrameSizeChangedHandler(
        id(), [this](const sdk::Size<int>&) { geometry_.require(); });
    runtimeParameters_.addSurfaceSizeChangedHandler(id(),
                                                    [this](sdk::Size<int>) { geometry_.require(); });
    runtimeParameters_.addCameraToSurfaceAngleChangedHandler(id(),
                                                             [this](float) { geometry_.require(); });
}

OpenGLESCameraFrameRendererDataSource::~OpenGLESCameraFrameRendererDataSource() {
    disconnect();
}

void OpenGLESCameraFrameRendererDataSource::disconnect() {
    if (!connected_) return;
    connected_ = false;
    cameraParameters_.removeCameraPositionChangedHandler(id());
    cameraParameters_.removeCameraFrameSizeChangedHandler(id());
    runtimeParameters_.removeSurfaceSizeChangedHandler(id());
    runtimeParameters_.removeCameraToSurfaceAngleChangedHandler(id());
}

void OpenGLESCameraFrameRendererDataSource::setGeometryUpdateRequiredHandler(
    GeometryUpdateHandler handler) {
    geometry_.setHandler(std::move(handler));
}

std::shared_ptr<common_code::RenderableCameraFrame>
OpenGLESCameraFrameRendererDataSource::getRenderableCameraFrameForId(long frameId) {
    if (!storage_) return nullptr;
    auto frame = std::dynamic_pointer_cast<NVCameraFrameOpenGLES>(
        storage_->cameraFrameForId(frameId));
    if (!frame) return nullptr;
    const quartzcore::CGSize size = frame->frameSize();
    geometry_.updateIfRequired(
        runtimeParameters_,
        sdk::Size<int>(static_cast<int>(size.width), static_cast<int>(size.height)),
        cameraParameters_.getCameraPosition());
    return frame->convertToRenderableCameraFrame();
}

// Managed source -----------------------------------------------------------------------------

ManagedCameraFrameDataSource::ManagedCameraFrameDataSource(
    ManagedCameraFrameRingBuffer& ringBuffer, ManagedCameraFrameConverter& converter,
    RuntimeParametersInternal& runtimeParameters, CameraParametersInternal& cameraParameters)
    : ringBuffer_(ringBuffer),
      converter_(converter),
      runtimeParameters_(runtimeParameters),
      cameraParameters_(cameraParameters) {
    cameraParameters_.addCameraPositionChangedHandler(id(), [this](sdk::CameraPosition) {
        ringBuffer_.clear();
        geometry_.require();
    });
    cameraParameters_.addCameraFrameSizeChangedHandler(id(), [this](const sdk::Size<int>&) {
        ringBuffer_.clear();
        geometry_.require();
    });
    runtimeParameters_.addSurfaceSizeChangedHandler(id(),
                                                    [this](sdk::Size<int>) { geometry_.require(); });
    runtimeParameters_.addCameraToSurfaceAngleChangedHandler(id(),
                                                             [this](float) { geometry_.require(); });
}

ManagedCameraFrameDataSource::~ManagedCameraFrameDataSource() {
    disconnect();
}

void ManagedCameraFrameDataSource::disconnect() {
    if (!connected_) return;
    connected_ = false;
    cameraParameters_.removeCameraPositionChangedHandler(id());
    cameraParameters_.removeCameraFrameSizeChangedHandler(id());
    runtimeParameters_.removeSurfaceSizeChangedHandler(id());
    runtimeParameters_.removeCameraToSurfaceAngleChangedHandler(id());
}

void ManagedCameraFrameDataSource::setGeometryUpdateRequiredHandler(GeometryUpdateHandler handler) {
    geometry_.setHandler(std::move(handler));
}

std::shared_ptr<common_code::RenderableCameraFrame>
ManagedCameraFrameDataSource::getRenderableCameraFrameForId(long frameId) {
    std::shared_ptr<sdk::ManagedCameraFrame> frame = ringBuffer_.getManagedCameraFrameForId(frameId);
    if (!frame) return nullptr;
    const sdk::ColorCameraFrameMetadata& metadata = frame->getColorMetadata();
    geometry_.updateIfRequired(runtimeParameters_, metadata.getPixelSize(),
                               metadata.getCameraPosition());
    return converter_.createRenderableCameraFrame(*frame);
}

}  // namespace norvaso::universal_sdk
