#include "view/camera_conversions.h"

#include "platform/ios/base/type_converter.h"

namespace nv_view_conversions {

using norvaso::apple::TypeConverter;

int cameraPositionFromNative(long position) {
    return TypeConverter::convertFromNativeCaptureDevicePosition(static_cast<int>(position));
}

int nativeCameraPosition(int position) {
    return TypeConverter::convertToNativeCaptureDevicePosition(position);
}

int cameraResolutionFromDeviceResolution(unsigned long resolution) {
    return TypeConverter::resolutionFromDeviceResolution(static_cast<int>(resolution));
}

int cameraFrameRateFromTime(const norvaso::capture::CMTime& time) {
    return TypeConverter::cameraFrameRateFromCMTime(norvaso::apple::CMTime{time.value, time.timescale});
}

norvaso::foundation::PlatformError nativeError(const norvaso::sdk::Error& error) {
    return TypeConverter::convertToNativeError(error);
}

}  // namespace nv_view_conversions
