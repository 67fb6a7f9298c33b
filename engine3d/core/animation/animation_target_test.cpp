#include "engine3d/core/animation/animation_target.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine3d/base/properties.h"
#include "engine3d/core/animation/animation.h"
#include "engine3d/core/animation/animation_clip.h"
#include "engine3d/core/animation/animation_testing.h"
#include "engine3d/core/scene/node_clone_context.h"
#include "engine3d/core/scene/transform.h"
#include "engine3d/testing/memory_stream.h"
#include "testsupport/files.h"
#include "testsupport/temp_dir.h"

namespace gameplay {
namespace {

using testkit::AnimatedGame;
using testkit::FloatTarget;

// The first "animation" namespace of a properties text.
class AnimationText {
  public:
    explicit AnimationText(const std::string& text) : _stream(text), _root(&_stream) {}
    Properties* animation() {
        _root.rewind();
        for (Properties* p = _root.getNextNamespace(); p != nullptr; p = _root.getNextNamespace()) {
            if (std::string(p->getNamespace()) == "animation") return p;
        }
        return nullptr;
    }

  private:
    testkit::MemoryStream _stream;
    Properties _root;
};

std::vector<float> pointValues(const Curve* curve, unsigned int index) {
    std::vector<float> v(curve->getComponentCount());
    curve->getPointValues(index, v.data(), nullptr, nullptr);
    return v;
}

TEST(AnimationTargetText, KeyTokensRepeatAndDetectTheirBase) {
    AnimatedGame game;
    Transform t;
    AnimationText cyclic(
        "animation a\n{\n property = ANIMATE_TRANSLATE_X\n keyCount = 3\n keyTimes = 0 500\n"
        " keyValues = 1 2\n curve = LINEAR\n}\n");
    Animation* a = t.createAnimation("a", cyclic.animation());
    ASSERT_NE(a, nullptr);
    const Animation::Channel* channel = t.getChannel("a");
    // Times 0, 500, 0: the last key is at 0, so the middle one lies at 500 / 0.
    EXPECT_EQ(channel->getStart(), 0u);
    EXPECT_EQ(channel->getDuration(), 0u);
    EXPECT_TRUE(std::isinf(channel->getCurve()->getPointTime(1)));
    EXPECT_EQ(pointValues(channel->getCurve(), 2), std::vector<float>{1.0f});

    for (const auto& [times, start, duration] :
         {std::tuple{"0x10 20", 16u, 4u}, std::tuple{"010 20", 8u, 12u},
          std::tuple{"5  9", 5u, 4294967291u}}) {
        SCOPED_TRACE(times);
        Transform u;
        AnimationText text(std::string("animation b\n{\n property = ANIMATE_TRANSLATE_X\n"
                                       " keyCount = 2\n keyTimes = ") +
                           times + "\n keyValues = 1 2\n curve = LINEAR\n}\n");
        ASSERT_NE(u.createAnimation("b", text.animation()), nullptr);
        EXPECT_EQ(u.getChannel("b")->getStart(), start);
        EXPECT_EQ(u.getChannel("b")->getDuration(), duration);
    }
}

TEST(AnimationTargetText, TangentsOnlyWithBothKeyInAndKeyOut) {
    AnimatedGame game;
    const std::string head =
        "animation a\n{\n property = ANIMATE_TRANSLATE_X\n keyCount = 2\n keyTimes = 0 100\n"
        " keyValues = 1 2\n curve = HERMITE\n";
    for (const auto& [extra, expectedOut] :
         {std::pair{" keyOut = 7 7\n", 0.0f}, std::pair{" keyIn = 5 5\n keyOut = 7 7\n", 7.0f}}) {
        Transform t;
        AnimationText text(head + extra + "}\n");
        ASSERT_NE(t.createAnimation("a", text.animation()), nullptr);
        float out = -1.0f;
        t.getChannel("a")->getCurve()->getPointValues(0, nullptr, nullptr, &out);
        EXPECT_EQ(out, expectedOut) << extra;
    }
}

TEST(AnimationTargetText, MissingOrHostileItemsGiveNull) {
    AnimatedGame game;
    const char* const texts[] = {
        "clip a\n{\n property = ANIMATE_SCALE\n keyCount = 1\n keyTimes = 0\n keyValues = 1\n curve = LINEAR\n}\n",
        "animation a\n{\n keyCount = 1\n keyTimes = 0\n keyValues = 1\n curve = LINEAR\n}\n",
        "animation a\n{\n property = ANIMATE_WOBBLE\n keyCount = 1\n keyTimes = 0\n keyValues = 1\n curve = LINEAR\n}\n",
        "animation a\n{\n property = ANIMATE_SCALE\n keyCount = 0\n keyTimes = 0\n keyValues = 1\n curve = LINEAR\n}\n",
        "animation a\n{\n property = ANIMATE_SCALE\n keyCount = 1\n keyValues = 1\n curve = LINEAR\n}\n",
        "animation a\n{\n property = ANIMATE_SCALE\n keyCount = 1\n keyTimes = 0\n curve = LINEAR\n}\n",
        "animation a\n{\n property = ANIMATE_SCALE\n keyCount = 1\n keyTimes = 0\n keyValues = 1\n}\n",
        // More keys than any animation of this engine, and counts that wrap when multiplied.
        "animation a\n{\n property = ANIMATE_SCALE\n keyCount = 65537\n keyTimes = 0\n keyValues = 1\n curve = LINEAR\n}\n",
        "animation a\n{\n property = ANIMATE_SCALE\n keyCount = -1\n keyTimes = 0\n keyValues = 1\n curve = LINEAR\n}\n",
        "animation a\n{\n property = ANIMATE_SCALE\n keyCount = 2147483647\n keyTimes = 0\n keyValues = 1\n curve = LINEAR\n}\n",
    };
    for (const char* text : texts) {
        Transform t;
        testkit::MemoryStream stream(text);
        Properties parsed(&stream);
        parsed.rewind();
        EXPECT_EQ(t.createAnimation("a", parsed.getNextNamespace()), nullptr) << text;
        EXPECT_FALSE(t.hasChannels());
    }
    Transform t;
    EXPECT_EQ(t.createAnimation("a", static_cast<Properties*>(nullptr)), nullptr);
    const unsigned int times[] = {0};
    const float values[] = {1, 2, 3};
    EXPECT_EQ(t.createAnimation("a", 5, 1, times, values, Curve::LINEAR), nullptr);
    EXPECT_EQ(t.createAnimation("a", Transform::ANIMATE_SCALE, 0, times, values, Curve::LINEAR),
              nullptr);

    // The limit itself is accepted.
    std::string keys = "animation a\n{\n property = ANIMATE_TRANSLATE_X\n keyCount = 65536\n"
                       " keyTimes = 0 1\n keyValues = 1\n curve = LINEAR\n}\n";
    AnimationText big(keys);
    EXPECT_NE(t.createAnimation("big", big.animation()), nullptr);
}

TEST(AnimationTargetText, RepeatCountAndClipsOfTheNamespace) {
    AnimatedGame game;
    Transform t;
    AnimationText text(
        "animation a\n{\n property = ANIMATE_TRANSLATE_X\n keyCount = 2\n keyTimes = 0 1000\n"
        " keyValues = 0 10\n curve = LINEAR\n repeatCount = INDEFINITE\n frameCount = 10\n"
        " clip first\n {\n  begin = 0\n  end = 5\n }\n clip second\n {\n  begin = 5\n  end = 10\n"
        "  speed = 2\n }\n}\n");
    Animation* a = t.createAnimation("a", text.animation());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getClip()->getRepeatCount(), 0.0f);
    ASSERT_EQ(a->getClipCount(), 2u);
    EXPECT_EQ(a->getClip(1u)->getStartTime(), 500u);
    EXPECT_EQ(a->getClip(1u)->getEndTime(), 1000u);
    EXPECT_EQ(a->getClip(1u)->getSpeed(), 2.0f);
}

TEST(AnimationTargetFromBy, TranslationEndsAtFromPlusByOnTheClock) {
    AnimatedGame game;
    Transform t;
    float from[] = {1, 2, 3};
    float by[] = {1, 1, 1};
    Animation* a = t.createAnimationFromBy("move", Transform::ANIMATE_TRANSLATE, from, by,
                                           Curve::LINEAR, 400);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::vector<float>(by, by + 3), (std::vector<float>{2, 3, 4}));
    a->play();
    game.frameAt(200);
    EXPECT_FLOAT_EQ(t.getTranslationX(), 1.5f);
    game.frameAt(500);
    EXPECT_EQ(t.getTranslationX(), 2.0f);
    EXPECT_EQ(t.getTranslationY(), 3.0f);
    EXPECT_EQ(t.getTranslationZ(), 4.0f);
}

TEST(AnimationTargetFromBy, ByValuesPerProperty) {
    Transform t;
    auto convert = [&](int id, std::vector<float> from, std::vector<float> by) {
        t.convertByValues(static_cast<unsigned int>(id), static_cast<unsigned int>(by.size()),
                          from.data(), by.data());
        return by;
    };
    EXPECT_EQ(convert(Transform::ANIMATE_SCALE, {2, 3, 4}, {2, 2, 0.5f}),
              (std::vector<float>{4, 6, 2}));
    EXPECT_EQ(convert(Transform::ANIMATE_TRANSLATE_Y, {2}, {3}), std::vector<float>{5});
    // Rotations compose: a quarter turn about z by a quarter turn about z is a half turn.
    const float s = std::sqrt(0.5f);
    const auto half = convert(Transform::ANIMATE_ROTATE, {0, 0, s, s}, {0, 0, s, s});
    EXPECT_NEAR(half[2], 1.0f, 1e-6f);
    EXPECT_NEAR(half[3], 0.0f, 1e-6f);
    const auto rt = convert(Transform::ANIMATE_ROTATE_TRANSLATE, {0, 0, 0, 1, 1, 2, 3},
                            {0, 0, 0, 1, 1, 1, 1});
    EXPECT_EQ(std::vector<float>(rt.begin() + 4, rt.end()), (std::vector<float>{2, 3, 4}));
    const auto srt = convert(Transform::ANIMATE_SCALE_ROTATE_TRANSLATE,
                             {2, 2, 2, 0, 0, 0, 1, 1, 1, 1}, {3, 3, 3, 0, 0, 0, 1, 5, 5, 5});
    EXPECT_EQ(srt, (std::vector<float>{6, 6, 6, 0, 0, 0, 1, 6, 6, 6}));
    EXPECT_EQ(convert(Transform::ANIMATE_SCALE_TRANSLATE, {2, 2, 2, 1, 1, 1}, {1, 1, 1, 1, 1, 1}),
              (std::vector<float>{1, 1, 1, 1, 1, 1}));
    // Other targets add.
    FloatTarget f;
    std::vector<float> from = {1, 2, 3, 4};
    std::vector<float> by = {1, 1, 1, 1};
    f.convertByValues(1, 4, from.data(), by.data());
    EXPECT_EQ(by, (std::vector<float>{2, 3, 4, 5}));
}

TEST(AnimationTargetChannels, LastChannelRemovedFreesTheVector) {
    AnimatedGame game;
    Transform t;
    const unsigned int times[] = {0, 100};
    const float values[] = {0, 1};
    t.createAnimation("x", Transform::ANIMATE_TRANSLATE_X, 2, times, values, Curve::LINEAR);
    t.createAnimation("y", Transform::ANIMATE_TRANSLATE_Y, 2, times, values, Curve::LINEAR);
    std::vector<Animation*> animations;
    EXPECT_EQ(t.getAnimations(animations), 2u);
    EXPECT_EQ(animations.size(), 2u);
    EXPECT_STREQ(t.getAnimation()->getId(), "x");
    t.destroyAnimation("y");
    t.destroyAnimation("missing");
    EXPECT_EQ(t.getAnimation("y"), nullptr);
    t.destroyAnimation();
    EXPECT_FALSE(t.hasChannels());
    EXPECT_EQ(t.getAnimation(), nullptr);
    EXPECT_EQ(t.getAnimation("x"), nullptr);
    EXPECT_EQ(t.getChannel(nullptr), nullptr);
}

TEST(AnimationTargetClone, AnimationOverThreeNodesClonesOnce) {
    AnimatedGame game;
    Transform a;
    Transform b;
    Transform c;
    const unsigned int times[] = {0, 100};
    const float values[] = {0, 1};
    Animation* walk = a.createAnimation("walk", Transform::ANIMATE_TRANSLATE_X, 2, times, values,
                                        Curve::LINEAR);
    walk->createChannel(&b, Transform::ANIMATE_TRANSLATE_Y, 2, times, values, Curve::LINEAR);
    walk->createChannel(&c, Transform::ANIMATE_TRANSLATE_Z, 2, times, values, Curve::LINEAR);
    walk->createClip("part", 0, 50);

    Transform ca;
    Transform cb;
    Transform cc;
    NodeCloneContext context;
    a.cloneInto(&ca, context);
    b.cloneInto(&cb, context);
    c.cloneInto(&cc, context);
    Animation* cloned = ca.getAnimation("walk");
    ASSERT_NE(cloned, nullptr);
    EXPECT_NE(cloned, walk);
    EXPECT_EQ(cb.getAnimation("walk"), cloned);
    EXPECT_EQ(cc.getAnimation("walk"), cloned);
    EXPECT_EQ(cloned->getChannels().size(), 3u);
    EXPECT_TRUE(cloned->targets(&cc));
    EXPECT_FALSE(cloned->targets(&c));
    EXPECT_EQ(context.findClonedAnimation(walk), cloned);
    // Curves are shared, clips are copied.
    EXPECT_EQ(cloned->getChannels()[0]->getCurve(), walk->getChannels()[0]->getCurve());
    ASSERT_NE(cloned->findClip("part"), nullptr);
    EXPECT_EQ(cloned->findClip("part")->getValueCount(), 3u);
}

TEST(AnimationTargetText, FromFilesAndChannelsWithoutKeys) {
    AnimatedGame game;
    norvaso::testing::TempDir dir;
    const std::string file = (dir / "walk.animation").string();
    norvaso::testing::writeFileText(
        file, "animation walk\n{\n property = ANIMATE_TRANSLATE_X\n keyCount = 2\n"
              " keyTimes = 0 1000\n keyValues = 0 10\n curve = LINEAR\n frameCount = 10\n"
              " clip first\n {\n  begin = 0\n  end = 5\n }\n}\n");
    Transform t;
    Animation* a = t.createAnimation("walk", file.c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getDuration(), 1000u);
    ASSERT_EQ(a->getClipCount(), 1u);
    a->createClips(file.c_str());  // again from the file: a second clip of the same range
    ASSERT_EQ(a->getClipCount(), 2u);
    EXPECT_EQ(a->getClip(1u)->getEndTime(), 500u);
    a->createClips(file.c_str(), "walk");
    EXPECT_EQ(a->getClipCount(), 3u);
    a->createClips((dir / "missing").string().c_str());
    EXPECT_EQ(t.createAnimation("x", (dir / "missing").string().c_str()), nullptr);

    const unsigned int times[] = {0};
    const float values[] = {0};
    EXPECT_EQ(a->createChannel(&t, Transform::ANIMATE_TRANSLATE_Y, 0, times, values, Curve::LINEAR),
              nullptr);
    EXPECT_EQ(a->createChannel(&t, 42, 1, times, values, Curve::LINEAR), nullptr);
    EXPECT_EQ(a->getChannels().size(), 1u);
}

}  // namespace
}  // namespace gameplay
