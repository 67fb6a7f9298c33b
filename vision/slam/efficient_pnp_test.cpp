#include "vision/slam/efficient_pnp.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <random>

#include "vision/slam/pnp_test_scenes.h"

namespace ostrel {
namespace {

using testing::PnpScene;
using testing::SceneShape;
using testing::makePnpScene;

double rotationAngleDegrees(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b) {
    return Eigen::AngleAxisd(a.transpose() * b).angle() * 180.0 / M_PI;
}

TEST(EfficientPnP, RecoversKnownPosesFromExactCorrespondences) {
    for (const SceneShape shape : {SceneShape::Spread, SceneShape::Flat, SceneShape::TiltedFlat, SceneShape::Thin}) {
        for (const int count : {5, 6, 7, 10, 50, 200}) {
            for (std::uint32_t seed = 1; seed <= 10; ++seed) {
                SCOPED_TRACE(::testing::Message() << testing::shapeName(shape) << ", " << count << " points, seed " << seed);
                const PnpScene s = makePnpScene(count, seed, shape);
                efficientPnP solver(s.K, s.points3D, s.points2D, std::vector<float>(s.points3D.size(), 0.1f));
                Eigen::Matrix4d pose;
                const float error = solver.compute_pose(pose);
                EXPECT_LT((pose - s.pose).cwiseAbs().maxCoeff(), 1e-5);
                EXPECT_LT(error, 1e-3f);
                EXPECT_EQ(pose.row(3), Eigen::RowVector4d(0, 0, 0, 1));
            }
        }
    }
}

// Four correspondences leave the linearised distance equations unsettled and gave a wrong pose in
// about a quarter of random cases; five are the least the solve takes, and it gets every case.
TEST(EfficientPnP, RefusesFourPointsAndSolvesEveryFivePointCase) {
    int wrong = 0;
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        const PnpScene five = makePnpScene(5, seed, seed % 2 ? SceneShape::Spread : SceneShape::Flat);
        efficientPnP solver(five.K, five.points3D, five.points2D, {});
        Eigen::Matrix4d pose;
        solver.compute_pose(pose);
        wrong += !((pose - five.pose).cwiseAbs().maxCoeff() < 1e-5);

        const PnpScene four = makePnpScene(4, seed, SceneShape::Spread);
        efficientPnP refused(four.K, four.points3D, four.points2D, {});
        EXPECT_TRUE(std::isnan(refused.compute_pose(pose)));
        EXPECT_FALSE(pose.topRows<3>().allFinite());
    }
    EXPECT_EQ(wrong, 0);
}

TEST(EfficientPnP, DegenerateSetsGiveNoPose) {
    PnpScene line = makePnpScene(10, 3, SceneShape::Spread);
    for (auto& p : line.points3D) p = Eigen::Vector3f(p.x(), 2 * p.x(), -p.x());
    PnpScene coincident = makePnpScene(10, 3, SceneShape::Spread);
    for (auto& p : coincident.points3D) p = coincident.points3D[0];
    PnpScene notANumber = makePnpScene(10, 3, SceneShape::Spread);
    notANumber.points2D[4].x() = std::nanf("");
    const PnpScene few = makePnpScene(3, 3, SceneShape::Spread);
    for (const PnpScene* s : std::initializer_list<const PnpScene*>{&line, &coincident, &notANumber, &few}) {
        efficientPnP solver(s->K, s->points3D, s->points2D, {});
        Eigen::Matrix4d pose;
        EXPECT_TRUE(std::isnan(solver.compute_pose(pose)));
        EXPECT_FALSE(pose.allFinite());
        EXPECT_EQ(pose.row(3), Eigen::RowVector4d(0, 0, 0, 1));
    }
}

// With noisy observations the pose is polished to the least-squares reprojection optimum: no
// further Gauss-Newton step of an independent solver lowers the error noticeably.
TEST(EfficientPnP, NoisyObservationsGiveTheLeastSquaresPose) {
    for (const SceneShape shape : {SceneShape::Spread, SceneShape::Flat, SceneShape::Thin}) {
        for (std::uint32_t seed = 1; seed <= 10; ++seed) {
            SCOPED_TRACE(::testing::Message() << testing::shapeName(shape) << ", seed " << seed);
            PnpScene s = makePnpScene(60, seed, shape);
            testing::addNoise(s, 1.0, seed);
            efficientPnP solver(s.K, s.points3D, s.points2D, {});
            Eigen::Matrix4d pose;
            solver.compute_pose(pose);
            const double ours = testing::rmsError(s, pose);
            const double optimum = testing::rmsError(s, testing::levenbergMarquardtOracle(s, pose));
            EXPECT_LE(ours, optimum * (1.0 + 1e-6) + 1e-9);
            EXPECT_LT(ours, 1.6);
            EXPECT_LT(rotationAngleDegrees(pose.topLeftCorner<3, 3>(), s.pose.topLeftCorner<3, 3>()), 3.0);
        }
    }
}

}  // namespace
}  // namespace ostrel
