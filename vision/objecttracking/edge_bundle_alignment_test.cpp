#include "vision/objecttracking/edge_bundle_alignment.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "vision/objecttracking/edge_alignment_testing.h"
#include "vision/optimization/autodiff_cost_function.h"

namespace ostrel {
namespace {

using AlignmentCost = CostFunctionWithAutoDiff<EdgeAlignmentCostFunction, 3, 7>;

// Parameters (t, w, s) of an object pose and scale.
std::array<float, 7> alignmentParameters(const TooN::SE3<float>& pose, double scale) {
    std::array<float, 7> p{};
    for (int i = 0; i < 3; ++i) p[i] = pose.get_translation()[i];
    rotationToAngleAxis(pose.get_rotation(), p.data() + 3);
    p[6] = static_cast<float>(scale);
    return p;
}

std::array<float, 6> keyFrameParameters(const TooN::SE3<float>& pose) {
    std::array<float, 6> p{};
    for (int i = 0; i < 3; ++i) p[i] = pose.get_translation()[i];
    rotationToAngleAxis(pose.get_rotation(), p.data() + 3);
    return p;
}

std::array<float, 3> alignmentResiduals(const EdgeAlignmentCostFunction& functor, const std::array<float, 7>& p) {
    const float* blocks[1] = {p.data()};
    std::array<float, 3> r{};
    functor(blocks, r.data());
    return r;
}

float maxPoseDifference(const TooN::SE3<float>& a, const TooN::SE3<float>& b) {
    const TooN::Vector<6, float> d = (a * b.inverse()).ln();
    float most = 0.0f;
    for (int i = 0; i < 6; ++i) most = std::max(most, std::abs(d[i]));
    return most;
}

// One point of the synthetic scene with its key frame, for the residual cases.
struct AlignmentPointFixture {
    testing::AlignmentScene scene = testing::makeAlignmentScene(12);
    std::array<float, 6> keyFrame = keyFrameParameters(scene.keyFramePoses.at(0));
    std::array<float, 7> truth = alignmentParameters(scene.objectPose, scene.scale);
    EdgeTrackingPoint point = *scene.points.at(0)[3];

    EdgeAlignmentCostFunction functor(float orientationWeight = 2.0f, float tolerance = 8.0f) const {
        return EdgeAlignmentCostFunction(point, orientationWeight, tolerance, scene.camera, keyFrame.data());
    }
    TooN::Vector<2, float> tangent() const {
        return TooN::makeVector(-point.matchedGradientNormal[1], point.matchedGradientNormal[0]);
    }
};

TEST(EdgeBundleAlignmentTest, UnregisteredKeyFramesWarnOncePerIdAndChangeNothing) {
    const testing::AlignmentScene scene = testing::makeAlignmentScene(24);
    EdgeBundleAlignment alignment;
    TooN::SE3<float> pose = testing::alignmentStart(scene.objectPose);
    const TooN::SE3<float> before = pose;
    double scale = 1.25;
    ::testing::internal::CaptureStdout();
    alignment(pose, scale, scene.points, 2.0f, 8.0f);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "Warning, kf 0 is not registered for bundle alignment\n"
              "Warning, kf 1 is not registered for bundle alignment\n"
              "Warning, kf 2 is not registered for bundle alignment\n");
    EXPECT_EQ(scale, 1.25);
    EXPECT_EQ(pose.get_rotation().get_matrix(), before.get_rotation().get_matrix());
    EXPECT_EQ(pose.get_translation(), before.get_translation());
}

TEST(EdgeBundleAlignmentTest, SlideAlongTheEdgeIsFreeUpToHalfTheTolerance) {
    const AlignmentPointFixture f;
    const float halfTolerance = 4.0f;  // tolerance 8
    struct Case {
        float along, across;  // pixFound moved from the projection, in pixels
        float expectedAlong;  // what remains of the tangential error
    };
    for (const Case& c : {Case{0.0f, 0.0f, 0.0f}, Case{3.5f, 0.0f, 0.0f}, Case{-3.5f, 0.0f, 0.0f},
                          Case{6.0f, 0.0f, 2.0f}, Case{-7.0f, 0.0f, 3.0f}, Case{2.0f, 1.5f, 0.0f}}) {
        AlignmentPointFixture moved = f;
        moved.point.pixFound += c.along * f.tangent() + c.across * f.point.matchedGradientNormal;
        const std::array<float, 3> r = alignmentResiduals(moved.functor(2.0f, 2.0f * halfTolerance), f.truth);
        const TooN::Vector<2, float> residual = TooN::makeVector(r[0], r[1]);
        EXPECT_NEAR(std::abs(residual * f.tangent()), c.expectedAlong, 2e-3f) << c.along;
        EXPECT_NEAR(std::abs(residual * f.point.matchedGradientNormal), c.across, 2e-3f) << c.along;
    }
}

TEST(EdgeBundleAlignmentTest, OrientationResidualMeasuresTheAngleBetweenEdges) {
    const AlignmentPointFixture f;
    const float weight = 2.0f;
    // Along the image edge: 0.
    EXPECT_NEAR(alignmentResiduals(f.functor(weight), f.truth)[2], 0.0f, 1e-4f);
    // Across it: the full weight.
    AlignmentPointFixture across = f;
    across.point.matchedGradientNormal = f.tangent();
    EXPECT_NEAR(alignmentResiduals(across.functor(weight), f.truth)[2], weight, 1e-4f);
    // A model edge of no length projects to no direction: nothing to compare, and no NaN.
    AlignmentPointFixture degenerate = f;
    degenerate.point.worldLineDirection = TooN::Zeros;
    float r2 = alignmentResiduals(degenerate.functor(weight), f.truth)[2];
    EXPECT_EQ(r2, 0.0f);
    std::array<float, 3> residuals{};
    std::array<float, 21> jacobian{};
    float* rows[3] = {jacobian.data(), jacobian.data() + 7, jacobian.data() + 14};
    const float* blocks[1] = {f.truth.data()};
    AlignmentCost wrapped(new EdgeAlignmentCostFunction(degenerate.functor(weight)));
    ASSERT_TRUE(wrapped.EvaluateCostFunction(blocks, residuals.data(), rows));
    for (int i = 14; i < 21; ++i) EXPECT_EQ(jacobian[i], 0.0f);
    for (float value : jacobian) EXPECT_TRUE(std::isfinite(value));
}

TEST(EdgeBundleAlignmentTest, ScaleMultipliesBothTranslationsButNotTheModelPoint) {
    const AlignmentPointFixture f;
    const TooN::SE3<float> keyFrame = f.scene.keyFramePoses.at(0);
    for (double scale : {0.5, 1.5, 2.5}) {
        const TooN::Vector<2, float> expected = testing::alignedPixel(
            f.scene.camera, testing::alignedCameraPoint(f.scene.objectPose, scale, keyFrame, f.point.worldPos));
        std::array<float, 7> p = f.truth;
        p[6] = static_cast<float>(scale);
        AlignmentPointFixture at = f;
        at.point.pixFound = expected;  // zero error exactly where the model puts the point
        const std::array<float, 3> r = alignmentResiduals(at.functor(), p);
        EXPECT_NEAR(r[0], 0.0f, 2e-3f) << scale;
        EXPECT_NEAR(r[1], 0.0f, 2e-3f) << scale;
    }
}

TEST(EdgeBundleAlignmentTest, PointBehindTheCameraCostsTheConstant) {
    AlignmentPointFixture f;
    f.point.worldPos = TooN::makeVector(0.0f, 0.0f, 0.0f);
    std::array<float, 7> p = f.truth;
    p[6] = -1.0f;  // the key frame's translation flips: the object lands behind the camera
    const std::array<float, 3> r = alignmentResiduals(f.functor(), p);
    for (float value : r) EXPECT_EQ(value, 100000.0f);
}

// The differentiated residuals against central differences, through each lens model.
TEST(EdgeBundleAlignmentTest, JetDerivativesMatchFiniteDifferencesForEveryLens) {
    struct Lens {
        DistortionMode mode;
        std::vector<float> coefficients;
    };
    for (const Lens& lens : {Lens{DistortionMode::None, {}}, Lens{DistortionMode::Equidistant, {0.1f, -0.05f, 0.01f, 0.002f}},
                             Lens{DistortionMode::RadialTangential, {0.1f, -0.05f, 0.001f, 0.002f}},
                             Lens{DistortionMode::Atan, {0.9f}}}) {
        AlignmentPointFixture f;
        std::vector<float> params = {500.0f, 500.0f, 320.0f, 240.0f};
        params.insert(params.end(), lens.coefficients.begin(), lens.coefficients.end());
        f.scene.camera.setupCameraWithParams(640, 480, params, lens.mode);
        // Off the edge both ways, so that every residual has a gradient.
        f.point.pixFound += 40.0f * f.point.matchedGradientNormal + 1.0f * f.tangent();
        f.point.matchedGradientNormal = TooN::unit(f.point.matchedGradientNormal + 0.3f * f.tangent());
        const EdgeAlignmentCostFunction functor = f.functor(2.0f, 8.0f);
        AlignmentCost wrapped(new EdgeAlignmentCostFunction(functor));
        std::array<float, 3> residuals{};
        std::array<float, 21> jacobian{};
        float* rows[3] = {jacobian.data(), jacobian.data() + 7, jacobian.data() + 14};
        const float* blocks[1] = {f.truth.data()};
        ASSERT_TRUE(wrapped.EvaluateCostFunction(blocks, residuals.data(), rows));
        const std::array<float, 3> plain = alignmentResiduals(functor, f.truth);
        for (int r = 0; r < 3; ++r) EXPECT_NEAR(residuals[r], plain[r], 1e-5f * (1.0f + std::abs(plain[r])));
        for (int i = 0; i < 7; ++i) {
            const float step = 1e-3f;
            std::array<float, 7> up = f.truth, down = f.truth;
            up[i] += step;
            down[i] -= step;
            const std::array<float, 3> a = alignmentResiduals(functor, up), b = alignmentResiduals(functor, down);
            for (int r = 0; r < 3; ++r) {
                const float numeric = (a[r] - b[r]) / (2.0f * step);
                const float analytic = jacobian[r * 7 + i];
                EXPECT_NEAR(analytic, numeric, 0.02f * std::abs(numeric) + 0.05f)
                    << "lens " << static_cast<int>(lens.mode) << " residual " << r << " parameter " << i;
            }
        }
    }
}

TEST(EdgeBundleAlignmentTest, RecoversPoseAndScaleFromThreeKeyFrames) {
    const testing::AlignmentScene scene = testing::makeAlignmentScene(120);
    EdgeBundleAlignment alignment;
    scene.registerAll(alignment);
    TooN::SE3<float> pose = testing::alignmentStart(scene.objectPose);
    double scale = 1.4;
    ::testing::internal::CaptureStdout();
    alignment(pose, scale, scene.points, 2.0f, 30.0f);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_NEAR(scale, scene.scale, 2e-3);
    EXPECT_LT(maxPoseDifference(pose, scene.objectPose), 2e-3f);
    // The rotation comes back orthonormal.
    const TooN::Matrix<3, 3, float> r = pose.get_rotation().get_matrix();
    const TooN::Matrix<3, 3, float> rrt = r * r.T();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(rrt(i, j), i == j ? 1.0f : 0.0f, 1e-5f);
}

// Each point is seen through the key frame it was handed in under: a key frame registered a
// degree off moves nothing until its own points take part, and registering its id again with the
// true pose replaces the wrong one.
TEST(EdgeBundleAlignmentTest, EachKeyFrameUsesItsOwnPose) {
    const testing::AlignmentScene scene = testing::makeAlignmentScene(60);
    EdgeBundleAlignment alignment;
    scene.registerAll(alignment);
    const TooN::SE3<float> truth1 = scene.keyFramePoses.at(1);
    alignment.registerKeyFrame(1, scene.camera,
                               TooN::SE3<float>(TooN::SO3<float>(TooN::makeVector(0.0f, 0.015f, 0.0f)), TooN::makeVector(0.0f, 0.0f, 0.0f)) * truth1);
    EXPECT_EQ(alignment.keyFrameCount(), 3u);

    const auto aligned = [&](const EdgeBundleAlignment::EdgePointsPerKeyFrame& points) {
        TooN::SE3<float> pose = scene.objectPose;
        double scale = scene.scale;
        alignment(pose, scale, points, 2.0f, 30.0f);
        return maxPoseDifference(pose, scene.objectPose) + std::abs(scale - scene.scale);
    };
    EXPECT_LT(aligned({{0, scene.points.at(0)}, {2, scene.points.at(2)}}), 1e-4);
    EXPECT_GT(aligned(scene.points), 1e-3);
    alignment.registerKeyFrame(1, scene.camera, truth1);
    EXPECT_EQ(alignment.keyFrameCount(), 3u);
    EXPECT_LT(aligned(scene.points), 1e-4);
}

// Hostile settings and inputs leave a finite pose (or the caller's pose) and scale.
TEST(EdgeBundleAlignmentTest, HostileInputsKeepAFinitePose) {
    testing::AlignmentScene scene = testing::makeAlignmentScene(24);
    scene.points[0].push_back(nullptr);
    auto broken = std::make_shared<EdgeTrackingPoint>(*scene.points[1].front());
    broken->worldPos[0] = NAN;
    scene.points[1].push_back(broken);
    EdgeBundleAlignment alignment;
    scene.registerAll(alignment);
    struct Case {
        float tolerance;
        double scale;
    };
    for (const Case& c : {Case{0.0f, 1.4}, Case{-5.0f, 1.4}, Case{NAN, 1.4}, Case{30.0f, NAN}, Case{30.0f, 0.0}}) {
        TooN::SE3<float> pose = testing::alignmentStart(scene.objectPose);
        double scale = c.scale;
        alignment(pose, scale, scene.points, 2.0f, c.tolerance);
        const TooN::Vector<6, float> log = pose.ln();
        for (int i = 0; i < 6; ++i) EXPECT_TRUE(std::isfinite(log[i])) << c.tolerance << " " << c.scale;
        EXPECT_TRUE(std::isfinite(scale) || std::isnan(c.scale)) << c.tolerance << " " << c.scale;
    }
}

TEST(EdgeBundleAlignmentTest, AngleAxisOfRotationsIncludingHalfTurns) {
    for (const TooN::Vector<3, float>& w :
         {TooN::makeVector(0.0f, 0.0f, 0.0f), TooN::makeVector(0.3f, -0.2f, 0.1f), TooN::makeVector(0.0f, 3.1f, 0.0f),
          TooN::makeVector(1e-5f, 0.0f, 0.0f), TooN::makeVector(-2.0f, 1.0f, 1.5f)}) {
        float out[3];
        rotationToAngleAxis(TooN::SO3<float>(w), out);
        const TooN::SO3<float> back(TooN::makeVector(out[0], out[1], out[2]));
        const TooN::Vector<3, float> none = TooN::Zeros;
        EXPECT_LT(maxPoseDifference(TooN::SE3<float>(back, none), TooN::SE3<float>(TooN::SO3<float>(w), none)), 1e-5f);
        EXPECT_LE(std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]), 3.1416f);
    }
}

}  // namespace
}  // namespace ostrel
