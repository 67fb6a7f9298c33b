// The owner of a minimiser stops it from another thread through abortRequested.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "vision/optimization/minimizer.h"
#include "vision/optimization/testing/pose_problem.h"

namespace ostrel {
namespace {

// Counts the evaluations of a running minimisation.
struct Heartbeat : CostFunction {
    std::atomic<int>* beats;
    explicit Heartbeat(std::atomic<int>* b) : CostFunction(1), beats(b) {}
    bool EvaluateCostFunction(float const* const*, float* residuals, float** jacobians) const override {
        if (residuals != nullptr) residuals[0] = 0.0f;
        if (jacobians != nullptr && jacobians[0] != nullptr) std::fill_n(jacobians[0], 3, 0.0f);
        beats->fetch_add(1, std::memory_order_relaxed);
        return true;
    }
};

TEST(MinimizerAbort, StopsARunFromAnotherThread) {
    const testing::PoseObservations o = testing::makePoseObservations(200, 0.0f, 0.5f, 1);
    for (std::int32_t minimizerType : {0, 1}) {
        for (int round = 0; round < 5; ++round) {
            std::array<float, 3> translation{}, rotation{};
            std::atomic<int> beats{0};
            OptimizationProblem problem;
            testing::addPoseResiduals(o, translation.data(), rotation.data(), problem);
            problem.addCostFunction(new Heartbeat(&beats), {translation.data()}, {3});
            problem.LossFunctionForSigma(EstimatorHuber, 1.0f, 3.0f);
            problem.lossBlockCounts.push_back(static_cast<std::int32_t>(o.points.size()) + 1);
            Options options;
            options.minimizerType = minimizerType;
            options.maxIterations = 1 << 30;  // only the abort ends it
            options.initialTrustRegionRadius = 1e-6f;  // slow, steady progress
            options.functionTolerance = 0.0f;
            options.parameterTolerance = 0.0f;
            options.minStepNorm = 0.0f;
            std::unique_ptr<Minimizer> minimizer = Minimizer::create(options, problem.numParameters);
            Summary summary;
            std::atomic<bool> done{false};
            bool requested = false;
            std::thread owner([&] {
                while (!done.load() && beats.load(std::memory_order_relaxed) < 20 * (round + 1)) {
                    std::this_thread::yield();
                }
                requested = !done.load();
                minimizer->abortRequested = true;
            });
            minimizer->minimize(problem, options, summary);
            done = true;
            owner.join();
            ASSERT_TRUE(requested) << "the run ended on its own";
            EXPECT_EQ(summary.terminationType, NoConvergence);
            EXPECT_LT(summary.iterations, options.maxIterations);
        }
    }
}

}  // namespace
}  // namespace ostrel
