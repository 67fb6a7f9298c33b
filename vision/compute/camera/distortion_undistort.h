#pragma once

#include <TooN/TooN.h>

#include <cmath>

namespace ostrel::detail {

// A squared residual below which a Gauss-Newton or Newton step lands within single-precision
// rounding of the answer (the error after a step is of the order of the squared residual
// before it): the iteration stops after that step.
inline constexpr float kSettledSquaredResidual = 1e-10f;

// Inverts a lens model by Gauss-Newton from the estimate (x0, y0), at most five steps.
// distortWithJacobian(x, y, xd, yd, J) evaluates the model and its 2x2 derivative.
//
// The answer says whether the residual measured before the last step was below the tolerance
// (or below 1e-15) and the written estimate is finite. The iteration stops after the step taken
// from a settled residual (kSettledSquaredResidual). The estimate is written either way, so a
// caller may still use a point that is close enough.
template <typename DistortWithJacobian>
bool undistortIteratively(float xd, float yd, float x0, float y0, float tolerance,
                          const DistortWithJacobian& distortWithJacobian, float& x, float& y) {
    float ex = x0;
    float ey = y0;
    bool converged = false;
    for (int iteration = 0; iteration < 5; ++iteration) {
        float dx, dy;
        TooN::Matrix<2, 2, float> J;
        distortWithJacobian(ex, ey, dx, dy, J);
        const float rx = xd - dx;
        const float ry = yd - dy;
        const float squared = rx * rx + ry * ry;
        converged = squared < tolerance || squared < 1e-15f;

        // (J^T J)^-1 J^T e, with the 2x2 inverse written out.
        const float a = J[0][0] * J[0][0] + J[1][0] * J[1][0];
        const float b = J[0][0] * J[0][1] + J[1][0] * J[1][1];
        const float c = J[0][1] * J[0][1] + J[1][1] * J[1][1];
        const double inverseDeterminant = 1.0 / static_cast<double>(a * c - b * b);
        const float i00 = static_cast<float>(c * inverseDeterminant);
        const float i01 = static_cast<float>(-b * inverseDeterminant);
        const float i11 = static_cast<float>(a * inverseDeterminant);
        const float gx = J[0][0] * rx + J[1][0] * ry;
        const float gy = J[0][1] * rx + J[1][1] * ry;
        ex += i00 * gx + i01 * gy;
        ey += i01 * gx + i11 * gy;

        if (squared < kSettledSquaredResidual) break;
    }
    x = ex;
    y = ey;
    return converged && std::isfinite(ex) && std::isfinite(ey);
}

}  // namespace ostrel::detail
