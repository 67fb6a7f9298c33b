// The joint optimiser's minimum against Ceres's on the same residuals, from the same start.
#include <gtest/gtest.h>

#include "vision/objecttracking/tracking/joint_feature_edge_optimizer.h"
#include "vision/objecttracking/tracking/joint_pose_ceres_testing.h"
#include "vision/objecttracking/tracking/tracking_testing.h"

namespace ostrel {
namespace {

TEST(JointPoseOracle, ReachesTheMinimumCeresFindsForTheSameResiduals) {
    const CameraModel_<float> camera = testing::boxCamera();
    const TooN::SE3<float> truth = testing::boxPose();
    const GradientMatchImage image = testing::boxEdgeImage(camera, truth);
    const auto features = testing::boxFeatures(camera, truth, 80, 0.5f);
    const auto edges = testing::boxEdgePoints();

    JointFeatureEdgeOptimizer optimizer;
    optimizer.initialize(camera, truth);
    optimizer.setCurrentFrame(features, image, edges, camera);
    JointFeatureEdgeOptimizer::OptimizerOptions options;
    // Plain squares and matches made once at the start: one fixed residual function.
    options.featureEstimator = options.edgeEstimator = EstimatorNone;
    options.edgeMatchingLevel = 1;
    options.searchDistance = 10.0f;
    options.orientationWeight = 10.0f;
    options.tangentTolerance = 1.0f;
    options.edgeTermWeight = 100.0f;
    options.rematchSteps = 0;
    options.maximumIterations = 50;
    options.minimumCount = 10;
    const TooN::SE3<float> start = testing::perturbed(truth, 5.0f, 0.05f);
    TooN::SE3<float> pose = start;
    ASSERT_TRUE(optimizer.optimize(pose, options));
    ASSERT_GT(optimizer.edgeTerms.activePoints.size(), 50u);

    std::vector<double> parameters = testing::ceresPose(start);
    ceres::Problem problem;
    testing::addJointResiduals(problem, optimizer, camera, options.orientationWeight, options.tangentTolerance,
                               parameters.data());
    ceres::Solver::Options solverOptions;
    solverOptions.linear_solver_type = ceres::DENSE_QR;
    solverOptions.max_num_iterations = 100;
    solverOptions.function_tolerance = solverOptions.gradient_tolerance = solverOptions.parameter_tolerance = 1e-14;
    ceres::Solver::Summary summary;
    ceres::Solve(solverOptions, &problem, &summary);
    ASSERT_TRUE(summary.IsSolutionUsable()) << summary.BriefReport();

    const TooN::SE3<float> oracle = testing::poseOfCeres(parameters);
    const float rotation = TooN::norm((pose.get_rotation() * oracle.get_rotation().inverse()).ln());
    const float translation = TooN::norm(pose.get_translation() - oracle.get_translation());
    EXPECT_LT(rotation, 1e-4f) << summary.BriefReport();
    EXPECT_LT(translation, 1e-4f);
    // The same cost at the same minimum (ours in float).
    EXPECT_NEAR(optimizer.currentCost, summary.final_cost, 1e-3 * summary.final_cost);
}

}  // namespace
}  // namespace ostrel
