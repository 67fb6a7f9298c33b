// One render frame of object tracking, with 1 and 5 objects in the engine's state: the object
// module's state rebuilt from the engine's step and the tracker's part (processState: an object
// target per tracked entry with its target scale, the known-target coordinator, the observer's
// reports) with each tracked target's upright matrix. The peer does the same conversions and
// keeps the same coordinator with Eigen's Matrix4f. Goal: at most 1.5 times the peer.
//
// And the render loop while a map collection file (three maps of 40 key frames and 3000 points)
// loads in the background: the real engine tracks the rendered box of the object trackers'
// material (sdk/plugins/object_box_material_testing.h) frame by frame through the object module
// and tracker, while the module loads the file for a second tracker on its loader's thread.
// Windows with a load alternate with windows of as many frames without one; each window counts
// the mean of its three longest frames, and the ratio is the median of the loading windows
// against that of the idle ones. Goal: at most 1.1 (no frame waits on the load).
#include <Eigen/Geometry>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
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
#include "sdk/plugins/object_box_material_testing.h"
#include "sdk/plugins/object_tracker_internal.h"
#include "sdk/plugins/tracking_states.h"
#include "vision/base/free_image_test_user.h"
#include "vision/map/collection/map_collection_file.h"
#include "vision/map/datasets/collection_manager.h"
#include "vision/map/datasets/dataset_file_settings.h"
#include "vision/mapping/state.h"
#include "vision/service/falvin_ir3d_interface.h"
#include "vision/service/update_callback.h"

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

// A map collection file inside the loader's load roots, written once.
struct LoadWorkspace {
    ostrel::testing::FreeImageUser library;
    fs::path dir;
    std::string archive;
    ostrel::DatasetFileSettings settings = ostrel::datasetFileSettings();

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
        settings.loadRoots.push_back(dir.string());
        ostrel::setDatasetFileSettings(settings);
    }
    ~LoadWorkspace() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

LoadWorkspace& loadWorkspace() {
    static LoadWorkspace workspace;
    return workspace;
}

// The engine following the rendered box: its map collection set and active, camera frames of
// the path's orbit played there and back, and each frame the render thread's object path (the
// engine step with the box's tracker, the module's state, the tracker's processState).
class BoxRenderLoop : public ostrel::UpdateCallback {
public:
    explicit BoxRenderLoop(const object_box_testing::BoxMaterial& material)
        : material_(material),
          engine_(ostrel::FalvinIr3dInterface::createFalvinIr3dService(false)),
          module_(std::make_shared<universal_sdk::FalvinIrObjectTrackingEngineCommands>(*engine_),
                  [this] { return ++nextId_; }, [] { return false; },
                  [] { return std::make_unique<universal_sdk::FalvinIrObjectMapCollectionLoader>(); }),
          tracker_(makeObjectTracker()) {
        engine_->registerCallback(this);
        module_.addTracker(*tracker_);
        if (!load(*tracker_, material.collection.string())) std::abort();
        module_.changeDatasetState(*tracker_, true);
    }
    ~BoxRenderLoop() override {
        for (const auto& tracker : others_) module_.removeTracker(*tracker);
        module_.removeTracker(*tracker_);
        module_.detachFromEngine();
        engine_->registerCallback(nullptr);
    }

    void FalvinIr_onUpdate(ostrel::State& state) override { module_.FalvinIr_onUpdate(state); }

    // Frames of the path's first picture until the box is tracked (recognition runs on the
    // vision pool); false after a minute without.
    bool startTracking() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            step(0);
            if (tracked_) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // One render frame of the next picture of the orbit; its duration in seconds.
    double frame() {
        const int period = 2 * (object_box_testing::kOrbitFrames - 1);
        const int at = picture_++ % period;
        return step(at < object_box_testing::kOrbitFrames ? at : period - at);
    }
    bool tracked() const { return tracked_; }
    // The render thread's context switches in the frames so far: it blocked (a lock, a wait),
    // or another thread took its core.
    long waits() const { return waits_; }
    long preemptions() const { return preemptions_; }
    // The render thread's own processor time in the last frame, in seconds.
    double lastCpu() const { return lastCpu_; }

    // A second tracker whose map collection `path` loads in the background from now on; `done`
    // is set when its dataset is set (or it failed).
    void startLoad(const std::string& path, std::atomic<bool>& done, std::atomic<bool>& failed) {
        others_.push_back(makeObjectTracker());
        module_.addTracker(*others_.back());
        module_.createDataset(*others_.back(), path, [&done, &failed](sdk::CallStatus status) {
            failed = !status.success;
            done = true;
        });
    }
    // Unbinds the trackers of earlier loads: their datasets are destroyed at the next steps.
    void dropLoads() {
        for (const auto& tracker : others_) module_.destroyDataset(*tracker);
        for (const auto& tracker : others_) module_.removeTracker(*tracker);
        others_.clear();
    }

private:
    bool load(ObjectTrackerInternal& tracker, const std::string& path) {
        std::atomic<bool> done{false}, failed{false};
        module_.createDataset(tracker, path, [&](sdk::CallStatus status) {
            failed = !status.success;
            done = true;
        });
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return !failed;
    }
    double step(int picture) {
        sdk::ManagedCameraFrame camera(material_.frames[static_cast<std::size_t>(picture)].frame(++frameId_));
        rusage before{}, after{};
        getrusage(RUSAGE_THREAD, &before);
        timespec cpuStart{}, cpuEnd{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuStart);
        const auto start = std::chrono::steady_clock::now();
        engine_->newCameraFrameAvailable(camera);
        engine_->processSync();
        const ObjectState state = module_.getTrackingState(*tracker_);
        tracked_ = !tracker_->processState(state, view_, kPortrait).empty();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuEnd);
        lastCpu_ = static_cast<double>(cpuEnd.tv_sec - cpuStart.tv_sec) +
                   1e-9 * static_cast<double>(cpuEnd.tv_nsec - cpuStart.tv_nsec);
        getrusage(RUSAGE_THREAD, &after);
        waits_ += after.ru_nvcsw - before.ru_nvcsw;
        preemptions_ += after.ru_nivcsw - before.ru_nivcsw;
        return seconds;
    }

    const object_box_testing::BoxMaterial& material_;
    std::unique_ptr<ostrel::FalvinIr3dInterface> engine_;
    std::atomic<std::int64_t> nextId_{0};
    universal_sdk::FalvinIrObjectTrackingPluginModule module_;
    std::shared_ptr<ObjectTrackerInternal> tracker_;
    std::vector<std::shared_ptr<ObjectTrackerInternal>> others_;
    sdk::Matrix4 view_;
    long frameId_ = 0;
    int picture_ = 0;
    bool tracked_ = false;
    long waits_ = 0;
    long preemptions_ = 0;
    double lastCpu_ = 0.0;
};

// The measure of a window of frames: the mean of its three longest, a statistic of the longest
// frames that one preemption of the process does not decide alone.
double longestFrames(std::vector<double> frames) {
    const std::size_t n = std::min<std::size_t>(3, frames.size());
    std::partial_sort(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(n), frames.end(),
                      std::greater<>());
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += frames[i];
    return n == 0 ? 0.0 : sum / static_cast<double>(n);
}

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Each iteration: a window of frames while a map collection file loads for a second tracker
// (at least 30 frames, and until the load has ended), then a window of as many frames without
// a load, alternating so that both see the same machine. Counters: the medians over the windows
// of their three longest frames (by the clock and by the render thread's processor time) and the
// median frames, in microseconds; per 100 frames, the
// render thread's voluntary context switches (it blocked: a frame that waits on the load shows
// here) and involuntary ones (another thread took its core); windows in which the box was lost.
void BM_RenderLoopWhileLoading(benchmark::State& run) {
    LoadWorkspace& workspace = loadWorkspace();
    const object_box_testing::BoxMaterial* material = object_box_testing::boxMaterial();
    if (material == nullptr) {
        run.SkipWithError("the rendered box (POV-Ray, python3-skimage)");
        return;
    }
    // The material's collection must be readable by the loader too.
    ostrel::DatasetFileSettings settings = ostrel::datasetFileSettings();
    settings.loadRoots.push_back(material->folder.str());
    ostrel::setDatasetFileSettings(settings);
    BoxRenderLoop loop(*material);
    if (!loop.startTracking()) {
        run.SkipWithError("the engine did not find the box");
        return;
    }
    for (int i = 0; i < 30; ++i) loop.frame();  // settled
    std::vector<double> loading, idle, loadingFrames, idleFrames, loadingCpu, idleCpu;
    long loadingWaits = 0, idleWaits = 0, loadingPreemptions = 0, idlePreemptions = 0;
    int lostWindows = 0, loads = 0;
    for (auto _ : run) {
        std::atomic<bool> done{false}, failed{false};
        std::vector<double> window, cpu;
        long waits = loop.waits(), preemptions = loop.preemptions();
        loop.startLoad(workspace.archive, done, failed);
        ++loads;
        bool lost = false;
        while (window.size() < 30 || !done) {
            window.push_back(loop.frame());
            cpu.push_back(loop.lastCpu());
            lost |= !loop.tracked();
            // The rest of the frame goes to drawing: the loader runs beside it.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (failed) {
            run.SkipWithError("a load failed");
            break;
        }
        // The frame that sets the new dataset belongs to the load.
        window.push_back(loop.frame());
        cpu.push_back(loop.lastCpu());
        loading.push_back(longestFrames(window));
        loadingCpu.push_back(longestFrames(cpu));
        loadingFrames.insert(loadingFrames.end(), window.begin(), window.end());
        loadingWaits += loop.waits() - waits;
        loadingPreemptions += loop.preemptions() - preemptions;
        const std::size_t frames = window.size();
        loop.dropLoads();
        for (int i = 0; i < 3; ++i) loop.frame();  // the datasets' release, not measured
        window.clear();
        cpu.clear();
        waits = loop.waits();
        preemptions = loop.preemptions();
        while (window.size() < frames) {
            window.push_back(loop.frame());
            cpu.push_back(loop.lastCpu());
            lost |= !loop.tracked();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        idle.push_back(longestFrames(window));
        idleCpu.push_back(longestFrames(cpu));
        idleFrames.insert(idleFrames.end(), window.begin(), window.end());
        idleWaits += loop.waits() - waits;
        idlePreemptions += loop.preemptions() - preemptions;
        lostWindows += lost ? 1 : 0;
        run.SetIterationTime(loading.back());
    }
    ostrel::setDatasetFileSettings(workspace.settings);
    run.counters["longest_loading_us"] = 1e6 * median(loading);
    run.counters["longest_idle_us"] = 1e6 * median(idle);
    run.counters["longest_cpu_loading_us"] = 1e6 * median(loadingCpu);
    run.counters["longest_cpu_idle_us"] = 1e6 * median(idleCpu);
    run.counters["frame_loading_us"] = 1e6 * median(loadingFrames);
    run.counters["frame_idle_us"] = 1e6 * median(idleFrames);
    run.counters["frames"] = static_cast<double>(loadingFrames.size() + idleFrames.size());
    // Per 100 frames: the render thread blocked, or lost its core to another thread.
    const auto per100 = [](long count, std::size_t frames) {
        return frames == 0 ? 0.0 : 100.0 * static_cast<double>(count) / static_cast<double>(frames);
    };
    run.counters["waits_loading"] = per100(loadingWaits, loadingFrames.size());
    run.counters["waits_idle"] = per100(idleWaits, idleFrames.size());
    run.counters["preempted_loading"] = per100(loadingPreemptions, loadingFrames.size());
    run.counters["preempted_idle"] = per100(idlePreemptions, idleFrames.size());
    run.counters["loads"] = loads;
    run.counters["lost_windows"] = lostWindows;
}

void objectCounts(benchmark::internal::Benchmark* b) {
    for (const int count : {1, 5}) b->Arg(count);
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_ObjectTrackingFrame_Ours)->Apply(objectCounts);
BENCHMARK(BM_ObjectTrackingFrame_Eigen)->Apply(objectCounts);
BENCHMARK(BM_RenderLoopWhileLoading)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(40);

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(
        argc, argv,
        [](const std::string&) { return 1.5; },
        [](norvaso::bench::SideRatioReporter& reporter) {
            const std::string loop = "BM_RenderLoopWhileLoading";
            reporter.ratio("longest frames while a map collection loads / without a load",
                           reporter.counter(loop, "longest_loading_us"), reporter.counter(loop, "longest_idle_us"), 1.1);
            // The render thread's own processor time in those frames: what is left of the
            // difference once the frames the scheduler stretched are taken out.
            reporter.ratio("longest frames' processor time while loading / without a load",
                           reporter.counter(loop, "longest_cpu_loading_us"),
                           reporter.counter(loop, "longest_cpu_idle_us"), 0.0);
        });
}
