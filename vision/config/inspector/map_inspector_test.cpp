#include "vision/config/inspector/map_inspector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sdk/foundation/logger.h"

namespace ostrel {
namespace {

using norvaso::common_code::Logger;

CameraModel_<float> pinhole() {
    CameraModel_<float> camera;
    camera.setupCameraWithParams(100, 80, {100.0f, 100.0f, 50.0f, 40.0f}, DistortionMode::None);
    return camera;
}

KeyFrame keyFrameAt(const TooN::Vector<3, float>& translation, int frameId) {
    KeyFrame keyFrame;
    keyFrame.setCameraModel(pinhole());
    keyFrame.setCamFromWorld(TooN::SE3<float>(TooN::SO3<float>(), translation));
    keyFrame->frameId = frameId;
    return keyFrame;
}

MapPoint pointAt(float x, float y, float z, float scale, int sourceLevel) {
    MapPoint point;
    point.setWorldPos(TooN::makeVector(x, y, z));
    point.setScale(scale);
    point->sourceLevel = sourceLevel;
    return point;
}

Measurement measured(float x, float y, int level) {
    Measurement m;
    m.rootPos = TooN::makeVector(x, y);
    m.level = level;
    return m;
}

// Four key frames (B shifted by 0.2 along x, the others at the origin) and five points with
// residuals worked out by hand (camera fx = fy = 100, principal point (50, 40)):
//   A: p0 (1, 0), p1 (0, 2), p2 (0, 0);  B: p0 (3, 4), p1 (0, 0) at level 7 (no such level);
//   C: p0 (0, 0);  D: p3 (0, 0).  p4 has no measurement; its source level 9 does not exist.
// Sum of squares 30 over 14 values; residuals 0 (ten times), 1, 2, 3 and 4.
struct SmallMap {
    Map map;
    std::vector<KeyFrame> frames;
    std::vector<MapPoint> points;

    SmallMap() {
        frames = {keyFrameAt(TooN::makeVector(0.0f, 0.0f, 0.0f), 10), keyFrameAt(TooN::makeVector(0.2f, 0.0f, 0.0f), 11),
                  keyFrameAt(TooN::makeVector(0.0f, 0.0f, 0.0f), 12), keyFrameAt(TooN::makeVector(0.0f, 0.0f, 0.0f), 13)};
        for (const KeyFrame& frame : frames) map.addKeyFrame(frame);
        points = {pointAt(0.0f, 0.0f, 2.0f, 2.5f, 0), pointAt(0.2f, 0.4f, 2.0f, 3.0f, 1),
                  pointAt(-0.4f, 0.0f, 4.0f, 10.0f, 1), pointAt(0.0f, 0.0f, 1.0f, 4.0f, 2),
                  pointAt(1.0f, 1.0f, 1.0f, 4.0f, 9)};
        points[3].setColor(0.5f, 0.25f, 0.125f, 1.0f);
        points[1]->maxParallax = 0.75f;
        points[2]->isInitialized = false;
        map.addPoints(points);
        const auto& [a, b, c, d] = std::tie(frames[0], frames[1], frames[2], frames[3]);
        map.addMeasurements({{a, points[0], measured(51, 40, 0)},
                             {a, points[1], measured(60, 62, 1)},
                             {a, points[2], measured(40, 40, 3)},
                             {b, points[0], measured(57, 44, 2)},
                             {b, points[1], measured(70, 60, 7)},
                             {c, points[0], measured(50, 40, 0)},
                             {d, points[3], measured(50, 40, 0)}});
    }
};

TEST(MapInspectorTest, InternalStatsOfSmallMap) {
    SmallMap small;
    InternalStats stats;
    stats::PointCloudEvolutionEntry::_points3d.clear();
    const std::vector<int> selectedIds = {small.frames[0].index, small.frames[2].index};
    MapInspector inspector(small.map, stats, selectedIds);

    ASSERT_EQ(stats.pointCloudEvolution.size(), 1u);
    const stats::PointCloudEvolutionEntry& entry = stats.pointCloudEvolution[0];
    EXPECT_EQ(entry.numberOfPoints, 5);
    EXPECT_DOUBLE_EQ(entry.rmse, std::sqrt(30.0 / 14.0));
    EXPECT_EQ(entry.histogramMeasurements, (std::vector<int>{0, 2, 1, 1, 0}));
    // Bins of width 0.4 from 0: 1 -> 2, 2 -> 5, 3 -> 7, the largest (4) -> 9.
    EXPECT_EQ(entry.histogramReprojError, (std::vector<int>{10, 0, 1, 0, 0, 1, 0, 1, 0, 1}));

    // The points measured, in the map's order: p0 (3 key frames, no colour: green), p1 (2: red),
    // p2 (1: black), p3 (its own colour). p4 has no measurement and is not visited.
    ASSERT_EQ(stats::PointCloudEvolutionEntry::_points3d.size(), 4u);
    EXPECT_FLOAT_EQ(stats::PointCloudEvolutionEntry::_points3d[2].x, -0.4f);
    EXPECT_EQ(entry.pointColors, (std::vector<std::vector<float>>{
                                     {0, 1, 0, 1}, {1, 0, 0, 1}, {0, 0, 0, 1}, {0.5f, 0.25f, 0.125f, 1}}));
    EXPECT_EQ(entry.pointScales, (std::vector<float>{6, 3, 10, 4}));
    EXPECT_EQ(entry.pointMeasurementCounts, (std::vector<std::uint16_t>{3, 2, 1, 1}));
    EXPECT_EQ(entry.pointMaxParallax, (std::vector<float>{0, 0.75f, 0, 0}));
    EXPECT_EQ(entry.pointInitialized, (std::vector<bool>{true, true, false, true}));

    ASSERT_EQ(entry.keyFrameStats.size(), 4u);
    struct Expected {
        int index;
        bool selected;
        double reprojError;
        int nMeasurements;
        std::vector<int> levels;
    };
    const Expected expected[] = {{10, true, 3, 3, {1, 1, 0, 1}},
                                 {11, false, 7, 2, {0, 0, 1, 0}},
                                 {12, true, 0, 1, {1, 0, 0, 0}},
                                 {13, false, 0, 1, {1, 0, 0, 0}}};
    for (std::size_t i = 0; i < 4; ++i) {
        const stats::KeyFrameStat& stat = entry.keyFrameStats[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(stat.index, expected[i].index);
        EXPECT_EQ(stat.selected, expected[i].selected);
        EXPECT_NEAR(stat.reprojError, expected[i].reprojError, 1e-5);
        EXPECT_EQ(stat.nMeasurements, expected[i].nMeasurements);
        EXPECT_EQ(stat.histogramLevel, expected[i].levels);
        EXPECT_FLOAT_EQ(stat.projectionCenter.x, 50.0f);
        EXPECT_FLOAT_EQ(stat.projectionCenter.y, 40.0f);
        EXPECT_DOUBLE_EQ(stat.fov, small.frames[i]->cameraModel.angle);
    }
    EXPECT_EQ(entry.keyFrameStats[1].pose, (std::vector<double>{0.2f, 0, 0, 1, 0, 0, 0}));
}

TEST(MapInspectorTest, PoseQuaternionOfRotatedKeyFrame) {
    Map map;
    KeyFrame frame = keyFrameAt(TooN::makeVector(1.0f, 2.0f, 3.0f), 1);
    // A half turn about y: quaternion (0, 0, 1, 0) up to sign; a quarter turn about z: (c, 0, 0, c).
    frame.setCamFromWorld(TooN::SE3<float>(TooN::SO3<float>(TooN::makeVector(0.0f, 0.0f, float(M_PI / 2))),
                                           TooN::makeVector(1.0f, 2.0f, 3.0f)));
    MapPoint point = pointAt(0, 0, 2, 5, 0);
    map.addKeyFrame(frame);
    map.addPoints({point});
    map.addMeasurements({{frame, point, measured(0, 0, 0)}});
    InternalStats stats;
    MapInspector inspector(map, stats, {});
    const std::vector<double>& pose = stats.pointCloudEvolution.at(0).keyFrameStats.at(0).pose;
    ASSERT_EQ(pose.size(), 7u);
    const double c = std::sqrt(0.5);
    const double expected[] = {1, 2, 3, c, 0, 0, c};
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(pose[i], expected[i], 1e-6) << i;
}

TEST(MapInspectorTest, CalculateStatsOfSmallMap) {
    SmallMap small;
    MapInspector inspector(small.map);
    EXPECT_EQ(inspector.numMapPoints, 5);
    EXPECT_EQ(inspector.numKeyFrames, 4);
    EXPECT_DOUBLE_EQ(inspector.rmse, std::sqrt(30.0 / 14.0));
    ASSERT_EQ(inspector.residualHistogram.size(), 10u);
    const double counts[] = {10, 0, 1, 0, 0, 1, 0, 1, 0, 1};
    for (int i = 0; i < 10; ++i) {
        EXPECT_NEAR(inspector.residualHistogram[i].x, 0.4 * i, 1e-12) << i;
        EXPECT_EQ(inspector.residualHistogram[i].y, counts[i]) << i;
    }
    EXPECT_EQ(inspector.measurementHistogram, (std::vector<int>{0, 2, 1, 1, 0}));
    // Source levels 0, 1, 1, 2; level 9 is left out.
    EXPECT_EQ(inspector.levelHistogram, (std::vector<int>{1, 2, 1, 0}));

    ASSERT_EQ(inspector.keyFrameReports.size(), 4u);
    struct Expected {
        double max, min, median, mean;
        int n;
    };
    const Expected expected[] = {{2, 0, 0, 0.5, 3}, {4, 0, 1.5, 1.75, 2}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}};
    for (std::size_t i = 0; i < 4; ++i) {
        const KeyFrameResidualReport& r = inspector.keyFrameReports[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.index, small.frames[i].index);
        EXPECT_NEAR(r.max, expected[i].max, 1e-5);
        EXPECT_NEAR(r.min, expected[i].min, 1e-5);
        EXPECT_NEAR(r.median, expected[i].median, 1e-5);
        EXPECT_NEAR(r.mean, expected[i].mean, 1e-5);
        EXPECT_EQ(r.nMeasurements, expected[i].n);
        EXPECT_DOUBLE_EQ(r.cx, 50);
        EXPECT_DOUBLE_EQ(r.cy, 40);
    }
    EXPECT_NEAR(MapInspector::calculateGlobalErrorReproj(small.map), 30.0, 1e-4);
}

// Every residual equal: all of them in bin 0, never an index made from 0 / 0.
TEST(MapInspectorTest, EqualResidualsFallIntoBinZero) {
    Map map;
    KeyFrame frame = keyFrameAt(TooN::makeVector(0.0f, 0.0f, 0.0f), 1);
    MapPoint a = pointAt(0, 0, 2, 5, 0), b = pointAt(0.1f, 0, 1, 5, 0);
    map.addKeyFrame(frame);
    map.addPoints({a, b});
    map.addMeasurements({{frame, a, measured(52, 42, 0)}, {frame, b, measured(62, 42, 0)}});
    InternalStats stats;
    MapInspector fromStats(map, stats, {});
    EXPECT_EQ(stats.pointCloudEvolution.at(0).histogramReprojError, (std::vector<int>{4, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    MapInspector inspector(map);
    ASSERT_EQ(inspector.residualHistogram.size(), 10u);
    for (const auto& bin : inspector.residualHistogram) EXPECT_EQ(bin.x, 0.0);
    EXPECT_EQ(inspector.residualHistogram[0].y, 4.0);
}

// A stored map may hold measurements of key frames missing from its key-frame list: a point
// measured by more key frames than the histogram has bins is left out of it. A bad point is not
// visited, but its measurements still count for the key frame; the global error leaves it out.
TEST(MapInspectorTest, CountsBeyondHistogramAndBadPoints) {
    Map map;
    KeyFrame listed = keyFrameAt(TooN::makeVector(0.0f, 0.0f, 0.0f), 1);
    KeyFrame unlisted = keyFrameAt(TooN::makeVector(0.0f, 0.0f, 0.0f), 2);
    MapPoint twice = pointAt(0, 0, 2, 5, 0), bad = pointAt(0, 0, 1, 5, 0);
    bad->bad = true;
    map.addKeyFrame(listed);
    map.addPoints({twice, bad});
    map.addMeasurements({{listed, twice, measured(50, 40, 0)},
                         {unlisted, twice, measured(50, 40, 0)},
                         {listed, bad, measured(53, 44, 0)}});
    InternalStats stats;
    MapInspector fromStats(map, stats, {});
    const stats::PointCloudEvolutionEntry& entry = stats.pointCloudEvolution.at(0);
    EXPECT_EQ(entry.histogramMeasurements, (std::vector<int>{0, 0}));
    EXPECT_EQ(entry.pointMeasurementCounts, (std::vector<std::uint16_t>{2}));
    ASSERT_EQ(entry.keyFrameStats.size(), 1u);
    EXPECT_EQ(entry.keyFrameStats[0].nMeasurements, 2);
    EXPECT_NEAR(entry.keyFrameStats[0].reprojError, 7.0, 1e-5);

    MapInspector inspector(map);
    EXPECT_EQ(inspector.measurementHistogram, (std::vector<int>{0, 1}));
    EXPECT_NEAR(MapInspector::calculateGlobalErrorReproj(map), 0.0, 1e-6);
}

TEST(MapInspectorTest, MapWithoutKeyFrames) {
    Map map;
    map.addPoints({pointAt(0, 0, 1, 5, 0), pointAt(0, 0, 2, 5, 0)});
    InternalStats stats;
    MapInspector fromStats(map, stats, {1, 2});
    ASSERT_EQ(stats.pointCloudEvolution.size(), 1u);
    const stats::PointCloudEvolutionEntry& entry = stats.pointCloudEvolution[0];
    EXPECT_EQ(entry.numberOfPoints, 2);
    EXPECT_TRUE(std::isnan(entry.rmse));
    EXPECT_TRUE(entry.histogramMeasurements.empty());
    EXPECT_TRUE(entry.histogramReprojError.empty());
    EXPECT_TRUE(entry.keyFrameStats.empty());
    EXPECT_TRUE(entry.pointColors.empty());

    MapInspector inspector(map);
    EXPECT_TRUE(std::isnan(inspector.rmse));
    EXPECT_TRUE(inspector.residualHistogram.empty());
    EXPECT_EQ(inspector.measurementHistogram, (std::vector<int>{0}));
    EXPECT_TRUE(inspector.keyFrameReports.empty());
    EXPECT_EQ(MapInspector::calculateGlobalErrorReproj(map), 0.0);
}

// The point lies behind the camera: its mirrored projection (40, 20) is compared.
TEST(MapInspectorTest, ResidualOfPointBehindCamera) {
    const KeyFrame frame = keyFrameAt(TooN::makeVector(0.0f, 0.0f, 0.0f), 1);
    const TooN::Vector<2, float> r =
        MapInspector::calculateResidual(pointAt(0.2f, 0.4f, -2.0f, 5, 0), frame, measured(50, 40, 0));
    EXPECT_FLOAT_EQ(r[0], 10.0f);
    EXPECT_FLOAT_EQ(r[1], 20.0f);
}

TEST(MapInspectorTest, ReportOfSmallMap) {
    SmallMap small;
    Logger::setParams(Logger::getParams() & ~Logger::kDecorated);
    MapInspector inspector(small.map);
    for (KeyFrameResidualReport& r : inspector.keyFrameReports) {
        r.index -= small.frames[0].index;  // handle indices depend on the tests run before
        r.fov = 60;
    }
    const std::string expected =
        "KeyFrames : 4\n\nMapPoints : 5\n\nScene RMSE : 1.46385\n\n"
        "Index \t nMeasurements \t source points \t min \t\t\t median \t mean \t\t max \t\t fov \t\t cx \t\t cy\n"
        "0 \t\t 3 \t\t\t 0 \t 0 \t 0.5 \t 2 \t 60 \t 50 \t 40\n"
        "1 \t\t 2 \t\t\t 0 \t 1.5 \t 1.75 \t 4 \t 60 \t 50 \t 40\n"
        "2 \t\t 1 \t\t\t 0 \t 0 \t 0 \t 0 \t 60 \t 50 \t 40\n"
        "3 \t\t 1 \t\t\t 0 \t 0 \t 0 \t 0 \t 60 \t 50 \t 40\n"
        "\nHistogram of reprojection errors\n"
        "0.000000 0.400000 0.800000 1.200000 1.600000 2.000000 2.400000 2.800000 3.200000 3.600000 \n"
        "10.000000 0.000000 1.000000 0.000000 0.000000 1.000000 0.000000 1.000000 0.000000 1.000000 \n"
        "\n\n"
        "Histogram of measurements\n0 : 0\n1 : 2\n2 : 1\n3 : 1\n4 : 0\n\n\n"
        "Histogram of levels\n0 : 20\n1 : 40\n2 : 20\n3 : 0\n";
    EXPECT_EQ(inspector.printReport(), expected);
    EXPECT_NE(Logger::getParams() & Logger::kDecorated, 0u);
}

// An empty map reports 0 per level, not a division by zero.
TEST(MapInspectorTest, ReportOfEmptyMap) {
    Map map;
    MapInspector inspector(map);
    const std::string report = inspector.printReport();
    EXPECT_NE(report.find("Scene RMSE : nan\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Histogram of levels\n0 : 0\n1 : 0\n2 : 0\n3 : 0\n"), std::string::npos) << report;
}

}  // namespace
}  // namespace ostrel
