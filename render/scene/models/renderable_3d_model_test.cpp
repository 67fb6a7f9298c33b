#include "render/scene/models/renderable_3d_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine3d/core/animation/animation.h"
#include "engine3d/core/animation/curve.h"
#include "engine3d/core/scene/node.h"
#include "render/scene/scene_testing.h"

namespace norvaso::sdk_render_core {
namespace {

using gameplay::AnimationClip;
using gameplay::Node;

// Writes down what it hears, and (optionally) plays and pauses clips of the instance from inside
// the calls, which take no lock.
class RecordingListener : public sdk_core::ModelAnimationListener {
  public:
    explicit RecordingListener(std::string name, std::vector<std::string>& log) : _name(std::move(name)), _log(log) {}
    void animationStarted() override {
        _log.push_back(_name + " started");
        if (reenter != nullptr) reenter->pauseAnimation("none");
    }
    void animationFinished() override {
        _log.push_back(_name + " finished");
        if (reenter != nullptr) reenter->playAnimation("none");
    }
    Renderable3dModelInstance* reenter = nullptr;

  private:
    std::string _name;
    std::vector<std::string>& _log;
};

// A model tree with two clips of one second each, "a" and "b", on an animation of the root's x
// translation, placed by instances made directly (as the model manager makes them).
class ModelAnimationTest : public ::testing::Test {
  protected:
    ModelAnimationTest() : model(nullptr, "folder", nullptr, harness.models(), false) {
        harness.frameAt(0);
    }
    ~ModelAnimationTest() override {
        for (Renderable3dModelInstance* instance : instances) delete instance;
    }

    // A fresh node tree, as a clone of the model would be.
    static Node* tree() {
        Node* node = Node::create("root");
        const unsigned int times[] = {0, 2000};
        const float values[] = {0, 2000};
        gameplay::Animation* animation =
            node->createAnimation("anim", gameplay::Transform::ANIMATE_TRANSLATE_X, 2, times, values, gameplay::Curve::LINEAR);
        animation->createClip("a", 0, 1000);
        animation->createClip("b", 1000, 2000);
        return node;
    }

    // An instance on a fresh tree; it takes over the tree's creation reference.
    Renderable3dModelInstance& place() {
        auto* instance = new Renderable3dModelInstance(1, model, initialized, 0, nullptr, 7);
        Node* root = tree();
        instance->initializeWithNode(root, stored, "folder");
        instance->setNode(root);
        instances.push_back(instance);
        return *instance;
    }
    // Removes the instance as the model manager does: stores its clips, then deletes it.
    void remove(Renderable3dModelInstance& instance) {
        stored.merge(instance.getCurrentlyPlayingAnimationClipsData());
        instances.erase(std::find(instances.begin(), instances.end(), &instance));
        delete &instance;
    }

    void frameAt(double ms) { harness.frameAt(ms); }

    testing::CoreHarness harness;
    testing::CountingInitializedListener initialized;
    Renderable3dModel model;
    ModelAnimationStateMap stored;
    std::vector<Renderable3dModelInstance*> instances;
    std::vector<std::string> log;
};


TEST_F(ModelAnimationTest, LoopTimesAndDurationSetRepeatAndSpeed) {
    struct Case {
        std::int32_t loopTimes;
        std::int64_t durationMs;
        float repeat;
        float speed;
    };
    for (const Case c : {Case{-1, 0, 0, 1}, Case{-5, 0, 0, 1}, Case{0, 0, 1, 1}, Case{3, 0, 3, 1}, Case{1, 500, 1, 2},
                         Case{2, 4000, 2, 0.25f}, Case{2, -10, 2, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.loopTimes << " loops over " << c.durationMs);
        Renderable3dModelInstance& instance = place();
        instance.playAnimation("a", c.durationMs, c.loopTimes, nullptr);
        AnimationClip* clip = instance.getClip("a");
        EXPECT_EQ(clip->getRepeatCount(), c.repeat);
        EXPECT_EQ(clip->getSpeed(), c.speed);
        EXPECT_TRUE(clip->isPlaying());
        EXPECT_FALSE(instance.getClip("b")->isPlaying());
        remove(instance);
    }
    stored.clear();
    EXPECT_EQ(initialized.calls, 7);
}

TEST_F(ModelAnimationTest, ThreeLoopsFinishAfterThreeCycles) {
    Renderable3dModelInstance& instance = place();
    RecordingListener listener("L", log);
    instance.playAnimation("a", 0, 3, &listener);
    double finished = -1;
    for (double t = 50; t <= 4000 && finished < 0; t += 50) {
        frameAt(t);
        if (!log.empty() && log.back() == "L finished") finished = t;
    }
    EXPECT_EQ(log, (std::vector<std::string>{"L started", "L finished"}));
    EXPECT_GE(finished, 3000);
    EXPECT_LE(finished, 3100);
}

TEST_F(ModelAnimationTest, UnknownNameStartsNothingButUndoesReplacements) {
    Renderable3dModelInstance& first = place();
    first.playAnimation("a", 0, 0, nullptr);
    frameAt(400);
    remove(first);
    Renderable3dModelInstance& second = place();
    ASSERT_STREQ(second.getClip("a")->getId(), "a_restored");

    RecordingListener listener("L", log);
    second.playAnimation("missing", 0, 0, &listener);
    EXPECT_STREQ(second.getClip("a")->getId(), "a");
    for (double t = 450; t <= 2500; t += 50) frameAt(t);
    EXPECT_FALSE(second.getClip("a")->isPlaying());
    EXPECT_FALSE(second.getClip("b")->isPlaying());
    // The listener was registered on no clip: playing a clip without one tells it nothing.
    second.playAnimation("a", 0, 0, nullptr);
    for (double t = 2550; t <= 4000; t += 50) frameAt(t);
    EXPECT_TRUE(log.empty());
}

TEST_F(ModelAnimationTest, OncePlayedClipStoredAtHalfResumesTheOtherHalf) {
    Renderable3dModelInstance& first = place();
    RecordingListener listener("L", log);
    first.playAnimation("a", 0, 0, &listener);
    frameAt(100);
    frameAt(500);
    remove(first);
    ASSERT_EQ(stored.count("folder"), 1u);
    const sdk_core::ModelAnimationRestorationData& record = stored.find("folder")->second.at("a");
    EXPECT_EQ(record.elapsedTime, 500);
    EXPECT_EQ(record.remainingRepeats, 0);
    EXPECT_TRUE(record.wasPlaying);

    Renderable3dModelInstance& second = place();
    EXPECT_TRUE(stored.empty());
    AnimationClip* replacement = second.getClip("a");
    ASSERT_STREQ(replacement->getId(), "a_restored");
    EXPECT_EQ(replacement->getStartTime(), 500u);
    EXPECT_EQ(replacement->getEndTime(), 1000u);
    listener.reenter = &second;

    frameAt(600);
    frameAt(900);
    // The tree is where the first instance's clip would be 400 ms later.
    EXPECT_NEAR(second.getNode()->getTranslationX(), 900, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"L started"}));
    frameAt(1050);
    EXPECT_EQ(log, (std::vector<std::string>{"L started", "L finished"}));
    EXPECT_STREQ(second.getClip("a")->getId(), "a");
    for (double t = 1100; t <= 3000; t += 100) frameAt(t);
    EXPECT_EQ(log.size(), 2u);
    EXPECT_FALSE(second.getClip("a")->isPlaying());
}

TEST_F(ModelAnimationTest, ThreeRepeatsStoredInTheSecondCycleFinishItAndOneMore) {
    Renderable3dModelInstance& first = place();
    RecordingListener listener("L", log);
    first.playAnimation("a", 0, 3, &listener);
    frameAt(100);
    frameAt(1500);
    remove(first);
    EXPECT_EQ(stored.find("folder")->second.at("a").remainingRepeats, 1);
    Renderable3dModelInstance& second = place();
    double finished = -1;
    for (double t = 1550; t <= 5000 && finished < 0; t += 50) {
        frameAt(t);
        if (log.back() == "L finished") finished = t;
    }
    // 500 ms to the end of the second cycle, then one more of 1000 ms.
    EXPECT_GE(finished, 3000);
    EXPECT_LE(finished, 3150);
    EXPECT_EQ(log, (std::vector<std::string>{"L started", "L started", "L finished"}));
    EXPECT_STREQ(second.getClip("a")->getId(), "a");
}

TEST_F(ModelAnimationTest, AllPausedRestorePausedWhileAPlayingOneDropsThePaused) {
    {
        Renderable3dModelInstance& first = place();
        first.playAnimation("a", 0, -1, nullptr);
        first.playAnimation("b", 0, -1, nullptr);
        frameAt(100);
        frameAt(300);
        first.pauseAnimation("a");
        first.pauseAnimation("b");
        remove(first);
        Renderable3dModelInstance& second = place();
        frameAt(400);
        frameAt(800);
        for (const char* name : {"a", "b"}) {
            SCOPED_TRACE(name);
            AnimationClip* clip = second.getClip(name);
            EXPECT_EQ(std::string(clip->getId()), std::string(name) + "_restored");
            EXPECT_FALSE(clip->isPlaying());
        }
        remove(second);
        stored.clear();
    }
    // "a" playing, "b" paused: "b" is dropped and "a" goes on, whichever name comes last.
    Renderable3dModelInstance& first = place();
    first.playAnimation("a", 0, -1, nullptr);
    first.playAnimation("b", 0, -1, nullptr);
    frameAt(900);
    frameAt(1100);
    first.pauseAnimation("b");
    remove(first);
    Renderable3dModelInstance& second = place();
    EXPECT_TRUE(stored.empty());
    EXPECT_STREQ(second.getClip("b")->getId(), "b");
    EXPECT_FALSE(second.getClip("b")->isPlaying());
    EXPECT_STREQ(second.getClip("a")->getId(), "a_restored");
    EXPECT_FALSE(second.getLastRestorationRecord().wasPlaying);
    frameAt(1200);
    frameAt(1300);
    EXPECT_TRUE(second.getClip("a")->isPlaying());
}

TEST_F(ModelAnimationTest, EveryListenerIsToldUntilUnregistered) {
    Renderable3dModelInstance& instance = place();
    RecordingListener one("one", log);
    RecordingListener two("two", log);
    one.reenter = &instance;
    two.reenter = &instance;
    instance.playAnimation("a", 0, 0, &one);
    instance.playAnimation("a", 0, 0, &two);
    for (double t = 50; t <= 1200; t += 50) frameAt(t);
    // (The second play restarts the clip, which the engine reports as an end of the first run.)
    auto count = [this](const std::string& entry) { return std::count(log.begin(), log.end(), entry); };
    EXPECT_GE(count("one started"), 1);
    EXPECT_EQ(count("one started"), count("two started"));
    EXPECT_GE(count("one finished"), 1);
    EXPECT_EQ(count("one finished"), count("two finished"));
    ASSERT_GE(log.size(), 2u);
    std::vector<std::string> last(log.end() - 2, log.end());
    std::sort(last.begin(), last.end());
    EXPECT_EQ(last, (std::vector<std::string>{"one finished", "two finished"}));

    log.clear();
    instance.unregisterListener(&one);
    instance.playAnimation("a");
    for (double t = 1250; t <= 2500; t += 50) frameAt(t);
    EXPECT_EQ(log, (std::vector<std::string>{"two started", "two finished"}));
}

TEST_F(ModelAnimationTest, PlayingDuringAPendingReplacementRestartsTheBaseClip) {
    Renderable3dModelInstance& first = place();
    first.playAnimation("a", 0, 0, nullptr);
    frameAt(100);
    frameAt(500);
    remove(first);
    Renderable3dModelInstance& second = place();
    AnimationClip* replacement = second.getClip("a");
    second.playAnimation("a", 0, 0, nullptr);
    AnimationClip* base = second.getClip("a");
    EXPECT_STREQ(base->getId(), "a");
    frameAt(550);
    frameAt(800);
    EXPECT_FALSE(replacement->isPlaying());
    EXPECT_TRUE(base->isPlaying());
    EXPECT_NEAR(second.getNode()->getTranslationX(), 300, 1);
}

// The remaining repeats were counted in unsigned 64 bits: a clip stored at its end, or a repeat
// count below 1, came back as about 2^64 repetitions (endless).
TEST_F(ModelAnimationTest, RemainingRepeatsNeverWrap) {
    Renderable3dModelInstance& instance = place();
    instance.playAnimation("a", 0, 0, nullptr);  // once, then finished
    instance.playAnimation("b", 0, -1, nullptr);  // endless
    frameAt(100);
    frameAt(1200);
    frameAt(2600);
    remove(instance);
    const auto& records = stored.find("folder")->second;
    EXPECT_EQ(records.at("a").remainingRepeats, 0);
    EXPECT_FALSE(records.at("a").wasPlaying);
    EXPECT_GT(records.at("b").remainingRepeats, 1e18f);
    stored.clear();

    Renderable3dModelInstance& fractional = place();
    fractional.playAnimation("a", 0, 0, nullptr);
    fractional.getClip("a")->setRepeatCount(0.5f);
    fractional.playAnimation("b", 0, 0, nullptr);
    fractional.getClip("b")->setRepeatCount(-2);
    frameAt(2700);
    frameAt(2900);
    remove(fractional);
    EXPECT_EQ(stored.find("folder")->second.at("a").remainingRepeats, 0);
    EXPECT_EQ(stored.find("folder")->second.at("b").remainingRepeats, -2);
}

// A replacement with no repeats left played on indefinitely when nobody listened, because only
// a listened-to clip handed its repeats back.
TEST_F(ModelAnimationTest, ReplacementWithoutListenersEndsToo) {
    Renderable3dModelInstance& first = place();
    first.playAnimation("a", 0, 0, nullptr);
    frameAt(100);
    frameAt(500);
    remove(first);
    Renderable3dModelInstance& second = place();
    AnimationClip* replacement = second.getClip("a");
    for (double t = 550; t <= 2500; t += 50) frameAt(t);
    EXPECT_FALSE(replacement->isPlaying());
    EXPECT_STREQ(second.getClip("a")->getId(), "a");
}

TEST(Renderable3dModelInstanceText, HasEnding) {
    EXPECT_TRUE(Renderable3dModelInstance::hasEnding("walk_restored", "_restored"));
    EXPECT_TRUE(Renderable3dModelInstance::hasEnding("_restored", "_restored"));
    EXPECT_FALSE(Renderable3dModelInstance::hasEnding("restored", "_restored"));
    EXPECT_TRUE(Renderable3dModelInstance::hasEnding("x", ""));
}

}  // namespace
}  // namespace norvaso::sdk_render_core
