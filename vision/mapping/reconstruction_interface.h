#pragma once

// How the vision engine drives plane detection, and what diagnostics read of it. The engine
// holds its plane-detection service through these interfaces only, so that plane detection
// needs nothing of the engine but the records in this folder.

#include <Eigen/Core>

#include <vector>

#include "vision/mapping/plane.h"
#include "vision/mapping/point_xyz.h"

namespace ostrel {

class InternalStats;
struct CachedMapInfo;
struct State;
struct TargetState;

// Threads. update, updateState and setEppConfiguration come from the engine's step; the
// setters, getters, reset and the hit test from its commands (the same thread in the product,
// any thread in general); updateMapInfo from whichever thread a tracker's mapping runs on.
// Implementations take what lock they need: every operation may be called from any thread.
class ReconstructionInterface {
public:
    virtual ~ReconstructionInterface() = default;

    // The state of a target that instant tracking follows, with the projection (16 floats, as
    // the camera model stores it) of the frame it was tracked in.
    virtual void update(const TargetState& target, const float* projection) = 0;
    // Appends the detected planes to the state's plane list.
    virtual void updateState(State& state) = 0;
    // A tracker's newest map snapshot.
    virtual void updateMapInfo(CachedMapInfo& info) = 0;
    // The gravity direction, three floats, in the instant target's coordinates.
    virtual void setGravity(const float* gravity) = 0;
    // True while the frames carry poses from the platform.
    virtual void setEppConfiguration(bool externalPose) = 0;
    // Forgets the detected planes and their statistics.
    virtual void reset() = 0;
    virtual void setPlaneDetectionMode(PlaneDetection::Mode mode) = 0;
    virtual PlaneDetection::Mode getPlaneDetectionMode() const = 0;
    virtual void setPlaneFilter(PlaneType filter) = 0;
    virtual PlaneType getPlaneFilter() const = 0;
    // The scene point under the screen point (x, y), normalised to the camera frame (0 to 1,
    // from the top left): where the viewing ray meets a detected plane's hull, else the point of
    // `cloud` nearest to the ray, in the instant target's coordinates. False when no instant
    // target is tracked or nothing is hit; `hit` is then left as it was.
    virtual bool getSceneHitPoint(float x, float y, std::vector<PointXYZ>& cloud, Eigen::Vector3f& hit) = 0;

protected:
    ReconstructionInterface() = default;
    ReconstructionInterface(const ReconstructionInterface&) = default;
    ReconstructionInterface& operator=(const ReconstructionInterface&) = default;
};

// The statistics side of plane detection, for a diagnostic host between steps.
class ReconstructionDebugInterface {
public:
    virtual ~ReconstructionDebugInterface() = default;

    // Write, or clear, the plane statistics of the point-cloud evolution entry at `index` (the
    // last one for a negative index).
    virtual void updateInternalStats(InternalStats& stats, int index) const = 0;
    virtual void clearInternalStatsPlaneStatistics(InternalStats& stats, int index) const = 0;

protected:
    ReconstructionDebugInterface() = default;
    ReconstructionDebugInterface(const ReconstructionDebugInterface&) = default;
    ReconstructionDebugInterface& operator=(const ReconstructionDebugInterface&) = default;
};

}  // namespace ostrel
