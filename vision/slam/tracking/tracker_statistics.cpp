#include "vision/slam/tracking/tracker_statistics.h"

#include "vision/config/instant_target_name.h"
#include "vision/config/statistics/target_stats.h"
#include "vision/map/container/map_access.h"
#include "vision/slam/tracking/initializer_statistics.h"

namespace ostrel {

std::string mapTargetName(const Map& map) {
    const MapReader reader(map);
    const std::string name = reader.getName();
    return name.empty() ? INSTANT_TARGET_NAME : name;
}

stats::TargetStats_3d* beginTargetRecord(InternalStats& stats, const std::string& name, int id,
                                         const TooN::SE3<float>& pose) {
    if (stats.frameData.empty()) return nullptr;
    stats::FrameDataEntry& entry = stats.frameData.back();
    entry.targets3d.emplace_back(name, id);
    stats::TargetStats_3d& record = entry.targets3d.back();
    stats::TargetStats::setTrackPoints(name + std::to_string(id), {});
    record.curPose = statisticsPose(pose);
    return &record;
}

void ensureReferenceEntry(InternalStats& stats, const std::string& name, const Map& map) {
    int index = 0;
    if (stats.findRefInfoEntry(name, index)) return;
    const MapReader reader(map);
    stats::RefInfoEntry* reference = stats[name];
    reference->refInfo_3d.nbOfKeyFrames = static_cast<int>(reader.getKeyFrames().size());
    reference->refInfo_3d.nbOfPoints = static_cast<int>(reader.getPoints().size());
}

}  // namespace ostrel
