#include "vision/service/fv_command_factory.h"

#include <utility>

#include "vision/service/dataset_commands.h"
#include "vision/service/map_commands.h"
#include "vision/service/mode_commands.h"
#include "vision/service/orientation_commands.h"
#include "vision/service/plane_detection_commands.h"
#include "vision/service/target_commands.h"

namespace ostrel {

using CommandPtr = FvBaseCommandFactory::CommandPtr;

FvCommandFactory::FvCommandFactory(FalvinIr3dService* service, CollectionManager* manager,
                                   ReconstructionInterface* planeDetection, RecognizerService* recognizer)
    : service_(service), manager_(manager), planeDetection_(planeDetection), recognizer_(recognizer) {}

// ---- Datasets.

CommandPtr FvCommandFactory::createSetDatasetCommand(long datasetId, std::shared_ptr<DatasetBase> dataset,
                                                     StatusCompletion completion) {
    return std::make_unique<SetDatasetCommand>(datasetId, std::move(dataset), std::move(completion), service_,
                                               manager_);
}

CommandPtr FvCommandFactory::createSetDatasetFromStreamCommand(long datasetId, std::shared_ptr<DatasetBase> dataset,
                                                               std::unique_ptr<float[]> pose,
                                                               StatusCompletion completion) {
    return std::make_unique<SetDatasetFromStreamCommand>(datasetId, std::move(dataset), std::move(pose),
                                                         std::move(completion), service_, manager_);
}

CommandPtr FvCommandFactory::createActivateDatasetCommand(long datasetId, StatusCompletion completion) {
    return std::make_unique<ActivateDatasetCommand>(datasetId, std::move(completion), service_, manager_);
}

CommandPtr FvCommandFactory::createDeactivateDatasetCommand(long datasetId, StatusCompletion completion) {
    return std::make_unique<DeactivateDatasetCommand>(datasetId, std::move(completion), service_, manager_);
}

CommandPtr FvCommandFactory::createDestroyDatasetCommand(long datasetId, StatusCompletion completion) {
    return std::make_unique<DestroyDatasetCommand>(datasetId, std::move(completion), manager_);
}

CommandPtr FvCommandFactory::createSaveDatasetCommand(long datasetId, std::string path, StatusCompletion completion) {
    return std::make_unique<SaveDatasetCommand>(datasetId, std::move(path), std::move(completion), manager_);
}

CommandPtr FvCommandFactory::createStopExtendedTrackingCommand(long datasetId, StatusCompletion completion) {
    return std::make_unique<StopExtendedTrackingCommand>(datasetId, std::move(completion), service_, manager_,
                                                         recognizer_);
}

// ---- Modes and targets.

CommandPtr FvCommandFactory::createSetLowPowerModeCommand(bool enabled, DoneCompletion completion) {
    return std::make_unique<SetLowPowerModeCommand>(enabled, std::move(completion), service_);
}

CommandPtr FvCommandFactory::createChangeDatasetPropertiesForTargetCommand(long datasetId,
                                                                           const DatasetProperties& properties,
                                                                           StatusCompletion completion) {
    return std::make_unique<ChangeDatasetPropertiesForTargetCommand>(datasetId, properties, std::move(completion),
                                                                     service_, manager_, recognizer_);
}

// ---- Maps.

CommandPtr FvCommandFactory::createStartMapCommand(long datasetId, TrackMode mode, DoneCompletion completion) {
    return std::make_unique<StartMapCommand>(datasetId, mode, std::move(completion), service_, manager_);
}

CommandPtr FvCommandFactory::createResetCommand(DoneCompletion completion) {
    return std::make_unique<ResetCommand>(std::move(completion), service_, manager_);
}

CommandPtr FvCommandFactory::createSetRecognitionOnlyCommand(bool enabled, DoneCompletion completion) {
    return std::make_unique<SetRecognitionOnlyCommand>(enabled, std::move(completion), service_);
}

CommandPtr FvCommandFactory::createGetPointCloudCommand(long datasetId, PointCloudCompletion completion) {
    return std::make_unique<GetPointCloudCommand>(datasetId, std::move(completion), service_, manager_);
}

CommandPtr FvCommandFactory::createGetPoint3dCommand(long datasetId, float x, float y, Point3dCompletion completion) {
    return std::make_unique<GetPoint3dCommand>(datasetId, x, y, std::move(completion), service_, manager_,
                                               planeDetection_);
}

// ---- Orientation.

CommandPtr FvCommandFactory::createSetInstantTrackingPlaneOrientationCommand(double degrees,
                                                                             DoneCompletion completion) {
    return std::make_unique<SetInstantTrackingPlaneOrientationCommand>(degrees, std::move(completion), service_);
}

CommandPtr FvCommandFactory::createUpdateOrientationCommand(std::unique_ptr<float[]> orientation,
                                                            DoneCompletion completion) {
    return std::make_unique<UpdateOrientationCommand>(std::move(orientation), std::move(completion), service_);
}

CommandPtr FvCommandFactory::createUpdateAlignmentPoseCommand(norvaso::sdk::Matrix4 pose, DoneCompletion completion) {
    return std::make_unique<UpdateAlignmentPoseCommand>(pose, std::move(completion), service_);
}

CommandPtr FvCommandFactory::createSetHDTrackingCommand(bool enabled, DoneCompletion completion) {
    return std::make_unique<SetHDTrackingCommand>(enabled, std::move(completion), service_);
}

CommandPtr FvCommandFactory::createSetHDRecognitionCommand(bool enabled, DoneCompletion completion) {
    return std::make_unique<SetHDRecognitionCommand>(enabled, std::move(completion), recognizer_);
}

// ---- Targets.

CommandPtr FvCommandFactory::createSetMaxNumberOfTargetsCommand(long datasetId, int count,
                                                                StatusCompletion completion) {
    return std::make_unique<SetMaxNumberOfTargetsCommand>(datasetId, count, std::move(completion), service_,
                                                          manager_);
}

CommandPtr FvCommandFactory::createGetPropertiesForTargetCommand(long datasetId, std::string targetName,
                                                                 TargetPropertiesCompletion completion) {
    return std::make_unique<GetPropertiesForTargetCommand>(datasetId, std::move(targetName), std::move(completion),
                                                           manager_);
}

CommandPtr FvCommandFactory::createGetBoundingBoxesCommand(BoundingBoxesCompletion completion) {
    return std::make_unique<GetBoundingBoxesCommand>(std::move(completion), service_);
}

// ---- Plane detection.

CommandPtr FvCommandFactory::createResetPlaneDetectionCommand(DoneCompletion completion) {
    return std::make_unique<ResetPlaneDetectionCommand>(std::move(completion), planeDetection_);
}

CommandPtr FvCommandFactory::createSetPlaneDetectionModeCommand(PlaneDetection::Mode mode, DoneCompletion completion) {
    return std::make_unique<SetPlaneDetectionModeCommand>(mode, std::move(completion), planeDetection_);
}

CommandPtr FvCommandFactory::createGetPlaneDetectionModeCommand(PlaneDetectionModeCompletion completion) const {
    return std::make_unique<GetPlaneDetectionModeCommand>(std::move(completion), planeDetection_);
}

CommandPtr FvCommandFactory::createSetPlaneFilterCommand(PlaneType filter, DoneCompletion completion) {
    return std::make_unique<SetPlaneFilterCommand>(filter, std::move(completion), planeDetection_);
}

CommandPtr FvCommandFactory::createGetPlaneFilterCommand(PlaneFilterCompletion completion) const {
    return std::make_unique<GetPlaneFilterCommand>(std::move(completion), planeDetection_);
}

}  // namespace ostrel
