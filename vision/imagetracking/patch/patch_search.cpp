// The patch search of the patch tracker: each point's patch matched by normalised
// cross-correlation around its prediction, or followed by Lucas-Kanade from the previous frame.
#include <algorithm>
#include <cmath>

#include "vision/base/correlation.h"
#include "vision/imagetracking/patch/patch_tracker.h"

namespace ostrel {

namespace {

// Radii beyond any frame only risk overflowing the window arithmetic; the window is clipped to
// the level anyway.
constexpr int kLargestRadius = 4096;

void reject(TrackingPoint* p) {
    p->pixFound = TooN::makeVector(-1.0f, -1.0f);
    p->trackingConfidence = 0.0;
    p->found = false;
    p->isInlier = false;
}

}  // namespace

bool PatchTracker::calcFlowWithPatches(std::vector<TrackingPoint*>& points, int pw, int searchRadius,
                                       double& meanScore, int bufferSet, bool useOpticalFlow, bool coarseStage) {
    const int ph = pw;
    const int rx = std::clamp(searchRadius, -kLargestRadius, kLargestRadius), ry = rx;
    const int Sw = 2 * rx + pw, Sh = 2 * ry + ph;
    const std::vector<unsigned char>& buffers = patchBuffers[static_cast<std::size_t>(bufferSet)];
    const std::size_t area = static_cast<std::size_t>(pw) * static_cast<std::size_t>(ph);
    const int levels = std::min<int>(4, static_cast<int>(currentFrame->levels.size()));

    double threshold = config.NCC_THRESHOLD_FINE;
    if (coarseStage) {
        threshold = config.NCC_THRESHOLD_COARSE;
        if (frameCount <= 9) {
            const float share = static_cast<float>(frameCount) / 10.0f;
            threshold = 0.88 - (0.88 - config.NCC_THRESHOLD_COARSE) * static_cast<double>(share);
        }
    }

    int valid = 0, matched = 0;
    double scoreSum = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        TrackingPoint* p = points[i];
        p->isInlier = false;
        const int l = std::min(p->sceneLevel, 3);
        if (l < 0 || l >= levels || (i + 1) * area > buffers.size()) {
            reject(p);
            continue;
        }
        const Image<unsigned char>& image = searchLevel(l).im;
        const TooN::Vector<2, float>& s = currentFrame.getLevel(l).getScaleFactors();
        const float x = p->pixProjected[0] / s[0], y = p->pixProjected[1] / s[1];
        // Written so that a prediction that is not a number is rejected too.
        if (!(x >= 0.0f && y >= 0.0f) || x > 1.0e9f || y > 1.0e9f) {
            reject(p);
            continue;
        }
        const int X = static_cast<int>(std::floor(x)), Y = static_cast<int>(std::floor(y));
        const int X0 = static_cast<int>(std::floor(x - static_cast<float>(pw) / 2.0f));
        const int Y0 = static_cast<int>(std::floor(y - static_cast<float>(ph) / 2.0f));
        if (X > image.width || Y > image.height || X0 < 0 || Y0 < 0 || pw + X0 > image.width ||
            ph + Y0 > image.height) {
            reject(p);
            continue;
        }

        int left = static_cast<int>(std::floor(X - Sw / 2.0));
        int top = static_cast<int>(std::floor(Y - Sh / 2.0));
        int width = Sw, height = Sh;
        int ox = (Sw - pw) / 2, oy = (Sh - ph) / 2;
        if (left < 0) {
            width += left;
            ox += left;
            left = 0;
        }
        if (top < 0) {
            height += top;
            oy += top;
            top = 0;
        }
        width = std::min(width, image.width - left);
        height = std::min(height, image.height - top);
        if (width < pw || height < ph) {
            p->pixFound = TooN::makeVector(-1.0f, -1.0f);
            p->found = false;
            p->isInlier = false;
            continue;
        }
        ++valid;

        if (useOpticalFlow && p->found) {
            if (trackPatchWithOptFlow(p)) {
                ++matched;
            } else {
                p->pixFound = TooN::makeVector(-1.0f, -1.0f);
                p->isInlier = false;
                p->trackingConfidence = 0.0;
            }
            continue;
        }

        double score = 0.0;
        const TooN::Vector<2, float> at =
            xcorr_cn(buffers.data() + i * area, image.ptr(left, top), image.stride, width, height, &score, pw,
                     p->nearImageBorder, threshold, p->patchBuffer.get(), false);
        if (std::isnan(at[0]) || std::isnan(at[1])) {
            reject(p);
            continue;
        }
        p->found = true;
        p->trackingConfidence = score;
        // The patch was cut around the prediction divided by the level's scale, so the match
        // multiplied back by it is the level-0 position; adding half a level pixel on top (as
        // a pixel-centre correction would) put every point s/2 pixels right of and below the truth.
        p->pixFound = TooN::makeVector((at[0] - static_cast<float>(ox) + static_cast<float>(X)) * s[0],
                                       (at[1] - static_cast<float>(oy) + static_cast<float>(Y)) * s[1]);
        ++matched;
        scoreSum += score;
    }
    meanScore = matched > 0 ? scoreSum / matched : 0.0;
    if (firstRun) return valid > 0 && static_cast<double>(matched) / static_cast<double>(valid) > 0.2;
    return matched >= config.MIN_INLIERS;
}

bool PatchTracker::trackPatchWithOptFlow(TrackingPoint* p) {
    TrackingPoint::KLTConfig klt;
    const int configured = config.PATCH_SIZE_FINE;
    klt.windowSize = configured < 1
                         ? ConfigurationStore::Defaults<ImageTrackerConfiguration>::PATCH_SIZE_FINE.defaultValue
                         : std::min(configured, TrackingPoint::kKltStackWindow);
    klt.maxIterations = 20;
    klt.epsilon = 0.05f;
    klt.minEigExp = -4.0f;
    klt.minDetExp = -10.0f;
    klt.stepSize = 1.0f;
    if (cylinder()) p->sceneLevel = 0;

    const TooN::Vector<2, float>& s = currentFrame.getLevel(0).getScaleFactors();
    p->subPixPos = TooN::makeVector(p->pixProjected[0] / s[0], p->pixProjected[1] / s[1]);
    const TooN::Vector<2, float> previous = TooN::makeVector(p->prevPos[0] / s[0], p->prevPos[1] / s[1]);
    p->found = false;

    if (previousFrame.get() == nullptr || previousFrame->levels.empty() || previousFrame->gradientLevels.empty()) {
        return false;
    }
    const Image<unsigned char>& reference =
        model->colorInvariant ? previousFrame.getColorInvariantLevel(0).im : previousFrame.getLevel(0).im;
    const Image<unsigned char>& current = searchLevel(0).im;
    const float half = static_cast<float>(klt.windowSize - 1) / 2.0f;
    const float cornerX = std::floor(previous[0] - half), cornerY = std::floor(previous[1] - half);
    if (!(cornerX > 0.0f && cornerY > 0.0f) ||
        !(static_cast<float>(klt.windowSize - 3) + cornerX < static_cast<float>(reference.width)) ||
        !(static_cast<float>(klt.windowSize - 3) + cornerY < static_cast<float>(reference.height))) {
        return false;
    }
    if (current.width != reference.width || current.height != reference.height) return false;

    std::shared_ptr<norvaso::sdk::Rectangle<int>> region;
    if (cylinder()) {
        if (!kltRegion_) kltRegion_ = std::make_shared<norvaso::sdk::Rectangle<int>>();
        const auto axis = [](float a, float b, int size, int& left, int& extent) {
            const float low = std::min(a, b), high = std::max(a, b);
            left = static_cast<int>(std::max(low, 12.0f) - 12.0f);
            extent = static_cast<int>(high - low + 24.0f);
            extent = std::min(extent, size - left);
        };
        axis(previous[0], p->subPixPos[0], reference.width, kltRegion_->x, kltRegion_->width);
        axis(previous[1], p->subPixPos[1], reference.height, kltRegion_->y, kltRegion_->height);
        region = kltRegion_;
    }
    const std::pair<Layer<short>, Layer<short>>& gradients = previousFrame.getGradientLevel(0);
    if (gradients.first.width != reference.width || gradients.first.height != reference.height) return false;
    if (!p->calcPositionKLT(klt, previous, reference, gradients.first, gradients.second, current, region)) return false;
    p->pixFound = TooN::makeVector(p->subPixPos[0] * s[0], p->subPixPos[1] * s[1]);
    p->found = true;
    return true;
}

}  // namespace ostrel
