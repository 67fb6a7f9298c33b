#include "vision/optimization/minimizer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "vision/optimization/irls.h"
#include "vision/optimization/levenberg_marquardt.h"

namespace ostrel {
namespace {

std::string kind(const Minimizer* minimizer) {
    if (dynamic_cast<const LevenbergMarquardt<6>*>(minimizer)) return "LevenbergMarquardt<6>";
    if (dynamic_cast<const LevenbergMarquardt<-1>*>(minimizer)) return "LevenbergMarquardt<-1>";
    if (dynamic_cast<const Irls<6>*>(minimizer)) return "Irls<6>";
    if (dynamic_cast<const Irls<-1>*>(minimizer)) return "Irls<-1>";
    return "other";
}

template <int N>
void expectFresh(const TrustRegionMinimizer<N>& minimizer) {
    EXPECT_FALSE(minimizer.abortRequested);
    EXPECT_FALSE(minimizer.hasLinearSolver());
    const LMFunctions<float>& control = minimizer.stepControl();
    const Options defaults;
    EXPECT_EQ(control.maxRadius, defaults.maxTrustRegionRadius);
    EXPECT_EQ(control.minRelativeDecrease, defaults.minRelativeDecrease);
    EXPECT_TRUE(control.adaptiveRadiusUpdate && control.acceptByStepQuality && control.useNonmonotonicSteps);
    EXPECT_EQ(control.maxConsecutiveNonmonotonicSteps, 0);
    EXPECT_EQ(control.maxConsecutiveInvalidSteps, 5);
    EXPECT_EQ(control.currentCost, FLT_MAX);
    EXPECT_EQ(control.candidateCost, FLT_MAX);
    EXPECT_EQ(control.decreaseFactor, 2.0f);
    EXPECT_EQ(control.nonmonotonicSteps, 0);
}

TEST(Minimizer, FactoryTable) {
    struct Case {
        std::int32_t minimizerType;
        std::int32_t parameterCount;
        const char* expected;
    };
    const Case cases[] = {
        {0, 6, "LevenbergMarquardt<6>"}, {0, 5, "LevenbergMarquardt<-1>"},
        {0, 7, "LevenbergMarquardt<-1>"}, {0, 0, "LevenbergMarquardt<-1>"},
        {1, 6, "Irls<6>"},  {1, 7, "Irls<-1>"},
        {1, 1, "Irls<-1>"}, {2, 6, "LevenbergMarquardt<-1>"},
        {-1, 6, "LevenbergMarquardt<-1>"}, {-1, 3, "LevenbergMarquardt<-1>"},
    };
    for (const Case& c : cases) {
        Options options;
        options.minimizerType = c.minimizerType;
        const std::unique_ptr<Minimizer> minimizer = Minimizer::create(options, c.parameterCount);
        EXPECT_EQ(kind(minimizer.get()), c.expected) << c.minimizerType << ", " << c.parameterCount;
        if (auto* fixed = dynamic_cast<TrustRegionMinimizer<6>*>(minimizer.get())) expectFresh(*fixed);
        if (auto* dynamic = dynamic_cast<TrustRegionMinimizer<-1>*>(minimizer.get())) expectFresh(*dynamic);
    }
}

TEST(Minimizer, RecordsStartAsTheCallersExpect) {
    const Options options;
    EXPECT_EQ(options.costThreshold, 1.1920929e-07f);
    const Summary summary;
    EXPECT_EQ(summary.initialCost, -1.0f);
    EXPECT_EQ(summary.finalCost, -1.0f);
    EXPECT_EQ(summary.gradientNorm, -1.0f);
    EXPECT_EQ(summary.iterations, -1);
    EXPECT_EQ(summary.terminationType, NoConvergence);
}

TEST(Minimizer, FixedSizeMinimiserRefusesOtherParameterCounts) {
    float x[5] = {};
    OptimizationProblem problem;
    problem.addParameterFunction(x, 5);
    Summary summary;
    EXPECT_THROW(LevenbergMarquardt<6>().minimize(problem, Options{}, summary), std::invalid_argument);
}

}  // namespace
}  // namespace ostrel
