// One edge bundle alignment (3 key frames, 1,200 edge points, at most 20 iterations, Tukey loss)
// against the peer solver on the same residuals (automatic differentiation, dense normal
// Cholesky, one thread) from the same start; both results are printed as counters. Goal: ours /
// peer at most 1.5. Beside it, splatting 10,000 points into a voxel volume at sigma = 3 voxels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "vision/objecttracking/edge_alignment_testing.h"
#include "vision/objecttracking/edge_bundle_alignment.h"
#include "vision/objecttracking/volume.h"

#ifdef NORVASO_HAVE_CERES
#include <ceres/ceres.h>
#include <ceres/rotation.h>
#endif

namespace {

constexpr float kOrientationWeight = 2.0f;
constexpr float kTolerance = 30.0f;

void repeated(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

const ostrel::testing::AlignmentScene& scene() {
    static const ostrel::testing::AlignmentScene s = ostrel::testing::makeAlignmentScene(400);
    return s;
}

constexpr double kStartScale = 1.4;

float poseError(const TooN::SE3<float>& pose) {
    const TooN::Vector<6, float> d = (pose * scene().objectPose.inverse()).ln();
    float most = 0.0f;
    for (int i = 0; i < 6; ++i) most = std::max(most, std::abs(d[i]));
    return most;
}

void BM_EdgeBundleAlignment(benchmark::State& state) {
    ostrel::EdgeBundleAlignment alignment;
    scene().registerAll(alignment);
    TooN::SE3<float> pose;
    double scale = 0;
    for (auto _ : state) {
        pose = ostrel::testing::alignmentStart(scene().objectPose);
        scale = kStartScale;
        alignment(pose, scale, scene().points, kOrientationWeight, kTolerance);
        benchmark::DoNotOptimize(scale);
    }
    state.counters["pose_error"] = poseError(pose);
    state.counters["scale"] = scale;
}
BENCHMARK(BM_EdgeBundleAlignment)->Apply(repeated);

#ifdef NORVASO_HAVE_CERES
// The same three residuals on the peer's dual numbers (the bench camera has no lens distortion).
struct PeerEdgeCost {
    double pixFound[2], normal[2], worldPos[3], direction[3], keyFrame[6];
    double fx, fy, cx, cy, weight, halfTolerance;

    template <typename T>
    void cameraPoint(const T* x, const double model[3], T out[3]) const {
        const T m[3] = {T(model[0]), T(model[1]), T(model[2])};
        T rotated[3];
        ceres::AngleAxisRotatePoint(x + 3, m, rotated);
        for (int i = 0; i < 3; ++i) rotated[i] += x[6] * x[i];
        const T key[3] = {T(keyFrame[3]), T(keyFrame[4]), T(keyFrame[5])};
        ceres::AngleAxisRotatePoint(key, rotated, out);
        for (int i = 0; i < 3; ++i) out[i] += x[6] * keyFrame[i];
    }

    template <typename T>
    bool operator()(const T* x, T* r) const {
        T p[3];
        cameraPoint(x, worldPos, p);
        if (p[2] <= T(0)) {
            r[0] = r[1] = r[2] = T(100000.0);
            return true;
        }
        const T u1[2] = {cx + fx * p[0] / p[2], cy + fy * p[1] / p[2]};
        const T e[2] = {u1[0] - pixFound[0], u1[1] - pixFound[1]};
        const double tau[2] = {-normal[1], normal[0]};
        T c = e[0] * tau[0] + e[1] * tau[1];
        if (c <= T(-halfTolerance)) c = T(-halfTolerance);
        else if (c >= T(halfTolerance)) c = T(halfTolerance);
        r[0] = e[0] - c * tau[0];
        r[1] = e[1] - c * tau[1];
        const double end[3] = {worldPos[0] + direction[0], worldPos[1] + direction[1], worldPos[2] + direction[2]};
        T q[3];
        cameraPoint(x, end, q);
        const T d[2] = {cx + fx * q[0] / q[2] - u1[0], cy + fy * q[1] / q[2] - u1[1]};
        const T length = ceres::sqrt(d[0] * d[0] + d[1] * d[1]);
        r[2] = length > T(0) ? weight * (1.0 - ceres::abs(normal[0] * d[1] - normal[1] * d[0]) / length) : T(0);
        return true;
    }
};

void BM_PeerEdgeBundleAlignment(benchmark::State& state) {
    const ostrel::testing::AlignmentScene& s = scene();
    std::array<double, 7> x{};
    for (auto _ : state) {
        const TooN::SE3<float> start = ostrel::testing::alignmentStart(s.objectPose);
        float w[3];
        ostrel::rotationToAngleAxis(start.get_rotation(), w);
        x = {start.get_translation()[0], start.get_translation()[1], start.get_translation()[2], w[0], w[1], w[2],
             kStartScale};
        ceres::Problem problem;
        for (const auto& [id, list] : s.points) {
            const TooN::SE3<float>& key = s.keyFramePoses.at(id);
            float kw[3];
            ostrel::rotationToAngleAxis(key.get_rotation(), kw);
            for (const auto& point : list) {
                auto* cost = new PeerEdgeCost{
                    {point->pixFound[0], point->pixFound[1]},
                    {point->matchedGradientNormal[0], point->matchedGradientNormal[1]},
                    {point->worldPos[0], point->worldPos[1], point->worldPos[2]},
                    {point->worldLineDirection[0], point->worldLineDirection[1], point->worldLineDirection[2]},
                    {key.get_translation()[0], key.get_translation()[1], key.get_translation()[2], kw[0], kw[1], kw[2]},
                    s.camera.focalLength[0], s.camera.focalLength[1], s.camera.projCenter[0], s.camera.projCenter[1],
                    kOrientationWeight, kTolerance / 2.0};
                problem.AddResidualBlock(new ceres::AutoDiffCostFunction<PeerEdgeCost, 3, 7>(cost),
                                         new ceres::TukeyLoss(kTolerance), x.data());
            }
        }
        ceres::Solver::Options options;
        options.linear_solver_type = ceres::DENSE_NORMAL_CHOLESKY;
        options.num_threads = 1;
        options.max_num_iterations = 20;
        options.logging_type = ceres::SILENT;
        ceres::Solver::Summary summary;
        ceres::Solve(options, &problem, &summary);
        benchmark::DoNotOptimize(x.data());
    }
    const TooN::SE3<float> pose(TooN::SO3<float>(TooN::makeVector<float>(x[3], x[4], x[5])),
                                TooN::makeVector<float>(x[0], x[1], x[2]));
    state.counters["pose_error"] = poseError(pose);
    state.counters["scale"] = x[6];
}
BENCHMARK(BM_PeerEdgeBundleAlignment)->Apply(repeated);
#endif

// 10,000 points on a sphere of 100 voxels' radius, splatted at sigma = 3 voxels into a fresh
// volume.
void BM_VolumeSplatting(benchmark::State& state) {
    std::mt19937 random(3);
    std::normal_distribution<float> gauss;
    std::vector<TooN::Vector<3, float>> points(10000);
    for (auto& p : points) p = 1.0f * TooN::unit(TooN::makeVector(gauss(random), gauss(random), gauss(random)));
    for (auto _ : state) {
        ostrel::Volume volume(0.01f, 0.03f);
        for (const auto& p : points) volume.addMeasurement(p);
        benchmark::DoNotOptimize(volume.blockCount());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(points.size()));
}
BENCHMARK(BM_VolumeSplatting)->Apply(repeated);

}  // namespace

int main(int argc, char** argv) {
#ifndef NORVASO_HAVE_CERES
    std::printf("peer solver not found: install it with scripts/install-deps --bench\n");
#endif
    return norvaso::bench::runWithSideRatios(argc, argv, nullptr, [](norvaso::bench::SideRatioReporter& r) {
        r.ratio("edge bundle alignment/peer (3 key frames, 1,200 points, 20 iterations, fastest of 5)",
                r.time("BM_EdgeBundleAlignment"), r.time("BM_PeerEdgeBundleAlignment"), 1.5);
    });
}
