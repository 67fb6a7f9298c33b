// Location tracks from outside: any bytes as a GPX or a CSV track (the first byte chooses). A
// bad track gives an error naming its line and no fix; a good one only valid, finite fixes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/shims/location/track.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool gpx = (data[0] & 1) != 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto track = gpx ? norvaso::location::readGpxTrack(text) : norvaso::location::readCsvTrack(text);
    if (!track.isSuccess()) {
        if (!track.value.empty() || track.status.error.getMessage().rfind("line ", 0) != 0) std::abort();
        return 0;
    }
    if (track.value.empty()) std::abort();
    for (const auto& fix : track.value) {
        if (!std::isfinite(fix.latitude) || !std::isfinite(fix.longitude) || !std::isfinite(fix.altitude) ||
            std::fabs(fix.latitude) > 90 || std::fabs(fix.longitude) > 180) {
            std::abort();
        }
    }
    return 0;
}
