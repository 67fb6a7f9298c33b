#include "platform/ios/base/type_converter.h"

#include <limits>

#include "platform/ios/base/console.h"

namespace norvaso::apple {

namespace {

constexpr const char* kUnderlyingErrorKey = "NSUnderlyingError";

int narrowCode(long code) {
    if (code > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (code < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(code);
}

std::unique_ptr<sdk::Error> chainFrom(const foundation::PlatformError* error) {
    if (error == nullptr) return nullptr;
    return std::make_unique<sdk::Error>(narrowCode(error->code()), error->domain(),
                                        error->localizedDescription(),
                                        chainFrom(error->underlyingError()), true);
}

}  // namespace

AppleSystemResourceManager::AppleSystemResourceManager()
    : gcdQueueManager_(std::make_shared<NVACSGCDQueueManager>()) {}

quartzcore::CGSize TypeConverter::sizeFromCameraResolution(int resolution) {
    switch (resolution) {
        case 0: return {640, 480};
        case 1: return {1280, 720};
        case 2: return {1920, 1080};
        default: return {0, 0};
    }
}

int TypeConverter::resolutionFromSize(quartzcore::CGSize size) {
    if (size.width == 1280) return 1;
    if (size.width == 1920) return 2;
    return 0;
}

int TypeConverter::resolutionFromDeviceResolution(int deviceResolution) {
    switch (deviceResolution) {
        case 1: return 0;
        case 2: return 1;
        case 3: return 2;
        default: return 3;
    }
}

int TypeConverter::intFromCameraFrameRate(int frameRate) {
    switch (frameRate) {
        case 0: return 30;
        case 1: return 60;
        default: return 0;
    }
}

int TypeConverter::cameraFrameRateFromInt(int value) {
    switch (value) {
        case 30: return 0;
        case 60: return 1;
        default: return 2;
    }
}

int TypeConverter::cameraFrameRateFromCMTime(CMTime time) {
    return cameraFrameRateFromInt(time.timescale);
}

std::string TypeConverter::convertToNativeCaptureSessionPreset(quartzcore::CGSize size) {
    if (size.width < 640) return "AVCaptureSessionPreset352x288";
    if (size.width < 1280) return "AVCaptureSessionPreset640x480";
    if (size.width < 1920) return "AVCaptureSessionPreset1280x720";
    if (size.width == 1920) return "AVCaptureSessionPreset1920x1080";
    return "AVCaptureSessionPreset640x480";
}

int TypeConverter::convertToNativeCaptureDevicePosition(int position) {
    return position == 1 || position == 2 ? position : 0;
}

int TypeConverter::convertFromNativeCaptureDevicePosition(int position) {
    return position == 1 || position == 2 ? position : 0;
}

std::string TypeConverter::stringFromCameraPosition(int position) {
    if (position == 2) return "Front";
    if (position == 1) return "Back";
    return "Unspecified";
}

sdk::Error TypeConverter::errorFromNativeError(const foundation::PlatformError& error) {
    return sdk::Error(narrowCode(error.code()), error.domain(), error.localizedDescription(),
                      chainFrom(error.underlyingError()), false);
}

foundation::PlatformError TypeConverter::convertToNativeError(const sdk::Error& error) {
    std::shared_ptr<const foundation::PlatformError> underlying;
    if (const sdk::Error* cause = error.getUnderlyingError()) {
        underlying = std::make_shared<foundation::PlatformError>(convertToNativeError(*cause));
    }
    Json::Value userInfo(Json::objectValue);
    userInfo[foundation::PlatformError::kLocalizedDescriptionKey] = error.getMessage();
    if (underlying) {
        // User information holds values only: the underlying error as its domain, code and user
        // information; the error itself hangs off the platform error.
        Json::Value described(Json::objectValue);
        described["domain"] = underlying->domain();
        described["code"] = Json::Int64(underlying->code());
        described["userInfo"] = underlying->userInfo();
        userInfo[kUnderlyingErrorKey] = described;
    }
    return foundation::PlatformError(error.getDomain(), error.getCode(), std::move(userInfo),
                                     std::move(underlying));
}

void AppleConsoleWriter::writeMessageToConsole(int, const std::string& message) {
    ios::consoleLog("Universal SDK message: " + message);
}

}  // namespace norvaso::apple

namespace norvaso::ios {

namespace {
int oneTwoOrZero(int value) {
    return value == 1 || value == 2 ? value : 0;
}
}  // namespace

int iOSTypeConverter::convertToNativeFocusMode(int mode) { return oneTwoOrZero(mode); }
int iOSTypeConverter::convertFromNativeFocusMode(int mode) { return oneTwoOrZero(mode); }
int iOSTypeConverter::convertToNativeAutoFocusRangeRestriction(int restriction) {
    return oneTwoOrZero(restriction);
}
int iOSTypeConverter::convertFromNativeAutoFocusRangeRestriction(int restriction) {
    return oneTwoOrZero(restriction);
}
int iOSTypeConverter::convertToNativeExposureMode(int mode) { return oneTwoOrZero(mode); }
int iOSTypeConverter::convertFromNativeExposureMode(int mode) { return oneTwoOrZero(mode); }
int iOSTypeConverter::convertToNativeTorchMode(int mode) { return oneTwoOrZero(mode); }
int iOSTypeConverter::convertFromNativeTorchMode(int mode) { return oneTwoOrZero(mode); }

int iOSTypeConverter::fromNativeAuthorizationStatus(int status) {
    return status >= 1 && status <= 3 ? status : 0;
}

sdk::CallStatus iOSTypeConverter::convertNativeError(const foundation::PlatformError* error) {
    if (error == nullptr) {
        return sdk::CallStatus(false, sdk::Error(1919, "com.norvaso.camera_controls",
                                                 "Unable to converty underlying error.", nullptr,
                                                 false));
    }
    return sdk::CallStatus(false, apple::TypeConverter::errorFromNativeError(*error));
}

}  // namespace norvaso::ios
