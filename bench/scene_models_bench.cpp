// Model archives, all on the same 50 MB archive (the skinned model beside 48 MiB of random
// bytes, made by testdata/scene/models/make_archives.py --bench) or the skinned model's own:
//  - Unpack: the archive loader from start to its loaded report, against `unzip -q` of the same
//    archive into a fresh folder (wall-clock, fastest of three; goal: at most 1.2x).
//  - CachedModel: a model of an archive already unpacked, answered loaded by the model cache,
//    against one hash-map lookup and the listener call (goal: at most 5x).
//  - SkinnedToInitialised: the skinned model's archive through the cache into a model, its
//    render-core model and first instance on the no-op GL table until the model is initialised,
//    against ZipManager plus SceneInitializer::load of the same archive (goal: at most 1.3x).
//    Shown beside it: the loader alone on that archive against ZipManager on the calling thread;
//    the difference is the handing over to and from the loader's thread, which a loaded machine
//    makes slow (real time: the work is on other threads).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "engine3d/base/vector3.h"
#include "engine3d/core/loading/scene_initializer.h"
#include "engine3d/core/scene/node.h"
#include "render/scene/scene_testing.h"
#include "scene/media/model.h"
#include "scene/media/model_archives_testing.h"
#include "scene/media/model_cache.h"
#include "scene/media/nv3_model_loader.h"
#include "scene/testing/scene_fakes.h"
#include "sdk/foundation/logger.h"
#include "sdk/foundation/zip_manager.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace norvaso::sdk_core;

const fs::path& archives() {
    static const fs::path folder = testing::modelArchives(false, true);
    return folder;
}

void timedByFastestOfThree(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

// One outcome of a loader or the cache.
class Waiter : public ModelLoaderListener {
public:
    void modelLoaded(const std::string&) override { set(true); }
    void errorLoading(const std::string&, const std::string&) override { set(false); }
    bool wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return answered_; });
        answered_ = false;
        return loaded_;
    }

private:
    void set(bool loaded) {
        std::lock_guard<std::mutex> lock(mutex_);
        loaded_ = loaded;
        answered_ = true;
        done_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable done_;
    bool answered_ = false;
    bool loaded_ = false;
};

void BM_Unpack_Ours(benchmark::State& state) {
    const std::string archive = (archives() / "bench.nv3").string();
    norvaso::testing::TempDir tmp;
    Waiter waiter;
    int n = 0;
    for (auto _ : state) {
        const std::string folder = (tmp / std::to_string(n++)).string() + "/";
        fs::create_directories(folder);
        Nv3ModelLoader loader(archive, folder, waiter);
        loader.load();
        if (!waiter.wait()) state.SkipWithError("the archive did not load");
        state.PauseTiming();
        fs::remove_all(folder);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Unpack_Ours)->Apply(timedByFastestOfThree)->Iterations(3);

void BM_Unpack_Unzip(benchmark::State& state) {
    const std::string archive = (archives() / "bench.nv3").string();
    norvaso::testing::TempDir tmp;
    int n = 0;
    for (auto _ : state) {
        const std::string folder = (tmp / std::to_string(n++)).string();
        if (std::system(("unzip -q '" + archive + "' -d '" + folder + "'").c_str()) != 0) {
            state.SkipWithError("unzip failed");
        }
        state.PauseTiming();
        fs::remove_all(folder);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Unpack_Unzip)->Apply(timedByFastestOfThree)->Iterations(3);

// The skinned model's archive alone: the loader to its report against ZipManager on the calling
// thread (shown, no goal: where the SkinnedToInitialised time goes).
void BM_UnpackSkinned_Ours(benchmark::State& state) {
    const std::string archive = (archives() / "skinned.nv3").string();
    norvaso::testing::TempDir tmp;
    Waiter waiter;
    int n = 0;
    for (auto _ : state) {
        const std::string folder = (tmp / std::to_string(n++)).string() + "/";
        fs::create_directories(folder);
        Nv3ModelLoader loader(archive, folder, waiter);
        loader.load();
        if (!waiter.wait()) state.SkipWithError("the archive did not load");
    }
}
BENCHMARK(BM_UnpackSkinned_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnpackSkinned_ZipManager(benchmark::State& state) {
    const std::string archive = (archives() / "skinned.nv3").string();
    norvaso::testing::TempDir tmp;
    int n = 0;
    for (auto _ : state) {
        const std::string folder = (tmp / std::to_string(n++)).string();
        norvaso::common_code::ZipManager zip;
        if (!zip.openFile(archive.c_str()) || !zip.unzipFile(folder.c_str(), true)) state.SkipWithError("unzip failed");
    }
}
BENCHMARK(BM_UnpackSkinned_ZipManager)->Unit(benchmark::kMillisecond)->UseRealTime();

class CountingListener : public ModelLoaderListener {
public:
    void modelLoaded(const std::string& folder) override { bytes += folder.size(); }
    void errorLoading(const std::string&, const std::string&) override {}
    size_t bytes = 0;
};

// Two archives in the cache, asked for in turn, so that each lookup hashes its key.
void BM_CachedModel_Ours(benchmark::State& state) {
    norvaso::testing::TempDir tmp;
    ModelCache cache(nullptr, tmp.str());
    const std::string keys[2] = {(archives() / "box_v0.nv3").string(), (archives() / "box_v4.nv3").string()};
    for (const std::string& key : keys) {
        Waiter first;
        cache.loadModel(key, tmp.str(), first);
        if (!first.wait()) state.SkipWithError("the archive did not load");
    }
    CountingListener listener;
    // A model keeps its temporary directory; the request passes it by reference.
    const std::string temporaryDirectory = tmp.str();
    unsigned i = 0;
    for (auto _ : state) cache.loadModel(keys[i++ & 1], temporaryDirectory, listener);
    benchmark::DoNotOptimize(listener.bytes);
}
BENCHMARK(BM_CachedModel_Ours);

void BM_CachedModel_HashMap(benchmark::State& state) {
    std::unordered_map<std::string, std::string> folders;
    const std::string keys[2] = {(archives() / "box_v0.nv3").string(), (archives() / "box_v4.nv3").string()};
    folders[keys[0]] = "/tmp/models/1234567890123456789/";
    folders[keys[1]] = "/tmp/models/9876543210987654321/";
    CountingListener counting;
    ModelLoaderListener* listener = &counting;
    benchmark::DoNotOptimize(listener);
    unsigned i = 0;
    for (auto _ : state) {
        const auto found = folders.find(keys[i++ & 1]);
        if (found != folders.end()) listener->modelLoaded(found->second);
    }
    benchmark::DoNotOptimize(counting.bytes);
}
BENCHMARK(BM_CachedModel_HashMap);

// A model that reports when it is initialised.
struct InitialisedWaiter : ModelStateListener {
    void modelLoaded(AnimatableModel&) override { set(1); }
    void modelFullyInitialized(AnimatableModel&) override { set(2); }
    void modelFailedToInitialize(AnimatableModel&, const std::string&) override { set(-1); }
    int waitFor(int wanted) {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return state == wanted || state < 0; });
        return state;
    }
    void set(int value) {
        std::lock_guard<std::mutex> lock(mutex);
        state = value;
        done.notify_all();
    }
    std::mutex mutex;
    std::condition_variable done;
    int state = 0;
};

// Where the time goes: unpacking to loaded, and the frame that makes the first instance.
void reportPhases(benchmark::State& state, double loadMs, double frameMs) {
    state.counters["load_ms"] = loadMs / state.iterations();
    state.counters["frame_ms"] = frameMs / state.iterations();
}

void BM_SkinnedToInitialised_Ours(benchmark::State& state) {
    norvaso::sdk_render_core::testing::CoreHarness render(128, 96, "", norvaso::sdk_render_core::testing::CoreHarness::Gl::NoOp);
    testing::SceneHarness scene;
    norvaso::testing::TempDir tmp;
    ModelCache cache(&scene.engine(), tmp.str());
    const fs::path archive = archives() / "skinned.nv3";
    int n = 0;
    double ms = 0;
    double loadMs = 0, frameMs = 0;
    for (auto _ : state) {
        // Another archive file each time: another cache key, unpacked anew.
        state.PauseTiming();
        const fs::path copy = tmp / ("skinned" + std::to_string(n++) + ".nv3");
        fs::copy_file(archive, copy);
        state.ResumeTiming();
        auto model = std::make_unique<Model>(true, false, DrawableTriggers{}, scene.engine(), *render.core, "",
                                             false, false, false, &cache);
        InitialisedWaiter waiter;
        model->addObserver(waiter);
        const auto t0 = std::chrono::steady_clock::now();
        model->load(copy.string(), tmp.str());
        if (waiter.waitFor(1) != 1) state.SkipWithError("the model did not load");
        const auto t1 = std::chrono::steady_clock::now();
        loadMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
        {
            EngineLockGuard lock(scene.engine());
            model->createArRenderableInstance(1, norvaso::sdk_render_core::RenderableInstance::WORLD_PLACED,
                                              nullptr, 0);
            render.frameAt(ms += 16);
        }
        if (!model->isInitialized()) state.SkipWithError("the model was not initialised");
        frameMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t1).count();
        state.PauseTiming();
        model->removeObserver(waiter);
        model.reset();
        render.frameAt(ms += 16);
        state.ResumeTiming();
    }
    reportPhases(state, loadMs, frameMs);
}
BENCHMARK(BM_SkinnedToInitialised_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SkinnedToInitialised_ZipAndSceneLoad(benchmark::State& state) {
    norvaso::sdk_render_core::testing::CoreHarness render(128, 96, "", norvaso::sdk_render_core::testing::CoreHarness::Gl::NoOp);
    norvaso::testing::TempDir tmp;
    const std::string archive = (archives() / "skinned.nv3").string();
    int n = 0;
    for (auto _ : state) {
        const std::string folder = (tmp / std::to_string(n++)).string();
        norvaso::common_code::ZipManager zip;
        if (!zip.openFile(archive.c_str()) || !zip.unzipFile(folder.c_str(), true)) {
            state.SkipWithError("unzip failed");
        }
        gameplay::Vector3 ambient;
        gameplay::Node* root = gameplay::SceneInitializer::load((folder + "/model/").c_str(), nullptr, &ambient);
        if (root == nullptr) state.SkipWithError("no scene");
        else root->release();
    }
}
BENCHMARK(BM_SkinnedToInitialised_ZipAndSceneLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

double goalOf(const std::string& kernel) {
    if (kernel == "Unpack") return 1.2;
    if (kernel == "UnpackSkinned") return 0.0;
    if (kernel == "CachedModel") return 5.0;
    return 1.3;
}

}  // namespace

int main(int argc, char** argv) {
    norvaso::common_code::Logger::setParams(0);
    return norvaso::bench::runWithSideRatios(argc, argv, goalOf);
}
