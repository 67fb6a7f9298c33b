#pragma once

// The commands of instant and SLAM maps: StartMap, Reset, GetPointCloud and GetPoint3d. Made by
// the command factory (fv_base_command_factory.h states what each does for a client) or, inside
// another command or the service's setLowPowerMode, as a local object. They run on the thread
// that runs commands, under the service's command mutex.

#include <vector>

#include "vision/map/datasets/collection_manager.h"
#include "vision/mapping/point_xyz.h"
#include "vision/mapping/reconstruction_interface.h"
#include "vision/service/fv_base_command.h"
#include "vision/service/fv_base_command_factory.h"
#include "vision/service/track_mode.h"

namespace ostrel {

class FalvinIr3dService;

// Replaces the instant dataset (deactivated and destroyed; the engine's entries of its id stay)
// by a new map collection of one empty map under the id (the update callback hears of a replaced
// map of another id, whose owner did not ask for its end), and gives it the mode's initializer
// (map_initializers.h) and track mode. A mode without initializer leaves the id without either.
class StartMapCommand : public FvBaseCommand {
public:
    StartMapCommand(long datasetId, TrackMode mode, DoneCompletion completion, FalvinIr3dService* service,
                    CollectionManager* manager);
    void execute() override;

private:
    long datasetId_;
    TrackMode mode_;
    DoneCompletion completion_;
    FalvinIr3dService* service_;
    CollectionManager* manager_;
};

// Resets and drops every tracker and initializer, destroys the instant map's dataset when it is
// tracked as an instant map (mode 2; other datasets stay registered and active, and every track
// mode entry stays) and tells the update callback so, then resets the service's per-session
// values.
class ResetCommand : public FvBaseCommand {
public:
    ResetCommand(DoneCompletion completion, FalvinIr3dService* service, CollectionManager* manager);
    void execute() override;

private:
    DoneCompletion completion_;
    FalvinIr3dService* service_;
    CollectionManager* manager_;
};

// The trackers' clouds of the id in list order (the last tracker that keeps one decides; an
// entry without trackers gives none); without a tracker entry, the active map of a finished
// generic initialization (result type 5), read under the map's read lock. The completion gets
// the command's own list, valid during the call.
class GetPointCloudCommand : public FvBaseCommand {
public:
    GetPointCloudCommand(long datasetId, PointCloudCompletion completion, FalvinIr3dService* service,
                         CollectionManager* manager);
    void execute() override;

private:
    long datasetId_;
    PointCloudCompletion completion_;
    FalvinIr3dService* service_;
    CollectionManager* manager_;
};

// Plane detection's hit test of the screen point against the planes and the id's point cloud.
class GetPoint3dCommand : public FvBaseCommand {
public:
    GetPoint3dCommand(long datasetId, float x, float y, Point3dCompletion completion, FalvinIr3dService* service,
                      CollectionManager* manager, ReconstructionInterface* planeDetection);
    void execute() override;

private:
    long datasetId_;
    float x_;
    float y_;
    Point3dCompletion completion_;
    FalvinIr3dService* service_;
    CollectionManager* manager_;
    ReconstructionInterface* planeDetection_;
};

}  // namespace ostrel
