// Edge extraction of one key frame against OpenCV on the same picture (python3-skimage's camera
// photograph scaled to 640x480 and 1280x720), and the per-frame selection and matching of edge
// points.
//
// Extraction: ours is prepareFromKeyFrame on the key frame's Scharr gradients (made once, as the
// key frame carries them) into a result kept from frame to frame, as a tracker keeps it (the form
// that returns a new image every frame is shown on its own); the peer is the chain an OpenCV user would run for the same result,
// Scharr x and y, the magnitude and Canny on those derivatives. A second pair, without a goal,
// gives OpenCV the derivatives as well (magnitude and Canny only). OpenCV runs on one thread, as
// ours does.
//
// Selection takes 400 of 20,000 visible points spread over a 640x480 image; matching searches 400
// points over ten rings of the fine level.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "vision/base/image_primitives.h"
#include "vision/base/image_test_material.h"
#include "vision/base/warping.h"
#include "vision/map/key_frame.h"
#include "vision/objecttracking/edge_extractor.h"
#include "vision/objecttracking/edge_model.h"

#if defined(NORVASO_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using ostrel::Image;

constexpr int kSizes[][2] = {{640, 480}, {1280, 720}};

struct Frame {
    int width = 0, height = 0;
    Image<unsigned char> grey;
    ostrel::KeyFrame keyFrame;
};

// The camera photograph scaled to the size by the project's bilinear warp, as a key frame with
// its pyramid and gradients.
const Frame& frame(int index) {
    static std::map<int, Frame> frames;
    auto found = frames.find(index);
    if (found != frames.end()) return found->second;
    Frame& f = frames[index];
    f.width = kSizes[index][0];
    f.height = kSizes[index][1];
    const auto camera = ostrel::testing::skimagePng("camera.png", true);
    if (!camera) {
        std::fprintf(stderr, "python3-skimage's camera.png is missing\n");
        std::exit(1);
    }
    f.grey = Image<unsigned char>(f.width, f.height, nullptr, ostrel::FrameColorSpaceGreyscale);
    const double H[9] = {static_cast<double>(f.width) / camera->width, 0, 0, 0,
                         static_cast<double>(f.height) / camera->height, 0, 0, 0, 1};
    ostrel::ir_warpImage(f.grey.data, f.width, f.width * f.height, camera->data, camera->width,
                         camera->width * camera->height, H, true, nullptr, nullptr, true);
    f.keyFrame.setKfLevelsWithLevel0ImgOnly(f.grey);
    f.keyFrame.preparePyramid(ostrel::SubSampling::Half);
    f.keyFrame.computeGradientImage();
    return f;
}

void sizeArgs(benchmark::internal::Benchmark* b) { b->ArgName("size")->Arg(0)->Arg(1); }

void label(benchmark::State& state, const Frame& f) {
    state.SetLabel(std::to_string(f.width) + "x" + std::to_string(f.height));
}

// A tracker's steady state: the result is kept from frame to frame.
void BM_EdgeExtraction_Ours(benchmark::State& state) {
    const Frame& f = frame(static_cast<int>(state.range(0)));
    ostrel::EdgeExtractor extractor(100.0f);
    ostrel::GradientMatchImage edges;
    // The first frame allocates the result; the steady state reuses it.
    extractor.prepareFromKeyFrame(f.keyFrame, edges);
    for (auto _ : state) {
        extractor.prepareFromKeyFrame(f.keyFrame, edges);
        benchmark::DoNotOptimize(edges.levels[0].magnitude.data);
    }
    label(state, f);
}
BENCHMARK(BM_EdgeExtraction_Ours)->Apply(sizeArgs);

// A new result every frame: the same work plus the allocation of a new image (its pages are
// fresh memory each time).
void BM_EdgeExtractionNewResult(benchmark::State& state) {
    const Frame& f = frame(static_cast<int>(state.range(0)));
    ostrel::EdgeExtractor extractor(100.0f);
    for (auto _ : state) {
        ostrel::GradientMatchImage edges = extractor.prepareFromKeyFrame(f.keyFrame);
        benchmark::DoNotOptimize(edges.levels[0].magnitude.data);
    }
    label(state, f);
}
BENCHMARK(BM_EdgeExtractionNewResult)->Apply(sizeArgs);

// The same work measured against OpenCV's chain that starts from given derivatives.
void BM_EdgesFromGradients_Ours(benchmark::State& state) {
    BM_EdgeExtraction_Ours(state);
}
BENCHMARK(BM_EdgesFromGradients_Ours)->Apply(sizeArgs);

#if defined(NORVASO_HAVE_OPENCV)
void cannyChain(const cv::Mat& dx, const cv::Mat& dy, cv::Mat& fx, cv::Mat& fy, cv::Mat& magnitude, cv::Mat& edges) {
    dx.convertTo(fx, CV_32F);
    dy.convertTo(fy, CV_32F);
    cv::magnitude(fx, fy, magnitude);
    cv::Canny(dx, dy, edges, 100, 200, true);
}

void BM_EdgeExtraction_OpenCV(benchmark::State& state) {
    const Frame& f = frame(static_cast<int>(state.range(0)));
    const cv::Mat grey(f.height, f.width, CV_8U, f.grey.data);
    cv::Mat dx, dy, fx, fy, magnitude, edges;
    for (auto _ : state) {
        cv::Scharr(grey, dx, CV_16S, 1, 0);
        cv::Scharr(grey, dy, CV_16S, 0, 1);
        cannyChain(dx, dy, fx, fy, magnitude, edges);
        benchmark::DoNotOptimize(edges.data);
    }
    label(state, f);
}
BENCHMARK(BM_EdgeExtraction_OpenCV)->Apply(sizeArgs);

void BM_EdgesFromGradients_OpenCV(benchmark::State& state) {
    const Frame& f = frame(static_cast<int>(state.range(0)));
    const auto& [gx, gy] = f.keyFrame.getGradientLevel(0);
    const cv::Mat dx(gy.height, gx.width, CV_16S, gx.data), dy(gy.height, gy.width, CV_16S, gy.data);
    cv::Mat fx, fy, magnitude, edges;
    for (auto _ : state) {
        cannyChain(dx, dy, fx, fy, magnitude, edges);
        benchmark::DoNotOptimize(edges.data);
    }
    label(state, f);
}
BENCHMARK(BM_EdgesFromGradients_OpenCV)->Apply(sizeArgs);
#endif

// 20,000 visible points at random positions and directions with random scores.
std::unique_ptr<ostrel::EdgeModel> crowdedModel() {
    auto model = std::make_unique<ostrel::EdgeModel>();
    ostrel::CameraModel_<float> camera;
    camera.setupCameraFOV(640, 480, 60.0f);
    model->init(640, 480, camera);
    std::mt19937 random(20000);
    std::uniform_real_distribution<float> x(0.0f, 640.0f), y(0.0f, 480.0f), unit(0.0f, 1.0f), angle(0.0f, 6.2832f);
    for (int i = 0; i < 20000; ++i) {
        auto point = std::make_shared<ostrel::EdgeTrackingPoint>();
        point->isVisible = true;
        point->pixProjected = TooN::makeVector(x(random), y(random));
        const float a = angle(random);
        point->projectedNormal = TooN::makeVector(std::cos(a), std::sin(a));
        point->score = unit(random);
        point->projPt = TooN::makeVector(0.0f, 0.0f, 1.0f + unit(random));
        model->lineModel.push_back(point);
    }
    model->poseChanged = true;
    return model;
}

void BM_EdgeSelection(benchmark::State& state) {
    const auto model = crowdedModel();
    for (auto _ : state) {
        model->selectEdgeTrackingPoints();
        benchmark::DoNotOptimize(model->selectedEdgePoints.data());
    }
    state.counters["selected"] = static_cast<double>(model->selectedEdgePoints.size());
    state.SetLabel("400 of 20000 visible");
}
BENCHMARK(BM_EdgeSelection);

void BM_EdgeMatching(benchmark::State& state) {
    const Frame& f = frame(0);
    ostrel::EdgeExtractor extractor(100.0f);
    const ostrel::GradientMatchImage edges = extractor.prepareFromKeyFrame(f.keyFrame);
    const auto model = crowdedModel();
    model->selectEdgeTrackingPoints();
    int found = 0;
    for (auto _ : state) {
        edges.matchEdgePoints(model->selectedEdgePoints, 10.0f, 100.0f, 10.0f, 0);
        benchmark::DoNotOptimize(model->selectedEdgePoints.front()->found);
    }
    for (const auto& point : model->selectedEdgePoints) found += point->found ? 1 : 0;
    state.counters["found"] = found;
    state.SetLabel("400 points, 10 rings, 640x480");
}
BENCHMARK(BM_EdgeMatching);

}  // namespace

int main(int argc, char** argv) {
#if defined(NORVASO_HAVE_OPENCV)
    cv::setNumThreads(1);
#else
    std::printf("OpenCV not found: no ratios, our side only\n");
#endif
    // Extraction at most as slow as OpenCV's Scharr, magnitude and Canny; the comparison from
    // given derivatives is shown without a goal.
    return norvaso::bench::runWithSideRatios(argc, argv, [](const std::string& kernel) {
        return kernel == "EdgeExtraction" ? 1.0 : 0.0;
    });
}
