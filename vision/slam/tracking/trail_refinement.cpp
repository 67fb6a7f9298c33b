#include "vision/slam/tracking/trail_refinement.h"

#include <algorithm>
#include <cmath>

#include "vision/compute/engine/compute_engine.h"

namespace ostrel {

namespace trail_refinement_detail {

// A level-0 position on level `level` of a halving pyramid, whose pixel centres lie at
// (x + 0.5) * 2^level - 0.5 in level-0 pixels, and back.
float toLevel(float x, int level) { return (x + 0.5f) / static_cast<float>(1 << level) - 0.5f; }
float fromLevel(float x, int level) { return (x + 0.5f) * static_cast<float>(1 << level) - 0.5f; }

bool sameSize(const Image<unsigned char>& a, const Image<unsigned char>& b) {
    return a.data != nullptr && b.data != nullptr && a.width == b.width && a.height == b.height && a.stride == b.stride;
}

}  // namespace trail_refinement_detail

bool TrailRefiner::setFirstFrame(const KeyFrameData& first) {
    clear();
    if (first.levels.size() < 2) return false;
    cmp::ComputeEngine* engine = cmp::ComputeEngine::get_instance();
    for (int l = 0; l < 2; ++l) {
        const Image<unsigned char>& image = first.levels[static_cast<std::size_t>(l)].im;
        if (image.data == nullptr || image.width < 3 * kWindow || image.height < 3 * kWindow) {
            clear();
            return false;
        }
        LevelCopy& copy = levels_[l];
        copy.image = image;  // shares the pixels
        copy.gradientX = Layer<short>(image.width, image.height, nullptr, FrameColorSpaceGreyscale);
        copy.gradientY = Layer<short>(image.width, image.height, nullptr, FrameColorSpaceGreyscale);
        // The tracking step reads the gradients at the image's row stride.
        if (copy.gradientX.stride != image.stride || !engine->scharr(image, copy.gradientX, copy.gradientY)) {
            clear();
            return false;
        }
    }
    ready_ = true;
    return true;
}

void TrailRefiner::clear() {
    for (LevelCopy& copy : levels_) copy = LevelCopy{};
    ready_ = false;
}

std::optional<Point2d_<float>> TrailRefiner::refine(const SlamTrail& trail, const KeyFrameData& frame) {
    using namespace trail_refinement_detail;
    if (!ready_ || frame.levels.size() < 2 || trail.currentIndex < 0) return std::nullopt;
    TrackingPoint::KLTConfig config;
    config.windowSize = kWindow;
    config.maxIterations = kIterations;
    config.epsilon = 1e-4f;
    const float firstX = static_cast<float>(trail.firstPixel.x), firstY = static_cast<float>(trail.firstPixel.y);
    const float matchedX = static_cast<float>(trail.currentPixel.x), matchedY = static_cast<float>(trail.currentPixel.y);
    float x = matchedX, y = matchedY;
    // A match on level 0 is within a pixel already: it needs no coarse step.
    for (int l = trail.matchLevel > 0 ? 1 : 0; l >= 0; --l) {
        const LevelCopy& reference = levels_[l];
        const Image<unsigned char>& current = frame.levels[static_cast<std::size_t>(l)].im;
        if (!sameSize(reference.image, current)) return std::nullopt;
        scratch_.subPixPos = TooN::makeVector(toLevel(x, l), toLevel(y, l));
        if (!scratch_.calcPositionKLT(config, TooN::makeVector(toLevel(firstX, l), toLevel(firstY, l)), reference.image,
                                      reference.gradientX, reference.gradientY, current, nullptr))
            return std::nullopt;
        x = fromLevel(scratch_.subPixPos[0], l);
        y = fromLevel(scratch_.subPixPos[1], l);
    }
    const float reach = static_cast<float>(1 << std::clamp(trail.matchLevel, 0, 8)) + kSlackPixels;
    if (!(std::fabs(x - matchedX) <= reach && std::fabs(y - matchedY) <= reach)) return std::nullopt;
    return Point2d_<float>(x, y);
}

}  // namespace ostrel
