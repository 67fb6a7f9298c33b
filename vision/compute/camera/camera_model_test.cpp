#include "vision/compute/camera/camera_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "sdk/foundation/camera_frame.h"

namespace ostrel {
namespace {

using Camera = CameraModel_<float>;
using Vec2 = TooN::Vector<2, float>;
using norvaso::sdk::CameraPosition;
using norvaso::sdk::ColorCameraFrameMetadata;
using norvaso::sdk::ColorSpace;
using norvaso::sdk::IntrinsicsCalibration;
using norvaso::sdk::Point;
using norvaso::sdk::Size;

// A minimal forward-mode dual number with two derivative components: enough to show that
// projection and every lens model run on a number type other than float and carry the right
// derivatives.
struct Dual {
    float a = 0;
    float v[2] = {0, 0};

    Dual() = default;
    explicit Dual(float value) : a(value) {}
    Dual(float value, float d0, float d1) : a(value), v{d0, d1} {}
};
Dual operator+(Dual p, Dual q) { return {p.a + q.a, p.v[0] + q.v[0], p.v[1] + q.v[1]}; }
Dual operator*(Dual p, Dual q) {
    return {p.a * q.a, p.a * q.v[0] + q.a * p.v[0], p.a * q.v[1] + q.a * p.v[1]};
}
Dual operator/(Dual p, Dual q) {
    const float r = p.a / q.a;
    return {r, (p.v[0] - r * q.v[0]) / q.a, (p.v[1] - r * q.v[1]) / q.a};
}
bool operator<(Dual p, Dual q) { return p.a < q.a; }
bool operator<=(Dual p, Dual q) { return p.a <= q.a; }
Dual sqrt(Dual p) {
    const float s = std::sqrt(p.a);
    return {s, p.v[0] / (2 * s), p.v[1] / (2 * s)};
}
Dual atan(Dual p) {
    const float d = 1 / (1 + p.a * p.a);
    return {std::atan(p.a), p.v[0] * d, p.v[1] * d};
}

struct ModeCase {
    std::string name;
    DistortionMode mode;
    std::vector<float> params;
};

std::vector<ModeCase> modeCases() {
    return {
        {"none", DistortionMode::None, {520, 510, 318, 243}},
        {"equidistant", DistortionMode::Equidistant, {520, 510, 318, 243, 0.1f, -0.05f, 0.01f, 0}},
        {"radial-tangential", DistortionMode::RadialTangential,
         {520, 510, 318, 243, -0.28f, 0.07f, 0.001f, -0.0015f}},
        {"atan", DistortionMode::Atan, {520, 510, 318, 243, 0.93f}},
        {"unknown mode 7", static_cast<DistortionMode>(7), {520, 510, 318, 243, 0.3f}},
    };
}

Camera setUp(const ModeCase& c) {
    Camera camera;
    camera.setupCameraWithParams(640, 480, c.params, c.mode);
    return camera;
}

TEST(CameraModelTest, NewModelIsEmpty) {
    const Camera camera;
    EXPECT_EQ(camera.cameraWidth, 0);
    EXPECT_EQ(camera.cameraHeight, 0);
    EXPECT_EQ(camera.distortionMode, DistortionMode::None);
    EXPECT_TRUE(camera.cameraParams.empty());
    EXPECT_TRUE(camera.modelEquidistant.distortionCoeffs.empty());
    EXPECT_EQ(camera.spaceConversionMatrix, (TooN::Matrix<3, 3, float>(TooN::Identity)));
}

TEST(CameraModelTest, FieldOfViewSetup) {
    Camera camera;
    camera.setupCameraFOV(640, 480, 60.0f);
    EXPECT_EQ(camera.distortionMode, DistortionMode::None);
    EXPECT_EQ(camera.angle, 60.0f);
    EXPECT_EQ(camera.projCenter, TooN::makeVector(320.0f, 240.0f));
    EXPECT_FLOAT_EQ(camera.focalLength[0], 554.2563f);
    EXPECT_EQ(camera.focalLength[0], camera.focalLength[1]);
    EXPECT_EQ(camera.cameraParams.size(), 4u);
    EXPECT_FLOAT_EQ(camera.cameraMatrix[0][0], 0.8660254f);
    EXPECT_FLOAT_EQ(camera.cameraMatrix[1][1], 0.8660254f);
    EXPECT_EQ(camera.cameraMatrix[2][2], 1.0f);
    const auto& P = camera.projectionMatrix;
    EXPECT_FLOAT_EQ(P[0][0], 1.7320509f);
    EXPECT_FLOAT_EQ(P[1][1], -2.3094011f);
    EXPECT_NEAR(P[0][2], 0.0f, 1e-7);
    EXPECT_NEAR(P[1][2], 0.0f, 1e-7);
    EXPECT_FLOAT_EQ(P[2][2], 1.0000199f);
    EXPECT_FLOAT_EQ(P[2][3], -0.10000099f);
    EXPECT_EQ(P[3][2], 1.0f);
}

TEST(CameraModelTest, ParameterSetupTakesTheFieldOfViewFromThePrincipalPoint) {
    Camera camera;
    camera.setupCameraWithParams(640, 480, {500, 500, 300, 250}, DistortionMode::None);
    EXPECT_NEAR(camera.angle, 61.9275f, 1e-4);
    const auto& P = camera.projectionMatrix;
    EXPECT_FLOAT_EQ(P[0][0], 1.5625f);
    EXPECT_FLOAT_EQ(P[0][2], 0.0625f);
    EXPECT_FLOAT_EQ(P[1][1], -2.0833333f);
    EXPECT_NEAR(P[1][2], 0.0416667f, 1e-7);
    EXPECT_EQ(camera.spaceConversionMatrix,
              (TooN::Matrix<3, 3, float>(TooN::Data(500, 0, 300, 0, 500, 250, 0, 0, 1))));

    // Only the non-zero elements of the projection, column by column.
    const float* ogl = camera.oglProjectionMatrix.data();
    for (int i : {1, 2, 3, 4, 6, 7, 12, 13, 15}) EXPECT_EQ(ogl[i], 0.0f) << i;
    EXPECT_EQ(ogl[0], P[0][0]);
    EXPECT_EQ(ogl[5], P[1][1]);
    EXPECT_EQ(ogl[8], P[0][2]);
    EXPECT_EQ(ogl[9], P[1][2]);
    EXPECT_EQ(ogl[10], P[2][2]);
    EXPECT_EQ(ogl[11], 1.0f);
    EXPECT_EQ(ogl[14], P[2][3]);
}

TEST(CameraModelTest, ProjectionFrustumFollowsTheUndistortedCorners) {
    // A barrel lens pulls the corners in, so the frustum through their undistorted positions is
    // wider than the pinhole one.
    Camera plain, barrel;
    plain.setupCameraWithParams(640, 480, {500, 500, 320, 240}, DistortionMode::None);
    barrel.setupCameraWithParams(640, 480, {500, 500, 320, 240, -0.2f, 0, 0, 0},
                                 DistortionMode::RadialTangential);
    EXPECT_LT(barrel.projectionMatrix[0][0], plain.projectionMatrix[0][0]);
    Vec2 corner;
    barrel.unprojectPt(TooN::makeVector(640.0f, 480.0f), corner);
    EXPECT_FLOAT_EQ(barrel.projectionMatrix[0][0], 0.1f / (0.05f * 2 * corner[0]));
}

TEST(CameraModelTest, MetadataSetup) {
    const IntrinsicsCalibration calibration(norvaso::sdk::DistortionMode::RadialTangential,
                                            Point<double>(640.25, 361.5), Point<double>(1000, 990),
                                            {-0.1, 0.02, 0.001, 0.002});
    const ColorCameraFrameMetadata calibrated(calibration, Size<int>(1280, 720),
                                              CameraPosition::Back, ColorSpace::YUV_420_NV21, 1);
    Camera same;
    same.setupCameraWithMetadata(1280, 720, calibrated);
    EXPECT_EQ(same.distortionMode, DistortionMode::RadialTangential);
    EXPECT_EQ(same.cameraParams,
              (std::vector<float>{1000, 990, 640.25f, 361.5f, -0.1f, 0.02f, 0.001f, 0.002f}));
    EXPECT_EQ(same.modelRadialTangential.k1, -0.1f);
    EXPECT_EQ(same.modelRadialTangential.p2, 0.002f);

    // Both axes scale by the width ratio 0.5, not the height ratio 2/3.
    Camera smaller;
    smaller.setupCameraWithMetadata(640, 480, calibrated);
    EXPECT_EQ(smaller.cameraWidth, 640);
    EXPECT_EQ(smaller.cameraHeight, 480);
    EXPECT_EQ(smaller.cameraParams,
              (std::vector<float>{500, 495, 320.125f, 180.75f, -0.1f, 0.02f, 0.001f, 0.002f}));
    EXPECT_EQ(smaller.distortionMode, DistortionMode::RadialTangential);

    const IntrinsicsCalibration unknownMode(static_cast<norvaso::sdk::DistortionMode>(7),
                                            Point<double>(320, 240), Point<double>(500, 500),
                                            {0.5});
    Camera unknown;
    unknown.setupCameraWithMetadata(
        640, 480,
        ColorCameraFrameMetadata(unknownMode, Size<int>(640, 480), CameraPosition::Back,
                                 ColorSpace::YUV_420_NV21, 1));
    EXPECT_EQ(unknown.distortionMode, DistortionMode::None);
    EXPECT_EQ(unknown.cameraParams, (std::vector<float>{500, 500, 320, 240, 0.5f}));

    Camera fromFieldOfView;
    fromFieldOfView.setupCameraWithMetadata(
        640, 480,
        ColorCameraFrameMetadata(60.0f, Size<int>(1920, 1080), CameraPosition::Back,
                                 ColorSpace::YUV_420_NV21, 1));
    Camera expected;
    expected.setupCameraFOV(640, 480, 60.0f);
    EXPECT_EQ(fromFieldOfView.cameraParams, expected.cameraParams);
    EXPECT_EQ(fromFieldOfView.projectionMatrix, expected.projectionMatrix);
}

TEST(CameraModelTest, UnknownModeIsStoredButBehavesAsNone) {
    Camera seven, none;
    seven.setupCameraWithParams(640, 480, {500, 500, 320, 240, 0.4f, 0.1f, 0, 0},
                                static_cast<DistortionMode>(7));
    none.setupCameraWithParams(640, 480, {500, 500, 320, 240, 0.4f, 0.1f, 0, 0},
                               DistortionMode::None);
    EXPECT_EQ(static_cast<int>(seven.distortionMode), 7);
    Vec2 a, b;
    seven.projectPt(TooN::makeVector(0.3f, -0.2f), a);
    none.projectPt(TooN::makeVector(0.3f, -0.2f), b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(seven.getCameraJacobians(0.3f, -0.2f), (TooN::Matrix<2, 2, float>(TooN::Identity)));
    EXPECT_EQ(seven.projectionMatrix, none.projectionMatrix);
}

TEST(CameraModelTest, RescaledModelKeepsTheLens) {
    Camera full, half;
    full.setupCameraWithParams(1280, 960, {1000, 1000, 640, 480, 0.93f}, DistortionMode::Atan);
    half.setupCameraFromModel(640, 480, full);
    EXPECT_EQ(half.cameraParams, (std::vector<float>{500, 500, 320, 240, 0.93f}));
    EXPECT_EQ(half.distortionMode, DistortionMode::Atan);
    EXPECT_EQ(half.modelAtan.omega, 0.93f);
    // The same ray lands on the same relative pixel.
    Vec2 a, b;
    full.projectPt(TooN::makeVector(0.3f, 0.2f), a);
    half.projectPt(TooN::makeVector(0.3f, 0.2f), b);
    EXPECT_FLOAT_EQ(b[0] * 2, a[0]);
    EXPECT_FLOAT_EQ(b[1] * 2, a[1]);
}

TEST(CameraModelTest, ProjectThenUnprojectReturnsThePoint) {
    for (const ModeCase& c : modeCases()) {
        const Camera camera = setUp(c);
        for (float u = 0; u <= 640; u += 40) {
            for (float v = 0; v <= 480; v += 40) {
                Vec2 normalised, pixel;
                EXPECT_TRUE(camera.unprojectPt(TooN::makeVector(u, v), normalised))
                    << c.name << " at " << u << ", " << v;
                EXPECT_TRUE(camera.projectPt(normalised, pixel));
                // The field-of-view lens leaves radii below 0.01 unbent when it inverts but
                // bends them from 0.001 on when it projects; only there the trip is not exact.
                const bool fieldOfViewCentre = c.mode == DistortionMode::Atan &&
                                               std::hypot(normalised[0], normalised[1]) < 0.01f;
                const double tolerance = fieldOfViewCentre ? 0.5 : 0.02;
                EXPECT_NEAR(pixel[0], u, tolerance) << c.name << " at " << u << ", " << v;
                EXPECT_NEAR(pixel[1], v, tolerance) << c.name << " at " << u << ", " << v;

                // The scalar form differs only in how it divides by the focal length.
                float x, y;
                EXPECT_TRUE(camera.unproject(u, v, x, y));
                EXPECT_NEAR(x, normalised[0], 1e-6) << c.name;
                EXPECT_NEAR(y, normalised[1], 1e-6) << c.name;
            }
        }
    }
}

TEST(CameraModelTest, JacobiansAgreeWithFiniteDifferencesOfTheDistortion) {
    const double h = 1e-6;
    for (const ModeCase& c : modeCases()) {
        const Camera camera = setUp(c);
        for (double x = -0.6; x <= 0.61; x += 0.15) {
            for (double y = -0.45; y <= 0.46; y += 0.15) {
                double xp, yp, xm, ym, xq, yq, xn, yn;
                camera.distortPt(x + h, y, xp, yp);
                camera.distortPt(x - h, y, xm, ym);
                camera.distortPt(x, y + h, xq, yq);
                camera.distortPt(x, y - h, xn, yn);
                const double expected[2][2] = {{(xp - xm) / (2 * h), (xq - xn) / (2 * h)},
                                               {(yp - ym) / (2 * h), (yq - yn) / (2 * h)}};
                const TooN::Matrix<2, 2, float> single = camera.getCameraJacobians(float(x), float(y));
                const TooN::Matrix<2, 2, float> rounded = camera.getCameraJacobians(x, y);
                for (int r = 0; r < 2; ++r) {
                    for (int k = 0; k < 2; ++k) {
                        EXPECT_NEAR(rounded[r][k], expected[r][k], 1e-6) << c.name;
                        EXPECT_NEAR(single[r][k], expected[r][k], 2e-5) << c.name;
                    }
                }
            }
        }
    }
}

TEST(CameraModelTest, ProjectionRunsOnDualNumbers) {
    // d(pixel)/d(x, y) at depth z is diag(fx, fy) J / z.
    for (const ModeCase& c : modeCases()) {
        const Camera camera = setUp(c);
        for (float x : {-0.5f, -0.1f, 0.0f, 0.25f, 0.6f}) {
            for (float y : {-0.4f, 0.0f, 0.3f}) {
                const float z = 2.0f;
                Dual u, v;
                camera.project(Dual(x * z, 1, 0), Dual(y * z, 0, 1), Dual(z), u, v);
                float ud, vd;
                camera.project(x * z, y * z, z, ud, vd);
                EXPECT_EQ(u.a, ud) << c.name;
                EXPECT_EQ(v.a, vd) << c.name;
                Vec2 pixel;
                camera.projectPt(TooN::makeVector(x, y), pixel);
                EXPECT_FLOAT_EQ(u.a, pixel[0]) << c.name;
                EXPECT_FLOAT_EQ(v.a, pixel[1]) << c.name;

                if (x == 0 && y == 0) continue;  // the lens formulas have no derivative there
                const TooN::Matrix<2, 2, float> J = camera.getCameraJacobians(double(x), double(y));
                const float fx = camera.focalLength[0], fy = camera.focalLength[1];
                EXPECT_NEAR(u.v[0], fx * J[0][0] / z, 2e-3) << c.name << " " << x << ", " << y;
                EXPECT_NEAR(u.v[1], fx * J[0][1] / z, 2e-3) << c.name << " " << x << ", " << y;
                EXPECT_NEAR(v.v[0], fy * J[1][0] / z, 2e-3) << c.name << " " << x << ", " << y;
                EXPECT_NEAR(v.v[1], fy * J[1][1] / z, 2e-3) << c.name << " " << x << ", " << y;
            }
        }
    }
}

TEST(CameraModelTest, ShortParameterListIsRejectedAndChangesNothing) {
    Camera camera;
    camera.setupCameraFOV(640, 480, 60.0f);
    const Camera before = camera;
    EXPECT_THROW(camera.setupCameraWithParams(320, 240, {500, 500, 320}, DistortionMode::None),
                 std::invalid_argument);
    EXPECT_THROW(camera.setupCameraFromModel(320, 240, Camera()), std::invalid_argument);
    EXPECT_EQ(camera.cameraWidth, before.cameraWidth);
    EXPECT_EQ(camera.cameraParams, before.cameraParams);
    EXPECT_EQ(camera.projectionMatrix, before.projectionMatrix);
}

TEST(CameraModelTest, SetupFromItsOwnParameterList) {
    Camera camera;
    camera.setupCameraWithParams(640, 480, {500, 500, 320, 240, 0.1f}, DistortionMode::Atan);
    camera.setupCameraWithParams(1280, 960, camera.cameraParams, DistortionMode::Atan);
    EXPECT_EQ(camera.cameraParams, (std::vector<float>{500, 500, 320, 240, 0.1f}));
    camera.setupCameraFromModel(320, 240, camera);
    EXPECT_EQ(camera.cameraParams, (std::vector<float>{125, 125, 80, 60, 0.1f}));
}

}  // namespace
}  // namespace ostrel
