#include "engine3d/core/animation/animation_target.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "engine3d/base/properties.h"
#include "engine3d/base/quaternion.h"
#include "engine3d/core/animation/animation_clip.h"
#include "engine3d/core/scene/node_clone_context.h"

namespace gameplay {

namespace {

// Files give any key count; more keys than this are not an animation of this engine.
constexpr unsigned int kMaxKeyCount = 65536;

// Tokens one per single space; when the text runs out, reading starts again at its beginning
// (files write one time or value for all keys that way).
class TokenReader {
  public:
    explicit TokenReader(const char* text) : _text(text), _position(text) {}

    std::string next() {
        if (*_position == '\0') _position = _text;
        const char* space = std::strchr(_position, ' ');
        if (space == nullptr) {
            std::string token(_position);
            _position += token.size();
            return token;
        }
        std::string token(_position, space);
        _position = space + 1;
        return token;
    }

  private:
    const char* _text;
    const char* _position;
};

// Decimal, hexadecimal after 0x, octal after a leading 0; an empty token reads as 0.
void readKeyTimes(const char* text, unsigned int count, unsigned int* out) {
    TokenReader reader(text);
    for (unsigned int i = 0; i < count; ++i) {
        out[i] = static_cast<unsigned int>(std::strtoul(reader.next().c_str(), nullptr, 0));
    }
}

void readFloats(const char* text, std::size_t count, float* out) {
    TokenReader reader(text);
    for (std::size_t i = 0; i < count; ++i) out[i] = std::strtof(reader.next().c_str(), nullptr);
}

void multiplyQuaternion(const float* from, float* by) {
    Quaternion q(by[0], by[1], by[2], by[3]);
    q.multiply(Quaternion(from[0], from[1], from[2], from[3]));
    by[0] = q.x;
    by[1] = q.y;
    by[2] = q.z;
    by[3] = q.w;
}

}  // namespace

AnimationTarget::~AnimationTarget() {
    if (_animationChannels == nullptr) return;
    // Each channel leaves its animation (which goes with its last channel) as it is deleted.
    while (_animationChannels != nullptr && !_animationChannels->empty()) {
        Animation::Channel* channel = _animationChannels->back();
        removeChannel(channel);
        delete channel;
    }
    delete _animationChannels;
}

Animation* AnimationTarget::createAnimation(const char* id, int propertyId, unsigned int keyCount,
                                            const unsigned int* keyTimes, const float* keyValues,
                                            Curve::InterpolationType type) {
    if (keyCount == 0 || getAnimationPropertyComponentCount(propertyId) == NO_COMPONENTS) {
        return nullptr;
    }
    auto* animation = new Animation(id, this, propertyId, keyCount, keyTimes, keyValues, type);
    return animation;
}

Animation* AnimationTarget::createAnimation(const char* id, int propertyId, unsigned int keyCount,
                                            const unsigned int* keyTimes, const float* keyValues,
                                            const float* keyInValue, const float* keyOutValue,
                                            Curve::InterpolationType type) {
    if (keyCount == 0 || getAnimationPropertyComponentCount(propertyId) == NO_COMPONENTS) {
        return nullptr;
    }
    return new Animation(id, this, propertyId, keyCount, keyTimes, keyValues, keyInValue,
                         keyOutValue, type);
}

Animation* AnimationTarget::createAnimation(const char* id, Properties* animationProperties) {
    // Steps 1 and 2: the namespace and the property.
    if (animationProperties == nullptr ||
        std::strcmp(animationProperties->getNamespace(), "animation") != 0) {
        return nullptr;
    }
    const char* propertyIdStr = animationProperties->getString("property");
    if (propertyIdStr == nullptr) return nullptr;
    const int propertyId = getPropertyId(_targetType, propertyIdStr);
    if (propertyId == -1) return nullptr;

    // Step 3: the key count, bounded, and the required items.
    const auto keyCount = static_cast<unsigned int>(animationProperties->getInt("keyCount"));
    if (keyCount == 0 || keyCount > kMaxKeyCount) return nullptr;
    const char* keyTimesStr = animationProperties->getString("keyTimes");
    const char* keyValuesStr = animationProperties->getString("keyValues");
    const char* curveStr = animationProperties->getString("curve");
    if (keyTimesStr == nullptr || keyValuesStr == nullptr || curveStr == nullptr) return nullptr;
    const unsigned int components = getAnimationPropertyComponentCount(propertyId);
    const unsigned long long valueCount = static_cast<unsigned long long>(keyCount) * components;
    if (components == NO_COMPONENTS || valueCount > std::numeric_limits<unsigned int>::max()) {
        return nullptr;
    }

    // Step 4: the keys.
    std::vector<unsigned int> keyTimes(keyCount);
    readKeyTimes(keyTimesStr, keyCount, keyTimes.data());
    std::vector<float> keyValues(valueCount);
    readFloats(keyValuesStr, valueCount, keyValues.data());
    const char* keyInStr = animationProperties->getString("keyIn");
    const char* keyOutStr = animationProperties->getString("keyOut");
    std::vector<float> keyIn;
    std::vector<float> keyOut;
    if (keyInStr != nullptr) {
        keyIn.resize(valueCount);
        readFloats(keyInStr, valueCount, keyIn.data());
    }
    if (keyOutStr != nullptr) {
        keyOut.resize(valueCount);
        readFloats(keyOutStr, valueCount, keyOut.data());
    }
    const int type = Curve::getInterpolationType(curveStr);
    const auto interpolation = static_cast<Curve::InterpolationType>(static_cast<unsigned int>(type));

    // Step 5: with tangents only when both are there.
    Animation* animation = (keyInStr != nullptr && keyOutStr != nullptr)
                               ? createAnimation(id, propertyId, keyCount, keyTimes.data(),
                                                 keyValues.data(), keyIn.data(), keyOut.data(),
                                                 interpolation)
                               : createAnimation(id, propertyId, keyCount, keyTimes.data(),
                                                 keyValues.data(), interpolation);
    if (animation == nullptr) return nullptr;

    // Step 6: the repeat count of the default clip, and the clips.
    if (const char* repeat = animationProperties->getString("repeatCount")) {
        AnimationClip* clip = animation->getClip();
        if (std::strcmp(repeat, "INDEFINITE") == 0) {
            clip->setRepeatCount(0.0f);
        } else {
            float value = clip->getRepeatCount();
            std::sscanf(repeat, "%f", &value);
            clip->setRepeatCount(value);
        }
    }
    animationProperties->rewind();
    Properties* first = animationProperties->getNextNamespace();
    if (first != nullptr && std::strcmp(first->getNamespace(), "clip") == 0) {
        const int frameCount = animationProperties->getInt("frameCount");
        if (frameCount > 0) animation->createClips(animationProperties, static_cast<unsigned int>(frameCount));
    }
    return animation;
}

Animation* AnimationTarget::createAnimation(const char* id, const char* url) {
    Properties* properties = Properties::create(url);
    if (properties == nullptr) return nullptr;
    Properties* p = properties->getNamespace()[0] != '\0' ? properties : properties->getNextNamespace();
    Animation* animation = createAnimation(id, p);
    delete properties;
    return animation;
}

Animation* AnimationTarget::createAnimationFromTo(const char* id, int propertyId, float* from,
                                                  float* to, Curve::InterpolationType type,
                                                  unsigned long duration) {
    const unsigned int n = getAnimationPropertyComponentCount(propertyId);
    if (n == NO_COMPONENTS) return nullptr;
    std::vector<float> keyValues(2 * static_cast<std::size_t>(n));
    std::copy_n(from, n, keyValues.data());
    std::copy_n(to, n, keyValues.data() + n);
    const unsigned int keyTimes[2] = {0, static_cast<unsigned int>(duration)};
    return createAnimation(id, propertyId, 2, keyTimes, keyValues.data(), type);
}

Animation* AnimationTarget::createAnimationFromBy(const char* id, int propertyId, float* from,
                                                  float* by, Curve::InterpolationType type,
                                                  unsigned long duration) {
    const unsigned int n = getAnimationPropertyComponentCount(propertyId);
    if (n == NO_COMPONENTS) return nullptr;
    convertByValues(static_cast<unsigned int>(propertyId), n, from, by);
    return createAnimationFromTo(id, propertyId, from, by, type, duration);
}

void AnimationTarget::convertByValues(unsigned int propertyId, unsigned int componentCount,
                                      float* from, float* by) {
    auto add = [&](unsigned int begin, unsigned int end) {
        for (unsigned int i = begin; i < end; ++i) by[i] += from[i];
    };
    auto multiply = [&](unsigned int begin, unsigned int end) {
        for (unsigned int i = begin; i < end; ++i) by[i] *= from[i];
    };
    if (_targetType != TRANSFORM) {
        add(0, componentCount);
        return;
    }
    switch (propertyId) {
        case 0: case 1: case 2: case 3: case 4:  // scales
            multiply(0, componentCount);
            return;
        case 8:  // rotation
            multiplyQuaternion(from, by);
            return;
        case 9: case 10: case 11: case 12:  // translations
            add(0, componentCount);
            return;
        case 16:  // rotation, translation
            multiplyQuaternion(from, by);
            add(4, 7);
            return;
        case 17:  // scale, rotation, translation
            multiply(0, 3);
            multiplyQuaternion(from + 3, by + 3);
            add(7, 10);
            return;
        default:
            return;
    }
}

void AnimationTarget::destroyAnimation(const char* id) {
    Animation::Channel* channel = getChannel(id);
    if (channel == nullptr) return;
    removeChannel(channel);
    // Leaves its animation and releases it (and the curve).
    delete channel;
}

Animation::Channel* AnimationTarget::getChannel(const char* id) const {
    if (_animationChannels == nullptr) return nullptr;
    if (id == nullptr) return _animationChannels->front();
    for (Animation::Channel* channel : *_animationChannels) {
        if (channel->getAnimation()->_id == id) return channel;
    }
    return nullptr;
}

Animation* AnimationTarget::getAnimation(const char* id) const {
    Animation::Channel* channel = getChannel(id);
    return channel != nullptr ? channel->getAnimation() : nullptr;
}

unsigned int AnimationTarget::getAnimations(std::vector<Animation*>& animations) const {
    if (_animationChannels == nullptr) return 0;
    for (Animation::Channel* channel : *_animationChannels) {
        Animation* animation = channel->getAnimation();
        if (std::find(animations.begin(), animations.end(), animation) == animations.end()) {
            animations.push_back(animation);
        }
    }
    return static_cast<unsigned int>(_animationChannels->size());
}

std::vector<Animation*>* AnimationTarget::getAnimations() const {
    auto* animations = new std::vector<Animation*>();
    getAnimations(*animations);
    return animations;
}

int AnimationTarget::getPropertyId(TargetType type, const char* propertyIdStr) {
    if (propertyIdStr == nullptr) return -1;
    if (type != TRANSFORM) {
        return std::strcmp(propertyIdStr, "ANIMATE_UNIFORM") == 0 ? 1 : -1;
    }
    static const struct {
        const char* name;
        int id;
    } kTransformProperties[] = {
        {"ANIMATE_SCALE", 1},       {"ANIMATE_SCALE_X", 2},          {"ANIMATE_SCALE_Y", 3},
        {"ANIMATE_SCALE_Z", 4},     {"ANIMATE_ROTATE", 8},           {"ANIMATE_TRANSLATE", 9},
        {"ANIMATE_TRANSLATE_X", 10}, {"ANIMATE_TRANSLATE_Y", 11},    {"ANIMATE_TRANSLATE_Z", 12},
        {"ANIMATE_ROTATE_TRANSLATE", 16}, {"ANIMATE_SCALE_ROTATE_TRANSLATE", 17}};
    for (const auto& p : kTransformProperties) {
        if (std::strcmp(propertyIdStr, p.name) == 0) return p.id;
    }
    return -1;
}

void AnimationTarget::addChannel(Animation::Channel* channel) {
    if (_animationChannels == nullptr) _animationChannels = new std::vector<Animation::Channel*>();
    _animationChannels->push_back(channel);
}

void AnimationTarget::removeChannel(Animation::Channel* channel) {
    if (_animationChannels == nullptr) return;
    auto it = std::find(_animationChannels->begin(), _animationChannels->end(), channel);
    if (it == _animationChannels->end()) return;
    _animationChannels->erase(it);
    if (_animationChannels->empty()) {
        delete _animationChannels;
        _animationChannels = nullptr;
    }
}

void AnimationTarget::cloneInto(AnimationTarget* target, NodeCloneContext& context) const {
    if (_animationChannels == nullptr) return;
    for (Animation::Channel* channel : *_animationChannels) {
        Animation* animation = channel->getAnimation();
        if (Animation* cloned = context.findClonedAnimation(animation)) {
            // The channel registers with target; the animation adds it (and a value to each of
            // its clips).
            auto* copy = new Animation::Channel(*channel, cloned, target);
            cloned->addChannel(copy);
        } else {
            context.registerClonedAnimation(animation, animation->clone(channel, target));
        }
    }
}

}  // namespace gameplay
