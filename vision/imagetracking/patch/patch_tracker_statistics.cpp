// The patch tracker's statistics pass.
#include <algorithm>
#include <cmath>

#include "vision/config/statistics/internal_stats.h"
#include "vision/imagetracking/patch/patch_tracker.h"

namespace ostrel {

namespace {

// The unit quaternion (w, x, y, z) of a rotation: from the trace when it is not negative,
// otherwise from the largest diagonal element.
void rotationToQuaternion(const TooN::Matrix<3, 3, float>& R, float q[4]) {
    const float trace = R(0, 0) + R(1, 1) + R(2, 2);
    if (trace >= 0.0f) {
        const float w = 0.5f * std::sqrt(1.0f + trace);
        const float f = 0.25f / w;
        q[0] = w;
        q[1] = (R(2, 1) - R(1, 2)) * f;
        q[2] = (R(0, 2) - R(2, 0)) * f;
        q[3] = (R(1, 0) - R(0, 1)) * f;
        return;
    }
    int i = 0;
    if (R(1, 1) > R(0, 0)) i = 1;
    if (R(2, 2) > R(i, i)) i = 2;
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    const float v = 0.5f * std::sqrt(1.0f + R(i, i) - R(j, j) - R(k, k));
    const float f = 0.25f / v;
    q[0] = (R(k, j) - R(j, k)) * f;
    q[1 + i] = v;
    q[1 + j] = (R(j, i) + R(i, j)) * f;
    q[1 + k] = (R(k, i) + R(i, k)) * f;
}

std::vector<double> poseValues(const TooN::SE3<float>& pose) {
    float q[4];
    rotationToQuaternion(pose.get_rotation().get_matrix(), q);
    const TooN::Vector<3, float>& t = pose.get_translation();
    return {t[0], t[1], t[2], q[0], q[1], q[2], q[3]};
}

}  // namespace

void PatchTracker::updateInternalStats(InternalStats& stats) {
    if (stats.frameData.empty()) return;
    std::vector<stats::TargetStats_2d>& targets = stats.frameData.back().targets2d;
    targets.emplace_back(model->name, serialNumber);
    stats::TargetStats_2d& record = targets.back();
    record.idString = model->name;
    record.uniqueID = serialNumber;
    record.curValid = isTrackerActive() ? 1 : 0;

    const std::string key = model->name + std::to_string(serialNumber);
    if (key != statsKey_) {
        if (!statsKey_.empty()) stats::TargetStats::dropTrackPoints(statsKey_);
        statsKey_ = key;
    }
    std::vector<stats::TrackPoint_2d> points;
    points.reserve(coarsePoints.size() + finePoints.size());
    const auto count = [&points](const std::vector<TrackingPoint*>& list, int coarse, int& attempted, int& found,
                                 int& inliers) {
        attempted = static_cast<int>(list.size());
        found = inliers = 0;
        for (const TrackingPoint* p : list) {
            stats::TrackPoint_2d point;
            point.modelPointIndex = p->modelPointIndex;
            point.x = p->pixFound[0];
            point.y = p->pixFound[1];
            point.sceneLevel = p->sceneLevel;
            point.coarse = coarse;
            point.found = p->found;
            point.isInlier = p->isInlier;
            for (int c = 0; c < 3; ++c) point.worldPos[c] = p->worldPos[c];
            points.push_back(point);
            found += p->found ? 1 : 0;
            inliers += p->isInlier ? 1 : 0;
        }
    };
    count(coarsePoints, 1, record.curAttemptedCoarse, record.curFoundCoarse, record.curInlierCoarse);
    count(finePoints, 0, record.curAttemptedFine, record.curFoundFine, record.curInlierFine);
    stats::TargetStats::setTrackPoints(key, std::move(points));

    record.curIterationsCoarseESM = 0;
    record.curRmseCoarseESM = 0;
    record.curIterationsFineESM = templateSteps;
    record.curRmseFineESM = templateCost;
    record.curCoarseTrackingGood = coarseTracked;
    record.curFineTrackingGood = fineTracked;
    record.curPose = poseValues(currentPose);
    record.curFinePose = poseValues(finePose);
    record.curCoarsePose = poseValues(coarsePose);
    record.curTrackerRuntime = lastRunTime;

    int index = 0;
    if (!stats.findRefInfoEntry(model->name, index)) {
        stats::RefInfoEntry* entry = stats[model->name];
        entry->refInfo_2d.targetWidth = model->image.width;
        entry->refInfo_2d.targetHeight = model->image.height;
        entry->refInfo_2d.entryType = model->targetType;
        entry->refInfo_2d.points.clear();
        for (const TooN::Vector<3, float>& p : model->points) entry->refInfo_2d.points.emplace_back(p[0], p[1], p[2]);
    }
}

}  // namespace ostrel
