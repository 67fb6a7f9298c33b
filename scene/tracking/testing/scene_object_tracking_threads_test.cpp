// Threads around the object tracking scene objects on the real object tracker: it reports on a
// render thread (which also runs the scene's frame loop and its drains) while the bridge creates
// object trackables and destroys them through the engine's general destroy, switches the tracker
// off and on, and a third thread asks "isEnabled" while frames run. No report reaches a destroyed
// trackable, every wait ends, the engine lock ends free. (AddressSanitizer; under
// ThreadSanitizer the vision engine's recognition task races with the frame's mask clearing, so
// the ThreadSanitizer run of the same rounds uses the scripted tracker.)
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "scene/tracking/testing/tracking_scene.h"
#include "scene/tracking/testing/tracking_world.h"
#include "sdk/plugins/object_box_material_testing.h"
#include "vision/base/free_image_test_user.h"

namespace norvaso::sdk_core::testing {
namespace {

const ostrel::testing::FreeImageUser kObjectStressImageLibrary;

std::size_t countOf(const std::vector<std::string>& scripts, const std::string& part) {
    return static_cast<std::size_t>(std::count_if(scripts.begin(), scripts.end(), [&](const std::string& s) {
        return s.find(part) != std::string::npos;
    }));
}

TEST(SceneObjectTrackingStressTest, RealTrackerReportsWhileTrackablesAreDestroyed) {
    const object_box_testing::BoxMaterial* material = object_box_testing::boxMaterial();
    ASSERT_NE(material, nullptr) << "the rendered box or its map collection (POV-Ray, python3-skimage)";
    TrackingWorld world({material->folder.str()});
    TrackingScene scene(&world.manager());
    scene.objectTrackers().setEnabledQueryBound(std::chrono::milliseconds(250));
    scene.request("AR.i.targetCollectionResourceInterface.createTargetCollectionResource",
                  R"("objectId":3,"url":"file://)" + std::filesystem::canonical(material->collection).string() + "\"");
    scene.request("AR.i.objectTrackerInterface.createTracker",
                  R"("objectId":7,"trackerSourceId":3,"enabled":true,"onTargetsLoadedTriggerActive":true,)"
                  R"("onDisabledTriggerActive":true)");
    std::atomic<bool> rendering{true};
    std::atomic<long> frames{0};
    std::thread render([&] {
        while (rendering.load()) {
            const long frame = frames.fetch_add(1);
            world.showPicture(material->frames[static_cast<std::size_t>(frame / 3 % object_box_testing::kOrbitFrames)],
                              0);
            scene.harness.frame();
        }
    });
    std::atomic<int> answers{0};
    std::thread asking([&] {
        while (rendering.load()) {
            const std::string answer = scene.request("AR.i.objectTrackerInterface.isEnabled", R"("objectId":7)");
            EXPECT_TRUE(answer == "true" || answer == "false") << answer;
            answers.fetch_add(1);
        }
    });
    // The collection loads in the background (10-20 s under the sanitizers, more under load).
    const auto loading = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (countOf(scene.scripts(), "onTargetsLoaded") == 0 && std::chrono::steady_clock::now() < loading) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Rounds of trackables joining and leaving while the box is recognised, tracked and lost
    // (the tracker switched off and on), until enough events went by (bounded in time).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    long id = 100;
    int rounds = 0;
    while ((rounds < 8 || countOf(scene.scripts(), "onObjectRecognized") < 4) && rounds < 200 &&
           std::chrono::steady_clock::now() < deadline) {
        std::vector<long> made;
        for (int i = 0; i < 4; ++i) {
            made.push_back(id);
            scene.request("AR.i.objectTrackableInterface.createObjectTrackable",
                          R"("objectId":)" + std::to_string(id++) + R"(,"trackerId":7,"enabled":true,"targetName":")" +
                              (i % 2 == 0 ? "*" : "box") +
                              R"(","onObjectRecognizedTriggerActive":true,"onObjectLostTriggerActive":true)");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        scene.destroy(made[0]);
        scene.request("AR.i.objectTrackerInterface.setEnabled", R"("objectId":7,"enabled":false)");
        scene.request("AR.i.objectTrackerInterface.setEnabled", R"("objectId":7,"enabled":true)");
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        for (long t : made) scene.destroy(t);
        ++rounds;
    }
    rendering.store(false);
    render.join();
    asking.join();
    const std::vector<std::string> scripts = scene.scripts();
    std::printf("%d rounds, %ld frames, %d answers, %zu recognitions, %zu losses\n", rounds, frames.load(),
                answers.load(), countOf(scripts, "onObjectRecognized"), countOf(scripts, "onObjectLost"));
    EXPECT_EQ(countOf(scripts, "onTargetsLoaded"), 1u);
    EXPECT_GT(countOf(scripts, "onObjectRecognized"), 0u) << "the tracker reported to trackables during the rounds";
    EXPECT_GT(answers.load(), 0);
    EXPECT_EQ(scene.engine().objectCount(), 2u) << "the resource and the tracker are left";
    EXPECT_EQ(scene.engine().lockDepthForTesting(), 0);
}

}  // namespace
}  // namespace norvaso::sdk_core::testing
