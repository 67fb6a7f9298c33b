#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sdk/foundation/matrix4.h"
#include "sdk/foundation/value_types.h"
#include "vision/map/datasets/collection_manager.h"
#include "vision/mapping/plane.h"
#include "vision/mapping/point_xyz.h"
#include "vision/recognition/dataset.h"
#include "vision/service/fv_base_command.h"
#include "vision/service/track_mode.h"

namespace ostrel {

// What a command reports when it has run. Every completion is called exactly once, on the
// thread that runs the command, before the service's executeCommandSync (or the step that ran
// the queued command) returns; a command destroyed unrun reports nothing. An empty completion
// is replaced by one that does nothing when the command is made.
using StatusCompletion = std::function<void(ReturnStatus)>;
using DoneCompletion = std::function<void()>;
using PointCloudCompletion = std::function<void(std::vector<PointXYZ>&)>;
// The hit point, valid only during the call; null when nothing was hit.
using Point3dCompletion = std::function<void(PointXYZ*)>;
using TargetPropertiesCompletion = std::function<void(TargetProperties)>;
using BoundingBoxesCompletion = std::function<void(std::map<std::string, norvaso::sdk::Rectangle<int>>)>;
using PlaneDetectionModeCompletion = std::function<void(PlaneDetection::Mode)>;
using PlaneFilterCompletion = std::function<void(PlaneType)>;

// How a client changes or asks the vision engine: every create operation makes one command,
// bound to the engine that handed out the factory, and gives it to the caller, who hands it to
// that engine's sendCommand (run at the start of the next step) or executeCommandSync (run now,
// on the calling thread). Creating a command validates nothing and changes nothing; an unknown
// dataset id or target name is reported, if at all, by the command when it runs.
//
// A completion parameter with a default reports nothing by default. Queries (point cloud, 3-D
// point, target properties, bounding boxes, plane-detection settings) and the commands whose
// caller needs to know they ran have none.
//
// Dataset ids are the client's (-1 is none). Track modes: track_mode.h.
//
// Threads: the create operations hold no state and may be called from any thread. Running a
// command changes what the engine's step owns: queue it from any thread, or run it with
// executeCommandSync on the thread that runs the steps (the render thread in the product). A
// command keeps raw pointers to its engine: it must be run or destroyed before that engine is.
class FvBaseCommandFactory {
public:
    using CommandPtr = std::unique_ptr<FvBaseCommand>;

    virtual ~FvBaseCommandFactory() = default;
    FvBaseCommandFactory(const FvBaseCommandFactory&) = delete;
    FvBaseCommandFactory& operator=(const FvBaseCommandFactory&) = delete;

    // ---- Datasets.

    // Registers the dataset under the id (not activated) and records how it is tracked: image
    // targets as 15, a map collection as 16 when its maps carry model edges, else 11. Reports
    // the dataset manager's status; a failed registration changes nothing.
    virtual CommandPtr createSetDatasetCommand(long datasetId, std::shared_ptr<DatasetBase> dataset,
                                               StatusCompletion completion = [](ReturnStatus) {}) = 0;
    // A cloud-recognised image target: registers and activates the dataset (image targets only:
    // otherwise "Dataset is not a valid NVC"); with `pose` (12 floats, a 3 x 4 matrix row by row:
    // rotation rows and translation of the target in the camera) it also resets tracking and
    // starts a tracker of the collection's only target there. A dataset that does not hold
    // exactly one target fails, left registered and active.
    virtual CommandPtr createSetDatasetFromStreamCommand(long datasetId, std::shared_ptr<DatasetBase> dataset,
                                                         std::unique_ptr<float[]> pose,
                                                         StatusCompletion completion = [](ReturnStatus) {}) = 0;
    // Stops the id's trackers and activates the dataset; (false, "Already active dataset for id")
    // and nothing else when it is active already.
    virtual CommandPtr createActivateDatasetCommand(long datasetId,
                                                    StatusCompletion completion = [](ReturnStatus) {}) = 0;
    // Deactivates the dataset and stops its trackers whatever the manager answers.
    virtual CommandPtr createDeactivateDatasetCommand(long datasetId,
                                                      StatusCompletion completion = [](ReturnStatus) {}) = 0;
    // Removes the dataset from the dataset manager; the engine's trackers and modes stay.
    virtual CommandPtr createDestroyDatasetCommand(long datasetId,
                                                   StatusCompletion completion = [](ReturnStatus) {}) = 0;
    // Saves the id's map collection to `path` (inside the configured save folder, ending in
    // ".nvo"); the status says whether the file was written, with no message.
    virtual CommandPtr createSaveDatasetCommand(long datasetId, std::string path, StatusCompletion completion) = 0;
    // Ends extended tracking of the dataset: its trackers stopped and dropped (recognition held
    // meanwhile), its extended map reset; reports the reset's status.
    virtual CommandPtr createStopExtendedTrackingCommand(long datasetId,
                                                         StatusCompletion completion = [](ReturnStatus) {}) = 0;

    // ---- Modes.

    // Low power on or off for the recognizer and every tracker, then a reset of tracking.
    virtual CommandPtr createSetLowPowerModeCommand(bool enabled, DoneCompletion completion = [] {}) = 0;
    // Applies `properties` to the targets its name pattern matches; a matched target whose
    // extended tracking is switched off ends the dataset's extended tracking.
    virtual CommandPtr createChangeDatasetPropertiesForTargetCommand(
        long datasetId, const DatasetProperties& properties, StatusCompletion completion = [](ReturnStatus) {}) = 0;

    // ---- Maps.

    // A new empty map under the id becomes the instant map, replacing the previous instant
    // dataset, with a fresh initializer for `mode` (2, 7, 10; the platform-pose modes once
    // their initializers exist). Another mode starts the map without an initializer.
    virtual CommandPtr createStartMapCommand(long datasetId, TrackMode mode, DoneCompletion completion) = 0;
    // Every tracker and initializer reset and dropped, the instant map's dataset destroyed,
    // the service's per-session values back to their start.
    virtual CommandPtr createResetCommand(DoneCompletion completion = [] {}) = 0;
    virtual CommandPtr createSetRecognitionOnlyCommand(bool enabled, DoneCompletion completion) = 0;
    // The dataset's points: its trackers' clouds, else the map of a finished generic
    // initialization, else none.
    virtual CommandPtr createGetPointCloudCommand(long datasetId, PointCloudCompletion completion) = 0;
    // The scene point under the screen position (x, y in 0..1 of the camera frame).
    virtual CommandPtr createGetPoint3dCommand(long datasetId, float x, float y, Point3dCompletion completion) = 0;

    // ---- Orientation.

    virtual CommandPtr createSetInstantTrackingPlaneOrientationCommand(double degrees,
                                                                       DoneCompletion completion = [] {}) = 0;
    // 16 floats, a 4 x 4 device rotation column by column; moved on to the engine.
    virtual CommandPtr createUpdateOrientationCommand(std::unique_ptr<float[]> orientation,
                                                      DoneCompletion completion = [] {}) = 0;
    // The platform's world in the engine's: upper 3 x 3 a rotation (any positive scale is
    // removed), last column the translation.
    virtual CommandPtr createUpdateAlignmentPoseCommand(norvaso::sdk::Matrix4 pose,
                                                        DoneCompletion completion = [] {}) = 0;
    virtual CommandPtr createSetHDTrackingCommand(bool enabled, DoneCompletion completion) = 0;
    virtual CommandPtr createSetHDRecognitionCommand(bool enabled, DoneCompletion completion = [] {}) = 0;

    // ---- Targets.

    // How many targets of the dataset are tracked at once; fails (empty message) for an id
    // without dataset or track mode and for map modes 2, 10 and 14.
    virtual CommandPtr createSetMaxNumberOfTargetsCommand(long datasetId, int count,
                                                          StatusCompletion completion = [](ReturnStatus) {}) = 0;
    virtual CommandPtr createGetPropertiesForTargetCommand(long datasetId, std::string targetName,
                                                           TargetPropertiesCompletion completion) = 0;
    // Every tracker's bounding box by unique target name, in camera-frame pixels.
    virtual CommandPtr createGetBoundingBoxesCommand(BoundingBoxesCompletion completion) = 0;

    // ---- Plane detection.

    virtual CommandPtr createResetPlaneDetectionCommand(DoneCompletion completion) = 0;
    virtual CommandPtr createSetPlaneDetectionModeCommand(PlaneDetection::Mode mode,
                                                          DoneCompletion completion = [] {}) = 0;
    virtual CommandPtr createGetPlaneDetectionModeCommand(PlaneDetectionModeCompletion completion) const = 0;
    virtual CommandPtr createSetPlaneFilterCommand(PlaneType filter, DoneCompletion completion = [] {}) = 0;
    virtual CommandPtr createGetPlaneFilterCommand(PlaneFilterCompletion completion) const = 0;

protected:
    FvBaseCommandFactory() = default;
};

}  // namespace ostrel
