// The descriptor SLAM tracker: construction, set-up, the per-frame run and stopping.
#include "vision/slam/tracking/slam_descriptor_tracker.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "sdk/foundation/timer.h"
#include "vision/base/thread_pool.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/config/statistics/target_stats.h"
#include "vision/imagetracking/patch/pose_homography.h"
#include "vision/map/container/map_access.h"
#include "vision/slam/init_result.h"
#include "vision/slam/tracking/tracker_statistics.h"

namespace ostrel {

namespace {

// The smallest picture side that holds a descriptor patch and KLT windows with their border.
constexpr int kMinimumFrameSide = 32;

bool usableFrame(const KeyFrame& frame) {
    if (frame.get() == nullptr || frame->levels.empty()) return false;
    const Image<unsigned char>& image = frame.getLevel(0).im;
    if (image.data == nullptr || image.width < kMinimumFrameSide || image.height < kMinimumFrameSide) return false;
    const CameraModel_<float>& camera = frame->cameraModel;
    if (camera.cameraWidth <= 0 || camera.cameraHeight <= 0) return true;  // no camera to compare with
    // The level-0 picture is the camera's picture scaled by the first image scale factor.
    const float scale = frame->imageScaleFactors[0];
    return std::fabs(static_cast<float>(camera.cameraWidth) * scale - static_cast<float>(image.width)) <= 1.0f &&
           std::fabs(static_cast<float>(camera.cameraHeight) * scale - static_cast<float>(image.height)) <= 1.0f;
}

MapScales scalesOf(const Map& map) {
    const MapReader reader(map);
    return reader.getMapScale();
}

}  // namespace

SlamDescriptorTracker::SlamDescriptorTracker(Map& map_, const CameraModel_<float>& camera, bool synchronousMapping,
                                             bool extendMap_, bool lowPowerMode_, TrackMode trackMode_,
                                             int trackerId_, std::shared_ptr<Image<unsigned char>> maskImage,
                                             std::shared_ptr<norvaso::sdk::Rectangle<int>> regionOfInterest,
                                             bool hdTracking_)
    : extendMap(extendMap_),
      lowPowerMode(lowPowerMode_),
      map(map_),
      trackingPointManager(map_),
      trackingPointSelector(trackingPointManager, std::move(maskImage), std::move(regionOfInterest)),
      mapper(map_, &trackingPointManager, synchronousMapping, trackerId_),
      lastFrame(),
      trackMode(trackMode_),
      mapScales(scalesOf(map_)),
      referenceKeyFrame(),
      trackerId(trackerId_),
      poseEstimator(std::make_unique<BundleBaal>()),
      configuration(hdTracking_),
      hdTracking(hdTracking_) {
    trackingPointSelector.lowPowerMode = lowPowerMode;
    trackingPointSelector.setCameraModel(camera, 1.0f);
    referenceKeyFrame.setCameraModel(camera);
    trackingPointManager.trackMode = trackMode;
    mapName = mapTargetName(map);
    uniqueTargetName = mapName + "_" + std::to_string(trackerId);
    if (!extendMap && trackMode == kObjectMapMode && configuration.OBJECT_POSE_FILTER) {
        poseFilter.init(4, 4, 3, 0, 1.0);
        poseFilterOn = true;
    }
    // The mapper calls the forwarder; the engine's callback sits behind it, so that a stop can
    // disarm it before it waits for the mapper's tasks.
    mapper.mapInfoCallback = [slot = callbackSlot_](CachedMapInfo& info) {
        MapInfoCallback callback;
        {
            const std::lock_guard<std::mutex> lock(slot->mutex);
            if (!slot->armed || !slot->callback) return;
            callback = slot->callback;
        }
        callback(info);
    };
}

SlamDescriptorTracker::~SlamDescriptorTracker() {
    {
        const std::lock_guard<std::mutex> lock(trackerMutex);
        trackingActive = false;
    }
    stopMapperTasks();
    stats::TargetStats::dropTrackPoints(uniqueTargetName + std::to_string(trackerId));
}

void SlamDescriptorTracker::setCallbackArmed(bool armed) {
    const std::lock_guard<std::mutex> lock(callbackSlot_->mutex);
    callbackSlot_->armed = armed;
}

void SlamDescriptorTracker::stopMapperTasks() {
    setCallbackArmed(false);
    mapper.stopMapping();
}

void SlamDescriptorTracker::registerMapInfoCallback(MapInfoCallback callback) {
    const std::lock_guard<std::mutex> lock(callbackSlot_->mutex);
    callbackSlot_->callback = std::move(callback);
}

void SlamDescriptorTracker::init(int width, int height, const norvaso::sdk::ColorCameraFrameMetadata& metadata) {
    CameraModel_<float> camera;
    camera.setupCameraWithMetadata(width, height, metadata);
    const int w = camera.cameraWidth, h = camera.cameraHeight;
    if (w > 0 && h > 0) {
        const int longer = std::max(w, h), shorter = std::min(w, h);
        const int across = static_cast<int>(std::ceil(static_cast<double>(kCoverageCells) * shorter / longer));
        const int cellsX = w >= h ? kCoverageCells : across;
        const int cellsY = w >= h ? across : kCoverageCells;
        coverageScaleX = static_cast<float>(cellsX) / static_cast<float>(w);
        coverageScaleY = static_cast<float>(cellsY) / static_cast<float>(h);
        coverageMap = Layer<int>(cellsX, cellsY, nullptr, FrameColorSpaceGreyscale);
    } else {
        coverageMap = Layer<int>();
        coverageScaleX = coverageScaleY = 0.0f;
    }
    trackingPointSelector.setCameraModel(camera, 1.0f);
}

int SlamDescriptorTracker::initialSelectionFlags(int type) const {
    if (trackMode == kObjectMapMode) return 38;
    if (type == 3 || type == 4) return extendMap ? 3 : 5;
    return 1;
}

int SlamDescriptorTracker::nextSelectionFlags() const {
    if (extendMap) {
        if (trackMode == kObjectMapMode) return 0;
        return configuration.INSTANT_SELECT_VIEW_ANGLE_FILTER ? 0 : 8;
    }
    if (trackMode == kObjectMapMode) return hdTracking ? 68 : 4;
    return 0;
}

void SlamDescriptorTracker::initTracking(InitResult& result) {
    setCallbackArmed(true);  // a tracker started again after stopTracking hands the information on again
    const int type = result.type;
    const bool storedMap = type == 3 || type == 4;
    const bool secondFrameStart = type == 0 || type == 5;
    const std::shared_ptr<KeyFrame>& start = secondFrameStart ? result.secondKeyFrame : result.keyFrame;
    if (secondFrameStart && (!start || start->get() == nullptr)) {
        // A two-view or generic result without its second key frame has no pose to start from.
        trackingActive = false;
        return;
    }
    const TooN::SE3<float> pose = secondFrameStart ? start->getCamFromWorld() : result.pose;
    currentPose = predictedPose = pose;

    if (!storedMap) {
        if (type == 5) mapper.initMapInfo();
        mapper.initActiveMap(result);
        if (type == 2) {
            MapWriter writer(map);
            writer.setName(result.model->name);
        }
        settleCount = 4;
    } else {
        settleCount = 0;
    }
    const int flags = initialSelectionFlags(type);

    firstRun = true;
    flowHold = 0;
    lastFinePose_.reset();
    foundAgain = extendMap && storedMap;
    // Only a grown map found again is judged on its find's picture, on the first run.
    foundPicture = foundAgain ? result.foundOn : nullptr;
    if (start && start->get() != nullptr) referenceKeyFrame = *start;

    if (!(extendMap && storedMap && !result.selected)) {
        trackingPointSelector.updateSelection(currentPose, flags, true);
        trackingPoints = trackingPointSelector.selectedPoints;
        if (type == 2) targetSize = {result.targetWidth, result.targetHeight};
    }
    if (extendMap && type == 3) {
        mapper.refreshMapInfo();
        if (trackMode == kObjectMapMode) {
            mapper.initMapInfo();
            mapper.fixMapPoints();
        }
    }
    trackingActive = true;
    updateTargetState(referenceKeyFrame);
    motionModel.reset();
}

bool SlamDescriptorTracker::run(KeyFrame& frame) {
    const std::lock_guard<std::mutex> lock(trackerMutex);
    counters.fill(0);
    // A frame the tracker cannot use (no record or pyramid, a picture too small to hold a
    // tracking patch, or one that is not the size its camera describes) tells nothing about where
    // the camera is: it is skipped and the tracker keeps its state, rather than being lost on it.
    if (!usableFrame(frame)) return trackingActive;
    const bool wasActive = trackingActive;
    if (trackingActive && !firstRun && extendMap) keepFrameStart();
    const float imageScale = frame->imageScaleFactors[0];
    trackingPointSelector.setCameraModel(frame->cameraModel, imageScale);
    if (trackingActive) {
        if (!lowPowerMode && !firstRun && frame.hasExternalPose() && alignmentValid && externalPoseFrames > 0) {
            if (!trackWithEPPPose(frame)) prepareRelocalisation();
            return trackingActive;
        }
        norvaso::common_code::Timer timer;
        timer.start();
        if (firstRun) {
            frame.setCamFromWorld(currentPose);
            if (extendMap) selectTrackingPoints(currentPose, true);
            trackingPointSelector.updateBoundingBox();
            // A find is judged on the picture it was made on, not on this one: recognition runs
            // on the pool while the camera moves on, and the motion since then would count
            // against a right find. Found again in a room after a fast turn, the map was put
            // 11 % of the scene's depth off, with as much support, spread as widely, as right
            // finds; the tracker followed that pose on. On the find's own picture its fine stage
            // moved the camera 2.1 to 2.9 % of its inliers' depth from the find (a nearer
            // surface than the one right finds see), where right finds moved it at most 0.4 %.
            if (foundAgain) {
                KeyFrame picture = foundPictureLike(frame);
                if (picture.get() != nullptr && !findHoldsOnPicture(picture)) {
                    // Dropped: lost again, without tracking this frame from the find.
                    trackingActive = false;
                    fineTracked = coarseTracked = false;
                    trackingState = -1;
                    firstRun = false;
                }
            }
        }
        if (trackingActive) {
            trackPoints(frame, currentPose, trackingPoints);
            Points fine, coarse;
            SDTrackingPointSelector::separateFineAndCoarse(trackingPoints, fine, coarse);
            coarseAndFinePoseEstimation(coarse, fine, frame);
            evaluatePoseEstimation(frame);
        }
        trackerTime = 0.0;
        if (trackingActive && fineTracked) lastFinePose_ = currentPose;
        if (!trackingActive) {
            if (wasActive && extendMap && lastFinePose_) lostAt = lastFinePose_;
            prepareRelocalisation();
        }
    }
    updateTargetState(frame);
    predictedPose = currentPose;
    if (trackingActive && !firstRun && !lowPowerMode && externalPoseFrames == 0) {
        applyMotionFromMotionModel(frame, predictedPose);
    }
    return trackingActive;
}

bool SlamDescriptorTracker::findBorneOut(const Points& fine, const TooN::SE3<float>& found) const {
    if (!fineTracked) return false;
    std::vector<float> depths;
    depths.reserve(fine.size());
    for (const auto& p : fine) {
        if (!p->found || !p->isInlier) continue;
        const float z = (currentPose * p->worldPos)[2];
        if (z > 0.0f && std::isfinite(z)) depths.push_back(z);
    }
    if (depths.empty()) return false;
    const auto middle = depths.begin() + static_cast<std::ptrdiff_t>(depths.size() / 2);
    std::nth_element(depths.begin(), middle, depths.end());
    const TooN::Vector<3, float> moved = found.inverse().get_translation() - currentPose.inverse().get_translation();
    const double share = std::sqrt(static_cast<double>(moved * moved)) / static_cast<double>(*middle);
    return share <= kFoundPoseAgreement;
}

KeyFrame SlamDescriptorTracker::foundPictureLike(const KeyFrame& frame) {
    // Used once: a later start brings its own.
    const std::shared_ptr<const Image<unsigned char>> kept = std::exchange(foundPicture, nullptr);
    if (!kept) return KeyFrame(nullptr);
    const Image<unsigned char>& level0 = frame.getLevel(0).im;
    if (kept->width != level0.width || kept->height != level0.height) return KeyFrame(nullptr);
    KeyFrame picture;
    picture.setKfLevelsWithLevel0ImgOnly(*kept);
    picture.setCameraModel(frame->cameraModel);
    picture->imageScaleFactors = frame->imageScaleFactors;
    // The engine's detection for a map tracker's first frame: its suppression radius, budget and
    // first thresholds, over the whole picture, with the frame's own subsampling.
    const bool half = frame->levels.size() < 2 || 2 * frame.getLevel(1).im.width <= level0.width + 1;
    std::vector<int> thresholds(4, 4);
    picture.calculateDescriptorsWithPyramid(true, 6, 700, true, thresholds, half ? SubSampling::Half : SubSampling::TwoThirds,
                                            nullptr, nullptr, true, -1.0);
    return picture;
}

bool SlamDescriptorTracker::findHoldsOnPicture(KeyFrame& picture) {
    const TooN::SE3<float> found = currentPose;
    const std::vector<PointFlags> flags = savePointFlags(trackingPoints);
    const std::array<int, kCounterCount> countersBefore = counters;
    const bool fineBefore = fineTracked, coarseBefore = coarseTracked;
    const int holdBefore = flowHold;
    const DescriptorMatching matchingBefore = lastMatching;

    trackPoints(picture, found, trackingPoints);
    Points fine, coarse;
    SDTrackingPointSelector::separateFineAndCoarse(trackingPoints, fine, coarse);
    coarseAndFinePoseEstimation(coarse, fine, picture);
    const bool holds = findBorneOut(fine, found);

    restorePointFlags(trackingPoints, flags);
    counters = countersBefore;
    fineTracked = fineBefore;
    coarseTracked = coarseBefore;
    flowHold = holdBefore;
    lastMatching = matchingBefore;
    currentPose = found;
    return holds;
}

void SlamDescriptorTracker::prepareRelocalisation() {
    // A map this tracker grows has no forest of its own; the relocaliser needs one to find the
    // map again. The mapper builds it behind the key frames it is still adding.
    if (extendMap) mapper.requestForestUpdate();
}

void SlamDescriptorTracker::keepFrameStart() {
    frameStart_.lastFrame = lastFrame;
    frameStart_.points = trackingPoints;
    frameStart_.starts.clear();
    frameStart_.starts.reserve(trackingPoints.size());
    for (const auto& p : trackingPoints)
        frameStart_.starts.push_back({{p->found, p->isInlier, p->keepForMapping, p->trackedByKLT}, p->pixFound, p->sceneLevel});
}

void SlamDescriptorTracker::restoreFrameStart() {
    lastFrame = frameStart_.lastFrame;
    trackingPoints = frameStart_.points;
    for (std::size_t i = 0; i < trackingPoints.size() && i < frameStart_.starts.size(); ++i) {
        SDTrackingPoint& p = *trackingPoints[i];
        const PointStart& start = frameStart_.starts[i];
        p.found = start.flags.found;
        p.isInlier = start.flags.isInlier;
        p.keepForMapping = start.flags.keepForMapping;
        p.trackedByKLT = start.flags.trackedByKLT;
        p.pixFound = start.pixFound;
        p.sceneLevel = start.sceneLevel;
    }
}

bool SlamDescriptorTracker::resumeWhereLost(KeyFrame& frame) {
    if (!canResume() || !usableFrame(frame) || frameStart_.lastFrame.get() == nullptr) return false;
    const TooN::SE3<float> at = *lostAt;
    restoreFrameStart();
    currentPose = predictedPose = at;
    trackingActive = true;
    firstRun = false;
    snapBackCount = 0;
    externalPoseFrames = 0;
    flowHold = 0;
    // Standing still at the lost pose: the frame's pose is measured against it, not against the
    // motion before the loss.
    motionModel.reset();
    TooN::SE3<float> still = at;
    motionModel.apply(still, frame->timestamp, frame->timescale);
    run(frame);
    // Only a fine pose takes the map up again: the coarse stage alone keeps a tracked map going,
    // it does not find a lost one.
    if (trackingActive && !fineTracked) {
        trackingActive = false;
        trackingState = -1;
        updateTargetState(frame);
    }
    if (!trackingActive) {
        lostAt = at;
        return false;
    }
    // Settles like a map found again (the loss set its count back): reported tracked from its
    // fourth frame, no key frame before.
    foundAgain = true;
    lostAt.reset();
    return true;
}

void SlamDescriptorTracker::applyMotionFromMotionModel(KeyFrame& frame, TooN::SE3<float>& pose) {
    motionModel.calcRotation(frame);
    motionModel.apply(pose, frame->timestamp, frame->timescale);
}

void SlamDescriptorTracker::selectTrackingPoints(const TooN::SE3<float>& pose, bool firstFrame) {
    trackingPointSelector.updateSelection(pose, firstFrame ? 38 : nextSelectionFlags(), false);
    trackingPoints = trackingPointSelector.selectedPoints;
}

void SlamDescriptorTracker::prepareForNextFrame(const Layer<unsigned char>& /*trackingMask*/) {
    if (firstRun) return;
    if (trackingActive) {
        if (extendMap) {
            if (trackMode == kObjectMapMode) {
                const int before = keyFrameDelay++;
                if (before > 4 && mapper.acceptAddKeyframe()) {
                    checkAddKeyFrame(lastFrame);
                    keyFrameDelay = 0;
                }
            } else if (mapper.acceptAddKeyframe()) {
                checkAddKeyFrame(lastFrame);
            }
            mapper.requestUpdateSlidingWindow(trackMode == kInstantMode ? currentPose : predictedPose);
        }
        if (externalPoseFrames == 0) {
            selectTrackingPoints(predictedPose, false);
            currentPose = predictedPose;
        }
        mappingRuntime = 0.0;
        return;
    }
    for (const auto& point : trackingPoints) {
        point->found = false;
        point->isInlier = false;
        point->keepForMapping = false;
    }
}

void SlamDescriptorTracker::reset() {
    const std::lock_guard<std::mutex> lock(trackerMutex);
    motionModel.reset();
    targetState.isTracked = false;
    trackingPoints.clear();
    if (extendMap) {
        // Disarmed while the stop waits, as for stopTracking; the cleared information is not
        // handed on.
        setCallbackArmed(false);
        mapper.resetAndStopMapping();
        setCallbackArmed(true);
    }
    counters.fill(0);
    alignmentValid = false;
    metricScale = -1.0;
    alignmentFrames = 0;
    scaleEstimator.reset();
    flowHold = 0;
    lostAt.reset();
    lastFinePose_.reset();
    frameStart_ = FrameStart();
    trackingActive = false;
}

void SlamDescriptorTracker::stopTracking() {
    {
        const std::lock_guard<std::mutex> lock(trackerMutex);
        trackingActive = false;
        lostAt.reset();
    }
    stopMapperTasks();
}

void SlamDescriptorTracker::setLowPowerMode(bool lowPower) {
    lowPowerMode = lowPower;
    trackingPointSelector.lowPowerMode = lowPower;
}

norvaso::sdk::Rectangle<int> SlamDescriptorTracker::getBoundingBox() {
    const KeyFrame& frame = firstRun || lastFrame.get() == nullptr || lastFrame->levels.empty() ? referenceKeyFrame
                                                                                                : lastFrame;
    if (frame.get() == nullptr || targetSize[0] <= 0 || targetSize[1] <= 0) return {};
    return calculateBoundingBox(frame->cameraModel, currentPose, targetSize[0], targetSize[1]);
}

}  // namespace ostrel
