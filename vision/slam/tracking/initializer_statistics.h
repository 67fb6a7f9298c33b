#pragma once

// The statistics records of the SLAM trackers and initialisers: a pose as the records hold it,
// and the record an initialiser writes for a statistics pass.

#include <TooN/se3.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vision/config/statistics/internal_stats.h"
#include "vision/map/key_frame.h"
#include "vision/slam/slam_trail.h"
#include "vision/slam/statistics_pose.h"

namespace ostrel {

// What an initialiser reports of its last frame. Levels above 3 count as level 3.
struct InitializerFigures {
    std::string name;
    int index = -1;                          // target index within the dataset; -1 without one
    bool succeeded = false;                  // "valid"
    int quality = 0;                         // 0 nothing to show, 1 working, 2 succeeded
    std::optional<TooN::SE3<float>> pose;    // camera from world; none before a success
    double runtimeMs = 0.0;                  // of the last process()
    int keyFrames = 0;
    int points = 0;                          // points with a world position
    std::array<int, 4> attempted{};          // per pyramid level
    std::array<int, 4> found{};
    std::array<int, 4> inliers{};
};

// Appends the record of `figures` to the newest frame entry of `stats`; nothing when the
// container has no frame entry (the engine appends one at the start of every pass).
void appendInitializerRecord(InternalStats& stats, const InitializerFigures& figures);

// The level slot of a pyramid level.
inline int statisticsLevel(int level) { return level < 0 ? 0 : (level > 3 ? 3 : level); }

// Per level slot: the interest points of `frame` and the trails' first points.
void countPerLevel(const KeyFrameData& frame, const std::vector<std::shared_ptr<SlamTrail>>& trails,
                   std::array<int, 4>& points, std::array<int, 4>& trailStarts);

// Writes the milliseconds from its construction to its end into `out`.
class StepTimer {
public:
    explicit StepTimer(double& out) : out_(out), start_(std::chrono::steady_clock::now()) {}
    ~StepTimer() { out_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count(); }
    StepTimer(const StepTimer&) = delete;
    StepTimer& operator=(const StepTimer&) = delete;

private:
    double& out_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace ostrel
