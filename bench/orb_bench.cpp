// ORB feature extraction of one camera frame against OpenCV on the same real picture (a 640 x 480
// crop of python3-skimage's motorcycle): the whole extraction with 4 half-step levels and 512
// features against cv::ORB::create(512, 2.0f, 4) detect-and-compute, and the FAST segment test
// of one blurred level against cv::FAST without non-maximum suppression. Both run on one thread.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "vision/base/image_test_material.h"
#include "vision/base/interest_point.h"
#include "vision/base/layer.h"
#include "vision/base/level.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/compute/features/orb/orb_corners.h"
#include "vision/compute/kernels/filter_kernels.h"

#if defined(NORVASO_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#endif

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kFastThreshold = 20;

const ostrel::Image<unsigned char>& frame() {
    static const ostrel::Image<unsigned char> image = [] {
        const auto picture = ostrel::testing::skimagePng("motorcycle_left.png", true);
        if (!picture) {
            std::fprintf(stderr, "python3-skimage's motorcycle_left.png is missing\n");
            std::exit(1);
        }
        return picture->subImage(50, 10, kWidth, kHeight, 1);
    }();
    return image;
}

const std::vector<unsigned char>& blurredFrame() {
    static const std::vector<unsigned char> blurred = [] {
        std::vector<unsigned char> out(static_cast<std::size_t>(kWidth) * kHeight, 0);
        cmp::gaussian(frame().data, out.data(), kWidth, kHeight, 0, 0, 0, 0);
        return out;
    }();
    return blurred;
}

void label(benchmark::State& state) { state.SetLabel("640x480"); }

void BM_OrbExtraction_Ours(benchmark::State& state) {
    cmp::ComputeEngine* engine = cmp::ComputeEngine::get_instance();
    std::vector<ostrel::Level> levels(4);
    for (int i = 1; i < 4; ++i) levels[i].subSampling = ostrel::SubSampling::Half;
    std::vector<ostrel::InterestPoint> points;
    ostrel::Layer<unsigned char> descriptors;
    const std::vector<int> radii = {4, 4, 2, 2};
    std::vector<int> thresholds = {20, 20, 20, 20};
    const auto extract = [&] {
        engine->orb_recognition(false, frame(), levels, points, descriptors, radii, thresholds, 512, nullptr, nullptr,
                                cmp::FunctionType::ANY, false, false);
    };
    // The thresholds settle from frame to frame, as they do on a camera stream.
    for (int i = 0; i < 40; ++i) extract();
    for (auto _ : state) {
        extract();
        benchmark::DoNotOptimize(points.data());
    }
    state.counters["features"] = static_cast<double>(points.size());
    label(state);
}
BENCHMARK(BM_OrbExtraction_Ours)->ArgName("levels")->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_Fast_Ours(benchmark::State& state) {
    std::vector<unsigned short> corners(static_cast<std::size_t>(kWidth) * kHeight);
    int count = 0;
    for (auto _ : state) {
        count = cmp::orb_fast(blurredFrame().data(), corners.data(), kFastThreshold, kWidth, kHeight, 0, 0, 0, 0,
                              nullptr, false);
        benchmark::DoNotOptimize(corners.data());
    }
    state.counters["corners"] = count;
    label(state);
}
BENCHMARK(BM_Fast_Ours)->ArgName("threshold")->Arg(kFastThreshold)->Unit(benchmark::kMicrosecond);

#if defined(NORVASO_HAVE_OPENCV)
void BM_OrbExtraction_OpenCV(benchmark::State& state) {
    const cv::Mat image(kHeight, kWidth, CV_8UC1, const_cast<unsigned char*>(frame().data));
    const cv::Ptr<cv::ORB> orb = cv::ORB::create(512, 2.0f, 4);
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    for (auto _ : state) {
        orb->detectAndCompute(image, cv::noArray(), keypoints, descriptors);
        benchmark::DoNotOptimize(descriptors.data);
    }
    state.counters["features"] = static_cast<double>(keypoints.size());
    label(state);
}
BENCHMARK(BM_OrbExtraction_OpenCV)->ArgName("levels")->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_Fast_OpenCV(benchmark::State& state) {
    const cv::Mat image(kHeight, kWidth, CV_8UC1, const_cast<unsigned char*>(blurredFrame().data()));
    std::vector<cv::KeyPoint> keypoints;
    for (auto _ : state) {
        cv::FAST(image, keypoints, kFastThreshold, false, cv::FastFeatureDetector::TYPE_9_16);
        benchmark::DoNotOptimize(keypoints.data());
    }
    state.counters["corners"] = static_cast<double>(keypoints.size());
    label(state);
}
BENCHMARK(BM_Fast_OpenCV)->ArgName("threshold")->Arg(kFastThreshold)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

int main(int argc, char** argv) {
#if defined(NORVASO_HAVE_OPENCV)
    cv::setNumThreads(1);
#else
    std::printf("OpenCV not found: no ratios\n");
#endif
    return norvaso::bench::runWithSideRatios(argc, argv);
}
