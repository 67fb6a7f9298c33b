#pragma once

// The commands that switch the engine's modes: SetLowPowerMode, SetRecognitionOnly,
// SetHDTracking and SetHDRecognition. Made by the command factory; they run on the thread that
// runs commands, under the service's command mutex.

#include "vision/recognition/service/recognizer_service.h"
#include "vision/service/fv_base_command.h"
#include "vision/service/fv_base_command_factory.h"

namespace ostrel {

class FalvinIr3dService;

// The service's setLowPowerMode, which also resets tracking (a local ResetCommand).
class SetLowPowerModeCommand : public FvBaseCommand {
public:
    SetLowPowerModeCommand(bool enabled, DoneCompletion completion, FalvinIr3dService* service);
    void execute() override;

private:
    bool enabled_;
    DoneCompletion completion_;
    FalvinIr3dService* service_;
};

class SetRecognitionOnlyCommand : public FvBaseCommand {
public:
    SetRecognitionOnlyCommand(bool enabled, DoneCompletion completion, FalvinIr3dService* service);
    void execute() override;

private:
    bool enabled_;
    DoneCompletion completion_;
    FalvinIr3dService* service_;
};

// Takes effect at the engine's next set-up while no tracker runs.
class SetHDTrackingCommand : public FvBaseCommand {
public:
    SetHDTrackingCommand(bool enabled, DoneCompletion completion, FalvinIr3dService* service);
    void execute() override;

private:
    bool enabled_;
    DoneCompletion completion_;
    FalvinIr3dService* service_;
};

// High-definition recognition of image targets; never for maps.
class SetHDRecognitionCommand : public FvBaseCommand {
public:
    SetHDRecognitionCommand(bool enabled, DoneCompletion completion, RecognizerService* recognizer);
    void execute() override;

private:
    bool enabled_;
    DoneCompletion completion_;
    RecognizerService* recognizer_;
};

}  // namespace ostrel
