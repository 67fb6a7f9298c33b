#include "vision/mapping/planes/plane_confidence.h"

#include <algorithm>
#include <cmath>

namespace recon {
namespace {

constexpr int kPointsKnee = 100;
constexpr double kPointsBelowKnee = 0.0025;
constexpr double kPointsAboveKnee = 0.0005;
constexpr double kQualityLow = 0.1;
constexpr double kQualityHigh = 1.0;
constexpr double kQualitySlopeOutside = 0.001;

}  // namespace

double confidencePointsTerm(int inliers, const ostrel::ReconstructionConfiguration& config) {
    const int n = std::max(inliers, 0);
    const double term = n <= kPointsKnee ? kPointsBelowKnee * n
                                         : kPointsBelowKnee * kPointsKnee + kPointsAboveKnee * (n - kPointsKnee);
    return term * config.planeConfidencePointsSizeScale;
}

double confidenceQualityTerm(double quality, const ostrel::ReconstructionConfiguration& config) {
    const double begin = config.planeConfidenceQualityBegin, end = config.planeConfidenceQualityEnd;
    if (quality < kQualityLow) return begin + kQualitySlopeOutside * (quality - kQualityLow);
    if (quality > kQualityHigh) return end + kQualitySlopeOutside * (quality - kQualityHigh);
    return begin + (end - begin) * (quality - kQualityLow) / (kQualityHigh - kQualityLow);
}

double confidenceOrientationTerm(int planeType) {
    switch (planeType) {
        case 1:
        case 2:
            return 0.2;
        case 4:
            return 0.1;
        case 0:
            return 0.1;
        default:
            return 0.0;
    }
}

double confidenceFlatnessTerm(double aspect) {
    const double a = std::clamp(std::isnan(aspect) ? 0.0 : aspect, 0.0, PlaneConfidenceFlatness::kMax);
    return PlaneConfidenceFlatness::kScale * (a - PlaneConfidenceFlatness::kNeutral);
}

float reportedConfidence(double confidence, const ostrel::ReconstructionConfiguration& config) {
    const double r = confidence / config.planeConfidenceThreshFinal;
    return std::isnan(r) ? 0.0f : static_cast<float>(std::clamp(r, 0.0, 1.0));
}

double keptPlaneGrowthScale(double qualityTerm, const ostrel::ReconstructionConfiguration& config) {
    const double qb = config.existingPlanesRegionGrowingDistVertScaleQualityBegin;
    const double qe = config.existingPlanesRegionGrowingDistVertScaleQualityEnd;
    const double sb = config.existingPlanesRegionGrowingDistVertScaleScaleBegin;
    const double se = config.existingPlanesRegionGrowingDistVertScaleScaleEnd;
    if (!(qualityTerm > qb)) return sb;
    if (qualityTerm >= qe) return se;
    return sb + (se - sb) * (qualityTerm - qb) / (qe - qb);
}

bool mergeAccepted(const MergeCandidate& a, const MergeCandidate& b, const MergeCandidate& merged, int mergedPoints,
                   const ostrel::ReconstructionConfiguration& config, bool piece) {
    return mergedPoints >= config.planePointsInliersMin &&
           merged.confidence >= config.planeMergingConfidenceMinOfMaxThresh * std::max(a.confidence, b.confidence) &&
           merged.confidence >= config.planeMergingConfidenceMinOfAvgThresh * 0.5 * (a.confidence + b.confidence) &&
           (piece || merged.area >= config.planeMergingExtensionGrowthMin * std::max(a.area, b.area));
}

}  // namespace recon
