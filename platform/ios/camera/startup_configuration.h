#pragma once

#include <memory>
#include <string>

#include "platform/shims/capture/media_time.h"

// Camera resolutions of the start-up configuration. Stored as a plain number: a value outside
// these is kept and converts like 640 x 480.
using NVCaptureDeviceResolution = unsigned long;
inline constexpr NVCaptureDeviceResolution NVCaptureDeviceResolution_SD_640x480 = 1;
inline constexpr NVCaptureDeviceResolution NVCaptureDeviceResolution_HD_1280x720 = 2;
inline constexpr NVCaptureDeviceResolution NVCaptureDeviceResolution_FULL_HD_1920x1080 = 3;
inline constexpr NVCaptureDeviceResolution NVCaptureDeviceResolution_AUTO = 4;

// How an external motion manager's data may be used; kept by the start-up configuration for
// the view, which is the only one that knows what it holds.
class NVExternalCMMotionManagerDataAccessMode {
  public:
    virtual ~NVExternalCMMotionManagerDataAccessMode() = default;
};

// How the camera is to start: resolution, position, focus, frame duration and binned-format
// exclusion, and whether the compass calibration screen may be shown. Resolving it turns an
// automatic resolution or frame rate into concrete values per camera position, by asking which
// formats the cameras have.
//
// Threads: a plain value object, used from one thread at a time.
class NVStartupConfiguration {
  public:
    using CMTime = norvaso::capture::CMTime;

    NVStartupConfiguration() = default;
    virtual ~NVStartupConfiguration() = default;

    // A new configuration of the receiver's class with every property but the motion-data
    // access mode.
    virtual std::shared_ptr<NVStartupConfiguration> copy() const;
    // Copies resolution, position, focus mode, distance and range restriction, frame duration,
    // binned-format exclusion and the calibration-display flag; the per-position values and the
    // motion-data access mode stay the target's. A missing source transfers zeroes.
    static void transferStartupConfiguration(const NVStartupConfiguration* source,
                                             NVStartupConfiguration& target);

    NVCaptureDeviceResolution captureDeviceResolution() const { return captureDeviceResolution_; }
    void setCaptureDeviceResolution(NVCaptureDeviceResolution value) { captureDeviceResolution_ = value; }
    long captureDevicePosition() const { return captureDevicePosition_; }
    void setCaptureDevicePosition(long value) { captureDevicePosition_ = value; }
    long captureDeviceFocusMode() const { return captureDeviceFocusMode_; }
    void setCaptureDeviceFocusMode(long value) { captureDeviceFocusMode_ = value; }
    float captureDeviceFocusDistance() const { return captureDeviceFocusDistance_; }
    void setCaptureDeviceFocusDistance(float value) { captureDeviceFocusDistance_ = value; }
    long captureDeviceFocusRangeRestriction() const { return captureDeviceFocusRangeRestriction_; }
    void setCaptureDeviceFocusRangeRestriction(long value) { captureDeviceFocusRangeRestriction_ = value; }
    CMTime targetFrameRate() const { return targetFrameRate_; }
    void setTargetFrameRate(CMTime value) { targetFrameRate_ = value; }
    bool shouldExcludeBinnedVideoFormats() const { return shouldExcludeBinnedVideoFormats_; }
    void setShouldExcludeBinnedVideoFormats(bool value) { shouldExcludeBinnedVideoFormats_ = value; }
    bool shouldUseSystemDeviceSensorCalibrationDisplay() const {
        return shouldUseSystemDeviceSensorCalibrationDisplay_;
    }
    void setShouldUseSystemDeviceSensorCalibrationDisplay(bool value) {
        shouldUseSystemDeviceSensorCalibrationDisplay_ = value;
    }
    const std::shared_ptr<NVExternalCMMotionManagerDataAccessMode>& externalCMMotionManagerDataAccessMode() const {
        return externalCMMotionManagerDataAccessMode_;
    }
    void setExternalCMMotionManagerDataAccessMode(std::shared_ptr<NVExternalCMMotionManagerDataAccessMode> value) {
        externalCMMotionManagerDataAccessMode_ = std::move(value);
    }
    NVCaptureDeviceResolution backCaptureDeviceResolution() const { return backCaptureDeviceResolution_; }
    void setBackCaptureDeviceResolution(NVCaptureDeviceResolution value) { backCaptureDeviceResolution_ = value; }
    CMTime backCaptureDeviceTargetFrameRate() const { return backCaptureDeviceTargetFrameRate_; }
    void setBackCaptureDeviceTargetFrameRate(CMTime value) { backCaptureDeviceTargetFrameRate_ = value; }
    NVCaptureDeviceResolution frontCaptureDeviceResolution() const { return frontCaptureDeviceResolution_; }
    void setFrontCaptureDeviceResolution(NVCaptureDeviceResolution value) { frontCaptureDeviceResolution_ = value; }
    CMTime frontCaptureDeviceTargetFrameRate() const { return frontCaptureDeviceTargetFrameRate_; }
    void setFrontCaptureDeviceTargetFrameRate(CMTime value) { frontCaptureDeviceTargetFrameRate_ = value; }

    // ---- used inside the framework ----
    std::string convertedCaptureDevicePreset() const;
    std::string maxBackCaptureDevicePreset() const;
    std::string maxFrontCaptureDevicePreset() const;
    CMTime maxBackCaptureDeviceTargetFrameRate() const { return backCaptureDeviceTargetFrameRate_; }
    CMTime maxFrontCaptureDeviceTargetFrameRate() const { return frontCaptureDeviceTargetFrameRate_; }
    // 2: 1280 x 720, 3: 1920 x 1080, anything else 640 x 480; and back (another preset: 1).
    static std::string convertCaptureDeviceResolutionToCaptureDevicePreset(
        NVCaptureDeviceResolution resolution);
    static NVCaptureDeviceResolution convertCaptureDevicePresetToCaptureDeviceResolution(
        const std::string& preset);
    // The candidate when the resolution is automatic, else the configured resolution's preset.
    std::string preferredCaptureDevicePreset(const std::string& candidate) const;
    // The candidate when the frame rate is automatic, else the configured one.
    CMTime preferredTargetFrameRate(CMTime candidate) const;
    // Whether a camera of the position has a full-range format of the preset's width whose
    // first frame-rate range reaches the duration's timescale (and that is not binned when
    // binned formats are excluded). The timescale is what is compared: 1001/30000 asks for
    // 30000 frames per second.
    virtual bool captureDeviceAtPositionSupportsCaptureSessionPreset(long position,
                                                                     const std::string& preset,
                                                                     CMTime frameRate) const;
    // Probes 1920 x 1080 at 60, 1280 x 720 at 60, 1920 x 1080 at 30, 1280 x 720 at 30,
    // 640 x 480 at 60 and at 30 (each through the preferred preset and frame rate); the first
    // that a camera supports is written out. NO leaves the outputs untouched.
    bool resolveAutomaticCaptureDeviceSettingsForCaptureDevicePosition(
        long position, NVCaptureDeviceResolution& resolution, CMTime& frameRate) const;
    // Fills the per-position values and turns an automatic resolution or frame rate into
    // concrete ones (640 x 480 at 30 when the wanted camera supports nothing).
    void resolveCaptureDeviceSettings();

  protected:
    // Copies every property but the motion-data access mode into `target`.
    void copyPropertiesTo(NVStartupConfiguration& target) const;

  private:
    NVCaptureDeviceResolution captureDeviceResolution_ = NVCaptureDeviceResolution_SD_640x480;
    long captureDevicePosition_ = 1;
    long captureDeviceFocusMode_ = 2;
    float captureDeviceFocusDistance_ = -1.0f;
    long captureDeviceFocusRangeRestriction_ = 0;
    CMTime targetFrameRate_ = norvaso::capture::CMTimeMake(1, 30);
    bool shouldExcludeBinnedVideoFormats_ = false;
    bool shouldUseSystemDeviceSensorCalibrationDisplay_ = false;
    std::shared_ptr<NVExternalCMMotionManagerDataAccessMode> externalCMMotionManagerDataAccessMode_;
    NVCaptureDeviceResolution backCaptureDeviceResolution_ = 0;
    CMTime backCaptureDeviceTargetFrameRate_;
    NVCaptureDeviceResolution frontCaptureDeviceResolution_ = 0;
    CMTime frontCaptureDeviceTargetFrameRate_;
};
