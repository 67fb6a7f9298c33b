#include "engine3d/core/animation/animation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine3d/base/properties.h"
#include "engine3d/core/animation/animation_clip.h"
#include "engine3d/core/animation/animation_controller.h"
#include "engine3d/core/animation/animation_target.h"
#include "engine3d/core/animation/milliseconds.h"
#include "engine3d/core/game/game.h"

namespace gameplay {

namespace {

constexpr const char* kDefaultClipId = "default_clip";
// Key times from this value on are taken as 0 for the channel start: exporters write such
// sentinels for a first key that has no time.
constexpr unsigned int kUnsetKeyTime = 1000000000u;

AnimationController* currentController() {
    Game* game = Game::getInstance();
    return game != nullptr ? game->getAnimationController() : nullptr;
}

// "INDEFINITE" plays for ever (0); otherwise the number read with "%f"; fallback when the text
// holds no number.
float readRepeatCount(const char* text, float fallback) {
    if (std::strcmp(text, "INDEFINITE") == 0) return 0.0f;
    float value = fallback;
    if (std::sscanf(text, "%f", &value) != 1) return fallback;
    return value;
}

}  // namespace

// --- Channel ---------------------------------------------------------------------------------

Animation::Channel::Channel(Animation* animation, AnimationTarget* target, int propertyId,
                            Curve* curve, unsigned long long start, unsigned long long duration)
    : _animation(animation),
      _target(target),
      _propertyId(propertyId),
      _curve(curve),
      _start(start),
      _duration(duration) {
    _animation->addRef();
    _curve->addRef();
    _target->addChannel(this);
}

Animation::Channel::Channel(const Channel& copy, Animation* animation, AnimationTarget* target)
    : Channel(animation, target, copy._propertyId, copy._curve, copy._start, copy._duration) {}

Animation::Channel::~Channel() {
    _animation->removeChannel(this);
    _curve->release();
    _animation->release();
}

// --- Animation -------------------------------------------------------------------------------

Animation::Animation(const char* id) : _controller(currentController()), _id(id ? id : "") {}

Animation::Animation(const char* id, AnimationTarget* target, int propertyId,
                     unsigned int keyCount, const unsigned int* keyTimes, const float* keyValues,
                     unsigned int type)
    : Animation(id) {
    createChannel(target, propertyId, keyCount, keyTimes, keyValues, type);
    // The channel holds the animation now.
    release();
}

Animation::Animation(const char* id, AnimationTarget* target, int propertyId,
                     unsigned int keyCount, const unsigned int* keyTimes, const float* keyValues,
                     const float* keyInValue, const float* keyOutValue, unsigned int type)
    : Animation(id) {
    createChannel(target, propertyId, keyCount, keyTimes, keyValues, keyInValue, keyOutValue,
                  type);
    release();
}

Animation::~Animation() {
    _channels.clear();
    // Clips may outlive the animation in their holders' hands; they must not reach back.
    auto drop = [this](AnimationClip* clip) {
        if (clip->isClipStateBitSet(AnimationClip::CLIP_IS_PLAYING_BIT) && _controller != nullptr) {
            _controller->unschedule(clip);
        }
        clip->detachAnimation();
        clip->release();
    };
    if (_defaultClip != nullptr) drop(_defaultClip);
    for (AnimationClip* clip : _clips) drop(clip);
}

template <typename F>
void Animation::forEachClip(F f) {
    if (_defaultClip != nullptr) f(_defaultClip);
    for (AnimationClip* clip : _clips) f(clip);
}

void Animation::setTransformRotationOffset(Curve* curve, unsigned int propertyId) {
    switch (propertyId) {
        case 8:   // rotation
        case 16:  // rotation, translation
            curve->setQuaternionOffset(0);
            return;
        case 17:  // scale, rotation, translation
        case 19:  // scale, rotation
            curve->setQuaternionOffset(3);
            return;
        default:
            return;
    }
}

Animation::Channel* Animation::createChannel(AnimationTarget* target, int propertyId,
                                             unsigned int keyCount, const unsigned int* keyTimes,
                                             const float* keyValues, unsigned int type) {
    const unsigned int n = target->getAnimationPropertyComponentCount(propertyId);
    // No keys, or a property the target lacks: no channel.
    if (keyCount == 0 || n == static_cast<unsigned int>(-1)) return nullptr;
    Curve* curve = Curve::create(keyCount, n);
    if (target->_targetType == AnimationTarget::TRANSFORM) {
        setTransformRotationOffset(curve, static_cast<unsigned int>(propertyId));
    }
    auto startOf = [](unsigned int keyTime) { return keyTime >= kUnsetKeyTime ? 0u : keyTime; };
    const unsigned int start = startOf(keyTimes[0]);
    const unsigned int last = keyTimes[keyCount - 1];
    // Differences in unsigned 32-bit arithmetic, as the exporters' files expect.
    const auto span = static_cast<float>(static_cast<unsigned int>(last - start));
    const auto interpolation = static_cast<Curve::InterpolationType>(type);

    curve->setPoint(0, 0.0f, keyValues, interpolation);
    for (unsigned int i = 1; i + 1 < keyCount; ++i) {
        const auto offset = static_cast<float>(static_cast<unsigned int>(startOf(keyTimes[i]) - start));
        curve->setPoint(i, offset / span, keyValues + static_cast<std::size_t>(i) * n,
                        interpolation);
    }
    if (keyCount > 1) {
        curve->setPoint(keyCount - 1, 1.0f,
                        keyValues + static_cast<std::size_t>(keyCount - 1) * n, interpolation);
    }
    auto* channel = new Channel(this, target, propertyId, curve, start,
                                static_cast<unsigned int>(last - start));
    curve->release();
    addChannel(channel);
    return channel;
}

Animation::Channel* Animation::createChannel(AnimationTarget* target, int propertyId,
                                             unsigned int keyCount, const unsigned int* keyTimes,
                                             const float* keyValues, const float* keyInValue,
                                             const float* keyOutValue, unsigned int type) {
    const unsigned int n = target->getAnimationPropertyComponentCount(propertyId);
    // No keys, or a property the target lacks: no channel.
    if (keyCount == 0 || n == static_cast<unsigned int>(-1)) return nullptr;
    Curve* curve = Curve::create(keyCount, n);
    if (target->_targetType == AnimationTarget::TRANSFORM) {
        setTransformRotationOffset(curve, static_cast<unsigned int>(propertyId));
    }
    const unsigned long long start = keyTimes[0];
    const unsigned long long last = keyTimes[keyCount - 1];
    const auto span = static_cast<float>(last - start);
    const auto interpolation = static_cast<Curve::InterpolationType>(type);

    curve->setPoint(0, 0.0f, keyValues, interpolation, keyInValue, keyOutValue);
    for (unsigned int i = 1; i + 1 < keyCount; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * n;
        curve->setPoint(i, static_cast<float>(keyTimes[i] - start) / span, keyValues + at,
                        interpolation, keyInValue + at, keyOutValue + at);
    }
    if (keyCount > 1) {
        const std::size_t at = static_cast<std::size_t>(keyCount - 1) * n;
        curve->setPoint(keyCount - 1, 1.0f, keyValues + at, interpolation, keyInValue + at,
                        keyOutValue + at);
    }
    auto* channel = new Channel(this, target, propertyId, curve, start, last - start);
    curve->release();
    addChannel(channel);
    return channel;
}

void Animation::addChannel(Channel* channel) {
    if (_channels.empty() || channel->_start < _channelStartMin) _channelStartMin = channel->_start;
    _channels.push_back(channel);
    _duration = std::max(_duration, channel->_start + channel->_duration);
    // Each clip evaluates channel i into its value i, sized to that channel's curve.
    const unsigned int components = channel->_curve->getComponentCount();
    forEachClip([components](AnimationClip* clip) { clip->addValue(components); });
}

void Animation::removeChannel(Channel* channel) {
    auto it = std::find(_channels.begin(), _channels.end(), channel);
    if (it == _channels.end()) return;
    const auto index = static_cast<std::size_t>(it - _channels.begin());
    _channels.erase(it);
    forEachClip([index](AnimationClip* clip) { clip->removeValue(index); });
}

Animation* Animation::clone(Channel* channel, AnimationTarget* target) {
    auto* animation = new Animation(getId());
    auto* copy = new Channel(*channel, animation, target);
    animation->addChannel(copy);
    animation->release();

    if (_defaultClip != nullptr) animation->_defaultClip = _defaultClip->clone(animation);
    for (AnimationClip* clip : _clips) animation->_clips.push_back(clip->clone(animation));
    return animation;
}

bool Animation::targets(AnimationTarget* target) const {
    return std::any_of(_channels.begin(), _channels.end(),
                       [target](const Channel* c) { return c->_target == target; });
}

// --- Clips -----------------------------------------------------------------------------------

void Animation::createDefaultClip() {
    _defaultClip = new AnimationClip(kDefaultClipId, this, 0, _duration);
}

AnimationClip* Animation::createClip(const char* id, unsigned long long start,
                                     unsigned long long end) {
    auto* clip = new AnimationClip(id, this, start, end);
    _clips.push_back(clip);
    return clip;
}

void Animation::addClip(AnimationClip* clip) {
    clip->addRef();
    _clips.push_back(clip);
}

AnimationClip* Animation::getClip(const char* id) {
    if (id == nullptr) {
        if (_defaultClip == nullptr) createDefaultClip();
        return _defaultClip;
    }
    return findClip(id);
}

AnimationClip* Animation::getClip(unsigned int index) {
    return _clips[index];
}

AnimationClip* Animation::findClip(const char* id) const {
    if (id == nullptr) return nullptr;
    for (AnimationClip* clip : _clips) {
        if (clip->_id == id) return clip;
    }
    return nullptr;
}

void Animation::play(const char* clipId) {
    if (AnimationClip* clip = getClip(clipId)) clip->play();
}

void Animation::stop(const char* clipId) {
    AnimationClip* clip = clipId == nullptr ? _defaultClip : findClip(clipId);
    if (clip != nullptr) clip->stop();
}

void Animation::pause(const char* clipId) {
    AnimationClip* clip = clipId == nullptr ? _defaultClip : findClip(clipId);
    if (clip != nullptr) clip->pause();
}

void Animation::createClips(Properties* animationProperties, unsigned int frameCount) {
    animationProperties->rewind();
    Properties* clipProperties = animationProperties->getNextNamespace();
    while (clipProperties != nullptr && std::strcmp(clipProperties->getNamespace(), "clip") == 0) {
        const int begin = clipProperties->getInt("begin");
        const int end = clipProperties->getInt("end");
        // Float arithmetic left to right; a zero frame count or a hostile range saturates.
        const float duration = static_cast<float>(_duration);
        const float startTime = static_cast<float>(begin) / static_cast<float>(frameCount) * duration;
        const float endTime = static_cast<float>(end) / static_cast<float>(frameCount) * duration;
        AnimationClip* clip =
            createClip(clipProperties->getId(), saturatingMilliseconds<unsigned long long>(startTime),
                       saturatingMilliseconds<unsigned long long>(endTime));

        if (const char* repeat = clipProperties->getString("repeatCount")) {
            clip->setRepeatCount(readRepeatCount(repeat, clip->getRepeatCount()));
        }
        if (const char* speed = clipProperties->getString("speed")) {
            float value = clip->getSpeed();
            std::sscanf(speed, "%f", &value);
            clip->setSpeed(value);
        }
        clip->setLoopBlendTime(clipProperties->getFloat("loopBlendTime"));
        clipProperties = animationProperties->getNextNamespace();
    }
}

void Animation::createClips(Properties* properties, const char* animationId) {
    if (properties == nullptr || animationId == nullptr) return;
    auto visit = [this, animationId](Properties* p) {
        const int frameCount = p->getInt("frameCount");
        if (std::strcmp(p->getId(), animationId) == 0 && frameCount > 0) {
            createClips(p, static_cast<unsigned int>(frameCount));
        }
    };
    Properties* p = properties;
    if (p->getNamespace()[0] == '\0') p = properties->getNextNamespace();
    while (p != nullptr) {
        visit(p);
        p = properties->getNextNamespace();
    }
}

void Animation::createClips(const char* url) {
    Properties* properties = Properties::create(url);
    if (properties == nullptr) return;
    Properties* p = properties->getNamespace()[0] != '\0' ? properties : properties->getNextNamespace();
    if (p != nullptr) {
        const int frameCount = p->getInt("frameCount");
        createClips(p, static_cast<unsigned int>(std::max(frameCount, 0)));
    }
    delete properties;
}

void Animation::createClips(const char* url, const char* animationId) {
    Properties* properties = Properties::create(url);
    if (properties == nullptr) return;
    createClips(properties, animationId);
    delete properties;
}

}  // namespace gameplay
