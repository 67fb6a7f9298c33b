// What the plane-detection service keeps of the engine's calls, and its hit test against a
// point cloud through an OpenGL perspective projection written out here.
#include "vision/mapping/reconstruction_service.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vision/config/configuration_testing.h"
#include "vision/config/reconstruction.h"
#include "vision/imagetracking/target_state.h"
#include "vision/mapping/cached_map_info.h"

namespace ostrel {
namespace {

// glFrustum-style projection of a camera looking down -z: vertical field of view 60 degrees,
// aspect 4:3, near 0.1, far 100; column-major.
std::array<float, 16> perspective() {
    const float f = 1.0f / std::tan(30.0f * 3.14159265f / 180.0f), aspect = 4.0f / 3.0f;
    const float n = 0.1f, far = 100.0f;
    std::array<float, 16> m{};
    m[0] = f / aspect;
    m[5] = f;
    m[10] = (far + n) / (n - far);
    m[11] = -1.0f;
    m[14] = 2.0f * far * n / (n - far);
    return m;
}

TargetState instantTarget(bool tracked, float tx = 0.0f) {
    TargetState target;
    target.targetName = "instant";
    target.isTracked = tracked;
    for (int i = 0; i < 4; ++i) target.targetMatrix[i * 5] = 1.0f;
    target.targetMatrix[12] = tx;
    return target;
}

TEST(ReconstructionServiceTest, KeepsModeFilterGravityAndTheLatestCloud) {
    ReconstructionService service(true);
    EXPECT_TRUE(service.isSynchronous());
    EXPECT_EQ(service.getPlaneDetectionMode(), PlaneDetection::ModeOff);
    service.setPlaneDetectionMode(PlaneDetection::ModeConvexHullAndTriangulation);
    service.setPlaneFilter(static_cast<PlaneType>(PlaneTypeHorizontalUpward | PlaneTypeVertical));
    const float gravity[3] = {0.0f, 1.0f, 0.0f};
    service.setGravity(gravity);
    CachedMapInfo info;
    info.pointCloud = {{1, 2, 3}, {4, 5, 6}};
    service.updateMapInfo(info);

    EXPECT_EQ(service.getPlaneDetectionMode(), PlaneDetection::ModeConvexHullAndTriangulation);
    EXPECT_EQ(service.getPlaneFilter(), 5);
    EXPECT_EQ(service.getGravity(), (std::array<float, 3>{0.0f, 1.0f, 0.0f}));
    ASSERT_EQ(service.getLatestCloud().size(), 2u);
    EXPECT_EQ(service.getLatestCloud()[1].z, 6.0f);
}

TEST(ReconstructionServiceTest, HitTestTakesTheCloudPointNearestToTheViewingRay) {
    ReconstructionService service;
    const std::array<float, 16> projection = perspective();
    // In front of the camera on its axis, to the right of it, and one behind the camera on the axis.
    std::vector<PointXYZ> cloud = {{0.0f, 0.0f, 5.0f}, {0.05f, 0.1f, -5.0f}, {2.0f, 0.0f, -5.0f}};
    Eigen::Vector3f hit(9, 9, 9);

    EXPECT_FALSE(service.getSceneHitPoint(0.5f, 0.5f, cloud, hit)) << "no instant target yet";
    service.update(instantTarget(false), projection.data());
    EXPECT_FALSE(service.getSceneHitPoint(0.5f, 0.5f, cloud, hit)) << "not tracked";
    EXPECT_EQ(hit, Eigen::Vector3f(9, 9, 9));

    service.update(instantTarget(true), projection.data());
    ASSERT_TRUE(service.getSceneHitPoint(0.5f, 0.5f, cloud, hit));
    EXPECT_EQ(hit, Eigen::Vector3f(0.05f, 0.1f, -5.0f)) << "the point behind the camera is never hit";
    // x = 2 at depth 5 lies at ndc 2 / (5 tan 30 * 4 / 3) = 0.52, screen 0.76.
    ASSERT_TRUE(service.getSceneHitPoint(0.76f, 0.5f, cloud, hit));
    EXPECT_EQ(hit, Eigen::Vector3f(2.0f, 0.0f, -5.0f));

    // The target moved 2 to the left in the camera: its point (2, 0, -5) is now on the axis.
    service.update(instantTarget(true, -2.0f), projection.data());
    ASSERT_TRUE(service.getSceneHitPoint(0.5f, 0.5f, cloud, hit));
    EXPECT_EQ(hit, Eigen::Vector3f(2.0f, 0.0f, -5.0f)) << "answered in the target's coordinates";

    std::vector<PointXYZ> none;
    EXPECT_FALSE(service.getSceneHitPoint(0.5f, 0.5f, none, hit));
    const std::array<float, 16> singular{};
    service.update(instantTarget(true), singular.data());
    EXPECT_FALSE(service.getSceneHitPoint(0.5f, 0.5f, cloud, hit));
    TargetState other = instantTarget(true);
    other.targetName = "poster";
    service.update(other, projection.data());
    EXPECT_FALSE(service.getSceneHitPoint(0.5f, 0.5f, cloud, hit)) << "only the instant target counts";
}

using ReconstructionServiceConfigurationTest = testing::ConfigurationTest;

TEST_F(ReconstructionServiceConfigurationTest, TheServiceSelectsWhatPlaneDetectionReads) {
    EXPECT_EQ(recon::Reconstruction::_config.current()->planePointsOutlierDistMaxVertRelativeToDistMaxVert, 3.0);
    ReconstructionService service;
    service.setEppConfiguration(true);
    EXPECT_EQ(recon::Reconstruction::_config.current()->planePointsOutlierDistMaxVertRelativeToDistMaxVert, 5.0);
    EXPECT_EQ(recon::Reconstruction::_config.current()->planePointsOutlierExtendedDistMaxVertRelativeToDistMaxVert,
              5.5);
}

}  // namespace
}  // namespace ostrel
