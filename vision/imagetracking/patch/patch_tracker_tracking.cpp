// One frame of the patch tracker: prediction, the first pose after recognition, the coarse and
// fine stages, the mirrored-pose test and the fall-back on the platform's pose.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "sdk/foundation/timer.h"
#include "vision/base/finite_pose.h"
#include "vision/imagetracking/patch/patch_tracker.h"
#include "vision/imagetracking/patch/pose_homography.h"

namespace ostrel {

namespace {

using norvaso::common_code::Timer;

// Whether both rotation-vector components lie away from the axes and from a half turn:
// outside [0.8, pi - 0.8] and inside (0.05, pi - 0.05).
bool ambiguousAngle(float v) {
    const float a = std::fabs(v);
    const float pi = static_cast<float>(M_PI);
    const bool outsideMiddle = a < 0.8f || a > pi - 0.8f;
    const bool insideRange = a > 0.05f && a < pi - 0.05f;
    return outsideMiddle && insideRange;
}

}  // namespace

PoseResult PatchTracker::estimateFromFoundPoints(EstimatorInterface& estimator,
                                                 const std::vector<TrackingPoint*>& points, TooN::SE3<float>& pose) {
    return estimation_.estimate(estimator, currentFrame, points, pose);
}

bool PatchTracker::inliersSpanTheTarget(const std::vector<TrackingPoint*>& points) const {
    // A cylinder's points wrap round it: its visible side is all a pose can have.
    if (cylinder()) return true;
    float left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
    for (const TrackingPoint* p : points) {
        if (!p->found || !p->isInlier) continue;
        left = std::min(left, p->worldPos[0]);
        right = std::max(right, p->worldPos[0]);
        top = std::min(top, p->worldPos[1]);
        bottom = std::max(bottom, p->worldPos[1]);
    }
    // The flat target spans its longer side 1 in the plane's units.
    const float longer = static_cast<float>(std::max(model->width, model->height));
    const float width = static_cast<float>(model->width) / longer, height = static_cast<float>(model->height) / longer;
    return right - left >= kMinInlierSpan * width && bottom - top >= kMinInlierSpan * height;
}

bool PatchTracker::hasUsableExternalPose(const KeyFrame& frame) const {
    return frame.hasExternalPose() && isFinitePose(frame.getExternalPose());
}

TooN::SE3<float> PatchTracker::poseFromExternal(const KeyFrame& frame) const {
    const TooN::SE3<float>& E = frame.getExternalPose();
    const TooN::SO3<float>& RE = E.get_rotation();
    const float s = static_cast<float>(metricScale);
    const TooN::SE3<float> Q(RE * targetInWorld.get_rotation(),
                             (RE * targetInWorld.get_translation() + E.get_translation()) / s);
    return cylinder() ? Q : Q * flatTargetTransformInverse();
}

bool PatchTracker::run(KeyFrame& frame) {
    currentFrame = frame;
    camera = frame->cameraModel;
    const Timer::Clock::time_point start = Timer::now();

    prepareTracking(frame, currentPose);
    trackPoints(frame, currentPose);
    if (frame->depthImage.width > 0) rgbdScale = frame.calculateScaleFactorRGBD(finePoints);
    updateTargetState(frame);

    previousFrame = frame;
    const Timer::Clock::duration elapsed = Timer::now() - start;
    trackerTime = Timer::toMilliSeconds(elapsed);
    lastRunTime = std::chrono::duration<double, std::milli>(elapsed).count();

    if (frameCount >= 6 && handOverCallback) handOverCallback(datasetId, serialNumber, model, currentPose);
    return isTrackerActive();
}

void PatchTracker::prepareTracking(KeyFrame& frame, TooN::SE3<float>& pose) {
    if (needsSetup) {
        setupTracking(model, pose);
        needsSetup = false;
    }
    previousPose = pose;

    if (hasUsableExternalPose(frame) && targetInWorldKnown && externalPoseFrames >= 1) {
        motionModel.calcRotation(frame);
        TooN::SE3<float> discarded = pose;
        motionModel.apply(discarded, frame->timestamp, frame->timescale);
        pose = poseFromExternal(frame);
    } else {
        motionModel.calcRotation(frame);
        motionModel.apply(pose, frame->timestamp, frame->timescale);
    }

    if (frame->levels.empty()) return;
    predictPoints(frame, pose);

    if (cylinder()) createWarpPyramidAndMask(warpPyramid, warpMaskPyramid, frame->cameraModel);
}

void PatchTracker::predictPoints(KeyFrame& frame, const TooN::SE3<float>& pose) {
    CameraModel_<float> levelCamera;
    levelCamera.setupCameraFromModel(frame.getLevel(0).im.width, frame.getLevel(0).im.height, frame->cameraModel);
    TooN::Matrix<3, 3, float> H = targetToFrameHomography(levelCamera, pose, model->width, model->height);
    TooN::SE3<float> predicted = pose;
    pointManager.startNewFrame(predicted, H);
}

bool PatchTracker::trackPoints(KeyFrame& frame, TooN::SE3<float>) {
    const bool externalAvailable = hasUsableExternalPose(frame) && targetInWorldKnown;
    coarseTracked = false;
    bool updateMotionModel = true;

    if (firstRun) {
        // Recognition posed the target in a frame that can lie some frames back: a moving target
        // has moved on by tens of pixels since, beyond the search of the first pose's points on
        // the lower levels. The coarse stage's wider search on the upper levels finds it first,
        // and the first pose starts from where that put it.
        if (!cylinder() && (config.MATCHING_ALGO_COARSE & 1u) != 0 && !frame->levels.empty() && trackPointsCoarse()) {
            TooN::SE3<float> moved = currentPose;
            const PoseResult result = estimateFromFoundPoints(*poseEstimator, coarsePoints, moved);
            if (result.inlierCount >= config.COARSE_MIN_INLIERS && result.inlierRatio > 0.5 &&
                result.meanSquaredErrorInliers < config.COARSE_MAX_REPR_ERROR) {
                currentPose = moved;
                predictPoints(frame, currentPose);
            }
        }
        trackInitialPoints(currentPose, frame->cameraModel);
        filteredPose = currentPose;
    } else {
        if ((config.MATCHING_ALGO_COARSE & 1u) != 0) {
            coarseTracked = trackPointsCoarse();
            if (coarseTracked) {
                coarsePose = currentPose;
                const PoseResult result = estimateFromFoundPoints(*poseEstimator, coarsePoints, coarsePose);
                coarseTracked = result.inlierCount >= config.COARSE_MIN_INLIERS && result.inlierRatio > 0.5 &&
                                result.meanSquaredErrorInliers < config.COARSE_MAX_REPR_ERROR &&
                                inliersSpanTheTarget(coarsePoints);
                if (coarseTracked && !cylinder()) currentPose = coarsePose;
            }
        }
        if ((config.MATCHING_ALGO_FINE & 1u) != 0) {
            trackPointsFine();
            finePose = currentPose;
            const PoseResult result = estimateFromFoundPoints(*poseEstimator, finePoints, finePose);
            fineTracked = result.inlierCount >= config.FINE_MIN_INLIERS &&
                          result.inlierRatio > static_cast<double>(config.FINE_INLIER_RATIO) &&
                          inliersSpanTheTarget(finePoints);
            if (cylinder() && coarseTracked) currentPose = coarsePose;
            if (fineTracked) {
                currentPose = finePose;
                if (!cylinder() && config.CALC_SECOND_POSE) {
                    // The points handed to the estimator: the found ones, in list order.
                    std::vector<TrackingPoint*>& handed = handedScratch_;
                    handed.clear();
                    for (TrackingPoint* p : finePoints) {
                        if (p->found) handed.push_back(p);
                    }
                    calculateSecondPose(handed, result, updateMotionModel);
                }
            }
        }
        if ((config.MATCHING_ALGO_FINE & 2u) != 0) estimatePoseTemplateAndSmoothing(frame);
    }

    const int before = frameCount++;
    if (before >= 7) warmingUp = false;
    if (cylinder()) filteredPose = currentPose;

    if (externalPoseFrames >= 1 && !cylinder() && !(coarseTracked && fineTracked)) {
        coarseTracked = false;
        fineTracked = false;
    }

    if (externalAvailable && !coarseTracked && !fineTracked && externalPoseFrames <= 1 &&
        (cylinder() || poseUnstable)) {
        currentPose = poseFromExternal(frame);
        filteredPose = currentPose;
        coarseTracked = true;
        fineTracked = false;
        ++externalPoseFrames;
    } else {
        externalPoseFrames = 0;
    }

    firstRun = false;
    if (updateMotionModel) motionModel.update(currentPose);
    activeFrameRegion.clear();
    return coarseTracked || fineTracked;
}

bool PatchTracker::trackInitialPoints(TooN::SE3<float>& pose, const CameraModel_<float>&) {
    const int count = std::clamp(config.NUM_INIT_POINTS, 0, maxPatches);
    pointManager.getFineTrackingPoints(currentFrame, count, finePoints);
    if (cylinder()) {
        extractCylinderPatchesFromPyramid(finePoints, patchSize, patchBuffers[1], warpPyramid, warpMaskPyramid, -1,
                                          false);
    } else {
        extractPatches(finePoints, true, patchSize, patchBuffers[1], false);
    }
    double meanScore = 0.0;
    const bool searched = calcFlowWithPatches(finePoints, patchSize, coarseRadius, meanScore, 1, false, true);

    initialPoseEstimator.setIterations(config.INIT_POSE_ITERATIONS);
    initialPoseEstimator.setLossType(EstimatorTukey);
    initialPoseEstimator.setLossSigma(config.INIT_POSE_SIGMA);
    initialPoseEstimator.setUseAdaptiveSigma(true);
    initialPoseEstimator.setUseScaleFactors(true);
    const PoseResult result = estimateFromFoundPoints(initialPoseEstimator, finePoints, pose);
    if (searched && result.inlierCount >= config.COARSE_MIN_INLIERS) {
        coarseTracked = fineTracked = result.meanSquaredErrorAll < config.INIT_POSE_REPR_ERROR;
    } else {
        coarseTracked = fineTracked = false;
    }
    return coarseTracked;
}

bool PatchTracker::trackPointsCoarse() {
    pointManager.getCoarseTrackingPoints(currentFrame, coarsePointCount, false, coarsePoints);
    if (cylinder()) {
        extractCylinderPatchesFromPyramid(coarsePoints, patchSize, patchBuffers[1], warpPyramid, warpMaskPyramid, -1,
                                          false);
    } else {
        extractPatches(coarsePoints, true, patchSize, patchBuffers[1], false);
    }
    const int radius = warmingUp ? 2 * coarseRadius : coarseRadius;
    if (!cylinder() && !firstRun && config.TARGET_POS_OFFSET_CALC && frameCount >= 6) calculateTargetOffset();
    double meanScore = 0.0;
    return calcFlowWithPatches(coarsePoints, patchSize, radius, meanScore, 1, false, true);
}

bool PatchTracker::trackPointsFine() {
    pointManager.getFineTrackingPoints(currentFrame, finePointCount, finePoints);
    if (cylinder()) {
        extractCylinderPatchesFromPyramid(finePoints, patchSize, patchBuffers[0], warpPyramid, warpMaskPyramid, -1,
                                          false);
    } else {
        extractPatches(finePoints, true, patchSize, patchBuffers[0], false);
    }
    const bool opticalFlow = cylinder() ? !warmingUp : (config.USE_DYNAMIC_CONFIG && !warmingUp);
    double meanScore = 0.0;
    return calcFlowWithPatches(finePoints, patchSize, fineRadius, meanScore, 0, opticalFlow, false);
}

void PatchTracker::calculateSecondPose(std::vector<TrackingPoint*>& points, const PoseResult& first,
                                       bool& updateMotionModel) {
    // The reflected pose is taken only when both poses are tilted about both axes, away from a half
    // turn: a fine pose that is not needs no full estimate of the candidate to be kept.
    const TooN::Vector<3, float> w1 = finePose.get_rotation().ln();
    if (!ambiguousAngle(w1[0]) || !ambiguousAngle(w1[1])) {
        secondPoseCount = 0;
        currentPose = finePose;
        return;
    }

    // The candidate's estimate rewrites the points' flags: kept to be restored unless it is taken.
    foundFlags_.assign(points.size(), false);
    inlierFlags_.assign(points.size(), false);
    for (std::size_t i = 0; i < points.size(); ++i) {
        foundFlags_[i] = points[i]->found;
        inlierFlags_[i] = points[i]->isInlier;
        points[i]->found = true;
    }

    // The reflection about the plane through the camera centre perpendicular to t.
    const TooN::Vector<3, float>& t = finePose.get_translation();
    const TooN::Matrix<3, 3, float> M = 2.0f * (t.as_col() * t.as_row()) / (t * t);
    const TooN::Matrix<3, 3, float> I = TooN::Identity;
    TooN::Matrix<3, 3, float> R = (I - M) * finePose.get_rotation().get_matrix();
    const TooN::Vector<3, float> third = R.T()[0] ^ R.T()[1];
    for (int r = 0; r < 3; ++r) R(r, 2) = third[r];
    // Gram-Schmidt over the rows, in the order 0, 1, 2.
    TooN::Vector<3, float> r0 = R[0], r1 = R[1], r2 = R[2];
    r0 /= std::sqrt(r0 * r0);
    r1 -= (r0 * r1) * r0;
    r1 /= std::sqrt(r1 * r1);
    r2 -= (r0 * r2) * r0;
    r2 -= (r1 * r2) * r1;
    r2 /= std::sqrt(r2 * r2);
    R[0] = r0;
    R[1] = r1;
    R[2] = r2;
    TooN::SO3<float> rotation;
    rotation = TooN::SO3<float>(R);
    TooN::SE3<float> candidate(rotation, t);

    const PoseResult second = estimateFromFoundPoints(*poseEstimator, points, candidate);
    const double e2 = second.inlierCount >= config.FINE_MIN_INLIERS &&
                              second.inlierRatio > static_cast<double>(config.FINE_INLIER_RATIO)
                          ? static_cast<double>(second.meanSquaredErrorInliers)
                          : 3.4028234663852886e38;
    const double e1 = first.meanSquaredErrorInliers;

    const TooN::Vector<3, float> w2 = candidate.get_rotation().ln();
    const bool qualifies = ambiguousAngle(w2[0]) && ambiguousAngle(w2[1]) &&
                           e1 / e2 >= 2.0 * static_cast<double>(lastOccludedFraction) + 1.1;

    bool taken = false;
    if (qualifies) {
        const int before = secondPoseCount++;
        if (before >= 1) {
            secondPoseCount = 0;
            currentPose = candidate;
            updateMotionModel = false;
            motionModel.reset();
            poseUnstable = true;
            taken = true;
        }
    } else {
        secondPoseCount = 0;
    }
    if (!taken) {
        currentPose = finePose;
        for (std::size_t i = 0; i < points.size(); ++i) {
            points[i]->found = foundFlags_[i];
            points[i]->isInlier = inlierFlags_[i];
        }
    }
}

}  // namespace ostrel
