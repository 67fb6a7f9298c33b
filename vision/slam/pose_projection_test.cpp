#include "vision/slam/pose_projection.h"

#include <gtest/gtest.h>

#include <random>

#include "vision/mapping/pseudo_se3_parameterization.h"
#include "vision/slam/pose_reprojection_cost.h"
#include "vision/slam/testing/pose_scene.h"

namespace ostrel {
namespace {

// Central differences of the pixel of `world` under exp(h e_k) * pose, in double precision
// through the camera's own projection (written for any scalar type).
TooN::Matrix<2, 6, float> numericJacobian(const CameraModel_<float>& camera, const TooN::SE3<float>& pose,
                                          const TooN::Vector<3, float>& world) {
    const double step = 1e-5;
    const TooN::SE3<double> start(TooN::SO3<double>(TooN::Matrix<3, 3, double>(pose.get_rotation().get_matrix())),
                                  TooN::Vector<3, double>(pose.get_translation()));
    const TooN::Vector<3, double> x(world);
    auto pixel = [&](const TooN::SE3<double>& p) {
        const TooN::Vector<3, double> c = p * x;
        TooN::Vector<2, double> q;
        camera.project(c[0], c[1], c[2], q[0], q[1]);
        return q;
    };
    TooN::Matrix<2, 6, float> j;
    for (int k = 0; k < 6; ++k) {
        TooN::Vector<6, double> delta = TooN::Zeros;
        delta[k] = step;
        const TooN::Vector<2, double> d =
            (pixel(TooN::SE3<double>::exp(delta) * start) - pixel(TooN::SE3<double>::exp(-delta) * start)) / (2.0 * step);
        j[0][k] = static_cast<float>(d[0]);
        j[1][k] = static_cast<float>(d[1]);
    }
    return j;
}

void expectClose(const TooN::Matrix<2, 6, float>& analytic, const TooN::Matrix<2, 6, float>& numeric,
                 float tolerance) {
    for (int k = 0; k < 6; ++k) {
        const float scale = std::max(1.0f, TooN::norm(numeric.T()[k]));
        EXPECT_LT(TooN::norm(analytic.T()[k] - numeric.T()[k]), tolerance * scale)
            << "column " << k << ": " << analytic.T()[k] << " against " << numeric.T()[k];
    }
}

TEST(PoseProjection, JacobianAgreesWithFiniteDifferencesForEveryLens) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (DistortionMode mode : {DistortionMode::None, DistortionMode::Equidistant,
                                DistortionMode::RadialTangential, DistortionMode::Atan}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const CameraModel_<float> camera = testing::makeSceneCamera(mode);
        for (int trial = 0; trial < 20; ++trial) {
            const TooN::SE3<float> pose(TooN::SO3<float>(TooN::makeVector(uniform(random), uniform(random), uniform(random))),
                                        TooN::makeVector(uniform(random), uniform(random), 5.0f + uniform(random)));
            // A point that the camera sees somewhere in its picture.
            const TooN::Vector<3, float> inCamera = TooN::makeVector(0.6f * uniform(random), 0.45f * uniform(random), 1.0f) *
                                                    (4.0f + 2.0f * uniform(random));
            const TooN::Vector<3, float> world = pose.inverse() * inCamera;
            TooN::Vector<2, float> pixel;
            TooN::Matrix<2, 6, float> analytic;
            ASSERT_TRUE(projectWorldPoint(camera, pose, world, pixel, &analytic));
            expectClose(analytic, numericJacobian(camera, pose, world), 1e-3f);
        }
    }
}

TEST(PoseProjection, PointsBehindOrAtTheCameraDoNotProject) {
    const CameraModel_<float> camera = testing::makeSceneCamera();
    const TooN::SE3<float> identity;
    for (float depth : {-3.0f, 0.0f, 0.0009f}) {
        TooN::Vector<2, float> pixel = TooN::makeVector(7.0f, 8.0f);
        TooN::Matrix<2, 6, float> j = TooN::Zeros;
        EXPECT_FALSE(projectWorldPoint(camera, identity, TooN::makeVector(0.1f, 0.1f, depth), pixel, &j));
        EXPECT_EQ(pixel, TooN::makeVector(7.0f, 8.0f));  // untouched
    }
    TooN::Vector<2, float> pixel;
    EXPECT_TRUE(projectWorldPoint(camera, identity, TooN::makeVector(0.0f, 0.0f, 0.001f), pixel, nullptr));
}

TEST(PoseReprojectionCost, DerivativesFollowThePoseBlocksUpdateInLevelPixels) {
    const testing::PoseScene scene = testing::makePoseScene(10, 0.0f, 1.0f, 0.0f, 4);
    const TooN::SE3<float> start = testing::perturbedPose(scene.truePose, 0.05f, 0.02f);
    float x[6];
    PseudoSE3Parameterization::fromPose(start, x);
    for (bool useScaleFactors : {false, true}) {
        SCOPED_TRACE(useScaleFactors);
        for (const auto& shared : scene.points) {
            EstimatorPoint point = *shared;
            point.scaleFactors = TooN::makeVector(2.0f, 1.5f);
            const PoseReprojectionCost cost(scene.camera, point, useScaleFactors);
            float residuals[2];
            float rows[2][6];
            float* jacobians[2] = {rows[0], rows[1]};
            const float* parameters[1] = {x};
            ASSERT_TRUE(cost.EvaluateCostFunction(parameters, residuals, jacobians));
            TooN::Vector<2, float> expected;
            ASSERT_TRUE(reprojectionResidual(scene.camera, point, start, useScaleFactors, expected, nullptr));
            EXPECT_NEAR(residuals[0], expected[0], 1e-3f);
            EXPECT_NEAR(residuals[1], expected[1], 1e-3f);
            if (useScaleFactors) {
                TooN::Vector<2, float> pixels;
                reprojectionResidual(scene.camera, point, start, false, pixels, nullptr);
                EXPECT_NEAR(residuals[0], pixels[0] / 2.0f, 1e-3f);
                EXPECT_NEAR(residuals[1], pixels[1] / 1.5f, 1e-3f);
            }
            // Through the block's own update rule, as the minimisers step; single precision, so
            // a wider step keeps rounding out of the differences.
            const float step = 1e-2f;
            TooN::Matrix<2, 6, float> numeric;
            for (int k = 0; k < 6; ++k) {
                float delta[6] = {0, 0, 0, 0, 0, 0}, moved[6];
                float plus[2], minus[2];
                const float* movedParameters[1] = {moved};
                delta[k] = step;
                PseudoSE3Parameterization().parameterUpdate(x, delta, moved);
                cost.EvaluateCostFunction(movedParameters, plus, nullptr);
                delta[k] = -step;
                PseudoSE3Parameterization().parameterUpdate(x, delta, moved);
                cost.EvaluateCostFunction(movedParameters, minus, nullptr);
                for (int r = 0; r < 2; ++r) numeric[r][k] = (plus[r] - minus[r]) / (2.0f * step);
            }
            TooN::Matrix<2, 6, float> analytic;
            for (int r = 0; r < 2; ++r) {
                for (int k = 0; k < 6; ++k) analytic[r][k] = rows[r][k];
            }
            expectClose(analytic, numeric, 5e-3f);
        }
    }
}

TEST(PoseReprojectionCost, APointBehindTheCameraPullsOnNothing) {
    const CameraModel_<float> camera = testing::makeSceneCamera();
    EstimatorPoint point;
    point.worldPos = TooN::makeVector(0.0f, 0.0f, -2.0f);
    point.pixFound = TooN::makeVector(100.0f, 100.0f);
    const PoseReprojectionCost cost(camera, point, false);
    const float x[6] = {0, 0, 0, 0, 0, 0};
    const float* parameters[1] = {x};
    float residuals[2] = {5, 5};
    float rows[2][6];
    float* jacobians[2] = {rows[0], rows[1]};
    cost.EvaluateCostFunction(parameters, residuals, jacobians);
    EXPECT_EQ(residuals[0], 0.0f);
    EXPECT_EQ(residuals[1], 0.0f);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(rows[0][k], 0.0f);
        EXPECT_EQ(rows[1][k], 0.0f);
    }
}

}  // namespace
}  // namespace ostrel
