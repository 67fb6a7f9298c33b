#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scene/animation_geo/animation/animation.h"

namespace norvaso::sdk_core {

class AnimationInterface;
class PropertyAnimation;

// Plays other animations side by side or one after the other, n times. The members are only
// referred to: each is also in the animation interface's map and stepped by the frame as well
// (a second step at the same time changes nothing). A destroyed member leaves the group.
class AnimationGroup : public Animation {
public:
    static const std::string TypeParallel;
    static const std::string TypeSequential;

    AnimationGroup(AnimationInterface& animations, std::vector<Animation*> members);

    // Sets the loop count and starts the first run; 0 does nothing.
    void start(uint64_t time, int32_t loopTimes) override;
    bool isRunning() override { return running_; }
    const std::vector<Animation*>& getMembers() const { return members_; }
    bool listHeldObjects(std::vector<const QuorvelObject*>& held) const override {
        held.insert(held.end(), members_.begin(), members_.end());
        return true;
    }

protected:
    virtual void startRun(uint64_t time) = 0;
    // After a step that left the group stopped: the next run, or the end of the last.
    void loopBookkeeping(uint64_t time);
    // A member's run ended in the group's step: its finish event, when its trigger is set.
    void memberEnded(Animation& member);

    AnimationInterface& animations_;
    std::vector<Animation*> members_;
    bool running_ = false;
    bool looping_ = false;
    int32_t remainingLoops_ = 0;
};

class ParallelAnimationGroup : public AnimationGroup {
public:
    ParallelAnimationGroup(AnimationInterface& animations, std::vector<Animation*> members);

    std::string printObject() override;
    void objectDestroyed(const QuorvelObject* object) override;
    void stop() override;
    void pause(uint64_t time) override;
    void resume(uint64_t time) override;
    bool animate(uint64_t time) override;
    using Animation::pause;
    using Animation::resume;

protected:
    void startRun(uint64_t time) override;

private:
    // Beside each member, the same object as a property animation when it is one (null
    // otherwise): the step goes through them without reading each member's object type.
    std::vector<sdk_core::PropertyAnimation*> memberProperties_;
};

class SequentialAnimationGroup : public AnimationGroup {
public:
    using AnimationGroup::AnimationGroup;

    std::string printObject() override;
    void objectDestroyed(const QuorvelObject* object) override;
    void stop() override;
    void pause(uint64_t time) override;
    void resume(uint64_t time) override;
    bool animate(uint64_t time) override;
    using Animation::pause;
    using Animation::resume;

    Animation* getCurrentAnimation() const { return current_; }

protected:
    void startRun(uint64_t time) override;

private:
    // Moves on to the next member (never the group itself) and starts it; false at the end.
    bool advance(uint64_t time);

    Animation* current_ = nullptr;
    size_t position_ = 0;  // members_.size() when none is playing
    bool restartPending_ = false;
};

}  // namespace norvaso::sdk_core
