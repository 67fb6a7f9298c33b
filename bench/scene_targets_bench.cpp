// Many targets in one frame, on the no-op GL table: an image tracker reports N targets
// recognised in one frame (the frame's start, N recognitions, its end), and later all N lost in
// one frame, to one image trackable named "*" that shows a drawable on each target and listens to
// the four recognition and field-of-vision events; the loss includes the renderer dropping the
// lost instances at its next draw. Goal: linear growth, the time per target at 16,000 targets at
// most 2x the time per target at 1,000 (each recognition and loss walked every instance).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "engine3d/testing/gl_no_op.h"
#include "render/scene/overlays/billboard_manager.h"
#include "scene/tracking/testing/scripted_tracker_manager.h"
#include "scene/tracking/testing/tracking_scene.h"
#include "sdk/runtime/tracking_info.h"

namespace {

using namespace norvaso::sdk_core;
using namespace norvaso::sdk_core::testing;

constexpr int64_t kFew = 1000;
constexpr int64_t kMany = 16000;

struct Targets {
    explicit Targets(int64_t count) {
        scene.request("AR.i.targetCollectionResourceInterface.createTargetCollectionResource", R"("objectId":3)");
        scene.request("AR.i.imageTrackerInterface.createTracker", R"("objectId":7,"sourceId":3,"enabled":true)");
        scene.request("AR.i.arProbeInterface.createDrawable", R"("objectId":30,"enabled":true)");
        ImageTrackable* trackable = scene.trackable(
            20, 7, "*", nullptr,
            R"("camDrawableIds":"[30]","onEnterFieldOfVisionTriggerActive":true,"onExitFieldOfVisionTriggerActive":true,)"
            R"("onImageRecognizedTriggerActive":true,"onImageLostTriggerActive":true)");
        trackable->setReportLog(nullptr);
        tracker = scene.trackers().get(7);
        for (int64_t i = 0; i < count; ++i) {
            targets.push_back(std::make_unique<ScriptedImageTarget>("target " + std::to_string(i), i));
        }
    }
    void frame(void (ImageTrackerObject::*report)(norvaso::sdk::ImageTarget&)) {
        const norvaso::universal_sdk::TrackingInfoInternal info(1, {});
        tracker->trackingUpdatesBegin(norvaso::sdk::TrackingInfo(info));
        for (const auto& target : targets) (tracker->*report)(*target);
        tracker->trackingUpdatesEnd();
    }
    void drop() { scene.render.core->getBillboardManager()->deleteObjectsMarkedForDeletion(); }

    gameplay::testkit::NoOpGl gl;
    ScriptedTrackerManager manager;
    TrackingScene scene{&manager};
    ImageTrackerObject* tracker = nullptr;
    std::vector<std::unique_ptr<ScriptedImageTarget>> targets;
};

void BM_Recognise(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            Targets t(state.range(0));
            state.ResumeTiming();
            t.frame(&ImageTrackerObject::recognizedTarget);
            state.PauseTiming();
            if (t.scene.trackables().get(20)->getImageTargetObjects().size() != t.targets.size()) {
                state.SkipWithError("targets missing");
            }
            t.scene.clearScripts();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Lose(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            Targets t(state.range(0));
            t.frame(&ImageTrackerObject::recognizedTarget);
            t.drop();
            state.ResumeTiming();
            t.frame(&ImageTrackerObject::lostTarget);
            t.drop();
            state.PauseTiming();
            if (!t.scene.trackables().get(20)->getImageTargetObjects().empty()) state.SkipWithError("targets left");
            t.scene.clearScripts();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(kFew)->Arg(4000)->Arg(kMany)->Unit(benchmark::kMillisecond)->MinTime(0.5);
}

BENCHMARK(BM_Recognise)->Apply(sizes);
BENCHMARK(BM_Lose)->Apply(sizes);

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, nullptr, [](norvaso::bench::SideRatioReporter& reporter) {
        for (const char* name : {"BM_Recognise", "BM_Lose"}) {
            const double many = reporter.time(std::string(name) + "/" + std::to_string(kMany)) / static_cast<double>(kMany);
            const double few = reporter.time(std::string(name) + "/" + std::to_string(kFew)) / static_cast<double>(kFew);
            reporter.ratio(std::string(name + 3) + " growth per target " + std::to_string(kMany) + "/" + std::to_string(kFew),
                           many, few, 2.0);
        }
    });
}
