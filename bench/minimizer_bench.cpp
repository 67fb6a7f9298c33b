// A six-parameter camera pose refined from 200 and 1,000 projected points with automatically
// differentiated residuals: the framework's Levenberg-Marquardt minimiser against the peer
// solver (dense normal Cholesky, automatic differentiation, one thread) on the same data and
// from the same start, each building its problem and solving it to its own convergence.
// Goal: ours / peer at most 0.5.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "vision/optimization/minimizer.h"
#include "vision/optimization/testing/pose_problem.h"

#ifdef NORVASO_HAVE_CERES
#include <ceres/ceres.h>
#include <ceres/rotation.h>
#endif

namespace {

using ostrel::testing::PoseObservations;

// The machine is shared: each side runs several times and the fastest run counts.
void repeated(benchmark::internal::Benchmark* b) {
    b->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

const PoseObservations& observations(int count) {
    static std::map<int, PoseObservations> cache;
    auto found = cache.find(count);
    if (found == cache.end()) {
        found = cache.emplace(count, ostrel::testing::makePoseObservations(count, 0.0f, 0.5f, 17)).first;
    }
    return found->second;
}

// The start both solvers get: the true pose moved by a few centimetres and degrees.
std::array<float, 6> startPose(const PoseObservations& o) {
    return {o.translation[0] - 0.1f, o.translation[1] + 0.1f, o.translation[2] + 0.2f,
            o.rotation[0] + 0.05f,   o.rotation[1] - 0.05f,   o.rotation[2] + 0.03f};
}

// Largest difference from the true pose, to show that both sides converge.
template <typename Pose>
double poseError(const PoseObservations& o, const Pose& pose) {
    double error = 0;
    for (int i = 0; i < 3; ++i) {
        error = std::max({error, std::abs(double(pose[i]) - o.translation[i]),
                          std::abs(double(pose[i + 3]) - o.rotation[i])});
    }
    return error;
}

void BM_PoseLevenbergMarquardt(benchmark::State& state) {
    const PoseObservations& o = observations(static_cast<int>(state.range(0)));
    int iterations = 0;
    std::array<float, 6> pose{};
    for (auto _ : state) {
        pose = startPose(o);
        ostrel::OptimizationProblem problem;
        problem.reserveOptimizationData(static_cast<std::int32_t>(o.points.size()));
        ostrel::testing::addPoseResiduals(o, pose.data(), pose.data() + 3, problem);
        const ostrel::Options options;
        ostrel::Summary summary;
        ostrel::Minimizer::create(options, problem.numParameters)->minimize(problem, options, summary);
        benchmark::DoNotOptimize(pose.data());
        iterations = summary.iterations;
    }
    state.counters["iterations"] = iterations;
    state.counters["pose_error"] = poseError(o, pose);
}
BENCHMARK(BM_PoseLevenbergMarquardt)->Apply(repeated);

#ifdef NORVASO_HAVE_CERES
struct PeerReprojection {
    double point[3];
    double observed[2];
    template <typename T>
    bool operator()(const T* translation, const T* rotation, T* residuals) const {
        const T p[3] = {T(point[0]), T(point[1]), T(point[2])};
        T camera[3];
        ceres::AngleAxisRotatePoint(rotation, p, camera);
        for (int i = 0; i < 3; ++i) camera[i] += translation[i];
        const double focal = ostrel::testing::kPoseFocal;
        residuals[0] = camera[0] * focal / camera[2] - observed[0];
        residuals[1] = camera[1] * focal / camera[2] - observed[1];
        return true;
    }
};

void BM_PeerPose(benchmark::State& state) {
    const PoseObservations& o = observations(static_cast<int>(state.range(0)));
    int iterations = 0;
    std::array<double, 6> pose{};
    for (auto _ : state) {
        const std::array<float, 6> start = startPose(o);
        for (int i = 0; i < 6; ++i) pose[i] = start[i];
        ceres::Problem problem;
        for (std::size_t i = 0; i < o.points.size(); ++i) {
            auto* residual = new PeerReprojection{{o.points[i][0], o.points[i][1], o.points[i][2]},
                                                  {o.observed[i][0], o.observed[i][1]}};
            problem.AddResidualBlock(
                new ceres::AutoDiffCostFunction<PeerReprojection, 2, 3, 3>(residual), nullptr,
                pose.data(), pose.data() + 3);
        }
        ceres::Solver::Options options;
        options.linear_solver_type = ceres::DENSE_NORMAL_CHOLESKY;
        options.num_threads = 1;
        options.logging_type = ceres::SILENT;
        ceres::Solver::Summary summary;
        ceres::Solve(options, &problem, &summary);
        benchmark::DoNotOptimize(pose.data());
        iterations = static_cast<int>(summary.iterations.size());
    }
    state.counters["iterations"] = iterations;
    state.counters["pose_error"] = poseError(o, pose);
}
BENCHMARK(BM_PeerPose)->Apply(repeated);
#endif

}  // namespace

int main(int argc, char** argv) {
#ifndef NORVASO_HAVE_CERES
    std::printf("peer solver not found: install it with scripts/install-deps --bench\n");
#endif
    return norvaso::bench::runWithSideRatios(
        argc, argv, nullptr, [](norvaso::bench::SideRatioReporter& r) {
            for (const char* points : {"200", "1000"}) {
                r.ratio("pose minimisation/peer DENSE_NORMAL_CHOLESKY (" + std::string(points) +
                            " points, fastest of 7)",
                        r.time("BM_PoseLevenbergMarquardt/" + std::string(points)),
                        r.time("BM_PeerPose/" + std::string(points)), 0.5);
            }
        });
}
