#include "vision/slam/tracking/tracker_statistics.h"

#include "vision/config/instant_target_name.h"
#include "vision/config/statistics/target_stats.h"
#include "vision/map/container/map_access.h"
#include "vision/optimization/rotation.h"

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

    float q[4];
    const TooN::Matrix<3, 3, float> R = pose.get_rotation().get_matrix();
    float rows[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) rows[r * 3 + c] = R(r, c);
    RotationMatrixToQuaternion(MatrixAdapter<const float, 3, 1>{rows}, q);
    const TooN::Vector<3, float>& t = pose.get_translation();
    record.curPose = {t[0], t[1], t[2], q[0], q[1], q[2], q[3]};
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
