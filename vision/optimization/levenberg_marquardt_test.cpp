#include "vision/optimization/levenberg_marquardt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/capture.h"
#include "vision/optimization/autodiff_cost_function.h"
#include "vision/optimization/testing/projection_functors.h"

namespace ostrel {
namespace {

// r = a * x + b on one parameter block.
template <int P>
struct AffineFit {
    float a[P];
    float b;
    template <typename T>
    bool operator()(T const* const* blocks, T* residual) const {
        T sum = T(b);
        for (int k = 0; k < P; ++k) sum += T(a[k]) * blocks[0][k];
        residual[0] = sum;
        return true;
    }
};

template <int P>
void addAffine(OptimizationProblem& problem, float* x, std::array<float, P> a, float b) {
    auto* functor = new AffineFit<P>{};
    for (int k = 0; k < P; ++k) functor->a[k] = a[static_cast<std::size_t>(k)];
    functor->b = b;
    problem.addCostFunction(new CostFunctionWithAutoDiff<AffineFit<P>, 1, P>(functor), {x}, {P});
}

// r = sqrt(x): not a number for x < 0.
struct SquareRoot {
    template <typename T>
    bool operator()(T const* const* blocks, T* residual) const {
        using std::sqrt;
        residual[0] = sqrt(blocks[0][0]);
        return true;
    }
};

// A residual that no parameter moves: every predicted change is 0.
struct Stuck : CostFunction {
    Stuck() : CostFunction(1) {}
    bool EvaluateCostFunction(float const* const*, float* residuals, float** jacobians) const override {
        if (residuals != nullptr) residuals[0] = 1.0f;
        if (jacobians != nullptr && jacobians[0] != nullptr) jacobians[0][0] = 0.0f;
        return true;
    }
};

std::vector<std::string> logLines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// The radius printed on each step line.
std::vector<double> radii(const std::string& text) {
    std::vector<double> result;
    const std::regex stepLine(R"(^#[ 0-9]{3} e=.{8,} t=\s*(\S+) r=)");
    for (const std::string& line : logLines(text)) {
        std::smatch match;
        if (std::regex_search(line, match, stepLine)) result.push_back(std::stod(match[1]));
    }
    return result;
}

Summary run(OptimizationProblem& problem, const Options& options) {
    Summary summary;
    Minimizer::create(options, problem.numParameters)->minimize(problem, options, summary);
    return summary;
}

TEST(LevenbergMarquardt, VerboseLinesFollowTheFormatAndLeaveTheStreamAsItWas) {
    float x = 3.0f;
    OptimizationProblem problem;
    addAffine<1>(problem, &x, {1.0f}, -1.0f);  // r = x - 1, initial cost 2
    Options options;
    options.verbose = true;
    options.initialTrustRegionRadius = 0.01f;  // heavy damping: several steps
    options.maxIterations = 4;

    std::cout << std::fixed << std::setprecision(2) << std::setfill('*');
    const auto flags = std::cout.flags();
    std::string text;
    {
        norvaso::testing::CapturedFd out(1);
        run(problem, options);
        std::cout.flush();
        text = out.text();
    }
    EXPECT_EQ(std::cout.flags(), flags);
    EXPECT_EQ(std::cout.precision(), 2);
    EXPECT_EQ(std::cout.fill(), '*');
    std::cout.flags(std::ios_base::dec | std::ios_base::skipws);
    std::cout << std::setprecision(6) << std::setfill(' ');

    const std::vector<std::string> output = logLines(text);
    ASSERT_EQ(output.size(), 7u) << text;
    EXPECT_EQ(output[0], "initial cost: 2");
    // Iteration in width 3, the candidate cost in width 8, then precision 3 from the radius on.
    const std::regex step(R"(^#  [123] e=[ 0-9.e+-]{8} t=     0.01 r=   0.5 g=[ 0-9.e+-]{9} [ 0-9.e+-]{9} [ 0-9.e+-]{9}$)");
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(std::regex_match(output[i], step)) << output[i];
    EXPECT_EQ(output[4], "stopped on iteration: 4");
    EXPECT_TRUE(std::regex_match(output[5], std::regex(R"(final cost: 1\.88\d*)"))) << output[5];
    EXPECT_EQ(output[6], "---------------------------");
}

TEST(LevenbergMarquardt, IterationLimitAndPresetTermination) {
    for (std::int32_t maxIterations : {-3, 0, 1, 2, 50}) {
        SCOPED_TRACE(maxIterations);
        float x = 3.0f;
        OptimizationProblem problem;
        addAffine<1>(problem, &x, {1.0f}, -1.0f);
        x = 7.0f;  // the problem holds 3; the run writes its values back
        Options options;
        options.verbose = true;
        options.initialTrustRegionRadius = 1e-5f;  // far from converging within 50 steps
        options.maxIterations = maxIterations;
        Summary summary;
        summary.terminationType = CostThreshold;  // an earlier run's success
        summary.iterations = 37;
        std::string text;
        {
            norvaso::testing::CapturedFd out(1);
            Minimizer::create(options, 1)->minimize(problem, options, summary);
            text = out.text();
        }
        const std::size_t steps = radii(text).size();
        EXPECT_EQ(summary.terminationType, NoConvergence);
        if (maxIterations <= 1) {
            EXPECT_EQ(steps, 0u);
            EXPECT_EQ(summary.iterations, 1);
            EXPECT_EQ(summary.finalCost, summary.initialCost);
            EXPECT_EQ(x, 3.0f);
        } else {
            EXPECT_EQ(steps, static_cast<std::size_t>(maxIterations - 1));
            EXPECT_EQ(summary.iterations, maxIterations);
            EXPECT_LT(x, 3.0f);
        }
        EXPECT_NE(text.find("stopped on iteration: "), std::string::npos);
    }
}

TEST(LevenbergMarquardt, StartBelowCostThresholdLeavesTheBlocksUntouched) {
    float x = 1.0f;
    OptimizationProblem problem;
    addAffine<1>(problem, &x, {1.0f}, -1.0f);
    x = 9.0f;
    const Summary summary = run(problem, Options{});
    EXPECT_EQ(summary.terminationType, CostThreshold);
    EXPECT_EQ(summary.iterations, 0);
    EXPECT_EQ(summary.initialCost, 0.0f);
    EXPECT_EQ(x, 9.0f);
}

TEST(LevenbergMarquardt, ConsecutiveInvalidStepsEndTheRun) {
    float x = 0.0f;
    OptimizationProblem problem;
    problem.addCostFunction(new Stuck, {&x}, {1});
    Options options;
    options.verbose = true;
    Summary summary;
    std::string text;
    {
        norvaso::testing::CapturedFd out(1);
        Minimizer::create(options, 1)->minimize(problem, options, summary);
        text = out.text();
    }
    EXPECT_EQ(summary.terminationType, NoConvergence);
    EXPECT_EQ(summary.iterations, 5);
    const std::vector<std::string> output = logLines(text);
    ASSERT_EQ(output.size(), 9u) << text;
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(output[i], "handle invalid step");
    EXPECT_EQ(output[5], "stopping because we have too many invalid steps");
    EXPECT_EQ(output[6], "stopped on iteration: 5");
}

TEST(LevenbergMarquardt, TinyCostChangeEndsWithTheParametersBeforeTheStep) {
    // r1 = x - 1, r2 = x + 1: the minimum x = 0 keeps a cost of 1.
    float x = 1e-4f;
    OptimizationProblem problem;
    addAffine<1>(problem, &x, {1.0f}, -1.0f);
    addAffine<1>(problem, &x, {1.0f}, 1.0f);
    const Summary summary = run(problem, Options{});
    EXPECT_EQ(summary.terminationType, FunctionTolerance);
    EXPECT_EQ(x, 1e-4f);
}

TEST(LevenbergMarquardt, RadiusOnLinearResiduals) {
    // Exact linear model: quality 0.5, so the adaptive rule keeps the radius; the fixed rule
    // halves it on every accepted step.
    for (bool adaptive : {true, false}) {
        SCOPED_TRACE(adaptive);
        std::array<float, 2> x{3.0f, -2.0f};
        OptimizationProblem problem;
        addAffine<2>(problem, x.data(), {1.0f, 2.0f}, -1.0f);
        addAffine<2>(problem, x.data(), {-1.0f, 1.0f}, 4.0f);
        Options options;
        options.verbose = true;
        options.initialTrustRegionRadius = 1e-3f;
        options.maxIterations = 6;
        options.adaptiveRadiusUpdate = adaptive;
        std::string text;
        {
            norvaso::testing::CapturedFd out(1);
            run(problem, options);
            text = out.text();
        }
        const std::vector<double> t = radii(text);
        ASSERT_EQ(t.size(), 5u) << text;
        for (std::size_t i = 1; i < t.size(); ++i) {
            EXPECT_NEAR(t[i], adaptive ? t[0] : t[i - 1] / 2, 1e-3 * t[i]) << text;
        }
    }
}

TEST(LevenbergMarquardt, TrialThatIsNotANumberIsRejected) {
    float x = 1.0f;
    OptimizationProblem problem;
    problem.addCostFunction(new CostFunctionWithAutoDiff<SquareRoot, 1, 1>(new SquareRoot), {&x}, {1});
    Options options;
    options.verbose = true;
    options.maxIterations = 4;
    std::string text;
    {
        norvaso::testing::CapturedFd out(1);
        run(problem, options);
        text = out.text();
    }
    // The Gauss-Newton step leads to x < 0; the first trials are rejected, the radius halves
    // and then quarters (the factor doubles).
    const std::vector<std::string> output = logLines(text);
    ASSERT_GE(output.size(), 3u);
    EXPECT_NE(output[1].find("nan"), std::string::npos) << output[1];
    EXPECT_NE(output[1].find(" g=     -999 "), std::string::npos) << output[1];
    const std::vector<double> t = radii(text);
    ASSERT_GE(t.size(), 3u) << text;
    EXPECT_EQ(t[0], 1e4);
    EXPECT_EQ(t[1], 5e3);
    EXPECT_TRUE(std::isfinite(x));
}

TEST(LevenbergMarquardt, RobustLossAndWeightOfABlock) {
    struct Case {
        EstimatorType type;
        float weight;
        float lossThreshold;
        float residual;  // one residual, s = residual^2
        float cost;
        float scale;
    };
    const Case cases[] = {
        {EstimatorTukey, 1.0f, 4.0f, 3.0f, 4.0f / 6.0f, 0.0f},   // beyond c: c/6, zero row
        {EstimatorNone, 0.5f, 0.0f, 2.0f, 1.0f, std::sqrt(0.5f)},  // half the cost
        {EstimatorHuber, 2.0f, 1.0f, 4.0f, 7.0f, std::sqrt(0.5f)},  // 2 (2*1*4 - 1) / 2, sqrt(2 / 4)
        {EstimatorNone, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        float x = c.residual;
        OptimizationProblem problem;
        addAffine<1>(problem, &x, {1.0f}, 0.0f);
        problem.costFunctions[0]->estimatorType = c.type;
        problem.costFunctions[0]->weight = c.weight;
        problem.costFunctions[0]->lossThreshold = c.lossThreshold;
        LevenbergMarquardt<-1> minimizer;
        minimizer.Initialize(problem, Options{});
        float cost = -1.0f;
        float residual = 0.0f;
        minimizer.evaluateAllCostFunctions(problem, problem.parameterValues.data(), cost, &residual, false);
        EXPECT_FLOAT_EQ(cost, c.cost);
        EXPECT_FLOAT_EQ(minimizer.residualScaleValues()[0], c.scale);
        EXPECT_FLOAT_EQ(residual, c.residual * c.scale);
    }
}

TEST(LevenbergMarquardt, AbortStopsAfterTheCurrentStepAndEarlierRequestsAreLost) {
    struct AbortingCost : CostFunction {
        Minimizer* minimizer = nullptr;
        AbortingCost() : CostFunction(1) {}
        bool EvaluateCostFunction(float const* const* x, float* residuals, float** jacobians) const override {
            if (residuals != nullptr) residuals[0] = x[0][0] - 1.0f;
            if (jacobians != nullptr && jacobians[0] != nullptr) jacobians[0][0] = 1.0f;
            // A trial evaluation: the owner asks to stop.
            if (jacobians == nullptr && minimizer != nullptr) minimizer->abortRequested = true;
            return true;
        }
    };
    for (bool abortDuringRun : {true, false}) {
        SCOPED_TRACE(abortDuringRun);
        float x = 3.0f;
        OptimizationProblem problem;
        auto* cost = new AbortingCost;
        problem.addCostFunction(cost, {&x}, {1});
        Options options;
        options.initialTrustRegionRadius = 1e-3f;
        std::unique_ptr<Minimizer> minimizer = Minimizer::create(options, 1);
        minimizer->abortRequested = true;  // before the run: cleared by its start
        if (abortDuringRun) cost->minimizer = minimizer.get();
        Summary summary;
        minimizer->minimize(problem, options, summary);
        if (abortDuringRun) {
            EXPECT_EQ(summary.iterations, 1);
            EXPECT_EQ(summary.terminationType, NoConvergence);
            EXPECT_LT(x, 3.0f);  // the accepted step is written back
        } else {
            EXPECT_GT(summary.iterations, 1);
        }
    }
}

TEST(LevenbergMarquardt, UpdateRuleFormsTheCandidate) {
    // x = exp(u) kept positive by a multiplicative update x * exp(delta).
    struct Multiplicative : ParameterUpdateFunction {
        int* calls;
        explicit Multiplicative(int* c) : calls(c) {}
        void parameterUpdate(const float* x, const float* delta, float* result) const override {
            ++*calls;
            result[0] = x[0] * std::exp(delta[0]);
        }
    };
    int calls = 0;
    float x = 1.0f;
    OptimizationProblem problem;
    addAffine<1>(problem, &x, {1.0f}, -5.0f);
    problem.setParameterUpdate(new Multiplicative(&calls), &x);
    Options options;
    options.maxIterations = 200;
    run(problem, options);
    EXPECT_NEAR(x, 5.0f, 1e-3f);
    EXPECT_GT(calls, 0);
}

// A small bundle: 8 points seen by 3 poses, the first point and the first pose held
// constant. The first point is constant, so the cells' eliminated blocks do not start at
// the running sum of their sizes: the Schur layout must address them by their own offsets.
struct Bundle {
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<float, 6>> poses;
    OptimizationProblem problem;

    explicit Bundle(std::uint32_t seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        for (int i = 0; i < 8; ++i) points.push_back({uniform(random), uniform(random), 4.0f + uniform(random)});
        for (int j = 0; j < 3; ++j) {
            poses.push_back({0.05f * j, -0.03f * j, 0.02f * j, 0.3f * j, 0.1f * j, 0.05f * j});
        }
        std::vector<std::array<float, 3>> truePoints = points;
        std::vector<std::array<float, 6>> truePoses = poses;
        for (auto& p : points) for (float& v : p) v += 0.05f * uniform(random);
        for (std::size_t j = 1; j < poses.size(); ++j) for (float& v : poses[j]) v += 0.02f * uniform(random);
        points[0] = truePoints[0];
        for (std::size_t i = 0; i < points.size(); ++i) {
            for (std::size_t j = 0; j < poses.size(); ++j) {
                testing::PointPoseReprojection projection{{0, 0}, 500.0f};
                float observed[2];
                const float* blocks[2] = {truePoints[i].data(), truePoses[j].data()};
                projection(blocks, observed);
                auto* functor = new testing::PointPoseReprojection{{observed[0], observed[1]}, 500.0f};
                problem.addCostFunction(
                    new CostFunctionWithAutoDiff<testing::PointPoseReprojection, 2, 3, 6>(functor),
                    {points[i].data(), poses[j].data()}, {3, 6});
            }
        }
        for (auto& p : points) problem.addParameterToGroup(p.data(), 0);
        for (auto& c : poses) problem.addParameterToGroup(c.data(), 1);
        problem.setParameterConstant(points[0].data());
        problem.setParameterConstant(poses[0].data());
    }
};

TEST(LevenbergMarquardt, SchurComplementRunFollowsTheDenseRun) {
    Bundle dense(7), schur(7);
    Options options;
    options.verbose = true;
    options.maxIterations = 8;
    options.initialTrustRegionRadius = 1.0f;  // damped: several steps before the noise floor
    std::string denseText, schurText;
    Summary denseSummary, schurSummary;
    {
        norvaso::testing::CapturedFd out(1);
        Minimizer::create(options, dense.problem.numParameters)->minimize(dense.problem, options, denseSummary);
        denseText = out.text();
    }
    options.linearSolverType = 1;
    {
        norvaso::testing::CapturedFd out(1);
        Minimizer::create(options, schur.problem.numParameters)->minimize(schur.problem, options, schurSummary);
        schurText = out.text();
    }
    // Same candidate costs, radii and step qualities on every step until the cost reaches
    // float noise (the gradient column differs: the Schur solvers report -1).
    const std::regex fields(R"(^#[ 0-9]{3} e=\s*(\S+) t=\s*(\S+) r=\s*(\S+) g=)");
    const std::vector<std::string> a = logLines(denseText), b = logLines(schurText);
    ASSERT_EQ(a.size(), b.size()) << denseText << schurText;
    int steps = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::smatch ma, mb;
        if (!std::regex_search(a[i], ma, fields)) continue;
        ASSERT_TRUE(std::regex_search(b[i], mb, fields)) << b[i];
        if (std::stod(ma[1]) < 1e-2) break;  // float noise from here on
        for (int k = 1; k <= 3; ++k) {
            const double u = std::stod(ma[k]), v = std::stod(mb[k]);
            EXPECT_NEAR(u, v, 1e-3 * std::max(std::fabs(u), 1.0)) << a[i] << "\n" << b[i];
        }
        ++steps;
    }
    EXPECT_GE(steps, 3);
    EXPECT_EQ(schurSummary.gradientNorm, -1.0f);
    EXPECT_GT(denseSummary.gradientNorm, 0.0f);
    for (std::size_t i = 0; i < dense.points.size(); ++i) {
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(dense.points[i][k], schur.points[i][k], 1e-4f);
    }
    EXPECT_EQ(schur.points[0], Bundle(7).points[0]);  // constant
    EXPECT_LT(schurSummary.finalCost, 1e-2f * schurSummary.initialCost);
}

}  // namespace
}  // namespace ostrel
