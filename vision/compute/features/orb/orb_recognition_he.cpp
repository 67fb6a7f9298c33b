#include <cstddef>

#include "vision/base/level.h"
#include "vision/compute/features/orb/orb_extraction.h"
#include "vision/compute/features/orb/orb_extraction_steps.h"
#include "vision/compute/features/orb/orb_pyramid.h"
#include "vision/compute/kernels/filter_kernels.h"
#include "vision/compute/kernels/resampling.h"

namespace cmp {

namespace {

constexpr int kThreshold = 6;
constexpr int kStrips = 6;

// Three-quarter steps from the base image; the levels take the scale factors.
std::vector<PyramidBuffer> threeQuarterPyramid(const GreyLayer& image, std::vector<ostrel::Level>& levels) {
    std::vector<PyramidBuffer> pyramid(levels.size());
    pyramid[0].pixels = image.ptr(0, 0);
    pyramid[0].width = image.width;
    pyramid[0].height = image.height;
    levels[0].scaleFactors = TooN::makeVector(1.0f, 1.0f);
    for (std::size_t i = 1; i < levels.size(); ++i) {
        const PyramidBuffer& source = pyramid[i - 1];
        PyramidBuffer& made = pyramid[i];
        made.width = source.width / 4 * 3;
        made.height = source.height / 4 * 3;
        made.storage = std::make_shared<Buffer<unsigned char>>(static_cast<std::size_t>(made.width) * made.height);
        made.pixels = made.storage->data();
        subsample_3_4(source.pixels, made.storage->data(), source.width, source.height);
        levels[i].scaleFactors =
            TooN::makeVector(static_cast<float>(static_cast<double>(image.width) / made.width),
                             static_cast<float>(static_cast<double>(image.height) / made.height));
    }
    return pyramid;
}

}  // namespace

bool orb_recognition_HE_CPU(bool stripMode, const GreyLayer& image, std::vector<ostrel::Level>& levels,
                            std::vector<ostrel::InterestPoint>& points, ostrel::Layer<unsigned char>& descriptors,
                            std::vector<int> suppressionRadii, int featureBudget, const RegionOfInterest* region,
                            const FeatureMask* mask) {
    const std::size_t n = levels.size();
    if (n == 0 || suppressionRadii.size() < n) return false;
    const std::vector<PyramidBuffer> pyramid = threeQuarterPyramid(image, levels);
    const std::vector<int> budgets = orb::featureBudgets(levels, featureBudget, orb::BudgetWeights::Flat);
    constexpr bool kMaskMode = false;

    std::vector<orb::LevelFeatures> features;
    features.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const PyramidBuffer& level = pyramid[i];
        const auto& scale = levels[i].getScaleFactors();
        const bool widened = i >= 2;
        const auto blurred = orb::scratchImage(level.width, level.height);
        gaussian(level.pixels, blurred->data(), level.width, level.height, 0, 0, 0, 0);
        orb::LevelDetector detector(blurred->data(), level.width, level.height);
        if (!stripMode) {
            const orb::Margins margins = orb::regionMargins(region, scale[0], scale[1], level.width, level.height, widened);
            detector.detect(kThreshold, margins, i == 0 ? mask : nullptr, kMaskMode, suppressionRadii[i], budgets[i]);
        } else {
            // Six strips of the level-0 width share the level's budget.
            const auto levelMask = orb::levelMask(mask, orb::maskStep(image.width, level.width));
            const int step = image.width / kStrips;
            for (int strip = 0; strip < kStrips; ++strip) {
                const RegionOfInterest columns(strip * step, 0, step, image.height);
                const orb::Margins margins =
                    orb::regionMargins(&columns, scale[0], scale[1], level.width, level.height, widened);
                detector.detect(kThreshold, margins, levelMask ? &*levelMask : nullptr, kMaskMode, suppressionRadii[i],
                                budgets[i] / kStrips);
            }
        }
        features.push_back(detector.describe(/*truncatingRounding=*/false, scale[0], scale[1]));
    }
    orb::writeFeatures(features, points, descriptors);
    for (std::size_t i = 0; i < n; ++i) copyPixelsInto(levels[i].im, pyramid[i].pixels, pyramid[i].width, pyramid[i].height);
    return true;
}

}  // namespace cmp
