#pragma once

#include <vector>

#include "vision/base/interest_point.h"

namespace ostrel {

// How isolated each keypoint is among all keypoints of a target: for keypoint i, the mean over
// every other keypoint j of 1 - exp(-d_ij^2 / (2 * 0.0625)), d the distance of their normalised
// positions, each term and the running sum (in ascending j) formed in float, the mean in double.
// Only keypoints of level at most maxLevel get a score (others get 0) but all of them count as
// neighbours. A target of one keypoint scores 0.
//
// Every pair's term is computed once and added to both sums at the place the plain double loop
// would add it, so the scores are those of the plain loop to the bit at half its cost.
std::vector<double> isolationScores(const std::vector<InterestPoint>& keypoints, int maxLevel);

}  // namespace ostrel
