#include "vision/recognition/point_clusters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace ostrel {
namespace {

using Points = std::vector<TooN::Vector<2, float>>;
using Groups = std::vector<std::vector<std::int32_t>>;

TooN::Vector<2, float> at(float x, float y) { return TooN::makeVector(x, y); }

Groups cluster(const Points& primary, const Points& secondary = {}) {
    return computePointClusters(primary, secondary, [](const TooN::Vector<2, float>& a, const TooN::Vector<2, float>& b) {
        return squaredPixelDistance(a, b);
    });
}

std::set<std::set<std::int32_t>> asSets(const Groups& groups) {
    std::set<std::set<std::int32_t>> sets;
    for (const auto& group : groups) sets.emplace(group.begin(), group.end());
    return sets;
}

// Every index exactly once; each group led by its largest index (its key), the groups in
// ascending order of it.
void expectPartition(const Groups& groups, std::size_t n) {
    std::vector<int> seen(n, 0);
    int lastKey = -1;
    for (const auto& group : groups) {
        ASSERT_FALSE(group.empty());
        for (const std::int32_t index : group) {
            ASSERT_GE(index, 0);
            ASSERT_LT(static_cast<std::size_t>(index), n);
            ++seen[static_cast<std::size_t>(index)];
        }
        EXPECT_EQ(group.front(), *std::max_element(group.begin(), group.end()));
        EXPECT_GT(group.front(), lastKey);
        lastKey = group.front();
    }
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(seen[i], 1) << "index " << i;
}

TEST(PointClusters, EmptyAndSingleInputs) {
    EXPECT_TRUE(cluster({}).empty());
    EXPECT_EQ(cluster({at(3, 4)}), Groups({{0}}));
    EXPECT_EQ(cluster({at(3, 4)}, {at(1, 1)}), Groups({{0}}));
}

// Small groups merge by distance alone, the group with the larger key absorbing the other.
TEST(PointClusters, FourCloseAndOneFarMergeInAbsorptionOrder) {
    const Points points = {at(0, 0), at(2, 0), at(0, 3), at(5, 5), at(1000, 1000)};
    EXPECT_EQ(cluster(points), Groups({{4, 3, 2, 1, 0}}));
    const Points reference = {at(0, 0), at(20, 0), at(0, 30), at(50, 50), at(-7, 3)};
    EXPECT_EQ(cluster(points, reference), Groups({{4, 3, 2, 1, 0}}));
}

// Of any two groups among fewer than 10 points one has fewer than 5 members, so every edge
// merges, whatever the positions and scales.
TEST(PointClusters, FewerThanTenPointsEndInOneGroup) {
    std::mt19937 random(17);
    std::uniform_real_distribution<float> coordinate(-500.0f, 500.0f);
    for (int n = 2; n < 10; ++n) {
        for (int trial = 0; trial < 20; ++trial) {
            Points primary, secondary;
            for (int i = 0; i < n; ++i) {
                primary.push_back(at(coordinate(random), coordinate(random)));
                secondary.push_back(at(coordinate(random), coordinate(random)));
            }
            for (const Groups& groups : {cluster(primary), cluster(primary, secondary)}) {
                ASSERT_EQ(groups.size(), 1u) << n;
                expectPartition(groups, static_cast<std::size_t>(n));
            }
        }
    }
}

// Ten matches in a 5 x 2 grid of `spacing` pixels around (x, y) in the frame, and their reference
// positions at `scale` times that spacing around (rx, ry).
void addGroup(Points& frame, Points& reference, float x, float y, float spacing, float rx, float ry, float scale) {
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 5; ++column) {
            // A slight shear keeps most pair distances distinct.
            const float u = static_cast<float>(column) + 0.07f * static_cast<float>(row);
            const float v = static_cast<float>(row) + 0.03f * static_cast<float>(column);
            frame.push_back(at(x + spacing * u, y + spacing * v));
            reference.push_back(at(rx + scale * spacing * u, ry + scale * spacing * v));
        }
    }
}

// Two instances of a target, far apart compared with their point spacing, seen at scales 40 %
// apart: each group forms first, then the scale test keeps them apart.
TEST(PointClusters, DenseGroupsAtDifferentScalesStayApart) {
    Points frame, reference;
    addGroup(frame, reference, 0, 0, 10, 0, 0, 1.0f);
    addGroup(frame, reference, 1000, 400, 10, 300, 50, 1.4f);
    const Groups groups = cluster(frame, reference);
    expectPartition(groups, frame.size());
    EXPECT_EQ(asSets(groups),
              (std::set<std::set<std::int32_t>>{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}}));

    // Seen at the same scale, the two groups are one target: the cross test joins them.
    Points sameFrame, sameReference;
    addGroup(sameFrame, sameReference, 0, 0, 10, 0, 0, 1.0f);
    addGroup(sameFrame, sameReference, 100, 0, 10, 100, 0, 1.0f);
    EXPECT_EQ(cluster(sameFrame, sameReference).size(), 1u);
}

// Without reference positions the plain frame distances stand for the scale: a tight group and
// a group three times as wide stay apart.
TEST(PointClusters, WithoutReferencePointsFrameSpacingStandsForScale) {
    Points frame, unused;
    addGroup(frame, unused, 0, 0, 10, 0, 0, 1.0f);
    addGroup(frame, unused, 2000, 0, 30, 0, 0, 1.0f);
    const Groups groups = cluster(frame);
    expectPartition(groups, frame.size());
    EXPECT_EQ(asSets(groups),
              (std::set<std::set<std::int32_t>>{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}}));
}

// Random blobs at random scales, with duplicate positions (equal distances, zero ratios): the
// result is always a partition.
TEST(PointClusters, EveryIndexLandsInExactlyOneGroup) {
    std::mt19937 random(23);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> scale(0.5f, 2.0f);
    for (int trial = 0; trial < 10; ++trial) {
        Points frame, reference;
        for (int blob = 0; blob < 3; ++blob) {
            const float cx = 400.0f * unit(random), cy = 400.0f * unit(random), s = scale(random);
            for (int i = 0; i < 20; ++i) {
                const float dx = 30.0f * unit(random), dy = 30.0f * unit(random);
                frame.push_back(at(cx + dx, cy + dy));
                reference.push_back(at(s * dx, s * dy));
            }
        }
        frame.push_back(frame[3]);
        reference.push_back(reference[3]);
        expectPartition(cluster(frame, reference), frame.size());
        expectPartition(cluster(frame), frame.size());
    }
}

TEST(PointClusters, InterestPointsClusterByPixelPosition) {
    std::vector<InterestPoint> points(3);
    points[0].coordsPixel = at(0, 0);
    points[1].coordsPixel = at(1, 0);
    points[2].coordsPixel = at(5, 0);
    points[2].coordsNormed = at(-100, 100);  // not used
    const Groups groups = computePointClusters(points, std::vector<InterestPoint>(), [](const InterestPoint& a, const InterestPoint& b) {
        return squaredPixelDistance(a, b);
    });
    EXPECT_EQ(groups, Groups({{2, 1, 0}}));
}

}  // namespace
}  // namespace ostrel
