// What a diagnostic host reads of the engine between steps: one statistics pass over every
// component, the cached map of a dataset's SLAM trackers, and plane detection's statistics side.
#include <cstddef>
#include <memory>

#include "vision/config/statistics/internal_stats.h"
#include "vision/imagetracking/tracker_base.h"
#include "vision/mapping/cached_map_info.h"
#include "vision/mapping/reconstruction_interface.h"
#include "vision/service/falvin_ir3d_service.h"
#include "vision/slam/init_result.h"
#include "vision/slam/initializer.h"
#include "vision/slam/tracking/ext_pose_tracker.h"
#include "vision/slam/tracking/slam_descriptor_tracker.h"

namespace ostrel {
namespace {

// Only two-view (0) and generic (5) initialisations are recorded by a pass; the others
// (target-based, relocalisation, instant) are left out of it.
bool writesStatistics(const InitResult& result) { return result.type == 0 || result.type == 5; }

}  // namespace

void FalvinIr3dService::updateInternalStats(InternalStats& stats) {
    // The components may append to the list: the pass's entry is kept by position.
    const std::size_t entry = stats.frameData.size();
    stats.frameData.emplace_back();

    if (stats.cameraIntrinsics.empty()) {
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                stats.cameraIntrinsics.push_back(static_cast<double>(cameraModel_.cameraMatrix[row][column]));
            }
        }
    }

    for (auto& [id, trackers] : tables_.trackers) {
        for (const std::shared_ptr<TrackerBase>& tracker : trackers) tracker->updateInternalStats(stats);
    }
    for (auto& [id, initializer] : tables_.initializers) {
        if (writesStatistics(initializer->getResult())) initializer->updateInternalStats(stats);
    }
    recognizer_->updateInternalStats(stats);

    stats.frameData[entry].frameScale = frameScaleRatio_;

    ReconstructionDebugInterface* planes = getReconstructionDebugInterface();
    if (planes == nullptr) return;
    if (planeDetection_->getPlaneDetectionMode() == PlaneDetection::ModeOff) {
        // Statistics of an earlier detection would otherwise stay in the newest entry.
        if (!stats.pointCloudEvolution.empty()) planes->clearInternalStatsPlaneStatistics(stats, -1);
        return;
    }
    if (stats.pointCloudEvolution.empty()) stats.pointCloudEvolution.emplace_back();
    planes->updateInternalStats(stats, -1);
}

void FalvinIr3dService::getMapInfo(CachedMapInfo& info, std::int64_t datasetId) {
    const auto entry = tables_.trackers.find(static_cast<long>(datasetId));
    if (entry == tables_.trackers.end()) return;
    for (const std::shared_ptr<TrackerBase>& tracker : entry->second) {
        if (const auto* slam = dynamic_cast<const SlamDescriptorTracker*>(tracker.get())) {
            slam->getMapInfo(info);
        } else if (const auto* platform = dynamic_cast<const ExtPoseTracker*>(tracker.get())) {
            platform->getMapInfo(info);
        }
    }
}

ReconstructionDebugInterface* FalvinIr3dService::getReconstructionDebugInterface() {
    return dynamic_cast<ReconstructionDebugInterface*>(planeDetection_.get());
}

}  // namespace ostrel
