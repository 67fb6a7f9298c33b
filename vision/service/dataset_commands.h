#pragma once

// The commands that register, switch and remove datasets: SetDataset, SetDatasetFromStream,
// ActivateDataset, DeactivateDataset, DestroyDataset and SaveDataset. Made by the command
// factory (fv_base_command_factory.h states what each does for a client) or, inside another
// command, as a local object bound to that command's engine objects. They run on the thread
// that runs commands, under the service's command mutex.

#include <memory>
#include <string>

#include "vision/map/datasets/collection_manager.h"
#include "vision/recognition/dataset.h"
#include "vision/service/fv_base_command.h"
#include "vision/service/fv_base_command_factory.h"

namespace ostrel {

class FalvinIr3dService;
class NVC;

// What the engine sets in an image-target collection it tracks: configuration values 1, 4 and 9
// (the collection's first numeric setting, its number of recognition candidates and its fourth
// integer setting) become 320, 1 and 384. Not while recognition may read the collection.
void tuneImageTargetCollection(NVC& collection);

class SetDatasetCommand : public FvBaseCommand {
public:
    SetDatasetCommand(long datasetId, std::shared_ptr<DatasetBase> dataset, StatusCompletion completion,
                      FalvinIr3dService* service, CollectionManager* manager);
    void execute() override;

protected:
    long datasetId_;
    std::shared_ptr<DatasetBase> dataset_;
    StatusCompletion completion_;
    FalvinIr3dService* service_;
    CollectionManager* manager_;
};

// A cloud-recognised target. The pose, when given, is 12 floats: rotation rows and translation,
// row by row; a pose whose rows are not a right-handed frame starts the tracker at the identity.
class SetDatasetFromStreamCommand : public SetDatasetCommand {
public:
    SetDatasetFromStreamCommand(long datasetId, std::shared_ptr<DatasetBase> dataset, std::unique_ptr<float[]> pose,
                                StatusCompletion completion, FalvinIr3dService* service, CollectionManager* manager);
    void execute() override;

private:
    std::unique_ptr<float[]> pose_;
};

class ActivateDatasetCommand : public FvBaseCommand {
public:
    ActivateDatasetCommand(long datasetId, StatusCompletion completion, FalvinIr3dService* service,
                           CollectionManager* manager);
    void execute() override;

private:
    long datasetId_;
    StatusCompletion completion_;
    FalvinIr3dService* service_;
    CollectionManager* manager_;
};

class DeactivateDatasetCommand : public FvBaseCommand {
public:
    DeactivateDatasetCommand(long datasetId, StatusCompletion completion, FalvinIr3dService* service,
                             CollectionManager* manager);
    void execute() override;

private:
    long datasetId_;
    StatusCompletion completion_;
    FalvinIr3dService* service_;
    CollectionManager* manager_;
};

class DestroyDatasetCommand : public FvBaseCommand {
public:
    DestroyDatasetCommand(long datasetId, StatusCompletion completion, CollectionManager* manager);
    void execute() override;

private:
    long datasetId_;
    StatusCompletion completion_;
    CollectionManager* manager_;
};

// The file is written by the dataset loader, which refuses paths outside the save folder.
class SaveDatasetCommand : public FvBaseCommand {
public:
    SaveDatasetCommand(long datasetId, std::string path, StatusCompletion completion, CollectionManager* manager);
    void execute() override;

private:
    long datasetId_;
    std::string path_;
    StatusCompletion completion_;
    CollectionManager* manager_;
};

}  // namespace ostrel
