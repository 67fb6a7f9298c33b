#include "vision/slam/tracking/initializer_statistics.h"

namespace ostrel {

void appendInitializerRecord(InternalStats& stats, const InitializerFigures& figures) {
    if (stats.frameData.empty()) return;
    std::vector<stats::TargetStats_3d>& targets = stats.frameData.back().targets3d;
    targets.emplace_back(figures.name, figures.index);
    stats::TargetStats_3d& record = targets.back();
    record.curValid = figures.succeeded ? 1 : 0;
    record.curTrackingQuality3d = figures.quality;
    record.curTrackingQuality = figures.quality;
    if (figures.pose) record.curPose = statisticsPose(*figures.pose);
    record.curTrackerRuntime = figures.runtimeMs;
    record.curNumKeyFrames = figures.keyFrames;
    record.curNumPoints = figures.points;
    int* attempted[4] = {&record.curAttemptedLvl0, &record.curAttemptedLvl1, &record.curAttemptedLvl2,
                         &record.curAttemptedLvl3};
    int* found[4] = {&record.curFoundLvl0, &record.curFoundLvl1, &record.curFoundLvl2, &record.curFoundLvl3};
    int* inliers[4] = {&record.curInlierLvl0, &record.curInlierLvl1, &record.curInlierLvl2, &record.curInlierLvl3};
    for (std::size_t l = 0; l < 4; ++l) {
        *attempted[l] = figures.attempted[l];
        *found[l] = figures.found[l];
        *inliers[l] = figures.inliers[l];
    }
}

void countPerLevel(const KeyFrameData& frame, const std::vector<std::shared_ptr<SlamTrail>>& trails,
                   std::array<int, 4>& points, std::array<int, 4>& trailStarts) {
    points = {};
    trailStarts = {};
    for (const InterestPoint& point : frame.interestPoints) ++points[static_cast<std::size_t>(statisticsLevel(point.level))];
    for (const auto& trail : trails) ++trailStarts[static_cast<std::size_t>(statisticsLevel(trail->firstLevel))];
}

}  // namespace ostrel
