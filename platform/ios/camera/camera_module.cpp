#include "platform/ios/camera/camera_module.h"

#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "platform/ios/base/device_info.h"
#include "platform/ios/base/type_converter.h"
#include "platform/shims/authorization/permission_store.h"
#include "platform/shims/capture/capture_device.h"
#include "platform/shims/uikit/uikit.h"
#include "sdk/runtime/camera_parameters.h"
#include "sdk/runtime/runtime_parameters.h"

namespace {
void writeLine(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}
}  // namespace

void NVVideoCameraDelegateConnector::videoCameraDidEncounterInternalRuntimeError(
    NVVideoCamera&, const norvaso::foundation::PlatformError& error) {
    writeLine("video camera runtime error: " + error.localizedDescription() + "\n");
}

void NVVideoCameraDelegateConnector::videoCameraDidFinishPrepareCapturingToSize(
    NVVideoCamera&, norvaso::quartzcore::CGSize size) {
    if (configurationHandler) configurationHandler(size);
}

void NVVideoCameraDelegateConnector::videoCameraDidOutputNextCameraImageBuffer(
    NVVideoCamera&, norvaso::pixelbuffer::PixelBuffer& buffer, std::int64_t frameId,
    norvaso::capture::CMTime presentationTimestamp) {
    if (updateHandler) updateHandler(frameId, buffer, presentationTimestamp.value);
}

namespace norvaso::apple {

namespace {
constexpr int kNanosecondTimescale = 1000000000;
sdk::ColorCameraFrameMetadata initialMetadata() {
    return sdk::ColorCameraFrameMetadata(-1.0f, {-1, -1}, sdk::CameraPosition::Unspecified,
                                         sdk::ColorSpace::YUV_420_NV21, kNanosecondTimescale);
}
}  // namespace

AppleCameraModuleInternal::AppleCameraModuleInternal(
    render::AppleSystemResources& resources, std::shared_ptr<NVVideoCameraSystem> videoCameraSystem)
    : frameMetadata_(initialMetadata()),
      startedHandler_([] {}),
      stoppedHandler_([] {}),
      errorHandler_([](const sdk::Error&) {}),
      videoCameraSystem_(std::move(videoCameraSystem)) {
    // The connector's handlers run on the life-cycle queue while this module lives: the
    // destructor cancels the camera's completions and the camera goes first.
    delegateConnector_ = std::make_shared<NVVideoCameraDelegateConnector>(
        [this](quartzcore::CGSize size) { capturePrepared(size); },
        [this](std::int64_t id, pixelbuffer::PixelBuffer& buffer, std::int64_t time) {
            frameArrived(id, buffer, time);
        });
    videoCamera_ = NVVideoCamera::create(videoCameraSystem_, resources.getGCDQueueManager(),
                                         delegateConnector_);
}

AppleCameraModuleInternal::~AppleCameraModuleInternal() {
    videoCamera_->cancelAsycCompletionHandlerInvocation();
    if (videoCamera_->isVideoCameraRunning()) videoCamera_->stopCapturing(nullptr);
    // The handlers point at this module and are read on the life-cycle queue: they are taken
    // away there, so no frame is half-way through one (inline when this runs on that queue).
    auto connector = delegateConnector_;
    auto clear = [connector] {
        connector->configurationHandler = nullptr;
        connector->updateHandler = nullptr;
    };
    const auto& queue = videoCamera_->lifecycleSynchronizationQueue();
    if (!queue || queue->isCurrent() || !queue->sync(clear)) clear();
    videoCamera_.reset();
    videoCameraSystem_.reset();
    delegateConnector_.reset();
}

void AppleCameraModuleInternal::capturePrepared(quartzcore::CGSize size) {
    NVCaptureDevice& device = videoCamera_->captureDevice();
    sdk::ColorCameraFrameMetadata metadata(
        device.videoFieldOfView(), {static_cast<int>(size.width), static_cast<int>(size.height)},
        static_cast<sdk::CameraPosition>(TypeConverter::convertFromNativeCaptureDevicePosition(
            static_cast<int>(device.captureDevicePosition()))),
        sdk::ColorSpace::YUV_420_NV21, kNanosecondTimescale);
    std::lock_guard<std::mutex> lock(mutex_);
    frameMetadata_ = metadata;
}

void AppleCameraModuleInternal::frameArrived(std::int64_t frameId, pixelbuffer::PixelBuffer& buffer,
                                             std::int64_t timestamp) {
    std::vector<sdk::CameraFramePlane> planes;
    planes.reserve(buffer.planeCount());
    // Each plane with its real strides (luma 1, interleaved chroma 2, and the buffer's padded
    // rows): the vision engine reads the pictures through them, and a stride of -1 made it skip
    // every frame.
    for (std::size_t plane = 0; plane < buffer.planeCount(); ++plane) {
        planes.emplace_back(
            buffer.baseAddressOfPlane(plane),
            static_cast<unsigned>(buffer.heightOfPlane(plane) * buffer.bytesPerRowOfPlane(plane)),
            static_cast<int>(buffer.bytesPerPixelOfPlane(plane)),
            static_cast<int>(buffer.bytesPerRowOfPlane(plane)));
    }
    FrameNotifier notifier;
    sdk::ColorCameraFrameMetadata metadata = getFrameMetadata();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        notifier = frameNotifier_;
    }
    sdk::CameraFrame frame(static_cast<long>(frameId), timestamp, metadata, planes);
    notifier(frame);  // an empty notifier throws std::bad_function_call
}

sdk::ColorCameraFrameMetadata AppleCameraModuleInternal::getFrameMetadata() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frameMetadata_;
}

void AppleCameraModuleInternal::setup() {
    videoCamera_->prepareCapturing();
}
void AppleCameraModuleInternal::teardown() {
    videoCamera_->teardownCapturing();
}

void AppleCameraModuleInternal::start(Completion completion) {
    videoCamera_->startCapturing([this, completion] {
        if (asyncCompletionHandlersEnabled_.load() && completion) completion(true);
        std::function<void()> started;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            started = startedHandler_;
        }
        started();
    });
}

void AppleCameraModuleInternal::stop(Completion completion) {
    videoCamera_->stopCapturing([this, completion] {
        if (asyncCompletionHandlersEnabled_.load() && completion) completion(true);
        std::function<void()> stopped;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped = stoppedHandler_;
        }
        stopped();
    });
}

void AppleCameraModuleInternal::setExternalLifecycleHandlers(
    std::function<void()> started, std::function<void()> stopped,
    std::function<void(const sdk::Error&)> error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (started) startedHandler_ = std::move(started);
    if (stopped) stoppedHandler_ = std::move(stopped);
    if (error) errorHandler_ = std::move(error);
}

void AppleCameraModuleInternal::setCameraFrameNotifier(FrameNotifier notifier) {
    std::lock_guard<std::mutex> lock(mutex_);
    frameNotifier_ = std::move(notifier);
}

void AppleCameraModuleInternal::forwardExternalCameraFrame(const sdk::CameraFrame& frame) {
    FrameNotifier notifier;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        notifier = frameNotifier_;
    }
    notifier(frame);
}

std::function<void(const sdk::Error&)> AppleCameraModuleInternal::getExternalErrorHandler() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return errorHandler_;
}

void AppleCameraModuleInternal::reportError(const sdk::Error& error) const {
    getExternalErrorHandler()(error);
}

}  // namespace norvaso::apple

namespace norvaso::ios {

namespace {

constexpr const char* kDomain = "com.norvaso.camera_module";

sdk::Error moduleError(int code, const std::string& message) {
    return sdk::Error(code, kDomain, message, nullptr, false);
}

float ratio(float x, float y) {
    return std::min(x, y) / std::max(x, y);
}

// Calls `action` on destruction unless dismissed.
class ScopeExit {
  public:
    explicit ScopeExit(std::function<void()> action) : action_(std::move(action)) {}
    ~ScopeExit() {
        if (action_) action_();
    }
    void dismiss() { action_ = nullptr; }

  private:
    std::function<void()> action_;
};

}  // namespace

iOSCameraModuleInternal::iOSCameraModuleInternal(
    render::AppleSystemResources& resources, sdk::RuntimeParameters& runtimeParameters,
    std::shared_ptr<NVVideoCameraSystem> videoCameraSystem)
    : AppleCameraModuleInternal(resources, std::move(videoCameraSystem)),
      runtimeParameters_(runtimeParameters) {}

int iOSCameraModuleInternal::getAuthorizationStatus() const {
    const int status =
        authorization::PermissionStore::shared()->status(authorization::Permission::Camera);
    return status >= 1 && status <= 3 ? status : 0;
}

void iOSCameraModuleInternal::requestAccess(std::function<void()> granted,
                                            std::function<void()> denied) {
    auto refuse = [this](const std::function<void()>& deniedFunction) {
        deniedFunction();
        reportError(moduleError(1001, "Camera access is not authorized."));
    };
    const int status = getAuthorizationStatus();
    if (status == 3) {
        granted();
    } else if (status == 0) {
        authorization::PermissionStore::shared()->request(
            authorization::Permission::Camera,
            [granted = std::move(granted), denied = std::move(denied), refuse](int answer) {
                if (answer == authorization::kAuthorized) {
                    granted();
                } else {
                    refuse(denied);
                }
            });
    } else {
        refuse(denied);
    }
}

iOSCamera* iOSCameraModuleInternal::getActiveCamera() const {
    std::lock_guard<std::recursive_mutex> lock(camerasMutex_);
    return activeCamera_;
}

void iOSCameraModuleInternal::getAvailableCameras(
    const std::function<int(const CameraList&)>& success,
    const std::function<void(const sdk::Error&)>& error) {
    const int status = getAuthorizationStatus();
    if (status == 0) {
        error(moduleError(1007, "Camera access is not determined yet."));
        return;
    }
    if (status != 3) return;
    const auto devices = capture::discoverVideoCaptureDevices(0);
    if (devices.empty()) return;
    CameraList cameras;
    {
        std::lock_guard<std::recursive_mutex> lock(camerasMutex_);
        for (const auto& device : devices) {
            std::vector<std::unique_ptr<apple::CameraFormat>> formats;
            for (const auto& format : device->formats()) {
                if (format->mediaSubType != capture::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange)
                    continue;
                const auto& ranges = format->videoSupportedFrameRateRanges;
                // A fractional rate counts as the whole frames it reaches.
                const int rate =
                    ranges.empty() ? 0 : static_cast<int>(std::floor(ranges.front().maxFrameRate));
                formats.push_back(std::make_unique<apple::CameraFormatInternal>(
                    sdk::Size<int>{format->dimensions.width, format->dimensions.height}, rate));
            }
            listedCameras_.push_back(std::make_unique<iOSCameraInternal>(
                device->uniqueID(),
                static_cast<sdk::CameraPosition>(
                    apple::TypeConverter::convertFromNativeCaptureDevicePosition(
                        static_cast<int>(device->position()))),
                device->localizedName(), std::move(formats)));
            cameras.push_back(listedCameras_.back().get());
        }
    }
    success(cameras);
}

void iOSCameraModuleInternal::findCameraMatchingCharacteristics(
    int position, int resolution, int frameRate, int matchMode,
    const std::function<void(iOSCamera*)>& success,
    const std::function<void(const sdk::Error&)>& error) {
    bool answered = false;
    auto noCamera = [&] {
        error(moduleError(1004, "No camera found that matches camera position '" +
                                    apple::TypeConverter::stringFromCameraPosition(position) +
                                    "'"));
    };
    getAvailableCameras(
        [&](const CameraList& cameras) {
            answered = true;
            for (iOSCamera* camera : cameras) {
                if (static_cast<int>(camera->getPosition()) != position) continue;
                CameraMatch match =
                    matchCameraCharacteristics(camera, resolution, frameRate, matchMode);
                if (match.second.success) {
                    success(match.first);
                } else {
                    error(match.second.error);
                }
                return 0;
            }
            noCamera();
            return 0;
        },
        [&](const sdk::Error& listingError) {
            answered = true;
            error(listingError);
        });
    // A listing that found no device, or one refused for access, answers nothing: the caller
    // still learns that no camera matches.
    if (!answered) noCamera();
}

CameraMatch iOSCameraModuleInternal::matchCameraCharacteristics(iOSCamera* camera, int resolution,
                                                                int frameRate, int matchMode) {
    if (!camera)
        return {nullptr,
                sdk::CallStatus(
                    false,
                    moduleError(1002, "The given active camera is nullptr. This is not valid."))};
    const bool is64Bit = NVFiOSDeviceInfo::is64BitDevice();
    const int target = frameRate == 1 ? 60 : frameRate == 2 ? (is64Bit ? 60 : 30) : 30;
    if (resolution == 3) resolution = is64Bit ? 2 : 0;
    const quartzcore::CGSize size = apple::TypeConverter::sizeFromCameraResolution(resolution);
    const int targetWidth = static_cast<int>(size.width),
              targetHeight = static_cast<int>(size.height);

    if (matchMode == 1) {
        std::set<apple::CameraFormat*, apple::CameraFormatDescending> ordered(
            camera->getAvailableFormats().begin(), camera->getAvailableFormats().end());
        const quartzcore::CGRect bounds = uikit::UIScreen::mainScreen().bounds();
        const double longSide = std::max(bounds.size.width, bounds.size.height);
        const double shortSide = std::min(bounds.size.width, bounds.size.height);
        const bool fourThree =
            shortSide > 0 && static_cast<int>(std::floor(longSide / shortSide * 100)) == 133;
        const float k = frameRate == 2 ? 0.25f : 2.0f;
        apple::CameraFormat* best = nullptr;
        float bestScore = 0;
        for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
            const sdk::Size<int> r = (*it)->getResolution();
            const int rate = (*it)->getFrameRate();
            float score = 2 * ratio(static_cast<float>(targetWidth), static_cast<float>(r.width)) +
                          ratio(static_cast<float>(targetHeight), static_cast<float>(r.height)) +
                          k * ratio(static_cast<float>(target), static_cast<float>(rate));
            if (fourThree && r.height > 0) {
                const int a =
                    static_cast<int>(std::floor(static_cast<double>(r.width) / r.height * 100));
                score += 4.0f * static_cast<float>(std::min(a, 133)) /
                         static_cast<float>(std::max(a, 133));
            }
            if (std::fabs(r.width - 2592.0) < 0.001) score = 0;
            if (!std::isfinite(score)) score = 0;  // a zero-sized or zero-rate format
            if (score > bestScore) {
                bestScore = score;
                best = *it;
            }
        }
        camera->setActiveFormat(best);
        if (camera->getActiveFormat()) return {camera, sdk::CallStatus::Success()};
        return {camera,
                sdk::CallStatus(
                    false,
                    moduleError(
                        1006, "No camera resolution found that matches the 'Auto' requirements."))};
    }
    for (apple::CameraFormat* format : camera->getAvailableFormats()) {
        const sdk::Size<int> r = format->getResolution();
        if (r.width == targetWidth && r.height == targetHeight &&
            format->getFrameRate() == target) {
            camera->setActiveFormat(format);
            return {camera, sdk::CallStatus::Success()};
        }
    }
    return {camera,
            sdk::CallStatus(
                false, moduleError(1005, "No camera found that supports the given resolution {" +
                                             std::to_string(targetWidth) + ", " +
                                             std::to_string(targetHeight) + "}"))};
}

sdk::CallStatus iOSCameraModuleInternal::setActiveCamera(iOSCamera* camera) {
    auto* internal = dynamic_cast<iOSCameraInternal*>(camera);
    if (!internal) {
        return sdk::CallStatus(
            false, moduleError(1002, "The given active camera is nullptr. This is not valid."));
    }
    apple::CameraFormat* format = internal->getActiveFormat();
    if (!format || format->getFrameRate() <= 0) {
        return sdk::CallStatus(false, moduleError(1008, "The given camera has no active format."));
    }
    std::lock_guard<std::recursive_mutex> lock(camerasMutex_);
    const std::shared_ptr<NVVideoCamera>& videoCamera = getInternalVideoCamera();
    NVCaptureDevice& device = videoCamera->captureDevice();
    std::optional<foundation::PlatformError> platformError;
    if (!device.lockForRuntimeChanges(&platformError)) {
        return sdk::CallStatus(
            false,
            moduleError(
                1003,
                "The internal camera implementation could not be locked for setting changes."));
    }
    ScopeExit unlock([&device] { device.unlockFromRuntimeChanges(); });
    platformError.reset();
    if (!device.setCaptureDevicePosition(apple::TypeConverter::convertToNativeCaptureDevicePosition(
                                             static_cast<int>(internal->getPosition())),
                                         &platformError)) {
        return sdk::CallStatus(false, apple::TypeConverter::errorFromNativeError(
                                          platformError.value_or(foundation::PlatformError())));
    }
    const sdk::Size<int> size = format->getResolution();
    if (!device.setFormat(capture::CMTimeMake(1, format->getFrameRate()), size.width, size.height,
                          &platformError)) {
        return sdk::CallStatus(false, apple::TypeConverter::errorFromNativeError(
                                          platformError.value_or(foundation::PlatformError())));
    }
    unlock.dismiss();
    if (device.unlockFromRuntimeChanges()) videoCamera->restartCapturing();
    if (activeCamera_) activeCamera_->makeInactive();
    activeCamera_ = internal;
    internal->makeActive(videoCamera, cameraParameters_, &runtimeParameters_);
    return sdk::CallStatus::Success();
}

// ---- the runtime's module ----

iOSCameraModule::iOSCameraModule(sdk::NorvasoPlatformComponent& component,
                                 iOSCameraModuleInternal& internalModule)
    : sdk::PlatformCameraModule(component), internalModule_(internalModule) {
    internalModule_.setCameraFrameNotifier([this](const sdk::CameraFrame& frame) {
        notifyNewUnmanagedCameraFrame(sdk::CameraFrame(frame));
    });
}

iOSCameraModule::~iOSCameraModule() {
    // The internal module outlives this one: frames after this find a hand-off that does nothing.
    internalModule_.setCameraFrameNotifier([](const sdk::CameraFrame&) {});
}

void iOSCameraModule::connect() {
    sdk::PlatformCameraModule::doConnect(iosCameraParameters_);
    internalModule_.setCameraParameters(iosCameraParameters_);
}

void iOSCameraModule::disconnect() {
    sdk::PlatformCameraModule::doDisconnect();
}

void iOSCameraModule::setCameraInterface(universal_sdk::UniversalCameraInterface* cameraInterface) {
    sdk::PlatformCameraModule::setCameraInterface(cameraInterface);
}

void iOSCameraModule::doSetup() {
    internalModule_.setup();
}
void iOSCameraModule::doStop(std::function<void(bool)> completion) {
    internalModule_.stop(std::move(completion));
}
void iOSCameraModule::doTeardown() {
    internalModule_.teardown();
}
void iOSCameraModule::doForceAsyncHandlersCancellation() {
    internalModule_.forceAsyncCompletionHandlersCancellation();
}

void iOSCameraModule::doStart(std::function<void(bool)> completion) {
    // A refused start completes with false as well, so the runtime's camera state does not wait
    // for an answer that would never come; the error still goes to the error handler.
    auto refuse = [this, completion] {
        if (completion && internalModule_.asyncCompletionHandlersEnabled()) completion(false);
    };
    internalModule_.requestAccess(
        [this, completion, refuse] {
            if (internalModule_.getActiveCamera()) {
                internalModule_.start(completion);
                return;
            }
            internalModule_.findCameraMatchingCharacteristics(
                1, 3, 2, 1,
                [this, completion](iOSCamera* camera) {
                    internalModule_.setActiveCamera(camera);
                    internalModule_.start(completion);
                },
                [refuse](const sdk::Error& error) {
                    writeLine("Error matching camera. " + error.getFormattedDescription() + "\n");
                    refuse();
                });
        },
        refuse);
}

}  // namespace norvaso::ios
