#include "sdk/plugins/falvin_ir_object_tracking_engine_commands.h"

#include <utility>

#include "gpu/context.h"
#include "sdk/plugins/falvin_ir_object_tracking_plugin_module.h"
#include "sdk/plugins/falvin_ir_plugin.h"
#include "vision/service/falvin_ir3d_interface.h"
#include "vision/objecttracking/gpu/gpu_edge_model_renderer.h"
#include "vision/service/fv_base_command_factory.h"

namespace norvaso::universal_sdk {

void FalvinIrObjectTrackingEngineCommands::setDataset(DatasetId id, std::shared_ptr<ostrel::DatasetBase> dataset) {
    engine_.sendCommand(engine_.getCommandFactory()->createSetDatasetCommand(id, std::move(dataset)));
}

void FalvinIrObjectTrackingEngineCommands::activateDataset(DatasetId id) {
    engine_.sendCommand(engine_.getCommandFactory()->createActivateDatasetCommand(id));
}

void FalvinIrObjectTrackingEngineCommands::deactivateDataset(DatasetId id) {
    engine_.sendCommand(engine_.getCommandFactory()->createDeactivateDatasetCommand(id));
}

void FalvinIrObjectTrackingEngineCommands::destroyDataset(DatasetId id) {
    engine_.sendCommand(engine_.getCommandFactory()->createDestroyDatasetCommand(id));
}

void FalvinIrObjectTrackingEngineCommands::stopExtendedTracking(DatasetId id) {
    engine_.sendCommand(engine_.getCommandFactory()->createStopExtendedTrackingCommand(id));
}

void FalvinIrObjectTrackingEngineCommands::changeDatasetPropertiesForTarget(
    DatasetId id, const ostrel::DatasetProperties& properties, Completion completion) {
    engine_.sendCommand(engine_.getCommandFactory()->createChangeDatasetPropertiesForTargetCommand(
        id, properties, [completion = std::move(completion)](ostrel::ReturnStatus status) {
            if (completion) completion(status.success);
        }));
}

void FalvinIrObjectTrackingEngineCommands::setMaxNumberOfTargets(DatasetId id, int count) {
    engine_.sendCommand(engine_.getCommandFactory()->createSetMaxNumberOfTargetsCommand(id, count));
}

void FalvinIrObjectTrackingEngineCommands::setLowPowerMode(bool on) {
    engine_.sendCommand(engine_.getCommandFactory()->createSetLowPowerModeCommand(on));
}

void FalvinIrObjectTrackingEngineCommands::reset() {
    engine_.sendCommand(engine_.getCommandFactory()->createResetCommand());
}

void FalvinIrObjectTrackingEngineCommands::updateAlignmentPose(const sdk::Matrix4& pose) {
    engine_.sendCommand(engine_.getCommandFactory()->createUpdateAlignmentPoseCommand(pose));
}

std::unique_ptr<FalvinIrObjectTrackingModule> makeObjectTrackingModule(FalvinIrPlugin& plugin) {
    // The hybrid trackers learn which model edges a pose shows from a pass of the GPU layer.
    // Without its renderer every edge point reads as hidden: the trackers followed the object's
    // features alone, which fix its depth and turn poorly (the pose drifted by up to several
    // percent of the object's size while its picture stayed within a few pixels).
    ostrel::installGpuEdgeModelRenderer();
    return std::make_unique<FalvinIrObjectTrackingPluginModule>(
        std::make_shared<FalvinIrObjectTrackingEngineCommands>(plugin.getInterface()),
        [&plugin] { return plugin.getNextDatasetId(); },
        [&plugin] {
            // No graphics module yet means no rendering API chosen: nothing to track edges with.
            // Each hybrid tracker makes its own context through the GPU layer; where the layer
            // cannot make one (no display, a driver refusing it, the reason logged by the layer)
            // the trackers could only lose the object on every frame, so the load is refused.
            return plugin.hasImplementedGraphicsModule() &&
                   gpu::Context::create(gpu::GlesVersion::Gles3).isSuccess();
        },
        [] { return std::make_unique<FalvinIrObjectMapCollectionLoader>(); });
}

}  // namespace norvaso::universal_sdk
