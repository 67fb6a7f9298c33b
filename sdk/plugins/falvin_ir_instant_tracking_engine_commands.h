#pragma once

#include <memory>

#include "sdk/plugins/falvin_ir_tracking_modules.h"
#include "sdk/plugins/instant_tracking_engine_commands.h"

namespace ostrel {
class FalvinIr3dInterface;
}

namespace norvaso::universal_sdk {

class FalvinIrPlugin;

// The instant tracking module's commands made by the engine's command factory and queued on
// the engine service. The engine must outlive the object; the vision plug-in detaches its
// modules before it deletes the engine.
class FalvinIrInstantTrackingEngineCommands : public InstantTrackingEngineCommands {
public:
    explicit FalvinIrInstantTrackingEngineCommands(ostrel::FalvinIr3dInterface& engine) : engine_(engine) {}

    void setInstantTrackingPlaneOrientation(double degrees) override;
    void setPlaneFilter(ostrel::PlaneType filter) override;
    void setPlaneDetectionMode(ostrel::PlaneDetection::Mode mode) override;
    void setLowPowerMode(bool on) override;
    void updateOrientation(std::unique_ptr<float[]> orientation) override;
    // The instant map (track mode 2).
    void startMap(DatasetId id, Done done) override;
    void reset(Done done) override;
    void setDataset(DatasetId id, std::shared_ptr<ostrel::DatasetBase> dataset,
                    StatusCompletion completion) override;
    void activateDataset(DatasetId id, StatusCompletion completion) override;
    void deactivateDataset(DatasetId id, StatusCompletion completion) override;
    void destroyDataset(DatasetId id, StatusCompletion completion) override;
    void saveDataset(DatasetId id, const std::string& path, StatusCompletion completion) override;
    void changeDatasetPropertiesForTarget(DatasetId id, const ostrel::DatasetProperties& properties) override;
    void getPoint3d(DatasetId id, float x, float y, PointCompletion completion) override;
    void getPointCloud(DatasetId id, CloudCompletion completion) override;

private:
    ostrel::FalvinIr3dInterface& engine_;
};

// The vision plug-in's instant tracking module over the plug-in's engine and dataset ids: the
// `instant` entry of FalvinIrModuleFactories.
std::unique_ptr<FalvinIrInstantTrackingModule> makeInstantTrackingModule(FalvinIrPlugin& plugin,
                                                                         sdk::RuntimeParameters& runtime,
                                                                         sdk::CameraParameters& camera);

}  // namespace norvaso::universal_sdk
