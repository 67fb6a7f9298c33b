// Focus, exposure, zoom and torch of the selected camera. Each set operation runs its support
// check, then changes the camera and, after it, the configuration, both inside one locked
// configuration; a check that fails or a lock that fails changes nothing.
#include <cmath>
#include <cstdio>

#include "platform/ios/camera/capture_device.h"

using norvaso::capture::CaptureDeviceStandIn;
using norvaso::foundation::PlatformError;

namespace {

void giveControlError(NVErrorOut error, long code, const std::string& message) {
    if (error != nullptr) *error = NVCaptureDeviceError(code, message);
}

std::string printed(const char* format, double a, double b, double c) {
    char text[512];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

}  // namespace

std::shared_ptr<CaptureDeviceStandIn> NVCaptureDevice::cameraOrError(NVErrorOut error) const {
    auto camera = captureDevice_.lock();
    if (!camera) {
        giveControlError(error, 106,
                         "Either the camera permission is not given or the camera is not started.");
    }
    return camera;
}

bool NVCaptureDevice::performNamedChange(const std::function<void()>& change,
                                         const std::string& changeName, NVErrorOut error) {
    return performLockedConfiguration(
        change, [&changeName](const PlatformError&) { return changeName; }, error);
}

// ---- focus ----

bool NVCaptureDevice::isCaptureDeviceFocusModeSupported(long mode, NVErrorOut error) const {
    const auto camera = cameraOrError(error);
    if (!camera) return false;
    if (camera->isFocusModeSupported(mode)) return true;
    giveControlError(error, 115,
                     "Error setting focus mode. The focus mode '" + std::to_string(mode) +
                         "' is not supported by the current capture device '" +
                         camera->description() + "'.");
    return false;
}

bool NVCaptureDevice::setCaptureDeviceFocusMode(long mode, NVErrorOut error) {
    if (!isCaptureDeviceFocusModeSupported(mode, error)) return false;
    const auto camera = captureDevice_.lock();
    return performNamedChange(
        [&] {
            camera->setFocusMode(mode);
            configuration_.setFocusMode(mode);
        },
        "Focus mode", error);
}

bool NVCaptureDevice::isFocusPointOfInterestSupported(NVErrorOut error) const {
    const auto camera = cameraOrError(error);
    if (!camera) return false;
    if (camera->isFocusPointOfInterestSupported()) return true;
    giveControlError(error, 124,
                     "Error setting focus point of interest. Setting a focus point of interested "
                     "is not supported by the current capture device '" +
                         camera->description() + "'");
    return false;
}

bool NVCaptureDevice::setFocusPointOfInterest(CGPoint point, NVErrorOut error) {
    if (!isFocusPointOfInterestSupported(error)) return false;
    const auto camera = captureDevice_.lock();
    return performNamedChange(
        [&] {
            camera->setFocusPointOfInterest(point);
            configuration_.setFocusPointOfInterest(point);
            // The camera focuses at the new point only when its focus mode is sent again; a
            // locked focus focuses once there. The configuration keeps the mode it had.
            const long mode = camera->focusMode();
            camera->setFocusMode(mode != 0 ? mode : 1);
        },
        "Point to focus", error);
}

bool NVCaptureDevice::isCaptureDeviceFocusRangeRestrictionSupported(NVErrorOut error) const {
    const auto camera = cameraOrError(error);
    if (!camera) return false;
    if (camera->isAutoFocusRangeRestrictionSupported()) return true;
    giveControlError(error, 115,
                     "Error setting focus range restriction. Focus range restrictions are not "
                     "supported by the current capture device '" +
                         camera->description() + "'.");
    return false;
}

bool NVCaptureDevice::setCaptureDeviceFocusRangeRestriction(long restriction, NVErrorOut error) {
    if (!isCaptureDeviceFocusRangeRestrictionSupported(error)) return false;
    const auto camera = captureDevice_.lock();
    return performNamedChange(
        [&] {
            camera->setAutoFocusRangeRestriction(restriction);
            configuration_.setFocusRangeRestriction(restriction);
        },
        "Auto focus range restriction", error);
}

bool NVCaptureDevice::isLockingFocusWithCustomLensPositionSupported(NVErrorOut error) const {
    const auto camera = cameraOrError(error);
    if (!camera) return false;
    // Unsupported is a plain NO: there is no error for it.
    return camera->isFocusModeSupported(0) && camera->isLockingFocusWithCustomLensPositionSupported();
}

bool NVCaptureDevice::setCaptureDeviceFocusModeLockedWithLensPosition(float lensPosition,
                                                                      NVErrorOut error) {
    if (!isLockingFocusWithCustomLensPositionSupported(error)) return false;
    const auto camera = captureDevice_.lock();
    return performNamedChange(
        [&] {
            camera->setFocusModeLockedWithLensPosition(lensPosition, nullptr);
            configuration_.setFocusDistance(lensPosition);
        },
        "Focus mode locked with lens position", error);
}

// ---- exposure ----

bool NVCaptureDevice::isExposureModeSupported(long mode, NVErrorOut error) const {
    const auto camera = cameraOrError(error);
    if (!camera) return false;
    if (camera->isExposureModeSupported(mode)) return true;
    giveControlError(error, 125,
                     "Error setting exposure mode. The exposure mode '" + std::to_string(mode) +
                         "' is not supported by the current capture device '" +
                         camera->description() + "'.");
    return false;
}

bool NVCaptureDevice::setCaptureDeviceExposureMode(long mode, NVErrorOut error) {
    if (!isExposureModeSupported(mode, error)) return false;
    const auto camera = captureDevice_.lock();
    return performNamedChange(
        [&] {
            camera->setExposureMode(mode);
            configuration_.setExposureMode(mode);
        },
        "Exposure mode", error);
}

bool NVCaptureDevice::isExposurePointOfInterestSupported(NVErrorOut error) const {
    const auto camera = cameraOrError(error);
    if (!camera) return false;
    if (camera->isExposurePointOfInterestSupported()) return true;
    giveControlError(error, 126,
                     "Error setting exposure point. Setting a exposure point of interested is not "
                     "supported by the current capture device '" +
                         camera->description() + "'");
    return false;
}

bool NVCaptureDevice::setExposurePointOfInterest(CGPoint point, NVErrorOut error) {
    if (!isExposurePointOfInterestSupported(error)) return false;
    const auto camera = captureDevice_.lock();
    return performNamedChange(
        [&] {
            camera->setExposurePointOfInterest(point);
            configuration_.setExposurePointOfInterest(point);
            // A locked or custom exposure exposes once at the new point; other modes are sent
            // again so that the camera meters there.
            const long mode = camera->exposureMode();
            camera->setExposureMode(mode == 0 || mode == 3 ? 1 : mode);
        },
        "Point to expose", error);
}

// ---- zoom ----

bool NVCaptureDevice::isZoomFactorSupported(double factor, bool considerUpscaleThreshold,
                                            NVErrorOut error) const {
    const auto camera = cameraOrError(error);
    if (!camera) return false;
    const auto format = camera->activeFormat();
    const double limit = considerUpscaleThreshold ? format->videoZoomFactorUpscaleThreshold
                                                  : format->videoMaxZoomFactor;
    // The factor may come from a world page: NaN would pass both comparisons below.
    if (std::isfinite(factor) && factor >= 1 && factor <= limit) return true;
    giveControlError(error, 114,
                     printed("Error setting zoom factor. The supplied value '%f' is not within the "
                             "supported zoom factor range '%f - %f'.",
                             factor, 1.0, limit));
    return false;
}

bool NVCaptureDevice::setCaptureDeviceZoomFactor(double factor, bool considerUpscaleThreshold,
                                                 NVErrorOut error) {
    if (!isZoomFactorSupported(factor, considerUpscaleThreshold, error)) return false;
    const auto camera = captureDevice_.lock();
    return performNamedChange(
        [&] {
            camera->setVideoZoomFactor(factor);
            configuration_.setZoomLevel(factor);
        },
        "Zoom factor", error);
}

// ---- torch ----

bool NVCaptureDevice::hasTorch(NVErrorOut error) const {
    const auto camera = cameraOrError(error);
    return camera && camera->hasTorch();
}

bool NVCaptureDevice::isTorchModeSupported(long mode, NVErrorOut error) const {
    const auto camera = cameraOrError(error);
    if (!camera) return false;
    if (camera->isTorchModeSupported(mode)) return true;
    giveControlError(error, 120,
                     "Error setting torch mode. Torch is not supported by the current capture "
                     "device '" +
                         camera->description() + "'.");
    return false;
}

bool NVCaptureDevice::setCaptureDeviceTorchMode(long mode, NVErrorOut error) {
    // A camera without a torch is a plain NO.
    if (!hasTorch(error)) return false;
    if (!isTorchModeSupported(mode, error)) return false;
    const auto camera = captureDevice_.lock();
    return performNamedChange(
        [&] {
            camera->setTorchMode(mode);
            configuration_.setTorchMode(mode);
        },
        "Torch mode", error);
}

bool NVCaptureDevice::isTorchLevelSupported(float level, NVErrorOut error) const {
    if (!cameraOrError(error)) return false;
    // The level may come from a world page: NaN would pass both comparisons below.
    if (std::isfinite(level) && level >= 0 && level <= 1) return true;
    giveControlError(error, 121,
                     printed("Error setting torch level. The supplied value '%f' is not within the "
                             "supported torch level range '%f - %f'.",
                             level, 0.0, 1.0));
    return false;
}

bool NVCaptureDevice::setTorchLevel(float level, NVErrorOut error) {
    if (!isTorchLevelSupported(level, error)) return false;
    const auto camera = captureDevice_.lock();
    bool accepted = false;
    const bool locked = performNamedChange(
        [&] {
            accepted = camera->setTorchModeOnWithLevel(level, error);
            // Recorded even when the camera refuses it: the level is what was asked for.
            configuration_.setTorchLevel(level);
        },
        "Torch level", error);
    return locked && accepted;
}

bool NVCaptureDevice::isTorchAvailable(NVErrorOut error) const {
    if (!hasTorch(error)) return false;
    const auto camera = captureDevice_.lock();
    if (camera->isTorchAvailable()) return true;
    giveControlError(error, 119,
                     "Device has torch but it's currently not available. Possible reasons are: "
                     "Device is overheating or battery is not chared enough ");
    return false;
}

bool NVCaptureDevice::isTorchActive(NVErrorOut error) const {
    if (!hasTorch(error)) return false;
    return captureDevice_.lock()->isTorchActive();
}

// ---- queries ----

long NVCaptureDevice::captureDeviceFocusMode() const {
    const auto camera = captureDevice_.lock();
    return camera ? camera->focusMode() : 0;
}

long NVCaptureDevice::captureDeviceFocusRangeRestriction() const {
    const auto camera = captureDevice_.lock();
    return camera ? camera->autoFocusRangeRestriction() : 0;
}

float NVCaptureDevice::captureDeviceLensPosition() const {
    const auto camera = captureDevice_.lock();
    return camera ? camera->lensPosition().value_or(0.0f) : 0.0f;
}

long NVCaptureDevice::captureDeviceExposureMode() const {
    const auto camera = captureDevice_.lock();
    return camera ? camera->exposureMode() : 0;
}

double NVCaptureDevice::zoomFactor() const {
    const auto camera = captureDevice_.lock();
    return camera ? camera->videoZoomFactor() : 0.0;
}

double NVCaptureDevice::supportedMaxZoomFactor(bool considerUpscaleThreshold) const {
    const auto camera = captureDevice_.lock();
    if (!camera) return 0.0;
    const auto format = camera->activeFormat();
    return considerUpscaleThreshold ? format->videoZoomFactorUpscaleThreshold
                                    : format->videoMaxZoomFactor;
}

long NVCaptureDevice::captureDeviceTorchMode() const {
    const auto camera = captureDevice_.lock();
    return camera ? camera->torchMode() : 0;
}
