#include "engine3d/core/animation/animation_clip.h"

#include <algorithm>
#include <cmath>

#include "engine3d/core/animation/animation.h"
#include "engine3d/core/animation/animation_controller.h"
#include "engine3d/core/animation/animation_target.h"
#include "engine3d/core/animation/milliseconds.h"
#include "engine3d/core/game/game.h"

namespace gameplay {

namespace {

// Calls every listener present when the event starts: one that a listener removes or adds
// meanwhile does not disturb the walk.
void notifyAll(const std::vector<AnimationClip::Listener*>& listeners, AnimationClip* clip,
               AnimationClip::Listener::EventType type) {
    if (listeners.empty()) return;
    const std::vector<AnimationClip::Listener*> present = listeners;
    for (AnimationClip::Listener* listener : present) listener->animationEvent(clip, type);
}

void removeFirst(std::vector<AnimationClip::Listener*>& listeners,
                 AnimationClip::Listener* listener) {
    auto it = std::find(listeners.begin(), listeners.end(), listener);
    if (it != listeners.end()) listeners.erase(it);
}

}  // namespace

AnimationClip::AnimationClip(const char* id, Animation* animation, unsigned long long startTime,
                             unsigned long long endTime)
    : _id(id ? id : ""),
      _animation(animation),
      _startTime(startTime),
      _endTime(endTime),
      _duration(endTime - startTime),
      _activeDuration(_duration),
      _listenerItr(_listeners.end()) {
    _values.reserve(animation->_channels.size());
    for (const Animation::Channel* channel : animation->_channels) {
        _values.emplace_back(channel->getCurve()->getComponentCount());
    }
}

AnimationClip::~AnimationClip() {
    if (_crossFadeToClip != nullptr) _crossFadeToClip->release();
}

void AnimationClip::addValue(unsigned int componentCount) {
    _values.emplace_back(componentCount);
}

void AnimationClip::removeValue(std::size_t index) {
    if (index < _values.size()) _values.erase(_values.begin() + static_cast<std::ptrdiff_t>(index));
}

void AnimationClip::detachAnimation() {
    _animation = nullptr;
    _stateBits = 0;
}

// --- Durations -------------------------------------------------------------------------------

void AnimationClip::setRepeatCount(float repeatCount) {
    _repeatCount = repeatCount;
    if (repeatCount == 0.0f) {
        _activeDuration = _duration + _loopBlendTime;
        return;
    }
    const float product = static_cast<float>(_duration) * repeatCount;
    if (repeatCount > 1.0f && _loopBlendTime != 0) {
        _activeDuration = saturatingMilliseconds<unsigned long long>(
            std::ceil(repeatCount - 1.0f) * static_cast<float>(_loopBlendTime) + product);
    } else {
        _activeDuration = saturatingMilliseconds<unsigned long long>(product);
    }
}

void AnimationClip::setActiveDuration(unsigned long long duration) {
    if (duration == 0) {
        _activeDuration = _duration + _loopBlendTime;
        return;
    }
    _activeDuration = duration;
    _repeatCount = static_cast<float>(duration) / static_cast<float>(_duration);
}

unsigned long long AnimationClip::getActiveDuration() const {
    return _repeatCount == 0.0f ? 0 : _activeDuration;
}

void AnimationClip::setLoopBlendTime(float loopBlendTime) {
    _loopBlendTime = saturatingMilliseconds<unsigned int>(loopBlendTime);
}

// --- Playing ---------------------------------------------------------------------------------

bool AnimationClip::isPlaying() const {
    return isClipStateBitSet(CLIP_IS_PLAYING_BIT) && !isClipStateBitSet(CLIP_IS_PAUSED_BIT);
}

void AnimationClip::play() {
    if (isClipStateBitSet(CLIP_IS_PLAYING_BIT)) {
        if (isClipStateBitSet(CLIP_IS_PAUSED_BIT)) {
            resetClipStateBit(CLIP_IS_PAUSED_BIT);
            return;
        }
        // Ends and begins anew in the next controller pass.
        resetClipStateBit(CLIP_IS_MARKED_FOR_REMOVAL_BIT);
        setClipStateBit(CLIP_IS_RESTARTED_BIT);
        _timeStarted = Game::getGameTime();
        return;
    }
    // Without an animation (it is gone) or a game there is nothing to run the clip.
    if (_animation == nullptr || _animation->getController() == nullptr) return;
    setClipStateBit(CLIP_IS_PLAYING_BIT);
    _animation->getController()->schedule(this);
    _timeStarted = Game::getGameTime();
}

void AnimationClip::pause() {
    if (isClipStateBitSet(CLIP_IS_PLAYING_BIT) && !isClipStateBitSet(CLIP_IS_MARKED_FOR_REMOVAL_BIT)) {
        setClipStateBit(CLIP_IS_PAUSED_BIT);
    }
}

void AnimationClip::stop() {
    if (!isClipStateBitSet(CLIP_IS_PLAYING_BIT)) return;
    // The fade and play bits stay; the next pass ends the clip.
    _stateBits &= 0x1F;
    setClipStateBit(CLIP_IS_MARKED_FOR_REMOVAL_BIT);
}

void AnimationClip::crossFade(AnimationClip* clip, unsigned long duration) {
    if (clip == nullptr) return;

    // A fade of clip into this one is cancelled.
    if (clip->isClipStateBitSet(CLIP_IS_FADING_OUT_BIT) && clip->_crossFadeToClip == this) {
        clip->resetClipStateBit(CLIP_IS_FADING_OUT_BIT);
        resetClipStateBit(CLIP_IS_FADING_IN_BIT);
        clip->_crossFadeToClip = nullptr;
        release();
    }

    clip->addRef();
    if (_crossFadeToClip != nullptr) _crossFadeToClip->release();
    _crossFadeToClip = clip;
    _crossFadeToClip->setClipStateBit(CLIP_IS_FADING_IN_BIT);
    _crossFadeToClip->_blendWeight = 0.0f;

    setClipStateBit(CLIP_IS_FADING_OUT_STARTED_BIT);
    setClipStateBit(CLIP_IS_FADING_OUT_BIT);
    _crossFadeOutElapsed = 0.0f;
    _crossFadeOutDuration = duration;

    if (!isPlaying()) play();
    _crossFadeToClip->play();
}

// --- Listeners -------------------------------------------------------------------------------

void AnimationClip::addBeginListener(Listener* listener) {
    _beginListeners.push_back(listener);
}

void AnimationClip::removeBeginListener(Listener* listener) {
    removeFirst(_beginListeners, listener);
}

void AnimationClip::addEndListener(Listener* listener) {
    _endListeners.push_back(listener);
}

void AnimationClip::removeEndListener(Listener* listener) {
    removeFirst(_endListeners, listener);
}

void AnimationClip::addListener(Listener* listener, unsigned long eventTime) {
    const TimedEvent event{listener, eventTime};
    if (_listeners.empty()) {
        _listeners.push_back(event);
        if (isClipStateBitSet(CLIP_IS_PLAYING_BIT)) _listenerItr = _listeners.begin();
        return;
    }
    auto before = std::find_if(_listeners.begin(), _listeners.end(),
                               [eventTime](const TimedEvent& e) { return e.eventTime > eventTime; });
    if (before == _listeners.end()) {
        _listeners.push_back(event);
        return;
    }
    auto inserted = _listeners.insert(before, event);
    if (!isClipStateBitSet(CLIP_IS_PLAYING_BIT)) return;

    // The cursor moves back to the new event when it would otherwise skip it.
    const float position = std::fmod(_elapsedTime, static_cast<float>(_duration));
    const auto time = static_cast<float>(eventTime);
    if (_speed >= 0.0f) {
        if (position < time && (_listenerItr == _listeners.end() || _listenerItr->eventTime > eventTime)) {
            _listenerItr = inserted;
        }
    } else if (position > time &&
               (_listenerItr == _listeners.begin() || _listenerItr->eventTime < eventTime)) {
        _listenerItr = inserted;
    }
}

void AnimationClip::removeListener(Listener* listener, unsigned long eventTime) {
    auto it = std::find_if(_listeners.begin(), _listeners.end(), [&](const TimedEvent& e) {
        return e.listener == listener && e.eventTime == eventTime;
    });
    if (it == _listeners.end()) return;
    // The cursor never rests on a removed entry.
    if (_listenerItr == it) _listenerItr = std::next(it);
    _listeners.erase(it);
}

// --- Update ----------------------------------------------------------------------------------

bool AnimationClip::update(float elapsedTime) {
    // Step 1: paused or asked to end.
    if (isClipStateBitSet(CLIP_IS_PAUSED_BIT)) return false;
    if (isClipStateBitSet(CLIP_IS_MARKED_FOR_REMOVAL_BIT)) {
        onEnd();
        return true;
    }
    if (_animation == nullptr) {
        onEnd();
        return true;
    }

    // Step 2: the clip's own time.
    if (isClipStateBitSet(CLIP_IS_STARTED_BIT)) {
        _elapsedTime += _speed * elapsedTime;
        if (_repeatCount == 0.0f && _elapsedTime <= 0.0f) {
            _elapsedTime += static_cast<float>(_activeDuration);
        }
    } else {
        onBegin();
    }

    // Step 3: the time within one pass of the clip.
    float currentTime;
    const auto activeDuration = static_cast<float>(_activeDuration);
    if (_repeatCount != 0.0f && ((_speed >= 0.0f && _elapsedTime >= activeDuration) ||
                                 (_speed <= 0.0f && _elapsedTime <= 0.0f))) {
        resetClipStateBit(CLIP_IS_STARTED_BIT);
        currentTime = _speed < 0.0f ? 0.0f : static_cast<float>(_duration);
    } else if (_duration == 0) {
        currentTime = 0.0f;
    } else {
        currentTime = std::fmod(_elapsedTime, static_cast<float>(_duration + _loopBlendTime));
    }

    // Steps 4 and 5: timed events and the cross-fade.
    fireTimedEvents();
    if (isClipStateBitSet(CLIP_IS_FADING_OUT_BIT) && _crossFadeToClip != nullptr) {
        const float speed = std::fabs(_speed);
        if (isClipStateBitSet(CLIP_IS_FADING_OUT_STARTED_BIT)) {
            _crossFadeOutElapsed =
                static_cast<float>((Game::getGameTime() - _crossFadeToClip->_timeStarted) * speed);
            resetClipStateBit(CLIP_IS_FADING_OUT_STARTED_BIT);
        } else {
            _crossFadeOutElapsed += speed * elapsedTime;
        }
        const auto fadeDuration = static_cast<float>(_crossFadeOutDuration);
        if (_crossFadeOutElapsed < fadeDuration) {
            const float f = (fadeDuration - _crossFadeOutElapsed) / fadeDuration;
            if (isClipStateBitSet(CLIP_IS_FADING_IN_BIT)) {
                _crossFadeToClip->_blendWeight = (1.0f - f) * _blendWeight;
                _blendWeight -= _crossFadeToClip->_blendWeight;
            } else {
                _crossFadeToClip->_blendWeight = 1.0f - f;
                _blendWeight = f;
            }
        } else {
            _crossFadeToClip->_blendWeight = 1.0f;
            _blendWeight = 0.0f;
            resetClipStateBit(CLIP_IS_FADING_OUT_BIT);
            resetClipStateBit(CLIP_IS_STARTED_BIT);
            _crossFadeToClip->resetClipStateBit(CLIP_IS_FADING_IN_BIT);
            _crossFadeToClip->release();
            _crossFadeToClip = nullptr;
        }
    }

    // Step 6: the channels.
    return updateTime(currentTime);
}

void AnimationClip::fireTimedEvents() {
    if (_listeners.empty()) return;
    if (_speed >= 0.0f) {
        while (_listenerItr != _listeners.end() &&
               _elapsedTime >= static_cast<float>(_listenerItr->eventTime)) {
            Listener* listener = _listenerItr->listener;
            ++_listenerItr;
            listener->animationEvent(this, Listener::TIME);
        }
    } else {
        while (_listenerItr != _listeners.begin() &&
               _elapsedTime <= static_cast<float>(std::prev(_listenerItr)->eventTime)) {
            --_listenerItr;
            _listenerItr->listener->animationEvent(this, Listener::TIME);
        }
    }
}

bool AnimationClip::updateTime(float currentTime) {
    if (_animation != nullptr) {
        const auto& channels = _animation->_channels;
        const auto animationDuration = static_cast<float>(_animation->_duration);
        const std::size_t count = std::min(channels.size(), _values.size());
        for (std::size_t i = 0; i < count; ++i) {
            const Animation::Channel* channel = channels[i];
            float t = 0.0f;
            float loopBlend = 0.0f;
            if (channel->_duration != 0) {
                // A channel whose keys start later than the earliest channel is offset by the
                // difference, so each keeps its own key range.
                const auto lead = static_cast<float>(channel->_start - _animation->_channelStartMin);
                t = (currentTime - lead + static_cast<float>(_startTime)) /
                    static_cast<float>(channel->_duration);
                t = std::clamp(t, 0.0f, 1.0f);
                loopBlend = static_cast<float>(_loopBlendTime) / animationDuration;
            }
            AnimationValue& value = _values[i];
            channel->_curve->evaluate(t, 0.0f, 1.0f, loopBlend, value.data());
            channel->_target->setAnimationPropertyValue(channel->_propertyId, &value, _blendWeight);
        }
    }
    if (isClipStateBitSet(CLIP_IS_STARTED_BIT) && !isClipStateBitSet(CLIP_IS_MARKED_FOR_REMOVAL_BIT)) {
        return false;
    }
    onEnd();
    return true;
}

void AnimationClip::onBegin() {
    addRef();
    setClipStateBit(CLIP_IS_STARTED_BIT);
    const auto sinceStart = static_cast<float>(Game::getGameTime() - _timeStarted);
    if (_speed >= 0.0f) {
        _elapsedTime = sinceStart * _speed;
        _listenerItr = _listeners.begin();
    } else {
        _elapsedTime = sinceStart * _speed + static_cast<float>(_activeDuration);
        _listenerItr = _listeners.end();
    }
    notifyAll(_beginListeners, this, Listener::BEGIN);
    release();
}

void AnimationClip::onEnd() {
    addRef();
    _blendWeight = 1.0f;
    _stateBits = 0;
    notifyAll(_endListeners, this, Listener::END);
    release();
}

AnimationClip* AnimationClip::clone(Animation* animation) const {
    // The values come from the new animation's own channels (its constructor), so they match
    // them whatever order node cloning adds them in.
    auto* copy = new AnimationClip(getId(), animation, _startTime, _endTime);
    copy->setSpeed(_speed);
    copy->setRepeatCount(_repeatCount);
    copy->setBlendWeight(_blendWeight);
    return copy;
}

}  // namespace gameplay
