#include "platform/ios/camera/ios_camera.h"

#include <cmath>
#include <optional>

#include "platform/ios/base/type_converter.h"
#include "platform/ios/camera/capture_device.h"
#include "platform/ios/camera/video_camera.h"
#include "platform/shims/uikit/uikit.h"
#include "sdk/runtime/camera_parameters.h"
#include "sdk/runtime/platform/platform_tracking_module.h"
#include "sdk/runtime/runtime_parameters.h"

namespace norvaso::ios {

namespace {

constexpr const char* kCameraModuleDomain = "com.norvaso.camera_module";
constexpr const char* kCameraControlsDomain = "com.norvaso.camera_controls";

using Out = std::optional<foundation::PlatformError>;

sdk::CallStatus statusOf(bool answer, const Out& error) {
    if (answer) return sdk::CallStatus::Success();
    return iOSTypeConverter::convertNativeError(error ? &*error : nullptr);
}

// A device that is gone answers like one without the feature.
sdk::CallStatus withDevice(const std::weak_ptr<NVCaptureDevice>& weak,
                           const std::function<bool(NVCaptureDevice&, NVErrorOut)>& call) {
    Out error;
    auto device = weak.lock();
    const bool answer = device && call(*device, &error);
    return statusOf(answer, error);
}

template <typename T>
T query(const std::weak_ptr<NVCaptureDevice>& weak,
        const std::function<T(NVCaptureDevice&)>& call) {
    auto device = weak.lock();
    return device ? call(*device) : T{};
}

int screenScale() {
    return static_cast<int>(uikit::UIScreen::mainScreen().scale());
}

}  // namespace

iOSCameraControlsInternal::iOSCameraControlsInternal(std::weak_ptr<NVCaptureDevice> captureDevice,
                                                     sdk::CameraParameters& cameraParameters,
                                                     sdk::RuntimeParameters& runtimeParameters)
    : captureDevice_(std::move(captureDevice)),
      cameraParameters_(cameraParameters),
      runtimeParameters_(runtimeParameters) {}

bool iOSCameraControlsInternal::normalisedPointFromScreenPoint(sdk::Point<int> point, float& u,
                                                               float& v) const {
    const int scale = screenScale();
    const sdk::Size<int> surface = runtimeParameters_.getSurfaceSize();
    const sdk::Size<int> frame = cameraParameters_.getCameraFrameSize();
    const long long px = static_cast<long long>(point.x) * scale;
    const long long py = static_cast<long long>(point.y) * scale;
    // A point off the surface, or a surface or frame without a size, has no camera point: the
    // device would be handed a value outside 0..1 or not a number.
    if (surface.width <= 0 || surface.height <= 0 || frame.width <= 0 || frame.height <= 0 ||
        px < 0 || py < 0 || px > surface.width || py > surface.height) {
        return false;
    }
    const sdk::Point<int> camera =
        sdk::PlatformTrackingModule::convertScreenCoordinateToCameraFrameCoordinate(
            {static_cast<int>(px), static_cast<int>(py)}, surface, frame,
            runtimeParameters_.getCameraToSurfaceAngle());
    u = static_cast<float>(camera.x) / static_cast<float>(frame.width);
    v = static_cast<float>(camera.y) / static_cast<float>(frame.height);
    return std::isfinite(u) && std::isfinite(v);
}

sdk::Point<int> iOSCameraControlsInternal::screenPointFromNormalisedPoint(double u,
                                                                          double v) const {
    const int scale = screenScale();
    const sdk::Size<int> frame = cameraParameters_.getCameraFrameSize();
    if (!std::isfinite(u) || !std::isfinite(v) || scale <= 0) return {0, 0};
    const sdk::Point<int> camera{static_cast<int>(u * frame.width),
                                 static_cast<int>(v * frame.height)};
    const sdk::Point<int> screen =
        sdk::PlatformTrackingModule::convertCameraFrameCoordinateToScreenCoordinate(
            camera, frame, runtimeParameters_.getSurfaceSize(),
            runtimeParameters_.getCameraToSurfaceAngle());
    return {screen.x / scale, screen.y / scale};
}

sdk::CallStatus iOSCameraControlsInternal::setPoint(sdk::Point<int> point, bool focus) {
    float u = 0, v = 0;
    if (!normalisedPointFromScreenPoint(point, u, v)) {
        return sdk::CallStatus(false, sdk::Error(1920, kCameraControlsDomain,
                                                 "The given point (" + std::to_string(point.x) +
                                                     ", " + std::to_string(point.y) +
                                                     ") does not lie on the drawing surface.",
                                                 nullptr, false));
    }
    return withDevice(captureDevice_, [&](NVCaptureDevice& d, NVErrorOut e) {
        return focus ? d.setFocusPointOfInterest({u, v}, e)
                     : d.setExposurePointOfInterest({u, v}, e);
    });
}

sdk::CallStatus iOSCameraControlsInternal::isFocusModeSupported(FocusMode mode) {
    const int native = iOSTypeConverter::convertToNativeFocusMode(static_cast<int>(mode));
    return withDevice(captureDevice_, [&](NVCaptureDevice& d, NVErrorOut e) {
        return d.isCaptureDeviceFocusModeSupported(native, e);
    });
}
sdk::CallStatus iOSCameraControlsInternal::setFocusMode(FocusMode mode) {
    const int native = iOSTypeConverter::convertToNativeFocusMode(static_cast<int>(mode));
    return withDevice(captureDevice_, [&](NVCaptureDevice& d, NVErrorOut e) {
        return d.setCaptureDeviceFocusMode(native, e);
    });
}
FocusMode iOSCameraControlsInternal::getFocusMode() {
    return static_cast<FocusMode>(
        iOSTypeConverter::convertFromNativeFocusMode(static_cast<int>(query<long>(
            captureDevice_, [](NVCaptureDevice& d) { return d.captureDeviceFocusMode(); }))));
}
sdk::CallStatus iOSCameraControlsInternal::isFocusPointOfInterestSupported() {
    return withDevice(captureDevice_, [](NVCaptureDevice& d, NVErrorOut e) {
        return d.isFocusPointOfInterestSupported(e);
    });
}
sdk::CallStatus iOSCameraControlsInternal::setFocusPointOfInterest(sdk::Point<int> point) {
    return setPoint(point, true);
}
sdk::Point<int> iOSCameraControlsInternal::getFocusPointOfInterest() {
    auto device = captureDevice_.lock();
    if (!device) return {0, 0};
    const auto p = device->focusPointOfInterest();
    return screenPointFromNormalisedPoint(p.x, p.y);
}
sdk::CallStatus iOSCameraControlsInternal::isAutoFocusRangeRestrictionSupported() {
    return withDevice(captureDevice_, [](NVCaptureDevice& d, NVErrorOut e) {
        return d.isCaptureDeviceFocusRangeRestrictionSupported(e);
    });
}
sdk::CallStatus iOSCameraControlsInternal::setAutoFocusRangeRestriction(
    AutoFocusRangeRestriction restriction) {
    const int native =
        iOSTypeConverter::convertToNativeAutoFocusRangeRestriction(static_cast<int>(restriction));
    return withDevice(captureDevice_, [&](NVCaptureDevice& d, NVErrorOut e) {
        return d.setCaptureDeviceFocusRangeRestriction(native, e);
    });
}
AutoFocusRangeRestriction iOSCameraControlsInternal::getAutoFocusRangeRestriction() {
    return static_cast<AutoFocusRangeRestriction>(
        iOSTypeConverter::convertFromNativeAutoFocusRangeRestriction(
            static_cast<int>(query<long>(captureDevice_, [](NVCaptureDevice& d) {
                return d.captureDeviceFocusRangeRestriction();
            }))));
}
sdk::CallStatus iOSCameraControlsInternal::isLockedFocusModeWithLensPositionSupported() {
    return withDevice(captureDevice_, [](NVCaptureDevice& d, NVErrorOut e) {
        return d.isLockingFocusWithCustomLensPositionSupported(e);
    });
}
sdk::CallStatus iOSCameraControlsInternal::setLockedFocusModeWithLensPosition(float lensPosition) {
    return withDevice(captureDevice_, [&](NVCaptureDevice& d, NVErrorOut e) {
        return d.setCaptureDeviceFocusModeLockedWithLensPosition(lensPosition, e);
    });
}
float iOSCameraControlsInternal::getLockedLensPosition() {
    return query<float>(captureDevice_,
                        [](NVCaptureDevice& d) { return d.captureDeviceLensPosition(); });
}
sdk::CallStatus iOSCameraControlsInternal::isExposureModeSupported(ExposureMode mode) {
    const int native = iOSTypeConverter::convertToNativeExposureMode(static_cast<int>(mode));
    return withDevice(captureDevice_, [&](NVCaptureDevice& d, NVErrorOut e) {
        return d.isExposureModeSupported(native, e);
    });
}
sdk::CallStatus iOSCameraControlsInternal::setExposureMode(ExposureMode mode) {
    const int native = iOSTypeConverter::convertToNativeExposureMode(static_cast<int>(mode));
    return withDevice(captureDevice_, [&](NVCaptureDevice& d, NVErrorOut e) {
        return d.setCaptureDeviceExposureMode(native, e);
    });
}
ExposureMode iOSCameraControlsInternal::getExposureMode() {
    return static_cast<ExposureMode>(
        iOSTypeConverter::convertFromNativeExposureMode(static_cast<int>(query<long>(
            captureDevice_, [](NVCaptureDevice& d) { return d.captureDeviceExposureMode(); }))));
}
sdk::CallStatus iOSCameraControlsInternal::isExposurePointOfInterestSupported() {
    return withDevice(captureDevice_, [](NVCaptureDevice& d, NVErrorOut e) {
        return d.isExposurePointOfInterestSupported(e);
    });
}
sdk::CallStatus iOSCameraControlsInternal::setExposurePointOfInterest(sdk::Point<int> point) {
    return setPoint(point, false);
}
sdk::Point<int> iOSCameraControlsInternal::getExposurePointOfInterest() {
    auto device = captureDevice_.lock();
    if (!device) return {0, 0};
    const auto p = device->exposurePointOfInterest();
    return screenPointFromNormalisedPoint(p.x, p.y);
}
sdk::CallStatus iOSCameraControlsInternal::isZoomFactorSupported(float factor, bool threshold) {
    return withDevice(captureDevice_, [&](NVCaptureDevice& d, NVErrorOut e) {
        return d.isZoomFactorSupported(factor, threshold, e);
    });
}
float iOSCameraControlsInternal::getMaximumZoomFactor(bool threshold) {
    return static_cast<float>(query<double>(
        captureDevice_, [&](NVCaptureDevice& d) { return d.supportedMaxZoomFactor(threshold); }));
}
sdk::CallStatus iOSCameraControlsInternal::setZoomFactor(float factor, bool threshold) {
    return withDevice(captureDevice_, [&](NVCaptureDevice& d, NVErrorOut e) {
        return d.setCaptureDeviceZoomFactor(factor, threshold, e);
    });
}
float iOSCameraControlsInternal::getZoomFactor() {
    return static_cast<float>(
        query<double>(captureDevice_, [](NVCaptureDevice& d) { return d.zoomFactor(); }));
}
sdk::CallStatus iOSCameraControlsInternal::hasTorch() {
    return withDevice(captureDevice_,
                      [](NVCaptureDevice& d, NVErrorOut e) { return d.hasTorch(e); });
}
sdk::CallStatus iOSCameraControlsInternal::isTorchAvailable() {
    return withDevice(captureDevice_,
                      [](NVCaptureDevice& d, NVErrorOut e) { return d.isTorchAvailable(e); });
}
sdk::CallStatus iOSCameraControlsInternal::isTorchActive() {
    return withDevice(captureDevice_,
                      [](NVCaptureDevice& d, NVErrorOut e) { return d.isTorchActive(e); });
}
sdk::CallStatus iOSCameraControlsInternal::isTorchModeSupported(TorchMode mode) {
    const int native = iOSTypeConverter::convertToNativeTorchMode(static_cast<int>(mode));
    return withDevice(captureDevice_, [&](NVCaptureDevice& d, NVErrorOut e) {
        return d.isTorchModeSupported(native, e);
    });
}
sdk::CallStatus iOSCameraControlsInternal::setTorchMode(TorchMode mode) {
    const int native = iOSTypeConverter::convertToNativeTorchMode(static_cast<int>(mode));
    return withDevice(captureDevice_, [&](NVCaptureDevice& d, NVErrorOut e) {
        return d.setCaptureDeviceTorchMode(native, e);
    });
}
TorchMode iOSCameraControlsInternal::getTorchMode() {
    return static_cast<TorchMode>(
        iOSTypeConverter::convertFromNativeTorchMode(static_cast<int>(query<long>(
            captureDevice_, [](NVCaptureDevice& d) { return d.captureDeviceTorchMode(); }))));
}
sdk::CallStatus iOSCameraControlsInternal::isTorchLevelSupported(float level) {
    return withDevice(captureDevice_, [&](NVCaptureDevice& d, NVErrorOut e) {
        return d.isTorchLevelSupported(level, e);
    });
}
sdk::CallStatus iOSCameraControlsInternal::setTorchLevel(float level) {
    return withDevice(captureDevice_,
                      [&](NVCaptureDevice& d, NVErrorOut e) { return d.setTorchLevel(level, e); });
}
float iOSCameraControlsInternal::getTorchLevel() {
    return query<float>(captureDevice_, [](NVCaptureDevice& d) { return d.torchLevel(); });
}

// ---- camera ----

iOSCameraInternal::iOSCameraInternal(std::string id, sdk::CameraPosition position,
                                     std::string localizedName,
                                     std::vector<std::unique_ptr<apple::CameraFormat>> formats)
    : id_(std::move(id)),
      position_(position),
      ownedFormats_(std::move(formats)),
      localizedName_(std::move(localizedName)) {
    for (const auto& format : ownedFormats_) availableFormats_.push_back(format.get());
}

void iOSCameraInternal::makeActive(std::weak_ptr<NVVideoCamera> videoCamera,
                                   sdk::CameraParameters* cameraParameters,
                                   sdk::RuntimeParameters* runtimeParameters) {
    videoCamera_ = std::move(videoCamera);
    cameraParameters_ = cameraParameters;
    runtimeParameters_ = runtimeParameters;
}

void iOSCameraInternal::makeInactive() {
    makeActive({}, nullptr, nullptr);
}

void iOSCameraInternal::requestCameraControls(
    const std::function<void(iOSCameraControls&)>& controls,
    const std::function<void(const sdk::Error&)>& error) {
    auto videoCamera = videoCamera_.lock();
    if (!videoCamera || !cameraParameters_ || !runtimeParameters_) {
        error(sdk::Error(
            1001, kCameraModuleDomain,
            "This camera object is currently not the active camera. Camera controls are only "
            "available from the active camera.",
            nullptr, false));
        return;
    }
    if (!videoCamera->isCapturingRunning()) {
        error(
            sdk::Error(1002, kCameraModuleDomain, "Camera currently unavailable", nullptr, false));
        return;
    }
    // The device lives inside the video camera: the weak reference watches the video camera.
    std::shared_ptr<NVCaptureDevice> device(videoCamera, &videoCamera->captureDevice());
    iOSCameraControlsInternal internal(device, *cameraParameters_, *runtimeParameters_);
    controls(internal);
}

}  // namespace norvaso::ios
