#pragma once

#include <vector>

#include "vision/compute/camera/distortion_model.h"
#include "vision/compute/camera/distortion_undistort.h"

namespace ostrel {

// The polynomial lens model with two radial coefficients (k1, k2) and two tangential ones
// (p1, p2).
template <typename Scalar>
class DistortionModelRadialTangential : public DistortionModel {
public:
    // Coefficients from values 5 to 8 of the list; a list shorter than eight gives no distortion
    // at all, values after the eighth are ignored.
    void setupCameraWithParams(const std::vector<Scalar>& params);

    template <typename T>
    void distort(const T& x, const T& y, T& xd, T& yd) const {
        const T K1(k1), K2(k2), P1(p1), P2(p2), two(Scalar(2));
        const T xx = x * x;
        const T yy = y * y;
        const T xy = x * y;
        const T r2 = xx + yy;
        const T radial = T(Scalar(1)) + K1 * r2 + K2 * (r2 * r2);
        const T dx = x * radial + two * P1 * xy + P2 * (r2 + two * xx);
        const T dy = y * radial + P1 * (r2 + two * yy) + two * P2 * xy;
        xd = dx;
        yd = dy;
    }

    // Derivative of (xd, yd) with respect to (x, y), evaluated in the precision of T.
    template <typename T>
    TooN::Matrix<2, 2, T> getCameraJacobians(T x, T y) const {
        const T K1(k1), K2(k2), P1(p1), P2(p2);
        const T xx = x * x;
        const T yy = y * y;
        const T xy = x * y;
        const T r2 = xx + yy;
        const T radial = T(1) + K1 * r2 + K2 * (r2 * r2);
        const T j00 = radial + T(2) * K1 * xx + T(4) * K2 * r2 * xx + T(2) * P1 * y + T(6) * P2 * x;
        const T j01 = T(2) * K1 * xy + T(4) * K2 * r2 * xy + T(2) * P1 * x + T(2) * P2 * y;
        const T j11 = radial + T(2) * K1 * yy + T(4) * K2 * r2 * yy + T(6) * P1 * y + T(2) * P2 * x;
        return TooN::Data(j00, j01, j01, j11);
    }

    // Gauss-Newton from one fixed-point step: the distorted point with the tangential terms
    // taken off and the radial factor divided out, both evaluated at the distorted point. Where
    // that factor is small or negative (the polynomial folds over) the step would throw the
    // estimate far out, and the iteration starts from the distorted point itself.
    template <typename T>
    bool undistort(T xd, T yd, T& x, T& y) const {
        const float xx = xd * xd, yy = yd * yd, xy = xd * yd, r2 = xx + yy;
        const float radial = 1.0f + k1 * r2 + k2 * (r2 * r2);
        float x0 = xd, y0 = yd;
        if (radial > 0.25f) {
            x0 = (xd - (2.0f * p1 * xy + p2 * (r2 + 2.0f * xx))) / radial;
            y0 = (yd - (p1 * (r2 + 2.0f * yy) + 2.0f * p2 * xy)) / radial;
        }
        return detail::undistortIteratively(
            xd, yd, x0, y0, 0.0001f,
            [this](float ex, float ey, float& dx, float& dy, TooN::Matrix<2, 2, float>& J) {
                distort(ex, ey, dx, dy);
                J = getCameraJacobians(ex, ey);
            },
            x, y);
    }

    Scalar k1 = 0;
    Scalar k2 = 0;
    Scalar p1 = 0;
    Scalar p2 = 0;
};

extern template class DistortionModelRadialTangential<float>;

}  // namespace ostrel
