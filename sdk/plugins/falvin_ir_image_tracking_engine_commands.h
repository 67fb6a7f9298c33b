#pragma once

#include <memory>
#include <string>

#include "sdk/plugins/falvin_ir_tracking_modules.h"
#include "sdk/plugins/image_tracking_engine_commands.h"

namespace ostrel {
class FalvinIr3dInterface;
}

namespace norvaso::universal_sdk {

class FalvinIrPlugin;

// The image tracking module's commands made by the engine's command factory and handed to the
// engine service: queued for the next step, the bounding-box query run at once. The engine
// must outlive the object; the vision plug-in detaches its modules before it deletes the
// engine.
class FalvinIrImageTrackingEngineCommands : public ImageTrackingEngineCommands {
public:
    explicit FalvinIrImageTrackingEngineCommands(ostrel::FalvinIr3dInterface& engine) : engine_(engine) {}

    void setDataset(DatasetId id, std::shared_ptr<ostrel::DatasetBase> dataset) override;
    void setDatasetFromStream(DatasetId id, std::shared_ptr<ostrel::DatasetBase> dataset, const Pose& pose) override;
    void activateDataset(DatasetId id, Completion completion) override;
    void deactivateDataset(DatasetId id) override;
    void destroyDataset(DatasetId id) override;
    void stopExtendedTracking(DatasetId id) override;
    void changeDatasetPropertiesForTarget(DatasetId id, const ostrel::DatasetProperties& properties) override;
    void setMaxNumberOfTargets(DatasetId id, int count) override;
    void setLowPowerMode(bool on) override;
    void setHDRecognition(bool on) override;
    BoundingBoxes getBoundingBoxes() override;

private:
    ostrel::FalvinIr3dInterface& engine_;
};

// The vision plug-in's image tracking module over the plug-in's engine and dataset ids: the
// `image` entry of FalvinIrModuleFactories.
std::unique_ptr<FalvinIrImageTrackingModule> makeImageTrackingModule(FalvinIrPlugin& plugin,
                                                                     const std::string& temporaryDirectory);

}  // namespace norvaso::universal_sdk
