#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

#include "vision/compute/camera/distortion_model.h"
#include "vision/compute/camera/distortion_undistort.h"

namespace ostrel {

// Equidistant fisheye lens: the ray angle theta = atan(r) is bent to
// theta_d = theta (1 + k1 theta^2 + k2 theta^4 + k3 theta^6 + k4 theta^8), and the distorted
// radius is theta_d. With all coefficients zero the model still maps r to atan(r).
template <typename Scalar>
class DistortionModelEquidistant : public DistortionModel {
public:
    // Coefficients from the fifth value of the list on; four zeros for a list of exactly four.
    void setupCameraWithParams(const std::vector<Scalar>& params);

    template <typename T>
    void distort(const T& x, const T& y, T& xd, T& yd) const {
        using std::atan;
        using std::sqrt;
        const T r = sqrt(x * x + y * y);
        if (r <= T(Scalar(1e-8))) {
            xd = x;
            yd = y;
            return;
        }
        const Coefficients<T> k(*this);
        const T theta = atan(r);
        const T scale = theta * k.bend(theta * theta) / r;
        xd = scale * x;
        yd = scale * y;
    }

    // The distorted point and its derivative with respect to (x, y) in one pass.
    template <typename T>
    void distortWithJacobian(T x, T y, T& xd, T& yd, TooN::Matrix<2, 2, T>& J) const {
        const T r2 = x * x + y * y;
        const T r = std::sqrt(r2);
        if (r <= T(Scalar(1e-8))) {
            xd = x;
            yd = y;
            J = TooN::Identity;
            return;
        }
        const Coefficients<T> k(*this);
        const T theta = std::atan(r);
        const T theta2 = theta * theta;
        const T scale = theta * k.bend(theta2) / r;
        xd = scale * x;
        yd = scale * y;
        J = radialJacobian(x, y, r2, scale, k.bendDerivative(theta2));
    }

    template <typename T>
    TooN::Matrix<2, 2, T> getCameraJacobians(T x, T y) const {
        T xd, yd;
        TooN::Matrix<2, 2, T> J;
        distortWithJacobian(x, y, xd, yd, J);
        return J;
    }

    // The lens bends along rays, so the inverse is one-dimensional: Newton's method finds the
    // ray angle theta whose bent angle theta_d is the distorted radius rd, from theta = rd (the
    // bend is 1 on the axis), at most five steps; then r = tan(theta). The residual rd - theta_d
    // is the distance of the distorted estimate from (xd, yd). The answer says whether the
    // squared residual before the last step was below 0.01 (or 1e-15), the angle lies in
    // [0, pi/2) (a ray in front of the camera, not one mirrored through the axis) and the
    // written estimate is finite. The iteration stops after the step taken from a settled
    // residual (see detail::kSettledSquaredResidual).
    template <typename T>
    bool undistort(T xd, T yd, T& x, T& y) const {
        const float rd = std::sqrt(xd * xd + yd * yd);
        if (!(rd > 1e-8f)) {
            x = xd;
            y = yd;
            return std::isfinite(xd) && std::isfinite(yd);
        }
        const Coefficients<float> k(*this);
        float theta = rd;
        bool converged = false;
        for (int iteration = 0; iteration < 5; ++iteration) {
            const float t = theta * theta;
            const float residual = rd - theta * k.bend(t);
            const float squared = residual * residual;
            converged = squared < 0.01f || squared < 1e-15f;
            theta += residual / k.bendDerivative(t);
            if (squared < detail::kSettledSquaredResidual) break;
        }
        const float scale = std::tan(theta) / rd;
        x = scale * xd;
        y = scale * yd;
        return converged && theta >= 0.0f && theta < static_cast<float>(std::numbers::pi / 2) &&
               std::isfinite(x) && std::isfinite(y);
    }

    // k1, k2, k3, k4; values after the fourth are kept but unused, missing ones count as 0.
    std::vector<Scalar> distortionCoeffs;

private:
    template <typename T>
    struct Coefficients {
        explicit Coefficients(const DistortionModelEquidistant& model) {
            for (std::size_t i = 0; i < 4; ++i) {
                k[i] = T(i < model.distortionCoeffs.size() ? model.distortionCoeffs[i] : Scalar(0));
            }
        }
        // 1 + k1 t + k2 t^2 + k3 t^3 + k4 t^4 with t = theta^2.
        T bend(const T& t) const {
            const T t2 = t * t;
            return T(Scalar(1)) + k[0] * t + k[1] * t2 + k[2] * (t2 * t) + k[3] * (t2 * t2);
        }
        // d(theta_d)/d(theta) = 1 + 3 k1 t + 5 k2 t^2 + 7 k3 t^3 + 9 k4 t^4.
        T bendDerivative(const T& t) const {
            const T t2 = t * t;
            return T(1) + T(3) * k[0] * t + T(5) * k[1] * t2 + T(7) * k[2] * (t2 * t) +
                   T(9) * k[3] * (t2 * t2);
        }
        T k[4];
    };

    // J = S I + G [[x^2, xy], [xy, y^2]] with G = (d theta_d / dr - S) / r^2, where
    // d theta_d / dr = d theta_d / d theta / (1 + r^2).
    template <typename T>
    static TooN::Matrix<2, 2, T> radialJacobian(T x, T y, T r2, T scale, T bendDerivative) {
        const T radialDerivative = bendDerivative / (T(1) + r2);
        const T g = (radialDerivative - scale) / r2;
        const T xy = g * x * y;
        return TooN::Data(scale + g * x * x, xy, xy, scale + g * y * y);
    }
};

extern template class DistortionModelEquidistant<float>;

}  // namespace ostrel
