#pragma once

#include <vector>

#include "vision/compute/camera/distortion_model.h"

namespace ostrel {

// The pinhole camera without lens distortion.
template <typename Scalar>
class DistortionModel2D : public DistortionModel {
public:
    void setupCameraWithParams(const std::vector<Scalar>& params);

    template <typename T>
    void distort(const T& x, const T& y, T& xd, T& yd) const {
        xd = x;
        yd = y;
    }

    template <typename T>
    bool undistort(T xd, T yd, T& x, T& y) const {
        x = xd;
        y = yd;
        return true;
    }

    template <typename T>
    TooN::Matrix<2, 2, T> getCameraJacobians(T, T) const {
        return TooN::Identity;
    }

    // 1.5 times the squared corner radius of the image in normalised coordinates; trackers
    // reject points beyond it.
    Scalar radiusLimit = 0;
};

extern template class DistortionModel2D<float>;

}  // namespace ostrel
