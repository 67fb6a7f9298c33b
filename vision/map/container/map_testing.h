#pragma once

// Helpers of the map tests: measurements made from a seed, and the invariants of a map checked
// against a recount from its measurements.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "vision/map/container/map.h"

namespace ostrel::testing {

inline Measurement measurementFor(int seed) {
    Measurement m;
    m.level = seed % 4;
    m.rootPos = TooN::makeVector(static_cast<float>(seed), static_cast<float>(2 * seed));
    m.desc = std::vector<unsigned char>(32, static_cast<unsigned char>(seed));
    m.orientation = static_cast<float>(seed) * 0.5f;
    return m;
}

inline bool sameMeasurement(const Measurement& a, const Measurement& b) {
    return a.level == b.level && a.rootPos == b.rootPos && a.desc == b.desc && a.orientation == b.orientation;
}

// The two indexes hold the same triples with equal measurements.
inline void expectIndexesAgree(const Map& map) {
    std::size_t direct = 0, inverse = 0;
    for (const auto& [keyFrame, measured] : map.mapFramePoints.directMap) {
        for (const auto& [point, m] : measured) {
            ++direct;
            const auto entry = map.mapFramePoints.inverseMap.find(point);
            ASSERT_NE(entry, map.mapFramePoints.inverseMap.end());
            const auto found = entry->second.find(keyFrame);
            ASSERT_NE(found, entry->second.end());
            EXPECT_TRUE(sameMeasurement(found->second, m));
        }
    }
    for (const auto& [point, measured] : map.mapFramePoints.inverseMap) inverse += measured.size();
    EXPECT_EQ(direct, inverse);
}

// For every pair of key-frame indices, the number of points both measure.
inline std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> recountCovisibility(const Map& map) {
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> counts;
    for (const auto& [point, measured] : map.mapFramePoints.inverseMap) {
        for (auto a = measured.begin(); a != measured.end(); ++a)
            for (auto b = std::next(a); b != measured.end(); ++b)
                ++counts[{std::min(a->first.index, b->first.index), std::max(a->first.index, b->first.index)}];
    }
    return counts;
}

// The graph's counts equal the recount; entries that fell to 0 may stay.
inline void expectCovisibilityMatches(const Map& map) {
    const auto counts = recountCovisibility(map);
    for (const auto& [pair, count] : map.covisibilityGraph.entries()) {
        const auto found = counts.find(pair);
        EXPECT_EQ(count, found == counts.end() ? 0 : found->second)
            << "pair " << pair.first << "," << pair.second;
    }
    for (const auto& [pair, count] : counts)
        EXPECT_EQ(map.covisibilityGraph.entries().count(pair), 1u) << "pair " << pair.first << "," << pair.second;
}

// A map of `frames` key frames and `pointCount` points where key frame f measures point p when
// (f + p) % 3 != 0, every frame at the given pose.
struct BuiltMap {
    std::vector<KeyFrame> frames;
    std::vector<MapPoint> points;
};

inline BuiltMap fillMap(Map& map, int frames, int pointCount) {
    BuiltMap built;
    for (int f = 0; f < frames; ++f) {
        built.frames.emplace_back();
        map.addKeyFrame(built.frames.back());
    }
    for (int p = 0; p < pointCount; ++p) {
        built.points.emplace_back();
        built.points.back().setWorldPos(TooN::makeVector(0.1f * p, -0.2f * p, 1.0f + 0.05f * p));
        built.points.back()->descriptor = std::vector<unsigned char>(32, static_cast<unsigned char>(p * 7));
    }
    map.addPoints(built.points);
    std::vector<MeasurementTuple> measurements;
    for (int f = 0; f < frames; ++f)
        for (int p = 0; p < pointCount; ++p)
            if ((f + p) % 3 != 0) measurements.emplace_back(built.frames[f], built.points[p], measurementFor(f * 100 + p));
    map.addMeasurements(measurements);
    return built;
}

}  // namespace ostrel::testing
