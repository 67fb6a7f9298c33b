#include "vision/compute/calibration/calibration_calculator.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <cmath>
#include <limits>

#include "vision/compute/calibration/calibration_calculator_internal.h"
#include "vision/compute/camera/camera_model.h"

namespace ostrel {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr float kFov = 60.0f;

const Eigen::Vector4d kTarget[5] = {
    {-0.5, -0.375, 0, 1}, {0.5, -0.375, 0, 1}, {0.5, 0.375, 0, 1}, {-0.5, 0.375, 0, 1}, {0, 0, 0, 1}};

// A display eye: its pose in the device camera's frame (device to eye) and its intrinsics.
struct Eye {
    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
    double f, cx, cy;
};

Eye eyeWithIntrinsics(double f, double cx, double cy) {
    Eye eye{Eigen::Matrix4d::Identity(), f, cx, cy};
    eye.pose.topLeftCorner<3, 3>() =
        Eigen::AngleAxisd(0.06, Eigen::Vector3d(0.3, -1.0, 0.2).normalized()).toRotationMatrix();
    eye.pose.topRightCorner<3, 1>() = Eigen::Vector3d(0.03, -0.05, 0.01);
    return eye;
}

// The tracked target matrix at the moment the target lines up with a rectangle of this
// height: the target faces the eye, its centre on the ray through the display centre, at the
// depth where its height of 0.75 covers the rectangle.
// A negative `side` puts the target as far behind the eye, where no user can have aligned it.
std::unique_ptr<CalibrationData> alignment(const Eye& eye, int rectangleHeight, double side = 1.0) {
    const double depth = side * 0.75 * eye.f / rectangleHeight;
    Eigen::Matrix4d targetInEye = Eigen::Matrix4d::Identity();
    targetInEye.topRightCorner<3, 1>() = Eigen::Vector3d((0.5 * kWidth - eye.cx) / eye.f * depth,
                                                         (0.5 * kHeight - eye.cy) / eye.f * depth, depth);
    Eigen::Matrix4d back = Eigen::Matrix4d::Identity();
    back(2, 3) = -1.0;  // the calculator takes the points one unit along the target's z axis
    const Eigen::Matrix4d tracked = eye.pose.inverse() * targetInEye * back;
    auto sample = std::make_unique<CalibrationData>();
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) sample->targetMatrix[4 * r + c] = tracked(r, c);
    }
    sample->rectangleHeight = rectangleHeight;
    return sample;
}

Eigen::Matrix4d fromColumnMajor(const float* m) {
    Eigen::Matrix4d result;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) result(r, c) = m[4 * c + r];
    }
    return result;
}

// Display pixel of a device-frame point through the calculator's outputs, as a renderer
// draws it: clip = projection * pose * p, pixel from the normalised device coordinates.
Eigen::Vector2d displayPixel(const float* pose, const float* projection, const Eigen::Vector4d& p) {
    const Eigen::Vector4d clip = fromColumnMajor(projection) * fromColumnMajor(pose) * p;
    return {(clip.x() / clip.w() + 1.0) * 0.5 * kWidth, (1.0 - clip.y() / clip.w()) * 0.5 * kHeight};
}

Eigen::Vector4d devicePoint(const CalibrationData& sample, const Eigen::Vector4d& x) {
    Eigen::Matrix4d tracked;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) tracked(r, c) = sample.targetMatrix[4 * r + c];
    }
    Eigen::Matrix4d forward = Eigen::Matrix4d::Identity();
    forward(2, 3) = 1.0;
    return tracked * forward * x;
}

TEST(CalibrationCalculcator, NominalIntrinsicsAndAlignmentPoints) {
    CalibrationCalculcatorInternal calculator(kFov, kWidth, kHeight, 189);
    const Eigen::Matrix3d K = calculator.initialIntrinsics();
    EXPECT_NEAR(K(0, 0), 1271.849, 1e-3);
    EXPECT_EQ(K(1, 1), K(0, 0));
    EXPECT_EQ(K(0, 2), 640.0);
    EXPECT_EQ(K(1, 2), 360.0);

    const Eye eye = eyeWithIntrinsics(K(0, 0), 640, 360);
    std::vector<Eigen::Vector3f> points3D;
    std::vector<Eigen::Vector2f> points2D;
    ASSERT_TRUE(calculator.correspondences(*alignment(eye, 300), *alignment(eye, 150), points3D, points2D));
    ASSERT_EQ(points2D.size(), 10u);
    const Eigen::Vector2f expected[5] = {{440, 210}, {840, 210}, {840, 510}, {440, 510}, {640, 360}};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(points2D[static_cast<std::size_t>(i)], expected[i]);
    EXPECT_EQ(points2D[9], expected[4]);
}

TEST(CalibrationCalculcator, RecoversAKnownEyePoseAndProjection) {
    CalibrationCalculcatorInternal nominal(kFov, kWidth, kHeight, 189);
    const Eigen::Matrix3d K = nominal.initialIntrinsics();
    const Eye eye = eyeWithIntrinsics(K(0, 0), K(0, 2), K(1, 2));
    const CalibrationCalculcator calculator(kFov, kWidth, kHeight, -1);
    float pose[16], projection[16];
    ASSERT_TRUE(calculator.calculateEye(alignment(eye, 300), alignment(eye, 150), pose, projection));

    const Eigen::Matrix4d found = fromColumnMajor(pose);
    EXPECT_LT((found - eye.pose).cwiseAbs().maxCoeff(), 1e-4) << found;
    EXPECT_EQ(pose[12], static_cast<float>(found(0, 3)));  // column-major: x translation
    Eigen::Matrix4d expectedProjection;
    nominal.calculateProjection(kWidth, kHeight, K(0, 2), K(1, 2), K(0, 0), expectedProjection);
    EXPECT_LT((fromColumnMajor(projection) - expectedProjection).cwiseAbs().maxCoeff(), 1e-5);
}

// The display's principal point is off its centre: the calibrated eye still draws the target
// where the user aligned it (the refinements absorb the offset in the eye's pose).
TEST(CalibrationCalculcator, OffCentreDisplayShowsTheTargetWhereItWasAligned) {
    const double f0 = CalibrationCalculcatorInternal(kFov, kWidth, kHeight, 189).initialIntrinsics()(0, 0);
    const Eye eye = eyeWithIntrinsics(f0, 650.0, 350.0);
    const auto near = alignment(eye, 320), far = alignment(eye, 140);
    float pose[16], projection[16];
    ASSERT_TRUE(CalibrationCalculcator(kFov, kWidth, kHeight, 189).calculateEye(near, far, pose, projection));
    // Every target point of both alignments is drawn on its rectangle point.
    for (const CalibrationData* sample : {near.get(), far.get()}) {
        const double s = sample->rectangleHeight, w = s / 0.75;
        const Eigen::Vector2d rectangle[5] = {{(kWidth - w) / 2, (kHeight - s) / 2},
                                              {(kWidth + w) / 2, (kHeight - s) / 2},
                                              {(kWidth + w) / 2, (kHeight + s) / 2},
                                              {(kWidth - w) / 2, (kHeight + s) / 2},
                                              {kWidth / 2.0, kHeight / 2.0}};
        for (int i = 0; i < 5; ++i) {
            const Eigen::Vector2d drawn = displayPixel(pose, projection, devicePoint(*sample, kTarget[i]));
            EXPECT_LT((drawn - rectangle[i]).norm(), 0.5) << "rectangle " << s << " point " << i;
        }
    }
}

TEST(CalibrationCalculcator, TargetSizeIsNotUsed) {
    const double f0 = CalibrationCalculcatorInternal(kFov, kWidth, kHeight, 189).initialIntrinsics()(0, 0);
    const Eye eye = eyeWithIntrinsics(1.02 * f0, 650.0, 365.0);
    float reference[32];
    ASSERT_TRUE(CalibrationCalculcator(kFov, kWidth, kHeight, 189)
                    .calculateEye(alignment(eye, 300), alignment(eye, 150), reference, reference + 16));
    for (int size : {-1, 0, 50, 400}) {
        float result[32];
        ASSERT_TRUE(CalibrationCalculcator(kFov, kWidth, kHeight, size)
                        .calculateEye(alignment(eye, 300), alignment(eye, 150), result, result + 16));
        for (int i = 0; i < 32; ++i) EXPECT_EQ(result[i], reference[i]) << size << " " << i;
    }
}

TEST(CalibrationCalculcator, UnusableAlignmentsAreReportedAsFailures) {
    const double f0 = CalibrationCalculcatorInternal(kFov, kWidth, kHeight, 189).initialIntrinsics()(0, 0);
    const Eye eye = eyeWithIntrinsics(f0, 640, 360);
    const CalibrationCalculcator calculator(kFov, kWidth, kHeight, 189);
    float pose[16], projection[16];

    // A missing sample: nothing is written.
    std::fill_n(pose, 16, 7.0f);
    EXPECT_FALSE(calculator.calculateEye(nullptr, alignment(eye, 150), pose, projection));
    EXPECT_FALSE(calculator.calculateEye(alignment(eye, 300), nullptr, pose, projection));
    EXPECT_EQ(pose[0], 7.0f);

    // The same alignment twice: all ten points lie in one plane, which the pose solve handles like
    // any other set, so the calibration comes out finite.
    EXPECT_TRUE(calculator.calculateEye(alignment(eye, 300), alignment(eye, 300), pose, projection));
    EXPECT_TRUE(std::all_of(pose, pose + 16, [](float v) { return std::isfinite(v); }));
    // A rectangle of no height.
    auto flat = alignment(eye, 150);
    flat->rectangleHeight = 0;
    EXPECT_FALSE(calculator.calculateEye(alignment(eye, 300), flat, pose, projection));
    // A matrix that is not a number.
    auto broken = alignment(eye, 150);
    broken->targetMatrix[5] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(calculator.calculateEye(alignment(eye, 300), broken, pose, projection));
    // A display without size.
    EXPECT_FALSE(CalibrationCalculcator(kFov, 0, 0, 189)
                     .calculateEye(alignment(eye, 300), alignment(eye, 150), pose, projection));
}

// Degenerate geometry that the solvers still fit: the calibration must fail, not hand a mirrored
// or arbitrary eye to the display.
TEST(CalibrationCalculcator, DegenerateGeometryIsReportedAsAFailure) {
    const double f0 = CalibrationCalculcatorInternal(kFov, kWidth, kHeight, 189).initialIntrinsics()(0, 0);
    const Eye eye = eyeWithIntrinsics(f0, 640, 360);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        float fov;
        double sideA, sideB;
    } cases[] = {
        {"both targets behind the display", kFov, -1.0, -1.0},
        {"one target behind the display", kFov, 1.0, -1.0},
        {"a field of view of 180 degrees", 180.0f, 1.0, 1.0},
        {"a field of view above 180 degrees", 200.0f, 1.0, 1.0},
        {"a field of view of 0 degrees", 0.0f, 1.0, 1.0},
        {"a negative field of view", -60.0f, 1.0, 1.0},
        {"a field of view that is not a number", static_cast<float>(nan), 1.0, 1.0},
    };
    for (const auto& c : cases) {
        float pose[16], projection[16];
        EXPECT_FALSE(CalibrationCalculcator(c.fov, kWidth, kHeight, 189)
                         .calculateEye(alignment(eye, 300, c.sideA), alignment(eye, 150, c.sideB), pose, projection))
            << c.name;
    }
    // The same alignments in front of a display of a sane field of view succeed.
    float pose[16], projection[16];
    EXPECT_TRUE(CalibrationCalculcator(kFov, kWidth, kHeight, 189)
                    .calculateEye(alignment(eye, 300), alignment(eye, 150), pose, projection));
}

TEST(CalibrationCalculcator, ProjectionIsTheCameraModelsFrustum) {
    const CalibrationCalculcatorInternal calculator(kFov, kWidth, kHeight, 189);
    const double f = 1100.0;
    Eigen::Matrix4d centred;
    calculator.calculateProjection(kWidth, kHeight, 640, 360, f, centred);
    EXPECT_NEAR(centred(0, 2), 0.0, 1e-15);
    EXPECT_NEAR(centred(1, 2), 0.0, 1e-15);
    EXPECT_NEAR(centred(0, 0), 2 * f / 1280, 1e-12);
    EXPECT_NEAR(centred(1, 1), -2 * f / 720, 1e-12);
    EXPECT_EQ(centred(3, 2), 1.0);

    // Off centre, against the camera model's projection matrix with fx = fy.
    Eigen::Matrix4d offCentre;
    calculator.calculateProjection(kWidth, kHeight, 600.0, 380.0, f, offCentre);
    CameraModel_<float> camera;
    camera.setupCameraWithParams(kWidth, kHeight, {1100.0f, 1100.0f, 600.0f, 380.0f}, DistortionMode::None);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(offCentre(r, c), camera.projectionMatrix[r][c], 1e-6) << r << ", " << c;
        }
    }
}

TEST(CalibrationCalculcator, RigidInverseAndPerspective) {
    const CalibrationCalculcatorInternal calculator(kFov, kWidth, kHeight, 189);
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.topLeftCorner<3, 3>() = Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, 2, 3).normalized()).toRotationMatrix();
    m.topRightCorner<3, 1>() = Eigen::Vector3d(0.5, -2.0, 3.0);
    Eigen::Matrix4d inverse;
    calculator.calculateInverseTransformationMatrix(m, inverse);
    EXPECT_LT((inverse * m - Eigen::Matrix4d::Identity()).cwiseAbs().maxCoeff(), 1e-12);
    EXPECT_EQ(inverse.row(3), Eigen::RowVector4d(0, 0, 0, 1));

    float out[16];
    std::fill_n(out, 16, 9.0f);
    OpenGlPerspective(90.0f, 2.0f, 1.0f, 3.0f, out);
    const float expected[16] = {0.5f, 0, 0, 0, 0, 1.0f, 0, 0, 0, 0, -2.0f, -1.0f, 0, 0, -3.0f, 0};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(out[i], expected[i], 1e-6f) << i;
}

}  // namespace
}  // namespace ostrel
