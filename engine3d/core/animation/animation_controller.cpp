#include "engine3d/core/animation/animation_controller.h"

namespace gameplay {

void AnimationController::initialize() {
    _state = IDLE;
}

void AnimationController::finalize() {
    _state = STOPPED;
}

void AnimationController::pause() {
    _state = PAUSED;
}

// No clip is ever scheduled yet, so the list is empty.
void AnimationController::resume() {
    _state = IDLE;
}

void AnimationController::update(float) {
    // Nothing runs without scheduled clips.
}

}  // namespace gameplay
