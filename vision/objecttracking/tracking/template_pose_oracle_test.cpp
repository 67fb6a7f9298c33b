// The template optimisers' poses against the minimum Ceres finds for the same photometric
// residuals: the points the template term accepted at the start pose, with its gain and offset,
// the frame sampled bicubically, the pose as angle-axis and translation, from the same start.
#include <gtest/gtest.h>

#include <cstdio>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "vision/objecttracking/edge_extractor.h"
#include "vision/objecttracking/tracking/joint_template_edge_optimizer.h"
#include "vision/objecttracking/tracking/joint_template_edge_tracker.h"
#include "vision/objecttracking/tracking/template_generic_optimizer.h"
#include "vision/objecttracking/tracking/template_model_tracker.h"
#include "vision/objecttracking/tracking/template_pose_ceres_testing.h"
#include "vision/objecttracking/tracking/template_sequence_testing.h"

namespace ostrel {
namespace template_pose_oracle_test {

std::string poseText(const TooN::SE3<float>& pose) {
    const TooN::Vector<6, float> l = pose.ln();
    char text[160];
    std::snprintf(text, sizeof text, "t (%.5f, %.5f, %.5f) w (%.5f, %.5f, %.5f)", l[0], l[1], l[2], l[3], l[4], l[5]);
    return text;
}

TEST(TemplatePoseOracle, BothOptimisersReachTheMinimumCeresFindsForTheSamePhotometricResiduals) {
    const std::optional<testing::TemplateSequence> cube = testing::templateSequence(testing::kTexturedCubeFrame);
    ASSERT_TRUE(cube.has_value());
    const TooN::SE3<float> truth = cube->truth[0];
    KeyFrame frame = testing::templateKeyFrame(*cube, 0);
    const CameraModel_<float> camera = testing::templateCamera(*cube);
    const TooN::Vector<3, float> axis = TooN::unit(TooN::makeVector(1.0f, -2.0f, 0.5f));
    const TooN::Vector<3, float> along = TooN::unit(TooN::makeVector(0.6f, 0.3f, -1.0f));
    const TooN::SE3<float> start(
        TooN::SO3<float>(3.0f * std::numbers::pi_v<float> / 180.0f * axis) * truth.get_rotation(),
        truth.get_translation() + 0.03f * along);
    Map map;
    testing::giveTemplateEdgeModel(map, *cube);
    map.edgeModel->init(cube->width, cube->height, camera);

    TemplateGenericOptimizer templateOptimizer(map);
    TooN::SE3<float> templatePose = start;
    templateOptimizer.initialize(camera, templatePose);
    templateOptimizer.setCurrentFrame(frame.getLevel(0).im, frame.getGradientLevel(0), camera);
    ASSERT_TRUE(testing::optimizeQuietly(templateOptimizer, templatePose, TemplateModelTracker::frameOptions()));

    JointTemplateEdgeOptimizer jointOptimizer(map);
    TooN::SE3<float> jointPose = start;
    map.edgeModel->cameraModel = camera;
    map.edgeModel->prepareProjectedLineModel(start);
    map.edgeModel->refreshProjectedLineModel(start);
    map.edgeModel->selectEdgeTrackingPoints();
    const std::vector<std::shared_ptr<EdgeTrackingPoint>> edges = map.edgeModel->selectedEdgePoints;
    const GradientMatchImage matchImage =
        EdgeExtractor(JointTemplateEdgeTracker::kMinGradientMagnitude).prepareFromKeyFrame(frame);
    jointOptimizer.initialize(camera, jointPose);
    jointOptimizer.setCurrentFrame(frame.getLevel(0).im, frame.getGradientLevel(0), matchImage, edges, camera);
    ASSERT_TRUE(testing::optimizeQuietly(jointOptimizer, jointPose, JointTemplateEdgeTracker::frameOptions()));

    // Ceres on the template optimiser's accepted points and brightness fit.
    const TemplateGeneric& term = templateOptimizer.templateTerm();
    ASSERT_GT(term.acceptedPoints().size(), 300u);
    const testing::PhotometricFrame photometricFrame(frame.getLevel(0).im);
    std::vector<double> pose = testing::ceresPose(start);
    ceres::Problem problem;
    testing::addPhotometricResiduals(problem, term, camera, photometricFrame, pose.data());
    ceres::Solver::Options options;
    options.linear_solver_type = ceres::DENSE_QR;
    options.max_num_iterations = 100;
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    ASSERT_TRUE(summary.IsSolutionUsable()) << summary.BriefReport();
    const TooN::SE3<float> ceresResult = testing::poseOfCeres(pose);

    std::printf("truth    %s\nceres    %s\ntemplate %s\njoint    %s\n", poseText(truth).c_str(),
                poseText(ceresResult).c_str(), poseText(templatePose).c_str(), poseText(jointPose).c_str());
    for (const auto& [name, pose] : {std::pair<const char*, TooN::SE3<float>>{"ceres", ceresResult},
                                     {"template", templatePose},
                                     {"joint", jointPose}}) {
        const auto [degrees, metres] = testing::poseDifference(pose, truth);
        std::printf("%-8s %.3f degrees and %.2f mm from the truth\n", name, degrees, 1000 * metres);
    }
    for (const TooN::SE3<float>& ours : {templatePose, jointPose}) {
        const auto [degrees, metres] = testing::poseDifference(ours, ceresResult);
        EXPECT_LT(degrees, 0.2f);
        EXPECT_LT(metres, 0.002f);
    }
}

}  // namespace template_pose_oracle_test
}  // namespace ostrel
