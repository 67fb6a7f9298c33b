#pragma once

#include <TooN/se3.h>

#include <cstdint>
#include <memory>
#include <string>

#include "vision/imagetracking/motion_model.h"
#include "vision/imagetracking/target_state.h"
#include "vision/imagetracking/tracker_base.h"
#include "vision/map/container/map.h"
#include "vision/map/key_frame.h"

namespace ostrel {

// What the two template trackers (TemplateModelTracker, JointTemplateEdgeTracker) share: the
// object's map and names, the started / first-run / active flags, the motion model, the target
// state and the statistics record. A map without a name is called "hybrid"; the unique target
// name is the name, "_" and the id.
//
// The template trackers are a toolkit: the engine creates none; a test driver or a tool calls
// init, initTracking, then per frame (prepareForNextFrame and) run, one call at a time, on one
// thread with the off-screen GPU layer's context current (the optimisers' renderers draw in run).
// Nothing throws to the caller; getTrackerTime is 0 and getBoundingBox empty.
class TemplateTrackerBase : public TrackerBase {
public:
    // The statistics of the last optimisation, as updateInternalStats records them.
    struct OptimizationStatistics {
        std::int32_t iterations = 0;
        float sigmaBegin = 0.0f, sigmaEnd = 0.0f;
        float costBegin = 0.0f, costEnd = 0.0f;
        std::int32_t attempted = 0;
        std::int32_t found = 0;
    };

    ~TemplateTrackerBase() override;

    void stop() override {}
    TargetState& getTargetState() override { return targetState; }
    const std::string& getUniqueTargetName() override { return uniqueTargetName; }
    void updateOrientation(float*) override {}
    void stopTracking() override {}
    void setLowPowerMode(bool) override {}
    bool isTrackerActive() const override { return active; }
    double getTrackerTime() const override { return trackerTime; }
    bool isExtended() override { return false; }
    norvaso::sdk::Rectangle<int> getBoundingBox() override { return {}; }
    bool isFirstRun() const override { return firstRun; }

    // Map, names and id; the flag, image and rectangle of the trackers' constructors are not used.
    Map& map;
    const std::string name;
    const int id;
    const std::string uniqueTargetName;
    TargetState targetState;
    double trackerTime = 0.0;
    bool started = false;
    bool firstRun = true;
    MotionModel motionModel{false};
    bool active = false;
    KeyFrame lastKeyFrame;

protected:
    TemplateTrackerBase(Map& map, int id);

    // The target state for `pose` (the object in the camera) in `frame` (may be null): tracked = active; when
    // active, with the frame's external pose E the first matrix is E^-1 pose and the second E,
    // otherwise pose and the identity; state code 2, or -1 (matrices kept) when not active.
    void updateTargetState(const KeyFrame* frame, const TooN::SE3<float>& pose);
    // After a frame's optimisation: a tracked pose teaches the motion model (not on a first run)
    // and ends the first run; a lost target resets the tracker, which stays started.
    void settleFrame(const TooN::SE3<float>& pose);
    // The statistics of a frame: the hybrid record of the target with `pose` and `values`, the
    // user message, and (when started) the edge model's statistics and, once per statistics
    // container, the map inspector's entry for the current frame.
    void recordStatistics(InternalStats& stats, const TooN::SE3<float>& pose, const OptimizationStatistics& values,
                          double time);
    // The key of this tracker's per-point statistics.
    std::string statisticsKey() const { return uniqueTargetName + std::to_string(id); }
};

}  // namespace ostrel
