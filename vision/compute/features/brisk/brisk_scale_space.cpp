#include "vision/compute/features/brisk/brisk_scale_space.h"

#include <algorithm>

namespace dodizoVoduvavu {

namespace {

ostrel::InterestPoint keypointAt(float x, float y, float size, float response, int level) {
    ostrel::InterestPoint point;
    point.coordsPixel = TooN::makeVector(x, y);
    point.level = level;
    point.size = size;
    point.angle = -1.0;
    point.response = response;
    point.class_id = -1;
    return point;
}

// Whether the mask drops corner (x, y) of a layer of the given scale.
bool maskedOut(const ostrel::BaseLayer<unsigned char>& mask, float scale, int x, int y) {
    if (std::int64_t{mask.height} * mask.stride * mask.channels == 0) return false;
    const int mx = static_cast<int>(scale * static_cast<float>(x));
    const int my = static_cast<int>(scale * static_cast<float>(y));
    if (mx < 0 || my < 0 || mx >= mask.width || my >= mask.height) return false;
    const unsigned char m = *mask.ptr(mx, my);
    return m >= 32 && m <= 223;
}

}  // namespace

BriskScaleSpace::BriskScaleSpace(std::uint8_t octaves, bool)
    : layers_(octaves == 0 ? 1 : static_cast<std::uint8_t>(2 * octaves)) {}

BriskScaleSpace::~BriskScaleSpace() = default;

void BriskScaleSpace::constructPyramid(const ostrel::BaseLayer<unsigned char>& image,
                                       std::uint8_t threshold, float patternScale) {
    pyramid_.clear();
    threshold_ = threshold;
    pyramid_.emplace_back(image, 1.0f, 0.0f);
    // The new layer is made before the list grows, while its parent is still in place.
    const auto append = [this](int parent, int mode) {
        BriskLayer layer(pyramid_[parent], mode);
        pyramid_.push_back(std::move(layer));
    };
    if (patternScale == 1.0f) {
        if (layers_ >= 2) append(0, BriskLayer::TwoThirdSample);
        for (int i = 2; i < layers_; i += 2) {
            append(i - 2, BriskLayer::HalfSample);
            append(i - 1, BriskLayer::HalfSample);
        }
    } else {
        for (int parent = 0; parent < 3; ++parent) append(parent, BriskLayer::HalfSample);
    }
}

bool BriskScaleSpace::isMax2D(int layer, int x, int y) const {
    const ostrel::Layer<unsigned char>& map = pyramid_[layer].scores();
    const int width = map.width;
    const auto s = [&](int u, int v) -> int {
        return map.data[static_cast<std::ptrdiff_t>(v) * width + u];
    };
    const int centre = s(x, y);
    static constexpr int kNeighbours[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                              {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
    int tied[8][2];
    int ties = 0;
    for (const auto& n : kNeighbours) {
        const int v = s(x + n[0], y + n[1]);
        if (v > centre) return false;
        if (v == centre) {
            tied[ties][0] = x + n[0];
            tied[ties][1] = y + n[1];
            ++ties;
        }
    }
    if (ties == 0) return true;
    const auto smoothed = [&](int u, int v) {
        return 4 * s(u, v) + 2 * (s(u - 1, v) + s(u + 1, v) + s(u, v - 1) + s(u, v + 1)) +
               s(u - 1, v - 1) + s(u + 1, v - 1) + s(u - 1, v + 1) + s(u + 1, v + 1);
    };
    const int own = smoothed(x, y);
    for (int t = 0; t < ties; ++t)
        if (smoothed(tied[t][0], tied[t][1]) > own) return false;
    return true;
}

void BriskScaleSpace::getKeypoints(std::vector<ostrel::InterestPoint>& keypoints,
                                   const ostrel::BaseLayer<unsigned char>& mask) {
    keypoints.clear();
    keypoints.reserve(2000);
    std::vector<std::vector<CvPoint>> corners(pyramid_.size());
    for (std::size_t i = 0; i < pyramid_.size(); ++i)
        pyramid_[i].getAgastPoints(threshold_, corners[i]);

    if (layers_ == 1) {
        for (const CvPoint& c : corners[0]) {
            if (maskedOut(mask, pyramid_[0].scale(), c.x, c.y) || !isMax2D(0, c.x, c.y)) continue;
            float dx = 0, dy = 0;
            const float score = subpixelAt(0, c.x, c.y, dx, dy);
            keypoints.push_back(keypointAt(static_cast<float>(c.x) + dx,
                                           static_cast<float>(c.y) + dy, basicsSize_, score, 0));
        }
        return;
    }
    // Only the layers that exist: a pattern scale other than 1 builds four whatever the count.
    const int used = std::min<int>(layers_, static_cast<int>(pyramid_.size()));
    for (int i = 0; i < used; ++i) {
        BriskLayer& layer = pyramid_[i];
        const float scale = layer.scale(), offset = layer.offset();
        for (const CvPoint& c : corners[i]) {
            if (maskedOut(mask, scale, c.x, c.y) || !isMax2D(i, c.x, c.y)) continue;
            if (i == used - 1) {
                const int score = layer.getAgastScore(c.x, c.y, threshold_);
                bool ismax = false;
                float belowX = 0, belowY = 0;
                getScoreMaxBelow(i, c.x, c.y, score, ismax, belowX, belowY);
                if (!ismax) continue;
                float dx = 0, dy = 0;
                const float refined = subpixelAt(i, c.x, c.y, dx, dy);
                keypoints.push_back(keypointAt((static_cast<float>(c.x) + dx) * scale + offset,
                                               (static_cast<float>(c.y) + dy) * scale + offset,
                                               basicsSize_ * scale, refined, i));
            } else {
                float x = 0, y = 0, refinedScale = 0;
                bool ismax = false;
                const float score = refine3D(i, c.x, c.y, x, y, refinedScale, ismax);
                if (ismax && score > static_cast<float>(threshold_))
                    keypoints.push_back(keypointAt(x, y, basicsSize_ * refinedScale, score, i));
            }
        }
    }
}

}  // namespace dodizoVoduvavu
