// What the patch tracker makes of a frame's pose: template refinement and smoothing, the
// level-3 offset of the whole target, its outline, the target state with the metric scale, and
// the tracking mask with the points' tracking scores.
#include <algorithm>
#include <cmath>

#include "vision/base/correlation.h"
#include "vision/base/finite_pose.h"
#include "vision/base/geometry.h"
#include "vision/compute/kernels/frame_processor.h"
#include "vision/config/cv_config.h"
#include "vision/imagetracking/patch/patch_tracker.h"
#include "vision/imagetracking/patch/pose_homography.h"

namespace ostrel {

namespace {

// Writes pose [R | t] as a 4 x 4 column-major matrix with bottom row (0, 0, 0, 1).
void writeMatrix(const TooN::Matrix<3, 3, float>& R, const TooN::Vector<3, float>& t, std::array<float, 16>& out) {
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) out[static_cast<std::size_t>(4 * c + r)] = R(r, c);
        out[static_cast<std::size_t>(4 * c + 3)] = 0.0f;
    }
    for (int r = 0; r < 3; ++r) out[static_cast<std::size_t>(12 + r)] = t[r];
    out[15] = 1.0f;
}

float norm(const TooN::Vector<3, float>& v) { return std::sqrt(v * v); }

// A pixel coordinate as int, truncated toward zero; not-a-number and far-away values kept in range.
int truncatedPixel(float v) {
    if (std::isnan(v)) return -1;
    constexpr float kLimit = 1.0e9f;
    return static_cast<int>(std::clamp(v, -kLimit, kLimit));
}

}  // namespace

int targetOffsetGridStep(float area) {
    if (!(area / 8.0f > 320.0f)) return 1;
    // The smallest R >= 2 with area / 8 / (R (R - 1)) <= 320; the step is R - 1 when that is 2 or more.
    int R = 2;
    while (area / 8.0f / static_cast<float>(R * (R - 1)) > 320.0f && R < 100000) ++R;
    return R - 1 >= 2 ? R - 1 : 1;
}

TooN::SE3<float> PatchTracker::reportedPose() const {
    return cylinder() ? currentPose : currentPose * flatTargetTransform();
}

void PatchTracker::estimatePoseTemplateAndSmoothing(const KeyFrame& frame) {
    const bool wide = !fineTracked || poseUnstable;
    TooN::SE3<float> optimized = wide ? currentPose : filteredPose;
    TemplateOptimizer::Parameters& parameters = templateOptimizer.parameters;
    parameters.estimatorType = 3;
    parameters.sigmaFactor = 1.0f;
    parameters.maxIterations = 10;
    parameters.nccThreshold = 0.7;
    parameters.cellNccThreshold = 0.7;
    parameters.templateFromCamera = false;
    parameters.initialRadius = wide ? 10000.0 : 100.0;
    parameters.occlusionThreshold = wide ? 1.1f : 0.8f;
    parameters.useColorInvariantLevel = model->colorInvariant;

    const bool ok = templateOptimizer.optimize(frame, optimized, targetAreaInFrame, 1);

    const double S = poseChange(poseToVector(optimized), poseToVector(poseUnstable ? filteredPose : currentPose));
    applyTemplateRefinement(ok, optimized, S);
}

void PatchTracker::applyTemplateRefinement(bool ok, TooN::SE3<float> optimized, double S) {
    const TooN::Vector<3, float> rotationChange =
        optimized.get_rotation().ln() - currentPose.get_rotation().ln();
    const bool disagrees = S > 2.0 || norm(rotationChange) > 2.0f;
    if (disagrees) {
        poseUnstable = true;
        optimized = currentPose;
    }
    const PoseVector a = poseToVector(optimized);
    lastOccludedFraction = templateOptimizer.occludedFraction;

    if (!ok) {
        poseHistory.clear();
        changeHistory.clear();
        templateOptimizer.reset();
        filteredPose = currentPose;
        poseUnstable = true;
        templateSteps = templateOptimizer.acceptedSteps;
        templateCost = 0.0f;
        return;
    }

    if (S < 1.2 && poseUnstable) {
        const int before = stableCount++;
        if (before >= 3) {
            poseUnstable = false;
            templateOptimizer.reset();
        }
    } else {
        stableCount = std::max(0, stableCount - 1);
    }

    if (fineTracked && !poseUnstable) {
        changeHistory.push_back(S);
        if (S > 1.5) {
            changeHistory.clear();
        } else if (changeHistory.size() >= 5) {
            double sum = 0.0;
            for (const double v : changeHistory) sum += v;
            S = sum / static_cast<double>(changeHistory.size());
            changeHistory.erase(changeHistory.begin());
        }
        std::vector<PoseVector>& pair = blendScratch_;
        pair.assign({poseToVector(currentPose), a});
        PoseVector blended;
        gaussianPoseFilter(2, S, pair, blended);
        filteredPose = vectorToPose(blended);
        currentPose = filteredPose;

        const PoseVector h = poseToVector(filteredPose);
        if (!poseHistory.empty()) {
            const PoseVector& last = poseHistory.back();
            const TooN::Vector<3, float> jump =
                TooN::makeVector(h[3] - last[3], h[4] - last[4], h[5] - last[5]);
            if (norm(jump) > 2.0f) poseHistory.clear();
        }
        poseHistory.push_back(h);
        if (poseHistory.size() >= 6) {
            // Each past pose is carried forward to this frame by the motion model's velocity
            // before the poses are averaged: the filter then steadies a still or slowly moving
            // target as before, without lagging behind one that moves fast.
            std::vector<PoseVector>& carried = carriedScratch_;
            carried.resize(poseHistory.size());
            const TooN::Vector<6, float>& velocity = motionModel.velocity;
            for (std::size_t k = 0; k < poseHistory.size(); ++k) {
                const float age = static_cast<float>(poseHistory.size() - 1 - k);
                carried[k] = age == 0.0f ? poseHistory[k]
                                         : poseToVector(TooN::SE3<float>::exp(age * velocity) * vectorToPose(poseHistory[k]));
            }
            PoseVector smoothed;
            gaussianPoseFilter(5, std::clamp(1.0 / S, 0.1, 1.0), carried, smoothed);
            filteredPose = vectorToPose(smoothed);
            currentPose = filteredPose;
            poseHistory.erase(poseHistory.begin());
        }
    } else {
        changeHistory.clear();
        poseHistory.clear();
        if (!fineTracked && !coarseTracked) {
            // Neither point stage found the target in this frame: what stands is the motion
            // model's prediction, which the refinement started from. The refinement's success
            // vouches only for the pose it reached; a frame is tracked on it only when that pose
            // agreed with where it started, and it is that pose which is reported. Reporting the
            // prediction instead handed on, just before a loss, a frame 100 to 200 px off where a
            // fast motion had turned back.
            if (disagrees) {
                filteredPose = currentPose;
                templateSteps = templateOptimizer.acceptedSteps;
                templateCost = templateOptimizer.finalCost;
                return;
            }
            currentPose = optimized;
        }
        fineTracked = true;
        filteredPose = currentPose;
    }
    templateSteps = templateOptimizer.acceptedSteps;
    templateCost = templateOptimizer.finalCost;
}

void PatchTracker::calculateTargetOffset() {
    if (currentFrame->levels.size() < 4 || previousFrame.get() == nullptr || previousFrame->levels.size() < 4 ||
        targetPyramid.levels.size() < 4) {
        return;
    }
    const bool invariant = model->colorInvariant;
    const Image<unsigned char>& C3 = invariant ? currentFrame.getColorInvariantLevel(3).im : currentFrame.getLevel(3).im;
    const Image<unsigned char>& P3 =
        invariant ? previousFrame.getColorInvariantLevel(3).im : previousFrame.getLevel(3).im;
    const Image<unsigned char>& T3 = targetPyramid.levels[3];
    const Image<unsigned char>* M3 = nullptr;
    if (targetMaskPyramid.levels.size() > 3 && targetMaskPyramid.levels[3].width > 0 &&
        targetMaskPyramid.levels[3].height > 0) {
        M3 = &targetMaskPyramid.levels[3];
    }
    if (P3.width != C3.width || P3.height != C3.height || C3.width < 1 || C3.height < 1) return;
    const TooN::Vector<2, float>& s = currentFrame.getLevel(3).getScaleFactors();

    const auto toLevel3 = [&](const TooN::SE3<float>& pose) {
        TooN::Matrix<3, 3, float> H = targetToFrameHomography(currentFrame->cameraModel, pose, T3.width, T3.height);
        for (int c = 0; c < 3; ++c) {
            H(0, c) *= 1.0f / s[0];
            H(1, c) *= 1.0f / s[1];
        }
        return H;
    };
    TooN::Matrix<3, 3, float> Hp = toLevel3(previousPose);
    TooN::Matrix<3, 3, float> Hc = toLevel3(currentPose);
    TooN::Matrix<3, 3, float> G = invertMatrix(Hp);

    const int step = targetOffsetGridStep(targetAreaInFrame);

    std::vector<coord2di>& samples = offsetSamples_;
    samples.clear();
    const auto sampleAt = [&](int x, int y) {
        TooN::Vector<2, float> p = TooN::makeVector(static_cast<float>(x), static_cast<float>(y)), uv, xy;
        transformPoint(G, p, uv);
        if (!(uv[0] > 0.0f && uv[0] < static_cast<float>(T3.width - 1) && uv[1] > 0.0f &&
              uv[1] < static_cast<float>(T3.height - 1))) {
            return;
        }
        if (M3 != nullptr && *M3->ptr(static_cast<int>(uv[0]), static_cast<int>(uv[1])) == 0) return;
        transformPoint(Hc, uv, xy);
        const float fx = xy[0] + 0.5f, fy = xy[1] + 0.5f;
        if (!(fx > -1.0f && fy > -1.0f && fx < static_cast<float>(C3.width) && fy < static_cast<float>(C3.height))) {
            return;
        }
        const int tx = static_cast<int>(fx), ty = static_cast<int>(fy);
        if (tx < 0 || ty < 0 || tx >= C3.width || ty >= C3.height) return;
        samples.push_back(coord2di{*P3.ptr(x, y), tx, ty});
    };
    for (int y = 0; y < C3.height && samples.size() < 60; y += step) {
        for (int x = 0; x < C3.width && samples.size() < 60; x += step) sampleAt(x, y);
    }
    const std::size_t gridSamples = samples.size();
    if (gridSamples >= 1 && step >= 2 && gridSamples < 25) {
        for (std::size_t i = 0; i < gridSamples; ++i) {
            const int x = samples[i].x + step / 2, y = samples[i].y + step / 2;
            if (x < C3.width && y < C3.height) sampleAt(x, y);
        }
    }
    if (samples.size() < 25) return;
    double score = 0.0;
    const TooN::Vector<2, float> d = xcorr_cnp(samples, C3.data, C3.stride, C3.width, C3.height, &score, 20, 0.85);
    if (std::isnan(d[0]) || std::isnan(d[1])) return;
    if (std::sqrt(d[0] * d[0] + d[1] * d[1]) > 2.0f) {
        for (TrackingPoint* p : coarsePoints) {
            p->pixProjected[0] += s[0] * d[0];
            p->pixProjected[1] += s[1] * d[1];
        }
    }
}

void PatchTracker::updateActiveFrameRegion() {
    if (!activeFrameRegion.empty()) return;
    const int W = model->width, H = model->height;
    TooN::Matrix<3, 3, float> homography = targetToFrameHomography(currentFrame->cameraModel, currentPose, W, H);
    const float w = static_cast<float>(W), h = static_cast<float>(H);
    const TooN::Vector<2, float> corners[4] = {TooN::makeVector(0.0f, 0.0f), TooN::makeVector(w, 0.0f),
                                               TooN::makeVector(w, h), TooN::makeVector(0.0f, h)};
    for (TooN::Vector<2, float> corner : corners) {
        TooN::Vector<2, float> out;
        transformPoint(homography, corner, out);
        activeFrameRegion.push_back(out);
    }
    float sum = 0.0f;
    for (std::size_t i = 0; i < 4; ++i) {
        const TooN::Vector<2, float>& p = activeFrameRegion[i];
        const TooN::Vector<2, float>& q = activeFrameRegion[(i + 1) % 4];
        sum += p[0] * q[1] - q[0] * p[1];
    }
    targetAreaInFrame = std::fabs(sum) / 2.0f;
}

void PatchTracker::getActiveFrameRegion(std::vector<TooN::Vector<2, float>>& out) {
    updateActiveFrameRegion();
    out = activeFrameRegion;
}

float PatchTracker::getTargetSizeInFrame() {
    updateActiveFrameRegion();
    return targetAreaInFrame;
}

norvaso::sdk::Rectangle<int> PatchTracker::getBoundingBox() {
    return calculateBoundingBox(currentFrame->cameraModel, currentPose, model->width, model->height);
}

void PatchTracker::updateTargetState(KeyFrame& frame) {
    const float imageScale = frame->imageScaleFactors[0];
    if (!isTrackerActive()) return;
    targetState.isTracked = true;
    targetState.isRecognized = true;
    if (rgbdScale > 1.0f) targetState.scale = rgbdScale;

    const Model2dData& m = *model;
    targetState.targetWidth = m.width;
    targetState.targetHeight = m.height;
    targetState.extended = m.extended;
    targetState.colorInvariant = m.colorInvariant;
    targetState.physicalHeight = m.physicalHeight;
    targetState.targetName = m.name;
    targetState.thumbnail = m.thumbnail;
    targetState.targetType = m.targetType;
    targetState.baseCircumference = m.baseCircumference;
    targetState.topCircumference = m.topCircumference;
    targetState.quality = m.extended ? -1 : 1;

    norvaso::sdk::Rectangle<int> box = getBoundingBox();
    // A frame without a scale (0, or not a number) counts as unscaled rather than dividing by it.
    const float f = imageScale > 0.0f && std::isfinite(imageScale) ? 1.0f / imageScale : 1.0f;
    if (f != 1.0f) {
        box.x = static_cast<int>(f * static_cast<float>(box.x));
        box.y = static_cast<int>(f * static_cast<float>(box.y));
        box.width = static_cast<int>(f * static_cast<float>(box.width));
        box.height = static_cast<int>(f * static_cast<float>(box.height));
    }
    targetState.boundingBox[0] = TooN::makeVector(static_cast<float>(box.x), static_cast<float>(box.y), 0.0f);
    targetState.boundingBox[1] =
        TooN::makeVector(static_cast<float>(box.x + box.width), static_cast<float>(box.y + box.height), 0.0f);

    const TooN::SE3<float> P = reportedPose();
    if (hasUsableExternalPose(frame)) {
        updateScaleAndTargetPose(frame, P);
        const TooN::SE3<float>& E = frame.getExternalPose();
        const TooN::Matrix<3, 3, float> RET = E.get_rotation().get_matrix().T();
        writeMatrix(RET * P.get_rotation().get_matrix(), RET * (P.get_translation() - E.get_translation()),
                    targetState.targetMatrix);
        writeMatrix(E.get_rotation().get_matrix(), E.get_translation(), targetState.cameraMatrix);
    } else {
        writeMatrix(P.get_rotation().get_matrix(), P.get_translation(), targetState.targetMatrix);
        writeMatrix(TooN::Identity, TooN::Zeros, targetState.cameraMatrix);
    }
}

void PatchTracker::updateScaleAndTargetPose(KeyFrame& frame, const TooN::SE3<float>& P) {
    const TooN::SE3<float>& E = frame.getExternalPose();
    // A pose that is not a number would fix the target in the world at NaN for good.
    if (!isFinitePose(P)) return;
    const bool bothTracked = coarseTracked && fineTracked;
    double s = 0.0;
    if (model->physicalHeight > 0) {
        s = model->physicalHeight * 0.001;
        metricScale = s;
    } else if (bothTracked && externalPoseFrames == 0) {
        // A target without a physical size (-1, or a stored 0) gets its scale measured.
        scaleEstimator.addPosition(E.inverse(), P);
        const double estimate = scaleEstimator.calcScale();
        // Only a positive scale places the target; the platform's pose is divided by it.
        if (scaleEstimator.checkObservability(1e-4, 1e-5, 1e-4) && estimate > 0.0 && std::isfinite(estimate)) {
            metricScale = s = estimate;
        } else {
            if (metricScale == -1.0) return;
            s = metricScale;
        }
    } else {
        if (metricScale == -1.0) return;
        s = metricScale;
    }

    const TooN::Matrix<3, 3, float> RET = E.get_rotation().get_matrix().T();
    const TooN::Vector<3, float> p = RET * (static_cast<float>(s) * P.get_translation() - E.get_translation());

    bool haveMedian = false;
    TooN::Vector<3, float> median = TooN::Zeros;
    if (bothTracked && externalPoseFrames == 0) {
        worldPositionHistory.push_back(p);
        if (worldPositionHistory.size() >= 11) {
            std::array<TooN::Vector<3, float>, 11> copy;
            std::copy_n(worldPositionHistory.begin(), 11, copy.begin());
            const std::size_t middle = worldPositionHistory.size() / 2;
            std::nth_element(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(middle), copy.end(),
                             [](const TooN::Vector<3, float>& x, const TooN::Vector<3, float>& y) {
                                 return x * x < y * y;
                             });
            median = copy[middle];
            haveMedian = true;
            worldPositionHistory.erase(worldPositionHistory.begin());
        }
    } else {
        worldPositionHistory.clear();
    }

    if (bothTracked &&
        (!targetInWorldKnown || (haveMedian && norm(targetInWorld.get_translation() - median) >= 0.05f))) {
        const TooN::SO3<float> rotation(RET * P.get_rotation().get_matrix());
        if (targetInWorldKnown) {
            targetInWorld = TooN::SE3<float>(rotation, median);
            worldPositionHistory.clear();
        } else {
            targetInWorld = TooN::SE3<float>(rotation, p);
        }
        targetInWorldKnown = true;
    }
}

void PatchTracker::drawTrackingMask(Layer<unsigned char>& mask, unsigned char id) {
    if (mask.width <= 0 || mask.height <= 0) return;
    updateActiveFrameRegion();
    maskId = id & 0x1F;
    const unsigned int e = std::min(CVConfig().MASKING_SCALE_EXP, 30u);

    std::vector<TooN::Vector<2, float>>& outline = maskOutline_;
    outline.clear();
    for (std::size_t i = 0; i < activeFrameRegion.size(); ++i) {
        const int x = std::clamp(truncatedPixel(activeFrameRegion[i][0]) >> e, 0, mask.width - 1);
        const int y = std::clamp(truncatedPixel(activeFrameRegion[i][1]) >> e, 0, mask.height - 1);
        outline.push_back(TooN::makeVector(static_cast<float>(x), static_cast<float>(y)));
    }
    FrameProcessor::drawFilledConvexPolygon<unsigned char>(mask, outline, static_cast<unsigned char>(id | 0xE0));

    const auto markFound = [&](const std::vector<TrackingPoint*>& points, int count, unsigned char kind) {
        // No points asked for: no mark size to derive (and nothing was searched).
        if (count <= 0) return;
        // A degenerate pose can make the area huge or not a number: the mark stays a mask's size.
        const float side = std::sqrt(targetAreaInFrame / static_cast<float>(count)) * 2.5f;
        const int radius = (side >= 0.0f ? static_cast<int>(std::min(side, 1.0e8f)) : 0) >> e;
        for (const TrackingPoint* p : points) {
            if (!p->found) continue;
            FrameProcessor::drawPoint(mask, truncatedPixel(p->pixFound[0]) >> e, truncatedPixel(p->pixFound[1]) >> e,
                                      static_cast<unsigned char>((id & 0x1F) | kind), radius);
        }
    };
    markFound(coarsePoints, coarsePointCount, 0x20);
    markFound(finePoints, finePointCount, 0x40);
}

void PatchTracker::prepareForNextFrame(const Layer<unsigned char>& mask) {
    updateActiveFrameRegion();
    regionConflict = false;
    const float width = static_cast<float>(currentFrame.get() != nullptr && !currentFrame->levels.empty()
                                               ? currentFrame.getLevel(0).im.width
                                               : 0);
    const float height = static_cast<float>(currentFrame.get() != nullptr && !currentFrame->levels.empty()
                                                ? currentFrame.getLevel(0).im.height
                                                : 0);
    for (const TooN::Vector<2, float>& c : activeFrameRegion) {
        if (c[0] < 0.0f || c[0] > width || c[1] < 0.0f || c[1] > height) regionConflict = true;
    }
    if (mask.width > 0 && mask.height > 0) {
        const unsigned int e = std::min(CVConfig().MASKING_SCALE_EXP, 30u);
        for (const std::vector<TrackingPoint*>* list : {&coarsePoints, &finePoints}) {
            for (const TrackingPoint* p : *list) {
                if (regionConflict) break;
                const int X = truncatedPixel(p->pixFound[0]) >> e, Y = truncatedPixel(p->pixFound[1]) >> e;
                if (X < 0 || Y < 0 || X >= mask.width || Y >= mask.height) continue;
                const unsigned char g = *mask.ptr(X, Y);
                if ((g & 0xE0) != 0 && (g & 0x1F) != maskId) regionConflict = true;
            }
        }
    }
    if (regionConflict) return;
    if (coarseTracked) updateTrackingScores(coarsePoints);
    if (fineTracked && !warmingUp) updateTrackingScores(finePoints);
}

void PatchTracker::updateTrackingScores(std::vector<TrackingPoint*>& points) {
    const int N = config.MAX_TRACKING_COUNT;
    for (TrackingPoint* p : points) {
        if (p->isInlier) {
            p->trackingRegressionCount = 0;
            p->trackingCount = p->trackingCount < 0 ? 1 : p->trackingCount + 1;
        } else {
            const int r = p->trackingRegressionCount;
            p->trackingRegressionCount = r + 1;
            p->trackingCount = -(r + 1);
        }
        p->scoreTrackingCount = std::clamp(static_cast<double>(p->trackingCount) / N, -1.0, 1.0);
    }
}

}  // namespace ostrel
