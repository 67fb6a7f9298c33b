// The SLAM map: saving and loading a map of 100 key frames and 10k points through the binary
// stream (time and peak heap), and the co-visible key frames of a 200-key-frame map against an
// adjacency-list recount that gives the same answer, in the same run.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "bench/heap_peak.h"
#include "bench/map_generator.h"
#include "bench/side_ratio_reporter.h"
#include "vision/base/binary_input_stream.h"
#include "vision/base/binary_output_stream.h"
#include "vision/base/free_image_test_user.h"
#include "vision/map/container/map.h"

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
    // The task sets no goal: the ratio of the co-visible query and the save and load figures
    // are shown only.
    return norvaso::bench::runWithSideRatios(
        argc, argv, [](const std::string&) { return 0.0; },
        [](norvaso::bench::SideRatioReporter& r) {
            char line[200];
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
