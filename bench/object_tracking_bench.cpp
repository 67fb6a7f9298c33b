// One render frame of object tracking, with 1 and 5 objects in the engine's state: the object
// module's state rebuilt from the engine's step and the tracker's part (processState: an object
// target per tracked entry with its target scale, the known-target coordinator, the observer's
// reports) with each tracked target's upright matrix. The peer does the same conversions and
// keeps the same coordinator with Eigen's Matrix4f. Goal: at most 1.5 times the peer.
//
// And the render loop while a map collection file (three maps of 40 key frames and 3000 points)
// loads in the background: the longest of 60 frames (engine step into the module, the tracker's
// state and processState) while the object module loads the file on its loader's thread, against
// the longest of the same 60 frames without a load. Goal: at most 1.1 (no frame waits on the
// load).
#include <Eigen/Geometry>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bench/eigen_turn.h"
#include "bench/map_generator.h"
#include "bench/side_ratio_reporter.h"
#include "sdk/plugins/falvin_ir_object_tracking_engine_commands.h"
#include "sdk/plugins/falvin_ir_object_tracking_plugin_module.h"
#include "sdk/plugins/known_target_coordinator.h"
#include "sdk/plugins/object_tracker_internal.h"
#include "sdk/plugins/tracking_states.h"
#include "vision/base/free_image_test_user.h"
#include "vision/map/collection/map_collection_file.h"
#include "vision/map/datasets/collection_manager.h"
#include "vision/map/datasets/dataset_file_settings.h"
#include "vision/mapping/state.h"

namespace {

namespace fs = std::filesystem;
using namespace norvaso;
using universal_sdk::KnownTargetCoordinator;
using universal_sdk::ObjectState;
using universal_sdk::ObjectTrackerInternal;

constexpr sdk::CameraRenderingParameters kPortrait{90.0f, sdk::CameraPosition::Back};

// An engine step with `count` tracked objects in dataset 1, seen by the camera's own view.
ostrel::State objectStep(int count) {
    ostrel::State state;
    state.frameId = 7;
    for (int i = 0; i < count; ++i) {
        ostrel::TargetState t;
        Eigen::Matrix4f pose = bench::eigenTurn(5.0f * i, Eigen::Vector3f(1.0f, 0.5f, 0.2f).normalized());
        pose.topRightCorner<3, 1>() = Eigen::Vector3f(0.1f * i, -0.05f * i, 1.5f + 0.1f * i);
        const Eigen::Matrix4f view = Eigen::Matrix4f::Identity();
        std::copy(pose.data(), pose.data() + 16, t.targetMatrix.begin());
        std::copy(view.data(), view.data() + 16, t.cameraMatrix.begin());
        t.isTracked = true;
        t.serialNumber = i;
        t.targetName = "object_" + std::to_string(i);
        t.boundingBox[0] = TooN::makeVector(-0.5f, -0.5f, -0.5f * i);
        t.boundingBox[1] = TooN::makeVector(0.5f, 0.5f, 0.5f);
        state.targets[1][t.targetName] = t;
    }
    return state;
}

// The scene layer's part: it keeps nothing.
class QuietObjectObserver : public sdk::ObjectTrackerObserver {
public:
    void recognizedTarget(sdk::ObjectTarget&) override {}
    void trackedTarget(sdk::ObjectTarget&) override {}
    void lostTarget(sdk::ObjectTarget&) override {}
};

std::shared_ptr<ObjectTrackerInternal> makeObjectTracker() {
    using C = universal_sdk::ObjectTrackerConfigurationInternal;
    auto configuration = std::make_shared<C>(C::Enabled::On, C::OnLoadedTriggerState::On, C::OnErrorTriggerState::On,
                                             C::OnDisabledTriggerState::On, sdk::ImageRecognitionRangeExtension{2});
    return std::make_shared<ObjectTrackerInternal>(nullptr, configuration, std::make_shared<QuietObjectObserver>());
}

void BM_ObjectTrackingFrame_Ours(benchmark::State& run) {
    const ostrel::State step = objectStep(static_cast<int>(run.range(0)));
    auto tracker = makeObjectTracker();
    ObjectState state;
    sdk::Matrix4 view;
    for (auto _ : run) {
        state.update(step);
        for (const auto& target : tracker->processState(state, view, kPortrait)) {
            benchmark::DoNotOptimize(target.getMatrix());
        }
    }
    run.SetLabel(std::to_string(run.range(0)) + " objects");
}

// The peer: the same entries, targets and coordinator with Eigen matrices.
struct EigenRotations {
    Eigen::Matrix4f x180 = bench::eigenTurn(180.0f, Eigen::Vector3f::UnitX());
    Eigen::Matrix4f x90 = bench::eigenTurn(90.0f, Eigen::Vector3f::UnitX());
    Eigen::Matrix4f xMinus90 = bench::eigenTurn(-90.0f, Eigen::Vector3f::UnitX());
    Eigen::Matrix4f xMinus90ZMinus90 = xMinus90 * bench::eigenTurn(-90.0f, Eigen::Vector3f::UnitZ());
    Eigen::Matrix4f yMinus90XMinus90 = bench::eigenTurn(-90.0f, Eigen::Vector3f::UnitY()) * xMinus90;
};
const EigenRotations kEigenRotations;

struct EigenObjectEntry {
    EigenObjectEntry(std::int64_t id, const ostrel::TargetState& s) : datasetId(id) {
        const Eigen::Map<const Eigen::Matrix4f> pose(s.targetMatrix.data()), camera(s.cameraMatrix.data());
        if ((camera - Eigen::Matrix4f::Identity()).cwiseAbs().maxCoeff() <= 0.0001f) {
            model = kEigenRotations.x180 * pose * kEigenRotations.x90;
            view = camera;
        } else {
            view = (kEigenRotations.xMinus90ZMinus90 * camera.inverse() * kEigenRotations.x180).inverse();
            model = kEigenRotations.yMinus90XMinus90 * pose * kEigenRotations.x90;
        }
        name = s.targetName;
        depthFactor = s.scale;
        extended = s.extended;
        quality = s.quality;
        uniqueId = s.serialNumber;
        tracking = s.isTracked;
        for (int c = 0; c < 3; ++c) {
            bounds[c] = s.boundingBox[0][c];
            bounds[3 + c] = s.boundingBox[1][c];
        }
    }
    Eigen::Matrix4f model, view;
    std::int64_t datasetId;
    std::string name;
    float depthFactor;
    bool extended, tracking;
    std::int32_t quality;
    std::int64_t uniqueId;
    float bounds[6];
};

struct EigenObjectTarget {
    EigenObjectTarget(const EigenObjectEntry& e, sdk::CameraRenderingParameters p)
        : model(e.model), view(e.view), name(e.name), uniqueId(e.uniqueId), quality(e.quality), parameters(p) {
        scale = Eigen::Vector3f(std::abs(e.bounds[3] - e.bounds[0]), std::abs(e.bounds[4] - e.bounds[1]),
                                std::abs(e.bounds[5] - e.bounds[2]));
    }
    Eigen::Matrix4f matrix() const {
        Eigen::Matrix4f surface = bench::eigenTurn(-parameters.cameraToSurfaceAngle, Eigen::Vector3f::UnitZ());
        if (parameters.cameraPosition == sdk::CameraPosition::Front) surface.col(1) *= -1.0f;
        return surface * view * model * kEigenRotations.xMinus90;
    }
    bool operator==(const EigenObjectTarget& o) const { return name == o.name && uniqueId == o.uniqueId; }
    bool operator<(const EigenObjectTarget& o) const {
        const int order = name.compare(o.name);
        return order != 0 ? order < 0 : uniqueId < o.uniqueId;
    }
    void updateTrackingData(const EigenObjectTarget& newer) {
        model = newer.model;
        view = newer.view;
        parameters = newer.parameters;
        previousQuality = quality;
        quality = newer.quality;
    }

    Eigen::Matrix4f model, view;
    std::string name;
    std::int64_t uniqueId;
    std::int32_t quality, previousQuality = -2;
    sdk::CameraRenderingParameters parameters;
    Eigen::Vector3f scale;
};

void BM_ObjectTrackingFrame_Eigen(benchmark::State& run) {
    const ostrel::State step = objectStep(static_cast<int>(run.range(0)));
    std::vector<EigenObjectEntry> entries;
    KnownTargetCoordinator<EigenObjectTarget> coordinator;
    QuietObjectObserver observer;
    for (auto _ : run) {
        entries.clear();
        for (const auto& [datasetId, targets] : step.targets) {
            for (const auto& [key, target] : targets) entries.emplace_back(datasetId, target);
        }
        std::list<EigenObjectTarget> targets;
        for (const auto& entry : entries) {
            if (entry.tracking) targets.emplace_back(entry, kPortrait);
        }
        coordinator.processTargets(std::move(targets));
        benchmark::DoNotOptimize(coordinator.getNewTargets().size() + coordinator.getLostTargets().size());
        for (const auto& target : coordinator.getTrackedTargets()) benchmark::DoNotOptimize(target.matrix());
    }
    run.SetLabel(std::to_string(run.range(0)) + " objects");
}

// -- The render loop while a map collection loads ---------------------------------------------

// Commands the engine would queue; here they cost nothing.
class IdleCommands : public universal_sdk::ObjectTrackingEngineCommands {
public:
    void setDataset(DatasetId, std::shared_ptr<ostrel::DatasetBase>) override {}
    void activateDataset(DatasetId) override {}
    void deactivateDataset(DatasetId) override {}
    void destroyDataset(DatasetId) override {}
    void stopExtendedTracking(DatasetId) override {}
    void changeDatasetPropertiesForTarget(DatasetId, const ostrel::DatasetProperties&, Completion) override {}
    void setMaxNumberOfTargets(DatasetId, int) override {}
    void setLowPowerMode(bool) override {}
    void reset() override {}
    void updateAlignmentPose(const sdk::Matrix4&) override {}
};

// A map collection file inside the loader's load roots, written once.
struct LoadWorkspace {
    ostrel::testing::FreeImageUser library;
    fs::path dir;
    std::string archive;
    ostrel::DatasetFileSettings saved = ostrel::datasetFileSettings();

    LoadWorkspace() {
        std::string pattern = (fs::temp_directory_path() / "object-tracking-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
        ostrel::MapCollection collection;
        for (int i = 0; i < 3; ++i) {
            ostrel::Map& map = collection[collection.expand()];
            norvaso::bench::buildMap(map, 40, 3000, 5, i);
            map.mapName = "map" + std::to_string(i);
        }
        // As the saver prepares a collection: forest, date, version, summaries and id.
        collection.prepareForClassification(true);
        collection.setCreationDate();
        collection.setVersion();
        collection.setMapCollectionInfo();
        collection.setId();
        archive = (dir / "objects.nvo").string();
        if (!ostrel::writeMapCollectionFile(collection, archive)) std::abort();
        ostrel::setDatasetFileSettings({saved.saveFolder, {dir.string()}});
    }
    ~LoadWorkspace() {
        ostrel::setDatasetFileSettings(saved);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

LoadWorkspace& loadWorkspace() {
    static LoadWorkspace workspace;
    return workspace;
}

// The longest of 60 render frames, in manual time; with range(0) set a load runs meanwhile.
void renderLoop(benchmark::State& run, bool loading) {
    LoadWorkspace& workspace = loadWorkspace();
    universal_sdk::FalvinIrObjectTrackingPluginModule module(
        std::make_shared<IdleCommands>(), [] { return std::int64_t{1}; }, [] { return true; },
        [] { return std::make_unique<universal_sdk::FalvinIrObjectMapCollectionLoader>(); });
    auto tracker = makeObjectTracker();
    module.addTracker(*tracker);
    ostrel::State step = objectStep(5);
    // Both sides track with a dataset: one load before the loop.
    {
        std::atomic<bool> ready{false};
        module.createDataset(*tracker, workspace.archive, [&ready](sdk::CallStatus) { ready = true; });
        while (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int loads = 0;
    // Frames of a millisecond or more: what a frame that waited on a load would take.
    int slowFrames = 0;
    for (auto _ : run) {
        std::atomic<bool> done{!loading};
        if (loading) {
            module.createDataset(*tracker, workspace.archive, [&done](sdk::CallStatus status) {
                if (!status.success) std::abort();
                done = true;
            });
            ++loads;
        }
        double longest = 0.0;
        sdk::Matrix4 view;
        for (int frame = 0; frame < 60; ++frame) {
            const auto start = std::chrono::steady_clock::now();
            module.FalvinIr_onUpdate(step);
            const ObjectState state = module.getTrackingState(*tracker);
            benchmark::DoNotOptimize(tracker->processState(state, view, kPortrait).size());
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            longest = std::max(longest, seconds);
            if (seconds >= 0.001) ++slowFrames;
            // The rest of a 60 Hz frame goes to drawing: the loader runs beside it.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        run.SetIterationTime(longest);
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    run.counters["loads"] = loads;
    run.counters["slow_frames"] = slowFrames;
}

void BM_RenderLoopLongestFrame_Ours(benchmark::State& run) { renderLoop(run, true); }
void BM_RenderLoopLongestFrame_NoLoad(benchmark::State& run) { renderLoop(run, false); }

void objectCounts(benchmark::internal::Benchmark* b) {
    for (const int count : {1, 5}) b->Arg(count);
    b->Unit(benchmark::kMicrosecond);
}

void loopCase(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5)->Repetitions(5)->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

BENCHMARK(BM_ObjectTrackingFrame_Ours)->Apply(objectCounts);
BENCHMARK(BM_ObjectTrackingFrame_Eigen)->Apply(objectCounts);
BENCHMARK(BM_RenderLoopLongestFrame_Ours)->Apply(loopCase);
BENCHMARK(BM_RenderLoopLongestFrame_NoLoad)->Apply(loopCase);

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(
        argc, argv,
        [](const std::string& kernel) { return kernel.find("RenderLoop") != std::string::npos ? 1.1 : 1.5; },
        [](norvaso::bench::SideRatioReporter&) {});
}
