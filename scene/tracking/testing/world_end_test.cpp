// The world's end (destroyAll, and the engine's own teardown) lets every object go of what it
// holds first and then deletes the objects in registry order: what the world hears is what
// destroying the same objects one by one in that order (each destroy telling every object)
// made it hear, nothing freed is touched (run under ASan), and an object that cannot list what
// it holds still hears of every destruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scene/tracking/testing/scripted_object_tracker.h"
#include "scene/tracking/testing/scripted_tracker_manager.h"
#include "scene/tracking/testing/tracking_scene.h"

namespace norvaso::sdk_core::testing {
namespace {

// Trackers of the three kinds with trackables showing drawables on recognised targets (the
// drawables shared between them), a probe object that cannot list what it holds.
struct World {
    ScriptedTrackerManager manager;
    TrackingScene scene{&manager};

    World() {
        std::string drawables;
        for (long id = 100; id < 110; ++id) {
            scene.request("AR.i.arProbeInterface.createDrawable", R"("objectId":)" + std::to_string(id) + R"(,"enabled":true)");
            drawables += (id == 100 ? "" : ",") + std::to_string(id);
        }
        scene.request("AR.i.targetCollectionResourceInterface.createTargetCollectionResource",
                      R"("objectId":3,"url":"https://example.org/c.nvc")");
        scene.request("AR.i.imageTrackerInterface.createTracker", R"("objectId":7,"sourceId":3,"enabled":true)");
        const std::string events = R"("onEnterFieldOfVisionTriggerActive":true,"onExitFieldOfVisionTriggerActive":true,)"
                                   R"("onImageRecognizedTriggerActive":true,"onImageLostTriggerActive":true,)"
                                   R"("camDrawableIds":"[)";
        for (long id = 20; id < 26; ++id) {
            scene.trackable(id, 7, id % 2 ? "*" : "poster", nullptr, events + drawables.substr(0, 4 * (id - 19) - 1) + "]\"");
        }
        scene.request("AR.i.instantTrackerInterface.createTracker", R"("objectId":5,"enabled":true)");
        for (long id = 30; id < 33; ++id) {
            scene.request("AR.i.instantTrackableInterface.createInstantTrackable",
                          R"("objectId":)" + std::to_string(id) + R"(,"trackerId":5,"enabled":true,"camDrawableIds":"[)" +
                              std::to_string(100 + id % 10) + R"(]","initializationDrawableIds":"[101,102]")");
        }
        scene.request("AR.i.targetCollectionResourceInterface.createTargetCollectionResource",
                      R"("objectId":4,"url":"https://example.org/box.nvo")");
        scene.request("AR.i.objectTrackerInterface.createTracker", R"("objectId":8,"trackerSourceId":4,"enabled":true)");
        for (long id = 40; id < 43; ++id) {
            scene.request("AR.i.objectTrackableInterface.createObjectTrackable",
                          R"("objectId":)" + std::to_string(id) +
                              R"(,"trackerId":8,"enabled":true,"targetName":"*","camDrawableIds":"[103,104]")");
        }
        scene.harness.frame();
        scene.request("AR.i.probeInterface.create", R"("objectId":90)");
        manager.trackers().at(0)->frame({{'r', &manager.trackers().at(0)->target("poster", 1)},
                                         {'r', &manager.trackers().at(0)->target("cup", 2)}});
        manager.instantTrackers().at(0)->start();
        manager.objectTrackers().at(0)->frame({{'r', "box"}});
        scene.clearScripts();
    }
};

TEST(WorldEndTest, TheWorldHearsWhatDestroyingInRegistryOrderMadeItHear) {
    World byEach;
    World atOnce;
    QuorvelEngine& engine = byEach.scene.engine();
    ASSERT_EQ(engine.objectCount(), atOnce.scene.engine().objectCount());
    ASSERT_EQ(engine.objectCount(), 28u);
    std::vector<long> order;
    for (const auto& entry : engine.getRegistry()) order.push_back(entry.first);
    {
        EngineLockGuard guard(engine);
        for (const long id : order) engine.destroyObject(engine.getObject(id));
    }
    atOnce.scene.engine().destroyAll();
    EXPECT_EQ(atOnce.scene.engine().objectCount(), 0u);
    ASSERT_FALSE(byEach.scene.scripts().empty());
    EXPECT_EQ(atOnce.scene.scripts(), byEach.scene.scripts());
    // The probe heard of every destruction up to its own, either way.
    const auto heard = [](World& world) { return world.scene.harness.log.withPrefix("object 90.objectDestroyed").size(); };
    const auto probe = static_cast<std::size_t>(std::find(order.begin(), order.end(), 90L) - order.begin());
    EXPECT_EQ(heard(atOnce), probe + 1);
    EXPECT_EQ(heard(byEach), probe + 1);
    EXPECT_EQ(atOnce.scene.engine().lockDepthForTesting(), 0);
}

// A request that runs while a destructor's call out gives the engine lock up (here on the same
// thread, in the platform's hook) hands a trackable a drawable that the first step had already
// released: the step is taken again before the next destruction, and nothing freed is touched.
TEST(WorldEndTest, ReferencesHandedOutDuringTheEndAreReleasedAgain) {
    World world;
    QuorvelEngine& engine = world.scene.engine();
    int requests = 0;
    world.scene.harness.platform.hook = [&](const PlatformCall& call) {
        if (call.slot != "platform_callJavaScript") return;
        // Every trackable still there shows every drawable still there.
        std::string drawables;
        for (long id = 100; id < 110; ++id) {
            if (engine.getObject(id) != nullptr) drawables += (drawables.empty() ? "" : ",") + std::to_string(id);
        }
        for (long id = 20; id < 43; ++id) {
            if (engine.getObject(id) == nullptr) continue;
            ++requests;
            world.scene.request("AR.i.arObjectInterface.setCamDrawables",
                                R"("objectId":)" + std::to_string(id) + R"(,"camDrawableIds":"[)" + drawables + R"(]")");
        }
    };
    // Teardown's own depth: one level, which a call out gives up entirely.
    engine.lockEngine();
    engine.destroyAll();
    engine.unlockEngine();
    world.scene.harness.platform.hook = nullptr;
    EXPECT_GT(requests, 0);
    EXPECT_EQ(engine.objectCount(), 0u);
    EXPECT_EQ(engine.lockDepthForTesting(), 0);
}

}  // namespace
}  // namespace norvaso::sdk_core::testing
