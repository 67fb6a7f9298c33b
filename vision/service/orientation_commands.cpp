// Device orientation, plane orientation and the platform alignment into the engine.
#include "vision/service/orientation_commands.h"

#include <utility>

#include "sdk/foundation/logger.h"
#include "vision/service/command_completion.h"
#include "vision/service/falvin_ir3d_service.h"
#include "vision/service/rigid_pose_rows.h"

namespace ostrel {

namespace logging = norvaso::common_code;

SetInstantTrackingPlaneOrientationCommand::SetInstantTrackingPlaneOrientationCommand(double degrees,
                                                                                     DoneCompletion completion,
                                                                                     FalvinIr3dService* service)
    : degrees_(degrees), completion_(orNoOp(std::move(completion))), service_(service) {}

void SetInstantTrackingPlaneOrientationCommand::execute() {
    service_->setInstantTrackingPlaneOrientation(degrees_);
    completion_();
}

UpdateOrientationCommand::UpdateOrientationCommand(std::unique_ptr<float[]> orientation, DoneCompletion completion,
                                                   FalvinIr3dService* service)
    : orientation_(std::move(orientation)), completion_(orNoOp(std::move(completion))), service_(service) {}

void UpdateOrientationCommand::execute() {
    service_->updateOrientation(std::move(orientation_));
    completion_();
}

UpdateAlignmentPoseCommand::UpdateAlignmentPoseCommand(norvaso::sdk::Matrix4 pose, DoneCompletion completion,
                                                       FalvinIr3dService* service)
    : pose_(pose), completion_(orNoOp(std::move(completion))), service_(service) {}

void UpdateAlignmentPoseCommand::execute() {
    norvaso::sdk::Matrix4 rowMajor = pose_;
    rowMajor.transpose();
    RotationRows rows;
    TooN::Vector<3, float> translation;
    rowsOfRowMajor3x4(rowMajor.get(), rows, translation);
    orthonormaliseRows(rows);
    if (tripleProduct(rows) > 0.0f) {
        service_->updateAlignmentPose(poseFromRows(rows, translation));
    } else {
        logging::Logger::log(logging::LoggerLevelWarning, logging::category::Service,
                             "alignment pose ignored: its rotation is not a right-handed frame");
    }
    completion_();
}

}  // namespace ostrel
