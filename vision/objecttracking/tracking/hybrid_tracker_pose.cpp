// The hybrid tracker's pose steps: feature tracking, the coarse and fine joint estimates with
// the refinement, the verification of an external start, the platform alignment and the
// statistics.
#include <TooN/Cholesky.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "vision/config/inspector/map_inspector.h"
#include "vision/config/statistics/internal_stats.h"
#include "vision/map/container/map_access.h"
#include "vision/objecttracking/edge_model.h"
#include "vision/objecttracking/tracking/hybrid_tracker.h"
#include "vision/objecttracking/tracking/pose_derivatives.h"
#include "vision/objecttracking/tracking/target_state_matrices.h"
#include "vision/recognition/spatial/spatial_knn_matcher.h"
#include "vision/slam/points/lk_tracker.h"
#include "vision/slam/statistics_pose.h"

namespace ostrel {

namespace {

using Options = JointFeatureEdgeOptimizer::OptimizerOptions;

TooN::Vector<6, float> placementSample(const TooN::SE3<float>& pose) {
    const TooN::Vector<3, float> w = posederivatives::rotationVector(pose.get_rotation());
    const TooN::Vector<3, float>& t = pose.get_translation();
    return TooN::makeVector(t[0], t[1], t[2], w[0], w[1], w[2]);
}

std::mutex& featureMarksMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

void HybridTracker::trackFeaturePoints(std::vector<std::shared_ptr<SDTrackingPoint>>& points, KeyFrame& frame,
                                       KeyFrame& previousFrame) {
    for (const std::shared_ptr<SDTrackingPoint>& point : points) point->found = point->isInlier;

    std::vector<std::shared_ptr<SDTrackingPoint>> followed;
    if (poseFoundLastFrame && previousFrame.get() != nullptr) {
        for (const std::shared_ptr<SDTrackingPoint>& point : points)
            if (point->isInlier) followed.push_back(point);
        LKConfiguration options;
        options.klt.windowSize = 12;
        options.klt.maxIterations = configuration.KLT_MAX_ITERATIONS;
        options.klt.epsilon = configuration.KLT_EPSILON;
        options.klt.minEigExp = configuration.KLT_MIN_EIG_EXP;
        options.klt.minDetExp = configuration.KLT_MIN_DET_EXP;
        options.klt.stepSize = configuration.KLT_STEP_SIZE;
        options.selectLevelByDistance = true;
        options.searchRadius = 60;
        options.minBorder = 1;
        options.margin = 3;
        options.calcTargetOffset = false;
        LKTracker::trackPointsByLK(kltCounts.data(), followed, previousFrame, frame, currentPose, options);
    } else {
        // Nothing was followed from the last frame: a position found there does not hold here.
        for (const std::shared_ptr<SDTrackingPoint>& point : points) point->found = false;
    }
    LKVerificationConfiguration verification;
    verification.nccThreshold = static_cast<double>(configuration.KLT_VERI_THRES);
    verification.patchSize = kPatchSize;
    verification.border = 1;
    LKTracker::verifyKLTPoints(kltCounts.data(), followed, frame, currentPose, verification);

    std::vector<std::shared_ptr<SDTrackingPoint>> unmatched;
    for (const std::shared_ptr<SDTrackingPoint>& point : points)
        if (!point->found) unmatched.push_back(point);
    // The matcher marks the features it matches used, so that each serves one point; the marks
    // are taken back afterwards. Left on the frame, they took those features from a second
    // tracker of the object run on the same frame (another engine's on another thread, or the
    // frame a start was found on, which both trackers began with): it lost the object on its
    // first frame. The lock keeps two trackers from marking one frame's features at once.
    std::lock_guard marking(featureMarksMutex());
    unmarkedFeatures.clear();
    for (const std::shared_ptr<FeaturePoint>& feature : frame->featurePoints)
        if (feature && !feature->flag) unmarkedFeatures.push_back(feature.get());
    SpatialKNNMatcher().matchSpatially(matchCounts.data(), frame, unmatched, true, configuration.MATCHING_RADIUS,
                                       configuration.MATCHING_THRESHOLD, configuration.MATCHING_RATIO,
                                       configuration.MATCHING_FIXED_RANGE, true, nullptr);
    for (FeaturePoint* feature : unmarkedFeatures) feature->flag = false;
}

float HybridTracker::levelRatioOf(const GradientMatchImage& image) {
    if (image.levels.size() < 2 || image.levels[1].magnitude.width <= 0) return 0.0f;
    return static_cast<float>(image.levels[0].magnitude.width) / static_cast<float>(image.levels[1].magnitude.width);
}

Options HybridTracker::firstOptimizationOptions(bool coarse, float levelRatio) const {
    const float h = coarse ? levelRatio : 0.0f;
    float strictness = configuration.MODEL_BASED_ABORT_STRICTNESS;
    bool gridCheck = false;
    if (coarse && fallbackCounter >= 1) strictness += 0.1f;
    if (!coarse && externalInitialization && verificationCount >= 1 && verificationCount <= 4) {
        strictness += 0.3f;
        gridCheck = true;
    }
    const float t = std::clamp(strictness, 0.5f, 2.0f);

    Options o;
    o.featureEstimator = EstimatorTukey;
    o.featureSigmaParameter = configuration.CHI_ADAPTIVE;
    o.featureSigmaStart = h + 2.0f * configuration.FEATURE_SIGMA_FIXED;
    o.featureSigmaEnd = h + configuration.FEATURE_SIGMA_FIXED;
    o.featuresFineLevelsOnly = false;
    o.edgeEstimator = EstimatorTukey;
    o.edgeSigmaParameter = configuration.CHI_ADAPTIVE;
    o.edgeSigmaStart = h + 2.0f * configuration.EDGE_SIGMA_FIXED;
    o.edgeSigmaEnd = h + configuration.EDGE_SIGMA_FIXED;
    o.orientationWeight = configuration.EDGE_LAMBDA;
    o.searchDistance = 30.0f;
    o.tangentTolerance = configuration.SLIDING_EDGE_DIST;
    o.edgeTermWeight = configuration.EDGE_TERM_WEIGHT;
    o.edgeMatchingLevel = coarse ? 1 : 0;
    o.subPixelEdges = true;
    o.rematchSteps = 4;
    o.maximumIterations = 20;
    o.annealingSteps = 6;
    o.scaleJacobians = true;
    o.startFromGivenPose = true;
    o.annealedSigma = false;
    o.validate = true;
    o.useInertia = false;
    o.initialRadius = 10000.0f;
    o.maximumRejectedSteps = 0;
    o.minimumCount = 16;
    o.minimumEdgeInlierRatio = t / 2.0f;
    o.inlierCostFactor = 0.25f / t;
    o.gridCheck = gridCheck;
    // A negative setting switches the test off; the radius is a usable length (initTracking).
    o.maximumDistance = configuration.MODEL_BASED_MAX_TRACKING_DISTANCE * objectScale.bSphereRadius;
    o.debug = false;
    return o;
}

bool HybridTracker::calculatePose(std::vector<std::shared_ptr<SDTrackingPoint>>& points,
                                  std::vector<std::shared_ptr<EdgeTrackingPoint>>& edges, GradientMatchImage& image,
                                  CameraModel_<float>& camera, bool coarse) {
    optimizer.setCurrentFrame(points, image, edges, camera);
    if (firstRun) optimizer.initialize(camera, currentPose);
    if (!optimizer.initialised) return false;

    const float levelRatio = levelRatioOf(image);
    const Options first = firstOptimizationOptions(coarse, levelRatio);

    bool firstSucceeded = false;
    if (coarse) {
        Options options = first;
        TooN::SE3<float> pose = currentPose;
        firstSucceeded = optimizer.optimize(pose, options);
        totalIterations += optimizer.iterations;
        initialSigma = std::max(optimizer.initialFeatureSigma, optimizer.initialEdgeSigma);
        initialCost = optimizer.initialCost;
        if (firstSucceeded) {
            currentPose = pose;
            sigmaLimit = carriedSigma(std::max(optimizer.currentFeatureSigma, optimizer.currentEdgeSigma));
        }
    }

    Options second = first;
    second.annealedSigma = true;
    second.featuresFineLevelsOnly = !coarse;
    const float widen = coarse && firstSucceeded ? 0.0f : levelRatio;
    second.featureSigmaEnd = std::min(first.featureSigmaEnd, sigmaLimit);
    second.edgeSigmaEnd = std::min(first.edgeSigmaEnd, sigmaLimit);
    second.featureSigmaStart = std::min(first.featureSigmaStart, sigmaLimit) + widen;
    second.edgeSigmaStart = std::min(first.edgeSigmaStart, sigmaLimit) + widen;
    TooN::SE3<float> pose = currentPose;
    const bool secondSucceeded = optimizer.optimize(pose, second);
    totalIterations += optimizer.iterations;
    if (secondSucceeded) {
        currentPose = pose;
        finalCost = optimizer.currentCost;
        averageInlierCost = optimizer.averageEdgeInlierCost;
        sigmaLimit = std::min(sigmaLimit, std::max(optimizer.currentFeatureSigma, optimizer.currentEdgeSigma));
        if (!coarse) {
            optimizer.setLastFramePose(currentPose);
            refinePose(points, edges, image, camera);
        }
    }
    return secondSucceeded || (coarse && firstSucceeded);
}

void HybridTracker::shiftPredictionByFoundPoints(const CameraModel_<float>& camera) {
    std::vector<float>& dx = shiftScratchX;
    std::vector<float>& dy = shiftScratchY;
    dx.clear();
    dy.clear();
    for (const std::shared_ptr<SDTrackingPoint>& point : frameFeaturePoints) {
        if (!point->found || !point->projectPoint(currentPose, camera)) continue;
        const TooN::Vector<2, float> d = point->pixFound - point->pixProjected;
        dx.push_back(d[0]);
        dy.push_back(d[1]);
    }
    if (dx.size() < kMinimumFeatureInliers) return;
    const TooN::Vector<3, float> centre = currentPose * objectScale.bSphereCenter;
    if (!(centre[2] > 0.0f) || !(camera.cameraParams[0] > 0.0f) || !(camera.cameraParams[1] > 0.0f)) return;
    // The median: points matched to the wrong place do not move it.
    const auto median = [](std::vector<float>& v) {
        const auto middle = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
        std::nth_element(v.begin(), middle, v.end());
        return *middle;
    };
    const float shiftX = median(dx), shiftY = median(dy);
    if (!std::isfinite(shiftX) || !std::isfinite(shiftY)) return;
    if (!predictionShiftWanted(motionModel.historyCount, std::hypot(shiftX, shiftY))) return;
    // The turn that takes the ray through the object's centre to the ray through the pixel the
    // shift moves it to (to first order in the lens's distortion).
    const TooN::Vector<3, float> from = centre / centre[2];
    const TooN::Vector<3, float> to =
        from + TooN::makeVector(shiftX / camera.cameraParams[0], shiftY / camera.cameraParams[1], 0.0f);
    currentPose = TooN::SE3<float>(TooN::SO3<float>(from, to), TooN::makeVector(0.0f, 0.0f, 0.0f)) * currentPose;
}

bool HybridTracker::predictionShiftWanted(int historyCount, float disagreementPixels) {
    return historyCount < kShiftedPredictionHistory || disagreementPixels > kPredictionDisagreementPixels;
}

float HybridTracker::carriedSigma(float reached) const {
    // A NaN scale gives the floor too.
    return reached > configuration.REFINE_SIGMA ? reached : configuration.REFINE_SIGMA;
}

Options HybridTracker::refinementOptions() const {
    Options o;
    o.featureEstimator = EstimatorTukey;
    o.edgeEstimator = EstimatorTukey;
    o.featureSigmaParameter = 1.4826f;
    o.edgeSigmaParameter = 1.4826f;
    o.featureSigmaStart = o.edgeSigmaStart = std::max(configuration.REFINE_SIGMA, sigmaLimit - 1.0f);
    o.featureSigmaEnd = o.edgeSigmaEnd = configuration.REFINE_SIGMA;
    o.featuresFineLevelsOnly = true;
    o.orientationWeight = configuration.EDGE_LAMBDA;
    o.searchDistance = 30.0f;
    o.tangentTolerance = configuration.SLIDING_EDGE_DIST;
    o.edgeTermWeight = configuration.EDGE_TERM_WEIGHT;
    o.edgeMatchingLevel = 0;
    o.rematchSteps = -1;
    o.maximumIterations = 10;
    o.annealingSteps = 4;
    o.scaleJacobians = true;
    o.startFromGivenPose = true;
    o.annealedSigma = true;
    o.validate = false;
    o.useInertia = true;
    o.initialRadius = 10000.0f;
    o.maximumRejectedSteps = 0;
    o.minimumCount = 16;
    o.minimumEdgeInlierRatio = 0.5f;
    o.inlierCostFactor = 0.35f;
    o.gridCheck = false;
    o.maximumDistance = -1.0f;
    o.debug = false;
    return o;
}

bool HybridTracker::refinementAccepted(const TooN::SE3<float>& current, const TooN::SE3<float>& refined) {
    const TooN::Vector<6, float> a = current.ln(), b = refined.ln();
    const TooN::Vector<3, float> rhoA = a.slice<0, 3>(), rhoB = b.slice<0, 3>();
    const TooN::Vector<3, float> omegaA = a.slice<3, 3>(), omegaB = b.slice<3, 3>();
    const float change = std::sqrt((rhoA - rhoB) * (rhoA - rhoB) / (rhoA * rhoA) + (omegaA - omegaB) * (omegaA - omegaB));
    return change <= kRefinementMaxChange;
}

void HybridTracker::refinePose(std::vector<std::shared_ptr<SDTrackingPoint>>& points,
                               std::vector<std::shared_ptr<EdgeTrackingPoint>>& edges, GradientMatchImage& image,
                               CameraModel_<float>& camera) {
    refinementFeaturePoints.clear();
    refinementEdgePoints.clear();
    for (const std::shared_ptr<SDTrackingPoint>& point : points)
        if (point->isInlier) refinementFeaturePoints.push_back(point);
    for (const std::shared_ptr<EdgeTrackingPoint>& point : edges)
        if (point->isInlier) refinementEdgePoints.push_back(point);
    optimizer.setCurrentFrame(refinementFeaturePoints, image, refinementEdgePoints, camera);
    Options options = refinementOptions();
    TooN::SE3<float> pose = currentPose;
    if (optimizer.optimize(pose, options) && refinementAccepted(currentPose, pose)) currentPose = pose;
}

float HybridTracker::featureCornerUncertainty(const CameraModel_<float>& camera) {
    uncertaintyFeaturePoints.clear();
    keptPointFlags.clear();
    for (const std::shared_ptr<SDTrackingPoint>& point : frameFeaturePoints) {
        keptPointFlags.push_back(static_cast<std::uint8_t>((point->found ? 1 : 0) | (point->isInlier ? 2 : 0)));
        if (point->found && point->isInlier) uncertaintyFeaturePoints.push_back(point);
    }
    // No step is taken: the optimiser only evaluates the feature term at the pose, with unscaled
    // rows (no edges: their term is not even matched).
    uncertaintyOptimizer.initialize(camera, currentPose);
    uncertaintyOptimizer.setCurrentFrame(uncertaintyFeaturePoints, gradientMatchImage, noEdgePoints, camera);
    Options options = refinementOptions();
    options.useInertia = false;
    options.scaleJacobians = false;
    options.maximumIterations = 0;
    options.minimumCount = 0;
    TooN::SE3<float> pose = currentPose;
    uncertaintyOptimizer.optimize(pose, options);
    std::size_t k = 0;
    for (const std::shared_ptr<SDTrackingPoint>& point : frameFeaturePoints) {
        point->found = (keptPointFlags[k] & 1) != 0;
        point->isInlier = (keptPointFlags[k++] & 2) != 0;
    }

    constexpr float kUndetermined = std::numeric_limits<float>::infinity();
    TooN::Matrix<6, 6, double> H = TooN::Zeros;
    double weightedSquares = 0.0;
    int rows = 0;
    const JointFeatureEdgeOptimizer::TermArrays& arrays = uncertaintyOptimizer.features;
    const std::size_t n = std::min({arrays.residuals.size(), arrays.weights.size(), arrays.jacobians.size()});
    for (std::size_t i = 0; i < n; ++i) {
        const double w = arrays.weights[i];
        if (!(w > 0.0)) continue;
        const TooN::Vector<6, float>& J = arrays.jacobians[i];
        for (int a = 0; a < 6; ++a)
            for (int b = 0; b < 6; ++b) H(a, b) += w * J[a] * J[b];
        weightedSquares += w * arrays.residuals[i] * arrays.residuals[i];
        ++rows;
    }
    if (rows <= 12) return kUndetermined;
    TooN::Cholesky<6, double> cholesky(H);
    if (!(cholesky.determinant() > 0.0)) return kUndetermined;
    const TooN::Matrix<6, 6, double> covariance = cholesky.get_inverse() * (weightedSquares / (rows - 6));

    // Each corner's pixel rows by central differences of the step exp(delta) * pose, as the
    // optimiser's rows are taken.
    const auto pixel = [&](const TooN::SE3<float>& at, const TooN::Vector<3, float>& corner) {
        const TooN::Vector<3, float> p = at * corner;
        return TooN::makeVector(static_cast<double>(camera.cameraParams[0]) * p[0] / p[2],
                                static_cast<double>(camera.cameraParams[1]) * p[1] / p[2]);
    };
    constexpr float kStep = 1e-4f;
    const MeshScale& s = objectScale;
    double worst = 0.0;
    for (int c = 0; c < 8; ++c) {
        const TooN::Vector<3, float> corner =
            TooN::makeVector((c & 1) ? s.xMax : s.xMin, (c & 2) ? s.yMax : s.yMin, (c & 4) ? s.zMax : s.zMin);
        if (!((currentPose * corner)[2] > 0.0f)) return kUndetermined;
        TooN::Matrix<2, 6, double> rowsOfCorner;
        for (int a = 0; a < 6; ++a) {
            TooN::Vector<6, float> d = TooN::Zeros;
            d[a] = kStep;
            rowsOfCorner.T()[a] = (pixel(TooN::SE3<float>::exp(d) * currentPose, corner) -
                                   pixel(TooN::SE3<float>::exp(-d) * currentPose, corner)) /
                                  (2.0 * kStep);
        }
        const TooN::Matrix<2, 2, double> spread = rowsOfCorner * covariance * rowsOfCorner.T();
        worst = std::max(worst, spread(0, 0) + spread(1, 1));
    }
    const float deviation = static_cast<float>(std::sqrt(worst));
    return std::isfinite(deviation) ? deviation : kUndetermined;
}

bool HybridTracker::verifyPoseWithFeatures(KeyFrame& frame, const TooN::SE3<float>& pose) const {
    std::vector<std::shared_ptr<SDTrackingPoint>> points;
    {
        const MapReader reader(map);
        // How far the camera is from the object, at least its radius.
        const TooN::Vector<3, float> centre = pose * objectScale.bSphereCenter;
        const float r = objectScale.bSphereRadius;
        const float distance = std::sqrt(centre * centre);
        const float D = r > 0.0f ? std::max(distance / r, 1.0f) * r : distance;
        const TooN::Vector<3, float> axis = pose.get_rotation().get_matrix()[2];
        const CameraModel_<float>& camera = frame->cameraModel;

        std::map<int, std::shared_ptr<SDTrackingPoint>> collected;
        std::set<int> dropped;
        for (const KeyFrame& keyFrame : reader.getKeyFrames()) {
            if (!reader.hasKeyFrame(keyFrame)) continue;
            const TooN::SE3<float>& kfPose = keyFrame.getCamFromWorld();
            const TooN::Matrix<3, 3, float> R = kfPose.get_rotation().get_matrix();
            if (R[2] * axis <= 0.866025f) continue;  // views more than 30 degrees apart
            const TooN::Vector<3, float> kfCentre = -(kfPose.get_rotation().inverse() * kfPose.get_translation());
            const TooN::Vector<3, float> c = pose * kfCentre;
            const float across = 0.5f * D;
            const float along = c[2] > 0.0f ? D : 1.5f * D;
            if ((c[0] * c[0] + c[1] * c[1]) / (across * across) + c[2] * c[2] / (along * along) > 1.0f) continue;
            const TooN::Vector<3, float> kfRotation =
                posederivatives::rotationVector(kfPose.get_rotation().inverse());
            for (const auto& [mapPoint, measurement] : reader.getMeasurements(keyFrame)) {
                if (mapPoint.get() == nullptr || mapPoint->bad || !mapPoint->isInitialized) continue;
                const int id = static_cast<int>(mapPoint.index);
                if (dropped.contains(id)) continue;
                auto at = collected.find(id);
                if (at == collected.end()) {
                    auto point = std::make_shared<SDTrackingPoint>(mapPoint);
                    point->sceneLevel = mapPoint.getSourceLevel();
                    point->found = false;
                    point->worldPos = mapPoint.getWorldPos();
                    if (!point->projectPoint(pose, camera)) {
                        dropped.insert(id);
                        continue;
                    }
                    at = collected.emplace(id, std::move(point)).first;
                }
                DescriptorWithWorldPos descriptor;
                descriptor.descriptor = measurement.desc;
                descriptor.worldPos = kfCentre;
                descriptor.rotation = kfRotation;
                descriptor.level = measurement.level;
                descriptor.angle = measurement.orientation;
                at->second->addMeasDescriptor(descriptor);
            }
        }
        points.reserve(collected.size());
        for (auto& entry : collected) points.push_back(std::move(entry.second));
    }
    if (points.size() < kVerificationMinPoints) return true;

    std::array<int, 4> counts{};
    SpatialKNNMatcher().matchSpatially(counts.data(), frame, points, true, 12, 80, 0.9f, true, false, nullptr);
    int good = 0;
    for (const std::shared_ptr<SDTrackingPoint>& point : points) {
        if (!point->found || point->sceneLevel > 1) continue;
        const TooN::Vector<2, float> d = point->pixFound - point->pixProjected;
        if (d * d <= 4.0f) ++good;
    }
    const int matched = counts[0] + counts[1];
    const float ratio = matched > 0 ? static_cast<float>(good) / static_cast<float>(matched) : 0.0f;
    return good > 5 && ratio >= 0.1f;
}

void HybridTracker::updateScaleAndTargetPose(KeyFrame& frame) {
    {
        const MapReader reader(map);
        // The stored metric scale, unless it is unset (-1) or no length at all.
        if (std::isfinite(map.physicalSize) && map.physicalSize > 0.0) mapScale = map.physicalSize;
    }
    const TooN::SE3<float>& external = frame.getExternalPose();
    const bool learn = bothPassesTracked && fallbackCounter == 0;
    if (learn && scaleEstimator.addPosition(external.inverse(), currentPose)) {
        const double scale = scaleEstimator.calcScale();
        if (scaleEstimator.checkObservability(1e-4, 1e-5, 1e-4)) estimatedScale = scale;
    }
    if (std::isfinite(estimatedScale) && estimatedScale > 0.0 &&
        (!mapScaleKnown() || std::fabs((mapScale - estimatedScale) / mapScale) > kScaleTolerance))
        mapScale = estimatedScale;
    if (!mapScaleKnown()) return;

    const float s = static_cast<float>(mapScale);
    const TooN::SE3<float> placement =
        external.inverse() * TooN::SE3<float>(currentPose.get_rotation(), s * currentPose.get_translation());
    if (!learn) {
        alignmentHistory.clear();
        return;
    }
    alignmentHistory.push_back(placementSample(placement));
    TooN::Vector<6, float> mean = TooN::Zeros;
    for (const TooN::Vector<6, float>& sample : alignmentHistory) mean += sample;
    mean /= static_cast<float>(alignmentHistory.size());
    if (alignmentHistory.size() > kAlignmentHistory) alignmentHistory.erase(alignmentHistory.begin());

    const TooN::Vector<6, float> stored = placementSample(alignment);
    const TooN::Vector<3, float> dt = stored.slice<0, 3>() - mean.slice<0, 3>();
    const TooN::Vector<3, float> dw = stored.slice<3, 3>() - mean.slice<3, 3>();
    const TooN::Vector<3, float> meanT = mean.slice<0, 3>();
    const float scale = std::sqrt(meanT * meanT) + 1e-9f;
    const float deviation = std::sqrt(dt * dt / (scale * scale) + dw * dw);
    if (deviation >= kAlignmentTolerance) {
        const TooN::Vector<3, float> w = mean.slice<3, 3>();
        alignment = TooN::SE3<float>(posederivatives::orthonormalisedRows(TooN::SO3<float>::exp(w).get_matrix()), meanT);
        alignmentValid = true;
    }
}

void HybridTracker::updateInternalStats(InternalStats& stats) {
    if (stats.frameData.empty()) stats.frameData.emplace_back();
    stats::TargetStats_Hybrid record(uniqueTargetName, index);
    record.curPose = statisticsPose(currentPose);
    record.curValid = tracked ? 1 : 0;
    record.curIterations = totalIterations;
    record.curSigmaBegin = initialSigma;
    record.curSigmaEnd = sigmaLimit;
    record.curCostBegin = initialCost;
    record.curCostEnd = finalCost;
    record.curAvgInlierCost = averageInlierCost;
    record.curTrackerRuntime = trackerTime;
    record.curAttemptedFeature = static_cast<int>(frameFeaturePoints.size());
    record.curAttemptedEdge = static_cast<int>(frameEdgePoints.size());
    record.curAttempted = record.curAttemptedFeature + record.curAttemptedEdge;

    // The per-point list: feature points first, then edge points (the record has no kind).
    std::vector<stats::TrackPoint_2d> entries;
    entries.reserve(frameFeaturePoints.size() + frameEdgePoints.size());
    const auto add = [&entries](const TrackingPoint& point, int& found, int& inliers) {
        stats::TrackPoint_2d entry;
        const TooN::Vector<2, float>& at = point.found ? point.pixFound : point.pixProjected;
        entry.x = at[0];
        entry.y = at[1];
        entry.sceneLevel = point.sceneLevel;
        entry.found = point.found;
        entry.isInlier = point.isInlier;
        entries.push_back(entry);
        found += point.found ? 1 : 0;
        inliers += point.isInlier ? 1 : 0;
    };
    for (const std::shared_ptr<SDTrackingPoint>& point : frameFeaturePoints)
        add(*point, record.curFoundFeature, record.curInlierFeature);
    for (const std::shared_ptr<EdgeTrackingPoint>& point : frameEdgePoints)
        add(*point, record.curFoundEdge, record.curInlierEdge);
    record.curFound = record.curFoundFeature + record.curFoundEdge;
    record.curInlier = record.curInlierFeature + record.curInlierEdge;
    stats::TargetStats::setTrackPoints(statisticsKey(), std::move(entries));

    stats::FrameDataEntry::_userMessage =
        tracked ? "Tracking inl:" + std::to_string(record.curInlierFeature) + " FPts, " +
                      std::to_string(record.curInlierEdge) + " EPts"
                : std::string("Target lost.\n");
    stats.frameData.back().targetsHybrid.push_back(std::move(record));

    if (!started) return;
    if (edgeModel) edgeModel->updateInternalStats(stats, name);
    if (stats.pointCloudEvolution.empty()) {
        const MapReader reader(map);
        MapInspector(map, stats, {});
    }
}

}  // namespace ostrel
