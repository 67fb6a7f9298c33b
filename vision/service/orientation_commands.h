#pragma once

// The commands that pass orientations and poses to the engine: SetInstantTrackingPlaneOrientation,
// UpdateOrientation and UpdateAlignmentPose. Made by the command factory; they run on the
// thread that runs commands, under the service's command mutex.

#include <memory>

#include "sdk/foundation/matrix4.h"
#include "vision/service/fv_base_command.h"
#include "vision/service/fv_base_command_factory.h"

namespace ostrel {

class FalvinIr3dService;

class SetInstantTrackingPlaneOrientationCommand : public FvBaseCommand {
public:
    SetInstantTrackingPlaneOrientationCommand(double degrees, DoneCompletion completion, FalvinIr3dService* service);
    void execute() override;

private:
    double degrees_;
    DoneCompletion completion_;
    FalvinIr3dService* service_;
};

// Moves its array on to the service: it owns none after it ran.
class UpdateOrientationCommand : public FvBaseCommand {
public:
    UpdateOrientationCommand(std::unique_ptr<float[]> orientation, DoneCompletion completion,
                             FalvinIr3dService* service);
    void execute() override;

private:
    std::unique_ptr<float[]> orientation_;
    DoneCompletion completion_;
    FalvinIr3dService* service_;
};

// The rotation's rows are made orthonormal in order (a scaled rotation loses its scale), the
// translation taken as it is. Rows that do not form a right-handed frame (a reflection, a
// degenerate or non-finite matrix) describe no rigid pose: the engine keeps its alignment.
class UpdateAlignmentPoseCommand : public FvBaseCommand {
public:
    UpdateAlignmentPoseCommand(norvaso::sdk::Matrix4 pose, DoneCompletion completion, FalvinIr3dService* service);
    void execute() override;

private:
    norvaso::sdk::Matrix4 pose_;
    DoneCompletion completion_;
    FalvinIr3dService* service_;
};

}  // namespace ostrel
