#pragma once

#include "platform/shims/capture/media_time.h"
#include "platform/shims/foundation/platform_error.h"
#include "sdk/foundation/error.h"

// The type conversions the manager needs, kept apart from the rendering headers (the platform
// layer's conversions and the renderer name their system resources alike).
namespace nv_view_conversions {
int cameraPositionFromNative(long position);
int nativeCameraPosition(int position);
int cameraResolutionFromDeviceResolution(unsigned long resolution);
int cameraFrameRateFromTime(const norvaso::capture::CMTime& time);
norvaso::foundation::PlatformError nativeError(const norvaso::sdk::Error& error);
}  // namespace nv_view_conversions
