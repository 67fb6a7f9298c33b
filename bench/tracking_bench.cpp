// The tracking points' per-frame operations against a peer doing the same work on the same input
// in the same run, OpenCV on one thread:
//  - Lucas-Kanade refinement of every textured point of a 16-pixel grid on skimage's camera
//    photograph, moved by (1.3, -0.7) pixels, windows 8 and 12, at most 20 steps, stopping at
//    steps below 0.01 pixels: calcPositionKLT against calcOpticalFlowPyrLK on one level with the
//    same window, points and stopping rule, its pyramid and Scharr derivatives built beforehand
//    as ours are;
//  - projection of 1000 points with a radial-tangential lens: projectPoint (which also tests
//    visibility and forms the lens derivative) against projectPoints;
//  - the isolation sums of setupTracking (500, 1000, 2000 keypoints): the pairwise form against
//    the plain double loop, with the whole setupTracking shown beside them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "vision/base/image_gradients.h"
#include "vision/base/image_test_material.h"
#include "vision/imagetracking/isolation_scores.h"
#include "vision/imagetracking/tracking_point_manager.h"
#include "vision/map/tracking_point.h"

#ifdef NORVASO_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>
#endif

namespace {

using ostrel::Image;
using ostrel::Layer;
using ostrel::TrackingPoint;

constexpr float kShiftX = 1.3f, kShiftY = -0.7f;

struct KltMaterial {
    Image<unsigned char> reference, current;
    Layer<short> gx, gy;
    std::vector<TooN::Vector<2, float>> points[2];  // windows 8 and 12
};

TrackingPoint::KLTConfig kltConfig(int window) {
    TrackingPoint::KLTConfig config;
    config.windowSize = window;
    config.maxIterations = 20;
    config.epsilon = 0.01f * 0.01f;
    config.minEigExp = -4.0f;
    config.minDetExp = -7.0f;
    return config;
}

const KltMaterial& kltMaterial() {
    static const KltMaterial material = [] {
        KltMaterial m;
        const auto photo = ostrel::testing::skimagePng("camera.png", true);
        if (!photo) {
            std::fprintf(stderr, "python3-skimage's camera.png is needed\n");
            std::exit(1);
        }
        m.reference = *photo;
        const int w = m.reference.width, h = m.reference.height;
        // The photograph moved by the shift, bilinearly; edges repeated.
        m.current = Image<unsigned char>(w, h, nullptr, ostrel::FrameColorSpaceGreyscale);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const float sx = std::clamp(x - kShiftX, 0.0f, w - 1.001f), sy = std::clamp(y - kShiftY, 0.0f, h - 1.001f);
                const int ix = int(sx), iy = int(sy);
                const float ax = sx - ix, ay = sy - iy;
                const unsigned char* p = m.reference.data + iy * w + ix;
                const float v = (1 - ax) * (1 - ay) * p[0] + ax * (1 - ay) * p[1] + (1 - ax) * ay * p[w] + ax * ay * p[w + 1];
                m.current.data[y * w + x] = static_cast<unsigned char>(std::lround(v));
            }
        }
        Layer<std::pair<short, short>> pairs;
        ostrel::ir_calculateSharrGradient(pairs, m.reference);
        m.gx = Layer<short>(w, h, nullptr, ostrel::FrameColorSpaceGreyscale);
        m.gy = Layer<short>(w, h, nullptr, ostrel::FrameColorSpaceGreyscale);
        for (int k = 0; k < w * h; ++k) {
            m.gx.data[k] = pairs.data[k].first;
            m.gy.data[k] = pairs.data[k].second;
        }
        // The grid points that our refinement tracks: both sides then do the full work on each.
        for (int side = 0; side < 2; ++side) {
            for (int y = 24; y < h - 24; y += 16) {
                for (int x = 24; x < w - 24; x += 16) {
                    TrackingPoint p;
                    const TooN::Vector<2, float> at = TooN::makeVector(float(x), float(y));
                    p.subPixPos = at;
                    if (p.calcPositionKLT(kltConfig(side == 0 ? 8 : 12), at, m.reference, m.gx, m.gy, m.current, nullptr))
                        m.points[side].push_back(at);
                }
            }
        }
        return m;
    }();
    return material;
}

void BM_Klt_Ours(benchmark::State& state) {
    const int window = int(state.range(0));
    const KltMaterial& m = kltMaterial();
    const std::vector<TooN::Vector<2, float>>& points = m.points[window == 8 ? 0 : 1];
    const TrackingPoint::KLTConfig config = kltConfig(window);
    std::vector<TrackingPoint> tracked(points.size());
    double error = 0.0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < points.size(); ++i) {
            tracked[i].subPixPos = points[i];
            tracked[i].calcPositionKLT(config, points[i], m.reference, m.gx, m.gy, m.current, nullptr);
        }
        benchmark::ClobberMemory();
    }
    for (std::size_t i = 0; i < points.size(); ++i)
        error += std::hypot(tracked[i].subPixPos[0] - points[i][0] - kShiftX, tracked[i].subPixPos[1] - points[i][1] - kShiftY);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(points.size()));
    state.counters["mean_error_px"] = error / double(points.size());
    state.SetLabel(std::to_string(points.size()) + " points");
}

#ifdef NORVASO_HAVE_OPENCV
void BM_Klt_OpenCV(benchmark::State& state) {
    const int window = int(state.range(0));
    const KltMaterial& m = kltMaterial();
    const std::vector<TooN::Vector<2, float>>& points = m.points[window == 8 ? 0 : 1];
    const cv::Mat reference(m.reference.height, m.reference.width, CV_8UC1, m.reference.data);
    const cv::Mat current(m.current.height, m.current.width, CV_8UC1, m.current.data);
    std::vector<cv::Mat> previousPyramid, nextPyramid;
    const cv::Size size(window, window);
    cv::buildOpticalFlowPyramid(reference, previousPyramid, size, 0, true);
    cv::buildOpticalFlowPyramid(current, nextPyramid, size, 0, true);
    std::vector<cv::Point2f> from, to;
    for (const auto& p : points) from.emplace_back(p[0], p[1]);
    std::vector<unsigned char> status;
    std::vector<float> err;
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.01);
    for (auto _ : state) {
        cv::calcOpticalFlowPyrLK(previousPyramid, nextPyramid, from, to, status, err, size, 0, criteria, 0, 1e-4);
        benchmark::ClobberMemory();
    }
    double error = 0.0;
    for (std::size_t i = 0; i < to.size(); ++i) error += std::hypot(to[i].x - from[i].x - kShiftX, to[i].y - from[i].y - kShiftY);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(points.size()));
    state.counters["mean_error_px"] = error / double(points.size());
    state.SetLabel(std::to_string(points.size()) + " points");
}
#endif

constexpr int kProjected = 1000;
const std::vector<float> kLens = {500.0f, 505.0f, 320.0f, 240.0f, -0.05f, 0.01f, 0.001f, -0.001f, 0.0f};

std::vector<TooN::Vector<3, float>> worldPoints() {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> lateral(-0.5f, 0.5f), depth(1.0f, 3.0f);
    std::vector<TooN::Vector<3, float>> points(kProjected);
    for (auto& p : points) p = TooN::makeVector(lateral(random), lateral(random), depth(random));
    return points;
}

const TooN::SE3<float> kPose(TooN::SO3<float>(TooN::makeVector(0.05f, -0.02f, 0.1f)), TooN::makeVector(0.01f, 0.02f, 0.3f));

void BM_ProjectPoint_Ours(benchmark::State& state) {
    ostrel::CameraModel_<float> camera;
    camera.setupCameraWithParams(640, 480, kLens, ostrel::DistortionMode::RadialTangential);
    std::vector<TrackingPoint> points(kProjected);
    const auto world = worldPoints();
    for (int i = 0; i < kProjected; ++i) points[i].worldPos = world[i];
    for (auto _ : state) {
        for (TrackingPoint& p : points) benchmark::DoNotOptimize(p.projectPoint(kPose, camera));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kProjected);
}

void BM_CalcJacobian_Ours(benchmark::State& state) {
    ostrel::CameraModel_<float> camera;
    camera.setupCameraWithParams(640, 480, kLens, ostrel::DistortionMode::RadialTangential);
    std::vector<TrackingPoint> points(kProjected);
    const auto world = worldPoints();
    for (int i = 0; i < kProjected; ++i) {
        points[i].worldPos = world[i];
        points[i].projectPoint(kPose, camera);
    }
    for (auto _ : state) {
        for (TrackingPoint& p : points) p.calcJacobian();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kProjected);
}

#ifdef NORVASO_HAVE_OPENCV
void BM_ProjectPoint_OpenCV(benchmark::State& state) {
    const cv::Matx33d K(kLens[0], 0, kLens[2], 0, kLens[1], kLens[3], 0, 0, 1);
    const std::vector<double> distortion(kLens.begin() + 4, kLens.end());
    std::vector<cv::Point3f> objects;
    for (const auto& p : worldPoints()) objects.emplace_back(p[0], p[1], p[2]);
    const TooN::Vector<3, float> w = kPose.get_rotation().ln();
    const cv::Vec3d rvec(w[0], w[1], w[2]);
    const cv::Vec3d tvec(kPose.get_translation()[0], kPose.get_translation()[1], kPose.get_translation()[2]);
    std::vector<cv::Point2f> out;
    for (auto _ : state) {
        cv::projectPoints(objects, rvec, tvec, K, distortion, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kProjected);
}
#endif

std::vector<ostrel::InterestPoint> keypoints(int n) {
    std::mt19937 random(n);
    std::uniform_real_distribution<float> x(0.0f, 640.0f), y(0.0f, 480.0f);
    std::uniform_int_distribution<int> level(0, 3);
    std::vector<ostrel::InterestPoint> out(n);
    for (auto& k : out) {
        k.coordsPixel = TooN::makeVector(x(random), y(random));
        k.coordsNormed = TooN::makeVector(k.coordsPixel[0] / 640.0f - 0.5f, (k.coordsPixel[1] - 240.0f) / 640.0f);
        k.level = level(random);
        k.response = x(random);
    }
    return out;
}

void BM_Isolation_Ours(benchmark::State& state) {
    const auto keys = keypoints(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(ostrel::isolationScores(keys, 2).data());
}

// The isolation sums as the plain double loop forms them.
void BM_Isolation_PlainLoop(benchmark::State& state) {
    const auto keys = keypoints(int(state.range(0)));
    const std::size_t n = keys.size();
    std::vector<double> scores(n);
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; ++i) {
            if (keys[i].level > 2) continue;
            float sum = 0.0f;
            for (std::size_t j = 0; j < n; ++j) {
                if (j == i) continue;
                const float dx = keys[i].coordsNormed[0] - keys[j].coordsNormed[0];
                const float dy = keys[i].coordsNormed[1] - keys[j].coordsNormed[1];
                sum += 1.0f - std::exp(-(dx * dx + dy * dy) / 0.125f);
            }
            scores[i] = double(sum) / double(n - 1);
        }
        benchmark::DoNotOptimize(scores.data());
    }
}

void BM_SetupTracking(benchmark::State& state) {
    ostrel::CameraModel_<float> camera;
    camera.setupCameraWithParams(640, 480, {500.0f, 500.0f, 320.0f, 240.0f}, ostrel::DistortionMode::None);
    ostrel::Model2d model;
    model->width = 640;
    model->height = 480;
    model->cornerPoints = keypoints(int(state.range(0)));
    for (const auto& k : model->cornerPoints) model->points.push_back(TooN::makeVector(k.coordsNormed[0], k.coordsNormed[1], 1.0f));
    ostrel::TrackingPointManager manager(camera);
    for (auto _ : state) manager.setupTracking(model);
}

BENCHMARK(BM_Klt_Ours)->Arg(8)->Arg(12)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProjectPoint_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CalcJacobian_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Isolation_Ours)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Isolation_PlainLoop)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetupTracking)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
#ifdef NORVASO_HAVE_OPENCV
BENCHMARK(BM_Klt_OpenCV)->Arg(8)->Arg(12)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProjectPoint_OpenCV)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef NORVASO_HAVE_OPENCV
    cv::setNumThreads(1);
#else
    std::printf("OpenCV not found: the refinement and projection run without their peer\n");
#endif
    // Refinement and projection at most as slow as OpenCV; the pairwise isolation sums at most as
    // slow as the plain loop.
    return norvaso::bench::runWithSideRatios(argc, argv);
}
