// The template term's per-iteration work for 10k samples: evaluateResidualsAndJacobians against
// OpenCV's projectPoints with its Jacobian for the same 10k points on the CPU, in the same run
// (goal: at most 1.0 of OpenCV's time). Beside it the texture renderer's projection stage for the
// same 10k points on llvmpipe: no peer, a guard against the stage growing; device GPU time cannot
// be measured here.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#ifdef NORVASO_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#endif

#include "bench/side_ratio_reporter.h"
#include "gpu/context.h"
#include "gpu/context_bracket.h"
#include "vision/objecttracking/gpu/texture_renderer.h"
#include "vision/objecttracking/tracking/template_generic.h"

namespace {

using namespace norvaso;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kPoints = 10000;
constexpr float kFocal = 554.256f;  // 60 degrees across 640 pixels

ostrel::CameraModel_<float> camera() {
    ostrel::CameraModel_<float> c;
    c.setupCameraWithParams(kWidth, kHeight, {kFocal, kFocal, kWidth / 2.0f, kHeight / 2.0f},
                            ostrel::DistortionMode::None);
    c.angle = 60.0f;
    return c;
}

const TooN::SE3<float> kPose(TooN::SO3<float>(TooN::makeVector(0.3f, 0.2f, 0.0f)), TooN::makeVector(0.0f, 0.0f, 3.0f));

// 10k samples on the unit sphere, with projections and gradients as a frame would give them.
std::vector<std::shared_ptr<ostrel::TextureTrackingPoint>> samples() {
    std::vector<std::shared_ptr<ostrel::TextureTrackingPoint>> points;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int k = 0; k < kPoints; ++k) {
        const float theta = std::acos(1.0f - 2.0f * (k + 0.5f) / kPoints), phi = 2.399963f * k;
        auto point = std::make_shared<ostrel::TextureTrackingPoint>();
        point->worldPos = TooN::makeVector(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
        const TooN::Vector<3, float> c = kPose * point->worldPos;
        point->pixProjected = TooN::makeVector(kFocal * c[0] / c[2] + kWidth / 2, kFocal * c[1] / c[2] + kHeight / 2);
        point->gradProjected = TooN::makeVector(40 * unit(random) - 20, 40 * unit(random) - 20);
        point->pixValue = static_cast<int>(255 * unit(random));
        points.push_back(point);
    }
    return points;
}

void BM_TemplateEvaluation_Ours(benchmark::State& state) {
    ostrel::Map map;
    ostrel::TemplateGeneric term(map);
    term.camera = camera();
    term.pose = kPose;
    std::mt19937 random(3);
    ostrel::Layer<unsigned char> image(kWidth, kHeight, nullptr, ostrel::FrameColorSpaceGreyscale);
    ostrel::Layer<short> gx(kWidth, kHeight, nullptr, ostrel::FrameColorSpaceGreyscale);
    ostrel::Layer<short> gy(kWidth, kHeight, nullptr, ostrel::FrameColorSpaceGreyscale);
    for (int i = 0; i < kWidth * kHeight; ++i) {
        image.data[i] = static_cast<unsigned char>(random());
        gx.data[i] = static_cast<short>(random() % 2000) - 1000;
        gy.data[i] = static_cast<short>(random() % 2000) - 1000;
    }
    term.setCurrentFrame(image, {gx, gy});
    const auto owned = samples();
    std::vector<ostrel::TextureTrackingPoint*> points;
    for (const auto& point : owned) points.push_back(point.get());
    const ostrel::TemplateGeneric::NormalizeCoeffs coeffs{1.1f, -3.0f};
    std::vector<TooN::Vector<6, float>> jacobians;
    std::vector<float> residuals, squared;
    for (auto _ : state) {
        term.evaluateResidualsAndJacobians(points, coeffs, jacobians, residuals, squared);
        benchmark::DoNotOptimize(jacobians.data());
        benchmark::DoNotOptimize(residuals.data());
    }
}
BENCHMARK(BM_TemplateEvaluation_Ours)->Repetitions(5)->ReportAggregatesOnly();

#ifdef NORVASO_HAVE_OPENCV
void BM_TemplateEvaluation_OpenCV(benchmark::State& state) {
    const auto owned = samples();
    std::vector<cv::Point3f> objectPoints;
    for (const auto& point : owned) objectPoints.emplace_back(point->worldPos[0], point->worldPos[1], point->worldPos[2]);
    const TooN::Vector<3, float> w = kPose.get_rotation().ln(), t = kPose.get_translation();
    const cv::Mat rvec = (cv::Mat_<double>(3, 1) << w[0], w[1], w[2]);
    const cv::Mat tvec = (cv::Mat_<double>(3, 1) << t[0], t[1], t[2]);
    const cv::Mat K = (cv::Mat_<double>(3, 3) << kFocal, 0, kWidth / 2.0, 0, kFocal, kHeight / 2.0, 0, 0, 1);
    std::vector<cv::Point2f> imagePoints;
    cv::Mat jacobian;
    for (auto _ : state) {
        cv::projectPoints(objectPoints, rvec, tvec, K, cv::noArray(), imagePoints, jacobian);
        benchmark::DoNotOptimize(imagePoints.data());
        benchmark::DoNotOptimize(jacobian.data);
    }
}
BENCHMARK(BM_TemplateEvaluation_OpenCV)->Repetitions(5)->ReportAggregatesOnly();
#endif

void BM_TextureProjectionStage_Llvmpipe(benchmark::State& state) {
    sdk::CallValue<gpu::Context> made = gpu::Context::create(gpu::GlesVersion::Gles3);
    if (!made.isSuccess()) {
        state.SkipWithError("no OpenGL ES context");
        return;
    }
    gpu::ContextBracket bracket(made.value);
    auto mesh = std::make_shared<ostrel::Mesh>();
    for (float x : {-1.0f, 1.0f})
        for (float y : {-1.0f, 1.0f})
            for (float z : {-1.0f, 1.0f}) {
                mesh->vertices.emplace_back();
                mesh->vertices.back().position = TooN::makeVector(x, y, z);
            }
    mesh->computeMeshScale();
    ostrel::TextureRenderer renderer;
    renderer.setupRendering(camera(), {}, mesh, samples());
    if (!renderer.ready()) {
        state.SkipWithError("the renderer did not set up");
        return;
    }
    for (auto _ : state) {
        renderer.projectPoints(kPose, false);
        benchmark::DoNotOptimize(renderer.points().front()->pixProjected[0]);
    }
}
BENCHMARK(BM_TextureProjectionStage_Llvmpipe)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, [](const std::string&) { return 1.0; });
}
