#pragma once

// The 4 x 4 single-precision arithmetic of the orientation formulas, row-major as they are
// written: products in float, the sines and cosines of rotations taken in double and rounded to
// float, so that every caller rounds at the same places.

#include <array>
#include <cmath>

namespace ostrel::orientation {

using Matrix4 = std::array<std::array<float, 4>, 4>;  // [row][column]

inline Matrix4 identity() {
    Matrix4 m{};
    for (int i = 0; i < 4; ++i) m[i][i] = 1.0f;
    return m;
}

// A * B, each element summed over k in order in float.
inline Matrix4 operator*(const Matrix4& a, const Matrix4& b) {
    Matrix4 product{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a[r][k] * b[k][c];
            product[r][c] = sum;
        }
    }
    return product;
}

inline Matrix4 transposed(const Matrix4& m) {
    Matrix4 t{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) t[r][c] = m[c][r];
    }
    return t;
}

// Column-major storage (element c * 4 + r) to a matrix, and a matrix to row-major storage.
inline Matrix4 fromColumnMajor(const float* values) {
    Matrix4 m{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) m[r][c] = values[c * 4 + r];
    }
    return m;
}

inline Matrix4 fromRowMajor(const float* values) { return transposed(fromColumnMajor(values)); }

inline void toRowMajor(const Matrix4& m, float* values) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) values[r * 4 + c] = m[r][c];
    }
}

inline Matrix4 rotationX(double angle) {
    const float c = static_cast<float>(std::cos(angle)), s = static_cast<float>(std::sin(angle));
    Matrix4 m = identity();
    m[1][1] = c;
    m[1][2] = -s;
    m[2][1] = s;
    m[2][2] = c;
    return m;
}

inline Matrix4 rotationY(double angle) {
    const float c = static_cast<float>(std::cos(angle)), s = static_cast<float>(std::sin(angle));
    Matrix4 m = identity();
    m[0][0] = c;
    m[0][2] = s;
    m[2][0] = -s;
    m[2][2] = c;
    return m;
}

inline Matrix4 rotationZ(double angle) {
    const float c = static_cast<float>(std::cos(angle)), s = static_cast<float>(std::sin(angle));
    Matrix4 m = identity();
    m[0][0] = c;
    m[0][1] = -s;
    m[1][0] = s;
    m[1][1] = c;
    return m;
}

// The rotation by -90 degrees about z, its cosine the double value of cos(pi / 2) in float: the
// turn from a landscape device to a portrait one.
inline Matrix4 quarterTurnZ() {
    constexpr float c = static_cast<float>(6.123233995736766e-17);
    Matrix4 m = identity();
    m[0][0] = c;
    m[0][1] = 1.0f;
    m[1][0] = -1.0f;
    m[1][1] = c;
    return m;
}

constexpr double kPi = 3.141592653589793;

inline double radians(double degrees) { return degrees / 180.0 * kPi; }

}  // namespace ostrel::orientation
