#include "vision/slam/tracking/ext_pose_tracker.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "sdk/foundation/camera_frame.h"
#include "vision/config/instant_target_name.h"
#include "vision/config/statistics/internal_stats.h"
#include "vision/config/statistics/target_stats.h"
#include "vision/map/container/map_access.h"
#include "vision/mapping/mappers/map_records.h"
#include "vision/slam/init_result.h"
#include "vision/slam/tracking/tracker_statistics.h"

namespace ostrel {

namespace {

std::array<float, 16> columnMajor(const TooN::SE3<float>& pose) {
    std::array<float, 16> m{};
    const TooN::Matrix<3, 3, float>& R = pose.get_rotation().get_matrix();
    const TooN::Vector<3, float>& t = pose.get_translation();
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) m[static_cast<std::size_t>(c * 4 + r)] = R(r, c);
    for (int r = 0; r < 3; ++r) m[static_cast<std::size_t>(12 + r)] = t[r];
    m[15] = 1.0f;
    return m;
}

// Whether key frame pose K is close to frame pose F: translation of the relative pose below
// `distance`, rotation about the camera's x and y axes each below the angle.
bool isClose(const TooN::SE3<float>& K, const TooN::SE3<float>& F, double distance) {
    const TooN::Matrix<3, 3, float> Rrel = K.get_rotation().get_matrix() * F.get_rotation().get_matrix().T();
    const TooN::Vector<3, float> trel = K.get_translation() - Rrel * F.get_translation();
    const double length = std::sqrt(static_cast<double>(trel * trel));
    const double aboutX = std::atan2(double{Rrel(2, 1)}, double{Rrel(2, 2)});
    const double aboutY = std::atan2(-double{Rrel(2, 0)}, std::hypot(double{Rrel(2, 1)}, double{Rrel(2, 2)}));
    return length < distance && std::fabs(aboutX) < ExtPoseTracker::kCloseAngle &&
           std::fabs(aboutY) < ExtPoseTracker::kCloseAngle;
}

bool anyMapKeyFrameClose(const Map& map, const TooN::SE3<float>& pose, double distance) {
    const MapReader reader(map);
    for (const KeyFrame& k : reader.getKeyFrames()) {
        if (k.get() != nullptr && isClose(k.getCamFromWorld(), pose, distance)) return true;
    }
    return false;
}

int roundHalfUp(float v) { return static_cast<int>(std::trunc(v + 0.5f)); }

// The pose a frame is tracked with: its external pose when it has a usable one.
TooN::SE3<float> poseOf(const KeyFrame& frame) {
    return hasUsableExternalPose(frame) ? frame.getExternalPose() : frame.getCamFromWorld();
}

}  // namespace

ExtPoseTracker::ExtPoseTracker(Map& map_, bool synchronousMapping, int trackerId_)
    : map(map_),
      trackingPointManager(map_),
      trackingPointSelector(trackingPointManager, nullptr, nullptr),
      mapper(map_, &trackingPointManager, synchronousMapping, trackerId_),
      trackerId(trackerId_) {
    mapName = mapTargetName(map);
    uniqueTargetName = mapName + "_" + std::to_string(trackerId);
    mapper.setUseExternalPose();
}

ExtPoseTracker::~ExtPoseTracker() { stats::TargetStats::dropTrackPoints(uniqueTargetName + std::to_string(trackerId)); }

void ExtPoseTracker::init(int width, int height, const norvaso::sdk::ColorCameraFrameMetadata& metadata) {
    CameraModel_<float> camera;
    camera.setupCameraWithMetadata(width, height, metadata);
    trackingPointSelector.setCameraModel(camera, 1.0f);
}

void ExtPoseTracker::initTracking(InitResult& result) {
    mapper.initActiveMap(result);
    trackingActive = true;
    const bool fromSecond = result.type == 5 || result.type == 0;
    std::shared_ptr<KeyFrame> source = fromSecond ? result.secondKeyFrame : result.keyFrame;
    // A result without the key frame its type names falls back to the other one.
    if (!source || source->get() == nullptr) source = fromSecond ? result.keyFrame : result.secondKeyFrame;
    if (source && source->get() != nullptr) currentPose = poseOf(*source);
    updateTargetState();
    if (result.secondKeyFrame && result.secondKeyFrame->get() != nullptr) {
        previousPose = result.secondKeyFrame->getCamFromWorld();
    }
    trackingPointSelector.updateSelection(currentPose, 38, false);
}

bool ExtPoseTracker::run(KeyFrame& frame) {
    // A frame without its record or pyramid holds nothing to map: the tracker keeps its state.
    if (frame.get() == nullptr || frame->levels.empty()) return trackingActive;
    trackingPointSelector.setCameraModel(frame->cameraModel, frame->imageScaleFactors[0]);
    trackingPointSelector.updateSelection(currentPose, 2, false);
    currentPose = poseOf(frame);
    if (trackingActive) {
        frame.setCamFromWorld(currentPose);
        if (mapper.acceptAddKeyframe() && keyFrameWanted(frame)) {
            frame.setCamFromWorld(currentPose);
            mapper.requestAddKeyFrame(frame);
            distanceTravelled = 0.0;
        }
    }
    updateTargetState();
    mapper.requestUpdateSlidingWindow(currentPose);
    return trackingActive;
}

void ExtPoseTracker::reset() {
    mapper.resetAndStopMapping();
    trackingActive = true;
    distanceTravelled = 0.0;
}

bool ExtPoseTracker::keyFrameWanted(KeyFrame& frame) {
    // The distance is 0.0 or kNotClose: above 0.2 means that no key frame is close.
    const double distance = getDistanceToClosestKeyFrame(frame);
    const float ratio = pointsToFrameRatio(frame, trackingPointSelector.selectedPoints);
    return distance > 0.2 && ratio < kMaxCoverageRatio;
}

double ExtPoseTracker::getDistanceToClosestKeyFrame(KeyFrame& frame) {
    const TooN::SE3<float>& pose = frame.getCamFromWorld();
    if (anyMapKeyFrameClose(map, pose, kCloseDistance)) return 0.0;
    for (const auto& k : mapper.cachedKeyFrames()) {
        if (k && k->get() != nullptr && isClose(k->getCamFromWorld(), pose, kCloseDistance)) return 0.0;
    }
    return kNotClose;
}

float ExtPoseTracker::pointsToFrameRatio(const KeyFrame& frame,
                                         const std::vector<std::shared_ptr<SDTrackingPoint>>& points) const {
    std::vector<float> xs, ys, kxs, kys;
    xs.reserve(points.size());
    ys.reserve(points.size());
    for (const auto& p : points) {
        if (!p) continue;
        xs.push_back(p->pixProjected[0]);
        ys.push_back(p->pixProjected[1]);
    }
    if (frame.get() != nullptr) {
        kxs.reserve(frame->interestPoints.size());
        kys.reserve(frame->interestPoints.size());
        for (const InterestPoint& f : frame->interestPoints) {
            kxs.push_back(f.coordsPixel[0]);
            kys.push_back(f.coordsPixel[1]);
        }
    }
    const std::size_t n = xs.size(), m = kxs.size();
    if (n < 11 || m < 51) return -1.0f;
    for (auto* v : {&xs, &ys, &kxs, &kys}) std::sort(v->begin(), v->end());
    const int spanX = roundHalfUp(xs[n - 6]) - roundHalfUp(xs[5]);
    const int spanY = roundHalfUp(ys[n - 6]) - roundHalfUp(ys[5]);
    const int frameX = roundHalfUp(kxs[m - 11]) - roundHalfUp(kxs[10]);
    const int frameY = roundHalfUp(kys[m - 11]) - roundHalfUp(kys[10]);
    // Features without extent along an axis leave nothing to compare against.
    if (frameX == 0 || frameY == 0) return -1.0f;
    return static_cast<float>(spanX * spanY) / static_cast<float>(frameX * frameY);
}

double ExtPoseTracker::getDistanceTraveledSinceLastKFAdded(KeyFrame& frame) {
    const TooN::SE3<float>& pose = frame.getCamFromWorld();
    const TooN::Vector<3, float> step = (previousPose * pose.inverse()).get_translation();
    distanceTravelled += std::sqrt(static_cast<double>(step * step));
    previousPose = pose;
    return anyMapKeyFrameClose(map, pose, kTravelCloseDistance) ? 0.0 : distanceTravelled;
}

void ExtPoseTracker::updateTargetState() {
    if (!trackingActive) {
        targetState.quality = -1;
        targetState.isTracked = false;
        return;
    }
    targetState.targetMatrix = columnMajor(TooN::SE3<float>());
    targetState.cameraMatrix = columnMajor(currentPose);
    targetState.isTracked = true;
    targetState.extended = false;
    targetState.targetName = INSTANT_TARGET_NAME;
    targetState.quality = 2;
}

void ExtPoseTracker::updateInternalStats(InternalStats& stats) {
    stats::TargetStats_3d* record = beginTargetRecord(stats, uniqueTargetName, trackerId, currentPose);
    if (record == nullptr) return;
    record->curTrackingQuality3d = trackingActive ? 2 : 0;

    mapper.updateInternalStats(stats);

    std::vector<stats::TrackPoint_2d> points;
    {
        const MapReader reader(map);
        points.reserve(trackingPointSelector.selectedPoints.size());
        for (const auto& p : trackingPointSelector.selectedPoints) {
            if (!p) continue;
            stats::TrackPoint_2d point;
            point.modelPointIndex = static_cast<int>(stats.frameData.size()) - 1;
            point.x = p->pixProjected[0];
            point.y = p->pixProjected[1];
            point.sceneLevel = p->sceneLevel;
            point.found = true;
            point.isInlier = true;
            points.push_back(point);
        }
    }
    stats::TargetStats::setTrackPoints(uniqueTargetName + std::to_string(trackerId), std::move(points));
    record->curValid = trackingActive ? 1 : 0;
    ensureReferenceEntry(stats, record->idString, map);
}

}  // namespace ostrel
