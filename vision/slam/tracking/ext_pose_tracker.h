#pragma once

// The tracker of the platform-pose track modes (5 to 7): the camera pose of every frame comes
// from the platform's own tracking, as the key frame's external pose. The tracker estimates no
// pose: it takes the external pose as the current pose (a frame without one, or with one that
// is not finite, keeps its own camera-from-world pose), lets its mapper (EPTravimo, which uses
// the key frames' external poses) build a map around it, decides which frames become key frames,
// and reports the pose.
//
// Per frame (run): the selector's camera follows the frame's; the selection is refreshed at the
// previous pose (flags 2); the pose is taken; while active, when the mapper accepts a key frame,
// the frame is handed to it when no key frame is close (getDistanceToClosestKeyFrame) and the
// selected points cover less than kMaxCoverageRatio of the frame's features
// (pointsToFrameRatio; -1, too few points or features, counts as below). Then the target state
// and the mapper's sliding window, which moves the manager's working set with the pose.
//
// Closeness: a key frame K is close to the frame F when, with Rrel = RK RF^T and
// trel = tK - Rrel tF, |trel| < kCloseDistance (map units) and the rotation of Rrel about the
// camera's x axis, atan2(Rrel[2][1], Rrel[2][2]), and about its y axis,
// atan2(-Rrel[2][0], hypot(Rrel[2][1], Rrel[2][2])), each stay below 15 degrees; the rotation about
// the viewing axis is not compared. The key frames tested are the map's (under a reader) and
// those of the mapper's cached information.
//
// The target state while active: first matrix identity, second the current pose (column-major
// [R t; 0 1]), tracked, not extended, name INSTANT_TARGET_NAME, state code 2. Inactive (before
// initTracking): state code -1, not tracked. Nothing makes the tracker inactive once started:
// the pose comes from outside, and reset, stop and stopTracking leave it active. The tracker
// never sets its manager's track mode (0): the manager builds its local set from 5 key frames.
//
// Threads: the engine calls every operation on its processing thread. The mapper's key-frame
// additions run inline (synchronous mapping) or as pool tasks under the mapper's own owner id;
// the destructor stops them (the mapper is destroyed before the manager and the selector it
// works on). The sliding window moves on this thread: it rewrites the points the selection reads.

#include <TooN/se3.h>

#include <memory>
#include <string>
#include <vector>

#include "vision/imagetracking/target_state.h"
#include "vision/imagetracking/tracker_base.h"
#include "vision/map/container/map.h"
#include "vision/map/sd_tracking_point.h"
#include "vision/mapping/cached_map_info.h"
#include "vision/mapping/mappers/ep_travimo.h"
#include "vision/slam/points/sd_tracking_point_manager.h"
#include "vision/slam/points/sd_tracking_point_selector.h"

namespace ostrel {

class ExtPoseTracker : public TrackerBase {
public:
    static constexpr double kCloseDistance = 0.03;
    static constexpr double kCloseAngle = 0.2617993877991494;  // 15 degrees
    // The closeness distance of getDistanceTraveledSinceLastKFAdded.
    static constexpr double kTravelCloseDistance = 0.2;
    static constexpr float kMaxCoverageRatio = 0.7f;
    static constexpr double kNotClose = 999.0;

    // The map must outlive the tracker. `trackerId` names the target ("<map name>_<id>", the map
    // name "instant" when empty); the mapper's pool tasks run under its own owner id.
    ExtPoseTracker(Map& map, bool synchronousMapping, int trackerId);
    // Drops the tracker's statistics points; the mapper stops its tasks before the manager and the
    // selector go.
    ~ExtPoseTracker() override;

    // ---- TrackerBase ----
    void initTracking(InitResult& result) override;
    bool run(KeyFrame& frame) override;
    // Resets and stops the mapper; the tracker stays active.
    void reset() override;
    void init(int width, int height, const norvaso::sdk::ColorCameraFrameMetadata& metadata) override;
    void stop() override {}
    void updateInternalStats(InternalStats& stats) override;
    TargetState& getTargetState() override { return targetState; }
    const std::string& getUniqueTargetName() override { return uniqueTargetName; }
    void updateOrientation(float* /*orientation*/) override {}
    void stopTracking() override {}
    void setLowPowerMode(bool /*lowPower*/) override {}
    bool isTrackerActive() const override { return trackingActive; }
    double getTrackerTime() const override { return trackerTime; }
    bool isExtended() override { return true; }
    void registerMapInfoCallback(MapInfoCallback callback) override { mapper.setMapInfoCallback(std::move(callback)); }
    // The tracker follows the whole view: no bounding box (empty rectangle).
    norvaso::sdk::Rectangle<int> getBoundingBox() override { return {}; }
    bool isFirstRun() const override { return false; }
    void getPointCloud(std::vector<PointXYZ>& cloud) override { mapper.getPointCloud(cloud); }

    void getMapInfo(CachedMapInfo& info) const { mapper.getMapInfo(info); }

    // The key-frame test of run for a frame at its pose: no key frame close, and the selected
    // points' coverage ratio below kMaxCoverageRatio (-1 passes).
    bool keyFrameWanted(KeyFrame& frame);
    // 0.0 when a key frame of the map or of the mapper's cached information is close to the
    // frame's camera-from-world pose, else kNotClose.
    double getDistanceToClosestKeyFrame(KeyFrame& frame);
    // The trimmed extent of the points' predicted positions (pixProjected, the 6th smallest to
    // the 6th largest along each axis) over that of the frame's interest points (the 11th
    // smallest to the 11th largest), as an area ratio of positions rounded half up; -1 with
    // fewer than 11 points or fewer than 51 interest points (and, for a frame whose features
    // have no extent, rather than dividing by zero).
    float pointsToFrameRatio(const KeyFrame& frame, const std::vector<std::shared_ptr<SDTrackingPoint>>& points) const;
    // Adds the camera's travel since the previous call and returns it, or 0.0 when a key frame of
    // the map lies within kTravelCloseDistance (and the angles) of the frame. The tracker does
    // not call it.
    double getDistanceTraveledSinceLastKFAdded(KeyFrame& frame);
    void updateTargetState();

    // ---- state, in the order of the design ----
    TargetState targetState;
    bool trackingActive = false;
    double distanceTravelled = 0.0;
    TooN::SE3<float> previousPose;
    Map& map;
    SDTrackingPointManager trackingPointManager;
    SDTrackingPointSelector trackingPointSelector;
    EPTravimo mapper;
    TooN::SE3<float> currentPose;
    double trackerTime = 0.0;
    std::string mapName;
    int trackerId;
    std::string uniqueTargetName;
};

}  // namespace ostrel
