#pragma once

// The commands of plane detection: ResetPlaneDetection, Set/GetPlaneDetectionMode and
// Set/GetPlaneFilter, each one call of the plane-detection interface and then the completion.
// Made by the command factory; they run on the thread that runs commands, under the service's
// command mutex.

#include "vision/mapping/plane.h"
#include "vision/mapping/reconstruction_interface.h"
#include "vision/service/fv_base_command.h"
#include "vision/service/fv_base_command_factory.h"

namespace ostrel {

// Forgets the detected planes and their statistics.
class ResetPlaneDetectionCommand : public FvBaseCommand {
public:
    ResetPlaneDetectionCommand(DoneCompletion completion, ReconstructionInterface* planeDetection);
    void execute() override;

private:
    DoneCompletion completion_;
    ReconstructionInterface* planeDetection_;
};

class SetPlaneDetectionModeCommand : public FvBaseCommand {
public:
    SetPlaneDetectionModeCommand(PlaneDetection::Mode mode, DoneCompletion completion,
                                 ReconstructionInterface* planeDetection);
    void execute() override;

private:
    PlaneDetection::Mode mode_;
    DoneCompletion completion_;
    ReconstructionInterface* planeDetection_;
};

class GetPlaneDetectionModeCommand : public FvBaseCommand {
public:
    GetPlaneDetectionModeCommand(PlaneDetectionModeCompletion completion, ReconstructionInterface* planeDetection);
    void execute() override;

private:
    PlaneDetectionModeCompletion completion_;
    ReconstructionInterface* planeDetection_;
};

class SetPlaneFilterCommand : public FvBaseCommand {
public:
    SetPlaneFilterCommand(PlaneType filter, DoneCompletion completion, ReconstructionInterface* planeDetection);
    void execute() override;

private:
    PlaneType filter_;
    DoneCompletion completion_;
    ReconstructionInterface* planeDetection_;
};

class GetPlaneFilterCommand : public FvBaseCommand {
public:
    GetPlaneFilterCommand(PlaneFilterCompletion completion, ReconstructionInterface* planeDetection);
    void execute() override;

private:
    PlaneFilterCompletion completion_;
    ReconstructionInterface* planeDetection_;
};

}  // namespace ostrel
