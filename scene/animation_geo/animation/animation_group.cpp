#include "scene/animation_geo/animation/animation_group.h"

#include <algorithm>

#include "scene/animation_geo/animation/animation_interface.h"
#include "scene/animation_geo/animation/property_animation.h"

namespace norvaso::sdk_core {

const std::string AnimationGroup::TypeParallel = "parallel";
const std::string AnimationGroup::TypeSequential = "sequential";

AnimationGroup::AnimationGroup(AnimationInterface& animations, std::vector<Animation*> members)
    : Animation(QuorvelObject::AnimationGroup),
      animations_(animations),
      members_(std::move(members)) {}

void AnimationGroup::start(uint64_t time, int32_t loopTimes) {
    if (loopTimes == 0) {
        return;
    }
    looping_ = loopTimes != 1;
    remainingLoops_ = loopTimes;
    startRun(time);
}

void AnimationGroup::loopBookkeeping(uint64_t time) {
    if (running_ || !looping_) {
        return;
    }
    if (remainingLoops_ < 0) {
        start(time, -1);
        return;
    }
    const int32_t old = remainingLoops_;
    remainingLoops_ = old - 1;
    if (old < 2) {
        looping_ = false;
        return;
    }
    start(time, old - 1);
}

void AnimationGroup::memberEnded(Animation& member) {
    if (member.isOnFinishTriggerActive()) {
        animations_.memberFinished(member.getAnimationId());
    }
}

// Parallel.

namespace {

std::vector<PropertyAnimation*> propertiesOf(const std::vector<Animation*>& members) {
    std::vector<PropertyAnimation*> properties;
    properties.reserve(members.size());
    for (Animation* member : members) {
        properties.push_back(member->getType() == QuorvelObject::PropertyAnimation
                                 ? static_cast<PropertyAnimation*>(member)
                                 : nullptr);
    }
    return properties;
}

}  // namespace

ParallelAnimationGroup::ParallelAnimationGroup(AnimationInterface& animations,
                                               std::vector<Animation*> members)
    : AnimationGroup(animations, std::move(members)), memberProperties_(propertiesOf(members_)) {}

std::string ParallelAnimationGroup::printObject() {
    return "ParallelAnimationGroup:<br/>\n" + Animation::printObject();
}

void ParallelAnimationGroup::startRun(uint64_t time) {
    for (Animation* member : members_) {
        member->start(time, 1);
    }
    running_ = !members_.empty();
}

bool ParallelAnimationGroup::animate(uint64_t time) {
    running_ = false;
    for (size_t i = 0; i < members_.size(); ++i) {
        Animation* member = members_[i];
        sdk_core::PropertyAnimation* property = memberProperties_[i];
        if (property != nullptr ? !property->isRunning() : !member->isRunning()) {
            continue;
        }
        if (property != nullptr ? property->animate(time) : member->animate(time)) {
            running_ = true;
        } else {
            memberEnded(*member);
        }
    }
    loopBookkeeping(time);
    return running_;
}

void ParallelAnimationGroup::stop() {
    running_ = false;
    for (Animation* member : members_) {
        member->stop();
    }
}

void ParallelAnimationGroup::pause(uint64_t time) {
    running_ = false;
    for (Animation* member : members_) {
        member->pause(time);
    }
}

void ParallelAnimationGroup::resume(uint64_t time) {
    for (Animation* member : members_) {
        member->resume(time);
    }
    running_ = true;
}

void ParallelAnimationGroup::objectDestroyed(const QuorvelObject* object) {
    // Every entry goes, whatever the kind: an entry left behind would point at freed memory.
    const size_t before = members_.size();
    members_.erase(std::remove(members_.begin(), members_.end(), object), members_.end());
    if (members_.size() != before) {
        memberProperties_ = propertiesOf(members_);
    }
}

// Sequential.

std::string SequentialAnimationGroup::printObject() {
    return "SequentialAnimationGroup:<br/>\n" + Animation::printObject();
}

void SequentialAnimationGroup::startRun(uint64_t time) {
    restartPending_ = false;
    position_ = 0;
    if (members_.empty()) {
        current_ = nullptr;
        running_ = false;
        return;
    }
    current_ = members_.front();
    current_->start(time, 1);
    running_ = true;
}

bool SequentialAnimationGroup::advance(uint64_t time) {
    ++position_;
    while (position_ < members_.size() && members_[position_] == this) {
        ++position_;
    }
    if (position_ >= members_.size()) {
        position_ = members_.size();
        current_ = nullptr;
        running_ = false;
        return false;
    }
    current_ = members_[position_];
    current_->start(time, 1);
    running_ = true;
    return true;
}

bool SequentialAnimationGroup::animate(uint64_t time) {
    if (!running_) {
        return false;
    }
    if (current_ == nullptr && !advance(time)) {
        return false;
    }
    if (restartPending_) {
        restartPending_ = false;
        current_->start(time, 1);
    }
    if (isRunningInStep(*current_)) {
        if (!animateInStep(*current_, time)) {
            memberEnded(*current_);
            advance(time);
        }
    } else {
        advance(time);
    }
    loopBookkeeping(time);
    return running_;
}

void SequentialAnimationGroup::stop() {
    running_ = false;
    if (current_ != nullptr) {
        current_->stop();
    }
}

void SequentialAnimationGroup::pause(uint64_t time) {
    running_ = false;
    if (current_ != nullptr) {
        current_->pause(time);
    }
}

void SequentialAnimationGroup::resume(uint64_t time) {
    if (current_ != nullptr) {
        current_->resume(time);
        running_ = true;
    }
}

void SequentialAnimationGroup::objectDestroyed(const QuorvelObject* object) {
    if (std::find(members_.begin(), members_.end(), object) == members_.end()) {
        return;
    }
    const bool playing = current_ != nullptr && position_ < members_.size() &&
                         members_[position_] == object;
    // Every entry goes (a repeated id leaves no entry to freed memory); the position keeps
    // pointing at the same surviving member, or at the one after a removed current one.
    size_t removedBefore = 0;
    std::vector<Animation*> kept;
    kept.reserve(members_.size());
    for (size_t i = 0; i < members_.size(); ++i) {
        if (members_[i] == object) {
            removedBefore += i < position_ ? 1 : 0;
        } else {
            kept.push_back(members_[i]);
        }
    }
    position_ = std::min(position_ - removedBefore, kept.size());
    members_.swap(kept);
    if (!playing) {
        if (current_ == nullptr) {
            position_ = members_.size();
        }
        return;
    }
    while (position_ < members_.size() && members_[position_] == this) {
        ++position_;
    }
    if (position_ >= members_.size()) {
        // The last one went: the group stops without a finish event.
        position_ = members_.size();
        current_ = nullptr;
        running_ = false;
        return;
    }
    current_ = members_[position_];
    restartPending_ = true;
}

}  // namespace norvaso::sdk_core
