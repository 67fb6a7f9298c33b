// The random forest that votes for image targets on every recognition run, against FLANN's
// hierarchical-clustering index for Hamming distances on the same ORB descriptors:
//   Classify: 512 query descriptors of a camera frame voting over 16 trees of a 100-target
//             forest (python3-skimage pictures cut into 100 targets; the frame is the right view
//             of the stereo motorcycle pair, whose left view is among the targets), against
//             FLANN's one-nearest search of the same queries at the fewest checks that reach
//             at least our recall@1. Both recalls are printed (recall@1: the share of queries
//             whose brute-force nearest distance is found).
//   Build:    the forest's 16 trees over 10k and 50k descriptors against FLANN's index.
// Everything runs on one thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "vision/base/image_test_material.h"
#include "vision/base/level.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/compute/engine/random_generator.h"
#include "vision/recognition/random_forest.h"
#include "vision/recognition/target_forest.h"

#if defined(NORVASO_HAVE_FLANN)
#include <flann/flann.hpp>
#endif

namespace {

using Words = std::vector<unsigned>;

constexpr int kTargets = 100, kQueries = 512, kTrees = 16;

ostrel::Layer<unsigned char> orb(const ostrel::Image<unsigned char>& image, int budget) {
    std::vector<ostrel::Level> levels(4);
    for (std::size_t i = 1; i < levels.size(); ++i) levels[i].subSampling = ostrel::SubSampling::Half;
    std::vector<ostrel::InterestPoint> points;
    ostrel::Layer<unsigned char> descriptors;
    std::vector<int> thresholds = {20, 20, 20, 20};
    cmp::ComputeEngine::get_instance()->orb_recognition(false, image, levels, points, descriptors, {5, 5, 2, 2},
                                                        thresholds, budget, nullptr, nullptr, cmp::FunctionType::ANY,
                                                        false, false);
    return descriptors;
}

// The descriptors as the forest stores them and as FLANN reads them (the same bytes).
struct Material {
    std::vector<Words> targets;  // one image per target
    Words store;                 // all targets' descriptors
    Words pool;                  // descriptors for the build runs (at least 50k)
    Words query;                 // 512 descriptors of the frame
    std::vector<unsigned> nearest;  // brute-force nearest distance of each query
};

const Material& material() {
    static const Material m = [] {
        Material out;
        const char* names[] = {"astronaut.png", "camera.png", "coffee.png",  "chelsea.png",
                               "coins.png",     "page.png",   "brick.png",   "grass.png",
                               "gravel.png",    "horse.png",  "motorcycle_left.png", "ihc.png"};
        std::vector<ostrel::Image<unsigned char>> pictures;
        for (const char* name : names) {
            auto picture = ostrel::testing::skimagePng(name, true);
            if (!picture) {
                std::fprintf(stderr, "python3-skimage's %s is missing\n", name);
                std::exit(1);
            }
            pictures.push_back(*picture);
        }
        // Targets: 256 x 256 cuts of the pictures on a grid, the motorcycle's first.
        std::vector<Words> cuts;
        for (int step : {128, 64}) {
            for (std::size_t p = pictures.size(); p-- > 0;) {
                const auto& picture = pictures[p];
                for (int y = 0; y + 256 <= picture.height; y += step) {
                    for (int x = 0; x + 256 <= picture.width; x += step) {
                        Words words;
                        ostrel::layer2desc(orb(picture.subImage(x, y, 256, 256, 1), 500), words);
                        if (words.size() >= 8 * 50) cuts.push_back(std::move(words));
                    }
                }
            }
        }
        for (const Words& cut : cuts) {
            if (out.targets.size() < kTargets) {
                out.targets.push_back(cut);
                out.store.insert(out.store.end(), cut.begin(), cut.end());
            }
            out.pool.insert(out.pool.end(), cut.begin(), cut.end());
        }
        auto right = ostrel::testing::skimagePng("motorcycle_right.png", true);
        ostrel::layer2desc(orb(right->subImage(50, 10, 640, 480, 1), kQueries), out.query);
        out.query.resize(std::min<std::size_t>(out.query.size(), 8 * kQueries));
        for (std::size_t q = 0; q < out.query.size() / 8; ++q) {
            unsigned best = ~0u;
            for (std::size_t s = 0; s < out.store.size() / 8; ++s) {
                unsigned d = 0;
                for (int w = 0; w < 8; ++w) d += static_cast<unsigned>(std::popcount(out.query[8 * q + w] ^ out.store[8 * s + w]));
                best = std::min(best, d);
            }
            out.nearest.push_back(best);
        }
        std::printf("%zu targets, %zu descriptors, %zu queries; %zu descriptors for the build runs\n",
                    out.targets.size(), out.store.size() / 8, out.query.size() / 8, out.pool.size() / 8);
        return out;
    }();
    return m;
}

const ostrel::RandomForest& forest() {
    static const ostrel::RandomForest built = [] {
        NVRandGen::_engine.seed(1);
        return ostrel::RandomForest(material().targets, ostrel::DescriptorWords256, kTrees, 1000);
    }();
    return built;
}

double forestRecall() {
    const Material& m = material();
    std::size_t found = 0;
    for (unsigned q = 0; q < m.nearest.size(); ++q) {
        unsigned best = ~0u;
        for (unsigned t = 0; t < kTrees; ++t) {
            unsigned index, distance;
            forest().random_tree_search(t, m.query, q, index, distance, 1.0f);
            if (index != ostrel::RandomForest::nullIndex) best = std::min(best, distance);
        }
        found += best == m.nearest[q];
    }
    return static_cast<double>(found) / static_cast<double>(m.nearest.size());
}

void BM_Classify_Ours(benchmark::State& state) {
    const Material& m = material();
    const ostrel::RandomForest& index = forest();
    std::vector<unsigned> votes;
    for (auto _ : state) {
        votes.clear();
        index.classify(m.query, votes, kTrees);
        benchmark::DoNotOptimize(votes.data());
    }
    state.counters["recall@1"] = forestRecall();
    state.SetLabel(std::to_string(m.query.size() / 8) + "x16 over " + std::to_string(m.targets.size()) + " targets");
}
BENCHMARK(BM_Classify_Ours)->Name("BM_Classify_Ours/0")->Unit(benchmark::kMicrosecond);

void BM_Build_Ours(benchmark::State& state) {
    const Material& m = material();
    const auto count = static_cast<std::size_t>(state.range(0));
    if (m.pool.size() < 8 * count) {
        state.SkipWithError("not enough descriptors");
        return;
    }
    Words words(m.pool.begin(), m.pool.begin() + static_cast<std::ptrdiff_t>(8 * count));
    std::vector<unsigned> split = {static_cast<unsigned>(count)};
    for (auto _ : state) {
        ostrel::RandomForest built(words, static_cast<unsigned>(count), ostrel::DescriptorWords256, kTrees, split, 1000);
        benchmark::DoNotOptimize(built.getForest().data());
    }
    state.SetLabel(std::to_string(count));
}
BENCHMARK(BM_Build_Ours)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

#if defined(NORVASO_HAVE_FLANN)
using FlannIndex = flann::Index<flann::Hamming<unsigned char>>;

flann::Matrix<unsigned char> bytesOf(const Words& words) {
    return flann::Matrix<unsigned char>(reinterpret_cast<unsigned char*>(const_cast<unsigned*>(words.data())),
                                        words.size() / 8, 32);
}

// FLANN's index with its default hierarchical-clustering parameters.
flann::HierarchicalClusteringIndexParams flannParams() { return flann::HierarchicalClusteringIndexParams(); }

FlannIndex& flannIndex() {
    static FlannIndex* index = [] {
        auto* built = new FlannIndex(bytesOf(material().store), flannParams());
        built->buildIndex();
        return built;
    }();
    return *index;
}

double flannRecall(int checks) {
    const Material& m = material();
    const std::size_t n = m.nearest.size();
    std::vector<size_t> indices(n);
    std::vector<unsigned> distances(n);
    flann::Matrix<size_t> indexMatrix(indices.data(), n, 1);
    flann::Matrix<unsigned> distanceMatrix(distances.data(), n, 1);
    flannIndex().knnSearch(bytesOf(m.query), indexMatrix, distanceMatrix, 1, flann::SearchParams(checks));
    std::size_t found = 0;
    for (std::size_t q = 0; q < n; ++q) found += distances[q] == m.nearest[q];
    return static_cast<double>(found) / static_cast<double>(n);
}

// The fewest checks (of a doubling ladder) at which FLANN finds at least our recall.
int flannChecks() {
    static const int checks = [] {
        const double ours = forestRecall();
        int chosen = 16;
        for (; chosen < 65536 && flannRecall(chosen) < ours; chosen *= 2) {
        }
        std::printf("recall@1: forest %.3f, FLANN %.3f at %d checks\n", ours, flannRecall(chosen), chosen);
        return chosen;
    }();
    return checks;
}

void BM_Classify_FLANN(benchmark::State& state) {
    const Material& m = material();
    const int checks = flannChecks();
    const std::size_t n = m.query.size() / 8;
    std::vector<size_t> indices(n);
    std::vector<unsigned> distances(n);
    flann::Matrix<size_t> indexMatrix(indices.data(), n, 1);
    flann::Matrix<unsigned> distanceMatrix(distances.data(), n, 1);
    const flann::Matrix<unsigned char> queries = bytesOf(m.query);
    for (auto _ : state) {
        flannIndex().knnSearch(queries, indexMatrix, distanceMatrix, 1, flann::SearchParams(checks));
        benchmark::DoNotOptimize(indices.data());
    }
    state.counters["recall@1"] = flannRecall(checks);
    state.counters["checks"] = checks;
    state.SetLabel(std::to_string(n) + "x16 over " + std::to_string(m.targets.size()) + " targets");
}
BENCHMARK(BM_Classify_FLANN)->Name("BM_Classify_FLANN/0")->Unit(benchmark::kMicrosecond);

void BM_Build_FLANN(benchmark::State& state) {
    const Material& m = material();
    const auto count = static_cast<std::size_t>(state.range(0));
    if (m.pool.size() < 8 * count) {
        state.SkipWithError("not enough descriptors");
        return;
    }
    const Words words(m.pool.begin(), m.pool.begin() + static_cast<std::ptrdiff_t>(8 * count));
    for (auto _ : state) {
        FlannIndex index(bytesOf(words), flannParams());
        index.buildIndex();
        benchmark::DoNotOptimize(&index);
    }
    state.SetLabel(std::to_string(count));
}
BENCHMARK(BM_Build_FLANN)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
#if !defined(NORVASO_HAVE_FLANN)
    std::printf("FLANN not found: the forest runs without its peer (scripts/install-deps --bench)\n");
#endif
    return norvaso::bench::runWithSideRatios(argc, argv);
}
