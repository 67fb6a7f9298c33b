#pragma once

#include <list>
#include <string>
#include <vector>

#include "engine3d/base/ref.h"
#include "engine3d/core/animation/animation_value.h"

namespace gameplay {

class Animation;

// A playable time range of an animation with its own speed, repeat count, loop blend time and
// blend weight, begin and end listeners and timed events. Playing schedules it on the game's
// animation controller, which advances it once per frame; it reads the game clock when played
// and begun. Clips cross-fade into each other by moving their blend weights.
//
// The clip holds one value buffer per channel of its animation, sized to that channel's curve,
// kept matched when channels are added or removed later.
//
// Threads: the render thread only.
class AnimationClip : public Ref {
    friend class Animation;
    friend class AnimationController;

  public:
    class Listener {
      public:
        enum EventType { BEGIN, END, TIME };
        virtual ~Listener() = default;
        virtual void animationEvent(AnimationClip* clip, EventType type) = 0;
    };

    const char* getTypeName() const { return "AnimationClip"; }
    const char* getId() const { return _id.c_str(); }
    // Null once the animation is gone.
    Animation* getAnimation() const { return _animation; }
    unsigned long long getStartTime() const { return _startTime; }
    unsigned long long getEndTime() const { return _endTime; }
    unsigned long long getDuration() const { return _duration; }
    float getElapsedTime() const { return _elapsedTime; }

    // 0 plays indefinitely. The active duration follows (with the loop blend time set before).
    void setRepeatCount(float repeatCount);
    float getRepeatCount() const { return _repeatCount; }
    // 0 resets to one pass plus the loop blend time; otherwise sets the repeat count to match.
    void setActiveDuration(unsigned long long duration);
    // 0 while the repeat count is 0 (indefinite).
    unsigned long long getActiveDuration() const;
    // Negative times count as 0; the active duration is not recomputed.
    void setLoopBlendTime(float loopBlendTime);
    float getLoopBlendTime() const { return static_cast<float>(_loopBlendTime); }
    void setSpeed(float speed) { _speed = speed; }
    float getSpeed() const { return _speed; }
    void setBlendWeight(float blendWeight) { _blendWeight = blendWeight; }
    float getBlendWeight() const { return _blendWeight; }

    bool isPlaying() const;
    void play();
    void pause();
    // Ends the clip at the next controller pass.
    void stop();
    // Fades this clip out and clip in over duration milliseconds, playing both.
    void crossFade(AnimationClip* clip, unsigned long duration);

    void addBeginListener(Listener* listener);
    void removeBeginListener(Listener* listener);
    void addEndListener(Listener* listener);
    void removeEndListener(Listener* listener);
    // A timed event at eventTime milliseconds of the active duration.
    void addListener(Listener* listener, unsigned long eventTime);
    void removeListener(Listener* listener, unsigned long eventTime);

    // The values evaluated for channel index (for the animated targets and tests).
    unsigned int getValueCount() const { return static_cast<unsigned int>(_values.size()); }

  private:
    enum StateBits : unsigned char {
        CLIP_IS_PLAYING_BIT = 0x01,
        CLIP_IS_STARTED_BIT = 0x02,
        CLIP_IS_FADING_OUT_STARTED_BIT = 0x04,
        CLIP_IS_FADING_OUT_BIT = 0x08,
        CLIP_IS_FADING_IN_BIT = 0x10,
        CLIP_IS_MARKED_FOR_REMOVAL_BIT = 0x20,
        CLIP_IS_RESTARTED_BIT = 0x40,
        CLIP_IS_PAUSED_BIT = 0x80,
        CLIP_ALL_BITS = 0xFF
    };
    struct TimedEvent {
        Listener* listener;
        unsigned long eventTime;
    };

    AnimationClip(const char* id, Animation* animation, unsigned long long startTime,
                  unsigned long long endTime);
    AnimationClip(const AnimationClip&) = delete;
    AnimationClip& operator=(const AnimationClip&) = delete;
    ~AnimationClip() override;

    bool isClipStateBitSet(unsigned char bit) const { return (_stateBits & bit) == bit; }
    void setClipStateBit(unsigned char bit) { _stateBits |= bit; }
    void resetClipStateBit(unsigned char bit) { _stateBits &= static_cast<unsigned char>(~bit); }

    // Advances by elapsedTime milliseconds; true when the clip has finished.
    bool update(float elapsedTime);
    bool updateTime(float currentTime);
    void onBegin();
    void onEnd();
    void fireTimedEvents();
    // A clip of the same range and settings on animation, with a value per animation channel.
    AnimationClip* clone(Animation* animation) const;
    // The animation added or removed a channel, or went away.
    void addValue(unsigned int componentCount);
    void removeValue(std::size_t index);
    void detachAnimation();

    std::string _id;
    Animation* _animation;
    unsigned long long _startTime;
    unsigned long long _endTime;
    unsigned long long _duration;
    unsigned char _stateBits = 0;
    float _repeatCount = 1.0f;
    unsigned int _loopBlendTime = 0;
    unsigned long long _activeDuration;
    float _speed = 1.0f;
    double _timeStarted = 0.0;
    float _elapsedTime = 0.0f;
    AnimationClip* _crossFadeToClip = nullptr;
    float _crossFadeOutElapsed = 0.0f;
    unsigned long long _crossFadeOutDuration = 0;
    float _blendWeight = 1.0f;
    std::vector<AnimationValue> _values;
    std::vector<Listener*> _beginListeners;
    std::vector<Listener*> _endListeners;
    std::list<TimedEvent> _listeners;
    std::list<TimedEvent>::iterator _listenerItr;
};

}  // namespace gameplay
