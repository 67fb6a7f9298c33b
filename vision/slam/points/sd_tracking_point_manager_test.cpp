#include "vision/slam/points/sd_tracking_point_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "vision/map/container/map_access.h"
#include "vision/slam/points/points_testing.h"

namespace ostrel {
namespace {

using testing::keyFrameAt;
using testing::measurement;
using testing::poseAt;

std::shared_ptr<SDTrackingPoint> listedPointOf(SDTrackingPointManager& manager, const MapPoint& point) {
    const auto listed = manager.copyLocalTrackingPoints();
    const auto found = std::find_if(listed.begin(), listed.end(), [&](const std::shared_ptr<SDTrackingPoint>& p) {
        return p->mapPointData.lock() == point.sharedRecord();
    });
    return found == listed.end() ? nullptr : *found;
}

std::set<std::int32_t> indicesOf(const s_set<KeyFrame>& keyFrames) {
    std::set<std::int32_t> indices;
    for (const KeyFrame& k : keyFrames) indices.insert(k.index);
    return indices;
}

// Three key frames at known, differently turned poses and four points: a measured by all three
// (levels 0, 1, 2), b by the first two, c by the third only, d by the first only, with the
// responses 40, 80, 20 and 10.
class ThreeKeyFrameMap : public ::testing::Test {
protected:
    void SetUp() override {
        rotations = {TooN::makeVector(0.0f, 0.0f, 0.0f), TooN::makeVector(0.0f, 0.1f, 0.0f),
                     TooN::makeVector(0.05f, -0.1f, 0.2f)};
        centres = {TooN::makeVector(0.0f, 0.0f, 0.0f), TooN::makeVector(0.5f, 0.0f, 0.0f),
                   TooN::makeVector(1.0f, 0.2f, -0.1f)};
        for (int k = 0; k < 3; ++k) {
            frames.push_back(keyFrameAt(poseAt(centres[k], rotations[k])));
            map.addKeyFrame(frames.back());
        }
        const float responses[] = {40.0f, 80.0f, 20.0f, 10.0f};
        for (int p = 0; p < 4; ++p) {
            points.emplace_back();
            points[p].setWorldPos(TooN::makeVector(0.1f * p, -0.2f, 3.0f));
            points[p].initialize(p == 2 ? 3 : 1, responses[p]);
            points[p].setNormalVector(TooN::makeVector(0.0f, 0.0f, -1.0f));
        }
        map.addPoints(points);
        map.addMeasurements({{frames[0], points[0], measurement(0, 1, 10.0f)},
                             {frames[1], points[0], measurement(1, 2, 20.0f)},
                             {frames[2], points[0], measurement(2, 3, 30.0f)},
                             {frames[0], points[1], measurement(0)},
                             {frames[1], points[1], measurement(0)},
                             {frames[2], points[2], measurement(3)},
                             {frames[0], points[3], measurement(0)}});
    }

    // A fourth key frame that also measures point a: it changes every key-frame set.
    void addFourthKeyFrame() {
        MapWriter writer(map);
        KeyFrame fourth = keyFrameAt(poseAt(TooN::makeVector(0.2f, 0.0f, 0.0f)));
        writer.addKeyFrame(fourth);
        writer.addMeasurements({{fourth, points[0], measurement(1)}});
    }

    Map map;
    std::vector<TooN::Vector<3, float>> rotations, centres;
    std::vector<KeyFrame> frames;
    std::vector<MapPoint> points;
};

TEST_F(ThreeKeyFrameMap, PointMeasuredThriceIsListedOnceWithItsThreeCameras) {
    SDTrackingPointManager manager(map);
    manager.updateToTrackingPointsOfFullMap();
    ASSERT_EQ(manager.copyLocalTrackingPoints().size(), 4u);
    const auto a = listedPointOf(manager, points[0]);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->measDescriptors.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const DescriptorWithWorldPos& d = a->measDescriptors[k];
        // In key-frame order; the camera centre is the point its pose takes to the origin, and
        // the rotation of R^T = exp(-w) is -w.
        EXPECT_EQ(d.descriptor, std::vector<unsigned char>(32, static_cast<unsigned char>(k + 1)));
        EXPECT_EQ(d.level, k);
        EXPECT_EQ(d.angle, 10.0f * (k + 1));
        const TooN::Vector<3, float> atOrigin = frames[k].getCamFromWorld() * d.worldPos;
        EXPECT_LT(TooN::norm(atOrigin), 1e-6f);
        EXPECT_LT(TooN::norm(d.worldPos - centres[k]), 1e-6f);
        EXPECT_LT(TooN::norm(d.rotation + rotations[k]), 1e-6f);
    }
    // The seeds of a new point come from its map point.
    EXPECT_EQ(a->sceneLevel, 1);
    EXPECT_EQ(a->interestPoint.response, 40.0);
    EXPECT_EQ(a->normal, TooN::makeVector(0.0f, 0.0f, -1.0f));
    EXPECT_EQ(a->worldPos, points[0].getWorldPos());
    EXPECT_EQ(a->camDerivs, frames[0]->cameraModel.model2D.getCameraDerivs());
    EXPECT_EQ(listedPointOf(manager, points[2])->sceneLevel, 3);
}

TEST_F(ThreeKeyFrameMap, StrengthIsTheResponseOverTheLargestResponse) {
    SDTrackingPointManager manager(map);
    manager.updateToTrackingPointsOfFullMap();
    const double expected[] = {0.5, 1.0, 0.25, 0.125};
    for (int p = 0; p < 4; ++p) EXPECT_EQ(listedPointOf(manager, points[p])->scoreStrength, expected[p]) << p;
}

TEST_F(ThreeKeyFrameMap, CountersSurviveARebuildAndOnlyTheMapsFieldsAreRewritten) {
    SDTrackingPointManager manager(map);
    manager.updateToTrackingPointsOfFullMap();
    const auto a = manager.getTrackingPointForMapPoint(points[0]);
    ASSERT_NE(a, nullptr);
    a->trackingCount = 7;
    a->inlierCount = 3;
    a->scoreTrackingCount = 0.175;
    a->sceneLevel = 0;
    points[0]->isInitialized = false;
    points[0].setWorldPos(TooN::makeVector(5.0f, 5.0f, 5.0f));

    addFourthKeyFrame();
    manager.updateToTrackingPointsOfFullMap();
    EXPECT_EQ(manager.getTrackingPointForMapPoint(points[0]), a) << "one tracking point per map point";
    EXPECT_EQ(listedPointOf(manager, points[0]), a);
    EXPECT_EQ(a->trackingCount, 7);
    EXPECT_EQ(a->inlierCount, 3);
    EXPECT_EQ(a->scoreTrackingCount, 0.175);
    EXPECT_EQ(a->sceneLevel, 0) << "seeded only when made";
    EXPECT_FALSE(a->mapPointInitialized);
    EXPECT_EQ(a->worldPos, TooN::makeVector(5.0f, 5.0f, 5.0f));
    EXPECT_EQ(a->measDescriptors.size(), 4u) << "the descriptors are gathered afresh";
}

TEST_F(ThreeKeyFrameMap, BadPointLeavesTheCacheAtTheNextRebuildAfterAnInlierPointedAtIt) {
    SDTrackingPointManager manager(map);
    manager.updateToTrackingPointsOfFullMap();
    manager.getTrackingPointForMapPoint(points[1])->isInlier = true;
    points[1]->bad = true;
    // The union changes (a fourth key frame), so the refresh rebuilds and drops the bad point.
    addFourthKeyFrame();
    manager.updateLocalTrackingPoints(frames[0].getCamFromWorld());
    EXPECT_EQ(manager.getTrackingPointForMapPoint(points[1]), nullptr);
    EXPECT_EQ(listedPointOf(manager, points[1]), nullptr);
    EXPECT_FALSE(manager.badPointsSeen);
    EXPECT_NE(manager.getTrackingPointForMapPoint(points[0]), nullptr);
}

TEST_F(ThreeKeyFrameMap, BadPointLeavesTheCacheAtCleanup) {
    SDTrackingPointManager manager(map);
    manager.updateToTrackingPointsOfFullMap();
    const auto d = manager.getTrackingPointForMapPoint(points[3]);
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->isMapPointBad());
    points[3]->bad = true;
    manager.badPointsSeen = true;
    manager.cleanupCachedMapPoints();
    EXPECT_EQ(manager.getTrackingPointForMapPoint(points[3]), nullptr);
    EXPECT_FALSE(manager.badPointsSeen);
    EXPECT_EQ(manager.trackingPointCache.size(), 3u);
    EXPECT_FALSE(d->isMapPointBad()) << "the map still holds the record";
}

TEST_F(ThreeKeyFrameMap, UnknownMapPointHasNoTrackingPoint) {
    SDTrackingPointManager manager(map);
    manager.updateToTrackingPointsOfFullMap();
    EXPECT_EQ(manager.getTrackingPointForMapPoint(MapPoint()), nullptr);
    EXPECT_EQ(manager.getTrackingPointForMapPoint(MapPoint(nullptr)), nullptr);
    EXPECT_EQ(manager.getTrackingPointForMapPoint(MapPoint(points[0].sharedRecord())),
              manager.getTrackingPointForMapPoint(points[0]))
        << "found by its record, whatever the handle";
}

TEST_F(ThreeKeyFrameMap, ResetClearsTheTrackingStateAndKeepsTheStrength) {
    SDTrackingPointManager manager(map);
    manager.updateToTrackingPointsOfFullMap();
    SDTrackingPoint& a = *manager.getTrackingPointForMapPoint(points[0]);
    a.inlierCount = a.outlierCount = 4;
    a.covError = TooN::makeVector(1.0f, 2.0f);
    a.isInlier = a.found = a.keepForMapping = a.trackedByKLT = true;
    a.scoreCloseToBoundary = a.scoreTrackingCount = a.scoreTracking = a.scoreDistribution = a.scoreReprojError = 0.5;
    a.trackingCount = a.trackingRegressionCount = 9;
    a.trackingConfidence = 0.9;
    a.sceneLevel = 3;
    points[0].initialize(2, 55.0f);

    manager.resetAllTrackingPoints();
    EXPECT_EQ(a.inlierCount, 0);
    EXPECT_EQ(a.outlierCount, 0);
    EXPECT_EQ(a.covError, TooN::makeVector(0.0f, 0.0f));
    EXPECT_FALSE(a.isInlier || a.found || a.keepForMapping || a.trackedByKLT);
    for (const double score : {a.scoreCloseToBoundary, a.scoreTrackingCount, a.scoreTracking, a.scoreDistribution,
                               a.scoreReprojError, a.trackingConfidence})
        EXPECT_EQ(score, 0.0);
    EXPECT_EQ(a.trackingCount, 0);
    EXPECT_EQ(a.trackingRegressionCount, 0);
    EXPECT_EQ(a.scoreStrength, 0.5);
    EXPECT_EQ(a.sceneLevel, 2) << "reloaded from the map point";
    EXPECT_EQ(a.interestPoint.response, 55.0);
}

TEST(SDTrackingPointManager, NoLocalKeyFrameGivesAnEmptyList) {
    Map empty;
    SDTrackingPointManager manager(empty);
    EXPECT_EQ(manager.trackMode, 0);
    manager.updateLocalTrackingPoints(poseAt(TooN::makeVector(1.0f, 2.0f, 3.0f)));
    manager.updateToTrackingPointsOfFullMap();
    manager.updateLocalTrackingPointsInternal();
    EXPECT_TRUE(manager.localKeyFrames.empty());
    EXPECT_TRUE(manager.copyLocalTrackingPoints().empty());
    EXPECT_TRUE(manager.trackingPointCache.empty());
}

TEST(SDTrackingPointManager, KeyFramesTheMapNoLongerMeasuresArePassedOver) {
    Map map;
    KeyFrame kept = keyFrameAt(poseAt(TooN::Zeros)), removed = keyFrameAt(poseAt(TooN::Zeros));
    MapPoint point, lost;
    map.addKeyFrame(kept);
    map.addKeyFrame(removed);
    map.addPoints({point, lost});
    map.addMeasurements({{kept, point, measurement(0)}, {removed, lost, measurement(0)}});
    SDTrackingPointManager manager(map);
    manager.updateToTrackingPointsOfFullMap();
    map.removeKeyFrame(removed, 1);
    // `removed` stays in localKeyFrames until the set changes; a rebuild must not trip on it.
    manager.updateLocalTrackingPointsInternal();
    ASSERT_EQ(manager.copyLocalTrackingPoints().size(), 1u);
    EXPECT_EQ(manager.copyLocalTrackingPoints()[0], manager.getTrackingPointForMapPoint(point));
}

// Twelve key frames one unit apart along x, all looking along z. Each measures three points of
// its own; key frames 9, 10 and 11 also share two points.
class TwelveKeyFrameMap : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<MeasurementTuple> measurements;
        for (int k = 0; k < 12; ++k) {
            frames.push_back(keyFrameAt(poseAt(TooN::makeVector(static_cast<float>(k), 0.0f, 0.0f))));
            map.addKeyFrame(frames.back());
            own.emplace_back();
            for (int i = 0; i < 3; ++i) {
                own[k].emplace_back();
                own[k][i].setWorldPos(TooN::makeVector(static_cast<float>(k), 0.1f * i, 4.0f));
                measurements.emplace_back(frames[k], own[k][i], measurement(0));
                all.push_back(own[k][i]);
            }
        }
        shared.resize(2);
        for (MapPoint& p : shared) {
            for (int k = 9; k < 12; ++k) measurements.emplace_back(frames[k], p, measurement(0));
            all.push_back(p);
        }
        map.addPoints(all);
        map.addMeasurements(measurements);
    }

    void markInliers(SDTrackingPointManager& manager, const std::vector<MapPoint>& inliers) {
        for (const MapPoint& p : inliers) manager.getTrackingPointForMapPoint(p)->isInlier = true;
    }

    std::set<std::int32_t> framesNumbered(std::initializer_list<int> numbers) {
        std::set<std::int32_t> indices;
        for (const int k : numbers) indices.insert(frames[k].index);
        return indices;
    }

    Map map;
    std::vector<KeyFrame> frames;
    std::vector<std::vector<MapPoint>> own;
    std::vector<MapPoint> shared, all;
};

TEST_F(TwelveKeyFrameMap, ClosestKeyFramesNumberFiveOrTenInObjectMapMode) {
    struct Case {
        TrackMode mode;
        std::initializer_list<int> expected;
    };
    for (const Case& c : {Case{0, {0, 1, 2, 3, 4}}, Case{2, {0, 1, 2, 3, 4}}, Case{7, {0, 1, 2, 3, 4}},
                          Case{11, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}}) {
        SCOPED_TRACE(c.mode);
        SDTrackingPointManager manager(map);
        manager.trackMode = c.mode;
        manager.updateLocalTrackingPoints(frames[0].getCamFromWorld());
        EXPECT_EQ(indicesOf(manager.localKeyFrames), framesNumbered(c.expected));
    }
}

TEST_F(TwelveKeyFrameMap, BestTrackedKeyFrameBringsItsCoVisibleOnes) {
    SDTrackingPointManager manager(map);
    manager.updateToTrackingPointsOfFullMap();
    // Three votes for key frame 9, one each for 9, 10 and 11 from a shared point.
    markInliers(manager, {own[9][0], own[9][1], own[9][2], shared[0]});
    manager.updateLocalTrackingPoints(frames[0].getCamFromWorld());
    EXPECT_EQ(indicesOf(manager.localKeyFrames), framesNumbered({0, 1, 2, 3, 4, 9, 10, 11}));
    EXPECT_EQ(manager.copyLocalTrackingPoints().size(), 8u * 3u + 2u);
}

TEST_F(TwelveKeyFrameMap, EqualVotesGoToTheLowestKeyFrameIndex) {
    SDTrackingPointManager manager(map);
    manager.updateToTrackingPointsOfFullMap();
    markInliers(manager, {own[7][0], own[7][1], own[3][0], own[3][1]});
    manager.updateLocalTrackingPoints(frames[11].getCamFromWorld());
    EXPECT_EQ(indicesOf(manager.localKeyFrames), framesNumbered({3, 7, 8, 9, 10, 11}));
}

TEST_F(TwelveKeyFrameMap, UnchangedUnionDoesNotRebuild) {
    SDTrackingPointManager manager(map);
    manager.updateLocalTrackingPoints(frames[0].getCamFromWorld());
    const auto listed = manager.copyLocalTrackingPoints();
    const auto point = manager.getTrackingPointForMapPoint(own[0][0]);
    own[0][0].setWorldPos(TooN::makeVector(-1.0f, -1.0f, -1.0f));
    manager.updateLocalTrackingPoints(frames[0].getCamFromWorld() * poseAt(TooN::makeVector(0.01f, 0.0f, 0.0f)));
    EXPECT_EQ(manager.copyLocalTrackingPoints(), listed);
    EXPECT_NE(point->worldPos, own[0][0].getWorldPos()) << "a rebuild would have rewritten it";
    manager.updateToTrackingPointsOfFullMap();
    EXPECT_EQ(point->worldPos, own[0][0].getWorldPos());
    EXPECT_EQ(manager.copyLocalTrackingPoints().size(), all.size());
}

}  // namespace
}  // namespace ostrel
