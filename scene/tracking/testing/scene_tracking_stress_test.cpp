// Threads around the tracking scene objects, under ThreadSanitizer and AddressSanitizer: the
// real tracker reports on a render thread while requests register and unregister trackables
// and destroy trackers; completions race with the destruction of their objects. No report, no
// wait that never ends, nothing sent for a destroyed object.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scene/tracking/testing/scripted_tracker_manager.h"
#include "scene/tracking/testing/tracking_scene.h"
#include "scene/tracking/testing/tracking_world.h"

namespace norvaso::sdk_core::testing {
namespace {

namespace fs = std::filesystem;

TEST(SceneTrackingStressTest, RealTrackerReportsWhileRequestsRegisterAndDestroy) {
    const LeavingMaterial* material = leavingMaterial();
    ASSERT_NE(material, nullptr) << "the made sequence or its collections";
    TrackingWorld world({material->collections.folder.string()});
    TrackingScene scene(&world.manager());
    scene.request("AR.i.targetCollectionResourceInterface.createTargetCollectionResource",
                  R"("objectId":3,"url":"file://)" + fs::canonical(material->collections.collection).string() + "\"");
    const std::string tracker =
        R"("sourceId":3,"enabled":true,"onTargetsLoadedTriggerActive":true,"extendedRangeRecognition":2,)"
        R"("maximumNumberOfConcurrentlyTrackableTargets":1,"objectId":)";
    std::atomic<bool> rendering{true};
    std::atomic<long> frames{0};
    std::thread render([&] {
        while (rendering.load()) {
            world.show(*material, static_cast<int>(frames.fetch_add(1) / 40 % 8));
        }
    });
    // Rounds of a tracker with trackables joining and leaving, destroyed with some still
    // registered, until enough rounds, frames and reports went by. The deadline only bounds a
    // run that makes no progress: on two busy cores under the sanitizers a round can take over
    // 3 s, and a 12 s bound ended runs at 4 or 5 rounds of the 6 checked below.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    long id = 100;
    int rounds = 0;
    auto log = std::make_shared<ImageTrackable::ReportLog>();
    const auto reported = [&] {
        std::lock_guard lock(log->mutex);
        return log->lines.size();
    };
    while (rounds < 40 && (reported() < 20 || rounds < 6 || frames.load() < 60) && std::chrono::steady_clock::now() < deadline) {
        const long trackerId = id++;
        scene.request("AR.i.imageTrackerInterface.createTracker", tracker + std::to_string(trackerId));
        std::vector<long> trackables;
        for (int i = 0; i < 6; ++i) {
            trackables.push_back(id);
            scene.trackable(id++, trackerId, i % 2 == 0 ? "*" : "astronaut", log);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            if (i % 3 == 2) {
                scene.destroy(trackables.front());
                trackables.erase(trackables.begin());
            }
        }
        scene.request("AR.i.imageTrackerInterface.setEnabled", R"("enabled":false,"objectId":)" + std::to_string(trackerId));
        scene.request("AR.i.imageTrackerInterface.setEnabled", R"("enabled":true,"objectId":)" + std::to_string(trackerId));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        scene.destroy(trackerId);
        for (long t : trackables) scene.destroy(t);
        ++rounds;
    }
    rendering.store(false);
    render.join();
    EXPECT_GE(rounds, 6);
    EXPECT_GT(reported(), 0u) << "the tracker reported to trackables during the rounds";
    std::printf("%d rounds, %ld frames, %zu reports\n", rounds, frames.load(), reported());
    EXPECT_EQ(scene.engine().objectCount(), 1u) << "only the resource is left";
    EXPECT_EQ(scene.engine().lockDepthOfCurrentThread(), 0);
}

// Loads, initialisations, answers and interruptions complete on threads of their own while
// requests destroy their objects.
TEST(SceneTrackingStressTest, CompletionsRaceWithTheDestructionOfTheirObjects) {
    ScriptedTrackerManager manager;
    TrackingScene scene(&manager);
    for (int round = 0; round < 60; ++round) {
        scene.request("AR.i.targetCollectionResourceInterface.createTargetCollectionResource",
                      R"("objectId":3,"onLoadedTriggerActive":true,"onErrorTriggerActive":true)");
        scene.request("AR.i.cloudRecognitionServiceInterface.createCloudRecognitionService",
                      R"("objectId":4,"onInitializedTriggerActive":true,"onErrorTriggerActive":true)");
        scene.request("AR.i.cloudRecognitionServiceInterface.startContinuousRecognition",
                      R"("objectId":4,"onRecognizedTriggerActive":true,"onRecognitionErrorTriggerActive":true,)"
                      R"("onContinuousRecognitionInterruptionTriggerActive":true,"continuousInterval":50)");
        const auto resource = manager.resources().back();
        const auto service = manager.services().back();
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        threads.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            resource->complete(round % 2 == 0);
        });
        threads.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            service->completeLoad(round % 3 != 0);
            service->answer(round % 2 == 0, "poster", 1, "{\"a\":1}");
            service->interrupt(std::chrono::milliseconds(1000));
            service->answer(false, "", 0, "", 5, "down");
        });
        go.store(true);
        if (round % 2 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50 * (round % 7)));
        scene.destroy(round % 2 == 0 ? 3 : 4);
        scene.destroy(round % 2 == 0 ? 4 : 3);
        const std::size_t sent = scene.scripts().size();
        for (std::thread& t : threads) t.join();
        // Once both are destroyed nothing more is sent.
        resource->complete(true);
        service->answer(true, "poster", 1, "");
        EXPECT_EQ(scene.scripts().size(), sent);
        EXPECT_EQ(scene.engine().objectCount(), 0u);
        scene.clearScripts();
    }
}

// Requests switch the tracker on and off while the app, on another thread, clears the world (as
// the view does when it leaves it: every object destroyed under the engine lock, not as a
// request) and the world makes its objects again. A switch gives the engine lock up while the
// tracking layer's tracker runs; the clearing used to delete the tracker object meanwhile, so
// the tracker's disabled report reached the deleted object and the tracker's last handle was
// let go on the switching thread. The destruction now waits for the call in flight.
TEST(SceneTrackingStressTest, SwitchingATrackerOnAndOffWhileTheWorldIsCleared) {
    ScriptedTrackerManager manager;
    TrackingScene scene(&manager);
    const auto make = [&] {
        scene.request("AR.i.targetCollectionResourceInterface.createTargetCollectionResource", R"("objectId":3)");
        scene.request("AR.i.imageTrackerInterface.createTracker",
                      R"("sourceId":3,"enabled":true,"onDisabledTriggerActive":true,"objectId":7)");
    };
    make();
    std::atomic<bool> done{false};
    std::atomic<long> switches{0};
    std::thread switching([&] {
        for (long i = 0; !done.load(); ++i) {
            scene.request("AR.i.imageTrackerInterface.setEnabled",
                          std::string(R"("objectId":7,"enabled":)") + (i % 2 == 0 ? "false" : "true"));
            switches.fetch_add(1);
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int rounds = 0;
    while ((rounds < 300 || switches.load() < 300) && std::chrono::steady_clock::now() < deadline) {
        {
            EngineLockGuard guard(scene.engine());
            scene.engine().destroyAll();
        }
        make();
        ++rounds;
    }
    done.store(true);
    switching.join();
    std::printf("%d rounds, %ld switches\n", rounds, switches.load());
    EXPECT_GT(switches.load(), 0);
    EXPECT_EQ(scene.engine().objectCount(), 2u) << "the resource and the last tracker";
    EXPECT_EQ(scene.engine().lockDepthOfCurrentThread(), 0);
}

}  // namespace
}  // namespace norvaso::sdk_core::testing
