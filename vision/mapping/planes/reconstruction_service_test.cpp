// The plane-detection service: what it keeps of the engine's calls, detection on map snapshots,
// the planes it reports per mode and filter, its hit test through an OpenGL perspective
// projection written out here, reset, and the configuration it puts in force.
#include "vision/mapping/planes/reconstruction_service.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "vision/config/configuration_testing.h"
#include "vision/config/reconstruction.h"
#include "vision/mapping/cached_map_info.h"
#include "vision/mapping/planes/plane_detector.h"
#include "vision/mapping/planes/planes_testing.h"
#include "vision/mapping/state.h"

namespace ostrel {
namespace {

using Eigen::Vector3f;
using testing::glPerspective;
using testing::instantTarget;

// A camera 1.5 above the floor (y = 0, y pointing down) at (0, -1.5, 2), looking straight down,
// image up along +z: the camera-from-target rotation of the OpenGL camera (looking along -z).
Eigen::Matrix3f lookingDown() {
    Eigen::Matrix3f R;
    R << 1, 0, 0, 0, 0, 1, 0, -1, 0;
    return R;
}
const Vector3f kCameraCentre(0, -1.5f, 2);

// A floor patch of 1 x 1 around (0, 0, 2) and a wall strip at z = 3.5 with its key-frame counts
// and parallax, as the mapper hands them over.
CachedMapInfo floorAndWall() {
    std::mt19937 rng(21);
    std::vector<Vector3f> cloud;
    testing::addPlanePoints(cloud, {0, 0, 2}, Vector3f::UnitX(), Vector3f::UnitZ(), 0.5f, 0.5f, 0.05f, 0.002f, rng);
    testing::addPlanePoints(cloud, {0, -0.8f, 3.5f}, Vector3f::UnitX(), Vector3f::UnitY(), 0.8f, 0.6f, 0.05f, 0.002f,
                            rng);
    CachedMapInfo info;
    info.pointCloud = testing::asPoints(cloud);
    info.pointKeyFrameCounts.assign(cloud.size(), 3);
    info.pointMaxParallax.assign(cloud.size(), 8.0f);
    return info;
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
    EXPECT_TRUE(service.detection().planes.empty()) << "two points make no plane";
    EXPECT_NE(ReconstructionService(true).ownerId(), service.ownerId());
}

TEST(ReconstructionServiceTest, ReportsTheDetectedPlanesPerModeAndFilter) {
    testing::DefaultReconstructionConfiguration defaults;
    ReconstructionService service(true);
    const float gravity[3] = {0.0f, 1.0f, 0.0f};
    service.setGravity(gravity);
    service.update(instantTarget(true, lookingDown(), -lookingDown() * kCameraCentre), glPerspective().data());
    service.setPlaneFilter(static_cast<PlaneType>(PlaneTypeHorizontalUpward | PlaneTypeVertical));
    CachedMapInfo info = floorAndWall();
    service.updateMapInfo(info);
    EXPECT_TRUE(service.detection().planes.empty()) << "mode 0 detects nothing";

    service.setPlaneDetectionMode(PlaneDetection::ModeConvexHull);  // detects on the snapshot at hand
    ASSERT_EQ(service.detection().planes.size(), 2u);
    State state;
    service.updateState(state);
    ASSERT_EQ(state.planes.size(), 2u);
    const Plane& floor = state.planes[0].type == PlaneTypeHorizontalUpward ? state.planes[0] : state.planes[1];
    const Plane& wall = &floor == &state.planes[0] ? state.planes[1] : state.planes[0];
    EXPECT_EQ(floor.type, PlaneTypeHorizontalUpward);
    EXPECT_EQ(wall.type, PlaneTypeVertical);
    // Rotation columns: axis x, axis y, normal; the floor faces the camera above it.
    EXPECT_NEAR(floor.rotation[7], -1.0f, 1e-3f);
    EXPECT_NEAR(floor.position[1], 0.0f, 0.01f);
    EXPECT_GT(floor.convexHull.size(), 3u);
    EXPECT_TRUE(floor.points.empty()) << "mode 3 has no triangulation";
    EXPECT_GT(floor.confidence, 0.0f);
    EXPECT_LE(floor.confidence, 1.0f);
    EXPECT_NE(floor.id, wall.id);

    service.setPlaneDetectionMode(PlaneDetection::ModeTriangulation);
    state.planes.clear();
    service.updateState(state);
    ASSERT_EQ(state.planes.size(), 2u);
    EXPECT_TRUE(state.planes[0].convexHull.empty());
    ASSERT_FALSE(state.planes[0].points.empty());
    EXPECT_EQ(state.planes[0].points.size() % 3, 0u) << "three corners per triangle";

    service.setPlaneDetectionMode(PlaneDetection::ModeConvexHullAndTriangulation);
    service.setPlaneFilter(PlaneTypeVertical);
    state.planes.clear();
    service.updateState(state);
    ASSERT_EQ(state.planes.size(), 1u) << "the filter drops the floor";
    EXPECT_EQ(state.planes[0].type, PlaneTypeVertical);
    EXPECT_FALSE(state.planes[0].convexHull.empty());
    EXPECT_FALSE(state.planes[0].points.empty());
    service.setPlaneFilter(PlaneTypeHorizontalDownward);
    state.planes.clear();
    service.updateState(state);
    EXPECT_TRUE(state.planes.empty());

    // The statistics follow the reported planes; reset empties planes and statistics.
    service.setPlaneFilter(PlaneTypeVertical);
    InternalStats stats;
    stats.pointCloudEvolution.resize(1);
    service.updateInternalStats(stats, -1);
    const stats::PlanesStat& s = stats.pointCloudEvolution[0].planesStats;
    EXPECT_EQ(s.planes.size(), 1u);
    EXPECT_EQ(s.cntPlaneIds, 2);
    EXPECT_EQ(s.cntPointsTotal, static_cast<int>(info.pointCloud.size()));
    EXPECT_GT(s.inlierRatio, 0.3);
    EXPECT_LT(s.distMeanInliers, 0.01);

    service.reset();
    state.planes.clear();
    service.updateState(state);
    EXPECT_TRUE(state.planes.empty());
    service.updateInternalStats(stats, -1);
    EXPECT_TRUE(s.planes.empty());
    EXPECT_EQ(s.cntPointsTotal, 0);
    EXPECT_EQ(s.inlierRatio, 0.0);

    // Mode off reports nothing, even after a pass.
    service.updateMapInfo(info);
    service.setPlaneDetectionMode(PlaneDetection::ModeOff);
    state.planes.clear();
    service.updateState(state);
    EXPECT_TRUE(state.planes.empty());
}

TEST(ReconstructionServiceTest, HitTestMeetsTheFloorHullElseTakesTheNearestCloudPoint) {
    testing::DefaultReconstructionConfiguration defaults;
    ReconstructionService service(true);
    const float gravity[3] = {0.0f, 1.0f, 0.0f};
    service.setGravity(gravity);
    service.setPlaneFilter(PlaneTypeHorizontalUpward);
    service.setPlaneDetectionMode(PlaneDetection::ModeConvexHull);
    CachedMapInfo info = floorAndWall();
    service.updateMapInfo(info);
    std::vector<PointXYZ> cloud = info.pointCloud;
    cloud.push_back({1.0f, 0.0f, 2.0f});  // a lone point right of the floor
    Eigen::Vector3f hit(9, 9, 9);
    EXPECT_FALSE(service.getSceneHitPoint(0.5f, 0.5f, cloud, hit)) << "no instant target yet";
    EXPECT_EQ(hit, Eigen::Vector3f(9, 9, 9));

    service.update(instantTarget(true, lookingDown(), -lookingDown() * kCameraCentre), glPerspective().data());
    ASSERT_TRUE(service.getSceneHitPoint(0.5f, 0.5f, cloud, hit));
    EXPECT_LT((hit - Vector3f(0, 0, 2)).norm(), 0.01f) << hit.transpose() << ": the floor under the camera";
    // Up the picture is +z: 0.1 from the top looks 1.5 * 0.8 * tan 30 further along the floor.
    ASSERT_TRUE(service.getSceneHitPoint(0.5f, 0.3f, cloud, hit));
    EXPECT_LT((hit - Vector3f(0, 0, 2.0f + 1.5f * 0.4f * std::tan(0.5235988f))).norm(), 0.01f) << hit.transpose();
    // Right of the floor the ray meets no hull: the lone point nearest to it answers.
    const float right = 0.5f + 0.5f * 1.0f / (1.5f * std::tan(0.5235988f) * 4.0f / 3.0f);
    ASSERT_TRUE(service.getSceneHitPoint(right, 0.5f, cloud, hit));
    EXPECT_EQ(hit, Eigen::Vector3f(1.0f, 0.0f, 2.0f));

    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(service.getSceneHitPoint(nan, 0.5f, cloud, hit));
    EXPECT_FALSE(service.getSceneHitPoint(0.5f, inf, cloud, hit));
    std::vector<PointXYZ> broken = {{nan, 0, 2}, {inf, -inf, 2}};
    service.setPlaneFilter(PlaneTypeVertical);  // the floor no longer counts
    EXPECT_FALSE(service.getSceneHitPoint(0.5f, 0.5f, broken, hit)) << "non-finite points are never hit";
    std::vector<PointXYZ> none;
    EXPECT_FALSE(service.getSceneHitPoint(0.5f, 0.5f, none, hit));
    const std::array<float, 16> singular{};
    service.update(instantTarget(true, lookingDown(), -lookingDown() * kCameraCentre), singular.data());
    EXPECT_FALSE(service.getSceneHitPoint(0.5f, 0.5f, cloud, hit)) << "singular projection";
    service.update(instantTarget(false), glPerspective().data());
    EXPECT_FALSE(service.getSceneHitPoint(0.5f, 0.5f, cloud, hit)) << "not tracked";
    TargetState other = instantTarget(true);
    other.targetName = "poster";
    service.update(other, glPerspective().data());
    EXPECT_FALSE(service.getSceneHitPoint(0.5f, 0.5f, cloud, hit)) << "only the instant target counts";
}

TEST(ReconstructionServiceTest, HitTestWithoutPlanesTakesTheCloudPointNearestToTheRay) {
    ReconstructionService service;
    const std::array<float, 16> projection = glPerspective();
    // In front of the camera on its axis, to the right of it, and one behind the camera on the axis.
    std::vector<PointXYZ> cloud = {{0.0f, 0.0f, 5.0f}, {0.05f, 0.1f, -5.0f}, {2.0f, 0.0f, -5.0f}};
    Eigen::Vector3f hit(9, 9, 9);
    service.update(instantTarget(true), projection.data());
    ASSERT_TRUE(service.getSceneHitPoint(0.5f, 0.5f, cloud, hit));
    EXPECT_EQ(hit, Eigen::Vector3f(0.05f, 0.1f, -5.0f)) << "the point behind the camera is never hit";
    // x = 2 at depth 5 lies at ndc 2 / (5 tan 30 * 4 / 3) = 0.52, screen 0.76.
    ASSERT_TRUE(service.getSceneHitPoint(0.76f, 0.5f, cloud, hit));
    EXPECT_EQ(hit, Eigen::Vector3f(2.0f, 0.0f, -5.0f));
    // The target moved 2 to the left in the camera: its point (2, 0, -5) is now on the axis,
    // whichever of its two matrices carries the pose.
    for (const bool inTargetMatrix : {false, true}) {
        service.update(instantTarget(true, Eigen::Matrix3f::Identity(), Vector3f(-2, 0, 0), inTargetMatrix),
                       projection.data());
        hit = Eigen::Vector3f(9, 9, 9);
        ASSERT_TRUE(service.getSceneHitPoint(0.5f, 0.5f, cloud, hit));
        EXPECT_EQ(hit, Eigen::Vector3f(2.0f, 0.0f, -5.0f)) << "answered in the target's coordinates";
    }
    // Nearest as the picture shows it: a point near the camera lies nearer to the ray across it
    // (0.10 against 0.15) but 18 degrees off it, 140 px from the asked pixel in a 640 px picture;
    // the far one lies 1.7 degrees off, 12 px. A map grown from a turning camera spreads its
    // points' depths so.
    service.update(instantTarget(true), projection.data());
    std::vector<PointXYZ> spread = {{0.1f, 0.0f, -0.3f}, {0.15f, 0.0f, -5.0f}};
    ASSERT_TRUE(service.getSceneHitPoint(0.5f, 0.5f, spread, hit));
    EXPECT_EQ(hit, Eigen::Vector3f(0.15f, 0.0f, -5.0f));
}

using ReconstructionServiceConfigurationTest = testing::ConfigurationTest;

TEST_F(ReconstructionServiceConfigurationTest, ExternalPoseOutlierFactorsStayInForceAfterReset) {
    testing::DefaultReconstructionConfiguration defaults;
    EXPECT_EQ(recon::Reconstruction::_config.current()->planePointsOutlierDistMaxVertRelativeToDistMaxVert, 3.0);
    ReconstructionService service(true);
    service.setEppConfiguration(true);
    service.reset();
    const auto config = recon::Reconstruction::_config.current();
    EXPECT_EQ(config->planePointsOutlierDistMaxVertRelativeToDistMaxVert, 5.0);
    EXPECT_EQ(config->planePointsOutlierExtendedDistMaxVertRelativeToDistMaxVert, 5.5);

    // A plane with a layer of points at 3.5 to 4 vertical inlier distances above it: extended
    // outliers with the defaults (weighing half), outliers with the external-pose factors.
    std::mt19937 rng(4);
    std::vector<Vector3f> cloud;
    testing::addPlanePoints(cloud, {0, 0, 2}, Vector3f::UnitX(), Vector3f::UnitZ(), 0.8f, 0.8f, 0.05f, 0.0f, rng, 0.0f);
    recon::PlaneDetectionInput input;
    input.cloud = cloud;
    input.gravity = {0, 1, 0};
    int id = 1;
    const ReconstructionConfiguration plain(false);
    const recon::PlaneDetectionResult flat = recon::PlaneDetector(plain, id).detect(input);
    ASSERT_EQ(flat.planes.size(), 1u);
    // The layer changes the cloud's density and with it the band: place it again until it sits
    // at 3.75 bands.
    float band = flat.planes[0].distMaxVert;
    recon::PlaneDetectionResult withDefaults, withExternalPose;
    for (int round = 0; round < 4; ++round) {
        std::vector<Vector3f> layer;
        testing::addPlanePoints(layer, {0, -3.75f * band, 2}, Vector3f::UnitX(), Vector3f::UnitZ(), 0.6f, 0.6f, 0.2f,
                                0.0f, rng, 0.0f);
        input.cloud = cloud;
        input.cloud.insert(input.cloud.end(), layer.begin(), layer.end());
        withDefaults = recon::PlaneDetector(plain, id).detect(input);
        ASSERT_FALSE(withDefaults.planes.empty());
        if (std::abs(withDefaults.planes[0].distMaxVert - band) < 0.02f * band) break;
        band = withDefaults.planes[0].distMaxVert;
    }
    withExternalPose = recon::PlaneDetector(*config, id).detect(input);
    ASSERT_FALSE(withExternalPose.planes.empty());
    ASSERT_NEAR(withDefaults.planes[0].distMaxVert, band, 0.02f * band) << "the layer must sit at 3.75 bands";
    EXPECT_EQ(withExternalPose.planes[0].distMaxVert, withDefaults.planes[0].distMaxVert);
    EXPECT_LT(withExternalPose.planes[0].qualityTerm, withDefaults.planes[0].qualityTerm);
}

}  // namespace
}  // namespace ostrel
