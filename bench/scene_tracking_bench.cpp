// The tracking scene objects per frame. One tracked frame of an image tracker object with 10
// image trackables (half of them named with wildcards) and 5 tracked targets, each trackable
// showing 4 cam drawables on every target: the observer calls the tracking layer makes on the
// render thread (the frame's start with the engine lock, then a tracked report per target: the
// pose, the name match, the location's projection, view and world matrices and their copy into
// every render-core instance, then the frame's end), with the 3D engine on the no-op GL table;
// against the same products done with Eigen fixed-size matrices and copied into 200 plain records
// (goal <= 3.0). Also the wildcard match of a notification against an exact compare of the same
// names (shown only).
// The tracker's own share without drawables against 10 plain records per target (goal <= 2.0).
// The instant and object trackers' tracked frames, and the object interfaces' queued setters
// against a mutex-guarded deque of the same calls (below).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Eigen/Geometry>

#include "bench/side_ratio_reporter.h"
#include "engine3d/testing/gl_no_op.h"
#include "render/scene/scene_testing.h"
#include "scene/objects/ar_object_testing.h"
#include "scene/tracking/testing/scripted_object_tracker.h"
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

// The quarter turn about X that stands a target's content upright on it.
Eigen::Matrix4f uprightEigen() {
    return Eigen::Affine3f(Eigen::AngleAxisf(-static_cast<float>(M_PI) / 2.0f, Eigen::Vector3f::UnitX())).matrix();
}

Eigen::Matrix4f projectionEigen() {
    norvaso::sdk::Matrix4 p;
    p.perspective(60.0f, 4.0f / 3.0f, 0.1f, 1000.0f);
    return Eigen::Map<const Eigen::Matrix4f>(p.get());
}

// The image tracker's frames: `drawn`, the trackables show 4 cam drawables each and half name
// every target through a pattern; otherwise they name "*" or one target and draw nothing.
void imageTrackerFrames(benchmark::State& state, bool drawn) {
    gameplay::testkit::NoOpGl gl;
    ScriptedTrackerManager manager;
    TrackingScene scene(&manager);
    scene.request("AR.i.targetCollectionResourceInterface.createTargetCollectionResource", R"("objectId":3)");
    scene.request("AR.i.imageTrackerInterface.createTracker", R"("objectId":7,"sourceId":3,"enabled":true)");
    ImageTrackerObject* tracker = scene.trackers().get(7);
    const Eigen::Matrix4f projection = projectionEigen();
    scene.trackers().setProjectionMatrix(norvaso::sdk::Matrix4(projection.data()));
    for (long d = 30; drawn && d < 34; ++d) {
        scene.request("AR.i.arProbeInterface.createDrawable", R"("objectId":)" + std::to_string(d) + R"(,"enabled":true)");
    }
    for (int i = 0; i < kTrackables; ++i) {
        // Drawn: half match every target through a pattern, half name one target exactly (so
        // every trackable hears every target, and half of them draw it).
        ImageTrackable* made =
            drawn ? scene.trackable(100 + i, 7, i % 2 == 0 ? "target *" : "target " + std::to_string(i / 2), nullptr,
                                    R"("camDrawableIds":"[30,31,32,33]")")
                  : scene.trackable(100 + i, 7, i % 2 == 0 ? "*" : "target 1");
        // Without the test harness's report log: a world's trackable keeps none.
        if (made != nullptr) made->setReportLog(nullptr);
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
        tracker->trackingUpdatesEnd();
    }
    const auto* last = dynamic_cast<ImageTrackable*>(scene.engine().getObject(100));
    benchmark::DoNotOptimize(last->lastPose().get()[0]);
    if (scene.engine().lockDepthForTesting() != 0) state.SkipWithError("the engine lock stayed taken");
}

void BM_TrackedFrame_Ours(benchmark::State& state) { imageTrackerFrames(state, true); }

// What one drawn instance keeps of a tracked frame in the peer.
struct PlainRecord {
    Eigen::Matrix4f projection;
    Eigen::Matrix4f view;
    Eigen::Matrix4f world;
};
constexpr int kRecords = 200;

void BM_TrackedFrame_Eigen(benchmark::State& state) {
    const Eigen::Matrix4f projection = projectionEigen();
    const Eigen::Matrix4f upright = uprightEigen();
    std::array<Eigen::Matrix4f, kTargets> modelViews;
    for (int i = 0; i < kTargets; ++i) modelViews[i] = modelView(i).matrix();
    const Eigen::Matrix4f scale = Eigen::Vector4f(0.75f, 0.75f, 0.75f, 1.0f).asDiagonal();
    std::vector<PlainRecord> records(kRecords);
    constexpr int perTarget = kRecords / kTargets;
    for (auto _ : state) {
        for (int t = 0; t < kTargets; ++t) {
            const Eigen::Matrix4f& m = modelViews[static_cast<std::size_t>(t)];
            benchmark::DoNotOptimize(m.data());
            const Eigen::Matrix4f view = m * upright * scale;
            const Eigen::Matrix4f world = projection * m * upright * scale;
            for (int r = 0; r < perTarget; ++r) {
                PlainRecord& record = records[static_cast<std::size_t>(t * perTarget + r)];
                record.projection = projection;
                record.view = view;
                record.world = world;
            }
            benchmark::ClobberMemory();
        }
    }
    benchmark::DoNotOptimize(records[0].world(0, 0));
}

// The name test of one notification for 10 trackables, half of them named by a pattern.
const std::vector<std::string>& notifiedNames() {
    static const std::vector<std::string> names = {"target 0", "target 1", "target 2", "target 3", "target 4"};
    return names;
}

void BM_NameMatch_Ours(benchmark::State& state) {
    std::vector<TargetNamePattern> patterns;
    for (int i = 0; i < kTrackables / 2; ++i) patterns.push_back(*ImageTrackable::compileTargetNamePattern("target *"));
    for (auto _ : state) {
        int matched = 0;
        for (const std::string& name : notifiedNames()) {
            for (const auto& pattern : patterns) matched += pattern.matches(name) ? 1 : 0;
        }
        benchmark::DoNotOptimize(matched);
    }
}

void BM_NameMatch_Exact(benchmark::State& state) {
    std::vector<std::string> exact;
    for (int i = 0; i < kTrackables / 2; ++i) exact.push_back("target " + std::to_string(i));
    for (auto _ : state) {
        int matched = 0;
        for (const std::string& name : notifiedNames()) {
            for (const std::string& e : exact) matched += name == e ? 1 : 0;
        }
        benchmark::DoNotOptimize(matched);
    }
}

BENCHMARK(BM_TrackedFrame_Ours);
BENCHMARK(BM_TrackedFrame_Eigen);
BENCHMARK(BM_NameMatch_Ours);
BENCHMARK(BM_NameMatch_Exact);

// The tracker's own share: the same tracker, 10 trackables ("*" or one exact name) and 5 targets,
// with no drawables, so a frame is the engine lock once, and per report the pose and the
// hand-over to every trackable the target concerns (its location's three matrices and their
// notification); against the pose products in Eigen copied into 10 plain records per target (goal <= 2.0).
void BM_ObserverFrame_Ours(benchmark::State& state) { imageTrackerFrames(state, false); }

// What a trackable keeps of one report in the peer.
struct PlainPose {
    Eigen::Matrix4f projection;
    Eigen::Matrix4f pose;
};

void BM_ObserverFrame_Eigen(benchmark::State& state) {
    const Eigen::Matrix4f projection = projectionEigen();
    const Eigen::Matrix4f upright = uprightEigen();
    std::array<Eigen::Matrix4f, kTargets> modelViews;
    for (int i = 0; i < kTargets; ++i) modelViews[i] = modelView(i).matrix();
    std::array<PlainPose, kTrackables> records;
    for (auto _ : state) {
        for (const Eigen::Matrix4f& m : modelViews) {
            benchmark::DoNotOptimize(m.data());
            const Eigen::Matrix4f pose = projection * m * upright;
            for (PlainPose& record : records) {
                record.projection = projection;
                record.pose = pose;
            }
            benchmark::ClobberMemory();
        }
    }
    benchmark::DoNotOptimize(records[0].pose(0, 0));
}

BENCHMARK(BM_ObserverFrame_Ours);
BENCHMARK(BM_ObserverFrame_Eigen);

// One tracked frame of an instant tracker object with one trackable showing 50 cam drawables and
// holding 5 initialization drawables: the tracked report (engine lock, model-view x a quarter
// turn about X) through the trackable's location to the 55 render-core instances; against the
// same products with Eigen fixed-size matrices copied into 55 plain records (goal <= 2.0).
constexpr int kCamDrawables = 50;
constexpr int kInitializationDrawables = 5;

void BM_InstantTrackedFrame_Ours(benchmark::State& state) {
    gameplay::testkit::NoOpGl gl;
    norvaso::sdk_render_core::testing::CoreHarness render(128, 96, "",
                                                          norvaso::sdk_render_core::testing::CoreHarness::Gl::NoOp);
    ScriptedTrackerManager manager;
    HarnessOptions options = trackingOptions(&manager, render.core.get());
    SceneHarness scene(options);
    scene.engine().resume();
    scene.request(R"({"is":"AR.i.instantTrackerInterface.createTracker","objectId":5,"enabled":true})");
    std::string cam = "[", initialization = "[";
    for (int i = 0; i < kCamDrawables + kInitializationDrawables; ++i) {
        scene.request(R"({"is":"AR.i.arProbeInterface.createDrawable","objectId":)" + std::to_string(1000 + i) +
                      R"(,"enabled":true})");
        std::string& list = i < kCamDrawables ? cam : initialization;
        if (list.size() > 1) list += ',';
        list += std::to_string(1000 + i);
    }
    scene.request(R"({"is":"AR.i.instantTrackableInterface.createInstantTrackable","objectId":20,"trackerId":5,)"
                  R"("enabled":true,"camDrawableIds":")" + cam + R"(]","initializationDrawableIds":")" +
                  initialization + "]\"}");
    auto* trackers = dynamic_cast<InstantTrackerInterface*>(
        scene.engine().getInterfaceReceptionist().getRuntimeInterface("InstantTracker"));
    const Eigen::Matrix4f projection = projectionEigen();
    trackers->setProjectionMatrix(norvaso::sdk::Matrix4(projection.data()));
    InstantTrackerObject* tracker = trackers->get(5);
    ScriptedInstantPose target(norvaso::sdk::Matrix4(modelView(1).matrix().data()));
    tracker->startedTracking(target);
    for (auto _ : state) {
        tracker->didTrack(target);
    }
    auto* trackable = dynamic_cast<InstantTrackable*>(scene.engine().getObject(20));
    if (trackable == nullptr || trackable->instanceCount() != kCamDrawables) {
        state.SkipWithError("the trackable did not show its drawables");
    }
    if (scene.engine().lockDepthForTesting() != 0) state.SkipWithError("the engine lock stayed taken");
}

// What a render-core instance keeps of one tracked frame in the peer.
struct InstanceRecord {
    Eigen::Matrix4f view;
    Eigen::Matrix4f projection;
    Eigen::Matrix4f world;
};

void BM_InstantTrackedFrame_Eigen(benchmark::State& state) {
    const Eigen::Matrix4f projection = projectionEigen();
    const Eigen::Matrix4f upright = uprightEigen();
    const Eigen::Matrix4f m = modelView(1).matrix();
    std::array<InstanceRecord, kCamDrawables + kInitializationDrawables> records;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.data());
        const Eigen::Matrix4f view = m * upright;
        const Eigen::Matrix4f world = projection * view;
        for (InstanceRecord& record : records) {
            record.view = view;
            record.projection = projection;
            record.world = world;
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(records[0].world(0, 0));
}

BENCHMARK(BM_InstantTrackedFrame_Ours);
BENCHMARK(BM_InstantTrackedFrame_Eigen);

// One tracked frame of an object tracker object with 5 object trackables, each naming one of 5
// tracked targets and showing 10 cam drawables: the tracking layer's frame start (the engine
// lock), a tracked report per target (the walk over the trackables with their name test, the
// pose R = rotY(180) turned, the location's matrices and their copy into the 50 render-core
// instances) and the frame's end; against the same products with Eigen fixed-size matrices
// copied into 50 plain records (goal <= 2.0).
constexpr int kObjectTrackables = 5;
constexpr int kObjectCamDrawables = 10;

void BM_ObjectTrackedFrame_Ours(benchmark::State& state) {
    gameplay::testkit::NoOpGl gl;
    ScriptedTrackerManager manager;
    TrackingScene scene(&manager);
    scene.request("AR.i.targetCollectionResourceInterface.createTargetCollectionResource", R"("objectId":3)");
    scene.request("AR.i.objectTrackerInterface.createTracker", R"("objectId":7,"trackerSourceId":3,"enabled":true)");
    std::string cam = "[";
    for (int d = 0; d < kObjectCamDrawables; ++d) {
        scene.request("AR.i.arProbeInterface.createDrawable",
                      R"("objectId":)" + std::to_string(30 + d) + R"(,"enabled":true)");
        if (d > 0) cam += ',';
        cam += std::to_string(30 + d);
    }
    cam += "]";
    for (int i = 0; i < kObjectTrackables; ++i) {
        scene.request("AR.i.objectTrackableInterface.createObjectTrackable",
                      R"("objectId":)" + std::to_string(100 + i) + R"(,"trackerId":7,"enabled":true,"targetName":"box )" +
                          std::to_string(i) + R"(","camDrawableIds":")" + cam + "\"");
    }
    scene.harness.frame();  // the queued creations run
    ObjectTrackerObject* tracker = scene.objectTrackers().get(7);
    if (tracker == nullptr || manager.objectTrackers().empty()) {
        state.SkipWithError("no object tracker");
        return;
    }
    const Eigen::Matrix4f projection = projectionEigen();
    scene.objectTrackers().setProjectionMatrix(norvaso::sdk::Matrix4(projection.data()));
    ScriptedObjectTracker& scripted = *manager.objectTrackers().front();
    std::vector<ScriptedObjectTarget*> targets;
    for (int i = 0; i < kObjectTrackables; ++i) {
        ScriptedObjectTarget& target = scripted.target("box " + std::to_string(i));
        target.setModelView(norvaso::sdk::Matrix4(modelView(i).matrix().data()));
        tracker->recognizedTarget(target);
        targets.push_back(&target);
    }
    const norvaso::universal_sdk::TrackingInfoInternal info(1, {});
    const norvaso::sdk::TrackingInfo frame(info);
    for (auto _ : state) {
        tracker->trackingUpdatesBegin(frame);
        for (ScriptedObjectTarget* target : targets) tracker->trackedTarget(*target);
        tracker->trackingUpdatesEnd();
    }
    std::size_t drawn = 0;
    for (int i = 0; i < kObjectTrackables; ++i) {
        if (ObjectTrackable* t = scene.objectTrackables().get(100 + i)) {
            for (const auto& [location, instances] : t->getRenderableInstances()) drawn += instances.size();
        }
    }
    if (drawn != static_cast<std::size_t>(kObjectTrackables * kObjectCamDrawables)) {
        state.SkipWithError("the trackables did not show their drawables");
    }
    if (scene.engine().lockDepthForTesting() != 0) state.SkipWithError("the engine lock stayed taken");
}

void BM_ObjectTrackedFrame_Eigen(benchmark::State& state) {
    const Eigen::Matrix4f projection = projectionEigen();
    const Eigen::Matrix4f halfTurn =
        Eigen::Affine3f(Eigen::AngleAxisf(static_cast<float>(M_PI), Eigen::Vector3f::UnitY())).matrix();
    std::array<Eigen::Matrix4f, kObjectTrackables> modelViews;
    for (int i = 0; i < kObjectTrackables; ++i) modelViews[static_cast<std::size_t>(i)] = modelView(i).matrix();
    std::array<InstanceRecord, kObjectTrackables * kObjectCamDrawables> records;
    for (auto _ : state) {
        for (int t = 0; t < kObjectTrackables; ++t) {
            const Eigen::Matrix4f& m = modelViews[static_cast<std::size_t>(t)];
            benchmark::DoNotOptimize(m.data());
            const Eigen::Matrix4f view = m * halfTurn;
            const Eigen::Matrix4f world = projection * view;
            for (int r = 0; r < kObjectCamDrawables; ++r) {
                InstanceRecord& record = records[static_cast<std::size_t>(t * kObjectCamDrawables + r)];
                record.view = view;
                record.projection = projection;
                record.world = world;
            }
            benchmark::ClobberMemory();
        }
    }
    benchmark::DoNotOptimize(records[0].world(0, 0));
}

BENCHMARK(BM_ObjectTrackedFrame_Ours);
BENCHMARK(BM_ObjectTrackedFrame_Eigen);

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
        if (kernel == "NameMatch") return 0.0;  // shown only
        if (kernel.find("QueuedSetters") != std::string::npos) return 1.5;
        if (kernel.find("InstantTrackedFrame") != std::string::npos) return 2.0;
        if (kernel.find("ObjectTrackedFrame") != std::string::npos) return 2.0;
        if (kernel == "ObserverFrame") return 2.0;
        return 3.0;
    });
}
