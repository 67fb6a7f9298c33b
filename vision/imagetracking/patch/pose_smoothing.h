#pragma once

// The pose arithmetic of the patch tracker's smoothing: poses as 6-vectors, how far two of them
// differ, and the Gaussian blend of the newest poses.

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <vector>

namespace ostrel {

using PoseVector = TooN::Vector<6, float>;

// (t_x, t_y, t_z, w_x, w_y, w_z) with w the rotation vector of the pose's rotation.
PoseVector poseToVector(const TooN::SE3<float>& pose);
// The rotation of the rotation vector (exponential map) and the first three values as translation.
TooN::SE3<float> vectorToPose(const PoseVector& v);

// The change S between an optimized pose a and a reference pose b: 80 times the angle between
// the two 6-vectors (acos of their normalised dot product, single precision), kept within
// [0.1, 6]; an angle that is not a number (a zero vector, or a cosine past 1 through rounding)
// gives 6.
double poseChange(const PoseVector& optimized, const PoseVector& reference);

// Weighted sum of the last n elements of `list`, the newest (last) weighted most: weights
// exp(-0.5 i^2 / sigma^2) / sqrt(2 pi sigma^2) for i = 0 .. n - 1 (i = 0 the newest), each
// rounded to single precision, divided by their sum; every component accumulated in double and
// rounded to single precision after each term. n <= 0 gives the zero vector; n is cut to the
// list's size.
void gaussianPoseFilter(int n, double sigma, const std::vector<PoseVector>& list, PoseVector& out);

}  // namespace ostrel
