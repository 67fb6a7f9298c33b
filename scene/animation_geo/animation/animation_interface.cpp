#include "scene/animation_geo/animation/animation_interface.h"

#include <algorithm>

#include "scene/animation_geo/animation/property_animation.h"
#include "scene/core/quorvel_engine.h"
#include "scene/core/request_arguments.h"

namespace norvaso::sdk_core {
namespace {

// How many animations ahead the frame's walk has the cache load an animation's step line (and
// half as many ahead its animator's).
constexpr size_t kPrefetchAhead = 8;

}  // namespace

AnimationInterface* animationInterfaceOf(QuorvelEngine& engine) {
    return dynamic_cast<AnimationInterface*>(
        engine.getInterfaceReceptionist().getRuntimeInterface("Animation"));
}

void deleteThroughAnimationInterface(QuorvelEngine& engine, QuorvelObject* object) {
    if (AnimationInterface* animations = animationInterfaceOf(engine)) {
        animations->deleteObject(object);
    } else {
        engine.deleteObject(object);
    }
}

long AnimationInterface::extend(long id, Animation* animation) {
    EngineLockGuard lock(getEngine());
    getEngine().registerObject(id, animation);
    Animation*& slot = objects_[id];
    if (slot != nullptr) {
        dropFromWalk(slot);
    }
    slot = animation;
    PropertyAnimation* property = animation != nullptr && animation->getType() == QuorvelObject::PropertyAnimation
                                      ? static_cast<PropertyAnimation*>(animation)
                                      : nullptr;
    walkOrder_.push_back({animation, property,
                          property != nullptr ? property->stepLine() : static_cast<const void*>(animation)});
    return id;
}

void AnimationInterface::deleteObject(QuorvelObject* object) {
    EngineLockGuard lock(getEngine());
    if (object == nullptr) {
        return;
    }
    if (get(static_cast<long>(object->getId())) == object) {
        dropFromWalk(object);
    }
    forget(object);
    getEngine().deleteObject(object);
}

void AnimationInterface::dropFromWalk(const QuorvelObject* animation) {
    walkOrder_.erase(std::remove_if(walkOrder_.begin(), walkOrder_.end(),
                                    [animation](const WalkEntry& entry) { return entry.animation == animation; }),
                     walkOrder_.end());
}

std::string AnimationInterface::getSnapshot() { return debugListing("Animation", objects_); }

void AnimationInterface::forEachAnimation(FrameAnimationVisitor& visitor) {
    // Stepping calls nothing out of the engine (finish events of members wait in
    // memberFinishes_), so the animations cannot change during the walk.
    walking_ = true;
    for (const WalkEntry& entry : walkOrder_) {
        visitor.visit(*entry.animation);
    }
    walking_ = false;
    sendMemberFinishes();
}

// One animation of the frame's step (see FrameAnimations::stepAnimations). Inline in both
// loops of the walk: a call per animation would cost the walk its registers.
[[gnu::always_inline]] inline void AnimationInterface::stepEntry(const WalkEntry& entry, uint64_t elapsedMs,
                                                                 std::vector<long>& finished) {
    if (PropertyAnimation* property = entry.property) {
        if (!property->isRunning() || property->animate(elapsedMs)) {
            return;
        }
    } else if (!entry.animation->isRunning() || entry.animation->animate(elapsedMs)) {
        return;
    }
    if (entry.animation->isOnFinishTriggerActive()) {
        finished.push_back(entry.animation->getAnimationId());
    }
}

void AnimationInterface::stepAnimations(uint64_t elapsedMs, std::vector<long>& finished) {
    // As in forEachAnimation: nothing is called out of the engine during the walk.
    walking_ = true;
    const WalkEntry* const entries = walkOrder_.data();
    const size_t count = walkOrder_.size();
    // The animations lie wherever they were allocated: without the hints each step would wait
    // for its animation's line, then for its animator's, in turn. The walk runs in two loops so
    // that the main one asks for the lines ahead without testing for the end each time.
    const size_t hinted = count > kPrefetchAhead ? count - kPrefetchAhead : 0;
    size_t i = 0;
    for (; i < hinted; ++i) {
        __builtin_prefetch(entries[i + kPrefetchAhead].stepLine);
        if (const PropertyAnimation* ahead = entries[i + kPrefetchAhead / 2].property) {
            ahead->prefetchAnimator();
        }
        stepEntry(entries[i], elapsedMs, finished);
    }
    for (; i < count; ++i) {
        if (i + kPrefetchAhead / 2 < count) {
            if (const PropertyAnimation* ahead = entries[i + kPrefetchAhead / 2].property) {
                ahead->prefetchAnimator();
            }
        }
        stepEntry(entries[i], elapsedMs, finished);
    }
    walking_ = false;
    sendMemberFinishes();
}

void AnimationInterface::sendMemberFinishes() {
    if (memberFinishes_.empty()) {
        return;
    }
    // Swapped out: a handler that runs meanwhile may raise more, which wait for the next round.
    std::vector<long> sending;
    sending.swap(memberFinishes_);
    for (long id : sending) {
        onFinish(id);
    }
}

void AnimationInterface::memberFinished(long id) {
    if (walking_) {
        memberFinishes_.push_back(id);
    } else {
        onFinish(id);
    }
}

void AnimationInterface::onFinish(long id) {
    // Called by the frame, which holds the engine lock: the call out gives it up, so that the
    // world's requests can run meanwhile.
    if (get(id) == nullptr) {
        return;
    }
    getEngine().getCallbackInterface().CallPropertyAnimation_onFinish(id);
}

void AnimationInterface::start(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    Animation* animation = get(request);
    if (animation == nullptr) {
        return;
    }
    animation->start(getEngine().getElapsedTime(), readInt(request, "loopTimes", 0));
    // Sent even when the count was 0 and nothing started.
    if (animation->isOnStartTriggerActive()) {
        getEngine().getCallbackInterface().CallPropertyAnimation_onStart(
            static_cast<long>(animation->getId()));
    }
}

void AnimationInterface::stop(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (Animation* animation = get(request)) {
        animation->stop();
    }
}

void AnimationInterface::pause(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (Animation* animation = get(request)) {
        animation->pause(getEngine().getElapsedTime());
    }
}

void AnimationInterface::resume(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (Animation* animation = get(request)) {
        animation->resume(getEngine().getElapsedTime());
    }
}

bool AnimationInterface::isRunning(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    Animation* animation = get(request);
    return animation != nullptr && animation->isRunning();
}

void AnimationInterface::setOnStartTriggerActive(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (Animation* animation = get(request)) {
        animation->setOnStartTriggerActive(readBool(request, "onStartTriggerActive"));
    }
}

void AnimationInterface::setOnFinishTriggerActive(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (Animation* animation = get(request)) {
        animation->setOnFinishTriggerActive(readBool(request, "onFinishTriggerActive"));
    }
}

void AnimationInterface::registerInterfaceMethods(MethodTable& table) {
    registerMethod(table, "AR.i.animationInterface.start", &AnimationInterface::start);
    registerMethod(table, "AR.i.animationInterface.stop", &AnimationInterface::stop);
    registerMethod(table, "AR.i.animationInterface.pause", &AnimationInterface::pause);
    registerMethod(table, "AR.i.animationInterface.resume", &AnimationInterface::resume);
    registerMethod(table, "AR.i.animationInterface.isRunning", &AnimationInterface::isRunning);
    registerMethod(table, "AR.i.animationInterface.setOnStartTriggerActive",
                   &AnimationInterface::setOnStartTriggerActive);
    registerMethod(table, "AR.i.animationInterface.setOnFinishTriggerActive",
                   &AnimationInterface::setOnFinishTriggerActive);
}

}  // namespace norvaso::sdk_core
