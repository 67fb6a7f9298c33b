#include "platform/ios/arkit/arkit_plugin.h"

#include <cstring>

#include "platform/ios/arkit/arkit_instant_tracking_module.h"
#include "sdk/foundation/camera_frame.h"
#include "sdk/foundation/logger.h"
#include "sdk/runtime/plugin_parameter_collection.h"
#include "sdk/runtime/runtime_parameters.h"

namespace norvaso::ios {

namespace wt = worldtracking;

ARKitCameraFrameInputPluginModule::ARKitCameraFrameInputPluginModule(
    ARKitCameraFrameInputPluginModuleLifecycleObserver& observer)
    : CameraFrameInputPluginModule(true), observer_(observer) {}

void ARKitCameraFrameInputPluginModule::pauseCameraFrameUpdates() {
    CameraFrameInputPluginModule::pauseCameraFrameUpdates();
    observer_.pauseCameraFrameUpdates();
}

void ARKitCameraFrameInputPluginModule::resumeCameraFrameUpdates() {
    CameraFrameInputPluginModule::resumeCameraFrameUpdates();
    observer_.resumeCameraFrameUpdates();
}

sdk::Matrix4 ARKitCameraFrameInputPluginModule::poseFromCameraTransform(const wt::Matrix4f& transform) {
    sdk::Matrix4 camera(transform.data());
    sdk::Matrix4 rz;
    rz.rotate(90.0f, 0, 0, 1);
    sdk::Matrix4 rx90;
    rx90.rotate(90.0f, 1, 0, 0);
    sdk::Matrix4 rx180;
    rx180.rotate(180.0f, 1, 0, 0);
    return rz * rx90 * camera * rx180;
}

void ARKitCameraFrameInputPluginModule::updateFrameData(std::uint64_t frameId,
                                                        const std::shared_ptr<wt::ARFrame>& frame) {
    if (!frame || !frame->capturedImage) return;
    pixelbuffer::PixelBuffer& image = *frame->capturedImage;
    if (image.planeCount() < 2) return;
    if (image.lockBaseAddress(pixelbuffer::kCVPixelBufferLock_ReadOnly) != pixelbuffer::kCVReturnSuccess) return;
    struct Unlock {
        pixelbuffer::PixelBuffer& image;
        ~Unlock() { image.unlockBaseAddress(pixelbuffer::kCVPixelBufferLock_ReadOnly); }
    };
    std::shared_ptr<std::uint8_t> chunk;
    std::size_t width = 0, height = 0;
    {
        Unlock unlock{image};
        width = image.widthOfPlane(0);
        height = image.heightOfPlane(0);
        const std::size_t n = width * height;
        const std::uint8_t* luma = image.baseAddressOfPlane(0);
        const std::uint8_t* chroma = image.baseAddressOfPlane(1);
        if (!pool_) pool_ = std::make_unique<common_code::DynamicPoolContainer<std::uint8_t>>(n * 3 / 2, kPoolChunks);
        const std::size_t chromaRow = 2 * image.widthOfPlane(1);
        const std::size_t chromaRows = height / 2;
        // The buffer size is the first frame's: a frame of another size, or whose chroma rows
        // would run past the buffer (odd sizes), is not copied.
        if (n * 3 / 2 != pool_->chunkSize() || n + chromaRow * chromaRows > pool_->chunkSize() ||
            luma == nullptr || chroma == nullptr) {
            common_code::Logger::log(common_code::LoggerLevelWarning, common_code::category::CameraFrame,
                                     "A %zux%zu world-tracking frame does not fit the frame buffers; dropped.",
                                     width, height);
            return;
        }
        chunk = pool_->allocateOrRecycleChunk();
        if (!chunk) return;
        std::uint8_t* target = chunk.get();
        const std::size_t lumaStride = image.bytesPerRowOfPlane(0);
        if (lumaStride == width) {
            std::memcpy(target, luma, n);
        } else {
            for (std::size_t row = 0; row < height; ++row)
                std::memcpy(target + row * width, luma + row * lumaStride, width);
        }
        std::uint8_t* chromaTarget = target + n;
        const std::size_t chromaStride = image.bytesPerRowOfPlane(1);
        if (chromaStride == chromaRow) {
            std::memcpy(chromaTarget, chroma, n / 2);
        } else {
            for (std::size_t row = 0; row < chromaRows; ++row)
                std::memcpy(chromaTarget + row * chromaRow, chroma + row * chromaStride, chromaRow);
        }
    }
    if (!haveIntrinsics_) {
        intrinsics_ = frame->camera.intrinsics;
        haveIntrinsics_ = true;
    }
    const sdk::IntrinsicsCalibration calibration(
        sdk::DistortionMode::None, {intrinsics_[6], intrinsics_[7]}, {intrinsics_[0], intrinsics_[4]}, {});
    const sdk::ColorCameraFrameMetadata metadata(
        calibration, {static_cast<int>(width), static_cast<int>(height)}, sdk::CameraPosition::Back,
        sdk::ColorSpace::YUV_420_NV21, 1'000'000'000);
    const std::size_t n = width * height;
    const sdk::CameraFrame cameraFrame(
        static_cast<long>(frameId), static_cast<long long>(frame->timestamp * 1e9), metadata,
        {sdk::CameraFramePlane(chunk.get(), static_cast<unsigned>(n * 3 / 2), 1, static_cast<int>(width))},
        poseFromCameraTransform(frame->camera.transform));
    notifyNewUnmanagedCameraFrameToSDK(cameraFrame);
}

ARKitPlugin::ARKitPlugin(bool instantTrackingEnabled)
    : Plugin(kIdentifier), tracker_(std::make_shared<NVARKitTracker>()), instantTrackingEnabled_(instantTrackingEnabled) {
    setCameraFrameInputPluginModule(std::make_unique<ARKitCameraFrameInputPluginModule>(*this));
    tracker_->setOnCameraErrorCallback([this](const sdk::Error& error) { onCameraError(error); });
}

ARKitPlugin::~ARKitPlugin() {
    // The session may report on its own thread until the callback is gone.
    tracker_->setOnCameraErrorCallback({});
    tracker_->stop();
}

ARKitCameraFrameInputPluginModule* ARKitPlugin::inputModule() const {
    return static_cast<ARKitCameraFrameInputPluginModule*>(getCameraFrameInputPluginModule());
}

ARKitInstantTrackingPluginModule* ARKitPlugin::instantModule() const {
    return static_cast<ARKitInstantTrackingPluginModule*>(getInstantTrackingPluginModule());
}

void ARKitPlugin::initialize(const std::string&, sdk::PluginParameterCollection& parameters) {
    sdk::RuntimeParameters& runtime = parameters.getRuntimeParameters();
    runtimeParameters_.store(&runtime);
    if (!instantTrackingEnabled_) return;
    auto module = std::make_unique<ARKitInstantTrackingPluginModule>(tracker_, runtime.getCameraToSurfaceAngle());
    ARKitInstantTrackingPluginModule* installed = module.get();
    setInstantTrackingPluginModule(std::move(module));
    runtime.addCameraToSurfaceAngleChangedHandler(reinterpret_cast<unsigned long>(this),
                                                  [installed](float angle) { installed->setCameraToSurfaceAngle(angle); });
}

void ARKitPlugin::destroy() {
    if (sdk::RuntimeParameters* runtime = runtimeParameters_.load())
        runtime->removeCameraToSurfaceAngleChangedHandler(reinterpret_cast<unsigned long>(this));
    tracker_->stop();
    if (ARKitCameraFrameInputPluginModule* input = inputModule()) input->releaseCamera();
}

void ARKitPlugin::deviceRotationEventAvailable(const sdk::DeviceRotationEvent& event) {
    if (!instantTrackingEnabled_) return;
    if (ARKitInstantTrackingPluginModule* module = instantModule()) module->deviceRotationEventAvailable(event);
}

void ARKitPlugin::prepareUpdate() {
    const std::shared_ptr<wt::ARFrame> frame = tracker_->prepareUpdate();
    const std::uint64_t id = ++frameCounter_;
    if (ARKitCameraFrameInputPluginModule* input = inputModule()) input->updateFrameData(id, frame);
    if (ARKitInstantTrackingPluginModule* module = instantModule()) module->updateFrameData(id, frame);
}

void ARKitPlugin::onCameraError(const sdk::Error& error) {
    if (ARKitCameraFrameInputPluginModule* input = inputModule()) input->cameraError(error);
}

}  // namespace norvaso::ios
