#pragma once

#include <string>
#include <vector>

#include "engine3d/core/animation/curve.h"

namespace gameplay {

class AnimationClip;
class AnimationController;
class AnimationTarget;
class Properties;

// A keyframe animation: channels, each driving one property of one target through a curve, and
// the clips that play time ranges of it. Built by its targets (AnimationTarget::createAnimation)
// and by node cloning; the targets own the channels and every channel holds a reference on its
// animation, so an animation lives exactly as long as some channel uses it.
//
// Threads: the render thread only.
class Animation : public Ref {
    friend class AnimationClip;
    friend class AnimationTarget;

  public:
    // One property of one target driven by a curve. Made by the animation and registered with
    // the target, which owns and deletes it; it holds references on its animation and curve.
    class Channel {
        friend class Animation;
        friend class AnimationClip;
        friend class AnimationTarget;

      public:
        Animation* getAnimation() const { return _animation; }
        AnimationTarget* getTarget() const { return _target; }
        int getPropertyId() const { return _propertyId; }
        Curve* getCurve() const { return _curve; }
        unsigned long long getStart() const { return _start; }
        unsigned long long getDuration() const { return _duration; }

      private:
        Channel(Animation* animation, AnimationTarget* target, int propertyId, Curve* curve,
                unsigned long long start, unsigned long long duration);
        // The same property and (shared) curve on another animation and target.
        Channel(const Channel& copy, Animation* animation, AnimationTarget* target);
        Channel(const Channel&) = delete;
        Channel& operator=(const Channel&) = delete;
        ~Channel();

        Animation* _animation;
        AnimationTarget* _target;
        int _propertyId;
        Curve* _curve;
        unsigned long long _start;
        unsigned long long _duration;
    };

    const char* getId() const { return _id.c_str(); }
    // Milliseconds: the latest end among the channels added so far.
    unsigned long long getDuration() const { return _duration; }

    // A new clip over [start, end] milliseconds in the clip list (which holds its reference).
    AnimationClip* createClip(const char* id, unsigned long long start, unsigned long long end);
    // Clips from the child "clip" namespaces of a ".animation" file (see the .cpp).
    void createClips(const char* url);
    void createClips(const char* url, const char* animationId);
    void createClips(Properties* properties, const char* animationId);
    void createClips(Properties* animationProperties, unsigned int frameCount);
    // Takes a reference on the clip and lists it.
    void addClip(AnimationClip* clip);
    // Null id: the default clip (created when missing); otherwise findClip.
    AnimationClip* getClip(const char* id = nullptr);
    // index must be below getClipCount().
    AnimationClip* getClip(unsigned int index);
    unsigned int getClipCount() const { return static_cast<unsigned int>(_clips.size()); }
    AnimationClip* findClip(const char* id) const;

    // Null id: the default clip (play creates it when missing); nothing when no clip matches.
    void play(const char* clipId = nullptr);
    void stop(const char* clipId = nullptr);
    void pause(const char* clipId = nullptr);

    // Whether some channel drives target.
    bool targets(AnimationTarget* target) const;

    // Puts the quaternion of a transform rotation property where its layout has it.
    static void setTransformRotationOffset(Curve* curve, unsigned int propertyId);

    // A further channel of this animation on target over keyCount keys (the model readers add
    // the channels of one animation this way): key times in milliseconds, keyCount × component
    // count values (and tangents). Null for a key count of 0 or a property the target lacks.
    // A first key time of 1,000,000,000 or more counts as 0 (exporters' unset time).
    Channel* createChannel(AnimationTarget* target, int propertyId, unsigned int keyCount,
                           const unsigned int* keyTimes, const float* keyValues,
                           unsigned int type);
    Channel* createChannel(AnimationTarget* target, int propertyId, unsigned int keyCount,
                           const unsigned int* keyTimes, const float* keyValues,
                           const float* keyInValue, const float* keyOutValue,
                           unsigned int type);

    const std::vector<Channel*>& getChannels() const { return _channels; }
    AnimationController* getController() const { return _controller; }

  private:
    explicit Animation(const char* id);
    Animation(const char* id, AnimationTarget* target, int propertyId, unsigned int keyCount,
              const unsigned int* keyTimes, const float* keyValues, unsigned int type);
    Animation(const char* id, AnimationTarget* target, int propertyId, unsigned int keyCount,
              const unsigned int* keyTimes, const float* keyValues, const float* keyInValue,
              const float* keyOutValue, unsigned int type);
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;
    ~Animation() override;

    void createDefaultClip();
    void addChannel(Channel* channel);
    void removeChannel(Channel* channel);
    // A new animation of the same id driving target through a copy of channel, with the clips
    // cloned onto it. The returned animation is held by its one channel.
    Animation* clone(Channel* channel, AnimationTarget* target);
    // Every clip, the default one first when it exists.
    template <typename F>
    void forEachClip(F f);

    AnimationController* _controller;
    std::string _id;
    unsigned long long _duration = 0;
    unsigned long long _channelStartMin = 0;
    std::vector<Channel*> _channels;
    AnimationClip* _defaultClip = nullptr;
    std::vector<AnimationClip*> _clips;
};

}  // namespace gameplay
