#pragma once

// Robust homography from reference points to frame points.
//
// With ten or more correspondences, hypotheses from four-pair samples are scored by the MLESAC
// likelihood: a correspondence's weighted squared error is Gaussian for an inlier (sigma such that
// `accuracy` bounds 95 % of inlier errors) and uniform over a disc of radius `outlierWindow` for an
// outlier, their mixing share found by a few expectation-maximisation steps; the hypothesis of
// greatest likelihood wins. Samples are uniform, or, when `order` lists the correspondences from
// best to worst, drawn by PROSAC from a growing set of the best ones. At most `maxIterations`
// samples (at least one) are drawn; fewer once the best hypothesis' inlier share makes a better
// all-inlier sample unlikely at 99 % confidence. With four to nine correspondences, the direct
// linear fit of all of them is the one hypothesis.
//
// The inliers are the correspondences whose weighted squared error, factor_i * |H r_i - f_i|^2, is
// below accuracy^2. The winner is fitted again to them by least squares and then refined five
// times: each round a Gauss-Newton step on the inliers' weighted squared errors, after which the
// inliers are taken again.

#include <Eigen/Core>
#include <cstdint>
#include <vector>

namespace ostrel {

struct HomographySearch {
    std::int32_t maxIterations = 20;
    double accuracy = 5.0;        // frame pixels
    double outlierWindow = 50.0;  // frame pixels
    static constexpr int kRefinements = 5;

    // H maps reference points to frame points (both in their own units). flags gets one entry per
    // correspondence, 1 for an inlier. False, with H unchanged, with fewer than four
    // correspondences or when no hypothesis, or no inlier, was found.
    bool estimate(const std::vector<Eigen::Vector2d>& reference, const std::vector<Eigen::Vector2d>& frame,
                  const std::vector<double>& factors, const std::vector<int>& order, Eigen::Matrix3d& H,
                  std::vector<int>& flags) const;
};

}  // namespace ostrel
