#pragma once

#include <memory>
#include <string>

#include "sdk/plugins/falvin_ir_tracking_modules.h"
#include "sdk/plugins/object_tracking_engine_commands.h"
#include "vision/map/datasets/falvin_ir_resource_loader.h"

namespace ostrel {
class FalvinIr3dInterface;
}

namespace norvaso::universal_sdk {

class FalvinIrPlugin;

// The object tracking module's commands made by the engine's command factory and queued with
// the engine service for its next step. The engine must outlive the object; the vision plug-in
// detaches its modules before it deletes the engine.
class FalvinIrObjectTrackingEngineCommands : public ObjectTrackingEngineCommands {
public:
    explicit FalvinIrObjectTrackingEngineCommands(ostrel::FalvinIr3dInterface& engine) : engine_(engine) {}

    void setDataset(DatasetId id, std::shared_ptr<ostrel::DatasetBase> dataset) override;
    void activateDataset(DatasetId id) override;
    void deactivateDataset(DatasetId id) override;
    void destroyDataset(DatasetId id) override;
    void stopExtendedTracking(DatasetId id) override;
    void changeDatasetPropertiesForTarget(DatasetId id, const ostrel::DatasetProperties& properties,
                                          Completion completion) override;
    void setMaxNumberOfTargets(DatasetId id, int count) override;
    void setLowPowerMode(bool on) override;
    void reset() override;
    void updateAlignmentPose(const sdk::Matrix4& pose) override;

private:
    ostrel::FalvinIr3dInterface& engine_;
};

// The engine's map collection loader: reads only files below the load roots.
class FalvinIrObjectMapCollectionLoader : public ObjectMapCollectionLoader {
public:
    void loadMapCollection(const std::string& path, Loaded onLoaded, Failed onFailed) override {
        loader_.loadMapCollection(path, std::move(onLoaded), std::move(onFailed));
    }
    bool isLoading() const override { return loader_.isLoading(); }
    void cancel() override { loader_.cancel(); }

private:
    ostrel::FalvinIrResourceLoader loader_;
};

// The vision plug-in's object tracking module over the plug-in's engine, dataset ids and
// graphics-processing module: the `object` entry of FalvinIrModuleFactories. A hybrid map is
// refused while no rendering API with graphics processing has been chosen.
std::unique_ptr<FalvinIrObjectTrackingModule> makeObjectTrackingModule(FalvinIrPlugin& plugin);

}  // namespace norvaso::universal_sdk
