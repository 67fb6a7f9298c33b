// Starting and resetting maps, and reading their points.
#include "vision/service/map_commands.h"

#include <Eigen/Core>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "vision/imagetracking/tracker_base.h"
#include "vision/map/collection/map_collection.h"
#include "vision/map/container/map_access.h"
#include "vision/service/command_completion.h"
#include "vision/service/dataset_commands.h"
#include "vision/service/falvin_ir3d_service.h"
#include "vision/service/map_initializers.h"
#include "vision/slam/init_result.h"
#include "vision/slam/initializer.h"

namespace ostrel {

namespace {

// The result type of a generic initialization, whose map the point cloud reads before any
// tracker follows it.
constexpr std::int32_t kGenericInitialization = 5;

void appendActiveMapPoints(MapCollection& collection, std::vector<PointXYZ>& cloud) {
    if (collection.empty() || collection.getActiveMapIndex() < 0 ||
        static_cast<std::size_t>(collection.getActiveMapIndex()) >= collection.size()) {
        return;
    }
    const MapReader reader(collection.getActiveMap());
    const std::vector<MapPoint>& points = reader.getPoints();
    cloud.reserve(cloud.size() + points.size());
    for (const MapPoint& point : points) {
        const TooN::Vector<3, float>& at = point.getWorldPos();
        cloud.push_back({at[0], at[1], at[2]});
    }
}

}  // namespace

// ---- StartMap.

StartMapCommand::StartMapCommand(long datasetId, TrackMode mode, DoneCompletion completion,
                                 FalvinIr3dService* service, CollectionManager* manager)
    : datasetId_(datasetId),
      mode_(mode),
      completion_(orNoOp(std::move(completion))),
      service_(service),
      manager_(manager) {}

void StartMapCommand::execute() {
    // Without an instant dataset yet both fail, and nothing else changes.
    const long previous = service_->getDatasetIdInstant();
    DeactivateDatasetCommand(previous, [](ReturnStatus) {}, service_, manager_).execute();
    bool dropped = false;
    DestroyDatasetCommand(previous, [&dropped](ReturnStatus status) { dropped = status.success; }, manager_).execute();
    // Another id's map was its owner's: it has to hear that it is gone. The same id is made anew
    // below, at its owner's request.
    if (dropped && previous != datasetId_) service_->instantMapDropped(previous);
    manager_->startMap(datasetId_);
    service_->startMap(datasetId_);

    const auto collection = std::dynamic_pointer_cast<MapCollection>(manager_->getDatasetForId(datasetId_));
    std::string mapName;
    if (collection && !collection->empty()) mapName = collection->getActiveMap().mapName;
    if (std::shared_ptr<Initializer> initializer =
            makeMapInitializer(mode_, mapName, service_->isSynchronous(), collection)) {
        initializer->reset();
        initializer->initialize();
        TrackingTables& tables = service_->trackingTables();
        tables.initializers[datasetId_] = std::move(initializer);
        tables.trackModes[datasetId_] = mode_;
    }
    completion_();
}

// ---- Reset.

ResetCommand::ResetCommand(DoneCompletion completion, FalvinIr3dService* service, CollectionManager* manager)
    : completion_(orNoOp(std::move(completion))), service_(service), manager_(manager) {}

void ResetCommand::execute() {
    TrackingTables& tables = service_->trackingTables();
    for (auto& [id, trackers] : tables.trackers) {
        for (const std::shared_ptr<TrackerBase>& tracker : trackers) tracker->reset();
    }
    for (auto& [id, initializer] : tables.initializers) initializer->reset();
    // Only the map StartMap made goes: an image dataset is tracked in mode 2 too once its
    // extended tracking started, and the image module's every enable resets the engine; the
    // next StartMap makes the instant map anew.
    const long instant = service_->getDatasetIdInstant();
    if (const auto mode = tables.trackModes.find(instant);
        mode != tables.trackModes.end() && mode->second == TrackModeInstant) {
        if (manager_->destroyDataset(instant).success) service_->instantMapDropped(instant);
    }
    tables.trackers.clear();
    tables.initializers.clear();
    service_->resetService();
    completion_();
}

// ---- GetPointCloud.

GetPointCloudCommand::GetPointCloudCommand(long datasetId, PointCloudCompletion completion,
                                           FalvinIr3dService* service, CollectionManager* manager)
    : datasetId_(datasetId), completion_(orNoOp(std::move(completion))), service_(service), manager_(manager) {}

void GetPointCloudCommand::execute() {
    std::vector<PointXYZ> cloud;
    TrackingTables& tables = service_->trackingTables();
    if (const auto entry = tables.trackers.find(datasetId_); entry != tables.trackers.end()) {
        for (const std::shared_ptr<TrackerBase>& tracker : entry->second) tracker->getPointCloud(cloud);
    } else if (const auto initializer = tables.initializers.find(datasetId_);
               initializer != tables.initializers.end() &&
               initializer->second->getResult().type == kGenericInitialization) {
        if (const auto collection = std::dynamic_pointer_cast<MapCollection>(manager_->getDatasetForId(datasetId_))) {
            appendActiveMapPoints(*collection, cloud);
        }
    }
    completion_(cloud);
}

// ---- GetPoint3d.

GetPoint3dCommand::GetPoint3dCommand(long datasetId, float x, float y, Point3dCompletion completion,
                                     FalvinIr3dService* service, CollectionManager* manager,
                                     ReconstructionInterface* planeDetection)
    : datasetId_(datasetId),
      x_(x),
      y_(y),
      completion_(orNoOp(std::move(completion))),
      service_(service),
      manager_(manager),
      planeDetection_(planeDetection) {}

void GetPoint3dCommand::execute() {
    std::optional<PointXYZ> point;
    GetPointCloudCommand cloudCommand(
        datasetId_,
        [this, &point](std::vector<PointXYZ>& cloud) {
            Eigen::Vector3f hit;
            if (planeDetection_->getSceneHitPoint(x_, y_, cloud, hit)) point = PointXYZ{hit.x(), hit.y(), hit.z()};
        },
        service_, manager_);
    cloudCommand.execute();
    completion_(point ? &*point : nullptr);
}

}  // namespace ostrel
