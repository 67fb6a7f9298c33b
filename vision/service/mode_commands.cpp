// The engine's modes.
#include "vision/service/mode_commands.h"

#include <utility>

#include "vision/service/command_completion.h"
#include "vision/service/falvin_ir3d_service.h"

namespace ostrel {

SetLowPowerModeCommand::SetLowPowerModeCommand(bool enabled, DoneCompletion completion, FalvinIr3dService* service)
    : enabled_(enabled), completion_(orNoOp(std::move(completion))), service_(service) {}

void SetLowPowerModeCommand::execute() {
    service_->setLowPowerMode(enabled_);
    completion_();
}

SetRecognitionOnlyCommand::SetRecognitionOnlyCommand(bool enabled, DoneCompletion completion,
                                                     FalvinIr3dService* service)
    : enabled_(enabled), completion_(orNoOp(std::move(completion))), service_(service) {}

void SetRecognitionOnlyCommand::execute() {
    service_->setRecognitionOnly(enabled_);
    completion_();
}

SetHDTrackingCommand::SetHDTrackingCommand(bool enabled, DoneCompletion completion, FalvinIr3dService* service)
    : enabled_(enabled), completion_(orNoOp(std::move(completion))), service_(service) {}

void SetHDTrackingCommand::execute() {
    service_->setHDTracking(enabled_);
    completion_();
}

SetHDRecognitionCommand::SetHDRecognitionCommand(bool enabled, DoneCompletion completion,
                                                 RecognizerService* recognizer)
    : enabled_(enabled), completion_(orNoOp(std::move(completion))), recognizer_(recognizer) {}

void SetHDRecognitionCommand::execute() {
    recognizer_->setHDRecognition(enabled_, false);
    completion_();
}

}  // namespace ostrel
