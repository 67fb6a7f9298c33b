// Image targets: their matrices against Eigen, their angles against scipy, their distances,
// identity, refresh and screen area.
#include "sdk/plugins/image_target_internal.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/plugins/image_target_geometry.h"
#include "sdk/plugins/tracking_testing.h"
#include "sdk/runtime/platform/platform_runtime_interface.h"
#include "testsupport/material.h"
#include "testsupport/temp_dir.h"

namespace norvaso::universal_sdk {
namespace {

using namespace testing;
using Eigen::Matrix4d;
using Eigen::Vector3d;

constexpr sdk::CameraRenderingParameters kBack{0.0f, sdk::CameraPosition::Back};

// What a test target is made of.
struct Spec {
    Matrix4d pose = Matrix4d::Identity();  // engine convention
    Matrix4d view = Matrix4d::Identity();
    int width = 200, height = 100, physicalHeight = -1;
    std::string name = "poster";
    std::int32_t uniqueId = 0;
    std::int64_t datasetId = 1;
    int tracker = 0;
    sdk::CameraRenderingParameters rendering = kBack;
};

ImageTargetState entryOf(const Spec& s) {
    ostrel::TargetState state = targetState(s.name, s.pose, s.view);
    state.targetWidth = s.width;
    state.targetHeight = s.height;
    state.physicalHeight = s.physicalHeight;
    state.serialNumber = s.uniqueId;
    return ImageTargetState(s.datasetId, state, {10, 20, 100, 50});
}

ImageTargetInternal target(const Spec& s) {
    return ImageTargetInternal(fakeTracker(s.tracker), entryOf(s), s.rendering);
}

// A target in front of the camera, turned a little, at distance `depth`.
Matrix4d inFront(double degrees, Vector3d axis, Vector3d t) {
    return pose(degrees, axis, t);
}

// The SDK's model-view of an engine pose seen with an identity view: Rx(180) * M * Rx(90).
Matrix4d sdkModelView(const Matrix4d& enginePose) {
    return rx(180) * enginePose * rx(90);
}

TEST(ImageTargetTest, ScaleGivesTheLongerSideOne) {
    struct Case {
        int width, height;
        float x, y;
    };
    const Case cases[] = {
        {200, 100, 1.0f, 0.5f}, {100, 200, 0.5f, 1.0f}, {300, 100, 1.0f, 1.0f / 3.0f},
        {64, 64, 1.0f, 1.0f},   {300, 0, 1.0f, 1.0f},   {0, 100, 1.0f, 1.0f},
        {-1, -1, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        Spec s;
        s.width = c.width;
        s.height = c.height;
        EXPECT_EQ(sdk::Scale2D<float>(c.x, c.y), target(s).getTargetScale())
            << c.width << "x" << c.height;
    }
}

TEST(ImageTargetTest, AdjustedModelViewAndMatrixFollowTheSurface) {
    const Matrix4d enginePose = inFront(25.0, {0.2, 1.0, -0.4}, {0.3, -0.1, 2.0});
    struct Case {
        sdk::CameraRenderingParameters rendering;
        Matrix4d surface;
    };
    const Matrix4d mirrorY = Eigen::Vector4d(1.0, -1.0, 1.0, 1.0).asDiagonal();
    const Case cases[] = {
        {{0.0f, sdk::CameraPosition::Back}, Matrix4d::Identity()},
        {{0.0f, sdk::CameraPosition::Unspecified}, Matrix4d::Identity()},
        {{0.0f, sdk::CameraPosition::Front}, mirrorY},
        {{90.0f, sdk::CameraPosition::Back}, rz(-90)},
        {{270.0f, sdk::CameraPosition::Front}, rz(-270) * mirrorY},
    };
    for (const Case& c : cases) {
        Spec s;
        s.pose = enginePose;
        s.view = inFront(10.0, {1.0, 0.0, 0.0}, {0.0, 0.2, 0.1});  // an external view too
        s.rendering = c.rendering;
        const ImageTargetInternal t = target(s);
        const Matrix4d expected =
            c.surface * toEigen(t.getViewMatrix()) * toEigen(t.getModelMatrix());
        SCOPED_TRACE(c.rendering.cameraToSurfaceAngle);
        EXPECT_TRUE(near(t.getAdjustedModelViewMatrix(), expected));
        EXPECT_TRUE(near(t.getMatrix(), expected * rx(-90)));
    }
}

TEST(ImageTargetTest, DistanceToTheCameraNeedsAPhysicalHeight) {
    Spec s;
    s.pose = inFront(30.0, {1.0, 1.0, 0.0}, {0.3, 0.4, 1.2});  // |t| = 1.3
    s.rendering = {90.0f, sdk::CameraPosition::Front};         // neither changes |t|
    for (const int height : {0, -1}) {
        s.physicalHeight = height;
        ImageTargetInternal t = target(s);
        t.calculateDistanceToTarget();
        EXPECT_EQ(-1, t.getDistanceToTarget().getValue()) << height;
    }
    s.physicalHeight = 250;
    ImageTargetInternal t = target(s);
    EXPECT_EQ(-1, t.getDistanceToTarget().getValue());  // until calculated
    t.calculateDistanceToTarget();
    EXPECT_NEAR(325, t.getDistanceToTarget().getValue(), 1);  // 1.3 * 250, truncated
}

TEST(ImageTargetTest, DistanceBetweenTargetsNeedsBothHeights) {
    Spec a, b;
    a.pose = inFront(0.0, {1.0, 0.0, 0.0}, {0.0, 0.0, 2.0});
    b.pose = inFront(15.0, {0.0, 1.0, 0.0}, {0.6, 0.0, 2.8});  // 1.0 away
    b.name = "other";
    struct Case {
        int heightA, heightB, expected;
    };
    // A height below 1 mm is none: -1, where a distance of 0 would look real.
    const Case cases[] = {{100, 100, 99}, {100, 400, 99}, {250, 1, 249}, {0, 100, -1},
                          {100, 0, -1},   {-1, 100, -1},  {100, -1, -1}};
    for (const Case& c : cases) {
        a.physicalHeight = c.heightA;
        b.physicalHeight = c.heightB;
        const ImageTargetInternal ta = target(a), tb = target(b);
        const int distance = ta.getDistanceTo(tb);
        if (c.expected < 0) {
            EXPECT_EQ(-1, distance) << c.heightA << " " << c.heightB;
        } else {
            EXPECT_NEAR(c.heightA, distance, 1) << c.heightA << " " << c.heightB;
        }
    }
    a.physicalHeight = 100;
    const ImageTargetInternal self = target(a);
    EXPECT_EQ(-1, self.getDistanceTo(self));
    EXPECT_EQ(0, self.getDistanceTo(target(a)));  // another object at the same place
}

// Euler angles of each matrix by scipy (testdata/plugins/euler_reference.py).
std::vector<Vector3d> scipyEuler(const std::vector<sdk::Matrix4>& matrices) {
    norvaso::testing::TempDir dir;
    {
        std::ofstream in(dir / "in.txt");
        in.precision(9);
        for (const sdk::Matrix4& m : matrices) {
            for (int i = 0; i < 16; ++i) in << m[i] << (i < 15 ? " " : "\n");
        }
    }
    const std::string command =
        "/usr/bin/python3 '" + norvaso::testing::testData("plugins/euler_reference.py").string() +
        "' '" + (dir / "in.txt").string() + "' '" + (dir / "out.txt").string() + "'";
    EXPECT_EQ(0, norvaso::testing::runCommand(command)) << command;
    std::vector<Vector3d> angles;
    std::ifstream out(dir / "out.txt");
    double x, y, z;
    while (out >> x >> y >> z) angles.emplace_back(x, y, z);
    EXPECT_EQ(matrices.size(), angles.size());
    angles.resize(matrices.size(), Vector3d::Zero());
    return angles;
}

TEST(ImageTargetTest, RotationToAnotherTargetIsTheDifferenceOfScipysEulerAngles) {
    struct Pair {
        Matrix4d a, b;
        sdk::CameraRenderingParameters rendering;
    };
    const std::vector<Pair> pairs = {
        {inFront(20.0, {1.0, 0.3, 0.0}, {0.1, 0.0, 2.0}),
         inFront(-35.0, {0.2, 1.0, 0.5}, {-0.4, 0.1, 2.5}), kBack},
        {inFront(70.0, {0.0, 0.0, 1.0}, {0.0, 0.0, 1.0}),
         inFront(10.0, {1.0, 1.0, 1.0}, {0.5, 0.5, 3.0}), kBack},
        {inFront(45.0, {1.0, -1.0, 0.2}, {0.2, -0.3, 1.5}),
         inFront(120.0, {0.1, 0.2, 1.0}, {0.0, 0.4, 2.2}),
         {90.0f, sdk::CameraPosition::Back}},
    };
    std::vector<sdk::Matrix4> matrices;
    std::vector<sdk::Vector3> ours;
    for (const Pair& p : pairs) {
        for (const bool upright : {false, true}) {
            Spec sa, sb;
            sa.pose = p.a;
            sb.pose = p.b;
            sb.name = "other";
            sa.rendering = sb.rendering = p.rendering;
            const ImageTargetInternal a = target(sa), b = target(sb);
            ours.push_back(a.getRotationTo(b, upright));
            const Matrix4d turn = upright ? rx(-90) : Matrix4d::Identity();
            matrices.push_back(fromEigen(toEigen(a.getAdjustedModelViewMatrix()) * turn));
            matrices.push_back(fromEigen(toEigen(b.getAdjustedModelViewMatrix()) * turn));
        }
    }
    const std::vector<Vector3d> angles = scipyEuler(matrices);
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const Vector3d expected = angles[2 * i] - angles[2 * i + 1];
        EXPECT_NEAR(expected.x(), ours[i].x, 1e-3) << i;
        EXPECT_NEAR(expected.y(), ours[i].y, 1e-3) << i;
        EXPECT_NEAR(expected.z(), ours[i].z, 1e-3) << i;
    }
    Spec s;
    const ImageTargetInternal self = target(s);
    EXPECT_EQ(sdk::Vector3(), self.getRotationTo(self, true));
}

TEST(ImageTargetTest, TranslationToAnotherTargetIsItsPoseInThisTargetsCoordinates) {
    const Matrix4d poseA = inFront(20.0, {1.0, 0.3, 0.0}, {0.1, 0.0, 2.0});
    const Matrix4d poseB = inFront(-35.0, {0.2, 1.0, 0.5}, {-0.4, 0.1, 2.5});
    struct Case {
        const char* what;
        int widthA, heightA, physicalA;
        int widthB, heightB, physicalB;
        double factor;  // on b's translation
    };
    const Case cases[] = {
        {"no heights: no rescaling", 200, 100, -1, 200, 100, -1, 1.0},
        {"one height: no rescaling", 200, 100, 100, 200, 100, 0, 1.0},
        // Longer sides: a 2 x 100 = 200 mm wide, b 300 mm high.
        {"different heights rescale b", 200, 100, 100, 100, 200, 300, 300.0 / 200.0},
        {"both wider than high", 300, 100, 50, 400, 100, 80, (4.0 * 80.0) / (3.0 * 50.0)},
        {"a size of height 0 is no size", 200, 0, 100, 100, 200, 300, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool upright : {false, true}) {
            Spec sa, sb;
            sa.pose = poseA;
            sb.pose = poseB;
            sb.name = "other";
            sa.width = c.widthA, sa.height = c.heightA, sa.physicalHeight = c.physicalA;
            sb.width = c.widthB, sb.height = c.heightB, sb.physicalHeight = c.physicalB;
            const ImageTargetInternal a = target(sa), b = target(sb);
            const Matrix4d turn = upright ? rx(-90) : Matrix4d::Identity();
            Matrix4d bPose = sdkModelView(poseB) * turn;
            bPose.topRightCorner<3, 1>() *= c.factor;
            const Matrix4d expected = (sdkModelView(poseA) * turn).inverse() * bPose;
            EXPECT_TRUE(near(getTransformationBetweenTargets(a, b, upright), expected, 1e-4));
            if (!upright) {
                // The image tracker's per-frame path: the same matrix, float for float.
                EXPECT_EQ(getTransformationBetweenTargets(a, b, false),
                          pairTransformation(targetPairGeometry(a), targetPairGeometry(b)));
            }
            const sdk::Vector3 t = a.getTranslationTo(b, upright);
            EXPECT_NEAR(expected(0, 3), t.x, 1e-4);
            EXPECT_NEAR(expected(1, 3), t.y, 1e-4);
            EXPECT_NEAR(expected(2, 3), t.z, 1e-4);
        }
    }
    Spec s;
    const ImageTargetInternal self = target(s);
    EXPECT_EQ(sdk::Vector3(), self.getTranslationTo(self, false));
}

TEST(ImageTargetTest, ViewSpaceDistanceRescalesOnlyWithBothHeights) {
    Spec sa, sb;
    sa.pose = inFront(0.0, {1.0, 0.0, 0.0}, {0.0, 0.0, 2.0});
    sb.pose = inFront(0.0, {1.0, 0.0, 0.0}, {0.6, 0.0, 2.8});
    sb.name = "other";
    struct Case {
        int widthA, physicalA, widthB, physicalB;
        double factor;
    };
    // Heights 100 px; the side counts its integer width / height quotient only from 2 on.
    const Case cases[] = {
        {100, 100, 100, 300, 3.0}, {250, 100, 100, 300, 1.5}, {150, 100, 100, 300, 3.0},
        {100, 100, 100, -1, 1.0},  {100, 0, 100, 300, 1.0},   {100, 100, 100, 0, 1.0},
    };
    for (const Case& c : cases) {
        sa.width = c.widthA, sa.height = 100, sa.physicalHeight = c.physicalA;
        sb.width = c.widthB, sb.height = 100, sb.physicalHeight = c.physicalB;
        const Vector3d ta = sdkModelView(sa.pose).topRightCorner<3, 1>();
        const Vector3d tb = sdkModelView(sb.pose).topRightCorner<3, 1>() * c.factor;
        EXPECT_NEAR((ta - tb).norm(), getViewSpaceDistanceBetweenTargets(target(sa), target(sb)),
                    1e-5)
            << c.widthA << " " << c.physicalA << " " << c.widthB << " " << c.physicalB;
    }
    Spec again = sa;
    again.datasetId = 2;
    again.pose = sb.pose;
    EXPECT_EQ(0.0f, getViewSpaceDistanceBetweenTargets(target(sa), target(again)));
}

TEST(ImageTargetTest, IdentityAndOrder) {
    Spec base;
    base.name = "poster";
    base.uniqueId = 3;
    const ImageTargetInternal a = target(base);
    struct Case {
        const char* what;
        Spec other;
        bool equal, less, greater;
    };
    Spec otherDataset = base, otherTracker = base, otherId = base, prefix = base, longer = base,
         moved = base;
    otherDataset.datasetId = 2;
    otherTracker.tracker = 1;
    otherId.uniqueId = 4;
    prefix.name = "post";
    longer.name = "posters";
    longer.uniqueId = 0;
    moved.pose = inFront(40.0, {1.0, 0.0, 0.0}, {1.0, 2.0, 3.0});
    const Case cases[] = {
        {"another frame's observation", moved, true, false, false},
        {"another dataset: not equal, yet not ordered", otherDataset, false, false, false},
        {"another tracker", otherTracker, false, false, false},
        {"a larger unique id", otherId, false, true, false},
        {"a proper prefix orders first", prefix, false, false, true},
        {"a longer name orders after, whatever the id", longer, false, true, false},
    };
    for (const Case& c : cases) {
        const ImageTargetInternal b = target(c.other);
        EXPECT_EQ(c.equal, a == b) << c.what;
        EXPECT_EQ(c.equal, a == static_cast<const RecognizedTarget&>(b)) << c.what;
        EXPECT_EQ(c.less, a < b) << c.what;
        EXPECT_EQ(c.greater, b < a) << c.what;
    }
    RecognizedTarget plain(entryOf(base), entryOf(base));
    EXPECT_FALSE(a == plain);  // not an image target, though of the same name

    EXPECT_EQ(TargetKey(a), TargetKey(target(otherDataset)));
    EXPECT_LT(TargetKey(a), TargetKey(target(otherId)));
}

TEST(ImageTargetTest, RefreshTakesTheFrameDataAndKeepsTheRest) {
    Spec first;
    first.physicalHeight = 200;
    ImageTargetInternal target1 = target(first);
    int distanceCalls = 0;
    target1.setDistanceToTargetChangedHandler(
        [&distanceCalls](int, sdk::ImageTarget&, sdk::ImageTarget&) { ++distanceCalls; });
    target1.extendedTrackingEnabled = 1;

    Spec second = first;
    second.pose = inFront(30.0, {0.0, 1.0, 0.0}, {0.2, 0.1, 1.5});
    second.rendering = {180.0f, sdk::CameraPosition::Front};
    second.physicalHeight = 900;  // not taken over
    ostrel::TargetState state = targetState(second.name, second.pose);
    state.quality = 5;
    state.physicalHeight = 900;
    ImageTargetInternal newer(fakeTracker(0), ImageTargetState(1, state, {1, 2, 3, 4}),
                              second.rendering);
    newer.calculateDistanceToTarget();

    target1.updateTrackingData(newer);
    target1.updateTrackingData(newer);
    EXPECT_EQ(5, target1.previousExtendedTrackingQuality);
    EXPECT_EQ(5, target1.extendedTrackingQuality);
    EXPECT_EQ(newer.getModelMatrix(), target1.getModelMatrix());
    EXPECT_EQ(newer.getAdjustedModelViewMatrix(), target1.getAdjustedModelViewMatrix());
    EXPECT_EQ(newer.getDistanceToTarget(), target1.getDistanceToTarget());
    EXPECT_EQ(sdk::Rectangle<int>(1, 2, 3, 4), target1.getTargetAreaInCameraFrame());
    EXPECT_EQ(200, target1.getPhysicalTargetHeight().getValue());
    EXPECT_EQ(1, target1.extendedTrackingEnabled);
    target1.distanceToTargetChanged(3, target1, newer);
    EXPECT_EQ(1, distanceCalls);

    // A copy takes the handlers along; an empty handler clears.
    std::unique_ptr<RecognizedTarget> copy = target1.clone();
    auto& cloned = dynamic_cast<ImageTargetInternal&>(*copy);
    cloned.distanceToTargetChanged(3, cloned, newer);
    EXPECT_EQ(2, distanceCalls);
    cloned.setDistanceToTargetChangedHandler({});
    cloned.distanceToTargetChanged(3, cloned, newer);
    EXPECT_EQ(2, distanceCalls);
}

TEST(ImageTargetTest, HandlersReceiveTheirArguments) {
    Spec s;
    ImageTargetInternal a = target(s);
    s.name = "other";
    ImageTargetInternal b = target(s);
    std::array<float, 3> rotation{}, translation{};
    const sdk::ImageTarget *self = nullptr, *other = nullptr;
    a.setRotationToTargetChangedHandler(
        [&](std::array<float, 3> v, sdk::ImageTarget& x, sdk::ImageTarget& y) {
            rotation = v;
            self = &x;
            other = &y;
        });
    a.setTranslationToTargetChangedHandler(
        [&](std::array<float, 3> v, sdk::ImageTarget&, sdk::ImageTarget&) { translation = v; });
    a.rotationToTargetChanged({1.0f, 2.0f, 3.0f}, a, b);
    a.translationToTargetChanged({4.0f, 5.0f, 6.0f}, a, b);
    b.rotationToTargetChanged({7.0f, 8.0f, 9.0f}, b, a);  // nothing set: nothing happens
    EXPECT_EQ((std::array<float, 3>{1.0f, 2.0f, 3.0f}), rotation);
    EXPECT_EQ((std::array<float, 3>{4.0f, 5.0f, 6.0f}), translation);
    EXPECT_EQ(&a, self);
    EXPECT_EQ(&b, other);
}

TEST(ImageTargetTest, ScreenAreaConvertsTheTwoCorners) {
    Spec s;
    const ImageTargetInternal t = target(s);  // area (10, 20, 100, 50)
    // Equal aspects, twice the size, no turn: every coordinate doubles.
    EXPECT_EQ(sdk::Rectangle<int>(20, 40, 200, 100),
              t.getTargetAreaInScreenSpace({640, 480}, {1280, 960}, sdk::Matrix4(), 0.0f));
    // Sizes that are not interchangeable and a quarter turn: the corners go through the
    // conversion with the frame size first, the screen size second and the angle as given.
    struct Case {
        sdk::Size<int> frame, screen;
        float angle;
    };
    const Case cases[] = {{{640, 480}, {1080, 1920}, 90.0f},
                          {{1280, 720}, {1000, 1000}, 0.0f},
                          {{640, 480}, {0, 0}, 0.0f}};
    for (const Case& c : cases) {
        const sdk::Point<int> a =
            PlatformRuntimeInterface::convertPoint({10, 20}, c.frame, c.screen, c.angle, false);
        const sdk::Point<int> b =
            PlatformRuntimeInterface::convertPoint({110, 70}, c.frame, c.screen, c.angle, false);
        EXPECT_EQ(sdk::Rectangle<int>(a.x, a.y, b.x - a.x, b.y - a.y),
                  t.getTargetAreaInScreenSpace(c.frame, c.screen, sdk::Matrix4(), c.angle))
            << c.angle;
    }
    // An area at the edge of the int range stays in range.
    ostrel::TargetState state = targetState("edge", Matrix4d::Identity());
    const ImageTargetInternal edge(
        fakeTracker(0), ImageTargetState(1, state, {INT_MAX - 5, INT_MIN, 100, INT_MAX}), kBack);
    const sdk::Rectangle<int> area =
        edge.getTargetAreaInScreenSpace({0, 0}, {0, 0}, sdk::Matrix4(), 0.0f);
    EXPECT_EQ(sdk::Rectangle<int>(INT_MAX - 5, INT_MIN, 5, INT_MAX), area);
}

}  // namespace
}  // namespace norvaso::universal_sdk
