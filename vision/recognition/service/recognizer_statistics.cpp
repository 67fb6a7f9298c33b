// The results of the runs as statistics records.
#include <string>
#include <utility>

#include "vision/map/collection/map_collection.h"
#include "vision/map/container/map_access.h"
#include "vision/recognition/service/collection_reading.h"
#include "vision/recognition/service/recognizer_service.h"
#include "vision/slam/statistics_pose.h"

namespace ostrel {
namespace {

InternalStats::RecognitionStats record(bool valid, const TooN::SE3<float>& pose, std::string name, double runTime,
                                       int matches, float inlierRatio, float matchesRatio) {
    InternalStats::RecognitionStats stats;
    stats.curValid = valid ? 1 : 0;
    stats.curPose = statisticsPose(pose);
    stats.targetName = std::move(name);
    stats.curRecoRunTime = runTime;
    stats.curMatches = matches;
    stats.curInlierRatio = inlierRatio;
    stats.curMatchesRatio = matchesRatio;
    return stats;
}

}  // namespace

void RecognizerService::updateInternalStats(InternalStats& stats) {
    std::unordered_map<long, Result3D> objects;
    std::unordered_map<long, std::vector<RecognizedTargetResult>> targets;
    {
        std::lock_guard lock(resultsMutex_);
        objects.swap(objectResults_);
        targets.swap(targetResults_);
    }
    if (objects.empty() && targets.empty()) return;
    if (stats.frameData.empty()) stats.frameData.emplace_back();
    std::vector<InternalStats::RecognitionStats>& out = stats.frameData.back().recoStats;

    for (const auto& [id, result] : objects) {
        std::string name = std::to_string(id) + "_";
        if (const auto collection = std::dynamic_pointer_cast<MapCollection>(collectionManager_->getDatasetForId(id))) {
            const CollectionReader reader(*collection);
            if (result.mapIndex >= 0 && static_cast<std::size_t>(result.mapIndex) < collection->size())
                name += MapReader(collection->getMapForIndex(result.mapIndex)).getName();
        }
        out.push_back(record(result.found, result.pose, std::move(name), static_cast<double>(result.runTime),
                             result.matchCount, result.inlierRatio, result.matchRatio));
    }
    for (const auto& [id, results] : targets) {
        for (const RecognizedTargetResult& result : results) {
            out.push_back(record(result.valid, result.pose, std::to_string(id) + "_" + result.model->name,
                                 static_cast<double>(result.recognitionRunTime), static_cast<int>(result.matches),
                                 result.inlierRatio, result.matchesRatio));
        }
    }
}

}  // namespace ostrel
