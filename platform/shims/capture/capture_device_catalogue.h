#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/shims/capture/media_time.h"
#include "sdk/foundation/error.h"

namespace norvaso::capture {

// Camera positions as the platform numbers them.
constexpr long kCaptureDevicePositionUnspecified = 0;
constexpr long kCaptureDevicePositionBack = 1;
constexpr long kCaptureDevicePositionFront = 2;

// One range of frame rates a format supports; the durations are the rates' inverses.
struct FrameRateRange {
    double minFrameRate = 0;
    double maxFrameRate = 0;
    CMTime minFrameDuration;  // 1 / maxFrameRate
    CMTime maxFrameDuration;  // 1 / minFrameRate
};

// One format a camera can capture in. Formats are shared objects: a format chosen from one
// camera's list is that very object, which is how a camera knows its own.
struct CaptureDeviceFormat {
    std::uint32_t mediaSubType = kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
    CMVideoDimensions dimensions;
    std::vector<FrameRateRange> videoSupportedFrameRateRanges;  // never empty
    bool videoBinned = false;
    float videoFieldOfView = 0;  // horizontal, degrees
    double videoMaxZoomFactor = 1;
    double videoZoomFactorUpscaleThreshold = 1;

    // One line: subtype, size, frame rates, field of view, binning and zoom.
    std::string description() const;
};

// What a catalogue says of one camera: identity, formats and the controls it has.
struct CaptureDeviceDescription {
    std::string uniqueID;
    long position = kCaptureDevicePositionBack;
    std::string localizedName;
    std::vector<std::shared_ptr<const CaptureDeviceFormat>> formats;  // never empty
    std::size_t activeFormatIndex = 0;

    std::vector<long> focusModes{0};  // 0 locked, 1 auto focus, 2 continuous auto focus
    long focusMode = 0;
    bool focusPointOfInterestSupported = false;
    bool lockingFocusWithCustomLensPositionSupported = false;
    bool autoFocusRangeRestrictionSupported = false;
    std::optional<float> lensPosition;  // none: the camera does not tell its lens position

    std::vector<long> exposureModes{0};  // 0 locked, 1 auto expose, 2 continuous, 3 custom
    long exposureMode = 0;
    bool exposurePointOfInterestSupported = false;

    bool hasTorch = false;
    std::vector<long> torchModes;  // 0 off, 1 on, 2 auto
    bool torchAvailable = false;

    // A camera the session cannot use: no input can be made for it ("creation"), or the
    // session refuses its input ("session"). Lets tests reach the input errors.
    enum class InputRefusal { None, Creation, Session } inputRefusal = InputRefusal::None;
};

// The cameras of a device, read from a catalogue file: a JSON object whose "devices" array
// describes each camera (see default_camera_catalogue.json beside this file). Comment lines
// ("// ...") are allowed.
//
// A catalogue is outside input: counts are bounded (64 cameras, 256 formats a camera, 16 frame
// rate ranges a format), picture sides are at most 8192 (what a recorded video may have and the
// GPU layer draws), every number is checked for its range, and a camera's controls must
// agree with each other (a focus point needs auto focus, an exposure point auto exposure, a
// custom lens position the locked focus mode, the current modes must be supported ones).
// Anything else is an `Error` naming the member at fault.
//
// Threads: a value.
class CaptureDeviceCatalogue {
  public:
    static constexpr const char* kErrorDomain = "com.norvaso.platform.camera_catalogue";
    static constexpr std::size_t kMaximumFileSize = 1 << 20;

    static sdk::CallValue<CaptureDeviceCatalogue> fromJson(const std::string& text);
    // Only a regular file no larger than kMaximumFileSize is read; a folder or FIFO is refused
    // without waiting on it.
    static sdk::CallValue<CaptureDeviceCatalogue> load(const std::string& path);
    // The default device's cameras: a back camera with '420v' and '420f' formats from 640 x 480
    // to 1920 x 1080 at 30 and 60 frames per second, a binned 1280 x 720 and a 2592 x 1936 photo
    // format, torch and zoom; a front camera from 640 x 480 to 1280 x 720 at 30.
    static const CaptureDeviceCatalogue& defaultCatalogue();
    static const char* defaultCatalogueText();

    const std::vector<CaptureDeviceDescription>& devices() const { return devices_; }

  private:
    std::vector<CaptureDeviceDescription> devices_;
};

}  // namespace norvaso::capture
