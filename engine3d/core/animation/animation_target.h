#pragma once

#include <vector>

#include "engine3d/core/animation/animation.h"
#include "engine3d/core/animation/animation_value.h"
#include "engine3d/core/animation/curve.h"

namespace gameplay {

class NodeCloneContext;
class Properties;

// The base of everything an animation channel can drive (a node's transform, a material
// parameter): it owns the channels that drive it, names its animatable properties and creates
// animations for itself from key arrays, from two end values or from an "animation" namespace.
// A derived class reads and writes each property as an AnimationValue.
//
// Threads: the render thread only.
class AnimationTarget {
    friend class Animation;
    friend class AnimationClip;

  public:
    enum TargetType { SCALAR = 0, TRANSFORM = 1 };

    // What getAnimationPropertyComponentCount returns for a property the target lacks.
    static constexpr unsigned int NO_COMPONENTS = ~0u;

    // The number of floats of a property; NO_COMPONENTS (all bits set) for a property the target
    // lacks.
    virtual unsigned int getAnimationPropertyComponentCount(int propertyId) const = 0;
    virtual void getAnimationPropertyValue(int propertyId, AnimationValue* value) = 0;
    virtual void setAnimationPropertyValue(int propertyId, AnimationValue* value,
                                           float blendWeight = 1.0f) = 0;

    // An animation with one channel on this target over keyCount keys (times in milliseconds,
    // keyCount × component count values). The channel, which this target owns, keeps it
    // alive. Null for a key count of 0 or a property the target lacks.
    Animation* createAnimation(const char* id, int propertyId, unsigned int keyCount,
                               const unsigned int* keyTimes, const float* keyValues,
                               Curve::InterpolationType type);
    Animation* createAnimation(const char* id, int propertyId, unsigned int keyCount,
                               const unsigned int* keyTimes, const float* keyValues,
                               const float* keyInValue, const float* keyOutValue,
                               Curve::InterpolationType type);
    // From an "animation" namespace; null when an item is missing or wrong (see the .cpp).
    Animation* createAnimation(const char* id, Properties* animationProperties);
    // From the properties file at url (its named root, else its first namespace).
    Animation* createAnimation(const char* id, const char* url);
    // Two keys, at 0 and duration milliseconds.
    Animation* createAnimationFromTo(const char* id, int propertyId, float* from, float* to,
                                     Curve::InterpolationType type, unsigned long duration);
    // The end value is from changed by by (which is overwritten with it).
    Animation* createAnimationFromBy(const char* id, int propertyId, float* from, float* by,
                                     Curve::InterpolationType type, unsigned long duration);
    // Deletes the channel of that animation (null: the first channel); nothing when none.
    void destroyAnimation(const char* id = nullptr);
    // The animation of the first channel with that animation id (null: the first channel).
    Animation* getAnimation(const char* id = nullptr) const;
    // Appends each channel's animation not yet in animations; returns the channel count.
    unsigned int getAnimations(std::vector<Animation*>& animations) const;
    // A new vector (the caller's) of the distinct animations.
    std::vector<Animation*>* getAnimations() const;

    // The property id of a name for a target type; -1 (all bits) when unknown.
    virtual int getPropertyId(TargetType type, const char* propertyIdStr);

    TargetType getTargetType() const { return _targetType; }
    Animation::Channel* getChannel(const char* id) const;
    void addChannel(Animation::Channel* channel);
    // Removes the first equal entry; the vector goes when it empties.
    void removeChannel(Animation::Channel* channel);
    bool hasChannels() const { return _animationChannels != nullptr; }

    // Re-creates this target's channels on target, one cloned animation per source animation
    // recorded in context.
    void cloneInto(AnimationTarget* target, NodeCloneContext& context) const;

    // Turns the by-values of a property into end values, in by.
    void convertByValues(unsigned int propertyId, unsigned int componentCount, float* from,
                         float* by);

  protected:
    AnimationTarget() = default;
    AnimationTarget(const AnimationTarget&) = delete;
    AnimationTarget& operator=(const AnimationTarget&) = delete;
    virtual ~AnimationTarget();

    TargetType _targetType = SCALAR;

  private:
    std::vector<Animation::Channel*>* _animationChannels = nullptr;
};

}  // namespace gameplay
