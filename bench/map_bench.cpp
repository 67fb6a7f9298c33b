// The SLAM map: the user's save (saveMapCollection) and load (the loader) of a map of 100 key
// frames with their 640 x 480 pictures, 10k points and 50k measurements, against `zip -9` and
// `unzip -p` of the same entries, with the longest time tracking waits for the map while the save
// runs (the writer lock's hold) beside them; the same map without pictures through the plain
// binary stream (time and peak heap); and the co-visible key frames of a 200-key-frame map
// against an adjacency-list recount that gives the same answer, in the same run.
//
// Goals: save at most 1.2 times `zip -9` with a lock hold at most 0.1 of it; load at most 1.5
// times `unzip -p`.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <thread>

#include "bench/archive_peer.h"
#include "bench/heap_peak.h"
#include "bench/map_generator.h"
#include "bench/side_ratio_reporter.h"
#include "vision/base/binary_input_stream.h"
#include "vision/base/binary_output_stream.h"
#include "vision/base/free_image_test_user.h"
#include "vision/base/image_test_material.h"
#include "vision/map/container/map.h"
#include "vision/map/container/map_access.h"
#include "vision/map/datasets/dataset_file_settings.h"
#include "vision/map/datasets/falvin_ir_resource_loader.h"

namespace {

using namespace ostrel;

using norvaso::bench::buildMap;

Map& savedMap() {
    static Map* map = [] {
        auto* m = new Map;
        buildMap(*m, 100, 10000, 5);
        return m;
    }();
    return *map;
}

const std::string& savedBytes() {
    static const std::string bytes = [] {
        std::ostringstream out;
        BinaryOutputStream(out) << savedMap();
        return out.str();
    }();
    return bytes;
}

void BM_MapSave(benchmark::State& state) {
    const Map& map = savedMap();
    long long peak = 0;
    for (auto _ : state) {
        const long long before = norvaso::bench::restartHeapPeak();
        std::ostringstream out;
        BinaryOutputStream(out) << map;
        benchmark::DoNotOptimize(out.tellp());
        peak = std::max(peak, norvaso::bench::heapPeak() - before);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(savedBytes().size()));
    state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
}
BENCHMARK(BM_MapSave)->Unit(benchmark::kMillisecond);

template <bool events>
void loadMap(benchmark::State& state) {
    const std::string& bytes = savedBytes();
    long long peak = 0;
    for (auto _ : state) {
        std::istringstream in(bytes);
        const long long before = norvaso::bench::restartHeapPeak();
        {
            BinaryInputStream stream(in);
            Map map;
            if constexpr (events) {
                map << stream;
            } else {
                stream >> map;
            }
            if (!map.good || map.points.size() != 10000 || map.keyFrames.size() != 100)
                state.SkipWithError("the map did not load");
            peak = std::max(peak, norvaso::bench::heapPeak() - before);
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
    state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
}
void BM_MapLoadTemplate(benchmark::State& state) { loadMap<false>(state); }
void BM_MapLoadEvents(benchmark::State& state) { loadMap<true>(state); }
BENCHMARK(BM_MapLoadTemplate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapLoadEvents)->Unit(benchmark::kMillisecond);

// ---- the user's save and load of a map with pictures ----------------------------------------

namespace fs = std::filesystem;

struct Scene {
    fs::path dir;
    std::shared_ptr<MapCollection> collection = std::make_shared<MapCollection>();
    std::shared_ptr<DatasetBase> dataset = collection;
    std::string path;  // where the user's save puts the file
    norvaso::bench::ArchivePeer peer;

    Scene() {
        std::string pattern = (fs::temp_directory_path() / "map-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
        setDatasetFileSettings({(dir / "saved").string(), {dir.string()}});
        const auto picture = testing::skimagePng("motorcycle_left.png", true);
        if (!picture) {
            std::fprintf(stderr, "python3-skimage's motorcycle_left.png is missing\n");
            std::abort();
        }
        Map& map = (*collection)[collection->expand()];
        buildMap(map, 100, 10000, 5, 0, &*picture);
        map.mapName = "scene";
        path = (dir / "saved" / "scene.nvo").string();
        if (!FalvinIrResourceLoader::saveMapCollection(dataset, path)) std::abort();

        peer = norvaso::bench::makeArchivePeer(path, dir);
        if (std::system(peer.zipCommand.c_str()) != 0) std::abort();
    }
    ~Scene() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

Scene& scene() {
    static Scene* instance = new Scene;
    return *instance;
}

using norvaso::bench::timedByFastestOfThree;

constexpr char kSceneLabel[] = "map of 100 key frames with pictures, 10k points";

void BM_SaveMapCollection_Ours(benchmark::State& state) {
    Scene& s = scene();
    Map& map = (*s.collection)[0];
    double longestWait = 0;
    long long peak = 0;
    for (auto _ : state) {
        // Tracking meanwhile: takes the map's writer again and again and notes how long it waits.
        std::atomic<bool> saving{true};
        std::thread tracking([&] {
            while (saving.load()) {
                const auto start = std::chrono::steady_clock::now();
                { MapWriter writer(map); }
                const double waited =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                longestWait = std::max(longestWait, waited);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        const long long before = norvaso::bench::restartHeapPeak();
        if (!FalvinIrResourceLoader::saveMapCollection(s.dataset, s.path)) state.SkipWithError("the save failed");
        peak = std::max(peak, norvaso::bench::heapPeak() - before);
        saving = false;
        tracking.join();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.peer.entryBytes));
    state.counters["lock_hold_ms"] = longestWait;
    state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
    state.SetLabel(kSceneLabel);
}
BENCHMARK(BM_SaveMapCollection_Ours)->Apply(timedByFastestOfThree);

void BM_SaveMapCollection_Zip9(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state)
        if (std::system(s.peer.zipCommand.c_str()) != 0) state.SkipWithError("zip failed");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.peer.entryBytes));
    state.SetLabel(kSceneLabel);
}
BENCHMARK(BM_SaveMapCollection_Zip9)->Apply(timedByFastestOfThree);

void BM_LoadMapCollection_Ours(benchmark::State& state) {
    Scene& s = scene();
    long long peak = 0;
    for (auto _ : state) {
        std::shared_ptr<DatasetBase> loaded;
        const long long before = norvaso::bench::restartHeapPeak();
        if (!FalvinIrResourceLoader::loadMapCollection(s.path, loaded) || !loaded->isGood() ||
            dynamic_cast<MapCollection&>(*loaded)[0].keyFrames.size() != 100) {
            state.SkipWithError("the collection did not load");
            break;  // the timer must not be paused once an error is set: the library aborts
        }
        peak = std::max(peak, norvaso::bench::heapPeak() - before);
        // Loading ends with the collection in memory; taking it down again is not part of it.
        state.PauseTiming();
        loaded.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.peer.entryBytes));
    state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
    state.SetLabel(kSceneLabel);
}
BENCHMARK(BM_LoadMapCollection_Ours)->Apply(timedByFastestOfThree);

void BM_LoadMapCollection_Unzip(benchmark::State& state) {
    Scene& s = scene();
    const std::string command = "unzip -p '" + s.peer.archive + "' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("unzip failed");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.peer.entryBytes));
    state.SetLabel(kSceneLabel);
}
BENCHMARK(BM_LoadMapCollection_Unzip)->Apply(timedByFastestOfThree);

// ---- co-visible key frames ----------------------------------------------------------------

struct CovisibilityCase {
    Map map;
    // The peer's adjacency lists: per key frame its points, per point its key frames (positions
    // in keyFrames).
    std::vector<std::vector<int>> pointsOfFrame;
    std::vector<std::vector<int>> framesOfPoint;
};

CovisibilityCase& covisibilityCase() {
    static CovisibilityCase* c = [] {
        auto* result = new CovisibilityCase;
        buildMap(result->map, 200, 10000, 5);
        const auto& frames = result->map.keyFrames;
        result->pointsOfFrame.resize(frames.size());
        std::map<const void*, int> pointIds;
        for (const auto& [point, measured] : result->map.mapFramePoints.inverseMap) {
            const int id = static_cast<int>(pointIds.size());
            pointIds[point.get()] = id;
            result->framesOfPoint.emplace_back();
            for (const auto& [frame, unused] : measured) {
                const int position = static_cast<int>(std::find(frames.begin(), frames.end(), frame) - frames.begin());
                result->framesOfPoint.back().push_back(position);
                result->pointsOfFrame[position].push_back(id);
            }
        }
        return result;
    }();
    return *c;
}

constexpr unsigned long kNeighbours = 10;

void BM_CoVisibleKeyFrames_Ours(benchmark::State& state) {
    CovisibilityCase& c = covisibilityCase();
    std::size_t frame = 0;
    for (auto _ : state) {
        auto result = c.map.getCoVisibleKeyFrames(c.map.keyFrames[frame], kNeighbours, false);
        benchmark::DoNotOptimize(result.data());
        frame = (frame + 1) % c.map.keyFrames.size();
    }
    state.SetLabel("200 key frames, 10 neighbours");
}
BENCHMARK(BM_CoVisibleKeyFrames_Ours);

// Counts the shared points of one key frame from the adjacency lists and keeps the best ten.
std::vector<int> recountNeighbours(const CovisibilityCase& c, int frame, std::vector<int>& counts) {
    std::fill(counts.begin(), counts.end(), 0);
    for (const int point : c.pointsOfFrame[frame])
        for (const int other : c.framesOfPoint[point])
            if (other != frame) ++counts[other];
    std::vector<int> order;
    for (int i = 0; i < static_cast<int>(counts.size()); ++i)
        if (counts[i] > 0) order.push_back(i);
    const std::size_t kept = std::min<std::size_t>(kNeighbours, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(),
                      [&](int a, int b) { return counts[a] > counts[b]; });
    order.resize(kept);
    return order;
}

void BM_CoVisibleKeyFrames_AdjacencyRecount(benchmark::State& state) {
    CovisibilityCase& c = covisibilityCase();
    std::vector<int> counts(c.map.keyFrames.size());
    // Same answer: the counts of the neighbours agree with the graph's for every key frame.
    for (int frame = 0; frame < static_cast<int>(c.map.keyFrames.size()); ++frame) {
        const auto ours = c.map.getCoVisibleKeyFrames(c.map.keyFrames[frame], kNeighbours, false);
        const auto theirs = recountNeighbours(c, frame, counts);
        std::vector<int> a, b;
        for (const int i : theirs) b.push_back(counts[i]);
        recountNeighbours(c, frame, counts);
        for (const KeyFrame& k : ours) {
            const auto position = std::find(c.map.keyFrames.begin(), c.map.keyFrames.end(), k) - c.map.keyFrames.begin();
            a.push_back(counts[position]);
        }
        if (a != b) {
            state.SkipWithError("the recount disagrees with the covisibility graph");
            return;
        }
    }
    int frame = 0;
    for (auto _ : state) {
        auto result = recountNeighbours(c, frame, counts);
        benchmark::DoNotOptimize(result.data());
        frame = (frame + 1) % static_cast<int>(c.map.keyFrames.size());
    }
    state.SetLabel("200 key frames, 10 neighbours");
}
BENCHMARK(BM_CoVisibleKeyFrames_AdjacencyRecount);

}  // namespace

int main(int argc, char** argv) {
    // Key frames store their level images through the image library.
    const ostrel::testing::FreeImageUser imageLibrary;
    // The co-visible query and the plain stream figures are shown only.
    return norvaso::bench::runWithSideRatios(
        argc, argv,
        [](const std::string& kernel) {
            if (kernel == "SaveMapCollection") return 1.2;
            if (kernel == "LoadMapCollection") return 1.5;
            return 0.0;
        },
        [](norvaso::bench::SideRatioReporter& r) {
            r.ratio("lock hold during the save / zip -9 " + std::string(kSceneLabel),
                    r.counter("BM_SaveMapCollection_Ours", "lock_hold_ms"), r.time("BM_SaveMapCollection_Zip9"), 0.1);
            char line[200];
            std::snprintf(line, sizeof line,
                          "%s: %.1f MB of entry bytes; save: lock hold %.1f ms, peak heap %.1f MB; load: peak heap "
                          "%.1f MB",
                          kSceneLabel, static_cast<double>(scene().peer.entryBytes) / 1048576.0,
                          r.counter("BM_SaveMapCollection_Ours", "lock_hold_ms"),
                          r.counter("BM_SaveMapCollection_Ours", "peak_MB"),
                          r.counter("BM_LoadMapCollection_Ours", "peak_MB"));
            r.note(line);
            std::snprintf(line, sizeof line, "map of 100 key frames, 10000 points, 50000 measurements: %.1f MB stored",
                          static_cast<double>(savedBytes().size()) / 1048576.0);
            r.note(line);
            for (const char* name : {"BM_MapSave", "BM_MapLoadTemplate", "BM_MapLoadEvents"}) {
                std::snprintf(line, sizeof line, "%s: %.1f ms, peak heap %.1f MB", name, r.time(name),
                              r.counter(name, "peak_MB"));
                r.note(line);
            }
        });
}
