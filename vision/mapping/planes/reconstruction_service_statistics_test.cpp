// The plane statistics a statistics pass asks of the reconstruction service: written from its
// latest detection into the selected point-cloud entry, and cleared when plane detection is off.
#include <gtest/gtest.h>

#include <vector>

#include "vision/mapping/planes/reconstruction_service.h"

namespace ostrel {
namespace {

using TooN::makeVector;

// Two planes, the second not reported; three cloud points, the last on no plane.
recon::PlaneDetectionResult detection() {
    recon::PlaneDetectionResult d;
    d.cloud = {makeVector(0.0f, 0.5f, 0.0f), makeVector(1.0f, -0.25f, 2.0f), makeVector(3.0f, 3.0f, 3.0f)};
    recon::Plane floor;
    floor.id = 4;
    floor.type = 1;
    floor.normal = makeVector(0.0f, 1.0f, 0.0f);
    floor.reported = true;
    floor.hull.points3d = {makeVector(0.0f, 0.0f, 0.0f), makeVector(1.0f, 0.0f, 0.0f)};
    floor.hull.pointsUV = {makeVector(0.0f, 0.0f), makeVector(1.0f, 0.0f)};
    recon::Plane wall;
    wall.id = 5;
    wall.type = 4;
    d.planes = {floor, wall};
    d.pointPlaneIndices = {0, 0, -1};
    d.gravity = makeVector(0.0f, -1.0f, 0.0f);
    d.counts.total = 3;
    return d;
}

TEST(ReconstructionServiceStatisticsTest, APassWritesTheLatestDetectionAndAPassWithoutDetectionClearsIt) {
    ReconstructionService service;
    service.latestDetection() = detection();
    InternalStats container;
    service.updateInternalStats(container, -1);  // no entry: nothing to write
    EXPECT_TRUE(container.pointCloudEvolution.empty());

    container.pointCloudEvolution.resize(1);
    service.updateInternalStats(container, -1);
    const stats::PlanesStat& s = container.pointCloudEvolution[0].planesStats;
    ASSERT_EQ(s.planes.size(), 1u);
    EXPECT_EQ(s.planes[0].id, 4);
    EXPECT_EQ(s.planes[0].hullPoints.size(), 2u);
    EXPECT_EQ(s.cntPlaneIds, 2);
    EXPECT_EQ(s.cntPointsTotal, 3);
    EXPECT_EQ(s.gravity, (std::vector<float>{0, -1, 0}));
    // Distances along the floor's normal: 0.5 and 0.25; two of three points on a plane.
    EXPECT_EQ(s.distMeanInliers, 0.375);
    EXPECT_EQ(s.inlierRatio, 2 / 3.0);

    // The plane list and the point statistics can be redone on their own.
    stats::PlanesStat planes;
    service.updateInternalStatsPlanes(planes);
    EXPECT_EQ(planes.planes.size(), 1u);
    container.pointCloudEvolution[0].planesStats.cloudPointPlaneIndices = {-1, 0, -1};
    service.updateInternalStatsPlaneStatistics(container, 0);
    EXPECT_EQ(s.distMeanInliers, 0.25);
    EXPECT_EQ(s.inlierRatio, 1 / 3.0);

    service.clearInternalStatsPlaneStatistics(container, -1);
    EXPECT_EQ(s.time, -1.0);
    EXPECT_EQ(s.gravity, (std::vector<float>{0, 0, 0}));
    EXPECT_TRUE(s.planes.empty());
    EXPECT_EQ(s.cntPlaneIds, 0);
    EXPECT_EQ(s.cntPointsTotal, 0);
    EXPECT_EQ(s.inlierRatio, 0.0);
    // The service's detection is left as it was.
    EXPECT_EQ(service.latestDetection().planes.size(), 2u);
}

}  // namespace
}  // namespace ostrel
