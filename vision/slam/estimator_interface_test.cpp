#include "vision/slam/estimator_interface.h"

#include <gtest/gtest.h>

#include "vision/slam/init_result.h"
#include "vision/slam/m_estimator.h"
#include "vision/slam/testing/pose_scene.h"

namespace ostrel {
namespace {

// Points that the identity pose projects exactly, found at chosen offsets from there.
struct Fixture {
    CameraModel_<float> camera = testing::makeSceneCamera();
    TooN::SE3<float> pose;
    std::vector<std::shared_ptr<EstimatorPoint>> owned;

    EstimatorPoint* add(TooN::Vector<3, float> world, TooN::Vector<2, float> offset, bool found = true) {
        auto point = std::make_shared<EstimatorPoint>();
        point->worldPos = world;
        TooN::Vector<2, float> pixel = TooN::Zeros;
        projectWorldPoint(camera, pose, world, pixel, nullptr);
        point->pixFound = pixel + offset;
        point->found = found;
        point->isInlier = true;  // stale from an earlier frame
        owned.push_back(point);
        return point.get();
    }
};

TEST(EstimatorInterface, EvaluateResultJudgesFoundPointsAgainstTheThreshold) {
    Fixture f;
    EstimatorPoint* near = f.add(TooN::makeVector(0.1f, 0.2f, 5.0f), TooN::makeVector(3.0f, 4.0f));     // 25
    EstimatorPoint* exact = f.add(TooN::makeVector(-0.3f, 0.1f, 6.0f), TooN::makeVector(0.0f, 0.0f));   // 0
    EstimatorPoint* far = f.add(TooN::makeVector(0.2f, -0.2f, 4.0f), TooN::makeVector(6.0f, 8.0f));     // 100
    EstimatorPoint* lost = f.add(TooN::makeVector(0.0f, 0.0f, 5.0f), TooN::makeVector(0.0f, 0.0f), false);
    EstimatorPoint* behind = f.add(TooN::makeVector(0.0f, 0.0f, 5.0f), TooN::makeVector(0.0f, 0.0f));
    behind->worldPos = TooN::makeVector(0.0f, 0.0f, -5.0f);
    std::vector<EstimatorPoint*> points{near, exact, nullptr, far, lost, behind};

    MEstimator estimator;
    estimator.setOutlierThresholdSquared(36.0);
    PoseResult result;
    result.inlierPoints.push_back(nullptr);  // replaced, not appended to
    estimator.evaluateResult(f.camera, points, f.pose, result);

    EXPECT_TRUE(near->isInlier);
    EXPECT_TRUE(exact->isInlier);
    EXPECT_FALSE(far->isInlier);
    EXPECT_FALSE(lost->isInlier);
    EXPECT_FALSE(behind->isInlier);
    EXPECT_EQ(result.inlierCount, 2);
    EXPECT_DOUBLE_EQ(result.inlierRatio, 0.5);  // 2 of the 4 found points
    EXPECT_NEAR(result.meanSquaredErrorInliers, 12.5f, 1e-2f);
    EXPECT_NEAR(result.meanSquaredErrorAll, 125.0f / 3.0f, 1e-2f);  // the point behind adds nothing
    EXPECT_NEAR(result.meanSquaredErrorOutliers, 100.0f, 1e-2f);
    ASSERT_EQ(result.inlierPoints.size(), 2u);
    EXPECT_EQ(result.inlierPoints[0].get(), near);
    EXPECT_EQ(result.inlierPoints[1].get(), exact);
    EXPECT_EQ(result.inlierPoints[0].use_count(), 2);  // shares the caller's ownership

    // In level pixels: the near point's (3, 4) becomes (1.5, 1) on a level of size (2, 4).
    near->scaleFactors = TooN::makeVector(2.0f, 4.0f);
    far->scaleFactors = TooN::makeVector(2.0f, 2.0f);
    estimator.setUseScaleFactors(true);
    estimator.evaluateResult(f.camera, points, f.pose, result);
    EXPECT_EQ(result.inlierCount, 3);
    EXPECT_NEAR(result.meanSquaredErrorInliers, (3.25f + 0.0f + 25.0f) / 3.0f, 1e-2f);
    EXPECT_EQ(result.meanSquaredErrorOutliers, FLT_MAX);  // no outlier with an error left
}

TEST(EstimatorInterface, EvaluateResultWithoutFoundPointsGivesTheEmptyValues) {
    Fixture f;
    EstimatorPoint* lost = f.add(TooN::makeVector(0.0f, 0.0f, 5.0f), TooN::makeVector(0.0f, 0.0f), false);
    std::vector<EstimatorPoint*> points{lost};
    MEstimator estimator;
    PoseResult result;
    result.inlierCount = 5;
    estimator.evaluateResult(f.camera, points, f.pose, result);
    EXPECT_EQ(result.inlierCount, 0);
    EXPECT_EQ(result.inlierRatio, 0.0);
    EXPECT_EQ(result.meanSquaredErrorInliers, FLT_MAX);
    EXPECT_EQ(result.meanSquaredErrorAll, FLT_MAX);
    EXPECT_EQ(result.meanSquaredErrorOutliers, FLT_MAX);
    EXPECT_FALSE(lost->isInlier);

    // A point no shared_ptr owns is still judged; its handle is empty.
    EstimatorPoint plain;
    plain.found = true;
    plain.worldPos = TooN::makeVector(0.0f, 0.0f, 5.0f);
    projectWorldPoint(f.camera, f.pose, plain.worldPos, plain.pixFound, nullptr);
    std::vector<EstimatorPoint*> one{&plain};
    estimator.evaluateResult(f.camera, one, f.pose, result);
    EXPECT_TRUE(plain.isInlier);
    ASSERT_EQ(result.inlierPoints.size(), 1u);
    EXPECT_EQ(result.inlierPoints[0], nullptr);
}

TEST(EstimatorInterface, LossThresholdIsOnePointTwoSigmaWithAFloor) {
    MEstimator estimator;
    estimator.setLossSigma(4.4478);
    EXPECT_FLOAT_EQ(estimator.lossThreshold(), 1.2f * 4.4478f);
    for (double bad : {0.0, -1.0, std::nan("")}) {
        estimator.setLossSigma(bad);
        EXPECT_FLOAT_EQ(estimator.effectiveSigma(), 1e-4f);
    }
}

TEST(PoseResult, StartsAsAnEstimateThatFoundNothing) {
    const PoseResult result;
    EXPECT_EQ(result.inlierCount, 0);
    EXPECT_EQ(result.inlierRatio, 0.0);
    EXPECT_EQ(result.meanSquaredErrorInliers, FLT_MAX);
    EXPECT_EQ(result.meanSquaredErrorAll, FLT_MAX);
    EXPECT_EQ(result.meanSquaredErrorOutliers, FLT_MAX);
    EXPECT_EQ(result.finalCost, FLT_MAX);
    EXPECT_TRUE(result.inlierPoints.empty());
    EXPECT_EQ(result.pose.ln(), TooN::SE3<float>().ln());
}

TEST(InitResult, IsSelectedByDefaultAndHoldsNothingElse) {
    const InitResult result;
    EXPECT_TRUE(result.selected);
    EXPECT_EQ(result.keyFrame, nullptr);
    EXPECT_TRUE(result.model->name.empty());
    EXPECT_TRUE(result.trails.empty());
    EXPECT_FALSE(result.firstInitialization);
}

}  // namespace
}  // namespace ostrel
