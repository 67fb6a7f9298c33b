// The tracking scene objects per frame. One tracked frame of an image tracker object with 10
// image trackables (half of them named with wildcards) and 5 tracked targets, each trackable
// showing 4 cam drawables on every target: the observer calls the tracking layer makes on the
// render thread (the frame's start, then a tracked report per target: the engine lock, the pose,
// the name match, the location's projection, view and world matrices and their copy into every
// render-core instance), with the 3D engine on the no-op GL table; against the same products
// done with Eigen fixed-size matrices and copied into 200 plain records (goal <= 3.0). Also the
// wildcard match of a notification against an exact compare of the same names (shown only).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <regex>
#include <string>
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
    for (long d = 30; d < 34; ++d) {
        scene.request("AR.i.arProbeInterface.createDrawable", R"("objectId":)" + std::to_string(d) + R"(,"enabled":true)");
    }
    for (int i = 0; i < kTrackables; ++i) {
        // Half match every target through a pattern, half name one target exactly (so every
        // trackable hears every target, and half of them draw it).
        ImageTrackable* made = scene.trackable(100 + i, 7, i % 2 == 0 ? "target *" : "target " + std::to_string(i / 2),
                                               nullptr, R"("camDrawableIds":"[30,31,32,33]")");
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
    }
    const auto* last = dynamic_cast<ImageTrackable*>(scene.engine().getObject(100));
    benchmark::DoNotOptimize(last->lastPose().get()[0]);
    if (scene.engine().lockDepthForTesting() != 0) state.SkipWithError("the engine lock stayed taken");
}

// What one drawn instance keeps of a tracked frame in the peer.
struct PlainRecord {
    Eigen::Matrix4f projection;
    Eigen::Matrix4f view;
    Eigen::Matrix4f world;
};
constexpr int kRecords = 200;

void BM_TrackedFrame_Eigen(benchmark::State& state) {
    const Eigen::Matrix4f projection = projectionEigen();
    const Eigen::Matrix4f upright =
        Eigen::Affine3f(Eigen::AngleAxisf(-static_cast<float>(M_PI) / 2.0f, Eigen::Vector3f::UnitX())).matrix();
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
    std::vector<std::shared_ptr<const std::regex>> patterns;
    for (int i = 0; i < kTrackables / 2; ++i) patterns.push_back(*ImageTrackable::compileTargetNamePattern("target *"));
    for (auto _ : state) {
        int matched = 0;
        for (const std::string& name : notifiedNames()) {
            for (const auto& pattern : patterns) matched += std::regex_match(name, *pattern) ? 1 : 0;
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

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(
        argc, argv, [](const std::string& kernel) { return kernel == "NameMatch" ? 0.0 : 3.0; });
}
