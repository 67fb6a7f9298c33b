#pragma once

// The engine commands the instant tracking module sends, one operation per command. Each
// queues its command for the next engine step and returns at once (fire and forget); the
// completions run on the engine's step, exactly once. The vision plug-in's implementation
// makes each command with the engine's command factory (falvin_ir_instant_tracking_engine_
// commands.h); tests record the calls.
//
// Threads: any; the engine serialises the commands.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vision/map/datasets/collection_manager.h"
#include "vision/mapping/plane.h"
#include "vision/mapping/point_xyz.h"

namespace ostrel {
class DatasetBase;
}

namespace norvaso::universal_sdk {

class InstantTrackingEngineCommands {
public:
    using DatasetId = std::int64_t;
    using StatusCompletion = std::function<void(const ostrel::ReturnStatus&)>;
    using Done = std::function<void()>;
    // The scene point hit, or none.
    using PointCompletion = std::function<void(std::optional<ostrel::PointXYZ>)>;
    using CloudCompletion = std::function<void(const std::vector<ostrel::PointXYZ>&)>;

    virtual ~InstantTrackingEngineCommands() = default;

    virtual void setInstantTrackingPlaneOrientation(double degrees) = 0;
    virtual void setPlaneFilter(ostrel::PlaneType filter) = 0;
    virtual void setPlaneDetectionMode(ostrel::PlaneDetection::Mode mode) = 0;
    virtual void setLowPowerMode(bool on) = 0;
    // 16 floats, column by column.
    virtual void updateOrientation(std::unique_ptr<float[]> orientation) = 0;
    virtual void startMap(DatasetId id, Done done) = 0;
    virtual void reset(Done done) = 0;
    virtual void setDataset(DatasetId id, std::shared_ptr<ostrel::DatasetBase> dataset,
                            StatusCompletion completion) = 0;
    virtual void activateDataset(DatasetId id, StatusCompletion completion) = 0;
    virtual void deactivateDataset(DatasetId id, StatusCompletion completion) = 0;
    virtual void destroyDataset(DatasetId id, StatusCompletion completion) = 0;
    virtual void saveDataset(DatasetId id, const std::string& path, StatusCompletion completion) = 0;
    virtual void changeDatasetPropertiesForTarget(DatasetId id,
                                                  const ostrel::DatasetProperties& properties) = 0;
    // x and y in 0..1 of the camera frame.
    virtual void getPoint3d(DatasetId id, float x, float y, PointCompletion completion) = 0;
    virtual void getPointCloud(DatasetId id, CloudCompletion completion) = 0;
};

}  // namespace norvaso::universal_sdk
