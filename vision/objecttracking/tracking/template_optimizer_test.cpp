// The template optimisers' step rules: the shared step control on its own, then the template
// optimiser's loop on a scripted term whose residuals are linear in the translation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "testsupport/capture.h"
#include "vision/objecttracking/tracking/damped_step_control.h"
#include "vision/objecttracking/tracking/template_generic_optimizer.h"

namespace ostrel {
// A named namespace: this file shares one translation unit with the other tracking tests.
namespace template_optimizer_test {

using TooN::makeVector;

// ---- step control ----

TEST(DampedStepControl, AcceptsAGainRatioAboveOneThousandthOnlyAndACostDecreaseOnlyWhenStrict) {
    struct Case {
        const char* what;
        float current, trial, predicted;
        bool byGainRatio, accepted;
    };
    // (2 - 1) / 1000 is exactly the float nearest 0.001.
    for (const Case& c : {Case{"gain exactly 0.001", 2.0f, 1.0f, 1000.0f, true, false},
                          Case{"gain just above", 2.0f, 1.0f, 999.0f, true, true},
                          Case{"no predicted decrease", 2.0f, 1.0f, 0.0f, true, false},
                          Case{"negative prediction, positive ratio", 1.0f, 2.0f, -1.0f, true, false},
                          Case{"cost mode, equal cost", 2.0f, 2.0f, 1.0f, false, false},
                          Case{"cost mode, lower cost, no decrease predicted", 2.0f, 1.9f, -5.0f, false, true}}) {
        SCOPED_TRACE(c.what);
        DampedStepControl control;
        control.start(c.current);
        const float gain = control.gainRatio(c.trial, c.predicted);
        EXPECT_EQ(control.acceptable(c.trial, c.predicted, gain, c.byGainRatio), c.accepted);
    }
    DampedStepControl control;
    control.start(2.0f);
    EXPECT_EQ(control.gainRatio(1.0f, 1000.0f), 0.001f);
}

TEST(DampedStepControl, RejectionsGrowTheDampingByTwoFourEightClampedOrNotAndAnAcceptedStepRestartsTheGrowth) {
    DampedStepControl clamped, free;
    clamped.start(1.0f);
    free.start(1.0f);
    std::vector<float> seen;
    for (int i = 0; i < 8; ++i) {
        clamped.growDamping(true);
        free.growDamping(false);
        seen.push_back(clamped.damping);
    }
    // 0.001 times 2, 8, 64, 1024, 2^15, 2^21 ..., the seventh beyond 1e5.
    EXPECT_FLOAT_EQ(seen[0], 0.002f);
    EXPECT_FLOAT_EQ(seen[1], 0.008f);
    EXPECT_FLOAT_EQ(seen[2], 0.064f);
    EXPECT_FLOAT_EQ(seen[5], 0.001f * std::ldexp(1.0f, 21));
    EXPECT_EQ(seen[6], 1e5f);
    EXPECT_EQ(seen[7], 1e5f);
    EXPECT_FLOAT_EQ(free.damping, 0.001f * std::ldexp(1.0f, 36));

    // An accepted step multiplies by its factor (clamped) and the next rejection doubles again.
    clamped.shrinkDamping(0.5f);
    EXPECT_EQ(clamped.damping, 5e4f);
    clamped.growDamping(true);
    EXPECT_EQ(clamped.damping, 1e5f);
    DampedStepControl low;
    low.start(1.0f);
    for (int i = 0; i < 30; ++i) low.shrinkDamping(1.0f / 3.0f);
    EXPECT_EQ(low.damping, 1e-10f);
    low.growDamping(true);
    EXPECT_FLOAT_EQ(low.damping, 2e-10f);
}

TEST(DampedStepControl, DampingFactorFollowsTheGainRatio) {
    EXPECT_FLOAT_EQ(DampedStepControl::dampingFactor(0.5f, true), 1.0f);
    EXPECT_FLOAT_EQ(DampedStepControl::dampingFactor(1.0f, true), 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(DampedStepControl::dampingFactor(5.0f, true), 1.0f / 3.0f);
    EXPECT_NEAR(DampedStepControl::dampingFactor(0.002f, true), 1.0f + std::pow(0.996f, 3.0f), 1e-5f);
    EXPECT_EQ(DampedStepControl::dampingFactor(0.9f, false), 0.5f);
}

TEST(DampedStepControl, TheReferenceMovesWhenTheCounterIsExactlyFiveAndNotAtSix) {
    DampedStepControl control;
    control.start(10.0f);
    const float predicted = 0.5f;
    // A new best, then six accepted steps above it: the first of them the highest.
    const std::vector<float> costs = {9.0f, 9.5f, 9.4f, 9.3f, 9.2f, 9.1f, 9.05f};
    std::vector<float> references, referenceChanges;
    for (const float cost : costs) {
        control.recordAccepted(cost, predicted);
        references.push_back(control.bookkeeping.referenceCost);
        referenceChanges.push_back(control.bookkeeping.accumulatedReferenceChange);
    }
    EXPECT_EQ(control.bookkeeping.nonmonotonicSteps, 6);
    EXPECT_EQ(control.bookkeeping.minimumCost, 9.0f);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(references[static_cast<std::size_t>(i)], 10.0f) << i;
    // c = 5: Q = e (the highest since the best) and sigma_r = the decreases predicted since e.
    EXPECT_EQ(references[5], 9.5f);
    EXPECT_FLOAT_EQ(referenceChanges[5], 4 * predicted);
    // c = 6: Q stays, sigma_r grows by L.
    EXPECT_EQ(references[6], 9.5f);
    EXPECT_FLOAT_EQ(referenceChanges[6], 5 * predicted);
    // The gain ratio takes the larger of the two measures.
    EXPECT_FLOAT_EQ(control.gainRatio(9.0f, 1.0f), (9.5f - 9.0f) / (5 * predicted + 1.0f));
}

// ---- the template optimiser's loop on a scripted term ----

// Residuals r_i = a_i . (t* - t) of the pose's translation t: rows (a_i, 0, 0, 0) are derivatives
// of the prediction a_i . t for a step on the left; plain squares at scale 1.
class ScriptedOptimizer : public TemplateGenericOptimizer {
public:
    ScriptedOptimizer() : TemplateGenericOptimizer(emptyMap()) { initialised = true; }

    TooN::Vector<3, float> target = makeVector(0.1f, -0.2f, 0.3f);
    std::size_t residualCount = 12;
    float trialCostOffset = 0.0f;       // added to every trial's cost
    bool zeroSigmaAtTrial = false;
    bool fewResidualsAtTrial = false;
    bool notANumber = false;
    int placements = 0, fullPlacements = 0;

protected:
    void placeTerm(const TooN::SE3<float>& at, bool start) override {
        at_ = at;
        start_ = start;
        ++placements;
        fullPlacements += start ? 1 : 0;
    }
    void evaluateTerm(TermEvaluation& e) override {
        e.clear();
        const std::size_t n = !start_ && fewResidualsAtTrial ? 9 : residualCount;
        for (std::size_t i = 0; i < n; ++i) {
            const TooN::Vector<3, float> a = TooN::unit(makeVector(std::cos(1.3f * i), std::sin(0.7f * i), 1.0f + 0.1f * i));
            const float r = a * (target - at_.get_translation());
            e.residuals.push_back(r);
            e.squaredErrors.push_back(r * r);
            const float nan = notANumber ? std::numeric_limits<float>::quiet_NaN() : 0.0f;
            e.jacobians.push_back(makeVector(a[0], a[1], a[2], nan, 0.0f, 0.0f));
        }
    }
    float termSigma(EstimatorType, float, const std::vector<float>&) override {
        return !start_ && zeroSigmaAtTrial ? 0.0f : 1.0f;
    }
    float termCost(EstimatorType, TermEvaluation& e, float) override {
        e.weights.assign(e.residuals.size(), 1.0f);
        double cost = 0.0;
        for (const float r : e.residuals) cost += 0.5 * r * r;
        return static_cast<float>(cost) + (start_ ? 0.0f : trialCostOffset);
    }
    void acceptTermPose(const TooN::SE3<float>&) override {}
    std::int32_t termCandidateCount() const override { return 40; }
    std::int32_t termAcceptedCount() const override { return static_cast<std::int32_t>(residualCount); }

private:
    static Map& emptyMap() {
        static Map map;
        return map;
    }
    TooN::SE3<float> at_;
    bool start_ = false;
};

TooN::SE3<float> startPose() {
    return TooN::SE3<float>(TooN::SO3<float>(makeVector(0.1f, 0.2f, -0.1f)), makeVector(0.0f, 0.0f, 0.0f));
}

TemplateGenericOptimizer::OptimizerOptions trackerOptions() {
    return TemplateGenericOptimizer::OptimizerOptions{};
}

TEST(TemplateGenericOptimizer, ReachesTheMinimumOfTheScriptedTermAndPrintsALinePerAcceptedStep) {
    ScriptedOptimizer optimizer;
    TooN::SE3<float> pose = startPose();
    auto options = trackerOptions();
    norvaso::testing::CapturedFd out(1);
    ASSERT_TRUE(optimizer.optimize(pose, options));
    const std::string log = out.text();
    const TooN::Vector<3, float> d = pose.get_translation() - optimizer.target;
    EXPECT_LT(std::sqrt(d * d), 1e-3f);
    EXPECT_GE(optimizer.acceptedSteps, 1);
    EXPECT_EQ(optimizer.fullPlacements, 1);
    EXPECT_EQ(optimizer.candidateCount, 40);
    EXPECT_EQ(optimizer.acceptedPointCount, 12);
    EXPECT_EQ(optimizer.initialSigma, 1.0f);
    EXPECT_GT(optimizer.initialRmse, optimizer.rmse);
    EXPECT_EQ(log.rfind("current iteration: 0  rsme: ", 0), 0u) << log;
    for (const char* part : {"  update vector norm: ", "  sigma: ", "  gain ratio: "})
        EXPECT_NE(log.find(part), std::string::npos) << part;
    EXPECT_EQ(static_cast<int>(std::count(log.begin(), log.end(), '\n')), optimizer.acceptedSteps);
}

TEST(TemplateGenericOptimizer, ZeroIterationsRunOutOfIterationsAndGiveFalseWithThePoseUntouched) {
    ScriptedOptimizer optimizer;
    TooN::SE3<float> pose = startPose();
    const TooN::SE3<float> before = pose;
    auto options = trackerOptions();
    options.maxIterations = 0;
    EXPECT_FALSE(optimizer.optimize(pose, options));
    EXPECT_EQ(optimizer.iteration, 0);
    EXPECT_EQ(optimizer.acceptedSteps, 0);
    EXPECT_EQ(pose.ln(), before.ln());
}

TEST(TemplateGenericOptimizer, ConvergenceOnARejectedStepGivesTrueWithTheStartPose) {
    // At the minimum the step is 0: no decrease, rejected, and converged by its norm.
    ScriptedOptimizer optimizer;
    optimizer.target = makeVector(0.0f, 0.0f, 0.0f);
    TooN::SE3<float> pose = startPose();
    const TooN::SE3<float> before = pose;
    auto options = trackerOptions();
    EXPECT_TRUE(optimizer.optimize(pose, options));
    EXPECT_EQ(optimizer.acceptedSteps, 0);
    EXPECT_EQ(optimizer.iteration, 0);
    EXPECT_LT(TooN::norm(pose.ln() - before.ln()), 1e-6f);
}

TEST(TemplateGenericOptimizer, RejectedStepsUntilTheLimitGiveFalseWithTheDampingClampedAt1e5) {
    ScriptedOptimizer optimizer;
    optimizer.trialCostOffset = 100.0f;
    TooN::SE3<float> pose = startPose();
    const TooN::SE3<float> before = pose;
    auto options = trackerOptions();
    options.maxIterations = 3;
    EXPECT_FALSE(optimizer.optimize(pose, options));
    EXPECT_FLOAT_EQ(optimizer.damping(), 0.064f);
    EXPECT_EQ(pose.ln(), before.ln());
    options.maxIterations = 10;
    EXPECT_FALSE(optimizer.optimize(pose, options));
    EXPECT_EQ(optimizer.damping(), 1e5f);
    EXPECT_EQ(optimizer.iteration, 10);
    // A cost mode run: the same higher trial costs are never a decrease.
    options.gainRatioMode = false;
    EXPECT_FALSE(optimizer.optimize(pose, options));
}

TEST(TemplateGenericOptimizer, EarlyEndsOfTheLoop) {
    struct Case {
        const char* what;
        void (*script)(ScriptedOptimizer&);
        bool result;
    };
    for (const Case& c : {Case{"nine residuals at the start", [](ScriptedOptimizer& o) { o.residualCount = 9; }, false},
                          Case{"nine residuals at a trial", [](ScriptedOptimizer& o) { o.fewResidualsAtTrial = true; }, false},
                          Case{"scale 0 at a trial", [](ScriptedOptimizer& o) { o.zeroSigmaAtTrial = true; }, true},
                          Case{"a step that is not a number", [](ScriptedOptimizer& o) { o.notANumber = true; }, false}}) {
        SCOPED_TRACE(c.what);
        ScriptedOptimizer optimizer;
        c.script(optimizer);
        TooN::SE3<float> pose = startPose();
        const TooN::SE3<float> before = pose;
        auto options = trackerOptions();
        EXPECT_EQ(optimizer.optimize(pose, options), c.result);
        EXPECT_EQ(pose.ln(), before.ln());
        EXPECT_EQ(optimizer.acceptedSteps, 0);
    }
    ScriptedOptimizer uninitialised;
    uninitialised.initialised = false;
    TooN::SE3<float> pose = startPose();
    auto options = trackerOptions();
    EXPECT_FALSE(uninitialised.optimize(pose, options));
    EXPECT_EQ(uninitialised.placements, 0);
}

TEST(TemplateGenericOptimizer, ColumnScaleIsSetWhileTheIterationIsZeroAndFixedAfterwards) {
    ScriptedOptimizer optimizer;
    std::vector<TooN::Vector<6, float>> rows = {makeVector(3.0f, 0.0f, 4.0f, 0.0f, 1.0f, 0.0f),
                                                makeVector(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f)};
    TooN::Vector<6, float> scale = TooN::Ones;
    optimizer.iteration = 0;
    optimizer.scaleJacobians(rows, scale);
    EXPECT_EQ(scale, makeVector(0.25f, 1.0f, 0.2f, 1.0f, 0.5f, 1.0f));
    EXPECT_EQ(rows[0], makeVector(0.75f, 0.0f, 0.8f, 0.0f, 0.5f, 0.0f));
    // From the second iteration on the scale of the start and the first trial stays.
    std::vector<TooN::Vector<6, float>> later = {makeVector(10.0f, 10.0f, 10.0f, 10.0f, 10.0f, 10.0f)};
    optimizer.iteration = 1;
    optimizer.scaleJacobians(later, scale);
    EXPECT_EQ(scale, makeVector(0.25f, 1.0f, 0.2f, 1.0f, 0.5f, 1.0f));
    EXPECT_EQ(later[0], makeVector(2.5f, 10.0f, 2.0f, 10.0f, 5.0f, 10.0f));
}

}  // namespace template_optimizer_test
}  // namespace ostrel
