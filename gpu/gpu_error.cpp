#include "gpu/gpu_error.h"

#include "sdk/foundation/logger.h"

namespace norvaso::gpu {

sdk::Error gpuError(GpuErrorCode code, const std::string& message) {
    using common_code::Logger;
    // Passed as an argument, never as the format: info logs and paths may hold '%'.
    Logger::log(common_code::LoggerLevelError, common_code::category::Rendering, "%s (code %d)",
                message.c_str(), static_cast<int>(code));
    return sdk::Error(static_cast<int>(code), kGpuErrorDomain, message, nullptr, true);
}

}  // namespace norvaso::gpu
