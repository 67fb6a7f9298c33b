// The camera model's point mapping, one million points per run and lens model, against
// OpenCV's projectPoints/undistortPoints (the fisheye variants for the equidistant lens) on the
// same points in the same run. OpenCV has no field-of-view lens; that model is measured against
// the plain pinhole calls. Without OpenCV only the camera model runs and no ratio is printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "vision/compute/camera/camera_model.h"

#ifdef NORVASO_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#endif

namespace {

using ostrel::DistortionMode;
using Camera = ostrel::CameraModel_<float>;

constexpr int kWidth = 640, kHeight = 480, kPoints = 1000 * 1000;
const char* const kModeNames[] = {"none", "equidistant", "radial_tangential", "atan"};

std::vector<float> coefficients(int mode) {
    switch (mode) {
        case 1: return {0.1f, -0.05f, 0.01f, -0.002f};
        case 2: return {-0.28f, 0.07f, 0.001f, -0.0015f};
        case 3: return {0.93f};
        default: return {};
    }
}

Camera camera(int mode) {
    std::vector<float> params = {520, 510, 318, 243};
    for (float k : coefficients(mode)) params.push_back(k);
    Camera c;
    c.setupCameraWithParams(kWidth, kHeight, params, static_cast<DistortionMode>(mode));
    return c;
}

// A 1000 x 1000 grid of pixels over the image, and their normalised undistorted positions.
struct Points {
    std::vector<TooN::Vector<2, float>> pixels, normalised;
    explicit Points(const Camera& c) {
        pixels.reserve(kPoints);
        normalised.reserve(kPoints);
        for (int i = 0; i < 1000; ++i) {
            for (int j = 0; j < 1000; ++j) {
                const auto pixel = TooN::makeVector(kWidth * (i + 0.5f) / 1000, kHeight * (j + 0.5f) / 1000);
                TooN::Vector<2, float> n;
                c.unprojectPt(pixel, n);
                pixels.push_back(pixel);
                normalised.push_back(n);
            }
        }
    }
};

void BM_ProjectPt(benchmark::State& state) {
    const Camera c = camera(int(state.range(0)));
    const Points points(c);
    std::vector<TooN::Vector<2, float>> out(kPoints);
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) c.projectPt(points.normalised[i], out[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
    state.SetLabel(kModeNames[state.range(0)]);
}

void BM_UnprojectPt(benchmark::State& state) {
    const Camera c = camera(int(state.range(0)));
    const Points points(c);
    std::vector<TooN::Vector<2, float>> out(kPoints);
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) c.unprojectPt(points.pixels[i], out[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
    state.SetLabel(kModeNames[state.range(0)]);
}

#ifdef NORVASO_HAVE_OPENCV
struct OpenCvCase {
    cv::Mat K = (cv::Mat_<double>(3, 3) << 520, 0, 318, 0, 510, 243, 0, 0, 1);
    cv::Mat distortion;
    bool fisheye = false;
    cv::Mat objects, pixels;  // N x 1 of 3 and of 2 floats

    explicit OpenCvCase(int mode) {
        if (mode == 1 || mode == 2) {
            const std::vector<float> k = coefficients(mode);
            distortion = cv::Mat(std::vector<double>(k.begin(), k.end()), true).reshape(1, 1);
        }
        fisheye = mode == 1;
        const Points points(camera(mode));
        objects.create(kPoints, 1, CV_32FC3);
        pixels.create(kPoints, 1, CV_32FC2);
        for (int i = 0; i < kPoints; ++i) {
            objects.at<cv::Vec3f>(i) = {points.normalised[i][0], points.normalised[i][1], 1.0f};
            pixels.at<cv::Vec2f>(i) = {points.pixels[i][0], points.pixels[i][1]};
        }
    }
};

void BM_OpenCvProjectPoints(benchmark::State& state) {
    const OpenCvCase c(int(state.range(0)));
    const cv::Mat zero = cv::Mat::zeros(3, 1, CV_64F);
    cv::Mat out;
    for (auto _ : state) {
        if (c.fisheye) {
            cv::fisheye::projectPoints(c.objects, out, zero, zero, c.K, c.distortion);
        } else {
            cv::projectPoints(c.objects, zero, zero, c.K, c.distortion, out);
        }
        benchmark::DoNotOptimize(out.data);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
    state.SetLabel(kModeNames[state.range(0)]);
}

void BM_OpenCvUndistortPoints(benchmark::State& state) {
    const OpenCvCase c(int(state.range(0)));
    cv::Mat out;
    for (auto _ : state) {
        if (c.fisheye) {
            cv::fisheye::undistortPoints(c.pixels, out, c.K, c.distortion);
        } else {
            cv::undistortPoints(c.pixels, out, c.K, c.distortion);
        }
        benchmark::DoNotOptimize(out.data);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
    state.SetLabel(kModeNames[state.range(0)]);
}
#endif

void modes(benchmark::internal::Benchmark* b) {
    for (int mode = 0; mode < 4; ++mode) b->Arg(mode);
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ProjectPt)->Apply(modes);
BENCHMARK(BM_UnprojectPt)->Apply(modes);
#ifdef NORVASO_HAVE_OPENCV
BENCHMARK(BM_OpenCvProjectPoints)->Apply(modes);
BENCHMARK(BM_OpenCvUndistortPoints)->Apply(modes);
#endif

// Prints projectPt over projectPoints and unprojectPt over undistortPoints per lens model; the
// goal is at most 1.0 for each.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (int mode = 0; mode < 4; ++mode) {
            ratio("projectPt/projectPoints", "BM_ProjectPt", "BM_OpenCvProjectPoints", mode);
            ratio("unprojectPt/undistortPoints", "BM_UnprojectPt", "BM_OpenCvUndistortPoints", mode);
        }
    }

private:
    void ratio(const char* what, const char* ours, const char* peer, int mode) {
        char oursName[64], peerName[64];
        std::snprintf(oursName, sizeof oursName, "%s/%d", ours, mode);
        std::snprintf(peerName, sizeof peerName, "%s/%d", peer, mode);
        const double oursNs = lookup(oursName), peerNs = lookup(peerName);
        if (oursNs > 0 && peerNs > 0) {
            std::printf("ratio %s (%s, 1e6 points): %.2f (%s)\n", what, kModeNames[mode],
                        oursNs / peerNs,
                        mode == 3 ? "peer is the pinhole call: OpenCV has no field-of-view lens"
                                  : "goal <= 1.00");
        }
    }
    // The run of that benchmark and argument, whatever run options were appended to its name.
    double lookup(const std::string& prefix) const {
        for (const auto& [name, ns] : times_) {
            if (name.rfind(prefix, 0) == 0 &&
                (name.size() == prefix.size() || name[prefix.size()] == '/'))
                return ns;
        }
        return 0;
    }
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
