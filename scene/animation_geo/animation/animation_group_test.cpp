#include "scene/animation_geo/animation/animation_group.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "scene/animation_geo/animation/animation_testing.h"

namespace norvaso::sdk_core {
namespace {

using animation_testing::AnimationScene;
using animation_testing::onFinish;
using animation_testing::onStart;

class AnimationGroupTest : public ::testing::Test, public AnimationScene {
protected:
    std::string group(long id, const std::string& type, const std::string& ids, bool onFinish = true) {
        return request(R"({"is":"AR.i.animationGroupInterface.createAnimationGroup","objectId":)" +
                       std::to_string(id) + R"(,"type":")" + type + R"(","animationIds":")" + ids +
                       R"(","onStartTriggerActive":true,"onFinishTriggerActive":)" + (onFinish ? "true" : "false") +
                       "}");
    }
    // Circle `id` and an animation 10 * id of its radius from 0 to 1000 over `duration` ms.
    void member(long id, double duration) {
        createCircle(id, 0.0f);
        ASSERT_EQ(createProperty(10 * id, id, "radius", "[0]", "[1000]", duration), std::to_string(10 * id));
    }
    float radius(long id) { return circle(id)->getRadius(); }
    std::vector<std::string> finishes() {
        std::vector<std::string> all = takeScripts();
        all.erase(std::remove_if(all.begin(), all.end(),
                                 [](const std::string& s) { return s.find("onFinish") == std::string::npos; }),
                  all.end());
        return all;
    }
};

TEST_F(AnimationGroupTest, ParallelMembersEndOnTheirOwnAndTheGroupAfterTheLast) {
    member(1, 100);
    member(2, 300);
    ASSERT_EQ(group(50, "parallel", "[10,20]"), "50");
    frameAt(0);
    start(50, 1);
    EXPECT_EQ(takeScripts(), std::vector<std::string>{onStart(50)});
    EXPECT_TRUE(isRunning(10));
    EXPECT_TRUE(isRunning(20));
    frameAt(100);
    EXPECT_EQ(finishes(), std::vector<std::string>{onFinish(10)});
    EXPECT_TRUE(isRunning(50));
    frameAt(200);
    EXPECT_EQ(radius(2), 2000.0f / 3.0f);
    frameAt(300);
    EXPECT_EQ(finishes(), (std::vector<std::string>{onFinish(20), onFinish(50)}));
    EXPECT_FALSE(isRunning(50));
    frameAt(400);
    EXPECT_TRUE(takeScripts().empty());
}

TEST_F(AnimationGroupTest, SequentialMemberStartsInTheStepItsPredecessorEnds) {
    member(1, 100);
    member(2, 100);
    member(3, 100);
    ASSERT_EQ(group(50, "sequential", "[10,20,30]"), "50");
    frameAt(1000);
    start(50, 1);
    frameAt(1050);
    EXPECT_EQ(radius(1), 500.0f);
    EXPECT_FALSE(isRunning(20));
    // Taken at 1107: the second member starts then, at that step's time.
    frameAt(1107);
    EXPECT_EQ(radius(1), 1000.0f);
    EXPECT_TRUE(isRunning(20));
    EXPECT_EQ(radius(2), 0.0f);
    frameAt(1157);
    EXPECT_EQ(radius(2), 500.0f);
    frameAt(1207);
    frameAt(1307);
    EXPECT_EQ(radius(3), 1000.0f);
    EXPECT_EQ(finishes(), (std::vector<std::string>{onFinish(10), onFinish(20), onFinish(30), onFinish(50)}));
    EXPECT_FALSE(isRunning(50));
}

TEST_F(AnimationGroupTest, LoopsRestartsAndRepeatedIds) {
    member(1, 100);
    ASSERT_EQ(group(50, "sequential", "[10,10]"), "50");
    frameAt(0);
    start(50, 3);
    takeScripts();
    // The repeated member plays twice a run: six runs of 100 ms, one group finish at the end.
    std::vector<std::string> all;
    for (uint64_t t = 50; t <= 700; t += 50) {
        frameAt(t);
        for (const std::string& s : finishes()) all.push_back(s);
    }
    EXPECT_EQ(std::count(all.begin(), all.end(), onFinish(10)), 6);
    ASSERT_EQ(std::count(all.begin(), all.end(), onFinish(50)), 1);
    EXPECT_EQ(all.back(), onFinish(50));

    // Started again while running: back to its first run with the new count.
    start(50, 1);
    frameAt(750);
    frameAt(800);
    frameAt(850);
    EXPECT_EQ(radius(1), 500.0f);
    start(50, 1);
    EXPECT_EQ(radius(1), 0.0f);
    frameAt(900);
    EXPECT_EQ(radius(1), 500.0f);

    // 0 leaves it as it was and still sends onStart; -1 runs until stopped.
    call("stop", 50);
    takeScripts();
    start(50, 0);
    EXPECT_EQ(takeScripts(), std::vector<std::string>{onStart(50)});
    EXPECT_FALSE(isRunning(50));
    start(50, -1);
    all.clear();
    for (uint64_t t = 950; t < 3000; t += 50) {
        frameAt(t);
        for (const std::string& s : finishes()) all.push_back(s);
    }
    EXPECT_TRUE(isRunning(50));
    EXPECT_GE(std::count(all.begin(), all.end(), onFinish(10)), 15);
    EXPECT_EQ(std::count(all.begin(), all.end(), onFinish(50)), 0);
}

TEST_F(AnimationGroupTest, RequestsThatMakeNoGroup) {
    member(1, 100);
    const std::pair<const char*, const char*> refused[] = {
        {"Parallel", "[10]"},   {"", "[10]"},        {"parallel ", "[10]"},  {"sequential", "10"},
        {"parallel", "[10.0]"}, {"parallel", "[\\\"10\\\"]"}, {"parallel", "[99]"}, {"parallel", "[]"},
        {"parallel", "[10"},    {"parallel", "{\\\"a\\\":10}"},  {"parallel", "[4294967306]"},
    };
    long id = 60;
    for (const auto& [type, ids] : refused) {
        EXPECT_EQ(group(id, type, ids), std::to_string(id)) << type << " " << ids;
        EXPECT_EQ(scene.engine().getObject(id), nullptr) << type << " " << ids;
        ++id;
    }
    // A taken id: the reply is the id, the object under it stays.
    EXPECT_EQ(group(10, "parallel", "[10]"), "10");
    EXPECT_EQ(animation(10)->getType(), QuorvelObject::PropertyAnimation);
    // Unknown and non-integer elements are passed over, the others kept in order.
    EXPECT_EQ(group(80, "sequential", "[99, 10, \\\"x\\\", 1.5, 10]"), "80");
    auto* made = dynamic_cast<SequentialAnimationGroup*>(animation(80));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getMembers(), (std::vector<Animation*>{animation(10), animation(10)}));
}

TEST_F(AnimationGroupTest, PauseAndResumeShiftEveryMember) {
    member(1, 2000);
    member(2, 3000);
    ASSERT_EQ(group(50, "parallel", "[10,20]"), "50");
    frameAt(0);
    start(50, 1);
    frameAt(1000);
    call("pause", 50);
    EXPECT_FALSE(isRunning(10));
    frameAt(4000);
    call("resume", 50);
    frameAt(4500);
    EXPECT_EQ(radius(1), 750.0f);
    takeScripts();
    frameAt(4999);
    EXPECT_TRUE(finishes().empty());
    frameAt(5000);
    EXPECT_EQ(finishes(), std::vector<std::string>{onFinish(10)});
    frameAt(6000);
    EXPECT_EQ(finishes(), (std::vector<std::string>{onFinish(20), onFinish(50)}));
}

TEST_F(AnimationGroupTest, DestroyingThePlayingSequentialMember) {
    member(1, 100);
    member(2, 100);
    ASSERT_EQ(group(50, "sequential", "[10,20]"), "50");
    frameAt(0);
    start(50, 1);
    frameAt(50);
    destroy(10);
    EXPECT_FALSE(isRunning(20));
    // The next one starts in the group's next step, at that time.
    frameAt(60);
    EXPECT_TRUE(isRunning(20));
    frameAt(110);
    EXPECT_EQ(radius(2), 500.0f);
    takeScripts();
    // The last one goes: the group stops without an event.
    destroy(20);
    EXPECT_FALSE(isRunning(50));
    frameAt(200);
    EXPECT_TRUE(takeScripts().empty());
    // With no members left, a start leaves it stopped.
    start(50, 1);
    frameAt(300);
    EXPECT_FALSE(isRunning(50));
}

TEST_F(AnimationGroupTest, ADestroyedMemberLeavesEveryEntry) {
    member(1, 100);
    member(2, 100);
    ASSERT_EQ(group(50, "sequential", "[10,10,20]"), "50");
    ASSERT_EQ(group(51, "parallel", "[20,10,10]"), "51");
    frameAt(0);
    start(50, 1);
    frameAt(50);
    destroy(10);
    auto* sequential = dynamic_cast<SequentialAnimationGroup*>(animation(50));
    auto* parallel = dynamic_cast<ParallelAnimationGroup*>(animation(51));
    EXPECT_EQ(sequential->getMembers(), std::vector<Animation*>{animation(20)});
    EXPECT_EQ(parallel->getMembers(), std::vector<Animation*>{animation(20)});
    frameAt(60);
    EXPECT_TRUE(isRunning(20));
    start(51, 2);
    for (uint64_t t = 100; t <= 500; t += 50) frameAt(t);
    EXPECT_FALSE(isRunning(51));
}

// A member is stepped by the frame and again by its group, at the same time. When another
// animation moved the same property in between, the group's step writes the member's value
// again, as every step does; "scale" writes two values and is checked by both.
TEST_F(AnimationGroupTest, AGroupsStepWritesAgainWhatAnotherAnimationMovedMeanwhile) {
    struct Case {
        const char* member;
        const char* other;
        float (*read)(Circle&);
    };
    const Case cases[] = {{"radius", "radius", [](Circle& c) { return c.getRadius(); }},
                          {"scale", "scale.y", [](Circle& c) { return c.getScaleY(); }}};
    long id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        createCircle(id, 0.0f);
        // Registered in this order, which the frame walks: the member, the other one, the group.
        ASSERT_EQ(createProperty(10 * id, id, c.member, "[1]", "[3]", 1000), std::to_string(10 * id));
        ASSERT_EQ(createProperty(10 * id + 1, id, c.other, "[1]", "[9]", 1000),
                  std::to_string(10 * id + 1));
        ASSERT_EQ(group(10 * id + 2, "parallel", "[" + std::to_string(10 * id) + "]"),
                  std::to_string(10 * id + 2));
        frameAt(1000 * id);
        start(10 * id + 1, 1);
        start(10 * id + 2, 1);
        frameAt(1000 * id + 500);
        // Half way from 1 to 3, not from 1 to 9.
        EXPECT_EQ(c.read(*circle(id)), 2.0f);
        ++id;
    }
}

// More animations than the walk asks the cache for ahead, so that both of its loops step some:
// each is stepped once a frame in the order it was registered (not by id), and the finishes go
// out in that order, the group's in its own place.
TEST_F(AnimationGroupTest, ALongWalkStepsEveryAnimationInRegistrationOrder) {
    constexpr long kCount = 24;
    std::vector<std::string> expected;
    for (long k = 1; k <= kCount; ++k) {
        createCircle(k, 0.0f);
        const long id = 300 - k;
        ASSERT_EQ(createProperty(id, k, "radius", "[0]", "[" + std::to_string(10 * k) + "]", 1000),
                  std::to_string(id));
        expected.push_back(onFinish(id));
        if (k == 12) {
            ASSERT_EQ(group(500, "parallel", "[296,291,288]"), "500");
            expected.push_back(onFinish(500));
        }
    }
    frameAt(0);
    for (long k = 1; k <= kCount; ++k) {
        if (k != 4 && k != 9 && k != 12) start(300 - k, 1);
    }
    start(500, 1);
    takeScripts();
    frameAt(500);
    for (long k = 1; k <= kCount; ++k) EXPECT_EQ(radius(k), 5.0f * static_cast<float>(k)) << k;
    EXPECT_TRUE(finishes().empty());
    frameAt(1000);
    for (long k = 1; k <= kCount; ++k) EXPECT_EQ(radius(k), 10.0f * static_cast<float>(k)) << k;
    EXPECT_EQ(finishes(), expected);
}

TEST_F(AnimationGroupTest, FinishHandlersMayDestroyAnimations) {
    member(1, 100);
    member(2, 100);
    member(3, 200);
    ASSERT_EQ(group(50, "parallel", "[10,20,30]"), "50");
    ASSERT_EQ(group(51, "sequential", "[30]"), "51");
    frameAt(0);
    start(50, 1);
    start(51, 1);
    takeScripts();
    // The world destroys every other animation in the first finish handler it hears.
    bool first = true;
    scene.platform.hook = [&](const testing::PlatformCall& call) {
        if (!first || call.slot != "platform_callJavaScript") return;
        first = false;
        for (long id : {10, 20, 30, 50, 51}) {
            if (call.arguments[0].find("(" + std::to_string(id) + ")") == std::string::npos) destroy(id);
        }
    };
    frameAt(100);
    const std::vector<std::string> heard = finishes();
    ASSERT_EQ(heard.size(), 1u);
    for (uint64_t t = 150; t <= 400; t += 50) frameAt(t);
    EXPECT_TRUE(finishes().empty());
    EXPECT_EQ(scene.engine().lockDepthForTesting(), 0);
    EXPECT_EQ(animations().getObjects().size(), 1u);
}

}  // namespace
}  // namespace norvaso::sdk_core
