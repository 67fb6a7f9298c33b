#include "vision/config/statistics/internal_stats.h"

namespace ostrel {

// The statics shared by every container, in one place so that they are made in this order.
std::vector<stats::Point_3d> stats::PointCloudEvolutionEntry::_points3d;
std::vector<stats::Point_2d> stats::TargetStats_3d::_initStartPoints;
std::vector<stats::Point_2d> stats::TargetStats_3d::_initEndPoints;
std::string stats::FrameDataEntry::_userMessage;
std::string stats::FrameDataEntry::_localizerMessage;
stats::FrameDataEntry::TrackerMask stats::FrameDataEntry::_trackerMask;
std::map<std::string, std::vector<stats::TrackPoint_2d>> stats::TargetStats::_trackPoints;

bool InternalStats::findRefInfoEntry(const std::string& name, int& index) const {
    for (std::size_t i = 0; i < refInfoEntries.size(); ++i) {
        if (refInfoEntries[i].idString == name) {
            index = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

InternalStats::RefInfoEntry* InternalStats::operator[](const std::string& name) {
    std::lock_guard<std::mutex> lock(refInfoMutex);
    int index = 0;
    if (findRefInfoEntry(name, index)) return &refInfoEntries[static_cast<std::size_t>(index)];
    refInfoEntries.emplace_back(name);
    return &refInfoEntries.back();
}

}  // namespace ostrel
