#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/shims/capture/capture_device.h"
#include "platform/shims/capture/media_time.h"
#include "platform/shims/foundation/platform_error.h"
#include "platform/shims/quartzcore/geometry.h"

class NVCaptureDevice;

// An optional error out-parameter: null when the caller wants no error.
using NVErrorOut = std::optional<norvaso::foundation::PlatformError>*;

// The camera errors' domain.
inline constexpr const char* kNVCaptureDeviceErrorDomain = "com.norvaso.quorvel.services.camera";

class NVCaptureDeviceDelegate {
  public:
    virtual ~NVCaptureDeviceDelegate() = default;
    virtual void captureDeviceDidEncounterInternalRuntimeError(
        NVCaptureDevice& captureDevice, const norvaso::foundation::PlatformError& error) = 0;
};

// The wanted camera settings: the one record of what the camera should be. Only
// NVCaptureDevice changes it.
class NVCaptureDeviceConfiguration {
  public:
    using CMTime = norvaso::capture::CMTime;
    using CGPoint = norvaso::quartzcore::CGPoint;
    using Format = std::shared_ptr<const norvaso::capture::CaptureDeviceFormat>;

    CMTime targetFrameRate() const { return targetFrameRate_; }
    void setTargetFrameRate(CMTime value) { targetFrameRate_ = value; }
    long position() const { return position_; }
    void setPosition(long value) { position_ = value; }
    long focusMode() const { return focusMode_; }
    void setFocusMode(long value) { focusMode_ = value; }
    CGPoint focusPointOfInterest() const { return focusPointOfInterest_; }
    void setFocusPointOfInterest(CGPoint value) { focusPointOfInterest_ = value; }
    long focusRangeRestriction() const { return focusRangeRestriction_; }
    void setFocusRangeRestriction(long value) { focusRangeRestriction_ = value; }
    float focusDistance() const { return focusDistance_; }
    void setFocusDistance(float value) { focusDistance_ = value; }
    long exposureMode() const { return exposureMode_; }
    void setExposureMode(long value) { exposureMode_ = value; }
    CGPoint exposurePointOfInterest() const { return exposurePointOfInterest_; }
    void setExposurePointOfInterest(CGPoint value) { exposurePointOfInterest_ = value; }
    double zoomLevel() const { return zoomLevel_; }
    void setZoomLevel(double value) { zoomLevel_ = value; }
    bool considerZoomUpscaleThreshold() const { return considerZoomUpscaleThreshold_; }
    void setConsiderZoomUpscaleThreshold(bool value) { considerZoomUpscaleThreshold_ = value; }
    bool torchActive() const { return torchActive_; }
    void setTorchActive(bool value) { torchActive_ = value; }
    long torchMode() const { return torchMode_; }
    void setTorchMode(long value) { torchMode_ = value; }
    float torchLevel() const { return torchLevel_; }
    void setTorchLevel(float value) { torchLevel_ = value; }
    bool videoMirrored() const { return videoMirrored_; }
    void setVideoMirrored(bool value) { videoMirrored_ = value; }
    bool shouldExcludeBinnedVideoFormats() const { return shouldExcludeBinnedVideoFormats_; }
    void setShouldExcludeBinnedVideoFormats(bool value) { shouldExcludeBinnedVideoFormats_ = value; }
    const Format& configuredFormat() const { return configuredFormat_; }
    void setConfiguredFormat(Format value) { configuredFormat_ = std::move(value); }

  private:
    CMTime targetFrameRate_ = norvaso::capture::CMTimeMake(1, 30);
    long position_ = 1;   // back
    long focusMode_ = 2;  // continuous auto focus
    CGPoint focusPointOfInterest_{-1, -1};
    long focusRangeRestriction_ = 0;
    float focusDistance_ = -1.0f;
    long exposureMode_ = 2;  // continuous auto exposure
    CGPoint exposurePointOfInterest_{-1, -1};
    double zoomLevel_ = 1.0;
    bool considerZoomUpscaleThreshold_ = true;
    bool torchActive_ = false;
    long torchMode_ = 0;
    float torchLevel_ = 1.0f;
    bool videoMirrored_ = false;
    bool shouldExcludeBinnedVideoFormats_ = false;
    Format configuredFormat_;
};

// Session preset names as frame sizes.
struct NVAVCaptureSessionPresetParser {
    // The digits around the first "x" of the name without its leading and trailing letters
    // ("AVCaptureSessionPreset1280x720" gives 1280 x 720); none gives the zero size, and so
    // does a name without an "x".
    static norvaso::quartzcore::CGSize presetSizeFromPreset(const std::optional<std::string>& preset);
    static bool isPresetSize(norvaso::quartzcore::CGSize size,
                             norvaso::capture::CMVideoDimensions dimensions);
};

// The system camera the capture session uses: selection by position, the runtime-change lock
// the camera module takes around a switch, the format choice for a size and frame rate, and
// the controls of focus, exposure, zoom and torch. Every change reaches the camera inside
// performLockedConfiguration and is mirrored into the configuration.
//
// Threads: no lock of its own. Selection, format choice and the runtime-change lock are used
// from the camera module's thread, applyRuntimeParameter on the video camera's life-cycle queue
// during a session start, the controls on their caller's thread; the camera serialises its own
// configuration through its configuration lock.
class NVCaptureDevice {
  public:
    using CMTime = norvaso::capture::CMTime;
    using CGPoint = norvaso::quartzcore::CGPoint;
    using Camera = norvaso::capture::CaptureDeviceStandIn;

    // The environment variable whose boolean value switches the logging of every format the
    // format choice walks (on when it is absent).
    static constexpr const char* kLogFormatsVariable = "NVLogAvailableAVFoundationFormats";

    explicit NVCaptureDevice(std::weak_ptr<NVCaptureDeviceDelegate> delegate);

    std::weak_ptr<NVCaptureDeviceDelegate> delegate() const { return delegate_; }
    NVCaptureDeviceConfiguration& captureDeviceConfiguration() { return configuration_; }
    const NVCaptureDeviceConfiguration& captureDeviceConfiguration() const { return configuration_; }

    // A second lock answers YES all the same and gives error 140; the lock stays held.
    bool lockForRuntimeChanges(NVErrorOut error);
    // NO when not locked.
    bool unlockFromRuntimeChanges();
    bool isLockedForRuntimeChanges() const { return lockedForRuntimeChanges_; }

    // Needs the runtime-change lock (error 141 without it).
    bool setCaptureDevicePosition(long position, NVErrorOut error);
    long captureDevicePosition() const { return configuration_.position(); }
    // Chooses the format for the size and frame duration; the camera is not touched.
    bool setFormat(CMTime targetFrameRate, std::int32_t width, std::int32_t height,
                   NVErrorOut error);
    CMTime getFrameRate() const { return configuration_.targetFrameRate(); }
    // Applies the chosen format and frame duration to the camera (at a session start).
    void applyRuntimeParameter();
    void applyTargetFrameRateConfiguration();

    // Runs `change` with the camera locked for configuration, and unlocks it on every way out.
    // When the lock fails and an error is wanted, error 117 names the change (`name` is given
    // the camera's error); `change` is not run.
    bool performLockedConfiguration(
        const std::function<void()>& change,
        const std::function<std::string(const norvaso::foundation::PlatformError&)>& name,
        NVErrorOut error);

    // The selected camera (held without ownership: the system keeps its cameras); none until a
    // camera is selected.
    std::shared_ptr<Camera> internalCaptureDevice() const { return captureDevice_.lock(); }
    std::shared_ptr<Camera> captureDevice() const { return captureDevice_.lock(); }
    float videoFieldOfView() const { return internalVideoFieldOfView_; }

    // Error 113 when camera access is not authorised; otherwise selects the camera of the
    // configured position (none when there is none) and answers YES.
    bool configureInternalCaptureDevice(NVErrorOut error);
    // The last camera of the configured position, with the configured focus applied to it.
    std::shared_ptr<Camera> createConfiguredAVCaptureDevice();
    // The built-in wide-angle cameras of every position.
    static std::vector<std::shared_ptr<Camera>> videoCaptureDevices();

    // ---- camera controls ----
    bool isCaptureDeviceFocusModeSupported(long mode, NVErrorOut error) const;
    bool setCaptureDeviceFocusMode(long mode, NVErrorOut error);
    bool isFocusPointOfInterestSupported(NVErrorOut error) const;
    bool setFocusPointOfInterest(CGPoint point, NVErrorOut error);
    bool isCaptureDeviceFocusRangeRestrictionSupported(NVErrorOut error) const;
    bool setCaptureDeviceFocusRangeRestriction(long restriction, NVErrorOut error);
    bool isLockingFocusWithCustomLensPositionSupported(NVErrorOut error) const;
    bool setCaptureDeviceFocusModeLockedWithLensPosition(float lensPosition, NVErrorOut error);
    bool isExposureModeSupported(long mode, NVErrorOut error) const;
    bool setCaptureDeviceExposureMode(long mode, NVErrorOut error);
    bool isExposurePointOfInterestSupported(NVErrorOut error) const;
    bool setExposurePointOfInterest(CGPoint point, NVErrorOut error);
    // A factor that is not a finite number is refused like one out of range.
    bool isZoomFactorSupported(double factor, bool considerUpscaleThreshold,
                               NVErrorOut error) const;
    bool setCaptureDeviceZoomFactor(double factor, bool considerUpscaleThreshold,
                                    NVErrorOut error);
    bool hasTorch(NVErrorOut error) const;
    bool isTorchModeSupported(long mode, NVErrorOut error) const;
    bool setCaptureDeviceTorchMode(long mode, NVErrorOut error);
    // A level that is not a finite number is refused like one out of range.
    bool isTorchLevelSupported(float level, NVErrorOut error) const;
    bool setTorchLevel(float level, NVErrorOut error);
    bool isTorchAvailable(NVErrorOut error) const;
    bool isTorchActive(NVErrorOut error) const;

    // Queries: no error, no lock; 0 or NO without a camera.
    long captureDeviceFocusMode() const;
    CGPoint focusPointOfInterest() const { return configuration_.focusPointOfInterest(); }
    long captureDeviceFocusRangeRestriction() const;
    float captureDeviceLensPosition() const;
    long captureDeviceExposureMode() const;
    CGPoint exposurePointOfInterest() const { return configuration_.exposurePointOfInterest(); }
    double zoomFactor() const;
    double supportedMaxZoomFactor(bool considerUpscaleThreshold) const;
    long captureDeviceTorchMode() const;
    float torchLevel() const { return configuration_.torchLevel(); }

  private:
    // The selected camera, or error 106 and none.
    std::shared_ptr<Camera> cameraOrError(NVErrorOut error) const;
    // Runs a control's change under the configuration lock with the change name of the table.
    bool performNamedChange(const std::function<void()>& change, const std::string& changeName,
                            NVErrorOut error);

    std::weak_ptr<NVCaptureDeviceDelegate> delegate_;
    NVCaptureDeviceConfiguration configuration_;
    std::weak_ptr<Camera> captureDevice_;
    bool lockedForRuntimeChanges_ = false;
    float internalVideoFieldOfView_ = 0;
};

// A camera error: the camera domain, the message as the localized description.
norvaso::foundation::PlatformError NVCaptureDeviceError(long code, const std::string& message);
