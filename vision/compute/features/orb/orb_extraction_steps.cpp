#include "vision/compute/features/orb/orb_extraction_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "vision/compute/features/orb/orb_corners.h"
#include "vision/compute/features/orb/orb_corners_paths.h"
#include "vision/compute/features/orb/orb_descriptors.h"

namespace cmp::orb {

namespace {

template <typename T>
std::shared_ptr<Buffer<T>> scratch(std::size_t count) {
    return std::make_shared<Buffer<T>>(count);
}

// Truncation toward zero that saturates instead of overflowing (NaN gives 0).
int truncated(float value) {
    if (!(value == value)) return 0;
    const float limit = 1073741824.0f;  // 2^30: margins this large already leave nothing
    return static_cast<int>(std::clamp(value, -limit, limit));
}

}  // namespace

std::vector<int> featureBudgets(const std::vector<ostrel::Level>& levels, int total, BudgetWeights weights) {
    const std::size_t n = levels.size();
    std::vector<float> weight(n);
    float sum = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& scale = levels[i].getScaleFactors();
        const float scaleSum = scale[0] + scale[1];
        const double s = 1.0 / (static_cast<double>(scaleSum) * 0.5);
        if (weights == BudgetWeights::Recognition) {
            weight[i] = static_cast<float>(s * s);
            if (static_cast<double>(i) >= static_cast<double>(n) * 0.5) weight[i] *= 5.0f;
        } else {
            weight[i] = static_cast<float>(s);
        }
        sum += weight[i];
    }
    std::vector<int> budgets(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const float share = weight[i] / sum * static_cast<float>(total);
        // Exact halves go to the even neighbour (the default rounding mode).
        const double rounded = std::nearbyint(static_cast<double>(share));
        if (rounded == rounded) budgets[i] = static_cast<int>(std::clamp(rounded, -2147483648.0, 2147483647.0));
    }
    return budgets;
}

Margins regionMargins(const RegionOfInterest* region, float sx, float sy, int width, int height, bool widened) {
    Margins m;
    if (region == nullptr) return m;
    const auto x = static_cast<float>(region->x), y = static_cast<float>(region->y);
    const auto right = static_cast<float>(std::int64_t{region->x} + region->width);
    const auto bottom = static_cast<float>(std::int64_t{region->y} + region->height);
    m.left = truncated(x / sx);
    m.right = truncated(static_cast<float>(width) - right / sx);
    m.top = truncated(y / sy);
    m.bottom = truncated(static_cast<float>(height) - bottom / sy);
    const int out = widened ? 20 : 0;
    for (int* margin : {&m.left, &m.right, &m.top, &m.bottom}) *margin = std::max(*margin - out, 0);
    return m;
}

std::optional<FeatureMask> levelMask(const FeatureMask* mask, int k) {
    if (mask == nullptr) return std::nullopt;
    FeatureMask view = *mask;
    view.setScale(view.scale * static_cast<float>(k));
    return view;
}

int maskStep(int baseWidth, int levelWidth) { return levelWidth > 0 ? baseWidth / levelWidth : 0; }

int adaptedThreshold(int threshold, int detected, int budget, bool wideRange) {
    const float target = static_cast<float>(15 * static_cast<std::int64_t>(budget));
    const auto count = static_cast<float>(detected);
    if (count < 0.9f * target) {
        threshold -= threshold > INT32_MIN ? 1 : 0;
    } else if (count > 1.1f * target) {
        threshold += threshold < INT32_MAX ? 1 : 0;
    }
    return wideRange ? std::clamp(threshold, 2, 100) : std::clamp(threshold, 6, 70);
}

std::shared_ptr<Buffer<unsigned char>> scratchImage(int width, int height) {
    return scratch<unsigned char>(width > 0 && height > 0 ? static_cast<std::size_t>(width) * height : 0);
}

std::shared_ptr<Buffer<unsigned char>> clearedImage(int width, int height) {
    auto image = scratchImage(width, height);
    std::memset(image->data(), 0, width > 0 && height > 0 ? static_cast<std::size_t>(width) * height : 0);
    return image;
}

LevelDetector::LevelDetector(const unsigned char* blurred, int width, int height)
    : blurred_(blurred), width_(std::max(width, 0)), height_(std::max(height, 0)) {
    const std::size_t pixels = static_cast<std::size_t>(width_) * height_;
    capacity_ = static_cast<int>(std::min<std::size_t>(pixels / 2, INT32_MAX));
    candidates_ = scratch<unsigned short>(2 * static_cast<std::size_t>(capacity_));
    keptCorners_ = scratch<unsigned short>(2 * static_cast<std::size_t>(capacity_));
    responses_ = scratch<float>(pixels);
}

int LevelDetector::detect(int threshold, const Margins& margins, const FeatureMask* mask, bool maskMode, int radius,
                          int cap) {
    unsigned short* corners = candidates_->data() + 2 * static_cast<std::size_t>(detected_);
    const int found = kernels::orbFast(ostrel::kernels::bestIsa(), blurred_, corners, capacity_ - detected_, threshold,
                                       width_, height_, margins.left, margins.right, margins.top, margins.bottom, mask,
                                       maskMode);
    orb_response(blurred_, corners, responses_->data(), found, width_);
    kept_ += orb_nonmax(corners, responses_->data(), keptCorners_->data() + 2 * static_cast<std::size_t>(kept_), found,
                        radius, width_, height_, cap);
    detected_ += found;
    return found;
}

LevelFeatures LevelDetector::describe(bool truncatingRounding, float scaleX, float scaleY) const {
    LevelFeatures features;
    features.kept = kept_;
    features.scaleX = scaleX;
    features.scaleY = scaleY;
    const auto count = static_cast<std::size_t>(kept_);
    features.scaledCorners = scratch<unsigned short>(2 * count);
    features.scores = scratch<float>(count);
    features.angles = scratch<float>(count);
    features.words = scratch<unsigned int>(8 * count);
    const auto describe = truncatingRounding ? orb_descriptors_wrong_rounding : orb_descriptors;
    describe(blurred_, responses_->data(), features.scores->data(), keptCorners_->data(),
             features.scaledCorners->data(), features.words->data(), features.angles->data(), kept_, scaleX, scaleY,
             width_);
    return features;
}

void writeFeatures(const std::vector<LevelFeatures>& levels, std::vector<ostrel::InterestPoint>& points,
                   ostrel::Layer<unsigned char>& descriptors) {
    std::size_t total = 0;
    for (const LevelFeatures& level : levels) total += static_cast<std::size_t>(level.kept);
    points.resize(total);
    descriptors = ostrel::Layer<unsigned char>(32, static_cast<int>(total), nullptr, ostrel::FrameColorSpaceGreyscale);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const LevelFeatures& level = levels[i];
        // The centre of the level pixel in level-0 pixels, to whole pixels.
        const int halfX = truncated(level.scaleX * 0.5f), halfY = truncated(level.scaleY * 0.5f);
        for (int j = 0; j < level.kept; ++j) {
            ostrel::InterestPoint& point = points[offset + static_cast<std::size_t>(j)];
            point.coordsNormed = TooN::makeVector(0.0f, 0.0f);
            point.coordsPixel = TooN::makeVector(static_cast<float>(level.scaledCorners->data()[2 * j] + halfX),
                                                 static_cast<float>(level.scaledCorners->data()[2 * j + 1] + halfY));
            point.level = static_cast<std::int32_t>(i);
            point.size = 0.0;
            point.angle = level.angles->data()[j];
            point.response = level.scores->data()[j];
            point.responses.fill(0.0f);
            point.class_id = -1;
        }
        if (level.kept > 0)
            std::memcpy(descriptors.data + 32 * offset, level.words->data(), 32 * static_cast<std::size_t>(level.kept));
        offset += static_cast<std::size_t>(level.kept);
    }
}

}  // namespace cmp::orb
