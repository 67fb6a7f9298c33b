#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ios/base/queue_manager.h"
#include "platform/shims/foundation/platform_error.h"
#include "platform/shims/quartzcore/geometry.h"
#include "render/platform/system/apple_system_resources.h"
#include "sdk/foundation/error.h"
#include "sdk/foundation/logging_manager.h"

namespace norvaso::apple {

// A media time: value / timescale seconds.
struct CMTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;
};

// The system resources made once per platform component. There is no Metal here: the device and
// command queue stay empty until set, and the pixel format is a stored value.
class AppleSystemResourceManager : public render::AppleSystemResources {
  public:
    AppleSystemResourceManager();
    std::shared_ptr<NVACSGCDQueueManager> getGCDQueueManager() const override {
        return gcdQueueManager_;
    }
    MetalHandle getMetalDevice() const override { return metalDevice_; }
    // Replaces the device only, not the command queue.
    void setMetalDevice(MetalHandle device) override { metalDevice_ = std::move(device); }
    MetalHandle getMetalCommandQueue() const override { return metalCommandQueue_; }
    std::optional<unsigned long> getMetalPixelFormat() const override { return metalPixelFormat_; }
    void setMetalPixelFormat(unsigned long format) override { metalPixelFormat_ = format; }

  private:
    std::shared_ptr<NVACSGCDQueueManager> gcdQueueManager_;
    MetalHandle metalDevice_;
    MetalHandle metalCommandQueue_;
    std::optional<unsigned long> metalPixelFormat_;
};

// Conversions between the runtime's values and the platform's.
struct TypeConverter {
    static quartzcore::CGSize sizeFromCameraResolution(int resolution);
    static int resolutionFromSize(quartzcore::CGSize size);
    static int resolutionFromDeviceResolution(int deviceResolution);
    static int intFromCameraFrameRate(int frameRate);
    static int cameraFrameRateFromInt(int value);
    static int cameraFrameRateFromCMTime(CMTime time);
    static std::string convertToNativeCaptureSessionPreset(quartzcore::CGSize size);
    static int convertToNativeCaptureDevicePosition(int position);
    static int convertFromNativeCaptureDevicePosition(int position);
    static std::string stringFromCameraPosition(int position);
    // Same code (narrowed to 32 bits by clamping), domain and description; the underlying chain
    // is converted too. The head is logged when made, the errors under it are not.
    static sdk::Error errorFromNativeError(const foundation::PlatformError& error);
    // The whole chain, each error with its message as the localized description.
    static foundation::PlatformError convertToNativeError(const sdk::Error& error);
};

// Writes the logging manager's lines to the console: "Universal SDK message: " and the message,
// the same at every level.
class AppleConsoleWriter : public common_code::LoggingManagerConsoleWriter {
  public:
    void writeMessageToConsole(int level, const std::string& message) override;
};

}  // namespace norvaso::apple

namespace norvaso::ios {

// Conversions of the camera control values and the authorisation status.
struct iOSTypeConverter {
    static int convertToNativeFocusMode(int mode);
    static int convertFromNativeFocusMode(int mode);
    static int convertToNativeAutoFocusRangeRestriction(int restriction);
    static int convertFromNativeAutoFocusRangeRestriction(int restriction);
    static int convertToNativeExposureMode(int mode);
    static int convertFromNativeExposureMode(int mode);
    static int convertToNativeTorchMode(int mode);
    static int convertFromNativeTorchMode(int mode);
    static int fromNativeAuthorizationStatus(int status);
    // A failed status with the converted error; with no error, error 1919.
    static sdk::CallStatus convertNativeError(const foundation::PlatformError* error);
};

}  // namespace norvaso::ios
