// Recognised targets named with 100,000 characters reach the image and object trackables whose
// names match them, on the render thread's stack (the expression matcher's recursion per
// character overflowed it under ASan from about 10,000), and an expression that backtracking
// made exponential in the name answers at once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "scene/tracking/testing/scripted_object_tracker.h"
#include "scene/tracking/testing/scripted_tracker_manager.h"
#include "scene/tracking/testing/tracking_scene.h"

namespace norvaso::sdk_core::testing {
namespace {

// The default bounds: wildcard names of at most 256 bytes, and names of at most 4,096 bytes
// matched against a full expression.
constexpr std::size_t kPatternBound = 256;
constexpr std::size_t kExpressionNameBound = 4096;

std::string longName(std::size_t length) {
    std::string name = "poster-";
    while (name.size() < length) name += static_cast<char>('a' + name.size() % 26);
    return name;
}

// A target of 100,000 characters reaches every trackable it matches, and none it does not, on
// the render thread's stack; an expression that backtracking made exponential in the name
// answers at once.
TEST(LongTargetNameTest, ImageTrackables) {
    ScriptedTrackerManager manager;
    TrackingScene scene(&manager);
    scene.request("AR.i.targetCollectionResourceInterface.createTargetCollectionResource",
                  R"("objectId":3,"url":"https://example.org/c.nvc")");
    scene.request("AR.i.imageTrackerInterface.createTracker", R"("objectId":7,"sourceId":3,"enabled":true)");
    const std::string name = longName(100000);
    struct Row {
        long id;
        std::string pattern;
        bool matches;
    };
    const Row rows[] = {
        {20, "*", true},          {21, "poster-*", true},
        {22, "*?", true},         {23, "?oster-*" + name.substr(name.size() - 3), true},
        {24, "*-*zzz*", false},  {25, "poster.*", false},  // an expression: past its bound
        {26, "(a*)*b", false},
    };
    for (const Row& row : rows) ASSERT_NE(scene.trackable(row.id, 7, row.pattern), nullptr) << row.pattern;
    manager.trackers().at(0)->recognize(name, 1);
    manager.trackers().at(0)->track(name, 1);
    for (const Row& row : rows) {
        EXPECT_EQ(scene.trackables().get(row.id)->getImageTargetObjects().size(), row.matches ? 1u : 0u) << row.pattern;
    }
    manager.trackers().at(0)->lose(name, 1);
    // The expression that backtracked: a name of 'a's up to its bound and no 'b'.
    const auto start = std::chrono::steady_clock::now();
    manager.trackers().at(0)->recognize(std::string(kExpressionNameBound, 'a'), 2);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_TRUE(scene.trackables().get(26)->getImageTargetObjects().empty());
    EXPECT_EQ(scene.trackables().get(20)->getImageTargetObjects().size(), 1u);
}

TEST(LongTargetNameTest, ObjectTrackables) {
    ScriptedTrackerManager manager;
    TrackingScene scene(&manager);
    scene.request("AR.i.targetCollectionResourceInterface.createTargetCollectionResource",
                  R"("objectId":3,"url":"https://example.org/box.nvo")");
    scene.request("AR.i.objectTrackerInterface.createTracker", R"("objectId":7,"trackerSourceId":3,"enabled":true)");
    const std::pair<long, const char*> trackables[] = {{20, "*"}, {21, "poster-?*"}, {22, "cup?"}};
    for (const auto& [id, pattern] : trackables) {
        scene.request("AR.i.objectTrackableInterface.createObjectTrackable",
                      R"("objectId":)" + std::to_string(id) + R"(,"trackerId":7,"enabled":true,"targetName":")" +
                          pattern + "\"");
    }
    scene.harness.frame();
    const std::string name = longName(100000);
    manager.objectTrackers().at(0)->frame({{'r', name}});
    EXPECT_TRUE(scene.objectTrackables().get(20)->isVisible());
    EXPECT_TRUE(scene.objectTrackables().get(21)->isVisible());
    EXPECT_FALSE(scene.objectTrackables().get(22)->isVisible());
    // A wildcard name past its bound is refused like one that does not compile.
    scene.request("AR.i.objectTrackableInterface.createObjectTrackable",
                  R"("objectId":30,"trackerId":7,"enabled":true,"targetName":")" +
                      std::string(kPatternBound, 'a') + "*\"");
    scene.harness.frame();
    EXPECT_EQ(scene.engine().getObject(30), nullptr);
}

}  // namespace
}  // namespace norvaso::sdk_core::testing
