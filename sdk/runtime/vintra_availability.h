#pragma once

namespace norvaso::sdk {

// Whether the platform's own world tracking can assist instant tracking on this device.
enum class VintraAvailability : int {
    INDETERMINATE_QUERY_FAILED = 0,
    CHECKING_QUERY_ONGOING = 1,
    UNSUPPORTED = 2,
    SUPPORTED_UPDATE_REQUIRED = 3,
    SUPPORTED = 4,
};

}  // namespace norvaso::sdk
