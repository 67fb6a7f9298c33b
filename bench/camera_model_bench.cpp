// The camera model's point mapping, one million points per run and lens model, against a peer
// doing the same work on the same points in the same run, OpenCV on one thread:
//  - unprojection (pixels to normalised undistorted points): undistortPoints, its fisheye
//    variant for the equidistant lens; OpenCV has no field-of-view lens, so that model's peer is
//    its closed-form inverse written out below;
//  - projection of the same 2-D normalised points: perspectiveTransform with K for the plain
//    pinhole, fisheye::distortPoints for the equidistant lens, the formula below for the
//    field-of-view lens. OpenCV has no 2-D call for the radial-tangential lens: its peer is
//    projectPoints of (x, y, 1) with the identity pose, which adds one 3x3 product per point.
// Every run reports "max_error_px": the largest distance, in pixels, between the input and the
// output mapped back through the lens in double precision, so speed is compared at stated
// accuracy. Without OpenCV only the formula peer runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "vision/compute/camera/camera_model.h"

#ifdef NORVASO_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#endif

namespace {

using ostrel::DistortionMode;
using Camera = ostrel::CameraModel_<float>;
// The points are kept as x, y pairs and handed to the camera model as its 2-vectors.
static_assert(sizeof(TooN::Vector<2, float>) == 2 * sizeof(float));

constexpr int kWidth = 640, kHeight = 480, kPoints = 1000 * 1000;
constexpr double kFx = 520, kFy = 510, kCx = 318, kCy = 243;
const char* const kModeNames[] = {"none", "equidistant", "radial_tangential", "atan"};

std::vector<float> coefficients(int mode) {
    switch (mode) {
        case 1:
            return {0.1f, -0.05f, 0.01f, -0.002f};
        case 2:
            return {-0.28f, 0.07f, 0.001f, -0.0015f};
        case 3:
            return {0.93f};
        default:
            return {};
    }
}

Camera camera(int mode) {
    std::vector<float> params = {float(kFx), float(kFy), float(kCx), float(kCy)};
    for (float k : coefficients(mode)) params.push_back(k);
    Camera c;
    c.setupCameraWithParams(kWidth, kHeight, params, static_cast<DistortionMode>(mode));
    return c;
}

// The lens in double precision, written from the published formulas: normalised undistorted
// to pixels.
void projectExactly(int mode, double x, double y, double& u, double& v) {
    const std::vector<float> k = coefficients(mode);
    const double r2 = x * x + y * y, r = std::sqrt(r2);
    double xd = x, yd = y;
    if (mode == 1 && r > 1e-8) {
        const double theta = std::atan(r);
        double thetaD = theta;
        for (int i = 0; i < 4; ++i) thetaD += k[i] * std::pow(theta, 2 * i + 3);
        xd = x * thetaD / r;
        yd = y * thetaD / r;
    } else if (mode == 2) {
        const double radial = 1 + k[0] * r2 + k[1] * r2 * r2;
        xd = x * radial + 2 * k[2] * x * y + k[3] * (r2 + 2 * x * x);
        yd = y * radial + k[2] * (r2 + 2 * y * y) + 2 * k[3] * x * y;
    } else if (mode == 3 && r >= 0.001) {
        const double scale = std::atan(2 * r * std::tan(k[0] / 2.0)) / (k[0] * r);
        xd = x * scale;
        yd = y * scale;
    }
    u = kCx + kFx * xd;
    v = kCy + kFy * yd;
}

// A 1000 x 1000 grid of pixels over the image, and their normalised undistorted positions (from
// the camera model; the same points go to both sides).
struct Points {
    std::vector<float> pixels, normalised;  // x, y pairs
    explicit Points(int mode) {
        const Camera c = camera(mode);
        pixels.reserve(2 * kPoints);
        normalised.reserve(2 * kPoints);
        for (int i = 0; i < 1000; ++i) {
            for (int j = 0; j < 1000; ++j) {
                const auto pixel =
                    TooN::makeVector(kWidth * (i + 0.5f) / 1000, kHeight * (j + 0.5f) / 1000);
                TooN::Vector<2, float> n;
                c.unprojectPt(pixel, n);
                pixels.insert(pixels.end(), {pixel[0], pixel[1]});
                normalised.insert(normalised.end(), {n[0], n[1]});
            }
        }
    }
};

const Points& points(int mode) {
    static const Points all[4] = {Points(0), Points(1), Points(2), Points(3)};
    return all[mode];
}

// Largest pixel distance between `pixels` and `normalised` projected exactly.
double unprojectionError(int mode, const float* pixels, const float* normalised) {
    double worst = 0;
    for (int i = 0; i < kPoints; ++i) {
        double u, v;
        projectExactly(mode, normalised[2 * i], normalised[2 * i + 1], u, v);
        worst = std::max(worst, std::hypot(u - pixels[2 * i], v - pixels[2 * i + 1]));
    }
    return worst;
}

double projectionError(int mode, const float* normalised, const float* pixels) {
    double worst = 0;
    for (int i = 0; i < kPoints; ++i) {
        double u, v;
        projectExactly(mode, normalised[2 * i], normalised[2 * i + 1], u, v);
        worst = std::max(worst, std::hypot(u - pixels[2 * i], v - pixels[2 * i + 1]));
    }
    return worst;
}

void finish(benchmark::State& state, int mode, double error) {
    state.SetItemsProcessed(state.iterations() * kPoints);
    state.SetLabel(kModeNames[mode]);
    state.counters["max_error_px"] = error;
}

void BM_ProjectPt_Ours(benchmark::State& state) {
    const int mode = int(state.range(0));
    const Camera c = camera(mode);
    const auto* in =
        reinterpret_cast<const TooN::Vector<2, float>*>(points(mode).normalised.data());
    std::vector<TooN::Vector<2, float>> out(kPoints);
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) c.projectPt(in[i], out[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    finish(state, mode, projectionError(mode, points(mode).normalised.data(), &out[0][0]));
}

void BM_UnprojectPt_Ours(benchmark::State& state) {
    const int mode = int(state.range(0));
    const Camera c = camera(mode);
    const auto* in = reinterpret_cast<const TooN::Vector<2, float>*>(points(mode).pixels.data());
    std::vector<TooN::Vector<2, float>> out(kPoints);
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) c.unprojectPt(in[i], out[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    finish(state, mode, unprojectionError(mode, points(mode).pixels.data(), &out[0][0]));
}

// The field-of-view lens as its formulas read, in single precision like ours.
void BM_ProjectPt_Formula(benchmark::State& state) {
    const float omega = coefficients(3)[0], twoTan = 2 * std::tan(omega / 2);
    const std::vector<float>& in = points(3).normalised;
    std::vector<float> out(2 * kPoints);
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            const float x = in[2 * i], y = in[2 * i + 1];
            const float r = std::sqrt(x * x + y * y);
            const float scale = r < 0.001f ? 1.0f : std::atan(r * twoTan) / (omega * r);
            out[2 * i] = float(kCx) + float(kFx) * (scale * x);
            out[2 * i + 1] = float(kCy) + float(kFy) * (scale * y);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    finish(state, 3, projectionError(3, in.data(), out.data()));
}

void BM_UnprojectPt_Formula(benchmark::State& state) {
    const float omega = coefficients(3)[0], twoTan = 2 * std::tan(omega / 2);
    const std::vector<float>& in = points(3).pixels;
    std::vector<float> out(2 * kPoints);
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            const float xd = (in[2 * i] - float(kCx)) / float(kFx);
            const float yd = (in[2 * i + 1] - float(kCy)) / float(kFy);
            const float rd = std::sqrt(xd * xd + yd * yd);
            const float scale = rd > 0.01f ? std::tan(rd * omega) / twoTan / rd : 1.0f;
            out[2 * i] = scale * xd;
            out[2 * i + 1] = scale * yd;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    finish(state, 3, unprojectionError(3, in.data(), out.data()));
}

#ifdef NORVASO_HAVE_OPENCV
struct OpenCvCase {
    cv::Mat K = (cv::Mat_<double>(3, 3) << kFx, 0, kCx, 0, kFy, kCy, 0, 0, 1);
    cv::Mat distortion;
    cv::Mat normalised, pixels;  // N x 1 of 2 floats

    explicit OpenCvCase(int mode) {
        if (mode == 1 || mode == 2) {
            const std::vector<float> k = coefficients(mode);
            distortion = cv::Mat(std::vector<double>(k.begin(), k.end()), true).reshape(1, 1);
        }
        normalised =
            cv::Mat(kPoints, 1, CV_32FC2, const_cast<float*>(points(mode).normalised.data()));
        pixels = cv::Mat(kPoints, 1, CV_32FC2, const_cast<float*>(points(mode).pixels.data()));
    }
};

void BM_ProjectPt_OpenCV(benchmark::State& state) {
    const int mode = int(state.range(0));
    const OpenCvCase c(mode);
    cv::Mat objects;  // the radial-tangential peer's (x, y, 1)
    if (mode == 2) cv::convertPointsToHomogeneous(c.normalised, objects);
    const cv::Mat zero = cv::Mat::zeros(3, 1, CV_64F);
    cv::Mat out;
    for (auto _ : state) {
        if (mode == 0) cv::perspectiveTransform(c.normalised, out, c.K);
        if (mode == 1) cv::fisheye::distortPoints(c.normalised, out, c.K, c.distortion);
        if (mode == 2) cv::projectPoints(objects, zero, zero, c.K, c.distortion, out);
        benchmark::DoNotOptimize(out.data);
    }
    out = out.reshape(2, kPoints);
    out.convertTo(out, CV_32FC2);
    finish(state, mode, projectionError(mode, points(mode).normalised.data(), out.ptr<float>()));
}

void BM_UnprojectPt_OpenCV(benchmark::State& state) {
    const int mode = int(state.range(0));
    const OpenCvCase c(mode);
    cv::Mat out;
    for (auto _ : state) {
        if (mode == 1) {
            cv::fisheye::undistortPoints(c.pixels, out, c.K, c.distortion);
        } else {
            cv::undistortPoints(c.pixels, out, c.K, c.distortion);
        }
        benchmark::DoNotOptimize(out.data);
    }
    out = out.reshape(2, kPoints);
    out.convertTo(out, CV_32FC2);
    finish(state, mode, unprojectionError(mode, points(mode).pixels.data(), out.ptr<float>()));
}
#endif

void allModes(benchmark::internal::Benchmark* b) {
    for (int mode = 0; mode < 4; ++mode) b->Arg(mode);
    b->Unit(benchmark::kMillisecond);
}
void openCvModes(benchmark::internal::Benchmark* b) {
    for (int mode = 0; mode < 3; ++mode) b->Arg(mode);
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ProjectPt_Ours)->Apply(allModes);
BENCHMARK(BM_UnprojectPt_Ours)->Apply(allModes);
BENCHMARK(BM_ProjectPt_Formula)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnprojectPt_Formula)->Arg(3)->Unit(benchmark::kMillisecond);
#ifdef NORVASO_HAVE_OPENCV
BENCHMARK(BM_ProjectPt_OpenCV)->Apply(openCvModes);
BENCHMARK(BM_UnprojectPt_OpenCV)->Apply(openCvModes);
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef NORVASO_HAVE_OPENCV
    cv::setNumThreads(1);
#else
    std::printf("OpenCV not found: only the field-of-view lens has its peer\n");
#endif
    // Every mapping at most as slow as its peer.
    return norvaso::bench::runWithSideRatios(argc, argv);
}
