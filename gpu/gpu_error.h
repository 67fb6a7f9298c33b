#pragma once

#include <string>

#include "sdk/foundation/error.h"

namespace norvaso::gpu {

// Domain of every error of the off-screen GPU layer.
inline constexpr const char* kGpuErrorDomain = "com.norvaso.gpu";

enum class GpuErrorCode : int {
    NoDisplay = 1,         // no EGL display on the surfaceless platform, or a feature of it missing
    NoConfig = 2,          // the display offers no OpenGL ES configuration of the version asked for
    ContextCreation = 3,   // the driver refused the context
    ContextBusy = 4,       // the context is current on another thread, or was released
    NoCurrentContext = 5,  // an operation that draws found no layer context current on its thread
    TargetSize = 6,        // an off-screen target of no size, or beyond the driver's maximum
    TargetIncomplete = 7,  // the driver could not complete an off-screen target
    ShaderCompile = 8,
    ProgramLink = 9,
    Fence = 10,
    ReadBack = 11,  // a read back outside its target, or into too small a buffer
    PngWrite = 12,
};

// The layer's error: logged once at level 8 in the Rendering category when it is made (so a
// shader's info log reaches the log even when the caller drops the error), then returned silent.
sdk::Error gpuError(GpuErrorCode code, const std::string& message);

}  // namespace norvaso::gpu
