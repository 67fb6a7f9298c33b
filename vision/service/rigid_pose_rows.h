#pragma once

// Rigid poses from the 3 x 4 (rotation rows, translation) matrices that clients hand the engine:
// a cloud-recognised target's pose and the platform's alignment pose, both possibly scaled or
// slightly skewed.

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <array>
#include <cmath>

namespace ostrel {

using RotationRows = std::array<TooN::Vector<3, float>, 3>;

// Gram-Schmidt in row order: r0 normalised, r1 made orthogonal to r0 and normalised, r2
// orthogonal to both and normalised. A zero row gives non-finite values.
inline void orthonormaliseRows(RotationRows& rows) {
    const auto normalised = [](const TooN::Vector<3, float>& v) { return v / std::sqrt(v * v); };
    rows[0] = normalised(rows[0]);
    rows[1] = rows[1] - (rows[1] * rows[0]) * rows[0];
    rows[1] = normalised(rows[1]);
    rows[2] = rows[2] - (rows[2] * rows[0]) * rows[0];
    rows[2] = rows[2] - (rows[2] * rows[1]) * rows[1];
    rows[2] = normalised(rows[2]);
}

// (r0 x r1) . r2: positive for a right-handed frame; not positive for a left-handed, flat or
// non-finite one.
inline float tripleProduct(const RotationRows& rows) { return (rows[0] ^ rows[1]) * rows[2]; }

// The pose whose rotation has these rows and whose translation is `translation`. The rows must
// form a right-handed frame (tripleProduct > 0): TooN's rotation orthonormalises them once more
// the same way and asserts the handedness.
inline TooN::SE3<float> poseFromRows(const RotationRows& rows, const TooN::Vector<3, float>& translation) {
    TooN::Matrix<3, 3, float> rotation;
    for (int r = 0; r < 3; ++r) rotation[r] = rows[static_cast<std::size_t>(r)];
    return TooN::SE3<float>(TooN::SO3<float>(rotation), translation);
}

// The rotation rows and translation of a 3 x 4 matrix whose 12 values run row by row.
inline void rowsOfRowMajor3x4(const float* values, RotationRows& rows, TooN::Vector<3, float>& translation) {
    for (int r = 0; r < 3; ++r) {
        rows[static_cast<std::size_t>(r)] = TooN::makeVector(values[4 * r], values[4 * r + 1], values[4 * r + 2]);
    }
    translation = TooN::makeVector(values[3], values[7], values[11]);
}

}  // namespace ostrel
