// The per-frame work of a key frame and of spatial matching, on a real picture (python3-skimage's
// motorcycle; 1920 x 1080 is a 640 x 360 crop with every pixel repeated 3 x 3):
//  - KeyFrameFeatures: calculateDescriptorsWithPyramid (4 halving levels, 700 features, the
//    whole frame) against OpenCV's ORB detect-and-compute with the same budget and levels on
//    one thread. Goal: at most 1.0.
//  - SpatialMatch: matchSpatially of 500 tracking points (features of a crop moved by (3, 4)
//    pixels, predicted 2 pixels off, each with three measured descriptors) against the 1,000
//    features of a key frame, radius 12, against OpenCV's brute-force Hamming matcher on the same
//    sets: once with a mask that allows each point the features of its search circle (the fair
//    peer: the same pairs are allowed) and once over all pairs. Goal: below 1 ms; the ratios are
//    shown.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "vision/base/image_test_material.h"
#include "vision/map/key_frame.h"
#include "vision/recognition/spatial/spatial_knn_matcher.h"

#if defined(NORVASO_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#endif

namespace {

using ostrel::Image;
using ostrel::KeyFrame;

constexpr int kBudget = 700;

const Image<unsigned char>& motorcycle() {
    static const Image<unsigned char> picture = [] {
        auto p = ostrel::testing::skimagePng("motorcycle_left.png", true);
        if (!p) {
            std::fprintf(stderr, "python3-skimage's motorcycle_left.png is missing\n");
            std::exit(1);
        }
        return *p;
    }();
    return picture;
}

Image<unsigned char> picture(int size) {
    return size == 1080 ? motorcycle().subImage(50, 10, 640, 360, 3) : motorcycle().subImage(50, 10, 640, 480, 1);
}

const char* labelOf(int size) { return size == 1080 ? "1920x1080" : "640x480"; }

void BM_KeyFrameFeatures_Ours(benchmark::State& state) {
    const Image<unsigned char> image = picture(static_cast<int>(state.range(0)));
    KeyFrame frame;
    frame.setKfLevelsWithLevel0ImgOnly(image);
    std::vector<int> thresholds = {20, 20, 20, 20};
    const auto extract = [&] {
        frame.calculateDescriptorsWithPyramid(true, 5, kBudget, true, thresholds, ostrel::SubSampling::Half, nullptr,
                                              nullptr, true, -1.0);
    };
    // The thresholds settle from frame to frame, as they do on a camera stream.
    for (int i = 0; i < 40; ++i) extract();
    for (auto _ : state) {
        extract();
        benchmark::DoNotOptimize(frame->featurePoints.data());
    }
    state.counters["features"] = static_cast<double>(frame->featurePoints.size());
    state.SetLabel(labelOf(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_KeyFrameFeatures_Ours)->Arg(480)->Arg(1080)->Unit(benchmark::kMicrosecond);

#if defined(NORVASO_HAVE_OPENCV)
void BM_KeyFrameFeatures_OpenCV(benchmark::State& state) {
    cv::setNumThreads(1);
    const Image<unsigned char> image = picture(static_cast<int>(state.range(0)));
    const cv::Mat mat(image.height, image.width, CV_8UC1, image.data, static_cast<std::size_t>(image.stride));
    cv::Ptr<cv::ORB> orb = cv::ORB::create(kBudget, 2.0f, 4);
    std::vector<cv::KeyPoint> points;
    cv::Mat descriptors;
    for (auto _ : state) {
        orb->detectAndCompute(mat, cv::noArray(), points, descriptors);
        benchmark::DoNotOptimize(descriptors.data);
    }
    state.counters["features"] = static_cast<double>(points.size());
    state.SetLabel(labelOf(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_KeyFrameFeatures_OpenCV)->Arg(480)->Arg(1080)->Unit(benchmark::kMicrosecond);
#endif

// 500 tracking points from a crop moved by (3, 4) pixels and the 1,000 features they are
// matched against.
struct MatchScene {
    KeyFrame frame;
    std::vector<std::shared_ptr<ostrel::SDTrackingPoint>> points;
    int radius = 12;

    MatchScene() {
        const auto keyFrameOf = [](int x, int y, int budget) {
            KeyFrame k;
            k.setKfLevelsWithLevel0ImgOnly(motorcycle().subImage(x, y, 640, 480, 1));
            std::vector<int> thresholds = {12, 12, 12, 12};
            for (int i = 0; i < 30; ++i)
                k.calculateDescriptorsWithPyramid(true, 3, budget, true, thresholds, ostrel::SubSampling::Half,
                                                  nullptr, nullptr, true, -1.0);
            return k;
        };
        frame = keyFrameOf(53, 14, 1000);
        const KeyFrame source = keyFrameOf(50, 10, 500);
        for (const auto& f : source->featurePoints) {
            if (points.size() == 500) break;
            auto p = std::make_shared<ostrel::SDTrackingPoint>();
            p->pixProjected = TooN::makeVector(f->coordsPixel[0] - 1.0f, f->coordsPixel[1] - 6.0f);
            p->sceneLevel = 0;
            for (int m = 0; m < 3; ++m) {
                ostrel::DescriptorWithWorldPos d;
                d.descriptor = f->descriptor;
                d.descriptor[static_cast<std::size_t>(m)] ^= 0x0f;  // three slightly different views
                p->addMeasDescriptor(d);
            }
            points.push_back(p);
        }
    }
};

const MatchScene& matchScene() {
    static const MatchScene scene;
    return scene;
}

void labelMatch(benchmark::State& state, const MatchScene& scene) {
    state.SetLabel("500x1000");
    state.counters["points"] = static_cast<double>(scene.points.size());
    state.counters["features"] = static_cast<double>(scene.frame->featurePoints.size());
}

void BM_SpatialMatch_Ours(benchmark::State& state) {
    const MatchScene& scene = matchScene();
    const ostrel::SpatialKNNMatcher matcher;
    int counts[4] = {};
    for (auto _ : state) {
        matcher.matchSpatially(counts, scene.frame, scene.points, true, scene.radius, 80, 0.9f, true, false, nullptr);
        benchmark::ClobberMemory();
    }
    int found = 0;
    for (const auto& p : scene.points) found += p->found ? 1 : 0;
    state.counters["found"] = found;
    labelMatch(state, scene);
}
BENCHMARK(BM_SpatialMatch_Ours)->Unit(benchmark::kMicrosecond);

#if defined(NORVASO_HAVE_OPENCV)
// The same queries (three per point) and features as OpenCV tables.
struct OpenCVSets {
    cv::Mat queries, train, mask;
    OpenCVSets() {
        const MatchScene& scene = matchScene();
        const auto& features = scene.frame->featurePoints;
        train.create(static_cast<int>(features.size()), 32, CV_8UC1);
        for (std::size_t i = 0; i < features.size(); ++i)
            std::copy(features[i]->descriptor.begin(), features[i]->descriptor.end(), train.ptr(static_cast<int>(i)));
        queries.create(static_cast<int>(scene.points.size() * 3), 32, CV_8UC1);
        mask = cv::Mat::zeros(queries.rows, train.rows, CV_8UC1);
        const ostrel::SpatialKNNMatcher matcher;
        std::vector<int> candidates;
        for (std::size_t p = 0; p < scene.points.size(); ++p) {
            candidates.clear();
            matcher.getCandidatesForPoint(scene.frame, features, scene.frame->lookUpTable, scene.points[p].get(),
                                          scene.radius, candidates, true, false);
            for (int m = 0; m < 3; ++m) {
                const int row = static_cast<int>(3 * p) + m;
                const auto& d = scene.points[p]->measDescriptors[static_cast<std::size_t>(m)].descriptor;
                std::copy(d.begin(), d.end(), queries.ptr(row));
                for (int c : candidates) mask.at<unsigned char>(row, c) = 1;
            }
        }
    }
};

const OpenCVSets& openCVSets() {
    static const OpenCVSets sets;
    return sets;
}

void BM_SpatialMatch_OpenCVMasked(benchmark::State& state) {
    cv::setNumThreads(1);
    const OpenCVSets& sets = openCVSets();
    cv::BFMatcher matcher(cv::NORM_HAMMING);
    std::vector<std::vector<cv::DMatch>> matches;
    for (auto _ : state) {
        matcher.knnMatch(sets.queries, sets.train, matches, 2, sets.mask);
        benchmark::DoNotOptimize(matches.data());
    }
    labelMatch(state, matchScene());
}
BENCHMARK(BM_SpatialMatch_OpenCVMasked)->Unit(benchmark::kMicrosecond);

void BM_SpatialMatch_OpenCVAllPairs(benchmark::State& state) {
    cv::setNumThreads(1);
    const OpenCVSets& sets = openCVSets();
    cv::BFMatcher matcher(cv::NORM_HAMMING);
    std::vector<std::vector<cv::DMatch>> matches;
    for (auto _ : state) {
        matcher.knnMatch(sets.queries, sets.train, matches, 2);
        benchmark::DoNotOptimize(matches.data());
    }
    labelMatch(state, matchScene());
}
BENCHMARK(BM_SpatialMatch_OpenCVAllPairs)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(
        argc, argv,
        [](const std::string& kernel) { return kernel == "SpatialMatch" ? 0.0 : 1.0; },
        [](norvaso::bench::SideRatioReporter& r) {
            // The spatial match has an absolute goal: below 1 ms (the benchmark's unit is us).
            r.ratio("SpatialMatch ours / 1 ms", r.time("BM_SpatialMatch_Ours"), 1000.0, 1.0);
        });
}
