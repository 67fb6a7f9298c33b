#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>

#include "vision/slam/efficient_pnp.h"
#include "vision/slam/pnp_test_scenes.h"

namespace ostrel {
namespace {

using testing::PnpScene;
using testing::SceneShape;
using testing::makePnpScene;

// The search's storage layout: the rotation transposed in the upper-left block.
Eigen::Matrix4d asSceneToCamera(const Eigen::Matrix4d& found) {
    Eigen::Matrix4d pose = found;
    pose.topLeftCorner<3, 3>() = found.topLeftCorner<3, 3>().transpose();
    return pose;
}

double rotationErrorDegrees(const Eigen::Matrix4d& a, const Eigen::Matrix4d& b) {
    return Eigen::AngleAxisd(a.topLeftCorner<3, 3>().transpose() * b.topLeftCorner<3, 3>()).angle() * 180.0 / M_PI;
}

TEST(EfficientPnPRansac, StoresTheRotationByRows) {
    const PnpScene s = makePnpScene(30, 5, SceneShape::Spread);
    efficientPnP solver(s.K, s.points3D, s.points2D, std::vector<float>(30, 1.0f));
    std::vector<bool> inliers;
    int count = 0;
    float error = -1.0f;
    const Eigen::Matrix4d found = solver.iterateWithACRansac(inliers, count, error);
    const double* storage = found.data();
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) EXPECT_NEAR(storage[4 * row + column], s.pose(row, column), 1e-5);
        EXPECT_NEAR(storage[12 + row], s.pose(row, 3), 1e-5);
        EXPECT_EQ(storage[4 * row + 3], 0.0);
    }
    EXPECT_EQ(storage[15], 1.0);
    EXPECT_EQ(count, 30);
    EXPECT_EQ(inliers, std::vector<bool>(30, true));
    EXPECT_GE(error, 0.0f);
    EXPECT_LT(error, 1e-3f);
}

// 1 px noise and half the observations moved by 30 px: the pose comes back within the bounds
// below and the flags name the clean points. The bounds are about twice the worst of the first
// run over these twelve cases (0.28 and 1.9 degrees, 0.022 units at a distance of 4 to 8 units, all
// with 40 points): a plane's tilt is the least certain part of its pose.
TEST(EfficientPnPRansac, FindsThePoseAmongHalfOutliers) {
    for (const SceneShape shape : {SceneShape::Spread, SceneShape::Flat}) {
        for (const int count : {40, 100}) {
            for (std::uint32_t seed = 1; seed <= 3; ++seed) {
                SCOPED_TRACE(::testing::Message() << testing::shapeName(shape) << ", " << count << " points, seed " << seed);
                PnpScene s = makePnpScene(count, seed, shape);
                testing::addNoise(s, 1.0, seed);
                const std::vector<bool> outlier = testing::addOutliers(s, 0.5, 30.0, seed);
                efficientPnP solver(s.K, s.points3D, s.points2D, std::vector<float>(s.points3D.size(), 1.0f));
                solver.set_ransac_parameters(0.99f, 8, 300, 8, 0.02f, 5.991f, false, false);
                std::vector<bool> inliers;
                int inlierCount = 0;
                float error = -1.0f;
                const Eigen::Matrix4d pose = asSceneToCamera(solver.iterateWithACRansac(inliers, inlierCount, error));

                EXPECT_LT(rotationErrorDegrees(pose, s.pose), shape == SceneShape::Flat ? 4.0 : 0.6);
                EXPECT_LT((pose.topRightCorner<3, 1>() - s.pose.topRightCorner<3, 1>()).norm(), 0.05);
                int flaggedOutliers = 0, missedInliers = 0, flagged = 0;
                for (std::size_t i = 0; i < inliers.size(); ++i) {
                    flaggedOutliers += inliers[i] && outlier[i];
                    missedInliers += !inliers[i] && !outlier[i];
                    flagged += inliers[i];
                }
                EXPECT_EQ(flagged, inlierCount);
                EXPECT_EQ(flaggedOutliers, 0);
                // About 5 % of clean points lie beyond the 2.45 px threshold at 1 px noise.
                EXPECT_LE(missedInliers, count / 8);
                EXPECT_GT(error, 0.5f);
                EXPECT_LE(error * error, 5.991f);
            }
        }
    }
}

// 70 % of the observations moved: a pose the search hands on as found must be the true one. Where
// it cannot tell, it must report failure (the identity, no inliers) rather than a pose tens of
// degrees off with the inliers a chance alignment gives.
TEST(EfficientPnPRansac, NoWrongPoseAmongSeventyPercentOutliers) {
    int found = 0;
    for (const SceneShape shape : {SceneShape::Spread, SceneShape::Flat}) {
        for (std::uint32_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(::testing::Message() << testing::shapeName(shape) << ", seed " << seed);
            PnpScene s = makePnpScene(40, seed, shape);
            testing::addNoise(s, 1.0, seed);
            testing::addOutliers(s, 0.7, 30.0, seed);
            efficientPnP solver(s.K, s.points3D, s.points2D, std::vector<float>(s.points3D.size(), 1.0f));
            solver.set_ransac_parameters(0.99f, 8, 300, 8, 0.02f, 5.991f, false, false);
            std::vector<bool> inliers;
            int inlierCount = 0;
            float error = -1.0f;
            const Eigen::Matrix4d raw = solver.iterateWithACRansac(inliers, inlierCount, error);
            if (raw == Eigen::Matrix4d::Identity()) {
                EXPECT_EQ(0, inlierCount);
                continue;
            }
            ++found;
            const Eigen::Matrix4d pose = asSceneToCamera(raw);
            EXPECT_LT(rotationErrorDegrees(pose, s.pose), 5.0);
            EXPECT_LT((pose.topRightCorner<3, 1>() - s.pose.topRightCorner<3, 1>()).norm(), 0.2);
        }
    }
    std::printf("poses found among 70 %% outliers: %d of 12\n", found);
}

TEST(EfficientPnPRansac, IdentityWhenTooFewPointsCanAgree) {
    const auto run = [](const PnpScene& s, int minimum, int maxIterations) {
        efficientPnP solver(s.K, s.points3D, s.points2D, std::vector<float>(s.points3D.size(), 1.0f));
        solver.set_ransac_parameters(0.99f, minimum, maxIterations, minimum, 0.02f, 5.991f, false, false);
        std::vector<bool> inliers(3, true);
        int count = 7;
        float error = 2.0f;
        const Eigen::Matrix4d pose = solver.iterateWithACRansac(inliers, count, error);
        EXPECT_EQ(inliers, std::vector<bool>(s.points3D.size(), false));
        EXPECT_EQ(count, 0);
        EXPECT_EQ(error, -1.0f);
        return pose;
    };
    // Fewer correspondences than the minimum, or than the five a pose needs.
    EXPECT_EQ(run(makePnpScene(7, 1, SceneShape::Spread), 8, 300), Eigen::Matrix4d::Identity());
    EXPECT_EQ(run(makePnpScene(4, 1, SceneShape::Spread), 0, 300), Eigen::Matrix4d::Identity());
    // Nine points that must all fit, one of them moved: nothing reaches nine inliers.
    PnpScene moved = makePnpScene(9, 2, SceneShape::Spread);
    moved.points2D[3].x() += 40.0f;
    EXPECT_EQ(run(moved, 9, 1), Eigen::Matrix4d::Identity());
    // Unrelated observations.
    PnpScene shuffled = makePnpScene(60, 3, SceneShape::Spread);
    std::reverse(shuffled.points2D.begin(), shuffled.points2D.end());
    EXPECT_EQ(run(shuffled, 8, 300), Eigen::Matrix4d::Identity());
}

// The keypoint network's call: nine points, every one must fit, a single hypothesis from all of them.
TEST(EfficientPnPRansac, OneHypothesisFromAllPointsWhenAllMustFit) {
    PnpScene s = makePnpScene(9, 4, SceneShape::Spread);
    testing::addNoise(s, 0.5, 4);
    efficientPnP solver(s.K, s.points3D, s.points2D, std::vector<float>(9, 1.0f));
    solver.set_ransac_parameters(0.99f, 9, 1, 9, 0.02f, 5.991f, false, false);
    ASSERT_EQ(solver.ransacParameters().iterations, 1);
    std::vector<bool> inliers;
    int count = 0;
    float error = -1.0f;
    const Eigen::Matrix4d pose = asSceneToCamera(solver.iterateWithACRansac(inliers, count, error));
    EXPECT_EQ(count, 9);
    Eigen::Matrix4d all;
    efficientPnP(s.K, s.points3D, s.points2D, {}).compute_pose(all);
    EXPECT_LT((pose - all).cwiseAbs().maxCoeff(), 1e-9);
}

// With per-point thresholds each point's threshold is the shared one times its weight: no flagged
// point lies beyond its own. Without them the weights change nothing.
TEST(EfficientPnPRansac, PerPointThresholdsFollowTheWeights) {
    PnpScene s = makePnpScene(60, 6, SceneShape::Spread);
    testing::addNoise(s, 1.0, 6);
    std::vector<float> weights(60, 1.0f);
    for (std::size_t i = 0; i < weights.size(); i += 2) weights[i] = 0.1f;
    for (const bool perPoint : {false, true}) {
        efficientPnP solver(s.K, s.points3D, s.points2D, weights);
        solver.set_ransac_parameters(0.99f, 8, 300, 8, 0.02f, 5.991f, false, perPoint);
        std::vector<bool> inliers;
        int count = 0;
        float error = -1.0f;
        const Eigen::Matrix4d pose = asSceneToCamera(solver.iterateWithACRansac(inliers, count, error));
        ASSERT_EQ(inliers.size(), 60u);
        int strictOnesBeyond = 0;
        for (std::size_t i = 0; i < 60; ++i) {
            const double squared = (testing::project(s, pose, s.points3D[i].cast<double>()) -
                                    s.points2D[i].cast<double>()).squaredNorm();
            if (inliers[i]) {
                EXPECT_LE(squared, 5.991 * (perPoint ? weights[i] : 1.0f) * (1 + 1e-5)) << i;
            }
            strictOnesBeyond += inliers[i] && weights[i] < 1.0f && squared > 5.991 * 0.1;
        }
        if (!perPoint) {
            EXPECT_GT(strictOnesBeyond, 0);
        }
        EXPECT_GT(count, 20);
    }
}

}  // namespace
}  // namespace ostrel
