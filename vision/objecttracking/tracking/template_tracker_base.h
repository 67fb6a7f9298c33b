#pragma once

#include <TooN/se3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gpu/context.h"
#include "gpu/context_bracket.h"
#include "sdk/foundation/error.h"
#include "vision/compute/camera/camera_model.h"
#include "vision/imagetracking/motion_model.h"
#include "vision/imagetracking/target_state.h"
#include "vision/imagetracking/tracker_base.h"
#include "vision/map/container/map.h"
#include "vision/map/key_frame.h"
#include "vision/objecttracking/tracking/template_generic.h"

namespace ostrel {

class EdgeModel;

// What the two template trackers (TemplateModelTracker, JointTemplateEdgeTracker) share: the
// object's map and names, the started / first-run / active flags, the motion model, the target
// state and the statistics record. A map without a name is called "hybrid"; the unique target
// name is the name, "_" and the id.
//
// The template trackers are a toolkit: the engine creates none; a test driver or a tool calls
// init, initTracking, then per frame (prepareForNextFrame and) run, one call at a time. Like the
// hybrid tracker, each owns what it draws with: an OpenGL ES context of the off-screen GPU layer
// made at construction, current during run and restored afterwards (whatever the caller had
// current stays so), and a copy of the map's edge model, so that trackers of one map may run on
// different threads. A tracker without a context (no display, a driver refusing it) tracks
// nothing: run reports the target lost and gpuStatus() says why (the layer has logged it).
// Nothing throws to the caller; getTrackerTime is 0 and getBoundingBox empty.
//
// Verification. The optimisers converge (and report success) on a pose that does not show the
// object: a rejected step ends with the start pose, and a template term alone slides along
// directions its samples barely see. A frame is reported tracked only when its refined pose
// passes poseVerified: the square around the projected bounding sphere lies at least
// kMinimumShareInFrame in the image, the frame's values at the accepted template samples,
// projected at the pose, correlate with their template values by at least kMinimumCorrelation,
// and, where the samples fill at least kMinimumEvidenceCells cells of the frame
// (TemplateGeneric::Evidence), at least kMinimumAgreeingCells of those cells agree.
// On the mug's path (a textured mug, 2000 samples in 75 to 110 cells in full view) the poses that
// slid 5 to 20 % off on its fast swing and turning view still correlated by 0.59 to 0.87 as a
// whole, but only 0.22 to 0.61 of their cells agreed, where right frames reach 0.66 and more in
// both builds (0.66 to 0.69 with the board coming over the mug's edge, 0.76 and more otherwise;
// 0.43 to 0.49 with it over a third of the mug: such frames are lost). The highest of the wrong,
// 0.60 to 0.61 (the tracker started at rest in the swing, its pose 49 px short of a 51 px
// motion, beyond the alignment's basin), lies at the old bound of 0.6 (GCC) and just over it
// (clang); kMinimumAgreeingCells lies between them and the right frames. With a
// tenth of its square in the picture the mug's few hundred samples left there correlated by 0.89
// to 0.96 at poses 5 to 60 % off. With under half of it in the picture the samples left lie to
// one side and the pose turns about them: a pose 22 px off at 0.48 of the square (its cells
// agreeing by 0.77, as right frames' do), right poses 4 to 14 px off at 0.41; from half on,
// right frames there were within 17 px and none more than 20 px off.
// Measured on the rendered cube and spider sequences (smooth, fast, dimming): right poses
// (within 5 %) correlate by 0.97 and more on the cube, 0.66 and more (template tracker) and 0.59
// and more (joint tracker) on the spider, whose samples average many texels; the template
// tracker's poses that slid 20 % and more off correlate by 0.44 at most (one frame 23 % off, the
// first of its slide, still by 0.67). The spider seen whole fills 0.63 of its square.
class TemplateTrackerBase : public TrackerBase {
public:
    static constexpr double kMinimumShareInFrame = 0.5;
    static constexpr double kMinimumCorrelation = 0.5;
    static constexpr int kMinimumEvidenceCells = 20;
    static constexpr double kMinimumAgreeingCells = 0.65;

    // The statistics of the last optimisation, as updateInternalStats records them.
    struct OptimizationStatistics {
        std::int32_t iterations = 0;
        float sigmaBegin = 0.0f, sigmaEnd = 0.0f;
        float costBegin = 0.0f, costEnd = 0.0f;
        std::int32_t attempted = 0;
        std::int32_t found = 0;
    };

    ~TemplateTrackerBase() override;

    // Success, or the GPU layer's error of the tracker's context: made at construction, checked
    // again by every run (a context current on another thread fails it).
    const norvaso::sdk::CallStatus& gpuStatus() const { return gpuStatus_; }

    void stop() override {}
    TargetState& getTargetState() override { return targetState; }
    const std::string& getUniqueTargetName() override { return uniqueTargetName; }
    void updateOrientation(float*) override {}
    void stopTracking() override {}
    void setLowPowerMode(bool) override {}
    bool isTrackerActive() const override { return active; }
    double getTrackerTime() const override { return trackerTime; }
    bool isExtended() override { return false; }
    norvaso::sdk::Rectangle<int> getBoundingBox() override { return {}; }
    bool isFirstRun() const override { return firstRun; }

    // Map, names and id; the flag, image and rectangle of the trackers' constructors are not used.
    Map& map;
    const std::string name;
    const int id;
    const std::string uniqueTargetName;
    TargetState targetState;
    double trackerTime = 0.0;
    bool started = false;
    bool firstRun = true;
    MotionModel motionModel{false};
    bool active = false;
    KeyFrame lastKeyFrame;

protected:
    TemplateTrackerBase(Map& map, int id);

    // The map's edge model as this tracker's own copy (null without one).
    std::shared_ptr<EdgeModel> ownEdgeModel() const { return edgeModel_; }
    // Makes the tracker's context current for the bracket's life; a failed bracket is recorded
    // in gpuStatus().
    bool enterContext(std::optional<norvaso::gpu::ContextBracket>& bracket);
    // A frame that could not be drawn: the target is reported lost and the tracker reset (it
    // stays started and tries again on the next frame). Returns false.
    bool loseForWantOfContext(KeyFrame& frame, const TooN::SE3<float>& pose);

    // The target state for `pose` (the object in the camera) in `frame` (may be null): tracked = active; when
    // active, with the frame's external pose E the first matrix is E^-1 pose and the second E,
    // otherwise pose and the identity; state code 2, or -1 (matrices kept) when not active.
    void updateTargetState(const KeyFrame* frame, const TooN::SE3<float>& pose);
    // After a frame's optimisation: a tracked pose teaches the motion model (not on a first run)
    // and ends the first run; a lost target resets the tracker, which stays started.
    void settleFrame(const TooN::SE3<float>& pose);
    // The statistics of a frame: the hybrid record of the target with `pose` and `values`, the
    // user message, and (when started) the edge model's statistics and, once per statistics
    // container, the map inspector's entry for the current frame.
    void recordStatistics(InternalStats& stats, const TooN::SE3<float>& pose, const OptimizationStatistics& values,
                          double time);
    // Whether a refined pose shows the object (see Verification); keeps the values it judged.
    bool poseVerified(const TooN::SE3<float>& pose, const CameraModel_<float>& camera,
                      const TemplateGeneric::Evidence& evidence);

public:
    // Below this predicted step (pixels) an overshoot lies within the alignment's basin (the
    // mug's slow turn moves 1 to 3 px a frame, its swing up to 34).
    static constexpr double kMinimumRetriedStep = 5.0;
    // Whether the refined pose fell back from the motion model's prediction towards the last pose
    // by more than half of the predicted step of the projected bounding sphere's centre, the step
    // being at least kMinimumRetriedStep pixels: the motion reversed and the prediction overshot.
    // False when a centre lies at or behind the camera, or without a mesh.
    bool predictionOvershot(const TooN::SE3<float>& last, const TooN::SE3<float>& predicted,
                            const TooN::SE3<float>& refined, const CameraModel_<float>& camera) const;
    // The share of the square around the projection of the mesh's bounding sphere that lies in
    // `camera`'s image (0 for a centre at or behind the camera, or without a mesh).
    double shareInFrame(const TooN::SE3<float>& pose, const CameraModel_<float>& camera) const;
    // The values of the last verification.
    double lastShareInFrame = 0.0;
    TemplateGeneric::Evidence lastEvidence;

protected:
    // The key of this tracker's per-point statistics.
    std::string statisticsKey() const { return uniqueTargetName + std::to_string(id); }

private:
    // Declared before the derived trackers' optimisers: their GL objects, destroyed first, are
    // handed back to it and deleted when it is released.
    norvaso::gpu::Context context_;
    norvaso::sdk::CallStatus gpuStatus_ = norvaso::sdk::CallStatus::Success();
    std::shared_ptr<EdgeModel> edgeModel_;
};

}  // namespace ostrel
