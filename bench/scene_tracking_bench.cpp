// The tracking scene objects per frame. One tracked frame of an image tracker object with 10
// registered trackables and 5 tracked targets, through the observer calls the tracking layer
// makes on the render thread (the frame's start, then a tracked report per target: the engine
// lock, the pose projection x model-view x a quarter turn about X, and the hand-over to every
// trackable), with the 3D engine on the no-op GL table; against the same pose products done with
// Eigen fixed-size matrices and copied into 10 plain records per target (goal <= 2.0). The
// object interfaces' queued setters against a mutex-guarded deque of the same calls (below).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <Eigen/Geometry>

#include "bench/side_ratio_reporter.h"
#include "engine3d/testing/gl_no_op.h"
#include "scene/tracking/testing/scripted_tracker_manager.h"
#include "scene/tracking/testing/tracking_scene.h"
#include "sdk/runtime/tracking_info.h"

namespace {

using namespace norvaso::sdk_core;
using namespace norvaso::sdk_core::testing;

constexpr int kTrackables = 10;
constexpr int kTargets = 5;

// A target's model-view: a turn and a step back, different per target.
Eigen::Affine3f modelView(int i) {
    return Eigen::Translation3f(0.1f * static_cast<float>(i), -0.05f, -1.0f - 0.2f * static_cast<float>(i)) *
           Eigen::AngleAxisf(0.2f + 0.1f * static_cast<float>(i), Eigen::Vector3f(1.0f, 0.5f, 0.25f).normalized());
}

Eigen::Matrix4f projectionEigen() {
    norvaso::sdk::Matrix4 p;
    p.perspective(60.0f, 4.0f / 3.0f, 0.1f, 1000.0f);
    return Eigen::Map<const Eigen::Matrix4f>(p.get());
}

void BM_TrackedFrame_Ours(benchmark::State& state) {
    gameplay::testkit::NoOpGl gl;
    ScriptedTrackerManager manager;
    TrackingScene scene(&manager);
    scene.request("AR.i.targetCollectionResourceInterface.createTargetCollectionResource", R"("objectId":3)");
    scene.request("AR.i.imageTrackerInterface.createTracker", R"("objectId":7,"sourceId":3,"enabled":true)");
    ImageTrackerObject* tracker = scene.trackers().get(7);
    const Eigen::Matrix4f projection = projectionEigen();
    scene.trackers().setProjectionMatrix(norvaso::sdk::Matrix4(projection.data()));
    {
        EngineLockGuard guard(scene.engine());
        for (int i = 0; i < kTrackables; ++i) {
            auto* trackable = new ImageTrackable(tracker, i % 2 == 0 ? "*" : "target 1");
            scene.engine().registerObject(100 + i, trackable);
            tracker->registerTrackable(trackable);
        }
    }
    std::vector<std::unique_ptr<ScriptedImageTarget>> targets;
    for (int i = 0; i < kTargets; ++i) {
        targets.push_back(std::make_unique<ScriptedImageTarget>("target " + std::to_string(i), i,
                                                                norvaso::sdk::Matrix4(modelView(i).matrix().data())));
        tracker->recognizedTarget(*targets.back());
    }
    const norvaso::universal_sdk::TrackingInfoInternal info(1, {});
    const norvaso::sdk::TrackingInfo frame(info);
    for (auto _ : state) {
        tracker->trackingUpdatesBegin(frame);
        for (const auto& target : targets) tracker->trackedTarget(*target);
    }
    const auto* last = dynamic_cast<ImageTrackable*>(scene.engine().getObject(100));
    benchmark::DoNotOptimize(last->lastPose().get()[0]);
    if (scene.engine().lockDepthForTesting() != 0) state.SkipWithError("the engine lock stayed taken");
}

// What a trackable keeps of one report in the peer.
struct PlainRecord {
    Eigen::Matrix4f projection;
    Eigen::Matrix4f pose;
};

void BM_TrackedFrame_Eigen(benchmark::State& state) {
    const Eigen::Matrix4f projection = projectionEigen();
    const Eigen::Matrix4f upright =
        Eigen::Affine3f(Eigen::AngleAxisf(-static_cast<float>(M_PI) / 2.0f, Eigen::Vector3f::UnitX())).matrix();
    std::array<Eigen::Matrix4f, kTargets> modelViews;
    for (int i = 0; i < kTargets; ++i) modelViews[i] = modelView(i).matrix();
    std::array<PlainRecord, kTrackables> records;
    for (auto _ : state) {
        for (const Eigen::Matrix4f& m : modelViews) {
            benchmark::DoNotOptimize(m.data());
            const Eigen::Matrix4f pose = projection * m * upright;
            for (PlainRecord& record : records) {
                record.projection = projection;
                record.pose = pose;
            }
            benchmark::ClobberMemory();
        }
    }
    benchmark::DoNotOptimize(records[0].pose(0, 0));
}

BENCHMARK(BM_TrackedFrame_Ours);
BENCHMARK(BM_TrackedFrame_Eigen);

// 1,000 queued setter requests of the object tracker and object trackable interfaces (the
// handlers as the dispatcher calls them: a copy of the request into the engine's event queue),
// drained in one frame's drain under the engine lock; against the same frame-loop functions
// queued into a mutex-guarded std::deque and run from it (goal <= 1.5).
constexpr int kQueuedSetters = 1000;

struct ObjectSetterScene {
    ScriptedTrackerManager manager;
    TrackingScene scene{&manager};
    std::vector<Json::Value> requests;

    ObjectSetterScene() {
        scene.request("AR.i.targetCollectionResourceInterface.createTargetCollectionResource", R"("objectId":3)");
        scene.request("AR.i.objectTrackerInterface.createTracker", R"("objectId":7,"trackerSourceId":3)");
        scene.request("AR.i.objectTrackableInterface.createObjectTrackable",
                      R"("objectId":8,"trackerId":7,"targetName":"box")");
        scene.harness.frame();
        const char* keys[] = {"onErrorTriggerActive", "onTargetsLoadedTriggerActive", "onObjectRecognizedTriggerActive",
                              "onObjectLostTriggerActive"};
        for (int i = 0; i < kQueuedSetters; ++i) {
            Json::Value request(Json::objectValue);
            request["objectId"] = i % 4 < 2 ? 7 : 8;
            request[keys[i % 4]] = i % 3 == 0;
            requests.push_back(request);
        }
    }
};

void BM_ObjectQueuedSetters_Ours(benchmark::State& state) {
    ObjectSetterScene s;
    ObjectTrackerInterface& trackers = s.scene.objectTrackers();
    ObjectTrackableInterface& trackables = s.scene.objectTrackables();
    QuorvelEngine& engine = s.scene.engine();
    for (auto _ : state) {
        for (int i = 0; i < kQueuedSetters; ++i) {
            const Json::Value& r = s.requests[static_cast<std::size_t>(i)];
            switch (i % 4) {
                case 0: trackers.setOnErrorTriggerActive(r); break;
                case 1: trackers.setOnTargetsLoadedTriggerActive(r); break;
                case 2: trackables.setOnObjectRecognizedTriggerActive(r); break;
                default: trackables.setOnObjectLostTriggerActive(r); break;
            }
        }
        EngineLockGuard guard(engine);
        engine.getEventQueue().update();
    }
    benchmark::DoNotOptimize(trackables.get(8)->onObjectLostTriggerActive);
    if (engine.lockDepthForTesting() != 0) state.SkipWithError("the engine lock stayed taken");
}

void BM_ObjectQueuedSetters_Deque(benchmark::State& state) {
    ObjectSetterScene s;
    ObjectTrackerInterface& trackers = s.scene.objectTrackers();
    ObjectTrackableInterface& trackables = s.scene.objectTrackables();
    QuorvelEngine& engine = s.scene.engine();
    std::mutex mutex;
    std::deque<std::function<void()>> queue;
    const auto trackable = [&](const Json::Value& r, bool ObjectTrackable::*flag, const char* key) {
        return [&, flag, key, copy = r] {
            EngineLockGuard guard(engine);
            if (ObjectTrackable* t = trackables.get(copy)) t->*flag = copy[key].asBool();
        };
    };
    for (auto _ : state) {
        for (int i = 0; i < kQueuedSetters; ++i) {
            const Json::Value& r = s.requests[static_cast<std::size_t>(i)];
            std::function<void()> call;
            switch (i % 4) {
                case 0:
                    call = [&trackers, &engine, copy = r] {
                        EngineLockGuard guard(engine);
                        trackers.setOnErrorTriggerActiveCallback(copy);
                    };
                    break;
                case 1:
                    call = [&trackers, &engine, copy = r] {
                        EngineLockGuard guard(engine);
                        trackers.setOnTargetsLoadedTriggerActiveCallback(copy);
                    };
                    break;
                case 2:
                    call = trackable(r, &ObjectTrackable::onObjectRecognizedTriggerActive,
                                     "onObjectRecognizedTriggerActive");
                    break;
                default:
                    call = trackable(r, &ObjectTrackable::onObjectLostTriggerActive, "onObjectLostTriggerActive");
                    break;
            }
            std::lock_guard lock(mutex);
            queue.push_back(std::move(call));
        }
        EngineLockGuard guard(engine);
        std::deque<std::function<void()>> running;
        {
            std::lock_guard lock(mutex);
            running.swap(queue);
        }
        for (auto& call : running) call();
    }
    benchmark::DoNotOptimize(trackables.get(8)->onObjectLostTriggerActive);
}

BENCHMARK(BM_ObjectQueuedSetters_Ours);
BENCHMARK(BM_ObjectQueuedSetters_Deque);

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, [](const std::string& kernel) {
        return kernel.find("QueuedSetters") != std::string::npos ? 1.5 : 2.0;
    });
}
