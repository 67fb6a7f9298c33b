// Stored glasses calibrations: a text either reads completely into finite matrices and a size,
// or leaves the targets exactly as they were.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sdk/runtime/calibration_file.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

bool finite(const norvaso::sdk::Matrix4& m) {
    for (int i = 0; i < 16; ++i) {
        if (!std::isfinite(m[i])) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    norvaso::sdk::StereoscopicCalibration calibration;
    calibration.leftTransformation.scale(3.0f);
    const norvaso::sdk::StereoscopicCalibration before = calibration;
    float targetSize = -7.0f;
    if (norvaso::universal_sdk::CalibrationFile::fromText(text, calibration, targetSize)) {
        check(finite(calibration.leftTransformation) && finite(calibration.rightTransformation) &&
              finite(calibration.leftProjection) && finite(calibration.rightProjection));
        check(std::isfinite(targetSize));
        // What was read writes back to a text that reads the same.
        norvaso::sdk::StereoscopicCalibration again;
        float againSize = 0.0f;
        check(norvaso::universal_sdk::CalibrationFile::fromText(
            norvaso::universal_sdk::CalibrationFile::toText(calibration, targetSize), again,
            againSize));
        check(againSize == targetSize && again.leftProjection == calibration.leftProjection &&
              again.rightTransformation == calibration.rightTransformation);
    } else {
        check(targetSize == -7.0f);
        check(std::memcmp(&calibration, &before, sizeof calibration) == 0);
    }
    return 0;
}
