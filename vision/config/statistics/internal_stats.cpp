#include "vision/config/statistics/internal_stats.h"

#include <map>
#include <mutex>

namespace ostrel {

// The statics shared by every container, in one place so that they are made in this order.
std::vector<stats::Point_3d> stats::PointCloudEvolutionEntry::_points3d;
std::vector<stats::Point_2d> stats::TargetStats_3d::_initStartPoints;
std::vector<stats::Point_2d> stats::TargetStats_3d::_initEndPoints;
std::string stats::FrameDataEntry::_userMessage;
std::string stats::FrameDataEntry::_localizerMessage;
stats::FrameDataEntry::TrackerMask stats::FrameDataEntry::_trackerMask;

namespace {
struct TrackPointStore {
    std::mutex mutex;
    std::map<std::string, std::vector<stats::TrackPoint_2d>> entries;
};
TrackPointStore& trackPointStore() {
    static TrackPointStore store;
    return store;
}
}  // namespace

void stats::TargetStats::setTrackPoints(const std::string& key, std::vector<TrackPoint_2d> points) {
    TrackPointStore& store = trackPointStore();
    const std::lock_guard<std::mutex> lock(store.mutex);
    store.entries[key] = std::move(points);
}

std::vector<stats::TrackPoint_2d> stats::TargetStats::trackPoints(const std::string& key) {
    TrackPointStore& store = trackPointStore();
    const std::lock_guard<std::mutex> lock(store.mutex);
    const auto found = store.entries.find(key);
    return found == store.entries.end() ? std::vector<TrackPoint_2d>() : found->second;
}

void stats::TargetStats::dropTrackPoints(const std::string& key) {
    TrackPointStore& store = trackPointStore();
    const std::lock_guard<std::mutex> lock(store.mutex);
    store.entries.erase(key);
}

std::size_t stats::TargetStats::trackPointEntries() {
    TrackPointStore& store = trackPointStore();
    const std::lock_guard<std::mutex> lock(store.mutex);
    return store.entries.size();
}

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
