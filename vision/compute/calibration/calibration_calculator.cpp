#include "vision/compute/calibration/calibration_calculator.h"

#include "vision/compute/calibration/calibration_calculator_internal.h"

namespace ostrel {

CalibrationCalculcator::CalibrationCalculcator(float fov, std::int32_t width, std::int32_t height,
                                               std::int32_t targetSize)
    : deviceFov(fov), deviceWidth(width), deviceHeight(height), calibrationTargetSize(targetSize) {}

CalibrationCalculcator::~CalibrationCalculcator() = default;

bool CalibrationCalculcator::calculateEye(const std::unique_ptr<CalibrationData>& sampleA,
                                          const std::unique_ptr<CalibrationData>& sampleB,
                                          float* eyePose, float* eyeProjection) const {
    // A fresh computation per eye: nothing of one call reaches the next.
    CalibrationCalculcatorInternal internal(deviceFov, deviceWidth, deviceHeight,
                                            calibrationTargetSize);
    return internal.calculateEye(sampleA, sampleB, eyePose, eyeProjection);
}

}  // namespace ostrel
