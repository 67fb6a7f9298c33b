#pragma once

#include <cmath>
#include <numbers>
#include <type_traits>
#include <vector>

#include "vision/compute/camera/distortion_model.h"

namespace ostrel {

// The field-of-view lens model with one parameter omega (radians): a ray at radius r is drawn
// at atan(2 r tan(omega / 2)) / omega. Omega 0 means no distortion.
template <typename Scalar>
class DistortionModelATAN : public DistortionModel {
public:
    // Omega is the fifth value of the list, 0 when the list has only four.
    void setupCameraWithParams(const std::vector<Scalar>& params);

    template <typename T>
    void distort(const T& x, const T& y, T& xd, T& yd) const {
        using std::atan;
        using std::sqrt;
        const T r = sqrt(x * x + y * y);
        if (r < T(Scalar(0.001)) || omega == Scalar(0)) {
            xd = x;
            yd = y;
            return;
        }
        const T twoTan(Scalar(2) * std::tan(omega / Scalar(2)));
        const T scale = atan(r * twoTan) / (T(omega) * r);
        xd = scale * x;
        yd = scale * y;
    }

    // Closed-form inverse, which could answer true everywhere. It answers false (with the
    // formula's estimate) where the bent angle omega * rd reaches a right angle: no ray is drawn
    // through such a radius, and tan(rd * omega) is infinite there or has changed sign beyond,
    // so true would hand infinite or mirrored points on as valid ones. Callers drop them by the
    // flag.
    template <typename T>
    bool undistort(T xd, T yd, T& x, T& y) const {
        const T rd = std::sqrt(xd * xd + yd * yd);
        bool inside = true;
        T ru = rd;
        if (omega != Scalar(0)) {
            ru = std::tan(rd * T(omega)) / twoTanHalfOmega<T>();
            inside = std::fabs(rd * T(omega)) < T(std::numbers::pi / 2);
        }
        const T scale = rd > T(0.01) ? ru / rd : T(1);
        x = scale * xd;
        y = scale * yd;
        return inside;
    }

    template <typename T>
    TooN::Matrix<2, 2, T> getCameraJacobians(T x, T y) const {
        if (omega == Scalar(0)) return TooN::Identity;
        const T w(omega);
        const T halfTan = std::tan(w / T(2));
        const T r2 = x * x + y * y;
        const T r = std::sqrt(r2);
        const T scale = r < T(0.001) ? T(1) : std::atan(T(2) * r * halfTan) / (w * r);
        T g = T(0);
        if (r >= T(0.01)) {
            g = T(2) * halfTan / (w * r2 * (T(1) + T(4) * halfTan * halfTan * r2)) - scale / r2;
        }
        const T xy = g * x * y;
        return TooN::Data(scale + g * x * x, xy, xy, scale + g * y * y);
    }

    // The image corner's radius mapped through the undistortion; trackers reject points beyond
    // it.
    Scalar radiusLimit = 0;
    Scalar omega = 0;

private:
    // 2 tan(omega / 2) evaluated in T: kept by the setup for its omega, computed afresh for an
    // omega changed since.
    template <typename T>
    T twoTanHalfOmega() const {
        if constexpr (std::is_same_v<T, Scalar>) {
            if (omega == twoTanOmega_) return twoTan_;
        }
        return T(2) * std::tan(T(omega) / T(2));
    }

    Scalar twoTanOmega_ = 0;
    Scalar twoTan_ = 0;
};

extern template class DistortionModelATAN<float>;

}  // namespace ostrel
