#include "engine3d/core/animation/animation_clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine3d/base/properties.h"
#include "engine3d/core/animation/animation.h"
#include "engine3d/core/animation/animation_controller.h"
#include "engine3d/core/animation/animation_testing.h"
#include "engine3d/core/scene/node_clone_context.h"
#include "engine3d/core/scene/transform.h"
#include "engine3d/testing/memory_stream.h"

namespace gameplay {
namespace {

using testkit::AnimatedGame;
using testkit::EventLog;
using testkit::FloatTarget;

// An animation of the float target from 0 to 1000 (all four components) over durationMs.
Animation* rampOn(FloatTarget& target, unsigned int durationMs, const char* id = "ramp") {
    const unsigned int times[] = {0, durationMs};
    const float values[] = {0, 0, 0, 0, 1000, 1000, 1000, 1000};
    return target.createAnimation(id, 1, 2, times, values, Curve::LINEAR);
}

TEST(AnimationClipDuration, ActiveDurationFollowsRepeatAndLoopBlend) {
    AnimatedGame game;
    FloatTarget target;
    Animation* a = rampOn(target, 500);
    AnimationClip* plain = a->createClip("plain", 0, 500);
    plain->setRepeatCount(2);
    EXPECT_EQ(plain->getActiveDuration(), 1000u);

    AnimationClip* blendFirst = a->createClip("blendFirst", 0, 500);
    blendFirst->setLoopBlendTime(100);
    blendFirst->setRepeatCount(2);
    EXPECT_EQ(blendFirst->getActiveDuration(), 1100u);

    AnimationClip* blendAfter = a->createClip("blendAfter", 0, 500);
    blendAfter->setRepeatCount(2);
    blendAfter->setLoopBlendTime(100);
    EXPECT_EQ(blendAfter->getActiveDuration(), 1000u);

    AnimationClip* forever = a->createClip("forever", 0, 500);
    forever->setRepeatCount(0);
    EXPECT_EQ(forever->getActiveDuration(), 0u);

    forever->setActiveDuration(1250);
    EXPECT_EQ(forever->getRepeatCount(), 2.5f);
    EXPECT_EQ(forever->getActiveDuration(), 1250u);
}

TEST(AnimationClipDuration, ConversionsFromFileNumbersSaturate) {
    AnimatedGame game;
    FloatTarget target;
    Animation* a = rampOn(target, 500);
    AnimationClip* clip = a->createClip("c", 0, 500);
    const float inf = std::numeric_limits<float>::infinity();
    const unsigned long long most = std::numeric_limits<unsigned long long>::max();
    for (const auto& [repeat, active] :
         {std::pair{1e30f, most}, std::pair{inf, most}, std::pair{-2.0f, 0ull},
          std::pair{std::nanf(""), 0ull}}) {
        clip->setRepeatCount(repeat);
        EXPECT_EQ(clip->getActiveDuration(), active) << repeat;
    }
    for (const auto& [blend, stored] :
         {std::pair{-5.0f, 0.0f}, std::pair{1e20f, 4294967295.0f}, std::pair{std::nanf(""), 0.0f},
          std::pair{12.9f, 12.0f}}) {
        clip->setLoopBlendTime(blend);
        EXPECT_EQ(clip->getLoopBlendTime(), stored) << blend;
    }

    // Clip ranges over a frame count of 0, negative or huge frames.
    testkit::MemoryStream stream(
        "clips\n{\n clip zero\n {\n  begin = 0\n  end = 1\n }\n clip negative\n {\n"
        "  begin = -5\n  end = 2147483647\n  repeatCount = nonsense\n  loopBlendTime = -3\n }\n}\n");
    Properties root(&stream);
    root.rewind();
    Properties* clips = root.getNextNamespace();
    ASSERT_NE(clips, nullptr);
    a->createClips(clips, 0u);
    AnimationClip* zero = a->findClip("zero");
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->getStartTime(), 0u);  // 0 / 0 is NaN
    EXPECT_EQ(zero->getEndTime(), most);  // 1 / 0 is infinite
    AnimationClip* negative = a->findClip("negative");
    ASSERT_NE(negative, nullptr);
    EXPECT_EQ(negative->getStartTime(), 0u);
    EXPECT_EQ(negative->getRepeatCount(), 1.0f);  // unreadable: the default stays
    EXPECT_EQ(negative->getLoopBlendTime(), 0.0f);
}

TEST(AnimationClipEvents, ListenerTimelineOnTheClock) {
    AnimatedGame game;
    FloatTarget target;
    Animation* a = rampOn(target, 1000);
    AnimationClip* clip = a->getClip();
    EventLog log;
    clip->addBeginListener(&log);
    clip->addEndListener(&log);

    clip->play();
    game.frameAt(100);
    EXPECT_EQ(log.events, std::vector<std::string>{"b:default_clip"});
    EXPECT_FLOAT_EQ(target.values[0], 100.0f);

    clip->stop();
    EXPECT_EQ(log.events.size(), 1u);  // the end comes with the next frame
    game.frameAt(150);
    EXPECT_EQ(log.events.back(), "e:default_clip");
    EXPECT_FALSE(clip->isPlaying());

    clip->play();
    game.frameAt(200);
    EXPECT_EQ(log.events.back(), "b:default_clip");
    EXPECT_FLOAT_EQ(target.values[0], 50.0f);  // begun 50 ms after the play

    log.events.clear();
    clip->play();  // while playing: ends and begins again in one pass
    game.frameAt(300);
    EXPECT_EQ(log.events, (std::vector<std::string>{"e:default_clip", "b:default_clip"}));
    EXPECT_FLOAT_EQ(target.values[0], 100.0f);
    EXPECT_TRUE(clip->isPlaying());

    // Runs to its end; the controller then goes idle.
    log.events.clear();
    game.frameAt(1300);
    EXPECT_EQ(log.events, std::vector<std::string>{"e:default_clip"});
    EXPECT_EQ(target.values[0], 1000.0f);
    EXPECT_EQ(game.controller()->getState(), AnimationController::IDLE);
}

TEST(AnimationClipEvents, RepeatingClipBeginsAndEndsOnce) {
    AnimatedGame game;
    FloatTarget target;
    Animation* a = rampOn(target, 100);
    AnimationClip* clip = a->getClip();
    clip->setRepeatCount(3);
    EventLog log;
    clip->addBeginListener(&log);
    clip->addEndListener(&log);
    clip->addListener(&log, 250);  // a timed event in the third loop
    clip->play();
    std::vector<float> seen;
    for (int t = 10; t <= 400; t += 10) {
        game.frameAt(t);
        seen.push_back(target.values[0]);
    }
    EXPECT_EQ(log.events,
              (std::vector<std::string>{"b:default_clip", "t:default_clip", "e:default_clip"}));
    // Each loop starts again from the beginning.
    EXPECT_FLOAT_EQ(seen[0], 100.0f);
    EXPECT_FLOAT_EQ(seen[10], 100.0f);  // 110 ms: 10 ms into the second loop
    EXPECT_EQ(seen.back(), 1000.0f);
}

TEST(AnimationClipEvents, IndefiniteClipPlayedBackwardsWraps) {
    AnimatedGame game;
    FloatTarget target;
    Animation* a = rampOn(target, 100);
    AnimationClip* clip = a->getClip();
    clip->setRepeatCount(0);
    clip->setSpeed(-1.0f);
    clip->play();
    for (int t = 10; t <= 1000; t += 30) {
        game.frameAt(t);
        ASSERT_TRUE(clip->isPlaying()) << t;
        EXPECT_GE(clip->getElapsedTime(), 0.0f);
        EXPECT_LE(clip->getElapsedTime(), 100.0f);
    }
    game.frameAt(1030);  // 1030 ms backwards from 100: 70 into the clip
    EXPECT_NEAR(target.values[0], 700.0f, 1e-2f);
}

TEST(AnimationClipFade, CrossFadeWeightsAndCancel) {
    AnimatedGame game;
    FloatTarget first;
    FloatTarget second;
    Animation* a = rampOn(first, 10000, "a");
    Animation* b = rampOn(second, 10000, "b");
    AnimationClip* out = a->getClip();
    AnimationClip* in = b->getClip();
    EventLog log;
    out->addEndListener(&log);
    out->play();
    game.frameAt(100);

    out->crossFade(in, 100);
    game.frameAt(100);  // 0 %
    EXPECT_EQ(out->getBlendWeight(), 1.0f);
    EXPECT_EQ(in->getBlendWeight(), 0.0f);
    game.frameAt(150);  // 50 %
    EXPECT_FLOAT_EQ(out->getBlendWeight(), 0.5f);
    EXPECT_FLOAT_EQ(in->getBlendWeight(), 0.5f);
    game.frameAt(200);  // 100 %: the faded clip ends
    EXPECT_EQ(in->getBlendWeight(), 1.0f);
    EXPECT_EQ(log.events, std::vector<std::string>{"e:default_clip"});
    EXPECT_FALSE(out->isPlaying());
    EXPECT_TRUE(in->isPlaying());

    // Fading back before a fade has run cancels it: the playing clip fades back in (and,
    // played again by the fade, restarts), the other one fades out and ends.
    in->crossFade(out, 1000);
    out->crossFade(in, 100);
    game.frameAt(250);
    EXPECT_FLOAT_EQ(in->getBlendWeight(), 0.5f);
    EXPECT_FLOAT_EQ(out->getBlendWeight(), 0.5f);
    game.frameAt(400);
    EXPECT_EQ(in->getBlendWeight(), 1.0f);
    EXPECT_TRUE(in->isPlaying());
    EXPECT_FALSE(out->isPlaying());
}

TEST(AnimationClipChannels, LaterChannelHoldsItsFirstValueAndUnsetFirstKeyIsZero) {
    AnimatedGame game;
    FloatTarget early;
    FloatTarget late;
    Animation* a = rampOn(early, 1000);
    const unsigned int lateTimes[] = {200, 1000};
    const float lateValues[] = {5, 5, 5, 5, 10, 10, 10, 10};
    a->createChannel(&late, 1, 2, lateTimes, lateValues, Curve::LINEAR);
    a->play();
    game.frameAt(100);
    EXPECT_EQ(late.values[0], 5.0f);
    game.frameAt(199);
    EXPECT_EQ(late.values[0], 5.0f);
    game.frameAt(600);
    EXPECT_FLOAT_EQ(late.values[0], 7.5f);
    EXPECT_FLOAT_EQ(early.values[0], 600.0f);

    FloatTarget unset;
    const unsigned int times[] = {1000000000u, 500};
    const float values[] = {0, 0, 0, 0, 1, 1, 1, 1};
    Animation* b = unset.createAnimation("unset", 1, 2, times, values, Curve::LINEAR);
    EXPECT_EQ(b->getChannels()[0]->getStart(), 0u);
    EXPECT_EQ(b->getDuration(), 500u);
}

TEST(AnimationClipFile, CreateClipsStopsAtTheFirstOtherNamespace) {
    AnimatedGame game;
    FloatTarget target;
    Animation* a = rampOn(target, 1000);
    testkit::MemoryStream stream(
        "animation ramp\n{\n frameCount = 100\n clip a\n {\n  begin = 0\n  end = 50\n"
        "  repeatCount = INDEFINITE\n  loopBlendTime = 20\n }\n clip b\n {\n  begin = 50\n"
        "  end = 100\n  repeatCount = 2\n  speed = -1\n }\n other c\n {\n }\n clip d\n {\n"
        "  begin = 0\n  end = 10\n }\n}\n");
    Properties root(&stream);
    a->createClips(&root, "ramp");
    ASSERT_EQ(a->getClipCount(), 2u);
    AnimationClip* first = a->getClip(static_cast<unsigned int>(0));
    EXPECT_STREQ(first->getId(), "a");
    EXPECT_EQ(first->getEndTime(), 500u);
    EXPECT_EQ(first->getRepeatCount(), 0.0f);
    EXPECT_EQ(first->getLoopBlendTime(), 20.0f);
    EXPECT_EQ(a->getClip(1u)->getStartTime(), 500u);
    EXPECT_EQ(a->getClip(1u)->getSpeed(), -1.0f);
    EXPECT_EQ(a->getClip(1u)->getActiveDuration(), 1000u);
    EXPECT_EQ(a->findClip("d"), nullptr);
    a->createClips(&root, "another");  // no such animation: nothing
    EXPECT_EQ(a->getClipCount(), 2u);

    // A clip plays its own range.
    a->play("b");
    a->play("missing");
    game.frameAt(100);
    EXPECT_FLOAT_EQ(target.values[0], 900.0f);  // backwards from the end of [500, 1000]
}

TEST(AnimationClipController, StatesFollowTheGame) {
    AnimatedGame game;
    FloatTarget target;
    Animation* a = rampOn(target, 100);
    AnimationController* controller = game.controller();
    EXPECT_EQ(controller->getState(), AnimationController::IDLE);
    a->play();
    EXPECT_EQ(controller->getState(), AnimationController::RUNNING);
    game.frameAt(20);
    game.game().pause();
    EXPECT_EQ(controller->getState(), AnimationController::PAUSED);
    const int writes = target.writes;
    game.frameAt(5000);  // paused: no animation
    EXPECT_EQ(target.writes, writes);
    game.game().resume();
    EXPECT_EQ(controller->getState(), AnimationController::RUNNING);
    game.frameAt(5040);  // the paused time does not count
    EXPECT_FLOAT_EQ(target.values[0], 600.0f);
    game.frameAt(5200);
    EXPECT_EQ(controller->getState(), AnimationController::IDLE);
    game.game().pause();
    game.game().resume();
    EXPECT_EQ(controller->getState(), AnimationController::IDLE);

    // Paused clips keep their time.
    AnimationClip* clip = a->getClip();
    clip->play();
    game.frameAt(5220);
    clip->pause();
    EXPECT_FALSE(clip->isPlaying());
    game.frameAt(5300);
    EXPECT_FLOAT_EQ(target.values[0], 200.0f);
    controller->stopAllAnimations();
    game.frameAt(5320);
    EXPECT_EQ(controller->getState(), AnimationController::IDLE);
}

// Counts notifications per transform.
class CountingListener : public Transform::Listener {
  public:
    int count = 0;
    void transformChanged(Transform*, long) override { ++count; }
};

TEST(AnimationClipController, OnePassNotifiesEachTransformOnce) {
    AnimatedGame game;
    Transform t;
    CountingListener listener;
    t.addListener(&listener);
    const unsigned int times[] = {0, 100};
    const float scales[] = {1, 1, 1, 2, 2, 2};
    const float translations[] = {0, 0, 0, 5, 5, 5};
    const float rotations[] = {0, 0, 0, 1, 0, 0, 1, 0};
    Animation* a = t.createAnimation("srt", Transform::ANIMATE_SCALE, 2, times, scales,
                                     Curve::LINEAR);
    a->createChannel(&t, Transform::ANIMATE_TRANSLATE, 2, times, translations, Curve::LINEAR);
    a->createChannel(&t, Transform::ANIMATE_ROTATE, 2, times, rotations, Curve::LINEAR);
    a->play();
    game.frameAt(50);
    EXPECT_EQ(listener.count, 1);
    EXPECT_FALSE(Transform::isTransformChangedSuspended());
    game.frameAt(60);
    EXPECT_EQ(listener.count, 2);
    EXPECT_FLOAT_EQ(t.getTranslationX(), 3.0f);
}

TEST(AnimationClipClone, ClonedClipValuesFollowTheClonedChannels) {
    AnimatedGame game;
    // Channel 0 rotates one node (4 values), channel 1 moves another along x (1 value).
    Transform turning;
    Transform sliding;
    const unsigned int times[] = {0, 100};
    const float s = std::sqrt(0.5f);
    const float rotations[] = {0, 0, 0, 1, 0, 0, s, s};
    const float xs[] = {0, 10};
    Animation* a = turning.createAnimation("move", Transform::ANIMATE_ROTATE, 2, times,
                                           rotations, Curve::LINEAR);
    a->createChannel(&sliding, Transform::ANIMATE_TRANSLATE_X, 2, times, xs, Curve::LINEAR);
    AnimationClip* clip = a->createClip("all", 0, 100);
    a->getClip();  // the default clip as well

    // The clone visits the nodes in the other order: its channel 0 is the one-value one.
    Transform slidingClone;
    Transform turningClone;
    NodeCloneContext context;
    sliding.cloneInto(&slidingClone, context);
    turning.cloneInto(&turningClone, context);
    Animation* cloned = slidingClone.getAnimation("move");
    ASSERT_NE(cloned, nullptr);
    AnimationClip* clonedClip = cloned->findClip("all");
    ASSERT_NE(clonedClip, nullptr);
    EXPECT_NE(clonedClip, clip);
    EXPECT_EQ(clonedClip->getValueCount(), 2u);

    clonedClip->play();
    cloned->play();
    game.frameAt(200);
    EXPECT_EQ(slidingClone.getTranslationX(), 10.0f);
    EXPECT_NEAR(turningClone.getRotation().z, s, 1e-6f);
    EXPECT_EQ(sliding.getTranslationX(), 0.0f);  // the source is not driven
}

TEST(AnimationClipLifetime, TargetDestroyedWhileItsClipPlays) {
    AnimatedGame game;
    auto* target = new FloatTarget();
    Animation* a = rampOn(*target, 100);
    AnimationClip* clip = a->getClip();
    clip->addRef();
    clip->play();
    game.frameAt(10);
    delete target;  // its channel goes, the animation with it, and the clip is unscheduled
    EXPECT_EQ(clip->getAnimation(), nullptr);
    EXPECT_EQ(game.controller()->getState(), AnimationController::IDLE);
    game.frameAt(20);
    clip->play();  // nothing to run it on: nothing
    EXPECT_FALSE(clip->isPlaying());
    clip->release();
}

}  // namespace
}  // namespace gameplay
