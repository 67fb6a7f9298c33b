#include "sdk/runtime/platform/platform_tracking_module.h"

#include "sdk/runtime/platform/platform_runtime_interface.h"
#include "sdk/runtime/plugin.h"

namespace norvaso::sdk {

void PlatformTrackingModule::isPlatformAssistedTrackingAvailable(
    std::function<void(VintraAvailability)> completion) const {
    if (completion) completion(VintraAvailability::UNSUPPORTED);
}

VintraAvailability PlatformTrackingModule::getCurrentPlatformAssistedTrackingAvailableStatus()
    const {
    return VintraAvailability::UNSUPPORTED;
}

std::shared_ptr<Plugin> PlatformTrackingModule::createPlatformAssistedTrackingPlugin(
    bool /*enabled*/) {
    return nullptr;
}

Point<int> PlatformTrackingModule::convertCameraFrameCoordinateToScreenCoordinate(
    Point<int> point, Size<int> frameSize, Size<int> screenSize, float angle) {
    return universal_sdk::PlatformRuntimeInterface::convertPoint(point, frameSize, screenSize,
                                                                 angle, false);
}

Point<int> PlatformTrackingModule::convertScreenCoordinateToCameraFrameCoordinate(
    Point<int> point, Size<int> screenSize, Size<int> frameSize, float angle) {
    return universal_sdk::PlatformRuntimeInterface::convertPoint(point, screenSize, frameSize,
                                                                 angle, true);
}

}  // namespace norvaso::sdk
