// The hybrid object tracker's life cycle and per-frame sequence; the pose steps it calls are in
// hybrid_tracker_pose.cpp.
#include "vision/objecttracking/tracking/hybrid_tracker.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "sdk/foundation/camera_frame.h"
#include "gpu/gpu_error.h"
#include "vision/config/statistics/target_stats.h"
#include "vision/map/container/map_access.h"
#include "vision/objecttracking/edge_model.h"
#include "vision/objecttracking/tracking/target_state_matrices.h"
#include "vision/slam/init_result.h"
#include "vision/slam/points/lk_tracker.h"

namespace ostrel {

namespace {

bool sameLogarithm(const TooN::SE3<float>& a, const TooN::SE3<float>& b) {
    const TooN::Vector<6, float> la = a.ln(), lb = b.ln();
    for (int i = 0; i < 6; ++i)
        if (la[i] != lb[i]) return false;
    return true;
}

std::string mapNameOf(const Map& map) {
    const std::string stored = MapReader(map).getName();
    return stored.empty() ? "hybrid" : stored;
}

// The tracker's own copy: its renderer, and with it the GL context, belongs to this tracker
// alone, so that trackers of one map can run on different threads.
std::shared_ptr<EdgeModel> edgeModelOf(const Map& map) {
    const MapReader reader(map);
    return map.edgeModel ? map.edgeModel->detachedCopy() : nullptr;
}

}  // namespace

HybridTracker::HybridTracker(Map& objectMap, bool mapperFlag, int trackerIndex,
                             std::shared_ptr<Image<unsigned char>> mask,
                             std::shared_ptr<norvaso::sdk::Rectangle<int>> region)
    : map(objectMap),
      name(mapNameOf(objectMap)),
      index(trackerIndex),
      uniqueTargetName(name + "_" + std::to_string(trackerIndex)),
      edgeModel(edgeModelOf(objectMap)),
      manager(objectMap),
      selector(manager, std::move(mask), std::move(region)),
      mapper(objectMap, &manager, mapperFlag, trackerIndex) {
    targetState.quality = -1;
    manager.trackMode = SDTrackingPointManager::kObjectMapMode;
    mapper.refreshMapInfo();
    reset();
}

HybridTracker::~HybridTracker() {
    // The mapper's tasks refresh the manager: stop them before the members go.
    mapper.resetAndStopMapping();
    stats::TargetStats::dropTrackPoints(statisticsKey());
}

void HybridTracker::init(int width, int height, const norvaso::sdk::ColorCameraFrameMetadata& metadata) {
    CameraModel_<float> camera;
    camera.setupCameraWithMetadata(width, height, metadata);
    selector.setCameraModel(camera, 1.0f);
    // A negative size is the engine's misuse; the edge model refuses it and keeps its state.
    if (edgeModel && width >= 0 && height >= 0) edgeModel->init(width, height, camera);
    // A renderer that cannot draw would leave every model edge invisible: the object would be
    // lost on every frame with nothing said.
    if (edgeModel && edgeModel->renderer && !edgeModel->renderer->systemReady()) {
        gpuStatus_ = norvaso::sdk::CallStatus(
            false, norvaso::gpu::gpuError(norvaso::gpu::GpuErrorCode::ContextCreation,
                                          "the edge renderer of " + uniqueTargetName + " has no GPU context"));
    }
}

void HybridTracker::initTracking(InitResult& result) {
    externalInitialization = result.type != 3;
    if (externalInitialization)
        startPose = result.pose;
    else
        predictedPose = result.pose;
    tracked = false;
    poseFoundLastFrame = false;
    started = true;
    prepared = false;
    firstRun = true;
    active = true;
    bothPassesTracked = false;
    fallbackCounter = 0;
    trackedFrameCount = 0;
    verificationCount = 0;
    verificationHistory.clear();
    {
        const MapReader reader(map);
        if (edgeModel && edgeModel->mesh) objectScale = edgeModel->mesh->usableMeshScale();
    }
    updateTargetState(result.keyFrame.get());
}

void HybridTracker::prepareForNextFrame(const Layer<unsigned char>&) {
    if (!started) return;
    if (!active) {
        trackerTime = 0.0;
        return;
    }
    if (tracked || verificationCount >= 1) {
        predictedPose = currentPose;
        motionModel.apply(predictedPose, 0, 1);
    } else {
        firstRun = true;
        if (externalInitialization) {
            // Still waiting at the start pose: the selection and the pass of the last frame stand.
            if (prepared && sameLogarithm(predictedPose, startPose)) {
                predictedPose = startPose;
                return;
            }
            predictedPose = startPose;
        }
    }
    if (edgeModel) edgeModel->prepareProjectedLineModel(predictedPose);
    selector.updateSelection(predictedPose, firstRun ? kFirstRunSelectionFlags : kSelectionFlags, firstRun);
    frameFeaturePoints = selector.selectedPoints;
    prepared = true;
    trackerTime = 0.0;
}

bool HybridTracker::run(KeyFrame& frame) {
    if (!started) return false;
    if (!prepared) return active;
    if (!gpuStatus_.success) {
        // Nothing to match edges with: lost, as any failed frame (an external start keeps waiting).
        tracked = false;
        active = externalInitialization;
        if (!externalInitialization) reset();
        updateTargetState(&frame);
        lastFrame = frame;
        return active;
    }
    resetTrackStats();
    CameraModel_<float> camera = frame->cameraModel;
    selector.setCameraModel(camera, 1.0f);
    if (edgeModel) edgeModel->cameraModel = camera;
    const bool alignmentValidAtStart = alignmentValid;
    const bool platformPose = frame.hasExternalPose() && alignmentValid && mapScaleKnown();

    if (platformPose && fallbackCounter != 0) predictedPose = calcTargetFromExternalPose(frame);
    currentPose = predictedPose;
    trackFeaturePoints(frameFeaturePoints, frame, lastFrame);
    if (poseFoundLastFrame) shiftPredictionByFoundPoints(camera);
    findModelEdges(frame);
    const bool coarse = calculatePose(frameFeaturePoints, frameEdgePoints, gradientMatchImage, camera, true);
    if (coarse)
        for (const std::shared_ptr<EdgeTrackingPoint>& point : frameEdgePoints) point->projectPoint(currentPose, camera);
    const bool fine = calculatePose(frameFeaturePoints, frameEdgePoints, gradientMatchImage, camera, false);
    // Edges alone are no proof where the map expects texture (see kTexturedSelection), and feature
    // inliers that carry the pose must determine it; or the feature inliers pin the pose down on
    // their own (featuresDetermineThePose).
    float uncertainty = std::numeric_limits<float>::quiet_NaN();
    const auto cornerUncertainty = [&] {
        if (std::isnan(uncertainty)) uncertainty = featureCornerUncertainty(camera);
        return uncertainty;
    };
    tracked = fine && ((featureSupported() &&
                        (!featuresCarryThePose() || cornerUncertainty() <= kMaximumCornerUncertaintyPixels)) ||
                       (featuresDetermineThePose() && cornerUncertainty() <= kDeterminedCornerUncertaintyPixels));
    bothPassesTracked = coarse && tracked;
    fallbackCounter = tracked ? 0 : fallbackCounter + 1;

    if (!tracked && platformPose && trackedFrameCount >= kFallbackMinTrackedFrames &&
        fallbackCounter <= kMaxFallbackFrames) {
        currentPose = calcTargetFromExternalPose(frame);
        tracked = true;
        if (fallbackCounter == 1) motionModel.reset();
    }
    poseFoundLastFrame = tracked;

    if (tracked) {
        active = true;
        LKTracker::createKLTVerificationPatches(frameFeaturePoints, frame, currentPose, kPatchSize);
        mapper.requestUpdateSlidingWindow(currentPose);
        ++trackedFrameCount;
        if (!firstRun && !(alignmentValidAtStart && fallbackCounter == 1)) motionModel.update(currentPose);
        firstRun = false;
    } else {
        active = externalInitialization;
        if (externalInitialization)
            restartVerification();
        else
            reset();
    }

    if (tracked && externalInitialization && verificationCount < kVerificationFrames) {
        ++verificationCount;
        tracked = false;  // not reported while it is being verified
        recordVerification(verifyPoseWithFeatures(frame, currentPose));
    }

    updateTargetState(&frame);
    lastFrame = frame;
    return active;
}

bool HybridTracker::featureSupported() const {
    const std::size_t selected = frameFeaturePoints.size();
    if (selected < kTexturedSelection) return true;
    // A point not found keeps the inlier flag of the frame that found it: it counts for nothing.
    std::size_t found = 0, inliers = 0;
    for (const std::shared_ptr<SDTrackingPoint>& point : frameFeaturePoints) {
        found += point->found ? 1 : 0;
        inliers += point->found && point->isInlier ? 1 : 0;
    }
    const std::size_t edges = frameEdgePoints.size();
    std::size_t edgeInliers = 0;
    for (const std::shared_ptr<EdgeTrackingPoint>& point : frameEdgePoints)
        edgeInliers += point->found && point->isInlier ? 1 : 0;
    const auto atLeast = [](std::size_t part, double share, std::size_t whole) {
        return static_cast<double>(part) >= share * static_cast<double>(whole);
    };
    const bool enoughEdges = edges >= kStrongEdgeMinimumPoints;
    if (enoughEdges && atLeast(edgeInliers, kStrongEdgeInlierShare, edges))
        return inliers >= kStrongEdgeMinimumFeatureInliers;
    if (inliers < kMinimumFeatureInliers) return false;
    if (atLeast(inliers, firstRun ? kFirstRunFeatureInlierShare : kMinimumFeatureInlierShare, selected)) return true;
    return atLeast(inliers, kFoundInlierShare, found) && enoughEdges &&
           atLeast(edgeInliers, kFittingEdgeInlierShare, edges);
}

bool HybridTracker::featuresDetermineThePose() const {
    std::size_t found = 0, inliers = 0;
    for (const std::shared_ptr<SDTrackingPoint>& point : frameFeaturePoints) {
        found += point->found ? 1 : 0;
        inliers += point->found && point->isInlier ? 1 : 0;
    }
    return inliers >= kDeterminingFeatureInliers &&
           static_cast<double>(inliers) >= kDeterminingInlierShare * static_cast<double>(found);
}

bool HybridTracker::featuresCarryThePose() const {
    if (frameFeaturePoints.size() < kTexturedSelection) return false;
    const std::size_t edges = frameEdgePoints.size();
    std::size_t edgeInliers = 0;
    for (const std::shared_ptr<EdgeTrackingPoint>& point : frameEdgePoints)
        edgeInliers += point->found && point->isInlier ? 1 : 0;
    return !(edges >= kStrongEdgeMinimumPoints &&
             static_cast<double>(edgeInliers) >= kFittingEdgeInlierShare * static_cast<double>(edges));
}

void HybridTracker::findModelEdges(KeyFrame& frame) {
    edgeExtractor.minGradientMagnitude = EdgeExtractor::thresholdInLight(kEdgeThreshold, frame);
    edgeExtractor.prepareFromKeyFrame(frame, gradientMatchImage);
    frameEdgePoints.clear();
    if (!edgeModel) return;
    edgeModel->refreshProjectedLineModel(currentPose);
    edgeModel->selectEdgeTrackingPoints();
    edgeModel->visualize();
    frameEdgePoints = edgeModel->selectedEdgePoints;
}

void HybridTracker::reset() {
    currentPose = TooN::SE3<float>();
    tracked = false;
    poseFoundLastFrame = false;
    firstRun = true;
    active = false;
    bothPassesTracked = false;
    fallbackCounter = 0;
    trackedFrameCount = 0;
    resetPlatformSupport();
    motionModel.reset();
}

void HybridTracker::resetPlatformSupport() {
    alignmentValid = false;
    mapScale = -1.0;
    estimatedScale = -1.0;
    scaleEstimator.reset();
    alignmentHistory.clear();
}

void HybridTracker::restartVerification() {
    motionModel.reset();
    verificationCount = 0;
    verificationHistory.clear();
    fallbackCounter = 0;
    trackedFrameCount = 0;
    resetPlatformSupport();
}

void HybridTracker::recordVerification(bool verified) {
    verificationHistory.push_back(verified);
    if (verificationHistory.size() > static_cast<std::size_t>(kVerificationFrames))
        verificationHistory.erase(verificationHistory.begin());
    int successes = 0;
    for (const bool v : verificationHistory) successes += v ? 1 : 0;
    if (verificationCount >= kVerificationFrames &&
        static_cast<float>(successes) / static_cast<float>(kVerificationFrames) < 0.55f)
        verificationCount = kVerificationFrames - 1;  // one more frame is verified
}

void HybridTracker::pauseRender() {
    if (edgeModel) edgeModel->pauseRender();
}

void HybridTracker::resumeRender() {
    if (edgeModel) edgeModel->resumeRender();
}

void HybridTracker::resetTrackStats() {
    totalIterations = 0;
    initialCost = 0.0f;
    finalCost = 0.0f;
    initialSigma = 0.0f;
    averageInlierCost = 0.0f;
    trackerTime = 0.0;
    sigmaLimit = std::numeric_limits<float>::max();
    matchCounts.fill(0);
    kltCounts.fill(0);
}

void HybridTracker::updateTargetState(const KeyFrame* frame) {
    targetState.isTracked = tracked;
    targetState.isRecognized = tracked;
    targetState.targetName = name;
    targetState.serialNumber = index;
    if (!tracked) {
        targetState.quality = -1;
        return;
    }
    const bool external = frame != nullptr && frame->get() != nullptr && frame->hasExternalPose();
    if (external) {
        KeyFrame withPose = *frame;
        updateScaleAndTargetPose(withPose);
    }
    setTargetMatrices(targetState, currentPose, external ? &frame->getExternalPose() : nullptr);
    targetState.quality = 2;
}

bool HybridTracker::mapScaleKnown() const {
    return std::isfinite(mapScale) && mapScale > 0.0;
}

TooN::SE3<float> HybridTracker::calcTargetFromExternalPose(const KeyFrame& frame) const {
    const TooN::SE3<float> metric = frame.getExternalPose() * alignment;
    return TooN::SE3<float>(metric.get_rotation(),
                            metric.get_translation() / static_cast<float>(mapScale));
}

std::string HybridTracker::statisticsKey() const {
    return uniqueTargetName + std::to_string(index);
}

}  // namespace ostrel
