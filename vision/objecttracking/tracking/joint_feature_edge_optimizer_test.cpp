// The joint pose optimiser on the synthetic box: convergence, the loop's stop rules, the
// sigma schedule and validation.
#include "vision/objecttracking/tracking/joint_feature_edge_optimizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "vision/objecttracking/tracking/tracking_testing.h"

namespace ostrel {
namespace {

float rotationDifference(const TooN::SE3<float>& a, const TooN::SE3<float>& b) {
    return TooN::norm((a.get_rotation() * b.get_rotation().inverse()).ln());
}

float translationDifference(const TooN::SE3<float>& a, const TooN::SE3<float>& b) {
    return TooN::norm(a.get_translation() - b.get_translation());
}

// The box seen at its true pose: features with `noise` pixels of noise, edges drawn exactly.
struct BoxScene {
    CameraModel_<float> camera = testing::boxCamera();
    TooN::SE3<float> truth = testing::boxPose();
    GradientMatchImage image = testing::boxEdgeImage(camera, truth);
    std::vector<std::shared_ptr<SDTrackingPoint>> features;
    std::vector<std::shared_ptr<EdgeTrackingPoint>> edges = testing::boxEdgePoints();
    JointFeatureEdgeOptimizer optimizer;

    explicit BoxScene(int featureCount = 80, float noise = 0.0f) {
        features = testing::boxFeatures(camera, truth, featureCount, noise);
        optimizer.initialize(camera, truth);
        optimizer.setCurrentFrame(features, image, edges, camera);
    }

    static JointFeatureEdgeOptimizer::OptimizerOptions options() {
        JointFeatureEdgeOptimizer::OptimizerOptions o;
        o.featureEstimator = EstimatorHuber;
        o.edgeEstimator = EstimatorHuber;
        o.searchDistance = 20.0f;
        o.orientationWeight = 10.0f;
        o.tangentTolerance = 1.0f;
        o.edgeTermWeight = 0.0f;
        o.edgeMatchingLevel = 0;
        o.rematchSteps = 10;
        o.maximumIterations = 30;
        o.initialRadius = 1e4f;
        o.maximumRejectedSteps = 5;
        o.minimumCount = 10;
        return o;
    }
};

TEST(JointFeatureEdgeOptimizer, ConvergesFromFiveDegreesAndFiveCentimetres) {
    for (const bool withFeatures : {true, false}) {
        SCOPED_TRACE(withFeatures ? "features and edges" : "edges alone");
        BoxScene scene(withFeatures ? 80 : 0);
        auto options = BoxScene::options();
        // Coarse to fine, as the tracker runs it: the coarse level reaches four times as far.
        TooN::SE3<float> pose = testing::perturbed(scene.truth, 5.0f, 0.05f);
        options.edgeMatchingLevel = 1;
        options.searchDistance = 10.0f;
        ASSERT_TRUE(scene.optimizer.optimize(pose, options));
        options.edgeMatchingLevel = 0;
        options.searchDistance = 5.0f;
        ASSERT_TRUE(scene.optimizer.optimize(pose, options));
        // Edges drawn to whole pixels hold the pose to about a third of a degree alone.
        EXPECT_LT(rotationDifference(pose, scene.truth), withFeatures ? 2e-3f : 6e-3f);
        EXPECT_LT(translationDifference(pose, scene.truth), 2e-3f);
        EXPECT_LT(scene.optimizer.currentCost, scene.optimizer.initialCost);
        EXPECT_GT(scene.optimizer.acceptedSteps, 0);
    }
}

TEST(JointFeatureEdgeOptimizer, RefusesWithoutInitialisationOrEnoughPointsAndLeavesThePose) {
    BoxScene scene;
    JointFeatureEdgeOptimizer fresh;
    TooN::SE3<float> pose = testing::perturbed(scene.truth, 3.0f, 0.01f);
    const TooN::SE3<float> before = pose;
    auto options = BoxScene::options();
    EXPECT_FALSE(fresh.optimize(pose, options));
    EXPECT_EQ(pose.ln(), before.ln());

    options.minimumCount = 100000;
    EXPECT_FALSE(scene.optimizer.optimize(pose, options));
    EXPECT_EQ(pose.ln(), before.ln());
    EXPECT_EQ(scene.optimizer.iterations, 0);
}

TEST(JointFeatureEdgeOptimizer, ANotANumberStepEndsTheLoop) {
    BoxScene scene;
    scene.features[0]->pixFound[0] = std::numeric_limits<float>::quiet_NaN();
    auto options = BoxScene::options();
    options.featureEstimator = EstimatorNone;
    options.edgeEstimator = EstimatorNone;
    TooN::SE3<float> pose = testing::perturbed(scene.truth, 3.0f, 0.01f);
    const TooN::SE3<float> before = pose;
    EXPECT_FALSE(scene.optimizer.optimize(pose, options));
    EXPECT_EQ(scene.optimizer.iterations, 0);
    EXPECT_EQ(scene.optimizer.acceptedSteps, 0);
    EXPECT_EQ(pose.ln(), before.ln());
}

TEST(JointFeatureEdgeOptimizer, AnnealedSigmasReachTheirEndAndHoldOffConvergence) {
    BoxScene scene(80, 0.5f);
    auto options = BoxScene::options();
    options.annealedSigma = true;
    options.annealingSteps = 6;
    options.featureSigmaStart = 8.0f;
    options.featureSigmaEnd = 2.0f;
    options.edgeSigmaStart = 4.0f;
    options.edgeSigmaEnd = 1.0f;
    float featureSigma = 0.0f, edgeSigma = 0.0f;
    for (int accepted = 0; accepted <= 8; ++accepted) {
        scene.optimizer.acceptedSteps = accepted;
        scene.optimizer.calcSigmas(featureSigma, edgeSigma, {}, {}, options);
        const float g = std::min(accepted / 6.0f, 1.0f);
        EXPECT_FLOAT_EQ(featureSigma, 8.0f - 6.0f * g) << accepted;
        EXPECT_FLOAT_EQ(edgeSigma, 4.0f - 3.0f * g) << accepted;
    }

    // From a small offset the plain loop stops within a few iterations; annealing runs on past
    // the schedule (iterations 0 to 6 skip the convergence tests).
    // Matches fixed at the start, and rejections do not end the loop: only convergence does.
    options.rematchSteps = 0;
    options.maximumRejectedSteps = 100;
    TooN::SE3<float> pose = testing::perturbed(scene.truth, 0.5f, 0.002f);
    auto plain = BoxScene::options();
    plain.rematchSteps = 0;
    plain.maximumRejectedSteps = 100;
    ASSERT_TRUE(scene.optimizer.optimize(pose, plain));
    const int plainIterations = scene.optimizer.iterations;
    pose = testing::perturbed(scene.truth, 0.5f, 0.002f);
    ASSERT_TRUE(scene.optimizer.optimize(pose, options));
    EXPECT_LT(plainIterations, 7);
    EXPECT_GE(scene.optimizer.iterations, 7);
}

TEST(JointFeatureEdgeOptimizer, EstimatedSigmasComeFromTheLargerSideBelowSeventeen) {
    JointFeatureEdgeOptimizer optimizer;
    auto options = BoxScene::options();
    options.featureEstimator = EstimatorHuber;
    options.edgeEstimator = EstimatorCauchy;
    const std::vector<float> small(16, 4.0f), large(20, 9.0f), otherLarge(17, 1.0f);
    float f = 0.0f, e = 0.0f;
    const float edgeScale = optimizer.edgeTerms.calculateSigma(EstimatorCauchy, 1.0f, large);
    const float featureScale = optimizer.featureTerms.calculateSigma(EstimatorHuber, 1.0f, large);
    optimizer.calcSigmas(f, e, small, large, options);
    EXPECT_EQ(f, edgeScale);
    EXPECT_EQ(e, edgeScale);
    optimizer.calcSigmas(f, e, large, small, options);
    EXPECT_EQ(f, featureScale);
    EXPECT_EQ(e, featureScale);
    // A tie goes to the edges.
    optimizer.calcSigmas(f, e, small, std::vector<float>(16, 9.0f), options);
    EXPECT_EQ(f, optimizer.edgeTerms.calculateSigma(EstimatorCauchy, 1.0f, std::vector<float>(16, 9.0f)));
    // Both large enough: the smaller of the two for both.
    optimizer.calcSigmas(f, e, otherLarge, large, options);
    const float both = std::min(optimizer.featureTerms.calculateSigma(EstimatorHuber, 1.0f, otherLarge), edgeScale);
    EXPECT_EQ(f, both);
    EXPECT_EQ(e, both);
}

// Validation on hand-made edge residuals: 10 edge points, inliers those within 1 pixel.
struct ValidationScene {
    JointFeatureEdgeOptimizer optimizer;
    std::vector<std::shared_ptr<EdgeTrackingPoint>> points;

    explicit ValidationScene(int inliers) {
        optimizer.initialize(testing::boxCamera(), TooN::SE3<float>());
        for (int i = 0; i < 10; ++i) {
            auto point = std::make_shared<EdgeTrackingPoint>();
            point->pixProjected = TooN::makeVector(100.0f + 10.0f * i, 100.0f + 5.0f * i);
            points.push_back(point);
        }
        optimizer.edgeTerms.allPoints = points;
        optimizer.edgeTerms.activePoints = points;
        optimizer.resizeEdgeDataArrays(10);
        for (int i = 0; i < 10; ++i) optimizer.edges.residuals[3 * i] = i < inliers ? 0.5f : 5.0f;
    }

    static JointFeatureEdgeOptimizer::OptimizerOptions options() {
        JointFeatureEdgeOptimizer::OptimizerOptions o;
        o.edgeSigmaEnd = 1.0f;
        o.featureSigmaEnd = 1.0f;
        o.orientationWeight = 10.0f;
        o.minimumCount = 3;
        o.minimumEdgeInlierRatio = 0.5f;
        o.inlierCostFactor = 1.0f;
        o.maximumDistance = -1.0f;
        return o;
    }
};

TEST(JointFeatureEdgeOptimizer, ValidationIsStrictOnTheRatioAndChecksCoverageAndDistance) {
    const TooN::SE3<float> far(TooN::SO3<float>(), TooN::makeVector(0.0f, 0.0f, 100.0f));
    {
        ValidationScene scene(5);  // ratio 0.5 = the minimum: invalid
        EXPECT_FALSE(scene.optimizer.checkValid(ValidationScene::options(), far));
        EXPECT_EQ(scene.optimizer.inlierCount, 5);
        EXPECT_EQ(scene.optimizer.termCount, 10);
    }
    ValidationScene scene(6);
    auto options = ValidationScene::options();
    EXPECT_TRUE(scene.optimizer.checkValid(options, far)) << "distance test off at -1";
    EXPECT_FLOAT_EQ(scene.optimizer.averageEdgeInlierCost, 0.25f);
    options.inlierCostFactor = 0.25f;
    EXPECT_FALSE(scene.optimizer.checkValid(options, far)) << "average cost must stay below the limit";
    options.inlierCostFactor = 1.0f;
    options.maximumDistance = 50.0f;
    EXPECT_FALSE(scene.optimizer.checkValid(options, far));
    options.maximumDistance = 150.0f;
    EXPECT_TRUE(scene.optimizer.checkValid(options, far));
    // Ten points make no cell of 8 attempts: the grid check fails.
    options.gridCheck = true;
    EXPECT_FALSE(scene.optimizer.checkValid(options, far));
}

// A start at the box's minimum, where the first linearised step cannot lower the cost: the
// loop ends at the first rejection when no rejection is allowed.
TEST(JointFeatureEdgeOptimizer, NoRejectedStepAllowedEndsTheLoopAtTheFirst) {
    BoxScene scene(80, 1.0f);
    auto options = BoxScene::options();
    options.annealedSigma = true;  // keeps the convergence tests out of the way
    options.annealingSteps = 20;
    options.featureSigmaStart = options.featureSigmaEnd = 3.0f;
    options.edgeSigmaStart = options.edgeSigmaEnd = 3.0f;
    options.rematchSteps = -1;
    TooN::SE3<float> pose = testing::perturbed(scene.truth, 1.0f, 0.005f);
    ASSERT_TRUE(scene.optimizer.optimize(pose, options));
    // Now at the minimum of these residuals: restart from it with fresh rejections.
    for (const int allowed : {0, 3}) {
        options.maximumRejectedSteps = allowed;
        TooN::SE3<float> again = pose;
        scene.optimizer.optimize(again, options);
        SCOPED_TRACE(allowed);
        const int rejected = scene.optimizer.iterations - scene.optimizer.acceptedSteps;
        EXPECT_EQ(rejected, std::max(allowed, 1));
    }
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// Settings and input a caller could get wrong: every run ends, reports false or a pose, and
// reads nothing outside its data.
TEST(JointFeatureEdgeOptimizer, HostileSettingsAndInputEndCleanly) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        void (*change)(JointFeatureEdgeOptimizer::OptimizerOptions&);
    };
    const Case cases[] = {
        {"level out of range", [](auto& o) { o.edgeMatchingLevel = 99; }},
        {"negative level", [](auto& o) { o.edgeMatchingLevel = -1; }},
        {"search distance not a number", [](auto& o) { o.searchDistance = std::numeric_limits<float>::quiet_NaN(); }},
        {"huge search distance", [](auto& o) { o.searchDistance = 1e30f; }},
        {"no iterations", [](auto& o) { o.maximumIterations = -5; }},
        {"no annealing steps", [](auto& o) { o.annealedSigma = true; o.annealingSteps = 0; }},
        {"zero radius", [](auto& o) { o.initialRadius = 0.0f; }},
        {"radius not a number", [](auto& o) { o.initialRadius = std::numeric_limits<float>::quiet_NaN(); }},
        {"every check", [](auto& o) { o.validate = o.gridCheck = o.scaleJacobians = o.useInertia = true; o.maximumDistance = 0.01f; }},
        {"negative counts", [](auto& o) { o.minimumCount = -3; o.maximumRejectedSteps = -1; o.rematchSteps = -100; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxScene scene;
        auto options = BoxScene::options();
        c.change(options);
        TooN::SE3<float> pose = testing::perturbed(scene.truth, 2.0f, 0.01f);
        scene.optimizer.optimize(pose, options);
        EXPECT_LE(scene.optimizer.iterations, std::max(options.maximumIterations, 0));
    }
    // Poses and points that are not finite, coarse levels beyond any pyramid, empty lists.
    BoxScene scene;
    scene.features[1]->sceneLevel = 1000;
    scene.features[2]->sceneLevel = -1000;
    scene.features[3]->worldPos[2] = inf;
    scene.edges[0]->worldPos = TooN::makeVector(nan, nan, nan);
    scene.edges[1]->worldLineDirection = TooN::makeVector(inf, 0.0f, 0.0f);
    auto options = BoxScene::options();
    options.validate = options.gridCheck = true;
    TooN::SE3<float> pose = testing::perturbed(scene.truth, 2.0f, 0.01f);
    scene.optimizer.optimize(pose, options);
    TooN::SE3<float> broken(TooN::SO3<float>(), TooN::makeVector(nan, 0.0f, 1.0f));
    scene.optimizer.optimize(broken, options);
    scene.optimizer.setLastFramePose(broken);

    JointFeatureEdgeOptimizer empty;
    empty.initialize(testing::boxCamera(), scene.truth);
    const GradientMatchImage none;
    empty.setCurrentFrame({}, none, {}, testing::boxCamera());
    // Nothing to fit: without validation the cost cannot fall, so no pose is reported.
    options.minimumCount = 0;
    options.validate = false;
    TooN::SE3<float> untouched = scene.truth;
    EXPECT_FALSE(empty.optimize(untouched, options));
    EXPECT_TRUE(empty.edgeTerms.calcInlier2AttGrid(40, 5).empty());
}

}  // namespace
}  // namespace ostrel
