#pragma once

#include <cstdint>
#include <istream>
#include <memory>

#include "sdk/foundation/error.h"
#include "sdk/foundation/managed_camera_frame.h"
#include "vision/service/fv_base_command.h"
#include "vision/service/update_callback.h"

namespace ostrel {

class CollectionManager;
class FvBaseCommandFactory;
class InternalStats;
class ReconstructionDebugInterface;
struct CachedMapInfo;

// The vision engine as its one client (the vision plug-in) sees it: camera frames in on the
// camera thread, one engine step per rendered frame on the render thread, every change through
// commands, and one state per step out through the registered callback.
class FalvinIr3dInterface {
public:
    virtual ~FalvinIr3dInterface() = default;
    FalvinIr3dInterface(const FalvinIr3dInterface&) = delete;
    FalvinIr3dInterface& operator=(const FalvinIr3dInterface&) = delete;

    // A new engine service. `synchronous`: work that would go to the vision thread pool
    // (recognition, releasing trackers) runs on the calling thread, and the service's own
    // thread never waits for frames. The vision plug-in passes false.
    static std::unique_ptr<FalvinIr3dInterface> createFalvinIr3dService(bool synchronous);

    // Applies a JSON configuration text to the engine's configuration store. Fails (domain
    // "ConfigurationInterface") with code 1 "invalid json file given" when the text does not
    // parse and 2 "no file version number was given" without a member "Version".
    static norvaso::sdk::CallStatus loadConfigurationFile(std::istream& text);

    // The service's own thread, which runs steps in a loop, one per camera frame. False when
    // started already.
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual bool isStarted() const = 0;
    // Camera thread.
    virtual void newCameraFrameAvailable(norvaso::sdk::ManagedCameraFrame& frame) = 0;
    // The receiver of the state (not owned; null removes it).
    virtual void registerCallback(UpdateCallback* callback) = 0;
    // One engine step on the calling thread.
    virtual void processSync() = 0;
    // Render hand-off: the trackers receive the tracking mask around drawing.
    virtual void startRender() = 0;
    virtual void endRender() = 0;
    virtual void pauseRender() = 0;
    virtual void resumeRender() = 0;
    // The factory of this engine's commands (fv_base_command_factory.h); owned by the engine,
    // valid for its life.
    virtual FvBaseCommandFactory* getCommandFactory() = 0;
    // Queues the command for the start of a later step (once the camera is ready).
    virtual void sendCommand(std::unique_ptr<FvBaseCommand> command) = 0;
    // Runs the command at once on the calling thread, after any command that runs now.
    virtual void executeCommandSync(std::unique_ptr<FvBaseCommand> command) = 0;

protected:
    FalvinIr3dInterface() = default;
};

// What a diagnostic host reads of the engine besides the client's interface.
class FalvinIr3dDebugInterface : public FalvinIr3dInterface {
public:
    virtual std::shared_ptr<CollectionManager> getCollectionManager() = 0;
    // The dataset id of the current instant map; -1 before any.
    virtual long getDatasetIdInstant() const = 0;

    // The three below only read the engine and take no lock: call them on the thread that runs
    // the steps, between steps.

    // Appends this pass's frame-data entry (and, the first time, the camera matrix) and lets
    // every tracker, the two-view and generic initializers, the recognizer and plane detection
    // write their statistics into it.
    virtual void updateInternalStats(InternalStats& stats) = 0;
    // The cached map of the dataset's map-keeping trackers (the last one in list order wins);
    // `info` is left as it is when the dataset has none.
    virtual void getMapInfo(CachedMapInfo& info, std::int64_t datasetId) = 0;
    // Plane detection's statistics side (not owned); null when there is none.
    virtual ReconstructionDebugInterface* getReconstructionDebugInterface() = 0;
};

}  // namespace ostrel
