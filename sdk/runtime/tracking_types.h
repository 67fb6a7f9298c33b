#pragma once

#include <cstdint>

#include "sdk/foundation/camera_frame.h"

namespace norvaso::sdk {

enum class InstantTrackingState : int {
    Initializing = 0,
    Tracking = 1,
};

// A quality code of extended tracking, passed on to the world as its integer value.
enum class ExtendedTrackingQuality : std::int32_t {};

// What every tracked item needs to know about the frame it was seen in to turn its pose into a
// model-view matrix for the surface.
struct CameraRenderingParameters {
    float cameraToSurfaceAngle = 0.0f;  // degrees: 0, 90, 180 or 270
    CameraPosition cameraPosition = CameraPosition::Unspecified;
};

}  // namespace norvaso::sdk
