#pragma once

// What the object tracking module asks of the vision engine and of the map collection loader.
//
// ObjectTrackingEngineCommands: one operation per engine command; each queues its command for
// the next engine step and returns at once (fire and forget). A completion, where there is one,
// is told on the engine's thread, inside the step, whether the engine carried the command out.
// The vision plug-in's implementation makes each command with the engine's command factory and
// hands it to the engine service; tests record the calls. Threads: any; the engine serialises
// the commands.
//
// ObjectMapCollectionLoader: one asynchronous map collection load at a time, on a thread of
// the loader's own (the engine's FalvinIrResourceLoader in the plug-in; slow doubles in tests).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sdk/foundation/matrix4.h"

namespace ostrel {
class DatasetBase;
struct DatasetProperties;
}  // namespace ostrel

namespace norvaso::universal_sdk {

class ObjectTrackingEngineCommands {
public:
    using DatasetId = std::int64_t;
    using Completion = std::function<void(bool success)>;

    virtual ~ObjectTrackingEngineCommands() = default;

    virtual void setDataset(DatasetId id, std::shared_ptr<ostrel::DatasetBase> dataset) = 0;
    virtual void activateDataset(DatasetId id) = 0;
    virtual void deactivateDataset(DatasetId id) = 0;
    virtual void destroyDataset(DatasetId id) = 0;
    virtual void stopExtendedTracking(DatasetId id) = 0;
    virtual void changeDatasetPropertiesForTarget(DatasetId id,
                                                  const ostrel::DatasetProperties& properties,
                                                  Completion completion) = 0;
    virtual void setMaxNumberOfTargets(DatasetId id, int count) = 0;
    virtual void setLowPowerMode(bool on) = 0;
    // Drops what the engine tracks and maps, keeping its datasets.
    virtual void reset() = 0;
    virtual void updateAlignmentPose(const sdk::Matrix4& pose) = 0;
};

class ObjectMapCollectionLoader {
public:
    // The loaded collection and whether any of its maps holds an edge model (a hybrid map).
    using Loaded = std::function<void(std::shared_ptr<ostrel::DatasetBase>, bool hybrid)>;
    // The loader's error code and message.
    using Failed = std::function<void(int code, const std::string& message)>;

    // Waits for a load that was not cancelled; a cancelled one finishes on its own.
    virtual ~ObjectMapCollectionLoader() = default;

    // Returns at once; exactly one callback is called on the loader's thread, unless the load
    // was cancelled before its callback began.
    virtual void loadMapCollection(const std::string& path, Loaded onLoaded, Failed onFailed) = 0;
    // True from the start of a load until its result is handed to a callback.
    virtual bool isLoading() const = 0;
    virtual void cancel() = 0;
};

}  // namespace norvaso::universal_sdk
