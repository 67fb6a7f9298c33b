#include "vision/map/container/map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>

#include "vision/map/container/map_testing.h"

namespace ostrel {
namespace {

using testing::expectCovisibilityMatches;
using testing::expectIndexesAgree;
using testing::fillMap;
using testing::measurementFor;

// Random sequences of every mutating operation keep both indexes equal and the covisibility
// counts equal to a recount from the measurements.
TEST(MapContainer, RandomChangesKeepIndexesAndCovisibilityInStep) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        Map map;
        std::vector<KeyFrame> frames;
        std::vector<MapPoint> points;
        auto pick = [&](auto& list) -> auto& {
            return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(random)];
        };
        for (int step = 0; step < 150; ++step) {
            const int operation = std::uniform_int_distribution<int>(0, 9)(random);
            if (operation == 0 || frames.empty()) {
                frames.emplace_back();
                map.addKeyFrame(frames.back());
            } else if (operation == 1 || points.empty()) {
                std::vector<MapPoint> added(3);
                points.insert(points.end(), added.begin(), added.end());
                map.addPoints(added);
            } else if (operation <= 4) {
                std::vector<MeasurementTuple> measurements;
                for (int i = 0; i < 4; ++i) {
                    const KeyFrame& frame = pick(frames);
                    const MapPoint& point = pick(points);
                    const bool repeated = std::any_of(measurements.begin(), measurements.end(), [&](const auto& m) {
                        return std::get<0>(m) == frame && std::get<1>(m) == point;
                    });
                    // Callers add new measurements only: a repeated pair would be counted twice.
                    if (!repeated && !map.hasMeasurement(point, frame))
                        measurements.emplace_back(frame, point, measurementFor(step * 10 + i));
                }
                map.addMeasurements(measurements);
            } else if (operation == 5 && !map.mapFramePoints.directMap.empty()) {
                const auto& [frame, measured] = *std::next(
                    map.mapFramePoints.directMap.begin(),
                    std::uniform_int_distribution<std::size_t>(0, map.mapFramePoints.directMap.size() - 1)(random));
                if (!measured.empty()) map.removeMeasurements({{frame, measured.begin()->first}});
            } else if (operation == 6) {
                const KeyFrame frame = pick(frames);
                if (map.hasKeyFrame(frame)) {
                    map.removeKeyFrame(frame, std::uniform_int_distribution<int>(0, 1)(random));
                    std::erase(frames, frame);
                }
            } else if (operation == 7) {
                std::vector<MapPoint> bad = {pick(points), pick(points)};
                for (MapPoint& point : bad) point->bad = true;
                if (std::all_of(bad.begin(), bad.end(), [&](const MapPoint& p) { return map.hasMapPoint(p); })) {
                    map.removeBadPoints(bad);
                    for (const MapPoint& point : bad) std::erase(points, point);
                }
            } else {
                const KeyFrame& frame = pick(frames);
                const MapPoint& point = pick(points);
                map.addFailure(frame, point);
                if (operation == 9) {
                    std::vector<MapPoint> none;
                    map.removeBadPoints(none);
                }
            }
            expectIndexesAgree(map);
            expectCovisibilityMatches(map);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(MapContainer, RemoveKeyFrameTakesThePointsOnlyItMeasuredUpToTheGivenCount) {
    struct Case {
        int maxMeasurementCount;
        std::size_t pointsLeft;
    };
    // Key frame 0 measures points 1, 2, 4, 5 and key frame 1 points 0, 1, 3, 4: points 2 and 5
    // are measured by key frame 0 alone.
    for (const Case& c : {Case{0, 6}, Case{1, 4}}) {
        SCOPED_TRACE(c.maxMeasurementCount);
        Map map;
        auto built = fillMap(map, 2, 6);
        const KeyFrame frame = built.frames[0];
        map.addFailure(frame, built.points[1]);
        map.raiseBadPointFlag();
        map.removeKeyFrame(frame, c.maxMeasurementCount);

        EXPECT_FALSE(map.hasKeyFrame(frame));
        EXPECT_EQ(map.keyFrames.size(), 1u);
        EXPECT_EQ(map.keyFrameCount, 1);
        EXPECT_EQ(map.points.size(), c.pointsLeft);
        EXPECT_TRUE(map.failures.empty());
        EXPECT_FALSE(map.hasBadPoints());
        for (const auto& [pair, count] : map.covisibilityGraph.entries())
            EXPECT_TRUE(pair.first != frame.index && pair.second != frame.index);
        for (const MapPoint& point : built.points) {
            const bool onlyFrame0 = map.mapFramePoints.inverseMap.count(point) == 0;
            EXPECT_EQ(static_cast<bool>(point->bad), onlyFrame0 && c.maxMeasurementCount == 1);
        }
        expectIndexesAgree(map);
        expectCovisibilityMatches(map);
    }
}

TEST(MapContainer, RemoveKeyFrameWithoutMeasurementsThrowsAndChangesNothing) {
    Map map;
    fillMap(map, 2, 4);
    KeyFrame stranger;
    map.addKeyFrame(stranger);
    const auto covisibility = map.covisibilityGraph.entries();
    const std::int32_t counter = map.updateCounter;
    EXPECT_THROW(map.removeKeyFrame(stranger, 1), std::out_of_range);
    EXPECT_EQ(map.keyFrames.size(), 3u);
    EXPECT_EQ(map.keyFrameCount, 3);
    EXPECT_EQ(map.points.size(), 4u);
    EXPECT_EQ(map.covisibilityGraph.entries(), covisibility);
    EXPECT_EQ(map.updateCounter, counter);
}

TEST(MapContainer, RemoveKeyFrameMeasuredButNotListedStillLowersTheCount) {
    Map map;
    auto built = fillMap(map, 2, 4);
    KeyFrame unlisted;
    map.addMeasurements({{unlisted, built.points[0], measurementFor(1)}});
    map.removeKeyFrame(unlisted, 0);
    EXPECT_EQ(map.keyFrames.size(), 2u);
    EXPECT_EQ(map.keyFrameCount, 1);
}

// A failure's measurement leaves with its covisibility count, so the counts keep matching.
TEST(MapContainer, RemoveBadPointsWithNoPointsErasesEveryFailureAndItsCount) {
    Map map;
    auto built = fillMap(map, 3, 6);
    map.addFailure(built.frames[1], built.points[0]);
    map.addFailure(built.frames[1], built.points[0]);  // repeated: nothing left to remove
    map.addFailure(built.frames[0], built.points[0]);  // never measured
    map.raiseBadPointFlag();
    const std::int32_t counter = map.updateCounter;
    std::vector<MapPoint> none;
    map.removeBadPoints(none);
    EXPECT_FALSE(map.hasMeasurement(built.points[0], built.frames[1]));
    EXPECT_TRUE(map.failures.empty());
    EXPECT_FALSE(map.hasBadPoints());
    EXPECT_EQ(map.updateCounter, counter + 1);
    EXPECT_EQ(map.points.size(), 6u);
    expectIndexesAgree(map);
    expectCovisibilityMatches(map);
}

// A listed point that the map does not hold does not keep the following ones in the map.
TEST(MapContainer, RemoveBadPointsPassesByPointsTheMapDoesNotHold) {
    Map map;
    auto built = fillMap(map, 3, 6);
    std::vector<MapPoint> bad = {MapPoint(), built.points[2], built.points[2], MapPoint(), built.points[4]};
    map.removeBadPoints(bad);
    EXPECT_EQ(map.points.size(), 4u);
    EXPECT_FALSE(map.hasMapPoint(built.points[2]));
    EXPECT_FALSE(map.hasMapPoint(built.points[4]));
    expectIndexesAgree(map);
    expectCovisibilityMatches(map);
}

TEST(MapContainer, RemoveBadPointsWithoutMeasurementsThrowsAndKeepsThePointList) {
    Map map;
    auto built = fillMap(map, 2, 3);
    MapPoint unmeasured;
    map.addPoints({unmeasured});
    std::vector<MapPoint> bad = {unmeasured, built.points[1]};
    EXPECT_THROW(map.removeBadPoints(bad), std::out_of_range);
    // Whatever was removed before the throw, every remaining handle is a real point.
    for (const MapPoint& point : map.points) EXPECT_NE(point.get(), nullptr);
    EXPECT_GE(map.points.size(), 3u);
}

TEST(MapContainer, RelationshipEdgeCases) {
    Map map;
    KeyFrame frame;
    MapPoint point;
    map.addKeyFrame(frame);
    map.addPoints({point});
    EXPECT_FALSE(map.hasKeyFrame(frame));
    EXPECT_FALSE(map.hasMapPoint(point));

    map.mapFramePoints.insert(frame, point, measurementFor(1));
    map.mapFramePoints.insert(frame, point, measurementFor(2));
    EXPECT_TRUE(testing::sameMeasurement(map.getMeasurement(point, frame), measurementFor(2)));
    EXPECT_TRUE(testing::sameMeasurement(map.getMeasurements(point).at(frame), measurementFor(2)));

    map.mapFramePoints.erase(frame, point);
    EXPECT_TRUE(map.hasKeyFrame(frame));
    EXPECT_TRUE(map.getMeasurements(frame).empty());
    EXPECT_FALSE(map.hasMeasurement(point, frame));
    EXPECT_THROW(map.getMeasurement(point, frame), std::out_of_range);
    EXPECT_THROW(map.getMeasurements(KeyFrame()), std::out_of_range);
    EXPECT_THROW(map.getMeasurements(MapPoint()), std::out_of_range);
}

// Record addresses change with the heap: the map's indexes, its point list after a removal and a
// key frame's or point's measurements come in the order of the handles' indices, wherever the
// records lie. Records are made here newest-index-first, each behind a block of another size.
TEST(MapContainer, MeasurementsAndPointsComeInIndexOrderWhereverTheRecordsLie) {
    std::vector<MapPoint> points(24, MapPoint(nullptr));
    std::vector<KeyFrame> frames(3, KeyFrame(nullptr));
    std::vector<std::unique_ptr<char[]>> padding;
    for (std::size_t i = points.size(); i-- > 0;) {
        padding.push_back(std::make_unique<char[]>(40 + 72 * (i % 5)));
        points[i] = MapPoint().detachedCopy();  // a record allocated after the handle's index
    }
    for (std::size_t i = 0; i < points.size(); ++i) points[i].index = static_cast<std::int32_t>(100 + i);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i] = KeyFrame();
        frames[i].index = static_cast<std::int32_t>(10 - i);
    }
    Map map;
    for (const KeyFrame& frame : frames) map.addKeyFrame(frame);
    std::vector<MapPoint> shuffled = points;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    map.addPoints(shuffled);
    std::vector<MeasurementTuple> measurements;
    for (const KeyFrame& frame : frames)
        for (std::size_t p = 0; p < shuffled.size(); ++p)
            measurements.emplace_back(frame, shuffled[p], measurementFor(static_cast<int>(p)));
    map.addMeasurements(measurements);

    std::vector<std::int32_t> seen;
    for (const auto& [point, unused] : map.getMeasurements(frames[0])) seen.push_back(point.index);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.size(), points.size());
    std::vector<std::int32_t> framesSeen;
    for (const auto& [frame, unused] : map.getMeasurements(points[5])) framesSeen.push_back(frame.index);
    EXPECT_EQ(framesSeen, (std::vector<std::int32_t>{8, 9, 10}));

    std::vector<MapPoint> bad = {shuffled[0]};
    shuffled[0]->bad = true;
    map.removeBadPoints(bad);
    std::vector<std::int32_t> listed;
    for (const MapPoint& point : map.getPoints()) listed.push_back(point.index);
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    EXPECT_EQ(listed.size(), points.size() - 1);
}

TEST(MapContainer, CopyFromSharesRecordsAndStampsTheCounter) {
    Map map;
    auto built = fillMap(map, 3, 5);
    map.mapName = "room";
    map.copyFrom(map);
    EXPECT_EQ(map.keyFrames.size(), 3u);
    EXPECT_EQ(map.points.size(), 5u);
    const auto stamp = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(map.keyFrames.front().get())));
    EXPECT_EQ(map.updateCounter, stamp);

    Map copy;
    copy.copyFrom(map);
    EXPECT_EQ(copy.mapName, "room");
    EXPECT_EQ(copy.keyFrames.front().get(), built.frames.front().get());
    EXPECT_EQ(copy.covisibilityGraph.entries(), map.covisibilityGraph.entries());
    expectIndexesAgree(copy);
    EXPECT_EQ(copy.updateCounter, stamp);
}

TEST(MapContainer, ResetKeepsFlagsAndVersion) {
    Map map;
    fillMap(map, 2, 3);
    map.mapVersion = 70;
    map.useUnifiedCoordSystem = true;
    map.good = true;
    map.reset();
    EXPECT_FALSE(map.good);
    EXPECT_TRUE(map.keyFrames.empty());
    EXPECT_TRUE(map.points.empty());
    EXPECT_TRUE(map.covisibilityGraph.empty());
    EXPECT_EQ(map.keyFrameCount, 0);
    EXPECT_EQ(map.updateCounter, 0);
    EXPECT_EQ(map.mapVersion, 70);
    EXPECT_TRUE(map.useUnifiedCoordSystem);
    EXPECT_EQ(map.mapScale.medianDepth, -1.0);
}

}  // namespace
}  // namespace ostrel
