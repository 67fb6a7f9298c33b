#pragma once

// The engine commands the image tracking module sends, one operation per command. Every
// operation but getBoundingBoxes queues its command for the next engine step and returns at
// once (fire and forget); getBoundingBoxes runs its query at once on the calling thread. The
// vision plug-in's implementation makes each command with the engine's command factory and
// hands it to the engine service; tests record the calls.
//
// Threads: any; the engine serialises the commands.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "sdk/foundation/value_types.h"
#include "sdk/plugins/cloud_recognition_pose.h"

namespace ostrel {
class DatasetBase;
struct DatasetProperties;
}  // namespace ostrel

namespace norvaso::universal_sdk {

class ImageTrackingEngineCommands {
public:
    using DatasetId = std::int64_t;
    // Told whether the engine carried the command out, on the engine's thread.
    using Completion = std::function<void(bool success)>;
    using BoundingBoxes = std::map<std::string, sdk::Rectangle<int>>;

    virtual ~ImageTrackingEngineCommands() = default;

    virtual void setDataset(DatasetId id, std::shared_ptr<ostrel::DatasetBase> dataset) = 0;
    // A collection the cloud recognised, with the pose the server saw the target in.
    virtual void setDatasetFromStream(DatasetId id, std::shared_ptr<ostrel::DatasetBase> dataset,
                                      const Pose& pose) = 0;
    virtual void activateDataset(DatasetId id, Completion completion) = 0;
    virtual void deactivateDataset(DatasetId id) = 0;
    virtual void destroyDataset(DatasetId id) = 0;
    virtual void stopExtendedTracking(DatasetId id) = 0;
    virtual void changeDatasetPropertiesForTarget(DatasetId id,
                                                  const ostrel::DatasetProperties& properties) = 0;
    virtual void setMaxNumberOfTargets(DatasetId id, int count) = 0;
    virtual void setLowPowerMode(bool on) = 0;
    virtual void setHDRecognition(bool on) = 0;
    // The area in the camera frame of every target the active trackers follow, by the target's
    // unique name; runs at once.
    virtual BoundingBoxes getBoundingBoxes() = 0;
};

}  // namespace norvaso::universal_sdk
