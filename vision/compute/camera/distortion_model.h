#pragma once

#include <TooN/TooN.h>

#include <cstdint>
#include <vector>

namespace ostrel {

// Which lens model a camera uses. Stored as its integer value; a value outside 1..3 is kept as
// it is but behaves like None everywhere.
enum class DistortionMode : std::int32_t {
    None = 0,
    Equidistant = 1,
    RadialTangential = 2,
    Atan = 3,
};

// A lens model maps normalised undistorted image coordinates (the image plane at depth 1, x to
// the right, y down) to normalised distorted ones. Every model also carries the pinhole
// intrinsics it was set up with, so that a tracking point can take the pixel derivative
// diag(fx, fy) from whichever model its camera uses.
class DistortionModel {
public:
    virtual ~DistortionModel() = 0;
    virtual TooN::Matrix<2, 2, float> getCameraDerivs() const { return cameraDerivs; }

    TooN::Vector<2, float> projCenter = TooN::Zeros;   // (cx, cy) in pixels
    TooN::Vector<2, float> focalLength = TooN::Zeros;  // (fx, fy) in pixels
    // Derivative of pixel coordinates with respect to normalised ones: diag(fx, fy).
    TooN::Matrix<2, 2, float> cameraDerivs = TooN::Zeros;

protected:
    // params is a camera's parameter list: fx, fy, cx, cy, then the model's coefficients. The
    // camera model guarantees at least four values.
    void setIntrinsics(const std::vector<float>& params);
};

inline DistortionModel::~DistortionModel() = default;

}  // namespace ostrel
