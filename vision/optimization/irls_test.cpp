#include "vision/optimization/irls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/capture.h"
#include "vision/optimization/autodiff_cost_function.h"
#include "vision/optimization/levenberg_marquardt.h"
#include "vision/optimization/loss_scale.h"
#include "vision/optimization/testing/pose_problem.h"

namespace ostrel {
namespace {

using testing::PoseObservations;

TEST(LossScale, EstimatesByType) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        EstimatorType type;
        std::vector<float> values;
        float scale;
        float expected;
    };
    const Case cases[] = {
        {EstimatorHuber, {25, 1, 16, 4, 9}, 1.0f, 3.0f * (5.0f / 4.0f + 1.0f) * 1.345f},
        {EstimatorSoftL1, {25, 1, 16, 4, 9}, 2.0f, 3.0f * (5.0f / 4.0f + 1.0f) * 2.0f * 1.345f},
        {EstimatorCauchy, {25, 1, 16, 4, 9}, 1.0f, 3.0f * 2.25f * 2.3849f},
        {EstimatorTukey, {25, 1, 16, 4, 9}, 1.0f, 3.0f * 2.25f * 4.6851f},
        // Four values: the third smallest (rank n/2), 5 / (8 - 6) + 1 = 3.5.
        {EstimatorHuber, {16, 1, 9, 4}, 1.0f, 3.0f * 3.5f * 1.345f},
        {EstimatorSquared, {25, 1, 16, 4, 9}, 7.0f, std::sqrt(11.0f)},
        {EstimatorNone, {25, 1, 16, 4, 9}, 3.0f, 1.0f},
        {static_cast<EstimatorType>(42), {4}, 3.0f, 1.0f},
        // Small samples: n = 3 divides by zero, n = 1 and 2 give a negative factor.
        {EstimatorHuber, {4, 4, 4}, 1.0f, inf},
        {EstimatorHuber, {4}, 1.0f, 2.0f * (1.0f - 1.25f) * 1.345f},
        {EstimatorHuber, {4, 4}, 1.0f, 2.0f * (1.0f - 2.5f) * 1.345f},
        // A loss record no block uses: nothing to estimate from.
        {EstimatorTukey, {}, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        std::vector<float> values = c.values;
        const float sigma = calculateSigmaForLossFunction(c.type, values, c.scale);
        if (std::isinf(c.expected)) {
            EXPECT_EQ(sigma, c.expected) << c.type;
        } else {
            EXPECT_NEAR(sigma, c.expected, 1e-5f * std::fabs(c.expected)) << c.type << " n " << c.values.size();
        }
    }
    std::vector<float> none;
    EXPECT_TRUE(std::isnan(calculateSigmaForLossFunction(EstimatorSquared, none, 1.0f)));
}

// One residual equal to a parameter, for evaluations with chosen squared norms.
struct Identity {
    template <typename T>
    bool operator()(T const* const* blocks, T* residual) const {
        residual[0] = blocks[0][0];
        return true;
    }
};

struct Blocks {
    std::vector<float> values;
    OptimizationProblem problem;
    Blocks(std::vector<float> residuals, EstimatorType type) : values(std::move(residuals)) {
        for (float& v : values) {
            problem.addCostFunction(new CostFunctionWithAutoDiff<Identity, 1, 1>(new Identity), {&v}, {1});
        }
        problem.LossFunctionForSigma(type, 1.0f, 0.0f);
        problem.lossBlockCounts.push_back(static_cast<std::int32_t>(values.size()));
    }

    // One evaluation of the reweighting stage at the blocks' values.
    std::unique_ptr<Irls<-1>> reweightOnce() {
        auto minimizer = std::make_unique<Irls<-1>>();
        minimizer->Initialize(problem, Options{});
        std::vector<float> residuals(values.size());
        float cost = 0.0f;
        minimizer->evaluateAllCostFunctions(problem, problem.parameterValues.data(), cost,
                                            residuals.data(), true, false);
        return minimizer;
    }
};

TEST(Irls, OutlierFlagsMarkZeroScalesOnly) {
    // Squared norms 0.01 .. 0.09 and one of 100: the re-estimated Tukey threshold rejects the
    // far block; Huber down-weights it without rejecting it; weight 0 always rejects.
    for (EstimatorType type : {EstimatorTukey, EstimatorHuber, EstimatorCauchy}) {
        SCOPED_TRACE(type);
        Blocks b({0.1f, 0.2f, -0.3f, 0.1f, 10.0f, 0.2f, -0.1f}, type);
        b.problem.costFunctions[6]->weight = 0.0f;
        const auto minimizer = b.reweightOnce();
        for (std::size_t i = 0; i < b.values.size(); ++i) {
            const bool expected = i == 6 || (i == 4 && type == EstimatorTukey);
            EXPECT_EQ(minimizer->outlierFlags[i], expected) << i;
            EXPECT_EQ(minimizer->residualScaleValues()[static_cast<Eigen::Index>(i)] == 0.0f, expected) << i;
        }
    }
}

TEST(Irls, ScaleEstimateHasAFloor) {
    // Most residuals are exactly 0: sigma 0 is raised to 1e-4, the squared threshold to 1e-8.
    Blocks b({0.0f, 0.0f, 0.0f, std::sqrt(5e-9f), std::sqrt(4e-8f)}, EstimatorTukey);
    const auto minimizer = b.reweightOnce();
    // Tukey weight (1 - s/c)^2 with c = 1e-8: 0.25 for s = 5e-9, 0 beyond.
    EXPECT_NEAR(minimizer->residualScaleValues()[3], 0.5f, 1e-3f);
    EXPECT_EQ(minimizer->residualScaleValues()[4], 0.0f);
    EXPECT_EQ(minimizer->residualScaleValues()[0], 1.0f);
}

TEST(Irls, RefusesLossRecordsThatDisagreeWithTheBlocks) {
    auto build = [](int variant) {
        auto b = std::make_unique<Blocks>(std::vector<float>{1.0f, 2.0f, 3.0f}, EstimatorHuber);
        switch (variant) {
            case 0: b->problem.costFunctions[1]->lossIndex = 1; break;   // no such record
            case 1: b->problem.costFunctions[1]->lossIndex = -1; break;
            case 2: b->problem.lossBlockCounts[0] = 2; break;            // three blocks use it
            case 3: b->problem.lossBlockCounts.push_back(0); break;      // lists of other lengths
        }
        return b;
    };
    for (int variant = 0; variant < 4; ++variant) {
        SCOPED_TRACE(variant);
        auto b = build(variant);
        const std::vector<float> before = b->problem.parameterValues;
        Summary summary;
        EXPECT_THROW(Irls<-1>().minimize(b->problem, Options{}, summary), std::invalid_argument);
        EXPECT_EQ(b->problem.parameterValues, before);
        EXPECT_TRUE(b->problem.outlierFlags.empty());
    }
}

struct Pose {
    std::array<float, 3> translation{};
    std::array<float, 3> rotation{};
};

Pose startPose(const PoseObservations& o) {
    Pose p;
    for (int k = 0; k < 3; ++k) {
        p.translation[k] = o.translation[k] + (k == 2 ? 0.3f : -0.2f);
        p.rotation[k] = o.rotation[k] + 0.05f;
    }
    return p;
}

float poseError(const PoseObservations& o, const Pose& p) {
    float error = 0.0f;
    for (int k = 0; k < 3; ++k) {
        error = std::max({error, std::fabs(p.translation[k] - o.translation[k]),
                          std::fabs(p.rotation[k] - o.rotation[k])});
    }
    return error;
}

Options robustOptions() {
    // As the bundle adjustment's pose refinement: half of the budget for each stage.
    Options options;
    options.minimizerType = 1;
    options.maxIterations = 20;
    options.irlsIterations = 10;
    return options;
}

template <typename Minimizer>
Summary refine(const PoseObservations& o, Pose& pose, EstimatorType type,
               std::vector<bool>* flags = nullptr, Options options = robustOptions()) {
    OptimizationProblem problem;
    testing::addPoseResiduals(o, pose.translation.data(), pose.rotation.data(), problem);
    problem.LossFunctionForSigma(type, 1.0f, 3.0f);  // LM stage: Tukey beyond 3 pixels
    problem.lossBlockCounts.push_back(static_cast<std::int32_t>(o.points.size()));
    Summary summary;
    Minimizer minimizer;
    minimizer.minimize(problem, options, summary);
    if (flags != nullptr) *flags = problem.outlierFlags;
    return summary;
}

TEST(Irls, RecoversAPoseDespiteThirtyPercentOutliersAndFlagsThem) {
    const PoseObservations o = testing::makePoseObservations(500, 0.3f, 0.5f, 11);
    Pose robust = startPose(o);
    std::vector<bool> flags;
    const Summary summary = refine<Irls<6>>(o, robust, EstimatorTukey, &flags);
    // As close as a plain least-squares fit to the inliers alone gets (the noise limits both).
    PoseObservations inliers = o;
    inliers.points.clear();
    inliers.observed.clear();
    for (std::size_t i = 0; i < o.points.size(); ++i) {
        if (o.outlier[i]) continue;
        inliers.points.push_back(o.points[i]);
        inliers.observed.push_back(o.observed[i]);
    }
    Pose oracle = startPose(o);
    Options plainOptions;
    plainOptions.maxIterations = 100;
    refine<LevenbergMarquardt<6>>(inliers, oracle, EstimatorNone, nullptr, plainOptions);
    EXPECT_LT(poseError(o, oracle), 5e-3f);
    EXPECT_LT(poseError(o, robust), 1.1f * poseError(o, oracle));
    EXPECT_LT(summary.finalCost, summary.initialCost);
    // The flags reach the problem: every outlier (20 pixels or more off) and no inlier.
    ASSERT_EQ(flags.size(), o.outlier.size());
    EXPECT_EQ(flags, o.outlier);

    // Without a robust loss the same data pull the pose away: the outliers matter.
    Pose plain = startPose(o);
    refine<Irls<6>>(o, plain, EstimatorNone);
    EXPECT_GT(poseError(o, plain), 10 * poseError(o, robust));
}

TEST(Irls, FixedSizeInstanceEqualsTheDynamicOne) {
    const PoseObservations o = testing::makePoseObservations(200, 0.3f, 0.5f, 5);
    Pose fixed = startPose(o), dynamic = startPose(o);
    std::vector<bool> fixedFlags, dynamicFlags;
    const Summary a = refine<Irls<6>>(o, fixed, EstimatorTukey, &fixedFlags);
    const Summary b = refine<Irls<-1>>(o, dynamic, EstimatorTukey, &dynamicFlags);
    EXPECT_EQ(fixed.translation, dynamic.translation);
    EXPECT_EQ(fixed.rotation, dynamic.rotation);
    EXPECT_EQ(fixedFlags, dynamicFlags);
    EXPECT_EQ(a.finalCost, b.finalCost);
    EXPECT_EQ(a.iterations, b.iterations);
    EXPECT_EQ(a.terminationType, b.terminationType);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

std::string verboseRun(const PoseObservations& o, Options options, Summary* summary = nullptr) {
    options.verbose = true;
    Pose pose = startPose(o);
    norvaso::testing::CapturedFd out(1);
    const Summary s = refine<Irls<6>>(o, pose, EstimatorTukey, nullptr, options);
    if (summary != nullptr) *summary = s;
    return out.text();
}

TEST(Irls, VerboseLinesOfBothStages) {
    const PoseObservations o = testing::makePoseObservations(100, 0.3f, 0.5f, 3);
    std::cout << std::scientific << std::setprecision(1);
    const std::string text = verboseRun(o, robustOptions());
    EXPECT_TRUE(std::cout.flags() & std::ios_base::scientific);
    EXPECT_EQ(std::cout.precision(), 1);
    std::cout << std::defaultfloat << std::setprecision(6);

    const std::vector<std::string> output = lines(text);
    ASSERT_GE(output.size(), 6u) << text;
    EXPECT_TRUE(std::regex_match(output[0], std::regex(R"(initial cost: [0-9.e+]+)"))) << output[0];
    const std::regex irlsStep(R"(#[ 0-9]{3} e=[ 0-9.e+-]{8,} g=[ 0-9.e+-]{9,} [ 0-9.e+-]{9,} [ 0-9.e+-]{9,})");
    std::size_t i = 1;
    for (; i < output.size() && std::regex_match(output[i], irlsStep); ++i) {
        std::ostringstream number;
        number << "#" << std::setw(3) << i;
        EXPECT_EQ(output[i].substr(0, 4), number.str());
    }
    EXPECT_GE(i, 3u);
    // The reweighting stage may stop on a tolerance before the LM stage starts.
    if (output[i].rfind("initial cost for", 0) != 0) ++i;
    EXPECT_TRUE(std::regex_match(output[i], std::regex(R"(initial cost for levenberg marquardt: [0-9.e+-]+)")))
        << text;
    // LM stage lines count on from irlsIterations.
    EXPECT_EQ(output[i + 1].substr(0, 4), "# 10") << text;
    EXPECT_EQ(output[output.size() - 1], "---------------------------");
    EXPECT_EQ(output[output.size() - 3].rfind("stopped on iteration: ", 0), 0u);
}

TEST(Irls, StageBounds) {
    const PoseObservations o = testing::makePoseObservations(100, 0.3f, 0.5f, 3);
    const std::regex irlsStep(R"(#[ 0-9]{3} e=\s*\S+ g=.*)");
    auto countIrlsSteps = [&](const std::string& text) {
        int count = 0;
        for (const std::string& line : lines(text)) count += std::regex_match(line, irlsStep);
        return count;
    };
    // maxIterations - irlsIterations <= 1: the reweighting stage only evaluates the start.
    for (std::int32_t irlsIterations : {10, 12}) {
        Options options = robustOptions();
        options.maxIterations = 11;
        options.irlsIterations = irlsIterations;
        const std::string text = verboseRun(o, options);
        EXPECT_EQ(countIrlsSteps(text), 0) << text;
        EXPECT_EQ(text.rfind("initial cost: ", 0), 0u);
        EXPECT_NE(text.find("initial cost for levenberg marquardt: "), std::string::npos);
    }
    // With maxIterations 20 and irlsIterations 10 the stage takes at most 9 steps.
    Options options = robustOptions();
    options.parameterTolerance = 0.0f;
    options.minStepNorm = 0.0f;
    options.gradientTolerance = 0.0f;
    EXPECT_EQ(countIrlsSteps(verboseRun(o, options)), 9);
    options.irlsIterations = 0;
    options.maxIterations = 4;
    EXPECT_EQ(countIrlsSteps(verboseRun(o, options)), 3);
}

struct Offset {
    float b;
    template <typename T>
    bool operator()(T const* const* blocks, T* residual) const {
        residual[0] = blocks[0][0] + T(b);
        return true;
    }
};

TEST(Irls, TinyStepEndsTheFirstStageAndTheSecondStillRuns) {
    // r1 = x - 1 and r2 = x + 1 from their minimum x = 0: the step is 0.
    float x = 0.0f;
    OptimizationProblem problem;
    problem.addCostFunction(new CostFunctionWithAutoDiff<Offset, 1, 1>(new Offset{-1.0f}), {&x}, {1});
    problem.addCostFunction(new CostFunctionWithAutoDiff<Offset, 1, 1>(new Offset{1.0f}), {&x}, {1});
    problem.LossFunctionForSigma(EstimatorSquared, 1.0f, 0.0f);
    problem.lossBlockCounts.push_back(2);
    Options options = robustOptions();
    options.verbose = true;
    Summary summary;
    std::string text;
    {
        norvaso::testing::CapturedFd out(1);
        Irls<-1>().minimize(problem, options, summary);
        text = out.text();
    }
    const std::size_t irlsStop = text.find("quit on too small change xnorm: ");
    const std::size_t lmStart = text.find("initial cost for levenberg marquardt: ");
    ASSERT_NE(irlsStop, std::string::npos) << text;
    ASSERT_NE(lmStart, std::string::npos) << text;
    EXPECT_LT(irlsStop, lmStart);
    EXPECT_EQ(summary.terminationType, ParameterTolerance);
    EXPECT_EQ(x, 0.0f);
}

TEST(Irls, StepThatIsNotFiniteIsNotApplied) {
    // The Jacobian is not a number left of 0, so the first step cannot be solved.
    struct Poisoned : CostFunction {
        Poisoned() : CostFunction(1) {}
        bool EvaluateCostFunction(float const* const* x, float* residuals, float** jacobians) const override {
            if (residuals != nullptr) residuals[0] = x[0][0] - 3.0f;
            if (jacobians != nullptr && jacobians[0] != nullptr) {
                jacobians[0][0] = x[0][0] < 0.0f ? std::numeric_limits<float>::quiet_NaN() : 1.0f;
            }
            return true;
        }
    };
    float x = -1.0f;
    OptimizationProblem problem;
    problem.addCostFunction(new Poisoned, {&x}, {1});
    problem.LossFunctionForSigma(EstimatorHuber, 1.0f, 2.0f);
    problem.lossBlockCounts.push_back(1);
    Summary summary;
    summary.terminationType = GradientTolerance;  // an earlier run's success
    Irls<-1>().minimize(problem, robustOptions(), summary);
    EXPECT_EQ(x, -1.0f);
    EXPECT_TRUE(std::isfinite(summary.finalCost));
    EXPECT_EQ(summary.terminationType, NoConvergence);
}

TEST(Irls, AbortEndsTheFirstStageAndTheSecondAfterOneStep) {
    const PoseObservations o = testing::makePoseObservations(100, 0.3f, 0.5f, 3);
    // Asks to stop from inside the second evaluation of the reweighting stage.
    struct Watch : CostFunction {
        Minimizer* minimizer = nullptr;
        mutable int linearisations = 0;
        Watch() : CostFunction(1) {}
        bool EvaluateCostFunction(float const* const*, float* residuals, float** jacobians) const override {
            if (residuals != nullptr) residuals[0] = 0.0f;
            if (jacobians != nullptr) {
                if (jacobians[0] != nullptr) std::fill_n(jacobians[0], 3, 0.0f);
                if (++linearisations == 2) minimizer->abortRequested = true;
            }
            return true;
        }
    };
    Pose pose = startPose(o);
    OptimizationProblem problem;
    testing::addPoseResiduals(o, pose.translation.data(), pose.rotation.data(), problem);
    auto* watch = new Watch;
    problem.addCostFunction(watch, {pose.translation.data()}, {3});
    problem.LossFunctionForSigma(EstimatorTukey, 1.0f, 3.0f);
    problem.lossBlockCounts.push_back(static_cast<std::int32_t>(o.points.size()) + 1);
    Options options = robustOptions();
    options.verbose = true;
    Irls<6> minimizer;
    watch->minimizer = &minimizer;
    Summary summary;
    std::string text;
    {
        norvaso::testing::CapturedFd out(1);
        minimizer.minimize(problem, options, summary);
        text = out.text();
    }
    const std::vector<std::string> output = lines(text);
    // initial cost, one reweighting step, LM start, one LM step, the three final lines.
    ASSERT_EQ(output.size(), 7u) << text;
    EXPECT_EQ(output[1].substr(0, 4), "#  1");
    EXPECT_EQ(output[3].substr(0, 4), "# 10");
    EXPECT_EQ(summary.iterations, 10);
}

}  // namespace
}  // namespace ostrel
