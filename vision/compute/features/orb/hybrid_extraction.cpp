#include <cstddef>

#include "vision/base/level.h"
#include "vision/compute/features/orb/orb_extraction.h"
#include "vision/compute/features/orb/orb_extraction_steps.h"
#include "vision/compute/features/orb/orb_pyramid.h"
#include "vision/compute/kernels/filter_kernels.h"

namespace cmp {

bool hybrid_CPU(const GreyLayer& image, std::vector<ostrel::Level>& levels, std::vector<ostrel::InterestPoint>& points,
                ostrel::Layer<unsigned char>& descriptors, std::vector<int> suppressionRadii, int featureBudget,
                std::vector<std::pair<ostrel::Layer<short>, ostrel::Layer<short>>>& gradients,
                const RegionOfInterest* region, const FeatureMask* mask, bool maskMode, bool truncatingRounding) {
    constexpr int kThreshold = 6;
    const std::size_t n = levels.size();
    if (n == 0 || suppressionRadii.size() < n) return false;
    const std::vector<PyramidBuffer> pyramid = preparePyramid(image, levels);
    gradients.clear();
    for (const PyramidBuffer& level : pyramid) {
        gradients.emplace_back(ostrel::Layer<short>(level.width, level.height, nullptr, ostrel::FrameColorSpaceGreyscale),
                               ostrel::Layer<short>(level.width, level.height, nullptr, ostrel::FrameColorSpaceGreyscale));
    }
    const std::vector<int> budgets = orb::featureBudgets(levels, featureBudget, orb::BudgetWeights::Recognition);

    std::vector<orb::LevelFeatures> features;
    features.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const PyramidBuffer& level = pyramid[i];
        const auto& scale = levels[i].getScaleFactors();
        // The whole level is blurred once, for detection and for the gradients; what the blur
        // leaves alone is 0.
        const auto blurred = orb::clearedImage(level.width, level.height);
        gaussian(level.pixels, blurred->data(), level.width, level.height, 0, 0, 0, 0);
        const RegionOfInterest* levelRegion = i < 2 ? region : nullptr;
        const orb::Margins margins =
            orb::regionMargins(levelRegion, scale[0], scale[1], level.width, level.height, /*widened=*/false);
        const auto levelMask = orb::levelMask(mask, orb::maskStep(image.width, level.width));
        orb::LevelDetector detector(blurred->data(), level.width, level.height);
        detector.detect(kThreshold, margins, levelMask ? &*levelMask : nullptr, maskMode, suppressionRadii[i],
                        budgets[i]);
        features.push_back(detector.describe(truncatingRounding, scale[0], scale[1]));
        scharr(blurred->data(), gradients[i].first.data, gradients[i].second.data, level.width, level.height);
    }
    orb::writeFeatures(features, points, descriptors);
    for (std::size_t i = 0; i < n; ++i) copyPixelsInto(levels[i].im, pyramid[i].pixels, pyramid[i].width, pyramid[i].height);
    return true;
}

}  // namespace cmp
