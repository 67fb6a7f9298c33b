// The engine's state record of one step.
#include <algorithm>

#include "vision/config/instant_target_name.h"
#include "vision/imagetracking/tracker_base.h"
#include "vision/mapping/state.h"
#include "vision/service/falvin_ir3d_service.h"
#include "vision/slam/init_result.h"
#include "vision/slam/initializer.h"

namespace ostrel {
namespace {

// Initialisations of these types report their target while they run.
bool reportsTarget(const InitResult& result) { return result.type == 1 || result.type == 5; }

// [R t; 0 0 0 1], column-major.
void writePose(const TooN::SE3<float>& pose, std::array<float, 16>& matrix) {
    const TooN::Matrix<3, 3, float>& rotation = pose.get_rotation().get_matrix();
    const TooN::Vector<3, float>& translation = pose.get_translation();
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) matrix[column * 4 + row] = rotation[row][column];
        matrix[column * 4 + 3] = 0.0f;
    }
    for (int row = 0; row < 3; ++row) matrix[12 + row] = translation[row];
    matrix[15] = 1.0f;
}

}  // namespace

void FalvinIr3dService::updateState(std::int64_t timestamp, std::int64_t frameId) {
    UpdateCallback* const callback = updateCallback_;
    if (callback == nullptr) return;

    State state;
    state.timestampValue = timestamp;
    std::copy(cameraModel_.oglProjectionMatrix.begin(), cameraModel_.oglProjectionMatrix.end(),
              state.projectionMatrix.begin());

    for (auto& [id, initializer] : tables_.initializers) {
        if (reportsTarget(initializer->getResult()))
            state.targets[id][initializer->getUniqueTargetName()] = initializer->getTargetState();
    }
    for (auto& [id, trackers] : tables_.trackers) {
        for (const std::shared_ptr<TrackerBase>& tracker : trackers) {
            // A tracker replaces an initializer's entry of the same name, a later tracker an
            // earlier one.
            if (tracker->isTrackerActive())
                state.targets[id][tracker->getUniqueTargetName()] = tracker->getTargetState();
            // Plane detection follows the instant target even while it is lost.
            if (planeDetection_ && tracker->getTargetState().targetName == INSTANT_TARGET_NAME)
                planeDetection_->update(tracker->getTargetState(), state.projectionMatrix.data());
        }
    }
    if (instantPlanePoseValid_ && datasetManager_->getActiveDatasets().empty()) {
        writePose(instantPlanePose_, state.instantPlaneMatrix);
        state.instantPlaneValid = true;
    }
    if (planeDetection_) planeDetection_->updateState(state);
    state.frameId = frameId != 0 && !state.targets.empty() ? frameId : -1;
    callback->FalvinIr_onUpdate(state);
}

}  // namespace ostrel
