#include "vision/recognition/spatial/orientation_window.h"

#include <TooN/so3.h>

#include <cmath>

namespace ostrel::spatial {

namespace {

constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;

float rollOf(float cosine, float sine) {
    if (std::hypot(cosine, sine) < 1e-6f) return 0.0f;
    float degrees = static_cast<float>(std::atan2(static_cast<double>(sine), static_cast<double>(cosine)) *
                                       kDegreesPerRadian);
    if (degrees < 0.0f) degrees += 360.0f;
    return degrees;
}

}  // namespace

float cameraRoll(const TooN::Matrix<3, 3, float>& R) { return rollOf(R[0][0], R[0][1]); }

float rotationVectorRoll(const TooN::Vector<3, float>& rotation) {
    const TooN::Matrix<3, 3, float> Q = TooN::SO3<float>(rotation).get_matrix();
    return rollOf(Q[0][0], Q[1][0]);
}

bool orientationAgrees(float expected, float difference, std::int32_t level) {
    // Coarse levels carry too little orientation detail to judge by.
    if (level > 1) return true;
    constexpr float kTolerance = 30.0f;
    float lo = expected - kTolerance;
    if (lo < 0.0f) lo += 360.0f;
    float hi = expected + kTolerance;
    if (hi >= 360.0f) hi -= 360.0f;
    if (lo < hi) return lo <= difference && difference < hi;
    return (lo <= difference && difference < 360.0f) || (0.0f <= difference && difference < hi);
}

}  // namespace ostrel::spatial
