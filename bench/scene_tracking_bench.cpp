// The tracking scene objects per frame. One tracked frame of an image tracker object with 10
// registered trackables and 5 tracked targets, through the observer calls the tracking layer
// makes on the render thread (the frame's start, then a tracked report per target: the engine
// lock, the pose projection x model-view x a quarter turn about X, and the hand-over to every
// trackable), with the 3D engine on the no-op GL table; against the same pose products done with
// Eigen fixed-size matrices and copied into 10 plain records per target (goal <= 2.0).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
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
    for (int i = 0; i < kTrackables; ++i) {
        scene.trackable(100 + i, 7, i % 2 == 0 ? "*" : "target 1");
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

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, [](const std::string&) { return 2.0; });
}
