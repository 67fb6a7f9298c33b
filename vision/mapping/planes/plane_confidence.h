#pragma once

// The confidence of a detected plane: the sum of a point-count term, a quality term, an
// orientation term and a flatness term. Plane detection drops a plane whose confidence falls
// below the thresholds of its checks and reports the confidence divided by the final threshold.
//
//   points       0.0025 per inlier up to 100 inliers, then 0.25 plus 0.0005 per further inlier,
//                times "planeConfidencePointsSizeScale".
//   quality      from the quality measure q = inlier ratio x flatness (below): rises linearly
//                from "planeConfidenceQualityBegin" at q = 0.1 to "planeConfidenceQualityEnd" at
//                q = 1, with a slope of 0.001 beyond either end. The inlier ratio is
//                inliers / (inliers + outliers + extended outliers / 2), counted over the points
//                whose projection falls in the plane's hull; flatness is 1 minus the inliers' mean
//                distance from the plane over its vertical inlier distance.
//   orientation  with a known gravity 0.2 for a horizontal plane, 0.1 for a vertical one and 0
//                otherwise; 0.1 for every plane without gravity.
//   flatness     0.026 x (min(a, 10) - 5) for the aspect a = the shorter side of the plane's
//                extent rectangle over its vertical inlier distance: thin or thick slabs lose
//                up to 0.13, wide flat planes gain up to 0.13. Its ranges are fixed: the
//                configuration's three "planeConfidenceFlatness" keys do not reach it.

#include "vision/config/reconstruction_configuration.h"

namespace recon {

struct PlaneConfidenceFlatness {
    static constexpr double kNeutral = 5.0;
    static constexpr double kMax = 10.0;
    static constexpr double kScale = 0.026;
};

double confidencePointsTerm(int inliers, const ostrel::ReconstructionConfiguration& config);
double confidenceQualityTerm(double quality, const ostrel::ReconstructionConfiguration& config);
// `planeType`: the plane's PlaneType bits (0 without gravity).
double confidenceOrientationTerm(int planeType);
double confidenceFlatnessTerm(double aspect);

// The confidence the engine's state reports: confidence / "planeConfidenceThreshFinal", clamped
// to [0, 1] (0 for a NaN).
float reportedConfidence(double confidence, const ostrel::ReconstructionConfiguration& config);

// The factor by which a plane kept from an earlier pass widens its vertical inlier distance when
// it is grown again: "existingPlanesRegionGrowingDistVertScaleScaleBegin" at or below the quality
// term "...QualityBegin", "...ScaleEnd" at or above "...QualityEnd", linear in between.
double keptPlaneGrowthScale(double qualityTerm, const ostrel::ReconstructionConfiguration& config);

// Two planes, or the plane merged from them: its confidence and the area of its extent rectangle.
struct MergeCandidate {
    double confidence;
    double area;
};

// Whether the merged plane replaces the two: it keeps at least "planePointsInliersMin" points,
// its confidence reaches "planeMergingConfidenceMinOfMaxThresh" times the larger and
// "planeMergingConfidenceMinOfAvgThresh" times the mean of theirs, and its area
// "planeMergingExtensionGrowthMin" times the larger of theirs, unless `piece`: the centre of one of
// the two lies within the other's extent rectangle (a piece of it that region growing did not
// reach across a gap between its points), where a merge hardly grows the extent.
bool mergeAccepted(const MergeCandidate& a, const MergeCandidate& b, const MergeCandidate& merged, int mergedPoints,
                   const ostrel::ReconstructionConfiguration& config, bool piece = false);

}  // namespace recon
