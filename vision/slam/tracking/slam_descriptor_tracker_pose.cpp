// The descriptor SLAM tracker's per-frame work between selection and target state: point
// tracking, the coarse and fine pose stages, the loss decision, the pose filter of fixed object
// maps and the external-pose fallback.
#include <algorithm>
#include <cmath>

#include "vision/base/geometry.h"
#include "vision/base/layer_views.h"
#include "vision/config/cv_config.h"
#include "vision/imagetracking/pose_inertia_term.h"
#include "vision/map/container/map_access.h"
#include "vision/recognition/spatial/spatial_knn_matcher.h"
#include "vision/slam/points/lk_tracker.h"
#include "vision/slam/tracking/slam_descriptor_tracker.h"

namespace ostrel {

namespace {

using Points = SlamDescriptorTracker::Points;

int levelIndex(const SDTrackingPoint& point) { return std::clamp(point.sceneLevel, 0, 3); }

void dropPoint(SDTrackingPoint& point) {
    point.found = false;
    point.isInlier = false;
    point.keepForMapping = false;
    point.trackedByKLT = false;
}

bool finite(const TooN::SE3<float>& pose) {
    const TooN::Matrix<3, 3, float>& R = pose.get_rotation().get_matrix();
    const TooN::Vector<3, float>& t = pose.get_translation();
    for (int r = 0; r < 3; ++r) {
        if (!std::isfinite(t[r])) return false;
        for (int c = 0; c < 3; ++c)
            if (!std::isfinite(R(r, c))) return false;
    }
    return true;
}

// A scale that a pose may be divided by: positive and finite.
bool usableScale(double scale) { return std::isfinite(scale) && scale > 0.0; }

}  // namespace

// ---- point tracking ----

bool SlamDescriptorTracker::trackPoints(KeyFrame& frame, TooN::SE3<float> pose, const Points& points) {
    if (coverageMap.data != nullptr) std::fill(coverageMap.data, coverageMap.data + coverageMap.width * coverageMap.height, 0);
    const float imageScale = frame->imageScaleFactors[0];
    // Only this frame's KLT results count as found before descriptor matching: the flags of
    // points that are no KLT candidates are left from earlier frames.
    Points candidates;
    for (const auto& p : points) {
        if (!firstRun && p->isInlier && p->found && p->sceneLevel >= 0 && p->sceneLevel <= 3) {
            candidates.push_back(p);
        } else {
            p->found = false;
            p->trackedByKLT = false;
        }
    }
    if (!firstRun) {
        LKConfiguration lk;
        lk.klt.windowSize = 12;
        lk.klt.maxIterations = configuration.KLT_MAX_ITERATIONS;
        lk.klt.epsilon = configuration.KLT_EPSILON;
        lk.klt.minEigExp = configuration.KLT_MIN_EIG_EXP;
        lk.klt.minDetExp = configuration.KLT_MIN_DET_EXP;
        lk.klt.stepSize = configuration.KLT_STEP_SIZE;
        lk.selectLevelByDistance = !extendMap && !lowPowerMode;
        lk.searchRadius = extendMap ? -1 : static_cast<int>(imageScale * static_cast<float>(configuration.KLT_RADIUS));
        lk.minBorder = 1;
        lk.margin = 3;
        lk.calcTargetOffset = configuration.CALC_TARGET_OFFSET;
        if (!candidates.empty() && lastFrame.get() != nullptr && !lastFrame->levels.empty()) {
            LKTracker::trackPointsByLK(counters.data() + 20, candidates, lastFrame, frame, pose, lk);
        } else {
            for (const auto& p : candidates) dropPoint(*p);
        }
    }
    const bool verify = extendMap ? (configuration.EXTEND_MAP_VERIFY_KLT_POINTS || trackMode == kObjectMapMode)
                                  : configuration.FIXED_MAP_VERIFY_KLT_POINTS;
    if (verify && !lowPowerMode && !candidates.empty()) {
        LKVerificationConfiguration check;
        check.nccThreshold = trackMode == kObjectMapMode ? 0.8 : 0.85;
        check.patchSize = 8;
        check.border = 1;
        LKTracker::verifyKLTPoints(counters.data() + 20, candidates, frame, pose, check);
    }
    Points byDescriptor;
    for (const auto& p : points) {
        counters[24 + levelIndex(*p)] += 1;
        if (p->found && p->sceneLevel < 4) {
            p->trackedByKLT = true;
        } else {
            p->trackedByKLT = false;
            byDescriptor.push_back(p);
        }
    }
    trackPointsByDescriptor(byDescriptor, frame);
    if (extendMap) fillCoverageMap(points);
    return true;
}

SlamDescriptorTracker::DescriptorMatching SlamDescriptorTracker::descriptorMatching(float s) const {
    DescriptorMatching m;
    if (trackMode == kObjectMapMode) {
        if (!extendMap || firstRun) {
            m.threshold = configuration.FIXED_MAP_MATCHING_THRESHOLD;
            m.ratio = configuration.FIXED_MAP_MATCHING_RATIO;
            m.radius = static_cast<int>(s * static_cast<float>(configuration.FIXED_MAP_MATCHING_RADIUS));
            m.fixedRange = configuration.FIXED_MAP_MATCHING_FIXED_RANGE;
        } else {
            m.threshold = configuration.EXTEND_MAP_MATCHING_THRESHOLD;
            m.ratio = configuration.EXTEND_MAP_MATCHING_RATIO;
            m.radius = configuration.EXTEND_MAP_MATCHING_RADIUS;
            m.fixedRange = configuration.EXTEND_MAP_MATCHING_FIXED_RANGE;
        }
        if (snapBackCount > 0) {
            m.threshold = configuration.FIXED_MAP_MATCHING_SNAP_BACK_THRESHOLD;
            m.ratio = configuration.FIXED_MAP_MATCHING_SNAP_BACK_RATIO;
            m.radius = static_cast<int>(s * static_cast<float>(configuration.FIXED_MAP_MATCHING_SNAP_BACK_RADIUS));
        }
        m.outlierRemoval = !extendMap && configuration.FIXED_MAP_ORIENTATION_OUTLIER_REMOVAL;
    } else {
        m.threshold = configuration.INSTANT_MATCHING_THRESHOLD;
        m.ratio = configuration.INSTANT_MATCHING_RATIO;
        m.radius = configuration.INSTANT_MATCHING_RADIUS;
        m.fixedRange = configuration.INSTANT_MATCHING_FIXED_RANGE;
    }
    m.withMask = !firstRun && !extendMap;
    return m;
}

void SlamDescriptorTracker::trackPointsByDescriptor(Points& points, KeyFrame& frame) {
    const DescriptorMatching m = descriptorMatching(frame->imageScaleFactors[0]);
    lastMatching = m;
    if (points.empty()) return;
    // The selection mask is (W >> s) x (H >> s); the view maps level-0 pixels onto it.
    ScaledSubImage<unsigned char> maskView;
    const ScaledSubImage<unsigned char>* mask = nullptr;
    const Image<unsigned char>& selectionMask = trackingPointSelector.selectionMask;
    if (m.withMask && selectionMask.width > 0 && selectionMask.height > 0 && !frame->levels.empty()) {
        const unsigned shift = CVConfig().MASKING_SCALE_EXP;
        if (shift < 31) {
            maskView = ScaledSubImage<unsigned char>(selectionMask, 1.0f / static_cast<float>(1u << shift));
            maskView.width = frame.getLevel(0).im.width;
            maskView.height = frame.getLevel(0).im.height;
            mask = &maskView;
        }
    }
    SpatialKNNMatcher matcher;
    if (m.outlierRemoval) {
        frame.setCamFromWorld(currentPose);
        matcher.matchSpatiallyWithOutlierRemoval(counters.data() + 16, frame, points, true, m.radius, m.threshold,
                                                 m.ratio, m.fixedRange, true, mask);
    } else {
        matcher.matchSpatially(counters.data() + 16, frame, points, true, m.radius, m.threshold, m.ratio, m.fixedRange,
                               true, mask);
    }
}

// ---- pose ----

bool SlamDescriptorTracker::calculatePose(Points& points, KeyFrame& frame, TooN::SE3<float>& pose, bool coarse,
                                          float* residualScale) {
    const int levels = static_cast<int>(frame->levels.size());
    const bool descriptorLoss =
        trackMode == kObjectMapMode || (extendMap && configuration.EXTEND_MAP_POSE_LOSS_SCALE_DESC);
    std::vector<TrackingPoint*> found;
    for (const auto& p : points) {
        if (!p->found) continue;
        if (levels > 0) {
            const TooN::Vector<2, float>& s = frame.getLevel(std::clamp(p->sceneLevel, 0, levels - 1)).getScaleFactors();
            p->scaleFactorX = s[0];
            p->scaleFactorY = s[1];
        }
        if (descriptorLoss) p->lossScale = !p->trackedByKLT;
        found.push_back(p.get());
    }

    const double s = frame->imageScaleFactors[0];
    BundleBaal& estimator = *poseEstimator;
    estimator.setIterations(coarse ? 10 : 30);
    estimator.setUseScaleFactors(true);
    if (trackMode == kObjectMapMode) {
        estimator.setUseAdaptiveSigma(true);
        estimator.setLossType(static_cast<EstimatorType>(configuration.FIXED_MAP_POSE_LOSS_FUNC));
        estimator.setLossSigma(configuration.FIXED_MAP_POSE_LOSS_SIGMA * s);
        const double t = configuration.FIXED_MAP_POSE_OUTLIER_THRESHOLD * s;
        estimator.setOutlierThresholdSquared(t * t);
    } else {
        estimator.setUseAdaptiveSigma(configuration.EXTEND_MAP_POSE_ADAPTIVE_SIGMA);
        estimator.setLossType(static_cast<EstimatorType>(configuration.EXTEND_MAP_POSE_LOSS_FUNC));
        estimator.setLossSigma(configuration.EXTEND_MAP_POSE_LOSS_SIGMA * s);
        const double t = configuration.EXTEND_MAP_POSE_OUTLIER_THRESHOLD * s;
        estimator.setOutlierThresholdSquared(t * t);
    }

    TooN::SE3<float> estimate = pose;
    const PoseResult result = estimation_.estimate(estimator, frame, found, estimate);
    if (residualScale != nullptr) *residualScale = result.lossScale;
    const bool success =
        result.inlierRatio > kMinPoseInlierRatio && result.inlierCount > kMinPoseInliers && finite(estimate);
    if (!success) {
        for (const auto& p : points) dropPoint(*p);
        return false;
    }
    pose = estimate;
    LKTracker::createKLTVerificationPatches(points, frame, pose, 8);
    const bool mapInfo = mapper.mapInfoInitialized.load(std::memory_order_acquire);
    for (const auto& p : points) {
        p->keepForMapping = p->isInlier && extendMap;
        if (!p->isInlier || !p->found) continue;
        const int l = levelIndex(*p);
        counters[(p->trackedByKLT ? 12 : 8) + l] += 1;
        if (!(!p->mapPointInitialized && mapInfo)) counters[(p->trackedByKLT ? 4 : 0) + l] += 1;
    }
    return true;
}

void SlamDescriptorTracker::saveFoundFlags(const Points& points, std::vector<bool>& flags) {
    flags.clear();
    flags.reserve(points.size());
    for (const auto& p : points) flags.push_back(p->found);
}

void SlamDescriptorTracker::reEvaluatePts(float threshold, const Points& points, const TooN::SE3<float>& pose,
                                          std::vector<bool>& flags, KeyFrame& frame) {
    const int levels = static_cast<int>(frame->levels.size());
    const CameraModel_<float>& camera = frame->cameraModel;
    for (std::size_t i = 0; i < points.size() && i < flags.size(); ++i) {
        if (!flags[i]) continue;
        SDTrackingPoint& p = *points[i];
        const TooN::Vector<3, float> c = pose * p.worldPos;
        if (!(c[2] > 0.0f)) continue;
        TooN::Vector<2, float> pixel;
        camera.projectPt(TooN::makeVector(c[0] / c[2], c[1] / c[2]), pixel);
        TooN::Vector<2, float> s = TooN::makeVector(1.0f, 1.0f);
        if (levels > 0) s = frame.getLevel(std::clamp(p.sceneLevel, 0, levels - 1)).getScaleFactors();
        const float ex = (p.pixFound[0] - pixel[0]) / s[0], ey = (p.pixFound[1] - pixel[1]) / s[1];
        if (ex * ex + ey * ey < threshold * threshold) {
            p.isInlier = true;
            p.found = true;
        }
    }
}

std::vector<SlamDescriptorTracker::PointFlags> SlamDescriptorTracker::savePointFlags(const Points& points) {
    std::vector<PointFlags> flags;
    flags.reserve(points.size());
    for (const auto& p : points) flags.push_back({p->found, p->isInlier, p->keepForMapping, p->trackedByKLT});
    return flags;
}

void SlamDescriptorTracker::restorePointFlags(const Points& points, const std::vector<PointFlags>& flags) {
    for (std::size_t i = 0; i < points.size() && i < flags.size(); ++i) {
        SDTrackingPoint& p = *points[i];
        p.found = flags[i].found;
        p.isInlier = flags[i].isInlier;
        p.keepForMapping = flags[i].keepForMapping;
        p.trackedByKLT = flags[i].trackedByKLT;
    }
}

void SlamDescriptorTracker::retryFineFromSearchedPose(Points& fine, KeyFrame& frame, const TooN::SE3<float>& searched,
                                                      TooN::SE3<float>& pose, float& scale,
                                                      const std::vector<PointFlags>& before,
                                                      const std::array<int, kCounterCount>& countersBefore) {
    const auto inliersOf = [&fine] {
        int n = 0;
        for (const auto& p : fine) n += p->found && p->isInlier ? 1 : 0;
        return n;
    };
    int found = 0;
    for (const PointFlags& f : before) found += f.found ? 1 : 0;
    const int inliers = fineTracked ? inliersOf() : 0;
    if (fineTracked && static_cast<double>(inliers) >= kFineKeptShare * static_cast<double>(found)) return;
    // The fine stage went from the coarse stage's pose and kept few of its points: once more
    // from the pose the matches were searched around, and the attempt with more inliers stands.
    const std::vector<PointFlags> first = savePointFlags(fine);
    const std::array<int, kCounterCount> firstCounters = counters;
    restorePointFlags(fine, before);
    counters = countersBefore;
    TooN::SE3<float> again = searched;
    float againScale = 0.0f;
    if (calculatePose(fine, frame, again, false, &againScale) && inliersOf() > inliers) {
        pose = again;
        scale = againScale;
        fineTracked = true;
        return;
    }
    restorePointFlags(fine, first);
    counters = firstCounters;
    if (fineTracked) LKTracker::createKLTVerificationPatches(fine, frame, pose, 8);
}

void SlamDescriptorTracker::coarseAndFinePoseEstimation(Points& coarse, Points& fine, KeyFrame& frame) {
    const bool fixedObjectMap = trackMode == kObjectMapMode && !extendMap;
    std::vector<bool> savedFlags;
    if (fixedObjectMap) saveFoundFlags(coarse, savedFlags);
    // The pose the frame's descriptor matches were searched around (the prediction, or the
    // relocaliser's pose on a map's first frame).
    const TooN::SE3<float> searched = currentPose;
    TooN::SE3<float> poseA = currentPose;
    coarseTracked = calculatePose(coarse, frame, poseA, true);
    if (coarseTracked) currentPose = poseA;
    if (snapBackCount > 0) {
        for (const auto& p : fine)
            if (p->trackedByKLT) dropPoint(*p);
    }
    const std::vector<PointFlags> savedFine = savePointFlags(fine);
    const std::array<int, kCounterCount> savedCounters = counters;
    TooN::SE3<float> poseB = currentPose;
    float scale = 0.0f;
    fineTracked = calculatePose(fine, frame, poseB, false, &scale);
    // A map grown live has few coarse points (20 to 40 after it is found again), blurred by
    // their level; their pose can lead the fine stage to a wrong minimum. Found again in the
    // room, a relocalised pose near the truth was carried a sixth of the scene's depth off and
    // lost the fine stage, or frames later a tenth off with 25 of 59 flow-tracked points cast
    // out, and a key frame added there kept the way back off. On a turn, though, the coarse
    // pose is the nearer start, so it stays the first.
    if (extendMap && trackMode != kObjectMapMode && coarseTracked)
        retryFineFromSearchedPose(fine, frame, searched, poseB, scale, savedFine, savedCounters);
    if (fineTracked) {
        const FlowCheck check = flowAgreesWithPatches(fine, frame, poseB);
        if (check == FlowCheck::kRefused) {
            // Flow that left its points in a blurred, fast frame can agree with itself on a
            // wrong pose (frame 18 of a fast arc 5.8 degrees off with 83 of 125 points as
            // inliers): the frame's fine stage counts as failed. The frames after it are held
            // too: searched around a pose that flow had carried off, descriptor matches agreed
            // on one 15 degrees off two frames later.
            for (const auto& p : fine) dropPoint(*p);
            fineTracked = false;
            flowHold = kFlowHoldFrames;
        } else if (check == FlowCheck::kAgrees && flowHold > 0) {
            flowHold -= 1;
        }
    }
    if (fineTracked && scale != 0.0f && fixedObjectMap) reEvaluatePts(scale, coarse, poseB, savedFlags, frame);
    if (fineTracked) currentPose = poseB;
}

SlamDescriptorTracker::FlowCheck SlamDescriptorTracker::flowAgreesWithPatches(const Points& fine, KeyFrame& frame,
                                                                          const TooN::SE3<float>& pose) {
    if (!extendMap || trackMode == kObjectMapMode || configuration.EXTEND_MAP_VERIFY_KLT_POINTS || lowPowerMode)
        return FlowCheck::kAgrees;
    Points checked;
    for (const auto& p : fine)
        if (p->found && p->isInlier && p->trackedByKLT && p->verificationPatch.data != nullptr) checked.push_back(p);
    if (static_cast<int>(checked.size()) < kFlowPatchMinimum) return FlowCheck::kTooFew;
    struct Flags {
        bool found, isInlier, trackedByKLT;
    };
    std::vector<Flags> saved;
    saved.reserve(checked.size());
    for (const auto& p : checked) saved.push_back({p->found, p->isInlier, p->trackedByKLT});
    int levelCounts[4] = {};  // the check's own per-level counts, not kept
    LKVerificationConfiguration check;
    check.nccThreshold = 0.85;  // as the flow's points are checked when that is switched on
    check.patchSize = 8;
    check.border = 1;
    LKTracker::verifyKLTPoints(levelCounts, checked, frame, pose, check);
    int agreeing = 0;
    for (std::size_t i = 0; i < checked.size(); ++i) {
        agreeing += checked[i]->found ? 1 : 0;
        checked[i]->found = saved[i].found;
        checked[i]->isInlier = saved[i].isInlier;
        checked[i]->trackedByKLT = saved[i].trackedByKLT;
    }
    return static_cast<double>(agreeing) >= kFlowPatchShare * static_cast<double>(checked.size())
               ? FlowCheck::kAgrees
               : FlowCheck::kRefused;
}

void SlamDescriptorTracker::evaluatePoseEstimation(KeyFrame& frame) {
    const auto& c = counters;
    debugMessage = getTrackingDebugMessage(c[26] + c[27], c[22] + c[23], c[14] + c[15], c[18] + c[19], c[10] + c[11]) +
                   "\n" +
                   getTrackingDebugMessage(c[24] + c[25], c[20] + c[21], c[12] + c[13], c[16] + c[17], c[8] + c[9]);
    trackingState = fineTracked ? 1 : (coarseTracked ? 0 : -1);
    if (fineTracked) filterTrackingPose();

    if (firstRun) {
        if (fineTracked) trackingActive = true;
        else if (trackMode != kObjectMapMode) trackingActive = false;
        else trackingActive = coarseTracked && !extendMap;
    } else if (trackMode == kObjectMapMode && extendMap) {
        trackingActive = fineTracked;
    } else {
        trackingActive = coarseTracked ? true : fineTracked;
    }

    if (coarseTracked && !fineTracked && motionModel.meanMotion < kStillMotion && !extendMap) {
        const int before = snapBackCount++;
        if (before >= kSnapBackFrames) trackingActive = false;
    } else {
        snapBackCount = 0;
    }

    TooN::SE3<float> external;
    if (frame.hasExternalPose() && alignmentValid && !trackingActive && alignedExternalPose(frame, external)) {
        currentPose = external;
        fineTracked = false;
        coarseTracked = true;
        trackingActive = true;
        externalPoseFrames += 1;
    } else {
        externalPoseFrames = 0;
    }

    lastFrame = frame;
    if (!lowPowerMode && !firstRun) motionModel.update(currentPose);
    firstRun = false;
}

void SlamDescriptorTracker::filterTrackingPose() {
    if (!poseFilterOn) {
        poseHistory.clear();
        return;
    }
    TooN::Vector<6, float> v;
    v.slice<0, 3>() = currentPose.get_translation();
    v.slice<3, 3>() = PoseInertiaTerm::rotationVector(currentPose.get_rotation());
    if (!poseHistory.empty()) {
        const TooN::Vector<3, float> d = v.slice<3, 3>() - poseHistory.back().slice<3, 3>();
        if (std::sqrt(d * d) > 2.0f) poseHistory.clear();
    }
    poseHistory.push_back(v);
    TooN::Vector<6, float> filtered;
    if (poseFilter.applyFilter(poseHistory, filtered)) {
        currentPose = TooN::SE3<float>(TooN::SO3<float>::exp(filtered.slice<3, 3>()), filtered.slice<0, 3>());
    }
    if (poseHistory.size() >= 9) poseHistory.erase(poseHistory.begin());
}

bool SlamDescriptorTracker::alignedExternalPose(const KeyFrame& frame, TooN::SE3<float>& pose) const {
    if (!alignmentValid || !usableScale(metricScale) || !frame.hasExternalPose()) return false;
    const TooN::SE3<float>& E = frame.getExternalPose();
    if (!finite(E)) return false;
    const TooN::Matrix<3, 3, float> RE = E.get_rotation().get_matrix();
    const TooN::Matrix<3, 3, float> R = RE * alignmentRotation;
    const TooN::Vector<3, float> t =
        (E.get_translation() + RE * alignmentTranslation) / static_cast<float>(metricScale);
    const TooN::SE3<float> candidate(TooN::SO3<float>(R), t);
    if (!finite(candidate)) return false;
    pose = candidate;
    return true;
}

bool SlamDescriptorTracker::trackWithEPPPose(KeyFrame& frame) {
    TooN::SE3<float> p = currentPose;
    alignedExternalPose(frame, p);
    if (externalPoseFrames == 1) motionModel.reset();
    TooN::SE3<float> ignored = p;
    applyMotionFromMotionModel(frame, ignored);
    currentPose = p;
    alignmentFrames = 0;
    poseHistory.clear();
    selectTrackingPoints(currentPose, true);

    const float s = frame->imageScaleFactors[0];
    DescriptorMatching m;
    m.threshold = configuration.FIXED_MAP_MATCHING_THRESHOLD;
    m.ratio = configuration.FIXED_MAP_MATCHING_RATIO;
    m.radius = static_cast<int>(s * static_cast<float>(configuration.FIXED_MAP_MATCHING_RADIUS));
    m.fixedRange = configuration.FIXED_MAP_MATCHING_FIXED_RANGE;
    m.withMask = !firstRun && !extendMap;
    lastMatching = m;
    for (const auto& point : trackingPoints) {
        point->found = false;
        point->trackedByKLT = false;
    }
    SpatialKNNMatcher().matchSpatially(counters.data() + 16, frame, trackingPoints, true, m.radius, m.threshold,
                                       m.ratio, m.fixedRange, true, nullptr);
    TooN::SE3<float> estimate = currentPose;
    fineTracked = calculatePose(trackingPoints, frame, estimate, false);
    if (fineTracked) {
        currentPose = predictedPose = estimate;
        externalPoseFrames = 0;
        motionModel.update(estimate);
    } else {
        externalPoseFrames += 1;
        motionModel.reset();
    }
    lastFrame = frame;
    updateTargetState(frame);
    coarseTracked = false;
    fineTracked = trackingActive = externalPoseFrames < kExternalPoseFrames;
    return trackingActive;
}

void SlamDescriptorTracker::updateScaleAndTargetPose(KeyFrame& frame) {
    // The map's stored metric scale (its physical size; -1 when it has none).
    double stored = -1.0;
    {
        const MapReader reader(map);
        stored = map.physicalSize;
    }
    if (!usableScale(stored)) {
        if (fineTracked && externalPoseFrames == 0 && finite(frame.getExternalPose())) {
            scaleEstimator.addPosition(frame.getExternalPose().inverse(), currentPose);
            const double scale = scaleEstimator.calcScale();
            if (scaleEstimator.checkObservability(1e-4, 1e-5, 1e-4) && usableScale(scale)) metricScale = scale;
        }
        if (!usableScale(metricScale)) return;
    } else {
        metricScale = stored;
    }
    if (!fineTracked || externalPoseFrames != 0) {
        alignmentFrames = 0;
        return;
    }
    const int before = alignmentFrames++;
    if (before <= kAlignmentFrames) return;
    const TooN::SE3<float>& E = frame.getExternalPose();
    const TooN::Matrix<3, 3, float> REt = E.get_rotation().get_matrix().T();
    alignmentRotation = REt * currentPose.get_rotation().get_matrix();
    alignmentTranslation =
        REt * (static_cast<float>(metricScale) * currentPose.get_translation() - E.get_translation());
    alignmentValid = true;
}

}  // namespace ostrel
