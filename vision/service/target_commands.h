#pragma once

// The commands about a dataset's targets: StopExtendedTracking, ChangeDatasetPropertiesForTarget,
// GetPropertiesForTarget, SetMaxNumberOfTargets and GetBoundingBoxes. Made by the command
// factory (fv_base_command_factory.h states what each does for a client) or, inside another
// command, as a local object. They run on the thread that runs commands, under the service's
// command mutex.

#include <string>

#include "vision/map/datasets/collection_manager.h"
#include "vision/recognition/service/recognizer_service.h"
#include "vision/service/fv_base_command.h"
#include "vision/service/fv_base_command_factory.h"

namespace ostrel {

class FalvinIr3dService;

// With trackers for the id: recognition is stopped (a running job awaited), the trackers end
// extended tracking and are dropped. Then the dataset's extended map is reset and recognition
// may run again, whether or not it was stopped here.
class StopExtendedTrackingCommand : public FvBaseCommand {
public:
    StopExtendedTrackingCommand(long datasetId, StatusCompletion completion, FalvinIr3dService* service,
                                CollectionManager* manager, RecognizerService* recognizer);
    void execute() override;

private:
    long datasetId_;
    StatusCompletion completion_;
    FalvinIr3dService* service_;
    CollectionManager* manager_;
    RecognizerService* recognizer_;
};

// Reports the manager's status; switching a matched target's extended tracking off runs
// StopExtendedTracking for the id inside this command.
class ChangeDatasetPropertiesForTargetCommand : public FvBaseCommand {
public:
    ChangeDatasetPropertiesForTargetCommand(long datasetId, const DatasetProperties& properties,
                                            StatusCompletion completion, FalvinIr3dService* service,
                                            CollectionManager* manager, RecognizerService* recognizer);
    void execute() override;

private:
    long datasetId_;
    DatasetProperties properties_;
    StatusCompletion completion_;
    FalvinIr3dService* service_;
    CollectionManager* manager_;
    RecognizerService* recognizer_;
};

class GetPropertiesForTargetCommand : public FvBaseCommand {
public:
    GetPropertiesForTargetCommand(long datasetId, std::string targetName, TargetPropertiesCompletion completion,
                                  CollectionManager* manager);
    void execute() override;

private:
    long datasetId_;
    std::string targetName_;
    TargetPropertiesCompletion completion_;
    CollectionManager* manager_;
};

class SetMaxNumberOfTargetsCommand : public FvBaseCommand {
public:
    SetMaxNumberOfTargetsCommand(long datasetId, int count, StatusCompletion completion, FalvinIr3dService* service,
                                 CollectionManager* manager);
    void execute() override;

private:
    long datasetId_;
    int count_;
    StatusCompletion completion_;
    FalvinIr3dService* service_;
    CollectionManager* manager_;
};

// Boxes are measured in the processed frame and reported in camera-frame pixels: each value is
// divided by the frame scale ratio and truncated toward zero.
class GetBoundingBoxesCommand : public FvBaseCommand {
public:
    GetBoundingBoxesCommand(BoundingBoxesCompletion completion, FalvinIr3dService* service);
    void execute() override;

private:
    BoundingBoxesCompletion completion_;
    FalvinIr3dService* service_;
};

}  // namespace ostrel
