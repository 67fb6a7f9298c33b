#include "vision/slam/efficient_pnp.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <random>

namespace ostrel {
namespace {

struct Scene {
    Eigen::Matrix3f K;
    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
    std::vector<Eigen::Vector3f> points3D;
    std::vector<Eigen::Vector2f> points2D;
};

// Points in a box around the origin seen by a camera in front of it, projected exactly (in
// double precision, then stored as floats).
Scene makeScene(int count, std::uint32_t seed, double depthSpread = 1.0) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    Scene s;
    s.K << 800.0f, 0.0f, 320.0f, 0.0f, 780.0f, 240.0f, 0.0f, 0.0f, 1.0f;
    const Eigen::Vector3d axis = Eigen::Vector3d(uniform(random), uniform(random), uniform(random)).normalized();
    s.pose.topLeftCorner<3, 3>() = Eigen::AngleAxisd(0.8 * uniform(random), axis).toRotationMatrix();
    s.pose.topRightCorner<3, 1>() = Eigen::Vector3d(0.3 * uniform(random), 0.3 * uniform(random), 6.0);
    for (int i = 0; i < count; ++i) {
        const Eigen::Vector3d p(uniform(random), uniform(random), depthSpread * uniform(random));
        const Eigen::Vector3d c = s.pose.topLeftCorner<3, 3>() * p + s.pose.topRightCorner<3, 1>();
        s.points3D.push_back(p.cast<float>());
        s.points2D.emplace_back(static_cast<float>(800.0 * c.x() / c.z() + 320.0),
                                static_cast<float>(780.0 * c.y() / c.z() + 240.0));
    }
    return s;
}

TEST(EfficientPnP, RecoversAKnownPoseFromExactCorrespondences) {
    for (int count : {6, 7, 10, 50, 400}) {
        for (std::uint32_t seed = 1; seed <= 10; ++seed) {
            SCOPED_TRACE(::testing::Message() << count << " points, seed " << seed);
            const Scene s = makeScene(count, seed);
            efficientPnP solver(s.K, s.points3D, s.points2D, std::vector<float>(s.points3D.size(), 0.1f));
            Eigen::Matrix4d pose;
            const float error = solver.compute_pose(pose);
            EXPECT_LT((pose - s.pose).cwiseAbs().maxCoeff(), 1e-5);
            EXPECT_LT(error, 1e-3f);
        }
    }
}

TEST(EfficientPnP, DegenerateSetsGiveNoPose) {
    const Scene planar = makeScene(10, 3, 0.0);
    const Scene few = makeScene(3, 3);
    Scene line = makeScene(10, 3);
    for (auto& p : line.points3D) p = Eigen::Vector3f(p.x(), 2 * p.x(), -p.x());
    for (const Scene* s : {&planar, &few, static_cast<const Scene*>(&line)}) {
        efficientPnP solver(s->K, s->points3D, s->points2D, {});
        Eigen::Matrix4d pose;
        EXPECT_TRUE(std::isnan(solver.compute_pose(pose)));
        EXPECT_FALSE(pose.allFinite());
        EXPECT_EQ(pose.row(3), Eigen::RowVector4d(0, 0, 0, 1));
    }
}

TEST(EfficientPnP, KeepsTheSamplingSettings) {
    const Scene s = makeScene(10, 1);
    efficientPnP solver(s.K, s.points3D, s.points2D, std::vector<float>(10, 0.1f));
    solver.set_ransac_parameters(1.0f, 10, 3000, 10, 0.4f, 5.991f, true, false);
    const efficientPnP::RansacParameters& r = solver.ransacParameters();
    EXPECT_EQ(r.confidence, 1.0f);
    EXPECT_EQ(r.minIterations, 10);
    EXPECT_EQ(r.maxIterations, 3000);
    EXPECT_EQ(r.minInliers, 10);
    EXPECT_EQ(r.inlierRatio, 0.4f);
    EXPECT_EQ(r.threshold, 5.991f);
    EXPECT_TRUE(r.switches[0]);
    EXPECT_FALSE(r.switches[1]);
    // The solve itself uses every correspondence whatever the settings.
    Eigen::Matrix4d pose;
    solver.compute_pose(pose);
    EXPECT_LT((pose - s.pose).cwiseAbs().maxCoeff(), 1e-5);
}

}  // namespace
}  // namespace ostrel
