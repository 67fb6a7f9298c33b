#include "sdk/runtime/platform_camera_module.h"

#include <cmath>

namespace norvaso::sdk {

namespace {

// Single-precision pi; converted angles depend on exactly this constant.
constexpr float kPi = 3.1415927f;

float degreesToRadians(float degrees) { return (degrees / 180.0f) * kPi; }
float radiansToDegrees(float radians) { return (radians / kPi) * 180.0f; }

}  // namespace

float PlatformCameraModule::convertVerticalToHorizontalFieldOfView(float vertical, float aspect) {
    return 2.0f * std::atan(std::tan(vertical * 0.5f) * aspect);
}

float PlatformCameraModule::convertHorizontalToVerticalFieldOfView(float horizontal, float aspect) {
    return 2.0f * std::atan((1.0f / aspect) * std::tan(horizontal * 0.5f));
}

float PlatformCameraModule::convertVerticalToHorizontalFieldOfViewInDegrees(float vertical,
                                                                            float aspect) {
    return radiansToDegrees(convertVerticalToHorizontalFieldOfView(degreesToRadians(vertical),
                                                                   aspect));
}

float PlatformCameraModule::convertHorizontalToVerticalFieldOfViewInDegrees(float horizontal,
                                                                            float aspect) {
    return radiansToDegrees(convertHorizontalToVerticalFieldOfView(degreesToRadians(horizontal),
                                                                   aspect));
}

}  // namespace norvaso::sdk
