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

namespace detail {

// The rotation formula itself, on plain numbers or Jets.
template <typename T>
void rotatePoint(const T w[3], const T p[3], T result[3]) {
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

}  // namespace detail

// result = R(w) * p. result must not share storage with w or p.
template <typename T>
void AngleAxisRotatePoint(const T w[3], const T p[3], T result[3]) {
    detail::rotatePoint(w, p, result);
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

// The unit quaternion (w, x, y, z) of a rotation matrix. A trace of at least 0 takes w from
// the trace; otherwise (also for a trace that is not a number) the largest diagonal element
// picks the component computed first (ties keep the smaller index), which keeps the square root
// away from zero for rotations near a half turn. The sign is that of the branch, not normalised.
template <typename T, int RowStride, int ColStride>
void RotationMatrixToQuaternion(const MatrixAdapter<const T, RowStride, ColStride>& R, T* quaternion) {
    using std::sqrt;
    const T trace = R(0, 0) + R(1, 1) + R(2, 2);
    if (trace >= T(0)) {
        const T s = sqrt(trace + T(1));
        const T k = T(0.5) / s;
        quaternion[0] = T(0.5) * s;
        quaternion[1] = (R(2, 1) - R(1, 2)) * k;
        quaternion[2] = (R(0, 2) - R(2, 0)) * k;
        quaternion[3] = (R(1, 0) - R(0, 1)) * k;
        return;
    }
    int i = R(1, 1) > R(0, 0) ? 1 : 0;
    if (R(2, 2) > R(i, i)) i = 2;
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;
    const T s = sqrt(R(i, i) - R(j, j) - R(k, k) + T(1));
    const T m = T(0.5) / s;
    quaternion[i + 1] = T(0.5) * s;
    quaternion[0] = (R(k, j) - R(j, k)) * m;
    quaternion[j + 1] = (R(j, i) + R(i, j)) * m;
    quaternion[k + 1] = (R(k, i) + R(i, k)) * m;
}

// On Jets the rotation is differentiated by the chain rule from its partial derivatives in
// closed form, d result / d w and d result / d p = R, so no Jet arithmetic runs inside the
// formula (the derivatives are those of the formula above, up to rounding). With theta = |w|,
// u = w / theta, c = cos theta, s = sin theta and R p = c p + s (u x p) + (1 - c)(u.p) u:
//   d(R p)/d theta = -s p + c (u x p) + s (u.p) u,   d theta / d w = u^T,
//   d(R p)/d u = -s [p]x + (1 - c)((u.p) I + u p^T),   d u / d w = (I - u u^T) / theta.
// In the first-order case (R p = p + w x p) d/dw = -[p]x and d/dp = I + [w]x.
template <typename T, int N>
void AngleAxisRotatePoint(const Jet<T, N> w[3], const Jet<T, N> p[3], Jet<T, N> result[3]) {
    using std::cos;
    using std::sin;
    using std::sqrt;
    const T x[3] = {w[0].a, w[1].a, w[2].a};
    const T q[3] = {p[0].a, p[1].a, p[2].a};
    // A point that is no parameter (the usual pose residual) adds nothing through d/dp.
    bool pointMoves = false;
    for (int j = 0; j < 3; ++j) {
        for (int n = 0; n < N; ++n) pointMoves = pointMoves || p[j].v[n] != T(0);
    }
    T value[3];
    T dw[3][3];       // d result_i / d w_j
    T dp[3][3] = {};  // d result_i / d p_j, when the point moves
    const T theta2 = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
    if (static_cast<float>(theta2) > kSmallAngleSquared) {
        const T theta = sqrt(theta2);
        const T c = cos(theta), s = sin(theta);
        const T inverseTheta = T(1) / theta;
        const T u[3] = {x[0] * inverseTheta, x[1] * inverseTheta, x[2] * inverseTheta};
        const T cross[3] = {u[1] * q[2] - u[2] * q[1], u[2] * q[0] - u[0] * q[2],
                            u[0] * q[1] - u[1] * q[0]};
        const T dot = u[0] * q[0] + u[1] * q[1] + u[2] * q[2];
        const T k = T(1) - c;
        T byTheta[3], byU[3][3];
        for (int i = 0; i < 3; ++i) {
            value[i] = q[i] * c + cross[i] * s + u[i] * (dot * k);
            byTheta[i] = -s * q[i] + c * cross[i] + s * dot * u[i];
        }
        // -s [q]x + (1 - c)((u.q) I + u q^T)
        const T skew[3][3] = {{0, q[2], -q[1]}, {-q[2], 0, q[0]}, {q[1], -q[0], 0}};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                byU[i][j] = s * skew[i][j] + k * (u[i] * q[j] + (i == j ? dot : T(0)));
            }
        }
        for (int i = 0; i < 3; ++i) {
            // byU (I - u u^T) / theta + byTheta u^T
            const T byUu = byU[i][0] * u[0] + byU[i][1] * u[1] + byU[i][2] * u[2];
            for (int j = 0; j < 3; ++j) {
                dw[i][j] = (byU[i][j] - byUu * u[j]) * inverseTheta + byTheta[i] * u[j];
            }
        }
        if (pointMoves) {
            // R = c I + s [u]x + (1 - c) u u^T
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) dp[i][j] = k * u[i] * u[j] + (i == j ? c : T(0));
            }
            dp[0][1] -= s * u[2];
            dp[0][2] += s * u[1];
            dp[1][0] += s * u[2];
            dp[1][2] -= s * u[0];
            dp[2][0] -= s * u[1];
            dp[2][1] += s * u[0];
        }
    } else {
        const T cross[3] = {x[1] * q[2] - x[2] * q[1], x[2] * q[0] - x[0] * q[2],
                            x[0] * q[1] - x[1] * q[0]};
        for (int i = 0; i < 3; ++i) value[i] = q[i] + cross[i];
        const T minusSkewP[3][3] = {{0, q[2], -q[1]}, {-q[2], 0, q[0]}, {q[1], -q[0], 0}};
        const T skewW[3][3] = {{1, -x[2], x[1]}, {x[2], 1, -x[0]}, {-x[1], x[0], 1}};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                dw[i][j] = minusSkewP[i][j];
                dp[i][j] = skewW[i][j];
            }
        }
    }
    for (int i = 0; i < 3; ++i) {
        result[i].a = value[i];
        for (int n = 0; n < N; ++n) {
            result[i].v[n] = dw[i][0] * w[0].v[n] + dw[i][1] * w[1].v[n] + dw[i][2] * w[2].v[n];
        }
        if (pointMoves) {
            for (int n = 0; n < N; ++n) {
                result[i].v[n] += dp[i][0] * p[0].v[n] + dp[i][1] * p[1].v[n] + dp[i][2] * p[2].v[n];
            }
        }
    }
}

}  // namespace ostrel
