#pragma once

#include "vision/map/datasets/collection_manager.h"
#include "vision/mapping/reconstruction_interface.h"
#include "vision/recognition/service/recognizer_service.h"
#include "vision/service/fv_base_command_factory.h"

namespace ostrel {

class FalvinIr3dService;

// The engine service's command factory: binds every command to the service and to the service's
// dataset manager, plane detection and recognizer. Owns none of them; the service owns the
// factory, so the factory and its commands must not outlive the service.
class FvCommandFactory : public FvBaseCommandFactory {
public:
    FvCommandFactory(FalvinIr3dService* service, CollectionManager* manager, ReconstructionInterface* planeDetection,
                     RecognizerService* recognizer);

    CommandPtr createSetDatasetCommand(long datasetId, std::shared_ptr<DatasetBase> dataset,
                                       StatusCompletion completion) override;
    CommandPtr createSetDatasetFromStreamCommand(long datasetId, std::shared_ptr<DatasetBase> dataset,
                                                 std::unique_ptr<float[]> pose, StatusCompletion completion) override;
    CommandPtr createActivateDatasetCommand(long datasetId, StatusCompletion completion) override;
    CommandPtr createDeactivateDatasetCommand(long datasetId, StatusCompletion completion) override;
    CommandPtr createDestroyDatasetCommand(long datasetId, StatusCompletion completion) override;
    CommandPtr createSaveDatasetCommand(long datasetId, std::string path, StatusCompletion completion) override;
    CommandPtr createStopExtendedTrackingCommand(long datasetId, StatusCompletion completion) override;
    CommandPtr createSetLowPowerModeCommand(bool enabled, DoneCompletion completion) override;
    CommandPtr createChangeDatasetPropertiesForTargetCommand(long datasetId, const DatasetProperties& properties,
                                                             StatusCompletion completion) override;
    CommandPtr createStartMapCommand(long datasetId, TrackMode mode, DoneCompletion completion) override;
    CommandPtr createResetCommand(DoneCompletion completion) override;
    CommandPtr createSetRecognitionOnlyCommand(bool enabled, DoneCompletion completion) override;
    CommandPtr createGetPointCloudCommand(long datasetId, PointCloudCompletion completion) override;
    CommandPtr createGetPoint3dCommand(long datasetId, float x, float y, Point3dCompletion completion) override;
    CommandPtr createSetInstantTrackingPlaneOrientationCommand(double degrees, DoneCompletion completion) override;
    CommandPtr createUpdateOrientationCommand(std::unique_ptr<float[]> orientation,
                                              DoneCompletion completion) override;
    CommandPtr createUpdateAlignmentPoseCommand(norvaso::sdk::Matrix4 pose, DoneCompletion completion) override;
    CommandPtr createSetHDTrackingCommand(bool enabled, DoneCompletion completion) override;
    CommandPtr createSetHDRecognitionCommand(bool enabled, DoneCompletion completion) override;
    CommandPtr createSetMaxNumberOfTargetsCommand(long datasetId, int count, StatusCompletion completion) override;
    CommandPtr createGetPropertiesForTargetCommand(long datasetId, std::string targetName,
                                                   TargetPropertiesCompletion completion) override;
    CommandPtr createGetBoundingBoxesCommand(BoundingBoxesCompletion completion) override;
    CommandPtr createResetPlaneDetectionCommand(DoneCompletion completion) override;
    CommandPtr createSetPlaneDetectionModeCommand(PlaneDetection::Mode mode, DoneCompletion completion) override;
    CommandPtr createGetPlaneDetectionModeCommand(PlaneDetectionModeCompletion completion) const override;
    CommandPtr createSetPlaneFilterCommand(PlaneType filter, DoneCompletion completion) override;
    CommandPtr createGetPlaneFilterCommand(PlaneFilterCompletion completion) const override;

private:
    FalvinIr3dService* service_;
    CollectionManager* manager_;
    ReconstructionInterface* planeDetection_;
    RecognizerService* recognizer_;
};

}  // namespace ostrel
