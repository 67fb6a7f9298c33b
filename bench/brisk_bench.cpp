// BRISK and segment-test corners against OpenCV on real 640x480 pictures (python3-skimage's
// stereo motorcycle pair, cropped): OAST 9-16 and AGAST 5-8 detection without suppression,
// BRISK detection with 3 and 4 octaves at threshold 40, and descriptors for 500 keypoints. Each
// pair is measured in the same run; the ratio ours / OpenCV is printed with its goal. The
// extractor's construction time and table memory are reported too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "vision/base/image_test_material.h"
#include "vision/compute/features/brisk/agast_detector_5_8.h"
#include "vision/compute/features/brisk/brisk_descriptor_extractor.h"
#include "vision/compute/features/brisk/brisk_feature_detector.h"
#include "vision/compute/features/brisk/oast_detector_9_16.h"

#if defined(NORVASO_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#endif

namespace {

using ostrel::Image;
using ostrel::InterestPoint;

constexpr const char* kPictures[] = {"motorcycle_left.png", "motorcycle_right.png"};
constexpr int kWidth = 640, kHeight = 480;
constexpr int kDescribed = 500;

const Image<unsigned char>& picture(int index) {
    static std::map<int, Image<unsigned char>> pictures;
    const auto found = pictures.find(index);
    if (found != pictures.end()) return found->second;
    const auto png = ostrel::testing::skimagePng(kPictures[index], true);
    if (!png || png->width < kWidth || png->height < kHeight) {
        std::fprintf(stderr, "python3-skimage's %s is missing\n", kPictures[index]);
        std::exit(1);
    }
    Image<unsigned char> crop(kWidth, kHeight, nullptr, ostrel::FrameColorSpaceGreyscale);
    for (int y = 0; y < kHeight; ++y)
        std::copy_n(png->data + y * png->width, kWidth, crop.data + y * kWidth);
    return pictures.emplace(index, crop).first->second;
}

// The strongest keypoints of our own detector, the same set for both descriptor runs.
const std::vector<InterestPoint>& describedKeypoints(int index) {
    static std::map<int, std::vector<InterestPoint>> lists;
    auto found = lists.find(index);
    if (found != lists.end()) return found->second;
    std::vector<InterestPoint> keypoints;
    dodizoVoduvavu::BriskFeatureDetector(20, 3, 1.0f)
        .detect(picture(index), keypoints, ostrel::Layer<unsigned char>());
    std::stable_sort(
        keypoints.begin(), keypoints.end(),
        [](const InterestPoint& a, const InterestPoint& b) { return a.response > b.response; });
    // Only keypoints the descriptor keeps, so that both sides describe the same ones.
    const dodizoVoduvavu::BriskDescriptorExtractor extractor(true, true, 1.0f);
    std::vector<int> scales;
    extractor.removeBorderKeypoints(picture(index), keypoints, scales);
    if (keypoints.size() > kDescribed) keypoints.resize(kDescribed);
    return lists.emplace(index, keypoints).first->second;
}

void pictures(benchmark::internal::Benchmark* b) {
    b->ArgName("picture")->Arg(0)->Arg(1);
}

// The picture of the run, named in its label (the ratios pair runs by label).
const Image<unsigned char>& pictureOf(benchmark::State& state) {
    const int index = static_cast<int>(state.range(0));
    state.SetLabel(kPictures[index]);
    return picture(index);
}

template <class Detector>
void segmentTest(benchmark::State& state, int threshold) {
    const Image<unsigned char>& image = pictureOf(state);
    Detector detector(image.width, image.height);
    detector.threshold = threshold;
    std::size_t corners = 0;
    for (auto _ : state) corners = detector.detect(image.data).size();
    state.counters["corners"] = static_cast<double>(corners);
}

void BM_Oast9_16_Ours(benchmark::State& state) {
    segmentTest<OastDetector9_16>(state, 40);
}
void BM_Agast5_8_Ours(benchmark::State& state) {
    segmentTest<AgastDetector5_8>(state, 40);
}
BENCHMARK(BM_Oast9_16_Ours)->Apply(pictures);
BENCHMARK(BM_Agast5_8_Ours)->Apply(pictures);

void briskDetection(benchmark::State& state, int octaves) {
    const Image<unsigned char>& image = pictureOf(state);
    const dodizoVoduvavu::BriskFeatureDetector detector(40, octaves, 1.0f);
    const ostrel::Layer<unsigned char> noMask;
    std::vector<InterestPoint> keypoints;
    for (auto _ : state) detector.detect(image, keypoints, noMask);
    state.counters["keypoints"] = static_cast<double>(keypoints.size());
}

void BM_BriskDetect3_Ours(benchmark::State& state) {
    briskDetection(state, 3);
}
void BM_BriskDetect4_Ours(benchmark::State& state) {
    briskDetection(state, 4);
}
BENCHMARK(BM_BriskDetect3_Ours)->Apply(pictures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BriskDetect4_Ours)->Apply(pictures)->Unit(benchmark::kMillisecond);

void BM_BriskDescribe_Ours(benchmark::State& state) {
    const int index = static_cast<int>(state.range(0));
    const Image<unsigned char>& image = pictureOf(state);
    const dodizoVoduvavu::BriskDescriptorExtractor extractor(true, true, 1.0f);
    ostrel::Layer<unsigned char> descriptors;
    for (auto _ : state) {
        std::vector<InterestPoint> keypoints = describedKeypoints(index);
        extractor.compute(image, keypoints, descriptors);
    }
    state.counters["described"] = descriptors.height;
}
BENCHMARK(BM_BriskDescribe_Ours)->Apply(pictures)->Unit(benchmark::kMillisecond);

// A cold construction: no other extractor is alive, so the pattern table is built.
void BM_BriskExtractor_Ours(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        const dodizoVoduvavu::BriskDescriptorExtractor extractor(true, true, 1.0f);
        const auto& p = extractor.pattern();
        bytes = p.table.size() * sizeof(p.table[0]) +
                p.shortPairs.size() * sizeof(p.shortPairs[0]) +
                p.longPairs.capacity() * sizeof(p.longPairs[0]) +
                p.scaleList.size() * sizeof(float) + p.sizeList.size() * sizeof(std::uint32_t);
        benchmark::DoNotOptimize(&p);
    }
    state.counters["table_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_BriskExtractor_Ours)->ArgName("standard")->Arg(1)->Unit(benchmark::kMillisecond);

#if defined(NORVASO_HAVE_OPENCV)
cv::Mat matOf(const Image<unsigned char>& image) {
    return cv::Mat(image.height, image.width, CV_8UC1, const_cast<unsigned char*>(image.data));
}

void agast(benchmark::State& state, int type) {
    const cv::Mat image = matOf(pictureOf(state));
    const auto detector = cv::AgastFeatureDetector::create(
        40, false, static_cast<cv::AgastFeatureDetector::DetectorType>(type));
    std::vector<cv::KeyPoint> corners;
    for (auto _ : state) detector->detect(image, corners);
    state.counters["corners"] = static_cast<double>(corners.size());
}

void BM_Oast9_16_OpenCV(benchmark::State& state) {
    agast(state, cv::AgastFeatureDetector::OAST_9_16);
}
void BM_Agast5_8_OpenCV(benchmark::State& state) {
    agast(state, cv::AgastFeatureDetector::AGAST_5_8);
}
BENCHMARK(BM_Oast9_16_OpenCV)->Apply(pictures);
BENCHMARK(BM_Agast5_8_OpenCV)->Apply(pictures);

void briskDetectionOpenCv(benchmark::State& state, int octaves) {
    const cv::Mat image = matOf(pictureOf(state));
    const auto brisk = cv::BRISK::create(40, octaves);
    std::vector<cv::KeyPoint> keypoints;
    for (auto _ : state) brisk->detect(image, keypoints);
    state.counters["keypoints"] = static_cast<double>(keypoints.size());
}

void BM_BriskDetect3_OpenCV(benchmark::State& state) {
    briskDetectionOpenCv(state, 3);
}
void BM_BriskDetect4_OpenCV(benchmark::State& state) {
    briskDetectionOpenCv(state, 4);
}
BENCHMARK(BM_BriskDetect3_OpenCV)->Apply(pictures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BriskDetect4_OpenCV)->Apply(pictures)->Unit(benchmark::kMillisecond);

void BM_BriskDescribe_OpenCV(benchmark::State& state) {
    const int index = static_cast<int>(state.range(0));
    const cv::Mat image = matOf(pictureOf(state));
    const auto brisk = cv::BRISK::create(40, 3);
    std::vector<cv::KeyPoint> given;
    for (const InterestPoint& kp : describedKeypoints(index))
        given.emplace_back(kp.coordsPixel[0], kp.coordsPixel[1], static_cast<float>(kp.size), -1.0f,
                           static_cast<float>(kp.response), kp.level);
    cv::Mat descriptors;
    for (auto _ : state) {
        std::vector<cv::KeyPoint> keypoints = given;
        brisk->compute(image, keypoints, descriptors);
    }
    state.counters["described"] = descriptors.rows;
}
BENCHMARK(BM_BriskDescribe_OpenCV)->Apply(pictures)->Unit(benchmark::kMillisecond);

void BM_BriskExtractor_OpenCV(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(cv::BRISK::create(40, 3));
}
BENCHMARK(BM_BriskExtractor_OpenCV)->ArgName("standard")->Arg(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
#if defined(NORVASO_HAVE_OPENCV)
    cv::setNumThreads(1);
#else
    std::printf("OpenCV not found: no ratios, our detectors and descriptors only\n");
#endif
    // BRISK detection has to be twice as fast as OpenCV's; everything else as fast.
    return norvaso::bench::runWithSideRatios(argc, argv, [](const std::string& kernel) {
        return kernel.rfind("BriskDetect", 0) == 0 ? 0.5 : 1.0;
    });
}
