// Instant targets, initialization poses and planes: their matrices against Eigen, plane
// identity and order, plane updates, and the plane filter's operators.
#include <gtest/gtest.h>

#include "sdk/plugins/initialization_pose_internal.h"
#include "sdk/plugins/instant_target_internal.h"
#include "sdk/plugins/instant_tracking_testing.h"
#include "sdk/plugins/plane_filter.h"
#include "sdk/plugins/plane_internal.h"
#include "sdk/plugins/tracking_testing.h"

namespace norvaso::instant_targets_test {

using namespace instant_tracking_testing;
using universal_sdk::testing::fromEigen;
using universal_sdk::testing::near;
using universal_sdk::testing::pose;
using universal_sdk::testing::rx;
using universal_sdk::testing::rz;

sdk::CameraRenderingParameters rendering(float angle, sdk::CameraPosition position) {
    sdk::CameraRenderingParameters p;
    p.cameraToSurfaceAngle = angle;
    p.cameraPosition = position;
    return p;
}

// The adjusted matrix of all three kinds, written out with Eigen: Rz(-a) * F * view * model.
TEST(InstantTargetsTest, AdjustedAndUprightMatricesFollowTheSurface) {
    const Eigen::Matrix4d model = pose(30, {1, 2, 3}, {0.1, -0.2, 1.5});
    const Eigen::Matrix4d view = pose(-50, {0, 1, 1}, {0.3, 0.0, -2.0});
    const InstantTargetState entry(fromEigen(model), fromEigen(view), true);
    Eigen::Matrix4d mirror = Eigen::Matrix4d::Identity();
    mirror(1, 1) = -1;
    struct Case {
        float angle;
        sdk::CameraPosition position;
        Eigen::Matrix4d expected;
    };
    const Case cases[] = {
        {0, sdk::CameraPosition::Back, view * model},
        {0, sdk::CameraPosition::Front, mirror * view * model},  // row 1 negated
        {90, sdk::CameraPosition::Back, rz(-90) * view * model},
        {270, sdk::CameraPosition::Front, rz(-270) * mirror * view * model},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        const auto parameters = rendering(c.angle, c.position);
        const InstantTargetInternal target(entry, parameters);
        const InitializationPoseInternal initialization(entry, parameters);
        PlaneState planeState = planeEntry(7);
        planeState.modelMatrix = fromEigen(model);
        planeState.viewMatrix = fromEigen(view);
        const PlaneInternal plane(planeState, parameters);
        for (const sdk::Matrix4& adjusted : {target.getAdjustedModelViewMatrix(),
                                             initialization.getAdjustedModelViewMatrix(),
                                             plane.getAdjustedModelViewMatrix()}) {
            EXPECT_TRUE(near(adjusted, c.expected, 1e-5));
        }
        EXPECT_TRUE(near(target.getMatrix(), c.expected * rx(-90), 1e-5));
        EXPECT_TRUE(near(plane.getMatrix(), c.expected * rx(-90), 1e-5));
    }
    // An identity adjusted matrix leaves the upright turn alone: Rx(-90), up to the float
    // rounding of Matrix4::rotateX.
    const InstantTargetInternal identity(InstantTargetState(sdk::Matrix4(), sdk::Matrix4(), false),
                                         rendering(0, sdk::CameraPosition::Back));
    EXPECT_TRUE(near(identity.getMatrix(), rx(-90), 1e-6));
}

TEST(InstantTargetsTest, UpdatesTakeTheNewPoseAndKeepWhatIdentifies) {
    const InstantTargetState first(fromEigen(pose(10, {0, 0, 1}, {1, 0, 0})), sdk::Matrix4(), true);
    const InstantTargetState second(fromEigen(pose(20, {0, 1, 0}, {0, 2, 0})),
                                    fromEigen(pose(5, {1, 0, 0}, {0, 0, 3})), false);
    InstantTargetInternal target(first, rendering(0, sdk::CameraPosition::Back));
    target.updateTrackingData(InstantTargetInternal(second, rendering(90, sdk::CameraPosition::Front)));
    EXPECT_EQ(target.getModelMatrix(), second.modelMatrix);
    EXPECT_EQ(target.getViewMatrix(), second.viewMatrix);
    EXPECT_EQ(target.getCameraRenderingParameters().cameraToSurfaceAngle, 90.0f);
    EXPECT_TRUE(target.stateFlag);  // the flag stays

    InitializationPoseInternal initialization(first, rendering(180, sdk::CameraPosition::Back));
    initialization.updateTrackingData(second);
    EXPECT_EQ(initialization.getModelMatrix(), second.modelMatrix);
    EXPECT_EQ(initialization.getCameraRenderingParameters().cameraToSurfaceAngle, 180.0f);

    auto copy = target.clone();
    EXPECT_EQ(copy->modelMatrix, target.getModelMatrix());
}

TEST(InstantTargetsTest, PlanesAreIdentifiedByTheirSignExtendedIdAlone) {
    const auto parameters = rendering(0, sdk::CameraPosition::Back);
    const PlaneInternal a(planeEntry(3, 1, 3, 0.1f), parameters);
    const PlaneInternal b(planeEntry(3, 4, 0, 0.9f), parameters);
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(PlaneInternal(planeEntry(-1), parameters) < PlaneInternal(planeEntry(0), parameters));
    const PlaneInternal lowest(planeEntry(-2147483647 - 1), parameters);
    EXPECT_EQ(lowest.getUniqueId(), -2147483648LL);
    EXPECT_EQ(b.getPlaneType(), 2);  // engine class 4: vertical
    EXPECT_EQ(b.getConvexHull().size(), 0u);
    EXPECT_EQ(a.getExtentY(), (std::array<float, 2>{-4.0f, 3.0f}));
}

TEST(InstantTargetsTest, APlaneTakesAShorterHullFromAnotherButKeepsItsOwnFromItself) {
    const auto parameters = rendering(0, sdk::CameraPosition::Back);
    PlaneInternal plane(planeEntry(5, 1, 6, 0.2f), parameters);
    plane.updateTrackingData(plane);
    EXPECT_EQ(plane.getConvexHull().size(), 6u);

    PlaneState shorter = planeEntry(5, 8, 2, 0.7f);
    shorter.extentX = {-9.0f, 9.0f};
    plane.updateTrackingData(PlaneInternal(shorter, rendering(90, sdk::CameraPosition::Back)));
    EXPECT_EQ(plane.getConvexHull(), shorter.convexHull);
    EXPECT_EQ(plane.getExtentX(), shorter.extentX);
    EXPECT_EQ(plane.getPlaneType(), 3);
    EXPECT_FLOAT_EQ(plane.getConfidence(), 0.7f);
    EXPECT_EQ(plane.getUniqueId(), 5);
    EXPECT_EQ(plane.getCameraRenderingParameters().cameraToSurfaceAngle, 90.0f);
}

TEST(InstantTargetsTest, PlaneFiltersCombineAsBitSets) {
    using sdk::PlaneFilter;
    const PlaneFilter floorAndWalls = PlaneFilter::HorizontalUpward | PlaneFilter::Vertical;
    EXPECT_EQ(static_cast<int>(floorAndWalls), 5);
    for (int type = 0; type < 4; ++type) {
        EXPECT_EQ(sdk::selectsPlaneType(floorAndWalls, type), type == 0 || type == 2) << type;
    }
    EXPECT_FALSE(sdk::selectsPlaneType(floorAndWalls, 4));
    EXPECT_EQ(static_cast<PlaneFilter>(2) & static_cast<PlaneFilter>(3), static_cast<PlaneFilter>(2));
    PlaneFilter filter = PlaneFilter::Arbitrary;
    filter |= PlaneFilter::HorizontalDownward;
    EXPECT_EQ(static_cast<int>(filter), 10);
    filter &= PlaneFilter::HorizontalDownward;
    EXPECT_EQ(filter, PlaneFilter::HorizontalDownward);
}

}  // namespace norvaso::instant_targets_test
