// One render frame of instant tracking with 20 planes of 50-point hulls. The plane conversions
// (the instant state rebuilt from the engine's state, then a plane object per entry with its
// upright matrix) are measured against the same matrix work written with Eigen's Matrix4f and
// the same containers. The whole per-frame path (the module takes the engine's state, the
// computer vision service copies it out, the tracker runs its frame with its observer reports and
// plane bookkeeping) has 1 % of a 16.6 ms frame as its budget.
#include <Eigen/Geometry>
#include <benchmark/benchmark.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "bench/eigen_turn.h"
#include "bench/side_ratio_reporter.h"
#include "sdk/plugins/falvin_ir_instant_tracking_plugin_module.h"
#include "sdk/plugins/instant_tracker_internal.h"
#include "sdk/plugins/plane_internal.h"
#include "sdk/plugins/tracking_states.h"
#include "vision/mapping/state.h"

namespace {

using namespace norvaso;
using universal_sdk::InstantState;
using universal_sdk::PlaneInternal;

constexpr sdk::CameraRenderingParameters kPortrait{90.0f, sdk::CameraPosition::Back};
constexpr float kPi = 3.14159265358979f;
constexpr int kHullPoints = 50;

// One tracked instant target and `count` planes around it, each with a 50-point hull.
ostrel::State stateWithPlanes(int count) {
    ostrel::State state;
    state.frameId = 7;
    ostrel::TargetState target;
    Eigen::Matrix4f pose = bench::eigenTurn(20.0f, Eigen::Vector3f(1.0f, 0.2f, 0.1f).normalized());
    pose.topRightCorner<3, 1>() = Eigen::Vector3f(0.1f, -0.2f, 1.5f);
    const Eigen::Matrix4f identity = Eigen::Matrix4f::Identity();
    std::copy(pose.data(), pose.data() + 16, target.targetMatrix.begin());
    std::copy(identity.data(), identity.data() + 16, target.cameraMatrix.begin());
    target.isTracked = true;
    target.targetName = "instant";
    state.targets[1]["instant"] = target;
    for (int i = 0; i < count; ++i) {
        ostrel::Plane plane;
        plane.id = i;
        plane.type = ostrel::PlaneTypeHorizontalUpward;
        plane.confidence = 0.5f;
        plane.position = {0.1f * i, 0.0f, 0.2f * i};
        const Eigen::Matrix3f r = Eigen::AngleAxisf(0.05f * i, Eigen::Vector3f::UnitY()).toRotationMatrix();
        std::copy(r.data(), r.data() + 9, plane.rotation.begin());
        plane.extentX = {-1.0f, 1.0f};
        plane.extentY = {-0.5f, 0.5f};
        for (int k = 0; k < kHullPoints; ++k) {
            const float a = 2.0f * kPi * static_cast<float>(k) / kHullPoints;
            plane.convexHull.push_back({std::cos(a), 0.5f * std::sin(a)});
        }
        state.planes.push_back(plane);
    }
    return state;
}

void BM_InstantPlanes_Ours(benchmark::State& run) {
    const ostrel::State engine = stateWithPlanes(static_cast<int>(run.range(0)));
    InstantState state;
    for (auto _ : run) {
        state.update(engine);
        std::list<PlaneInternal> planes;
        for (const auto& entry : state.planes) {
            planes.emplace_back(entry, kPortrait);
            benchmark::DoNotOptimize(planes.back().getMatrix());
        }
        benchmark::DoNotOptimize(planes);
    }
    run.SetLabel(std::to_string(run.range(0)) + " planes of 50 hull points");
}

// The peer: the same conversions with Eigen matrices and the same containers.
struct EigenPlane {
    Eigen::Matrix4f model, view;
    std::int32_t id, type;
    float confidence;
    std::array<float, 2> extentX, extentY;
    std::vector<sdk::Point<float>> hull;
};

void BM_InstantPlanes_Eigen(benchmark::State& run) {
    const ostrel::State engine = stateWithPlanes(static_cast<int>(run.range(0)));
    const Eigen::Matrix4f x180 = bench::eigenTurn(180.0f, Eigen::Vector3f::UnitX());
    const Eigen::Matrix4f x90 = bench::eigenTurn(90.0f, Eigen::Vector3f::UnitX());
    const Eigen::Matrix4f xMinus90 = bench::eigenTurn(-90.0f, Eigen::Vector3f::UnitX());
    const Eigen::Matrix4f surface = bench::eigenTurn(-kPortrait.cameraToSurfaceAngle, Eigen::Vector3f::UnitZ());
    std::vector<EigenPlane> entries;
    for (auto _ : run) {
        entries.clear();
        const ostrel::TargetState& target = engine.targets.begin()->second.begin()->second;
        const Eigen::Map<const Eigen::Matrix4f> pose(target.targetMatrix.data()), view(target.cameraMatrix.data());
        const Eigen::Matrix4f model = x180 * pose * x90;
        entries.reserve(engine.planes.size());
        for (const ostrel::Plane& plane : engine.planes) {
            Eigen::Matrix4f p = Eigen::Matrix4f::Identity();
            p.topLeftCorner<3, 3>() = Eigen::Map<const Eigen::Matrix3f>(plane.rotation.data());
            p.topRightCorner<3, 1>() = Eigen::Map<const Eigen::Vector3f>(plane.position.data());
            EigenPlane& e = entries.emplace_back();
            e.model = model * xMinus90 * p * x90;
            e.view = view;
            e.id = plane.id;
            e.type = plane.type == ostrel::PlaneTypeHorizontalUpward ? 0 : 3;
            e.confidence = plane.confidence;
            e.extentX = plane.extentX;
            e.extentY = {-plane.extentY[1], -plane.extentY[0]};
            e.hull.reserve(plane.convexHull.size());
            for (const auto& point : plane.convexHull) e.hull.emplace_back(point[0], -point[1]);
        }
        std::list<EigenPlane> planes;
        for (const EigenPlane& e : entries) {
            planes.push_back(e);
            const Eigen::Matrix4f upright = surface * e.view * e.model * xMinus90;
            benchmark::DoNotOptimize(upright);
        }
        benchmark::DoNotOptimize(planes);
    }
    run.SetLabel(std::to_string(run.range(0)) + " planes of 50 hull points");
}

// Commands that the engine carries out at once, so the tracker reaches Tracking.
class ImmediateInstantCommands : public universal_sdk::InstantTrackingEngineCommands {
public:
    void setInstantTrackingPlaneOrientation(double) override {}
    void setPlaneFilter(ostrel::PlaneType) override {}
    void setPlaneDetectionMode(ostrel::PlaneDetection::Mode) override {}
    void setLowPowerMode(bool) override {}
    void updateOrientation(std::unique_ptr<float[]>) override {}
    void startMap(DatasetId, Done done) override { done(); }
    void reset(Done done) override { done(); }
    void setDataset(DatasetId, std::shared_ptr<ostrel::DatasetBase>, StatusCompletion) override {}
    void activateDataset(DatasetId, StatusCompletion) override {}
    void deactivateDataset(DatasetId, StatusCompletion) override {}
    void destroyDataset(DatasetId, StatusCompletion) override {}
    void saveDataset(DatasetId, const std::string&, StatusCompletion) override {}
    void changeDatasetPropertiesForTarget(DatasetId, const ostrel::DatasetProperties&) override {}
    void getPoint3d(DatasetId, float, float, PointCompletion) override {}
    void getPointCloud(DatasetId, CloudCompletion) override {}
};

// An observer as the scene layer is one: it reads each plane's matrix.
class MatrixReadingObserver : public sdk::InstantTrackerObserver {
public:
    void changedInitializationPose(sdk::InitializationPose& pose) override { benchmark::DoNotOptimize(pose.getMatrix()); }
    void startedTracking(sdk::InstantTarget& target) override { benchmark::DoNotOptimize(target.getMatrix()); }
    void didTrack(sdk::InstantTarget& target) override { benchmark::DoNotOptimize(target.getMatrix()); }
    void stoppedTracking() override {}
    void recognizedPlane(sdk::Plane& plane) override { benchmark::DoNotOptimize(plane.getMatrix()); }
    void trackedPlane(sdk::Plane& plane) override { benchmark::DoNotOptimize(plane.getMatrix()); }
};

void BM_InstantFrame(benchmark::State& run) {
    ostrel::State engine = stateWithPlanes(static_cast<int>(run.range(0)));
    sdk::RuntimeParameters runtime;
    sdk::CameraParameters camera;
    std::int64_t nextId = 1;
    universal_sdk::FalvinIrInstantTrackingPluginModule module(std::make_shared<ImmediateInstantCommands>(),
                                                              [&nextId] { return nextId++; }, runtime, camera);
    using C = universal_sdk::InstantTrackerConfigurationInternal;
    auto configuration = std::make_shared<C>(C::Enabled::On, C::OnLoadedTriggerState::On, C::OnErrorTriggerState::On,
                                             C::OnDisabledTriggerState::On, sdk::ImageRecognitionRangeExtension{2},
                                             C::OnStateChangedTriggerState::On);
    configuration->enablePlaneDetection({});
    universal_sdk::InstantTrackerInternal tracker(universal_sdk::kInstantTrackingModuleIdentifier, configuration,
                                                  std::make_shared<MatrixReadingObserver>());
    module.addTracker(tracker);
    tracker.setActiveInstantTrackingState(sdk::InstantTrackingState::Tracking);
    for (auto _ : run) {
        module.FalvinIr_onUpdate(engine);
        const InstantState state = module.getTrackingState();
        auto& result = tracker.processState(state, kPortrait);
        benchmark::DoNotOptimize(result.planes.size());
    }
    module.removeTracker(tracker);
    run.SetLabel(std::to_string(run.range(0)) + " planes of 50 hull points");
}

BENCHMARK(BM_InstantPlanes_Ours)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InstantPlanes_Eigen)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InstantFrame)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(
        argc, argv, [](const std::string&) { return 1.5; },
        [](norvaso::bench::SideRatioReporter& r) {
            // 1 % of a 16.6 ms frame, in microseconds.
            r.ratio("instant frame at 20 planes/1 % of a 60 Hz frame", r.time("BM_InstantFrame/20"), 166.0, 1.0);
        });
}
