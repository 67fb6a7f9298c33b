#include "sdk/plugins/falvin_ir_image_tracking_engine_commands.h"

#include <algorithm>
#include <utility>

#include "sdk/plugins/falvin_ir_image_tracking_plugin_module.h"
#include "sdk/plugins/falvin_ir_plugin.h"
#include "vision/service/falvin_ir3d_interface.h"
#include "vision/service/fv_base_command_factory.h"

namespace norvaso::universal_sdk {

void FalvinIrImageTrackingEngineCommands::setDataset(DatasetId id, std::shared_ptr<ostrel::DatasetBase> dataset) {
    engine_.sendCommand(engine_.getCommandFactory()->createSetDatasetCommand(id, std::move(dataset)));
}

void FalvinIrImageTrackingEngineCommands::setDatasetFromStream(DatasetId id, std::shared_ptr<ostrel::DatasetBase> dataset,
                                                               const Pose& pose) {
    auto values = std::make_unique<float[]>(Pose::kElementCount);
    std::copy(pose.get(), pose.get() + Pose::kElementCount, values.get());
    engine_.sendCommand(
        engine_.getCommandFactory()->createSetDatasetFromStreamCommand(id, std::move(dataset), std::move(values)));
}

void FalvinIrImageTrackingEngineCommands::activateDataset(DatasetId id, Completion completion) {
    engine_.sendCommand(engine_.getCommandFactory()->createActivateDatasetCommand(
        id, [completion = std::move(completion)](ostrel::ReturnStatus status) {
            if (completion) completion(status.success);
        }));
}

void FalvinIrImageTrackingEngineCommands::deactivateDataset(DatasetId id) {
    engine_.sendCommand(engine_.getCommandFactory()->createDeactivateDatasetCommand(id));
}

void FalvinIrImageTrackingEngineCommands::destroyDataset(DatasetId id) {
    engine_.sendCommand(engine_.getCommandFactory()->createDestroyDatasetCommand(id));
}

void FalvinIrImageTrackingEngineCommands::stopExtendedTracking(DatasetId id) {
    engine_.sendCommand(engine_.getCommandFactory()->createStopExtendedTrackingCommand(id));
}

void FalvinIrImageTrackingEngineCommands::changeDatasetPropertiesForTarget(DatasetId id,
                                                                           const ostrel::DatasetProperties& properties) {
    engine_.sendCommand(engine_.getCommandFactory()->createChangeDatasetPropertiesForTargetCommand(id, properties));
}

void FalvinIrImageTrackingEngineCommands::setMaxNumberOfTargets(DatasetId id, int count) {
    engine_.sendCommand(engine_.getCommandFactory()->createSetMaxNumberOfTargetsCommand(id, count));
}

void FalvinIrImageTrackingEngineCommands::setLowPowerMode(bool on) {
    engine_.sendCommand(engine_.getCommandFactory()->createSetLowPowerModeCommand(on));
}

void FalvinIrImageTrackingEngineCommands::setHDRecognition(bool on) {
    engine_.sendCommand(engine_.getCommandFactory()->createSetHDRecognitionCommand(on));
}

ImageTrackingEngineCommands::BoundingBoxes FalvinIrImageTrackingEngineCommands::getBoundingBoxes() {
    BoundingBoxes boxes;
    engine_.executeCommandSync(engine_.getCommandFactory()->createGetBoundingBoxesCommand(
        [&boxes](BoundingBoxes found) { boxes = std::move(found); }));
    return boxes;
}

std::unique_ptr<FalvinIrImageTrackingModule> makeImageTrackingModule(FalvinIrPlugin& plugin,
                                                                     const std::string& temporaryDirectory) {
    return std::make_unique<FalvinIrImageTrackingPluginModule>(
        std::make_shared<FalvinIrImageTrackingEngineCommands>(plugin.getInterface()),
        [&plugin] { return plugin.getNextDatasetId(); }, temporaryDirectory);
}

}  // namespace norvaso::universal_sdk
