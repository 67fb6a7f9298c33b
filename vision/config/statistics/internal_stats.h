#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "vision/config/statistics/frame_data_entry.h"
#include "vision/config/statistics/plane_stats.h"
#include "vision/config/statistics/point_cloud_evolution_entry.h"
#include "vision/config/statistics/recognition_stats.h"
#include "vision/config/statistics/ref_info_entry.h"
#include "vision/config/statistics/statistics_points.h"
#include "vision/config/statistics/target_stats.h"
#include "vision/config/statistics/target_stats_kinds.h"

namespace ostrel {

// The engine's diagnostic statistics: a debug client makes one, hands it to statistics passes
// and serialises what the components wrote into it. The container itself is not stored.
//
// A pass runs on one thread at a time; a client that shares the container between threads keeps
// them out of it during a pass. Only operator[] may be called from several threads at once.
class InternalStats {
public:
    using Point_3d = stats::Point_3d;
    using Point_2d = stats::Point_2d;
    using PlaneStat = stats::PlaneStat;
    using PlanesStat = stats::PlanesStat;
    using KeyFrameStat = stats::KeyFrameStat;
    using AlignmentErrorStat = stats::AlignmentErrorStat;
    using PointCloudEvolutionEntry = stats::PointCloudEvolutionEntry;
    using TrackPoint_2d = stats::TrackPoint_2d;
    using TargetStats = stats::TargetStats;
    using TargetStats_3d = stats::TargetStats_3d;
    using TargetStats_2d = stats::TargetStats_2d;
    using TargetStats_Hybrid = stats::TargetStats_Hybrid;
    using RecognitionStats = stats::RecognitionStats;
    using FrameDataEntry = stats::FrameDataEntry;
    using RefInfoEntry = stats::RefInfoEntry;
    using RefInfoEntry_2d = stats::RefInfoEntry_2d;
    using RefInfoEntry_3d = stats::RefInfoEntry_3d;

    // Searches refInfoEntries from the first entry for one whose idString is `name`. False when
    // there is none, and then `index` is left as it was. Takes no lock.
    bool findRefInfoEntry(const std::string& name, int& index) const;

    // The entry of `name`, appended (with every other member at its initial value) when there is
    // none. Safe to call from several threads at once. The entry stays where it is for the life of
    // the container: later appends move no entry.
    RefInfoEntry* operator[](const std::string& name);

    std::mutex refInfoMutex;  // held by operator[]
    // Held while the map inspector appends to pointCloudEvolution and while an object tracker
    // records its reference entry (it calls operator[] inside: statsMutex before refInfoMutex).
    std::mutex statsMutex;
    std::vector<PointCloudEvolutionEntry> pointCloudEvolution;
    std::deque<RefInfoEntry> refInfoEntries;  // at most one per target name
    std::vector<double> cameraIntrinsics;  // the engine camera's matrix, 9 values in row order
    std::vector<FrameDataEntry> frameData;  // one entry per pass, the newest last
};

}  // namespace ostrel
