#pragma once

#include <functional>
#include <memory>

#include "sdk/runtime/calibration_data.h"

namespace norvaso::universal_sdk {

// The vision engine's display calibration as the calibration manager uses it. The engine sits
// above the runtime, so its owner hands the manager a factory; one calculator is made for each
// finished calibration.
class EyeCalibrationCalculator {
public:
    virtual ~EyeCalibrationCalculator() = default;

    // One eye's display transformation and projection (16 floats each, in Matrix4 order) from
    // its near and far alignments. False when the computation failed; the outputs are then
    // meaningless.
    virtual bool calculateEye(const std::unique_ptr<ostrel::CalibrationData>& first,
                              const std::unique_ptr<ostrel::CalibrationData>& second,
                              float* transformation, float* projection) = 0;
};

// Makes a calculator for a display of this field of view (degrees), width and height (pixels)
// and this calibration target size.
using EyeCalibrationCalculatorFactory = std::function<std::unique_ptr<EyeCalibrationCalculator>(
    float fieldOfView, int width, int height, int targetSize)>;

}  // namespace norvaso::universal_sdk
