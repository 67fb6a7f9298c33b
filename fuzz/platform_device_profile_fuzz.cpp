// Device profile files: any bytes give a profile or a clear error, and a profile written back
// reads again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/shims/device/device_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto profile = norvaso::device::DeviceProfile::fromJson(text);
    if (!profile.isSuccess()) {
        if (profile.status.error.getCode() == 0) std::abort();
        return 0;
    }
    if (!(profile.value.screenScale > 0)) std::abort();
    auto again = norvaso::device::DeviceProfile::fromJson(profile.value.toJson().toStyledString());
    if (!again.isSuccess() || again.value.machine != profile.value.machine) std::abort();
    return 0;
}
