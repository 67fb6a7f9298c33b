#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vision/config/statistics/plane_statistics.h"
#include "vision/config/statistics/statistics_testing.h"

namespace ostrel {
namespace {

using recon::Plane;
using recon::PlaneDetectionResult;
using recon::PlaneHull;
using TooN::makeVector;

PlaneHull hullOf(float offset) {
    PlaneHull hull;
    hull.points3d = {makeVector(offset, 0.0f, 0.0f), makeVector(offset, 0.0f, 1.0f), makeVector(offset + 1, 0.0f, 1.0f)};
    hull.pointsUV = {makeVector(offset, 0.0f), makeVector(offset, 1.0f), makeVector(offset + 1, 1.0f)};
    return hull;
}

Plane planeOf(int id, bool reported, TooN::Vector<3, float> center, TooN::Vector<3, float> normal, float hull) {
    Plane plane;
    plane.id = id;
    plane.type = 4;
    plane.center = center;
    plane.axisX = makeVector(1.0f, 0.0f, 0.0f);
    plane.axisY = makeVector(0.0f, 1.0f, 0.0f);
    plane.normal = normal;
    plane.extentX = makeVector(-0.5f, 0.75f);
    plane.extentY = makeVector(-1.0f, 1.5f);
    plane.confidence = 0.75f;
    plane.distMaxVert = 0.125f;
    plane.distMaxHoriz = 0.25f;
    plane.reported = reported;
    plane.hull = hullOf(hull);
    return plane;
}

// Three planes, the middle one not reported (the reported ones are at positions 0 and 1 of the
// statistics); six cloud points, one without parallax (p1), one on no plane (p4), one assigned to
// a plane position past the reported ones (p5).
PlaneDetectionResult fixture() {
    PlaneDetectionResult d;
    d.cloud = {makeVector(0.0f, 1.0f, 0.0f),  makeVector(2.0f, -1.0f, 5.0f), makeVector(1.0f, 3.0f, 0.5f),
               makeVector(0.0f, 0.0f, 3.0f),  makeVector(5.0f, 5.0f, 5.0f),  makeVector(1.0f, 0.5f, 1.0f)};
    d.planes = {planeOf(10, true, makeVector(0.0f, 0.0f, 0.0f), makeVector(0.0f, 1.0f, 0.0f), 100),
                planeOf(11, false, makeVector(0.0f, 0.0f, 0.0f), makeVector(1.0f, 0.0f, 0.0f), 200),
                planeOf(10, true, makeVector(0.0f, 0.0f, 1.0f), makeVector(0.0f, 0.0f, 1.0f), 300)};
    d.pointPlaneIndices = {0, 0, 1, 1, -1, 5};
    d.pointMaxParallax = {0.5f, 0.0f, 1.0f, 2.0f, 3.0f, 1.0f};
    d.gravity = makeVector(0.0f, -9.81f, 0.0f);
    d.detectionTime = 0;
    d.knnDistMean = 0.05;
    d.counts = {1, 2, 3, 4, 5, 6};
    return d;
}

void addEntries(InternalStats& stats, int count) {
    stats.pointCloudEvolution.resize(static_cast<std::size_t>(count));
}

TEST(PlaneStatisticsTest, FillsTheSelectedEntryFromTheDetection) {
    InternalStats stats;
    addEntries(stats, 2);
    stats::PlanesStat& s = stats.pointCloudEvolution[1].planesStats;
    s.sceneTitle = "kept";
    s.frameNbr = 8;
    s.groundTruthDist = 1;
    s.groundTruthCoverage = 2;
    s.groundTruthDistThresh = 3;
    s.groundTruthCoverageThresh = 4;
    s.groundTruthInlierRatio = 5;
    s.testValid = true;
    const std::string firstBefore = testing::describe(testing::storedForm(stats.pointCloudEvolution[0]));

    updatePlanesStatistics(stats, -1, fixture());

    EXPECT_EQ(testing::describe(testing::storedForm(stats.pointCloudEvolution[0])), firstBefore);
    EXPECT_EQ(s.time, 0.0);
    EXPECT_EQ(s.gravity, (std::vector<float>{0.0f, -9.81f, 0.0f}));
    EXPECT_EQ(s.cloudPoints, (std::vector<float>{0, 1, 0, 2, -1, 5, 1, 3, 0.5f, 0, 0, 3, 5, 5, 5, 1, 0.5f, 1}));
    EXPECT_EQ(s.cloudPointPlaneIndices, (std::vector<int>{0, 0, 1, 1, -1, 5}));
    EXPECT_EQ(s.cloudPointMaxParallax, (std::vector<float>{0.5f, 0.0f, 1.0f, 2.0f, 3.0f, 1.0f}));
    EXPECT_EQ(s.knnDistMean, 0.05);
    // Ids 10, 11 and 10: two distinct, the unreported plane's included.
    EXPECT_EQ(s.cntPlaneIds, 2);
    EXPECT_EQ(s.cntPointsValid, 1);
    EXPECT_EQ(s.cntPointsInitialized, 2);
    EXPECT_EQ(s.cntPointsValidParallax, 3);
    EXPECT_EQ(s.cntPointsValidMeasurements, 4);
    EXPECT_EQ(s.cntPointsValidInBB, 5);
    EXPECT_EQ(s.cntPointsTotal, 6);
    EXPECT_FALSE(s.testValid);
    EXPECT_EQ(s.groundTruthDist, 0.0);
    EXPECT_EQ(s.groundTruthCoverage, 0.0);
    EXPECT_EQ(s.groundTruthDistThresh, 0.0);
    EXPECT_EQ(s.groundTruthCoverageThresh, 0.0);
    // What no producer fills keeps its value.
    EXPECT_EQ(s.groundTruthInlierRatio, 5.0);
    EXPECT_EQ(s.sceneTitle, "kept");
    EXPECT_EQ(s.frameNbr, 8);

    // The reported planes, in order, with the hulls of the hull list (one per plane).
    ASSERT_EQ(s.planes.size(), 2u);
    const stats::PlaneStat& a = s.planes[0];
    EXPECT_EQ(a.id, 10);
    EXPECT_EQ(a.type, 4);
    EXPECT_EQ(a.axisZ.y, 1.0f);
    EXPECT_EQ(a.axisX.x, 1.0f);
    EXPECT_EQ(a.axisY.y, 1.0f);
    EXPECT_EQ(a.extensionX, (std::vector<float>{-0.5f, 0.75f}));
    EXPECT_EQ(a.extensionY, (std::vector<float>{-1.0f, 1.5f}));
    EXPECT_EQ(a.confidence, 0.75);
    EXPECT_EQ(a.distMaxVert, 0.125);
    EXPECT_EQ(a.distMaxHoriz, 0.25);
    EXPECT_EQ(a.distMeanInliers, 0.0);
    EXPECT_TRUE(a.points.empty());
    ASSERT_EQ(a.hullPoints.size(), 3u);
    EXPECT_EQ(a.hullPoints[2].x, 101.0f);
    ASSERT_EQ(a.hullPointsUVs.size(), 3u);
    EXPECT_EQ(a.hullPointsUVs[1].x, 100.0f);
    EXPECT_EQ(a.hullPointsUVs[1].y, 1.0f);
    EXPECT_EQ(a.hullPointsUVs[1].level, 0);
    EXPECT_EQ(s.planes[1].center.z, 1.0f);
    EXPECT_EQ(s.planes[1].hullPoints[0].x, 300.0f);
}

TEST(PlaneStatisticsTest, PointStatisticsEqualTheValuesWorkedOutByHand) {
    struct Case {
        const char* name;
        std::vector<int> indices;
        std::vector<float> parallax;
        double distMean;
        double inlierRatio;
    };
    const Case cases[] = {
        // Valid: p0, p2, p3, p4, p5. Distances: p0 |y| = 1 to plane 0; p2 |0.5 - 1| and p3 |3 - 1|
        // to plane 1; p5's plane position 5 has no plane. On a plane: p0, p2, p3, p5 of 5.
        {"parallax per point", {0, 0, 1, 1, -1, 5}, {0.5f, 0.0f, 1.0f, 2.0f, 3.0f, 1.0f}, (1 + 0.5 + 2) / 3.0, 4 / 5.0},
        // Without one parallax per point every point counts: p1 adds |-1| to plane 0.
        {"parallax list of another length", {0, 0, 1, 1, -1, 5}, {1.0f}, (1 + 1 + 0.5 + 2) / 4.0, 5 / 6.0},
        {"no point on a plane", {-1, -1, -1, -1, -1, -1}, {}, 0, 0},
        {"no valid point", {0, 0, 1, 1, -1, 5}, {0, 0, 0, 0, 0, -1}, 0, 0},
        {"indices of another length than the cloud", {0, 0, 1}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        InternalStats stats;
        addEntries(stats, 1);
        PlaneDetectionResult detection = fixture();
        detection.pointPlaneIndices = c.indices;
        detection.pointMaxParallax = c.parallax;
        updatePlanesStatistics(stats, 0, detection);
        const stats::PlanesStat& s = stats.pointCloudEvolution[0].planesStats;
        EXPECT_EQ(s.distMeanInliers, c.distMean) << c.name;
        EXPECT_EQ(s.inlierRatio, c.inlierRatio) << c.name;
    }

    // Without planes there is nothing to measure.
    InternalStats stats;
    addEntries(stats, 1);
    PlaneDetectionResult detection = fixture();
    for (Plane& plane : detection.planes) plane.reported = false;
    updatePlanesStatistics(stats, 0, detection);
    EXPECT_TRUE(stats.pointCloudEvolution[0].planesStats.planes.empty());
    EXPECT_EQ(stats.pointCloudEvolution[0].planesStats.inlierRatio, 0.0);
    EXPECT_EQ(stats.pointCloudEvolution[0].planesStats.cntPlaneIds, 2);
}

TEST(PlaneStatisticsTest, PlanesTakeTheirOwnHullWhenTheHullListDoesNotMatch) {
    PlaneDetectionResult detection = fixture();
    detection.hulls = {hullOf(1000), hullOf(2000), hullOf(3000)};
    stats::PlanesStat s;
    s.planes.resize(4);
    rebuildPlaneStats(s, detection);
    ASSERT_EQ(s.planes.size(), 2u);
    EXPECT_EQ(s.planes[0].hullPoints[0].x, 1000.0f);
    EXPECT_EQ(s.planes[1].hullPoints[0].x, 3000.0f);
    EXPECT_EQ(s.planes[1].hullPointsUVs[0].x, 3000.0f);

    detection.hulls.pop_back();
    rebuildPlaneStats(s, detection);
    ASSERT_EQ(s.planes.size(), 2u);
    EXPECT_EQ(s.planes[0].hullPoints[0].x, 100.0f);
    EXPECT_EQ(s.planes[1].hullPoints[0].x, 300.0f);
}

TEST(PlaneStatisticsTest, ClearingLeavesNoPlanesAndZeroCounts) {
    InternalStats stats;
    addEntries(stats, 1);
    updatePlanesStatistics(stats, -1, fixture());
    clearPlanesStatistics(stats, -1);
    const stats::PlanesStat& s = stats.pointCloudEvolution[0].planesStats;
    EXPECT_EQ(s.time, -1.0);
    EXPECT_EQ(s.gravity, (std::vector<float>{0, 0, 0}));
    EXPECT_TRUE(s.planes.empty());
    EXPECT_TRUE(s.cloudPoints.empty());
    EXPECT_TRUE(s.cloudPointPlaneIndices.empty());
    EXPECT_TRUE(s.cloudPointMaxParallax.empty());
    EXPECT_EQ(s.knnDistMean, 0.0);
    EXPECT_EQ(s.inlierRatio, 0.0);
    EXPECT_EQ(s.distMeanInliers, 0.0);
    for (int count : {s.cntPointsValid, s.cntPointsInitialized, s.cntPointsValidParallax, s.cntPointsValidMeasurements,
                      s.cntPointsValidInBB, s.cntPointsTotal, s.cntPlaneIds})
        EXPECT_EQ(count, 0);
}

TEST(PlaneStatisticsTest, WritesNothingWithoutTheSelectedEntry) {
    InternalStats empty;
    updatePlanesStatistics(empty, -1, fixture());
    clearPlanesStatistics(empty, 0);
    updatePlanePointStatistics(empty, -1);
    EXPECT_TRUE(empty.pointCloudEvolution.empty());

    InternalStats stats;
    addEntries(stats, 2);
    const std::string before = testing::describe(testing::storedForm(stats.pointCloudEvolution[1]));
    updatePlanesStatistics(stats, 2, fixture());
    updatePlanesStatistics(stats, 0, fixture());
    EXPECT_EQ(stats.pointCloudEvolution[0].planesStats.planes.size(), 2u);
    EXPECT_EQ(testing::describe(testing::storedForm(stats.pointCloudEvolution[1])), before);
}

// The point statistics read only the entry's own lists, so they can be run again on their own.
TEST(PlaneStatisticsTest, PointStatisticsRunOnTheEntryAlone) {
    InternalStats stats;
    addEntries(stats, 1);
    updatePlanesStatistics(stats, 0, fixture());
    stats::PlanesStat& s = stats.pointCloudEvolution[0].planesStats;
    s.cloudPointMaxParallax.clear();
    s.cloudPointPlaneIndices = {1, -1, -1, -1, -1, -1};  // p0 (0, 1, 0) against plane 1: |0 - 1|
    updatePlanePointStatistics(stats, -1);
    EXPECT_EQ(s.distMeanInliers, 1.0);
    EXPECT_EQ(s.inlierRatio, 1 / 6.0);

    s.cloudPoints.pop_back();  // the indices no longer match the cloud
    updatePlanePointStatistics(stats, 0);
    EXPECT_EQ(s.distMeanInliers, 0.0);
    EXPECT_EQ(s.inlierRatio, 0.0);
}

}  // namespace
}  // namespace ostrel
