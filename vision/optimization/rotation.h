#pragma once

// Angle-axis rotations for residual functors; generic over float and Jet scalars.

#include <cmath>

#include "vision/optimization/jet.h"

namespace ostrel {

// View of a 3x3 matrix: element (r, c) lives at data[r * RowStride + c * ColStride].
// Strides (1, 3) address column-major storage, (3, 1) row-major storage.
template <typename T, int RowStride, int ColStride>
struct MatrixAdapter {
    T* data;
    T& operator()(int r, int c) const { return data[r * RowStride + c * ColStride]; }
};

// Below this squared angle the rotation is taken to first order: sin(theta)/theta would
// lose all precision in single precision long before theta^2 reaches zero.
inline constexpr float kSmallAngleSquared = 2.220446049250313e-16f;

// result = R(w) * p. result must not share storage with w or p.
template <typename T>
void AngleAxisRotatePoint(const T w[3], const T p[3], T result[3]) {
    using std::cos;
    using std::sin;
    using std::sqrt;
    const T theta2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    if (static_cast<float>(scalarValue(theta2)) > kSmallAngleSquared) {
        const T theta = sqrt(theta2);
        const T c = cos(theta);
        const T s = sin(theta);
        const T inverseTheta = T(1.0f) / theta;
        const T u[3] = {w[0] * inverseTheta, w[1] * inverseTheta, w[2] * inverseTheta};
        const T cross[3] = {u[1] * p[2] - u[2] * p[1], u[2] * p[0] - u[0] * p[2],
                            u[0] * p[1] - u[1] * p[0]};
        const T along = (u[0] * p[0] + u[1] * p[1] + u[2] * p[2]) * (T(1.0f) - c);
        for (int i = 0; i < 3; ++i) result[i] = p[i] * c + cross[i] * s + u[i] * along;
    } else {
        // First order: p + w x p, with w not normalised.
        const T cross[3] = {w[1] * p[2] - w[2] * p[1], w[2] * p[0] - w[0] * p[2],
                            w[0] * p[1] - w[1] * p[0]};
        for (int i = 0; i < 3; ++i) result[i] = p[i] + cross[i];
    }
}

template <typename T, int RowStride, int ColStride>
void AngleAxisToRotationMatrix(const T w[3], MatrixAdapter<T, RowStride, ColStride> m) {
    using std::cos;
    using std::sin;
    using std::sqrt;
    const T theta2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    if (static_cast<float>(scalarValue(theta2)) > kSmallAngleSquared) {
        const T theta = sqrt(theta2);
        const T x = w[0] / theta, y = w[1] / theta, z = w[2] / theta;
        const T c = cos(theta), s = sin(theta), k = T(1.0f) - c;
        m(0, 0) = c + x * x * k;
        m(1, 0) = z * s + x * y * k;
        m(2, 0) = x * z * k - y * s;
        m(0, 1) = x * y * k - z * s;
        m(1, 1) = c + y * y * k;
        m(2, 1) = x * s + y * z * k;
        m(0, 2) = y * s + x * z * k;
        m(1, 2) = y * z * k - x * s;
        m(2, 2) = c + z * z * k;
    } else {
        m(0, 0) = T(1.0f);
        m(1, 1) = T(1.0f);
        m(2, 2) = T(1.0f);
        m(1, 0) = w[2];
        m(2, 0) = -w[1];
        m(0, 1) = -w[2];
        m(2, 1) = w[0];
        m(0, 2) = w[1];
        m(1, 2) = -w[0];
    }
}

}  // namespace ostrel
