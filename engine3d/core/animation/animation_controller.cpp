#include "engine3d/core/animation/animation_controller.h"

#include <algorithm>

#include "engine3d/core/animation/animation_clip.h"
#include "engine3d/core/scene/transform.h"

namespace gameplay {

AnimationController::~AnimationController() {
    finalize();
}

void AnimationController::initialize() {
    _state = IDLE;
}

void AnimationController::finalize() {
    std::vector<AnimationClip*> clips;
    clips.swap(_runningClips);
    for (AnimationClip* clip : clips) {
        if (clip == nullptr) continue;
        clip->_stateBits = 0;
        clip->release();
    }
    _state = STOPPED;
}

void AnimationController::pause() {
    _state = PAUSED;
}

void AnimationController::resume() {
    _state = hasClips() ? RUNNING : IDLE;
}

void AnimationController::stopAllAnimations() {
    const std::vector<AnimationClip*> clips = _runningClips;
    for (AnimationClip* clip : clips) {
        if (clip != nullptr) clip->stop();
    }
}

void AnimationController::schedule(AnimationClip* clip) {
    if (!hasClips()) _state = RUNNING;
    clip->addRef();
    _runningClips.push_back(clip);
}

void AnimationController::unschedule(AnimationClip* clip) {
    auto it = std::find(_runningClips.begin(), _runningClips.end(), clip);
    if (it == _runningClips.end()) return;
    if (_updating) {
        *it = nullptr;
    } else {
        _runningClips.erase(it);
    }
    clip->release();
    if (!hasClips()) _state = IDLE;
}

bool AnimationController::hasClips() const {
    return std::any_of(_runningClips.begin(), _runningClips.end(),
                       [](const AnimationClip* c) { return c != nullptr; });
}

void AnimationController::compact() {
    _runningClips.erase(std::remove(_runningClips.begin(), _runningClips.end(), nullptr),
                        _runningClips.end());
}

void AnimationController::update(float elapsedTime) {
    if (_state != RUNNING) return;

    Transform::suspendTransformChanged();
    _updating = true;
    // Clips appended during the pass (a restarted clip, one a listener plays) run in it too.
    for (std::size_t i = 0; i < _runningClips.size(); ++i) {
        AnimationClip* clip = _runningClips[i];
        if (clip == nullptr) continue;
        clip->addRef();
        if (clip->isClipStateBitSet(AnimationClip::CLIP_IS_RESTARTED_BIT)) {
            // Ends now and begins anew later in this same pass; the list's reference moves.
            clip->onEnd();
            clip->setClipStateBit(AnimationClip::CLIP_IS_PLAYING_BIT);
            _runningClips[i] = nullptr;
            _runningClips.push_back(clip);
        } else if (clip->update(elapsedTime)) {
            // A listener may have unscheduled it already.
            if (i < _runningClips.size() && _runningClips[i] == clip) {
                _runningClips[i] = nullptr;
                clip->release();
            }
        }
        clip->release();
    }
    _updating = false;
    compact();
    Transform::resumeTransformChanged();

    if (_runningClips.empty()) _state = IDLE;
}

}  // namespace gameplay
