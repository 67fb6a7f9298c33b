// Registering, switching, removing and saving datasets.
#include "vision/service/dataset_commands.h"

#include <utility>

#include "vision/imagetracking/tracker_base.h"
#include "vision/map/datasets/falvin_ir_resource_loader.h"
#include "vision/recognition/image_target_collection.h"
#include "vision/recognition/runtime/nvmt_classification.h"
#include "vision/service/command_completion.h"
#include "vision/service/falvin_ir3d_service.h"
#include "vision/service/map_commands.h"
#include "vision/service/rigid_pose_rows.h"

namespace ostrel {

namespace {

// The tracker's start pose of a cloud-recognised target: the rows made orthonormal; the
// identity for rows that are not a right-handed frame (a reflection cannot be tracked).
TooN::SE3<float> startPoseOfStreamedTarget(const float* values) {
    RotationRows rows;
    TooN::Vector<3, float> translation;
    rowsOfRowMajor3x4(values, rows, translation);
    orthonormaliseRows(rows);
    if (!(tripleProduct(rows) > 0.0f)) return TooN::SE3<float>();
    return poseFromRows(rows, translation);
}

void stopTrackers(std::vector<std::shared_ptr<TrackerBase>>& trackers) {
    for (const std::shared_ptr<TrackerBase>& tracker : trackers) tracker->stopTracking();
}

}  // namespace

void tuneImageTargetCollection(NVC& collection) {
    CCfg& config = collection.editConfig();
    config.param1 = 320;
    config.maxCandidates = 1;
    config.param4 = 384;
}

// ---- SetDataset.

SetDatasetCommand::SetDatasetCommand(long datasetId, std::shared_ptr<DatasetBase> dataset,
                                     StatusCompletion completion, FalvinIr3dService* service,
                                     CollectionManager* manager)
    : datasetId_(datasetId),
      dataset_(std::move(dataset)),
      completion_(orNoOp(std::move(completion))),
      service_(service),
      manager_(manager) {}

void SetDatasetCommand::execute() {
    if (auto* collection = dynamic_cast<NVC*>(dataset_.get())) tuneImageTargetCollection(*collection);
    ReturnStatus status = manager_->setCollection(datasetId_, dataset_);
    if (status.success) {
        TrackMode mode = TrackModeImageTarget;
        if (dataset_->getType() != DatasetBase::kImageTargets) {
            mode = manager_->isDatasetHybrid(datasetId_, "*") ? TrackModeHybrid : TrackModeMap;
        }
        service_->trackingTables().trackModes[datasetId_] = mode;
    }
    completion_(std::move(status));
}

// ---- SetDatasetFromStream.

SetDatasetFromStreamCommand::SetDatasetFromStreamCommand(long datasetId, std::shared_ptr<DatasetBase> dataset,
                                                         std::unique_ptr<float[]> pose, StatusCompletion completion,
                                                         FalvinIr3dService* service, CollectionManager* manager)
    : SetDatasetCommand(datasetId, std::move(dataset), std::move(completion), service, manager),
      pose_(std::move(pose)) {}

void SetDatasetFromStreamCommand::execute() {
    auto* collection = dynamic_cast<NVC*>(dataset_.get());
    if (collection == nullptr && dynamic_cast<NVMTClassification*>(dataset_.get()) == nullptr) {
        completion_({false, "Dataset is not a valid NVC"});
        return;
    }
    // Recognition reads the collection's settings from the moment it is active: a collection
    // that will be tracked is tuned before it is registered, never under a running recognition.
    Model2d model;
    const bool trackable = pose_ && collection != nullptr && collection->getModelForFirstTarget(model);
    if (trackable) tuneImageTargetCollection(*collection);

    ReturnStatus status = manager_->setCollection(datasetId_, dataset_);
    if (!status.success) {
        completion_(std::move(status));
        return;
    }
    ActivateDatasetCommand activate(
        datasetId_, [&status](ReturnStatus activated) { status.success = activated.success; }, service_, manager_);
    activate.execute();
    if (!status.success || !pose_) {
        completion_(std::move(status));
        return;
    }
    // A run-time image dataset, or a collection of more or fewer than one target, has no model
    // to track: it stays registered and active.
    if (!trackable) {
        status.success = false;
        completion_(std::move(status));
        return;
    }
    ResetCommand reset([] {}, service_, manager_);
    reset.execute();
    service_->createPatchTracker({datasetId_, dataset_}, startPoseOfStreamedTarget(pose_.get()), model);
    status.success = true;
    completion_(std::move(status));
}

// ---- ActivateDataset, DeactivateDataset, DestroyDataset.

ActivateDatasetCommand::ActivateDatasetCommand(long datasetId, StatusCompletion completion,
                                               FalvinIr3dService* service, CollectionManager* manager)
    : datasetId_(datasetId), completion_(orNoOp(std::move(completion))), service_(service), manager_(manager) {}

void ActivateDatasetCommand::execute() {
    if (manager_->getActiveDatasets().count(datasetId_) != 0) {
        completion_({false, "Already active dataset for id"});
        return;
    }
    FalvinIr3dService::Trackers& trackers = service_->trackingTables().trackers;
    if (const auto entry = trackers.find(datasetId_); entry != trackers.end()) {
        stopTrackers(entry->second);
        entry->second.clear();
    }
    completion_(manager_->activateDataset(datasetId_));
}

DeactivateDatasetCommand::DeactivateDatasetCommand(long datasetId, StatusCompletion completion,
                                                   FalvinIr3dService* service, CollectionManager* manager)
    : datasetId_(datasetId), completion_(orNoOp(std::move(completion))), service_(service), manager_(manager) {}

void DeactivateDatasetCommand::execute() {
    ReturnStatus status = manager_->deactivateDataset(datasetId_);
    FalvinIr3dService::Trackers& trackers = service_->trackingTables().trackers;
    if (const auto entry = trackers.find(datasetId_); entry != trackers.end()) stopTrackers(entry->second);
    completion_(std::move(status));
}

DestroyDatasetCommand::DestroyDatasetCommand(long datasetId, StatusCompletion completion, CollectionManager* manager)
    : datasetId_(datasetId), completion_(orNoOp(std::move(completion))), manager_(manager) {}

void DestroyDatasetCommand::execute() { completion_(manager_->destroyDataset(datasetId_)); }

// ---- SaveDataset.

SaveDatasetCommand::SaveDatasetCommand(long datasetId, std::string path, StatusCompletion completion,
                                       CollectionManager* manager)
    : datasetId_(datasetId), path_(std::move(path)), completion_(orNoOp(std::move(completion))), manager_(manager) {}

void SaveDatasetCommand::execute() {
    std::shared_ptr<DatasetBase> dataset = manager_->getDatasetForId(datasetId_);
    const bool saved = FalvinIrResourceLoader::saveMapCollection(dataset, path_);
    completion_({saved, ""});
}

}  // namespace ostrel
