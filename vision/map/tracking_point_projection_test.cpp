#include <gtest/gtest.h>

#include <TooN/se3.h>

#include <cmath>
#include <vector>

#include "vision/map/tracking_point.h"

namespace ostrel {
namespace {

// One camera per lens model, with mild coefficients so that the image border lies well inside
// every model's radius limit.
CameraModel_<float> cameraOfMode(int mode) {
    CameraModel_<float> camera;
    std::vector<float> params = {512.0f, 480.0f, 320.0f, 240.0f};
    switch (mode) {
        case 1: params.insert(params.end(), {0.01f, -0.002f, 0.0f, 0.0f}); break;
        case 2: params.insert(params.end(), {-0.05f, 0.01f, 0.001f, -0.001f, 0.0f}); break;
        case 3: params.push_back(0.9f); break;
        default: break;
    }
    camera.setupCameraWithParams(640, 480, params, static_cast<DistortionMode>(mode));
    return camera;
}

// The radius limit written out: the field-of-view model's, else 1.5 times the squared corner
// radius in normalised coordinates.
double radiusLimitOf(const CameraModel_<float>& camera) {
    if (camera.distortionMode == DistortionMode::Atan) {
        const double omega = 0.9, r = std::hypot(320.0 / 512.0, 240.0 / 480.0);
        return std::tan(omega * r) / (2.0 * std::tan(omega / 2.0));
    }
    return 1.5 * (std::pow(320.0 / 512.0, 2) + std::pow(240.0 / 480.0, 2));
}

// A world point at `depth` that a camera at the identity pose sees at `pixel`.
TooN::Vector<3, float> pointSeenAt(const CameraModel_<float>& camera, float x, float y, float depth) {
    TooN::Vector<2, float> normalised;
    camera.unprojectPt(TooN::makeVector(x, y), normalised);
    return TooN::makeVector(normalised[0] * depth, normalised[1] * depth, depth);
}

TEST(TrackingPointProjection, BorderDepthAndRadiusByLensModel) {
    const TooN::SE3<float> identity;
    for (int mode = 0; mode <= 3; ++mode) {
        SCOPED_TRACE(mode);
        const CameraModel_<float> camera = cameraOfMode(mode);
        const double limit = radiusLimitOf(camera);
        const float beyond = static_cast<float>(limit * 1.01), within = static_cast<float>(limit * 0.99);
        const struct {
            const char* what;
            TooN::Vector<3, float> world;
            bool visible;
            bool pixelWritten;
        } cases[] = {
            {"centre", TooN::makeVector(0.0f, 0.0f, 2.0f), true, true},
            {"inside", pointSeenAt(camera, 100.0f, 400.0f, 3.0f), true, true},
            {"just inside the right border", pointSeenAt(camera, 639.99f, 240.0f, 1.0f), true, true},
            {"just inside the bottom border", pointSeenAt(camera, 320.0f, 479.99f, 1.0f), true, true},
            {"left of the image", pointSeenAt(camera, -0.01f, 240.0f, 1.0f), false, true},
            {"above the image", pointSeenAt(camera, 320.0f, -0.01f, 1.0f), false, true},
            {"right of the image", pointSeenAt(camera, 640.02f, 240.0f, 1.0f), false, true},
            {"depth just below 0.001", TooN::makeVector(0.0f, 0.0f, 0.00099f), false, false},
            {"on the camera plane", TooN::makeVector(0.1f, 0.0f, 0.0f), false, false},
            {"behind the camera", TooN::makeVector(0.0f, 0.0f, -1.0f), false, false},
            {"beyond the radius limit", TooN::makeVector(beyond, 0.0f, 1.0f), false, false},
            {"NaN", TooN::makeVector(NAN, 0.0f, 1.0f), false, false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            TrackingPoint p;
            p.pixProjected = TooN::makeVector(-7.0f, -7.0f);
            p.camDerivs = TooN::Zeros;
            p.isVisible = true;
            p.worldPos = c.world;
            EXPECT_EQ(p.projectPoint(identity, camera), c.visible);
            EXPECT_EQ(p.isVisible, c.visible);
            if (!std::isnan(c.world[0])) EXPECT_EQ(p.projPt[2], c.world[2]);
            if (!c.pixelWritten) {
                EXPECT_EQ(p.pixProjected[0], -7.0f);
                continue;
            }
            TooN::Vector<2, float> expected;
            camera.projectPt(TooN::makeVector(c.world[0] / c.world[2], c.world[1] / c.world[2]), expected);
            EXPECT_EQ(p.pixProjected[0], expected[0]);
            EXPECT_EQ(p.pixProjected[1], expected[1]);
            if (!c.visible) {
                EXPECT_EQ(p.camDerivs[0][0], 0.0f) << "camDerivs keeps its value on failure";
                continue;
            }
            TooN::Matrix<2, 2, float> lens =
                camera.getCameraJacobians<float>(c.world[0] / c.world[2], c.world[1] / c.world[2]);
            EXPECT_FLOAT_EQ(p.camDerivs[0][0], lens[0][0] * 512.0f);
            EXPECT_FLOAT_EQ(p.camDerivs[0][1], lens[0][1] * 512.0f);
            EXPECT_FLOAT_EQ(p.camDerivs[1][0], lens[1][0] * 480.0f);
            EXPECT_FLOAT_EQ(p.camDerivs[1][1], lens[1][1] * 480.0f);
        }
        // Just within the radius limit the radius test passes: the pixel is written even though
        // it lies far outside the image.
        TrackingPoint p;
        p.worldPos = TooN::makeVector(within, 0.0f, 1.0f);
        EXPECT_FALSE(p.projectPoint(identity, camera));
        EXPECT_GT(p.pixProjected[0], 640.0f);
    }
}

TEST(TrackingPointProjection, ExactlyOnTheRightAndBottomBorderIsVisible) {
    // fx = 512, cx = 320: u = 0.625 lands exactly on x = 640; fy = 480, cy = 240: v = 0.5 on y = 480.
    const CameraModel_<float> camera = cameraOfMode(0);
    const TooN::SE3<float> identity;
    TrackingPoint right, bottom, left;
    right.worldPos = TooN::makeVector(0.625f, 0.0f, 1.0f);
    EXPECT_TRUE(right.projectPoint(identity, camera));
    EXPECT_EQ(right.pixProjected[0], 640.0f);
    bottom.worldPos = TooN::makeVector(0.0f, 1.0f, 2.0f);
    EXPECT_TRUE(bottom.projectPoint(identity, camera));
    EXPECT_EQ(bottom.pixProjected[1], 480.0f);
    left.worldPos = TooN::makeVector(-0.625f, -0.5f, 1.0f);
    EXPECT_TRUE(left.projectPoint(identity, camera));
    EXPECT_EQ(left.pixProjected[0], 0.0f);
    EXPECT_EQ(left.pixProjected[1], 0.0f);
}

// The pixel of `world` under exp(delta) * pose, in double.
TooN::Vector<2, double> pixelAfterStep(const CameraModel_<float>& camera, const TooN::SE3<float>& pose,
                                       const TooN::Vector<3, float>& world, const TooN::Vector<6, double>& delta) {
    TooN::Matrix<3, 3, double> rotation;
    TooN::Vector<3, double> translation, point;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) rotation[r][c] = pose.get_rotation().get_matrix()[r][c];
        translation[r] = pose.get_translation()[r];
        point[r] = world[r];
    }
    const TooN::SE3<double> p(TooN::SO3<double>(rotation), translation);
    const TooN::Vector<3, double> c = TooN::SE3<double>::exp(delta) * p * point;
    double u, v;
    camera.project(c[0], c[1], c[2], u, v);
    return TooN::makeVector(u, v);
}

TEST(TrackingPointProjection, JacobianMatchesCentralDifferencesOfTheLeftStep) {
    const TooN::SE3<float> pose(TooN::SO3<float>(TooN::makeVector(0.1f, -0.2f, 0.05f)),
                                TooN::makeVector(0.05f, -0.1f, 2.5f));
    const TooN::Vector<3, float> worlds[] = {
        TooN::makeVector(0.3f, -0.2f, 0.1f), TooN::makeVector(-0.5f, 0.4f, -0.3f), TooN::makeVector(0.0f, 0.0f, 0.5f)};
    for (int mode = 0; mode <= 3; ++mode) {
        SCOPED_TRACE(mode);
        const CameraModel_<float> camera = cameraOfMode(mode);
        for (const TooN::Vector<3, float>& world : worlds) {
            TrackingPoint p;
            p.worldPos = world;
            ASSERT_TRUE(p.projectPoint(pose, camera));
            p.calcJacobian();
            const double h = 1e-6;
            for (int k = 0; k < 6; ++k) {
                TooN::Vector<6, double> step = TooN::Zeros;
                step[k] = h;
                const TooN::Vector<2, double> numeric =
                    (pixelAfterStep(camera, pose, world, step) - pixelAfterStep(camera, pose, world, -step)) / (2 * h);
                for (int r = 0; r < 2; ++r) {
                    EXPECT_NEAR(p.jacobian[r][k], numeric[r], 1e-3 * (1.0 + std::fabs(numeric[r])))
                        << "row " << r << " column " << k;
                }
            }
        }
    }
}

}  // namespace
}  // namespace ostrel
