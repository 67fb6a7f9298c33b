// Extended tracking, target properties, target limits and bounding boxes.
#include "vision/service/target_commands.h"

#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "vision/imagetracking/tracker_base.h"
#include "vision/service/command_completion.h"
#include "vision/service/falvin_ir3d_service.h"

namespace ostrel {

namespace {

// s * value truncated toward zero, held inside the int range (a frame that was never set up
// could give an unbounded scale).
int scaledCoordinate(float scale, int value) {
    const float scaled = scale * static_cast<float>(value);
    if (std::isnan(scaled)) return 0;
    if (scaled >= static_cast<float>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (scaled <= static_cast<float>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(scaled);
}

}  // namespace

// ---- StopExtendedTracking.

StopExtendedTrackingCommand::StopExtendedTrackingCommand(long datasetId, StatusCompletion completion,
                                                         FalvinIr3dService* service, CollectionManager* manager,
                                                         RecognizerService* recognizer)
    : datasetId_(datasetId),
      completion_(orNoOp(std::move(completion))),
      service_(service),
      manager_(manager),
      recognizer_(recognizer) {}

void StopExtendedTrackingCommand::execute() {
    FalvinIr3dService::Trackers& trackers = service_->trackingTables().trackers;
    if (const auto entry = trackers.find(datasetId_); entry != trackers.end() && !entry->second.empty()) {
        // No recognition job may hand a tracker of this dataset over while its trackers go.
        service_->stopRecognitionService();
        for (const std::shared_ptr<TrackerBase>& tracker : entry->second) tracker->stopExtendedTracking();
        entry->second.clear();
    }
    ReturnStatus status = manager_->resetActiveMap(datasetId_);
    recognizer_->setStopped(false);
    completion_(std::move(status));
}

// ---- ChangeDatasetPropertiesForTarget.

ChangeDatasetPropertiesForTargetCommand::ChangeDatasetPropertiesForTargetCommand(
    long datasetId, const DatasetProperties& properties, StatusCompletion completion, FalvinIr3dService* service,
    CollectionManager* manager, RecognizerService* recognizer)
    : datasetId_(datasetId),
      properties_(properties),
      completion_(orNoOp(std::move(completion))),
      service_(service),
      manager_(manager),
      recognizer_(recognizer) {}

void ChangeDatasetPropertiesForTargetCommand::execute() {
    ReturnStatus status = manager_->changeDatasetPropertiesForDataset(
        datasetId_, properties_, [this](bool matched, bool extendedChanged) {
            if (!matched || !extendedChanged || properties_.extended) return;
            StopExtendedTrackingCommand(datasetId_, [](ReturnStatus) {}, service_, manager_, recognizer_).execute();
        });
    completion_(std::move(status));
}

// ---- GetPropertiesForTarget.

GetPropertiesForTargetCommand::GetPropertiesForTargetCommand(long datasetId, std::string targetName,
                                                             TargetPropertiesCompletion completion,
                                                             CollectionManager* manager)
    : datasetId_(datasetId),
      targetName_(std::move(targetName)),
      completion_(orNoOp(std::move(completion))),
      manager_(manager) {}

void GetPropertiesForTargetCommand::execute() { completion_(manager_->getPropertiesForTarget(datasetId_, targetName_)); }

// ---- SetMaxNumberOfTargets.

SetMaxNumberOfTargetsCommand::SetMaxNumberOfTargetsCommand(long datasetId, int count, StatusCompletion completion,
                                                           FalvinIr3dService* service, CollectionManager* manager)
    : datasetId_(datasetId),
      count_(count),
      completion_(orNoOp(std::move(completion))),
      service_(service),
      manager_(manager) {}

void SetMaxNumberOfTargetsCommand::execute() {
    const std::shared_ptr<DatasetBase> dataset = manager_->getDatasetForId(datasetId_);
    const std::map<long, TrackMode>& modes = service_->trackingTables().trackModes;
    const auto mode = modes.find(datasetId_);
    // Maps track one target, their map.
    const bool allowed = dataset && mode != modes.end() && mode->second != TrackModeInstant &&
                         mode->second != TrackModeSlamDescriptor && mode->second != TrackModeGeneric;
    if (allowed) dataset->maxNumberOfTargets = count_;
    completion_({allowed, ""});
}

// ---- GetBoundingBoxes.

GetBoundingBoxesCommand::GetBoundingBoxesCommand(BoundingBoxesCompletion completion, FalvinIr3dService* service)
    : completion_(orNoOp(std::move(completion))), service_(service) {}

void GetBoundingBoxesCommand::execute() {
    std::map<std::string, norvaso::sdk::Rectangle<int>> boxes;
    for (auto& [id, trackers] : service_->trackingTables().trackers) {
        for (const std::shared_ptr<TrackerBase>& tracker : trackers) {
            boxes[tracker->getUniqueTargetName()] = tracker->getBoundingBox();
        }
    }
    const float scale = 1.0f / service_->frameScaleRatio();
    if (scale != 1.0f) {
        for (auto& [name, box] : boxes) {
            box = {scaledCoordinate(scale, box.x), scaledCoordinate(scale, box.y), scaledCoordinate(scale, box.width),
                   scaledCoordinate(scale, box.height)};
        }
    }
    completion_(std::move(boxes));
}

}  // namespace ostrel
