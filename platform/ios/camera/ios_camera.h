#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ios/camera/camera_format.h"
#include "sdk/foundation/camera_frame.h"
#include "sdk/foundation/error.h"
#include "sdk/foundation/value_types.h"
#include "sdk/runtime/camera_parameters.h"

class NVVideoCamera;
class NVCaptureDevice;

namespace norvaso::sdk {
class RuntimeParameters;

// A camera of the device as the runtime's users see it.
class Camera {
  public:
    virtual ~Camera() = default;
};
}  // namespace norvaso::sdk

namespace norvaso::apple {
class AppleCamera : public sdk::Camera {};
}  // namespace norvaso::apple

namespace norvaso::ios {

// The camera's formats in listing order; equal formats all stay.
using CameraFormatList = std::vector<apple::CameraFormat*>;

enum class FocusMode : int { Locked = 0, AutoFocus = 1, ContinuousAutoFocus = 2 };
enum class AutoFocusRangeRestriction : int { None = 0, Near = 1, Far = 2 };
enum class ExposureMode : int { Locked = 0, AutoExposure = 1, ContinuousAutoExposure = 2 };
enum class TorchMode : int { Off = 0, On = 1, Auto = 2 };

// Focus, exposure, zoom and torch of the running camera. Points are screen points.
class iOSCameraControls {
  public:
    virtual ~iOSCameraControls() = default;
    virtual sdk::CallStatus isFocusModeSupported(FocusMode mode) = 0;
    virtual sdk::CallStatus setFocusMode(FocusMode mode) = 0;
    virtual FocusMode getFocusMode() = 0;
    virtual sdk::CallStatus isFocusPointOfInterestSupported() = 0;
    virtual sdk::CallStatus setFocusPointOfInterest(sdk::Point<int> point) = 0;
    virtual sdk::Point<int> getFocusPointOfInterest() = 0;
    virtual sdk::CallStatus isAutoFocusRangeRestrictionSupported() = 0;
    virtual sdk::CallStatus setAutoFocusRangeRestriction(AutoFocusRangeRestriction restriction) = 0;
    virtual AutoFocusRangeRestriction getAutoFocusRangeRestriction() = 0;
    virtual sdk::CallStatus isLockedFocusModeWithLensPositionSupported() = 0;
    virtual sdk::CallStatus setLockedFocusModeWithLensPosition(float lensPosition) = 0;
    virtual float getLockedLensPosition() = 0;
    virtual sdk::CallStatus isExposureModeSupported(ExposureMode mode) = 0;
    virtual sdk::CallStatus setExposureMode(ExposureMode mode) = 0;
    virtual ExposureMode getExposureMode() = 0;
    virtual sdk::CallStatus isExposurePointOfInterestSupported() = 0;
    virtual sdk::CallStatus setExposurePointOfInterest(sdk::Point<int> point) = 0;
    virtual sdk::Point<int> getExposurePointOfInterest() = 0;
    virtual sdk::CallStatus isZoomFactorSupported(float factor, bool considerUpscaleThreshold) = 0;
    virtual float getMaximumZoomFactor(bool considerUpscaleThreshold) = 0;
    virtual sdk::CallStatus setZoomFactor(float factor, bool considerUpscaleThreshold) = 0;
    virtual float getZoomFactor() = 0;
    virtual sdk::CallStatus hasTorch() = 0;
    virtual sdk::CallStatus isTorchAvailable() = 0;
    virtual sdk::CallStatus isTorchActive() = 0;
    virtual sdk::CallStatus isTorchModeSupported(TorchMode mode) = 0;
    virtual sdk::CallStatus setTorchMode(TorchMode mode) = 0;
    virtual TorchMode getTorchMode() = 0;
    virtual sdk::CallStatus isTorchLevelSupported(float level) = 0;
    virtual sdk::CallStatus setTorchLevel(float level) = 0;
    virtual float getTorchLevel() = 0;
};

// The controls over one capture device. Each call asks the device again; a device that is gone
// answers like one without the feature.
class iOSCameraControlsInternal : public iOSCameraControls {
  public:
    iOSCameraControlsInternal(std::weak_ptr<NVCaptureDevice> captureDevice,
                              sdk::CameraParameters& cameraParameters,
                              sdk::RuntimeParameters& runtimeParameters);
    sdk::CallStatus isFocusModeSupported(FocusMode mode) override;
    sdk::CallStatus setFocusMode(FocusMode mode) override;
    FocusMode getFocusMode() override;
    sdk::CallStatus isFocusPointOfInterestSupported() override;
    sdk::CallStatus setFocusPointOfInterest(sdk::Point<int> point) override;
    sdk::Point<int> getFocusPointOfInterest() override;
    sdk::CallStatus isAutoFocusRangeRestrictionSupported() override;
    sdk::CallStatus setAutoFocusRangeRestriction(AutoFocusRangeRestriction restriction) override;
    AutoFocusRangeRestriction getAutoFocusRangeRestriction() override;
    sdk::CallStatus isLockedFocusModeWithLensPositionSupported() override;
    sdk::CallStatus setLockedFocusModeWithLensPosition(float lensPosition) override;
    float getLockedLensPosition() override;
    sdk::CallStatus isExposureModeSupported(ExposureMode mode) override;
    sdk::CallStatus setExposureMode(ExposureMode mode) override;
    ExposureMode getExposureMode() override;
    sdk::CallStatus isExposurePointOfInterestSupported() override;
    sdk::CallStatus setExposurePointOfInterest(sdk::Point<int> point) override;
    sdk::Point<int> getExposurePointOfInterest() override;
    sdk::CallStatus isZoomFactorSupported(float factor, bool considerUpscaleThreshold) override;
    float getMaximumZoomFactor(bool considerUpscaleThreshold) override;
    sdk::CallStatus setZoomFactor(float factor, bool considerUpscaleThreshold) override;
    float getZoomFactor() override;
    sdk::CallStatus hasTorch() override;
    sdk::CallStatus isTorchAvailable() override;
    sdk::CallStatus isTorchActive() override;
    sdk::CallStatus isTorchModeSupported(TorchMode mode) override;
    sdk::CallStatus setTorchMode(TorchMode mode) override;
    TorchMode getTorchMode() override;
    sdk::CallStatus isTorchLevelSupported(float level) override;
    sdk::CallStatus setTorchLevel(float level) override;
    float getTorchLevel() override;

    // A screen point (in points) as the device's normalised point, or false for a point that is
    // not usable: outside the surface, or with a frame or surface that has no size yet.
    bool normalisedPointFromScreenPoint(sdk::Point<int> point, float& u, float& v) const;
    sdk::Point<int> screenPointFromNormalisedPoint(double u, double v) const;

  private:
    sdk::CallStatus setPoint(sdk::Point<int> point, bool focus);

    std::weak_ptr<NVCaptureDevice> captureDevice_;
    sdk::CameraParameters& cameraParameters_;
    sdk::RuntimeParameters& runtimeParameters_;
};

// A built-in camera with the format chosen for it; while it is the active camera it hands out
// controls.
class iOSCamera : public apple::AppleCamera {
  public:
    virtual const std::string& getId() const = 0;
    virtual sdk::CameraPosition getPosition() const = 0;
    virtual const CameraFormatList& getAvailableFormats() const = 0;
    virtual void setActiveFormat(apple::CameraFormat* format) = 0;
    virtual apple::CameraFormat* getActiveFormat() const = 0;
    virtual const std::string& getLocalizedName() const = 0;
    virtual void requestCameraControls(const std::function<void(iOSCameraControls&)>& controls,
                                       const std::function<void(const sdk::Error&)>& error) = 0;
};

// Owns its formats. Threads: the caller's; no lock.
class iOSCameraInternal : public iOSCamera {
  public:
    iOSCameraInternal(std::string id, sdk::CameraPosition position, std::string localizedName,
                      std::vector<std::unique_ptr<apple::CameraFormat>> formats);
    const std::string& getId() const override { return id_; }
    sdk::CameraPosition getPosition() const override { return position_; }
    const CameraFormatList& getAvailableFormats() const override { return availableFormats_; }
    void setActiveFormat(apple::CameraFormat* format) override { activeFormat_ = format; }
    apple::CameraFormat* getActiveFormat() const override { return activeFormat_; }
    const std::string& getLocalizedName() const override { return localizedName_; }
    void requestCameraControls(const std::function<void(iOSCameraControls&)>& controls,
                               const std::function<void(const sdk::Error&)>& error) override;

    void makeActive(std::weak_ptr<NVVideoCamera> videoCamera,
                    sdk::CameraParameters* cameraParameters,
                    sdk::RuntimeParameters* runtimeParameters);
    void makeInactive();

  private:
    std::string id_;
    sdk::CameraPosition position_;
    std::vector<std::unique_ptr<apple::CameraFormat>> ownedFormats_;
    CameraFormatList availableFormats_;
    std::string localizedName_;
    apple::CameraFormat* activeFormat_ = nullptr;
    std::weak_ptr<NVVideoCamera> videoCamera_;
    sdk::CameraParameters* cameraParameters_ = nullptr;
    sdk::RuntimeParameters* runtimeParameters_ = nullptr;
};

class iOSCameraParametersInternal {
  public:
    void setFocusPointOfInterest(sdk::Point<int> point) { focusPointOfInterest_ = point; }
    sdk::Point<int> getFocusPointOfInterest() const { return focusPointOfInterest_; }

  private:
    sdk::Point<int> focusPointOfInterest_{0, 0};
};

// The runtime's camera parameters with the focus point of interest added.
class iOSCameraParameters : public sdk::CameraParameters {
  public:
    // (0, 0) until the internal part is set.
    sdk::Point<int> getFocusPointOfInterest() const {
        return internal_ ? internal_->getFocusPointOfInterest() : sdk::Point<int>{0, 0};
    }
    void setInternaliOSCameraParameters(iOSCameraParametersInternal* internal) {
        internal_ = internal;
    }

  private:
    iOSCameraParametersInternal* internal_ = nullptr;
};

}  // namespace norvaso::ios
