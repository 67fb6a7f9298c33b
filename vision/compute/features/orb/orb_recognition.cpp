#include <cstddef>

#include "vision/compute/features/orb/orb_extraction.h"
#include "vision/compute/features/orb/orb_extraction_steps.h"
#include "vision/compute/features/orb/orb_pyramid.h"
#include "vision/compute/kernels/filter_kernels.h"

namespace cmp {

bool orb_recognition_CPU(bool wideThresholdRange, const GreyLayer& image, std::vector<ostrel::Level>& levels,
                         std::vector<ostrel::InterestPoint>& points, ostrel::Layer<unsigned char>& descriptors,
                         std::vector<int> suppressionRadii, std::vector<int>& thresholds, int featureBudget,
                         const RegionOfInterest* region, const FeatureMask* mask, bool maskMode,
                         bool truncatingRounding) {
    const std::size_t n = levels.size();
    if (n == 0 || suppressionRadii.size() < n || thresholds.size() < n) return false;
    const std::vector<PyramidBuffer> pyramid = preparePyramid(image, levels);
    const std::vector<int> budgets = orb::featureBudgets(levels, featureBudget, orb::BudgetWeights::Recognition);

    std::vector<orb::LevelFeatures> features;
    std::vector<int> detected(n, 0);
    features.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const PyramidBuffer& level = pyramid[i];
        const auto& scale = levels[i].getScaleFactors();
        const orb::Margins margins =
            orb::regionMargins(region, scale[0], scale[1], level.width, level.height, /*widened=*/i >= 2);
        // Detection, scores and descriptors read only pixels the blur writes for these margins.
        const auto blurred = orb::scratchImage(level.width, level.height);
        gaussian(level.pixels, blurred->data(), level.width, level.height, margins.left, margins.right, margins.top,
                 margins.bottom);
        const auto levelMask = orb::levelMask(mask, orb::maskStep(image.width, level.width));
        orb::LevelDetector detector(blurred->data(), level.width, level.height);
        detected[i] = detector.detect(thresholds[i], margins, levelMask ? &*levelMask : nullptr, maskMode,
                                      suppressionRadii[i], budgets[i]);
        features.push_back(detector.describe(truncatingRounding, scale[0], scale[1]));
    }
    for (std::size_t i = 0; i < n; ++i)
        thresholds[i] = orb::adaptedThreshold(thresholds[i], detected[i], budgets[i], wideThresholdRange);
    orb::writeFeatures(features, points, descriptors);
    return true;
}

}  // namespace cmp
