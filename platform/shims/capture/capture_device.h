#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shims/capture/capture_device_catalogue.h"
#include "platform/shims/capture/media_time.h"
#include "platform/shims/foundation/platform_error.h"
#include "platform/shims/quartzcore/geometry.h"

namespace norvaso::capture {

// Session presets that name a frame size.
inline constexpr const char* kCaptureSessionPreset640x480 = "AVCaptureSessionPreset640x480";
inline constexpr const char* kCaptureSessionPreset1280x720 = "AVCaptureSessionPreset1280x720";
inline constexpr const char* kCaptureSessionPreset1920x1080 = "AVCaptureSessionPreset1920x1080";

// One camera of the device, made from its catalogue entry, with the state a running camera
// changes: active format, frame durations, focus, exposure, zoom and torch.
//
// Like the device's camera it refuses misuse by throwing: a change made without holding the
// configuration lock (std::logic_error), a mode it does not support, a format that is not its
// own, a zoom factor outside 1 to the active format's maximum or a torch level outside 0 to 1
// (std::invalid_argument). Every accepted call is written to a call log that tests read.
//
// Threads: every operation from any thread (the state is behind a mutex). The configuration
// lock is a count, as the device's is: the process that holds it may take it again.
class CaptureDeviceStandIn {
  public:
    static constexpr const char* kErrorDomain = "com.norvaso.platform.capture";

    explicit CaptureDeviceStandIn(CaptureDeviceDescription description);
    CaptureDeviceStandIn(const CaptureDeviceStandIn&) = delete;
    CaptureDeviceStandIn& operator=(const CaptureDeviceStandIn&) = delete;

    const std::string& uniqueID() const { return description_.uniqueID; }
    long position() const { return description_.position; }
    const std::string& localizedName() const { return description_.localizedName; }
    // "<CaptureDevice: [<name>][<unique id>]>", what messages about the camera show.
    std::string description() const;

    CaptureDeviceDescription::InputRefusal inputRefusal() const { return description_.inputRefusal; }

    const std::vector<std::shared_ptr<const CaptureDeviceFormat>>& formats() const {
        return description_.formats;
    }
    std::shared_ptr<const CaptureDeviceFormat> activeFormat() const;
    void setActiveFormat(const std::shared_ptr<const CaptureDeviceFormat>& format);
    CMTime activeVideoMinFrameDuration() const;
    CMTime activeVideoMaxFrameDuration() const;
    // A time that is not numeric or not above zero is refused.
    void setActiveVideoMinFrameDuration(CMTime duration);
    void setActiveVideoMaxFrameDuration(CMTime duration);

    // The configuration lock. Fails, with the error set, while a failure is scripted.
    bool lockForConfiguration(std::optional<foundation::PlatformError>* error);
    void unlockForConfiguration();
    bool isLockedForConfiguration() const;
    // Makes every later lockForConfiguration fail with `error`; none lets them succeed again.
    void setLockForConfigurationFailure(std::optional<foundation::PlatformError> error);

    bool isFocusModeSupported(long mode) const;
    long focusMode() const;
    void setFocusMode(long mode);
    bool isFocusPointOfInterestSupported() const;
    quartzcore::CGPoint focusPointOfInterest() const;
    void setFocusPointOfInterest(quartzcore::CGPoint point);
    bool isLockingFocusWithCustomLensPositionSupported() const;
    // Locks the focus at a lens position (clamped to 0..1; NaN keeps the current one). The
    // completion, if any, gets a zero time stamp.
    void setFocusModeLockedWithLensPosition(float lensPosition,
                                            const std::function<void(CMTime)>& completion);
    bool isAutoFocusRangeRestrictionSupported() const;
    long autoFocusRangeRestriction() const;
    void setAutoFocusRangeRestriction(long restriction);
    // None when the camera does not tell it.
    std::optional<float> lensPosition() const;

    bool isExposureModeSupported(long mode) const;
    long exposureMode() const;
    void setExposureMode(long mode);
    bool isExposurePointOfInterestSupported() const;
    quartzcore::CGPoint exposurePointOfInterest() const;
    void setExposurePointOfInterest(quartzcore::CGPoint point);

    double videoZoomFactor() const;
    void setVideoZoomFactor(double factor);

    bool hasTorch() const { return description_.hasTorch; }
    bool isTorchModeSupported(long mode) const;
    long torchMode() const;
    void setTorchMode(long mode);
    bool isTorchAvailable() const;
    bool isTorchActive() const;
    float torchLevel() const;
    // Turns the torch on at `level`; NO with the error set when the camera has no torch or it
    // is not available now.
    bool setTorchModeOnWithLevel(float level, std::optional<foundation::PlatformError>* error);
    // Lets a test make the torch unavailable (too hot) or available again.
    void setTorchAvailable(bool available);

    // Every accepted call, in order ("lockForConfiguration", "activeFormat 1280x720 420v",
    // "activeVideoMinFrameDuration 1/30", "focusMode 1", ...).
    std::vector<std::string> calls() const;
    void clearCalls();

  private:
    void requireLock(const char* change) const;
    void log(std::string call);

    mutable std::mutex mutex_;
    const CaptureDeviceDescription description_;
    std::shared_ptr<const CaptureDeviceFormat> activeFormat_;
    CMTime minFrameDuration_;
    CMTime maxFrameDuration_;
    int lockCount_ = 0;
    std::optional<foundation::PlatformError> lockFailure_;
    long focusMode_;
    quartzcore::CGPoint focusPoint_{0.5, 0.5};
    long rangeRestriction_ = 0;
    std::optional<float> lensPosition_;
    long exposureMode_;
    quartzcore::CGPoint exposurePoint_{0.5, 0.5};
    double zoomFactor_ = 1;
    long torchMode_ = 0;
    float torchLevel_ = 0;
    bool torchAvailable_;
    std::vector<std::string> calls_;
};

// The process's cameras. Made, on first use, from the catalogue the current device profile
// names (the default catalogue when it names none) and made again when the profile names
// another; a catalogue that cannot be read leaves the device without cameras and says why on
// standard error. The same objects are answered until then, as the system keeps its cameras.
//
// Threads: from any thread.
std::vector<std::shared_ptr<CaptureDeviceStandIn>> systemCaptureDevices();
// Replaces the cameras with fresh ones made from `catalogue` until resetSystemCaptureDevices.
void installSystemCaptureDevices(const CaptureDeviceCatalogue& catalogue);
void resetSystemCaptureDevices();

// The cameras of the given position (0: every position), in catalogue order.
std::vector<std::shared_ptr<CaptureDeviceStandIn>> discoverVideoCaptureDevices(long position);

// The camera permission as the platform numbers it (3 authorised), from the permission store.
int authorizationStatusForVideo();

}  // namespace norvaso::capture
