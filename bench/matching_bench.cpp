// Descriptor matching, which runs on every frame: Hamming distances of single pairs (as the
// random forest calls them) and the brute-force two-nearest matcher of 512 query descriptors
// against 500 train descriptors, both for 256- and 512-bit descriptors, against OpenCV's
// cv::hal::normHamming and cv::BFMatcher(NORM_HAMMING).knnMatch(k = 2) on the same random
// descriptors. Everything runs on one thread.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "vision/base/layer.h"
#include "vision/compute/hamming/hamming_distance.h"
#include "vision/recognition/bf_matcher.h"

#if defined(NORVASO_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/core/hal/hal.hpp>
#include <opencv2/features2d.hpp>
#endif

namespace {

constexpr int kQueries = 512, kTrain = 500;

ostrel::Layer<unsigned char> randomTable(int bytes, int rows, unsigned seed) {
    ostrel::Layer<unsigned char> layer(bytes, rows, nullptr, ostrel::FrameColorSpaceGreyscale);
    std::mt19937 random(seed);
    for (int i = 0; i < bytes * rows; ++i) layer.data[i] = static_cast<unsigned char>(random());
    return layer;
}

const ostrel::Layer<unsigned char>& queries(int bytes) {
    static const ostrel::Layer<unsigned char> q32 = randomTable(32, kQueries, 1), q64 = randomTable(64, kQueries, 2);
    return bytes == 32 ? q32 : q64;
}

const ostrel::Layer<unsigned char>& train(int bytes) {
    static const ostrel::Layer<unsigned char> t32 = randomTable(32, kTrain, 3), t64 = randomTable(64, kTrain, 4);
    return bytes == 32 ? t32 : t64;
}

void label(benchmark::State& state, int bytes, bool matcher) {
    state.SetLabel(matcher ? std::to_string(kQueries) + "x" + std::to_string(kTrain) + "x" + std::to_string(bytes)
                           : std::to_string(bytes) + "B");
}

// One query against every train row, one call per pair.
template <int Bytes>
void BM_HammingPairs_Ours(benchmark::State& state) {
    const auto& q = queries(Bytes);
    const auto& t = train(Bytes);
    for (auto _ : state) {
        std::uint32_t sum = 0;
        for (int r = 0; r < kTrain; ++r) {
            const unsigned char* row = t.data + static_cast<std::ptrdiff_t>(Bytes) * r;
            sum += Bytes == 32 ? cmp::hamming_distance_256(q.data, row) : cmp::hamming_distance_512(q.data, row);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kTrain);
    label(state, Bytes, false);
}

template <int Bytes>
void BM_KnnMatch_Ours(benchmark::State& state) {
    const ostrel::BFMatcher matcher;
    std::vector<std::vector<ostrel::Match>> lists;
    for (auto _ : state) {
        lists.clear();
        matcher.knnMatch(queries(Bytes), train(Bytes), lists, 2);
        benchmark::DoNotOptimize(lists.data());
    }
    state.SetItemsProcessed(state.iterations() * kQueries * kTrain);
    label(state, Bytes, true);
}

BENCHMARK(BM_HammingPairs_Ours<32>)->Name("BM_HammingPairs256_Ours/0");
BENCHMARK(BM_HammingPairs_Ours<64>)->Name("BM_HammingPairs512_Ours/0");
BENCHMARK(BM_KnnMatch_Ours<32>)->Name("BM_KnnMatch256_Ours/0");
BENCHMARK(BM_KnnMatch_Ours<64>)->Name("BM_KnnMatch512_Ours/0");

#if defined(NORVASO_HAVE_OPENCV)
cv::Mat matOf(const ostrel::Layer<unsigned char>& layer) {
    return cv::Mat(layer.height, layer.width, CV_8U, layer.data, static_cast<std::size_t>(layer.stride));
}

template <int Bytes>
void BM_HammingPairs_OpenCV(benchmark::State& state) {
    const auto& q = queries(Bytes);
    const auto& t = train(Bytes);
    for (auto _ : state) {
        int sum = 0;
        for (int r = 0; r < kTrain; ++r) sum += cv::hal::normHamming(q.data, t.data + static_cast<std::ptrdiff_t>(Bytes) * r, Bytes);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kTrain);
    label(state, Bytes, false);
}

template <int Bytes>
void BM_KnnMatch_OpenCV(benchmark::State& state) {
    const cv::Mat q = matOf(queries(Bytes)), t = matOf(train(Bytes));
    cv::BFMatcher matcher(cv::NORM_HAMMING);
    std::vector<std::vector<cv::DMatch>> lists;
    for (auto _ : state) {
        lists.clear();
        matcher.knnMatch(q, t, lists, 2);
        benchmark::DoNotOptimize(lists.data());
    }
    state.SetItemsProcessed(state.iterations() * kQueries * kTrain);
    label(state, Bytes, true);
}

BENCHMARK(BM_HammingPairs_OpenCV<32>)->Name("BM_HammingPairs256_OpenCV/0");
BENCHMARK(BM_HammingPairs_OpenCV<64>)->Name("BM_HammingPairs512_OpenCV/0");
BENCHMARK(BM_KnnMatch_OpenCV<32>)->Name("BM_KnnMatch256_OpenCV/0");
BENCHMARK(BM_KnnMatch_OpenCV<64>)->Name("BM_KnnMatch512_OpenCV/0");
#endif

}  // namespace

int main(int argc, char** argv) {
#if defined(NORVASO_HAVE_OPENCV)
    cv::setNumThreads(1);
#endif
    // The matcher's goal leaves room for its simpler kernels; single pairs only have to keep up.
    return norvaso::bench::runWithSideRatios(argc, argv, [](const std::string& kernel) {
        return kernel.rfind("KnnMatch", 0) == 0 ? 0.8 : 1.0;
    });
}
