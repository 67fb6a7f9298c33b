// One pass of the edge model's renderer on llvmpipe (render, fence, read back) at 640x480 with
// 10k triangles and 20k edge points, against a bare clear and read back of the same targets in
// the same run. Device GPU time cannot be measured here: the ratio only guards against the pass
// growing out of proportion to what the driver must do anyway.
#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "gpu/context.h"
#include "gpu/context_bracket.h"
#include "gpu/fence.h"
#include "gpu/offscreen_target.h"
#include "vision/objecttracking/edge_model.h"
#include "vision/objecttracking/gpu/edge_point_grid.h"
#include "vision/objecttracking/gpu/gpu_edge_model_renderer.h"

namespace {

using namespace norvaso;
using ostrel::EdgePointGrid;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kStacks = 50;
constexpr int kSlices = 100;  // 2 x 50 x 100 = 10k triangles
constexpr int kPoints = 20000;

TooN::Vector<3, float> onSphere(float theta, float phi) {
    return TooN::makeVector(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
}

// A unit sphere textured with a checker, and edge points spread over it with tangent directions.
std::shared_ptr<ostrel::EdgeModel> sphereModel() {
    auto model = std::make_shared<ostrel::EdgeModel>();
    auto mesh = std::make_shared<ostrel::Mesh>();
    ostrel::SubMeshData sub;
    sub.textureId = 0;
    const float pi = static_cast<float>(M_PI);
    for (int i = 0; i < kStacks; ++i)
        for (int j = 0; j < kSlices; ++j) {
            const float t0 = pi * i / kStacks, t1 = pi * (i + 1) / kStacks;
            const float p0 = 2 * pi * j / kSlices, p1 = 2 * pi * (j + 1) / kSlices;
            const float corners[6][2] = {{t0, p0}, {t1, p0}, {t1, p1}, {t0, p0}, {t1, p1}, {t0, p1}};
            for (const auto& c : corners) {
                const TooN::Vector<3, float> v = onSphere(c[0], c[1]);
                sub.renderPositions.insert(sub.renderPositions.end(), {v[0], v[1], v[2]});
                sub.renderTexCoords.insert(sub.renderTexCoords.end(), {c[1] / (2 * pi), c[0] / pi});
            }
        }
    mesh->subMeshes.push_back(std::move(sub));
    std::vector<unsigned char> checker(256 * 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) checker[y * 256 + x] = ((x / 16 + y / 16) % 2) ? 220 : 30;
    mesh->textures[0].diffuseTexImage = ostrel::Layer<unsigned char>(256, 256, checker.data(), ostrel::FrameColorSpaceGreyscale);
    mesh->meshScale.maxCoordValue = 1.0f;
    mesh->meshScale.bSphereCenter = TooN::Zeros;
    mesh->meshScale.bSphereRadius = 1.0f;
    model->mesh = mesh;
    for (int k = 0; k < kPoints; ++k) {
        const float theta = std::acos(1.0f - 2.0f * (k + 0.5f) / kPoints), phi = 2.399963f * k;
        auto point = std::make_shared<ostrel::EdgeTrackingPoint>();
        point->worldPos = onSphere(theta, phi);
        point->worldLineDirection = TooN::makeVector(-std::sin(phi), 0.0f, std::cos(phi));
        model->lineModel.push_back(point);
    }
    return model;
}

ostrel::CameraModel_<float> camera() {
    ostrel::CameraModel_<float> c;
    const float f = static_cast<float>(0.5 * kWidth / std::tan(M_PI / 6));
    c.setupCameraWithParams(kWidth, kHeight, {f, f, kWidth / 2.0f, kHeight / 2.0f}, ostrel::DistortionMode::None);
    c.angle = 60.0f;
    return c;
}

const TooN::SE3<float> kPose(TooN::SO3<float>(TooN::makeVector(0.3f, 0.2f, 0.0f)), TooN::makeVector(0.0f, 0.0f, 3.0f));

void BM_EdgePass_Ours(benchmark::State& state) {
    const auto model = sphereModel();
    ostrel::GpuEdgeModelRenderer renderer;
    renderer.setupRendering(camera(), {0.03f, 0.05f}, *model);
    if (!renderer.ready()) {
        state.SkipWithError("the renderer did not set up");
        return;
    }
    std::vector<bool> flags;
    // The driver compiles its shader variants at the first draw, once per renderer: not part of
    // a pass, and long enough to make the first timed iteration all there is.
    renderer.render(kPose);
    renderer.readVisibleFlags(flags);
    for (auto _ : state) {
        renderer.render(kPose);
        renderer.readVisibleFlags(flags);
        benchmark::DoNotOptimize(flags);
    }
}
BENCHMARK(BM_EdgePass_Ours)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();

void BM_EdgePass_BareClear(benchmark::State& state) {
    sdk::CallValue<gpu::Context> made = gpu::Context::create(gpu::GlesVersion::Gles3);
    if (!made.isSuccess()) {
        state.SkipWithError("no OpenGL ES context");
        return;
    }
    gpu::ContextBracket bracket(made.value);
    const int rows = EdgePointGrid::rowsFor(kPoints);
    auto stage1 = gpu::OffscreenTarget::create(kWidth, kHeight, gpu::DepthBuffer::Depth32F);
    auto stage2 = gpu::OffscreenTarget::create(kWidth, kHeight, gpu::DepthBuffer::None);
    auto cells = gpu::OffscreenTarget::create(EdgePointGrid::kTexelsPerRow, rows, gpu::DepthBuffer::None);
    if (!stage1.isSuccess() || !stage2.isSuccess() || !cells.isSuccess()) {
        state.SkipWithError("no targets");
        return;
    }
    std::vector<std::uint8_t> readBack(4u * EdgePointGrid::kPointsPerRow * rows);
    const auto pass = [&] {
        for (const gpu::OffscreenTarget* target : {&stage1.value, &stage2.value, &cells.value}) {
            target->bind();
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        }
        auto fence = gpu::Fence::submit();
        fence.value.wait(std::chrono::seconds(10));
        cells.value.readRgba({0, 0, EdgePointGrid::kPointsPerRow, rows}, readBack.data(), 4u * EdgePointGrid::kPointsPerRow);
        benchmark::DoNotOptimize(readBack.data());
    };
    pass();  // as the renderer's pass gets one before it is timed
    for (auto _ : state) pass();
}
BENCHMARK(BM_EdgePass_BareClear)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, [](const std::string&) { return 10.0; });
}
