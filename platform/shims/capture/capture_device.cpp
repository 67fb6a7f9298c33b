#include "platform/shims/capture/capture_device.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "platform/shims/authorization/permission_store.h"
#include "platform/shims/device/device_profile.h"

namespace norvaso::capture {

namespace {

bool supports(const std::vector<long>& modes, long mode) {
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

std::string timeText(CMTime time) {
    char text[64];
    std::snprintf(text, sizeof text, "%" PRId64 "/%" PRId32, time.value, time.timescale);
    return text;
}

std::string formatText(const CaptureDeviceFormat& format) {
    return std::to_string(format.dimensions.width) + "x" +
           std::to_string(format.dimensions.height) +
           (format.mediaSubType == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange ? " 420f"
                                                                                  : " 420v") +
           (format.videoBinned ? " binned" : "");
}

foundation::PlatformError standInError(long code, const std::string& description) {
    Json::Value userInfo(Json::objectValue);
    userInfo[foundation::PlatformError::kLocalizedDescriptionKey] = description;
    return foundation::PlatformError(CaptureDeviceStandIn::kErrorDomain, code, userInfo);
}

}  // namespace

CaptureDeviceStandIn::CaptureDeviceStandIn(CaptureDeviceDescription description)
    : description_(std::move(description)),
      focusMode_(description_.focusMode),
      lensPosition_(description_.lensPosition),
      exposureMode_(description_.exposureMode),
      torchAvailable_(description_.torchAvailable) {
    if (description_.formats.empty()) {
        throw std::invalid_argument("A camera needs at least one format");
    }
    activeFormat_ = description_.formats.at(
        std::min(description_.activeFormatIndex, description_.formats.size() - 1));
    const FrameRateRange& range = activeFormat_->videoSupportedFrameRateRanges.at(0);
    minFrameDuration_ = range.minFrameDuration;
    maxFrameDuration_ = range.maxFrameDuration;
}

std::string CaptureDeviceStandIn::description() const {
    return "<CaptureDevice: [" + description_.localizedName + "][" + description_.uniqueID + "]>";
}

void CaptureDeviceStandIn::requireLock(const char* change) const {
    if (lockCount_ == 0) {
        throw std::logic_error(std::string("The camera's ") + change +
                               " was changed without holding its configuration lock");
    }
}

void CaptureDeviceStandIn::log(std::string call) { calls_.push_back(std::move(call)); }

std::shared_ptr<const CaptureDeviceFormat> CaptureDeviceStandIn::activeFormat() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return activeFormat_;
}

void CaptureDeviceStandIn::setActiveFormat(const std::shared_ptr<const CaptureDeviceFormat>& format) {
    std::lock_guard<std::mutex> lock(mutex_);
    requireLock("active format");
    if (std::find(description_.formats.begin(), description_.formats.end(), format) ==
        description_.formats.end()) {
        throw std::invalid_argument("The format is not one of " + description() + "'s formats");
    }
    activeFormat_ = format;
    // The device goes back to the new format's default frame rate.
    minFrameDuration_ = format->videoSupportedFrameRateRanges.at(0).minFrameDuration;
    maxFrameDuration_ = format->videoSupportedFrameRateRanges.at(0).maxFrameDuration;
    log("activeFormat " + formatText(*format));
}

CMTime CaptureDeviceStandIn::activeVideoMinFrameDuration() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return minFrameDuration_;
}

CMTime CaptureDeviceStandIn::activeVideoMaxFrameDuration() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return maxFrameDuration_;
}

void CaptureDeviceStandIn::setActiveVideoMinFrameDuration(CMTime duration) {
    std::lock_guard<std::mutex> lock(mutex_);
    requireLock("minimum frame duration");
    if (!CMTimeIsNumeric(duration) || duration.value <= 0) {
        throw std::invalid_argument("A frame duration must be a time above zero");
    }
    minFrameDuration_ = duration;
    log("activeVideoMinFrameDuration " + timeText(duration));
}

void CaptureDeviceStandIn::setActiveVideoMaxFrameDuration(CMTime duration) {
    std::lock_guard<std::mutex> lock(mutex_);
    requireLock("maximum frame duration");
    if (!CMTimeIsNumeric(duration) || duration.value <= 0) {
        throw std::invalid_argument("A frame duration must be a time above zero");
    }
    maxFrameDuration_ = duration;
    log("activeVideoMaxFrameDuration " + timeText(duration));
}

bool CaptureDeviceStandIn::lockForConfiguration(std::optional<foundation::PlatformError>* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (lockFailure_) {
        if (error != nullptr) *error = lockFailure_;
        log("lockForConfiguration failed");
        return false;
    }
    ++lockCount_;
    log("lockForConfiguration");
    return true;
}

void CaptureDeviceStandIn::unlockForConfiguration() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (lockCount_ > 0) --lockCount_;
    log("unlockForConfiguration");
}

bool CaptureDeviceStandIn::isLockedForConfiguration() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lockCount_ > 0;
}

void CaptureDeviceStandIn::setLockForConfigurationFailure(
    std::optional<foundation::PlatformError> error) {
    std::lock_guard<std::mutex> lock(mutex_);
    lockFailure_ = std::move(error);
}

bool CaptureDeviceStandIn::isFocusModeSupported(long mode) const {
    return supports(description_.focusModes, mode);
}

long CaptureDeviceStandIn::focusMode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return focusMode_;
}

void CaptureDeviceStandIn::setFocusMode(long mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    requireLock("focus mode");
    if (!supports(description_.focusModes, mode)) {
        throw std::invalid_argument("Focus mode " + std::to_string(mode) + " is not supported");
    }
    focusMode_ = mode;
    log("focusMode " + std::to_string(mode));
}

bool CaptureDeviceStandIn::isFocusPointOfInterestSupported() const {
    return description_.focusPointOfInterestSupported;
}

quartzcore::CGPoint CaptureDeviceStandIn::focusPointOfInterest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return focusPoint_;
}

void CaptureDeviceStandIn::setFocusPointOfInterest(quartzcore::CGPoint point) {
    std::lock_guard<std::mutex> lock(mutex_);
    requireLock("focus point");
    if (!description_.focusPointOfInterestSupported) {
        throw std::invalid_argument("Setting a focus point is not supported");
    }
    focusPoint_ = point;
    char text[96];
    std::snprintf(text, sizeof text, "focusPointOfInterest %g,%g", point.x, point.y);
    log(text);
}

bool CaptureDeviceStandIn::isLockingFocusWithCustomLensPositionSupported() const {
    return description_.lockingFocusWithCustomLensPositionSupported;
}

void CaptureDeviceStandIn::setFocusModeLockedWithLensPosition(
    float lensPosition, const std::function<void(CMTime)>& completion) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requireLock("lens position");
        if (!description_.lockingFocusWithCustomLensPositionSupported) {
            throw std::invalid_argument("Locking the focus at a lens position is not supported");
        }
        focusMode_ = 0;
        if (!std::isnan(lensPosition)) lensPosition_ = std::clamp(lensPosition, 0.0f, 1.0f);
        char text[64];
        std::snprintf(text, sizeof text, "focusModeLockedWithLensPosition %g", lensPosition);
        log(text);
    }
    if (completion) completion(kCMTimeZero);
}

bool CaptureDeviceStandIn::isAutoFocusRangeRestrictionSupported() const {
    return description_.autoFocusRangeRestrictionSupported;
}

long CaptureDeviceStandIn::autoFocusRangeRestriction() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rangeRestriction_;
}

void CaptureDeviceStandIn::setAutoFocusRangeRestriction(long restriction) {
    std::lock_guard<std::mutex> lock(mutex_);
    requireLock("focus range restriction");
    if (!description_.autoFocusRangeRestrictionSupported || restriction < 0 || restriction > 2) {
        throw std::invalid_argument("Focus range restriction " + std::to_string(restriction) +
                                    " is not supported");
    }
    rangeRestriction_ = restriction;
    log("autoFocusRangeRestriction " + std::to_string(restriction));
}

std::optional<float> CaptureDeviceStandIn::lensPosition() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lensPosition_;
}

bool CaptureDeviceStandIn::isExposureModeSupported(long mode) const {
    return supports(description_.exposureModes, mode);
}

long CaptureDeviceStandIn::exposureMode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return exposureMode_;
}

void CaptureDeviceStandIn::setExposureMode(long mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    requireLock("exposure mode");
    if (!supports(description_.exposureModes, mode)) {
        throw std::invalid_argument("Exposure mode " + std::to_string(mode) + " is not supported");
    }
    exposureMode_ = mode;
    log("exposureMode " + std::to_string(mode));
}

bool CaptureDeviceStandIn::isExposurePointOfInterestSupported() const {
    return description_.exposurePointOfInterestSupported;
}

quartzcore::CGPoint CaptureDeviceStandIn::exposurePointOfInterest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return exposurePoint_;
}

void CaptureDeviceStandIn::setExposurePointOfInterest(quartzcore::CGPoint point) {
    std::lock_guard<std::mutex> lock(mutex_);
    requireLock("exposure point");
    if (!description_.exposurePointOfInterestSupported) {
        throw std::invalid_argument("Setting an exposure point is not supported");
    }
    exposurePoint_ = point;
    char text[96];
    std::snprintf(text, sizeof text, "exposurePointOfInterest %g,%g", point.x, point.y);
    log(text);
}

double CaptureDeviceStandIn::videoZoomFactor() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return zoomFactor_;
}

void CaptureDeviceStandIn::setVideoZoomFactor(double factor) {
    std::lock_guard<std::mutex> lock(mutex_);
    requireLock("zoom factor");
    // Written so that NaN fails too.
    if (!(factor >= 1 && factor <= activeFormat_->videoMaxZoomFactor)) {
        throw std::invalid_argument("Zoom factor " + std::to_string(factor) +
                                    " is outside the active format's range");
    }
    zoomFactor_ = factor;
    char text[64];
    std::snprintf(text, sizeof text, "videoZoomFactor %g", factor);
    log(text);
}

bool CaptureDeviceStandIn::isTorchModeSupported(long mode) const {
    return description_.hasTorch && supports(description_.torchModes, mode);
}

long CaptureDeviceStandIn::torchMode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return torchMode_;
}

void CaptureDeviceStandIn::setTorchMode(long mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    requireLock("torch mode");
    if (!description_.hasTorch || !supports(description_.torchModes, mode)) {
        throw std::invalid_argument("Torch mode " + std::to_string(mode) + " is not supported");
    }
    torchMode_ = mode;
    if (mode == 1 && torchLevel_ == 0) torchLevel_ = 1;
    log("torchMode " + std::to_string(mode));
}

bool CaptureDeviceStandIn::isTorchAvailable() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return description_.hasTorch && torchAvailable_;
}

bool CaptureDeviceStandIn::isTorchActive() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return description_.hasTorch && torchAvailable_ && torchMode_ == 1 && torchLevel_ > 0;
}

float CaptureDeviceStandIn::torchLevel() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return torchLevel_;
}

bool CaptureDeviceStandIn::setTorchModeOnWithLevel(float level,
                                                   std::optional<foundation::PlatformError>* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    requireLock("torch level");
    if (!(level >= 0 && level <= 1)) {
        throw std::invalid_argument("Torch level " + std::to_string(level) + " is outside 0 to 1");
    }
    if (!description_.hasTorch || !torchAvailable_ || !supports(description_.torchModes, 1)) {
        if (error != nullptr) *error = standInError(1, "The torch is not available.");
        log("setTorchModeOnWithLevel refused");
        return false;
    }
    torchMode_ = 1;
    torchLevel_ = level;
    char text[64];
    std::snprintf(text, sizeof text, "setTorchModeOnWithLevel %g", level);
    log(text);
    return true;
}

void CaptureDeviceStandIn::setTorchAvailable(bool available) {
    std::lock_guard<std::mutex> lock(mutex_);
    torchAvailable_ = available;
}

std::vector<std::string> CaptureDeviceStandIn::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

void CaptureDeviceStandIn::clearCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

// ---- the process's cameras ----

namespace {

struct SystemCameras {
    std::mutex mutex;
    bool made = false;
    bool installed = false;
    std::string catalogueName;  // the profile's name the cameras were made from
    std::vector<std::shared_ptr<CaptureDeviceStandIn>> devices;
};

SystemCameras& systemCameras() {
    static SystemCameras cameras;
    return cameras;
}

std::vector<std::shared_ptr<CaptureDeviceStandIn>> camerasOf(const CaptureDeviceCatalogue& catalogue) {
    std::vector<std::shared_ptr<CaptureDeviceStandIn>> devices;
    for (const CaptureDeviceDescription& description : catalogue.devices()) {
        devices.push_back(std::make_shared<CaptureDeviceStandIn>(description));
    }
    return devices;
}

}  // namespace

std::vector<std::shared_ptr<CaptureDeviceStandIn>> systemCaptureDevices() {
    SystemCameras& cameras = systemCameras();
    std::lock_guard<std::mutex> lock(cameras.mutex);
    if (cameras.installed) return cameras.devices;
    const std::string name = device::currentProfile().cameraCatalogue;
    if (!cameras.made || name != cameras.catalogueName) {
        cameras.made = true;
        cameras.catalogueName = name;
        if (name.empty()) {
            cameras.devices = camerasOf(CaptureDeviceCatalogue::defaultCatalogue());
        } else {
            auto catalogue = CaptureDeviceCatalogue::load(name);
            if (catalogue.isSuccess()) {
                cameras.devices = camerasOf(catalogue.value);
            } else {
                cameras.devices.clear();
                std::fprintf(stderr, "The device has no cameras: %s\n",
                             catalogue.status.error.getMessage().c_str());
            }
        }
    }
    return cameras.devices;
}

void installSystemCaptureDevices(const CaptureDeviceCatalogue& catalogue) {
    SystemCameras& cameras = systemCameras();
    std::lock_guard<std::mutex> lock(cameras.mutex);
    cameras.installed = true;
    cameras.devices = camerasOf(catalogue);
}

void resetSystemCaptureDevices() {
    SystemCameras& cameras = systemCameras();
    std::lock_guard<std::mutex> lock(cameras.mutex);
    cameras.installed = false;
    cameras.made = false;
    cameras.devices.clear();
}

std::vector<std::shared_ptr<CaptureDeviceStandIn>> discoverVideoCaptureDevices(long position) {
    std::vector<std::shared_ptr<CaptureDeviceStandIn>> found;
    for (auto& device : systemCaptureDevices()) {
        if (position == kCaptureDevicePositionUnspecified || device->position() == position) {
            found.push_back(device);
        }
    }
    return found;
}

int authorizationStatusForVideo() {
    return authorization::PermissionStore::shared()->status(authorization::Permission::Camera);
}

}  // namespace norvaso::capture
