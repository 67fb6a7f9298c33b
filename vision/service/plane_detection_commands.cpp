// Plane detection's settings.
#include "vision/service/plane_detection_commands.h"

#include <utility>

#include "vision/service/command_completion.h"

namespace ostrel {

ResetPlaneDetectionCommand::ResetPlaneDetectionCommand(DoneCompletion completion,
                                                       ReconstructionInterface* planeDetection)
    : completion_(orNoOp(std::move(completion))), planeDetection_(planeDetection) {}

void ResetPlaneDetectionCommand::execute() {
    planeDetection_->reset();
    completion_();
}

SetPlaneDetectionModeCommand::SetPlaneDetectionModeCommand(PlaneDetection::Mode mode, DoneCompletion completion,
                                                           ReconstructionInterface* planeDetection)
    : mode_(mode), completion_(orNoOp(std::move(completion))), planeDetection_(planeDetection) {}

void SetPlaneDetectionModeCommand::execute() {
    planeDetection_->setPlaneDetectionMode(mode_);
    completion_();
}

GetPlaneDetectionModeCommand::GetPlaneDetectionModeCommand(PlaneDetectionModeCompletion completion,
                                                           ReconstructionInterface* planeDetection)
    : completion_(orNoOp(std::move(completion))), planeDetection_(planeDetection) {}

void GetPlaneDetectionModeCommand::execute() { completion_(planeDetection_->getPlaneDetectionMode()); }

SetPlaneFilterCommand::SetPlaneFilterCommand(PlaneType filter, DoneCompletion completion,
                                             ReconstructionInterface* planeDetection)
    : filter_(filter), completion_(orNoOp(std::move(completion))), planeDetection_(planeDetection) {}

void SetPlaneFilterCommand::execute() {
    planeDetection_->setPlaneFilter(filter_);
    completion_();
}

GetPlaneFilterCommand::GetPlaneFilterCommand(PlaneFilterCompletion completion, ReconstructionInterface* planeDetection)
    : completion_(orNoOp(std::move(completion))), planeDetection_(planeDetection) {}

void GetPlaneFilterCommand::execute() { completion_(planeDetection_->getPlaneFilter()); }

}  // namespace ostrel
