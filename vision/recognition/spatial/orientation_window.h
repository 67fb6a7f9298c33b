#pragma once

#include <TooN/TooN.h>

#include <cstdint>

// The orientation test of spatial matching with outlier removal: a measured descriptor seen from
// a camera rolled by e degrees should meet the same feature in a key frame rolled by g degrees
// with a keypoint orientation that differs by about e - g. Internal to the spatial matcher;
// visible for its tests.
namespace ostrel::spatial {

// The in-plane roll of a camera-from-world rotation R: atan2(R[0][1], R[0][0]) in degrees within
// [0, 360); 0 when (R[0][0], R[0][1]) is shorter than 1e-6.
float cameraRoll(const TooN::Matrix<3, 3, float>& R);
// The roll of the rotation Q of a rotation vector: atan2(Q[1][0], Q[0][0]) in degrees within
// [0, 360); 0 when (Q[0][0], Q[1][0]) is shorter than 1e-6.
float rotationVectorRoll(const TooN::Vector<3, float>& rotation);

// Whether a candidate whose orientation difference to the query (query angle minus feature
// angle, plus 360 when negative) is `difference` agrees with the `expected` difference (query
// roll minus key-frame roll, plus 360 when negative): within [expected - 30, expected + 30) on
// the circle for queries of levels 0 and 1; every candidate for other levels.
bool orientationAgrees(float expected, float difference, std::int32_t level);

}  // namespace ostrel::spatial
