#include "sdk/plugins/falvin_ir_instant_tracking_engine_commands.h"

#include <utility>

#include "sdk/plugins/falvin_ir_instant_tracking_plugin_module.h"
#include "sdk/plugins/falvin_ir_plugin.h"
#include "vision/service/falvin_ir3d_interface.h"
#include "vision/service/fv_base_command_factory.h"

namespace norvaso::universal_sdk {

namespace instant_commands_detail {

ostrel::StatusCompletion statusCompletion(InstantTrackingEngineCommands::StatusCompletion completion) {
    return [completion = std::move(completion)](ostrel::ReturnStatus status) {
        if (completion) completion(status);
    };
}

ostrel::DoneCompletion doneCompletion(InstantTrackingEngineCommands::Done done) {
    return [done = std::move(done)] {
        if (done) done();
    };
}

}  // namespace instant_commands_detail

using instant_commands_detail::doneCompletion;
using instant_commands_detail::statusCompletion;

void FalvinIrInstantTrackingEngineCommands::setInstantTrackingPlaneOrientation(double degrees) {
    engine_.sendCommand(engine_.getCommandFactory()->createSetInstantTrackingPlaneOrientationCommand(degrees));
}

void FalvinIrInstantTrackingEngineCommands::setPlaneFilter(ostrel::PlaneType filter) {
    engine_.sendCommand(engine_.getCommandFactory()->createSetPlaneFilterCommand(filter));
}

void FalvinIrInstantTrackingEngineCommands::setPlaneDetectionMode(ostrel::PlaneDetection::Mode mode) {
    engine_.sendCommand(engine_.getCommandFactory()->createSetPlaneDetectionModeCommand(mode));
}

void FalvinIrInstantTrackingEngineCommands::setLowPowerMode(bool on) {
    engine_.sendCommand(engine_.getCommandFactory()->createSetLowPowerModeCommand(on));
}

void FalvinIrInstantTrackingEngineCommands::updateOrientation(std::unique_ptr<float[]> orientation) {
    engine_.sendCommand(engine_.getCommandFactory()->createUpdateOrientationCommand(std::move(orientation)));
}

void FalvinIrInstantTrackingEngineCommands::startMap(DatasetId id, Done done) {
    engine_.sendCommand(engine_.getCommandFactory()->createStartMapCommand(id, ostrel::TrackModeInstant,
                                                                           doneCompletion(std::move(done))));
}

void FalvinIrInstantTrackingEngineCommands::reset(Done done) {
    engine_.sendCommand(engine_.getCommandFactory()->createResetCommand(doneCompletion(std::move(done))));
}

void FalvinIrInstantTrackingEngineCommands::setDataset(DatasetId id, std::shared_ptr<ostrel::DatasetBase> dataset,
                                                       StatusCompletion completion) {
    engine_.sendCommand(engine_.getCommandFactory()->createSetDatasetCommand(id, std::move(dataset),
                                                                             statusCompletion(std::move(completion))));
}

void FalvinIrInstantTrackingEngineCommands::activateDataset(DatasetId id, StatusCompletion completion) {
    engine_.sendCommand(
        engine_.getCommandFactory()->createActivateDatasetCommand(id, statusCompletion(std::move(completion))));
}

void FalvinIrInstantTrackingEngineCommands::deactivateDataset(DatasetId id, StatusCompletion completion) {
    engine_.sendCommand(
        engine_.getCommandFactory()->createDeactivateDatasetCommand(id, statusCompletion(std::move(completion))));
}

void FalvinIrInstantTrackingEngineCommands::destroyDataset(DatasetId id, StatusCompletion completion) {
    engine_.sendCommand(
        engine_.getCommandFactory()->createDestroyDatasetCommand(id, statusCompletion(std::move(completion))));
}

void FalvinIrInstantTrackingEngineCommands::saveDataset(DatasetId id, const std::string& path,
                                                        StatusCompletion completion) {
    engine_.sendCommand(
        engine_.getCommandFactory()->createSaveDatasetCommand(id, path, statusCompletion(std::move(completion))));
}

void FalvinIrInstantTrackingEngineCommands::changeDatasetPropertiesForTarget(DatasetId id,
                                                                             const ostrel::DatasetProperties& properties) {
    engine_.sendCommand(engine_.getCommandFactory()->createChangeDatasetPropertiesForTargetCommand(id, properties));
}

void FalvinIrInstantTrackingEngineCommands::getPoint3d(DatasetId id, float x, float y, PointCompletion completion) {
    engine_.sendCommand(engine_.getCommandFactory()->createGetPoint3dCommand(
        id, x, y, [completion = std::move(completion)](ostrel::PointXYZ* hit) {
            completion(hit != nullptr ? std::optional<ostrel::PointXYZ>(*hit) : std::nullopt);
        }));
}

void FalvinIrInstantTrackingEngineCommands::getPointCloud(DatasetId id, CloudCompletion completion) {
    engine_.sendCommand(engine_.getCommandFactory()->createGetPointCloudCommand(
        id, [completion = std::move(completion)](std::vector<ostrel::PointXYZ>& points) { completion(points); }));
}

std::unique_ptr<FalvinIrInstantTrackingModule> makeInstantTrackingModule(FalvinIrPlugin& plugin,
                                                                         sdk::RuntimeParameters& runtime,
                                                                         sdk::CameraParameters& camera) {
    return std::make_unique<FalvinIrInstantTrackingPluginModule>(
        std::make_shared<FalvinIrInstantTrackingEngineCommands>(plugin.getInterface()),
        [&plugin] { return plugin.getNextDatasetId(); }, runtime, camera);
}

}  // namespace norvaso::universal_sdk
