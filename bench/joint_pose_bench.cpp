// One joint feature-edge pose optimisation of the synthetic box (500 feature points, 400 model
// edge points matched to a drawn edge image) from a 5 degree, 5 cm start, at most 20 iterations:
// ours against Ceres (dense QR, automatic differentiation, one thread) on the same residuals,
// plain squares, the same matches and start. Both final poses are printed once.
// Goal: ours / Ceres at most 0.5.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "vision/objecttracking/tracking/joint_feature_edge_optimizer.h"
#include "vision/objecttracking/tracking/tracking_testing.h"

#ifdef NORVASO_HAVE_CERES
#include "vision/objecttracking/tracking/joint_pose_ceres_testing.h"
#endif

namespace {

using ostrel::JointFeatureEdgeOptimizer;

void repeated(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

struct Scene {
    ostrel::CameraModel_<float> camera = ostrel::testing::boxCamera();
    TooN::SE3<float> truth = ostrel::testing::boxPose();
    TooN::SE3<float> start = ostrel::testing::perturbed(truth, 5.0f, 0.05f);
    ostrel::GradientMatchImage image = ostrel::testing::boxEdgeImage(camera, truth);
    std::vector<std::shared_ptr<ostrel::SDTrackingPoint>> features = ostrel::testing::boxFeatures(camera, truth, 500, 0.5f);
    std::vector<std::shared_ptr<ostrel::EdgeTrackingPoint>> edges = ostrel::testing::boxEdgePoints(0.0043f);
    JointFeatureEdgeOptimizer optimizer;
    JointFeatureEdgeOptimizer::OptimizerOptions options;

    // Matches the edges once at the start pose; the measured runs keep those matches.
    Scene() {
        optimizer.initialize(camera, start);
        optimizer.setCurrentFrame(features, image, edges, camera);
        options.featureEstimator = options.edgeEstimator = ostrel::EstimatorNone;
        options.edgeMatchingLevel = 1;
        options.searchDistance = 10.0f;
        options.orientationWeight = 10.0f;
        options.tangentTolerance = 1.0f;
        options.edgeTermWeight = 400.0f;
        options.rematchSteps = 0;
        options.maximumIterations = 20;
        options.minimumCount = 10;
        TooN::SE3<float> pose = start;
        optimizer.optimize(pose, options);
        options.rematchSteps = -1;
    }
};

Scene& scene() {
    static Scene instance;
    return instance;
}

void printPose(const char* side, const TooN::SE3<float>& pose) {
    const TooN::Vector<6, float> x = pose.ln();
    std::fprintf(stderr, "%s final pose ln: %.7f %.7f %.7f %.7f %.7f %.7f\n", side, x[0], x[1], x[2], x[3], x[4], x[5]);
}

// Both sides name the case alike, so that they pair up.
void label(benchmark::State& state) {
    const Scene& s = scene();
    state.SetLabel(std::to_string(s.optimizer.featureTerms.activePoints.size()) + " features, " +
                   std::to_string(s.optimizer.edgeTerms.activePoints.size()) + " edges");
}

void BM_JointPose_Ours(benchmark::State& state) {
    Scene& s = scene();
    TooN::SE3<float> pose;
    for (auto _ : state) {
        pose = s.start;
        benchmark::DoNotOptimize(s.optimizer.optimize(pose, s.options));
    }
    static bool printed = false;
    if (!printed) printPose("ours", pose), printed = true;
    state.counters["iterations"] = s.optimizer.iterations;
    label(state);
}
BENCHMARK(BM_JointPose_Ours)->Apply(repeated);

#ifdef NORVASO_HAVE_CERES
void BM_JointPose_Ceres(benchmark::State& state) {
    Scene& s = scene();
    std::vector<double> parameters = ostrel::testing::ceresPose(s.start);
    ceres::Problem problem;
    ostrel::testing::addJointResiduals(problem, s.optimizer, s.camera, s.options.orientationWeight,
                                       s.options.tangentTolerance, parameters.data());
    ceres::Solver::Options options;
    options.linear_solver_type = ceres::DENSE_QR;
    options.max_num_iterations = 20;
    options.num_threads = 1;
    ceres::Solver::Summary summary;
    for (auto _ : state) {
        // The problem holds the parameters' address: refill them in place.
        const std::vector<double> from = ostrel::testing::ceresPose(s.start);
        std::copy(from.begin(), from.end(), parameters.begin());
        ceres::Solve(options, &problem, &summary);
        benchmark::DoNotOptimize(parameters.data());
    }
    static bool printed = false;
    if (!printed) printPose("ceres", ostrel::testing::poseOfCeres(parameters)), printed = true;
    state.counters["iterations"] = static_cast<double>(summary.iterations.size());
    label(state);
}
BENCHMARK(BM_JointPose_Ceres)->Apply(repeated);
#endif

}  // namespace

int main(int argc, char** argv) {
#ifndef NORVASO_HAVE_CERES
    std::printf("Ceres not found: no ratio, our side only\n");
#endif
    return norvaso::bench::runWithSideRatios(argc, argv, [](const std::string&) { return 0.5; });
}
