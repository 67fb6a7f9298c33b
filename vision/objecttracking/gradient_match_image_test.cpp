#include "vision/objecttracking/gradient_match_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace ostrel {
namespace {

using Offset = GradientMatchImage::PixelOffset;

TEST(MatchingPattern, RingsHoldTheOffsetsOfTheirRadiusInRowOrder) {
    const auto& rings = GradientMatchImage::_matchingPattern;
    const std::vector<std::size_t> sizes = {1,  8,  16, 20, 24,  40,  36,  48,  56,  56,  68,  64,  80,  92,  88, 96,
                                            96, 116, 120, 120, 124, 144, 136, 140, 152, 168, 176, 164, 168, 192, 188};
    ASSERT_EQ(rings.size(), sizes.size());
    for (std::size_t r = 0; r < rings.size(); ++r) {
        SCOPED_TRACE("ring " + std::to_string(r));
        ASSERT_EQ(rings[r].size(), sizes[r]);
        for (std::size_t i = 0; i < rings[r].size(); ++i) {
            const auto [dx, dy] = rings[r][i];
            const double radius = std::sqrt(double(dx * dx + dy * dy));
            ASSERT_TRUE(radius >= double(r) && radius < double(r + 1)) << dx << "," << dy;
            if (i > 0) {
                ASSERT_LT(std::make_pair(rings[r][i - 1].second, rings[r][i - 1].first), std::make_pair(dy, dx));
            }
        }
    }
    EXPECT_EQ(rings[0], std::vector<Offset>{Offset(0, 0)});
    EXPECT_EQ(rings[3].front(), Offset(-2, -3));
    EXPECT_EQ(rings[3].back(), Offset(2, 3));
    const auto holds = [&](std::size_t r, Offset o) { return std::find(rings[r].begin(), rings[r].end(), o) != rings[r].end(); };
    EXPECT_TRUE(holds(4, Offset(3, 3)));
    EXPECT_TRUE(holds(5, Offset(4, 3)));
}

// A level-0 image of 64 x 48 and its coarse level of 16 x 12, with edge pixels placed by hand.
struct MatchFixture {
    GradientMatchImage image{{{64, 48}, {16, 12}}};

    void edge(int level, int x, int y, float nx, float ny, float magnitude = 200.0f) {
        auto& l = image.levels[level];
        *l.magnitude.ptr(x, y) = magnitude;
        *l.normalX.ptr(x, y) = nx;
        *l.normalY.ptr(x, y) = ny;
    }
    static std::shared_ptr<EdgeTrackingPoint> point(float x, float y, float nx = 1.0f, float ny = 0.0f) {
        auto p = std::make_shared<EdgeTrackingPoint>();
        p->pixProjected = TooN::makeVector(x, y);
        p->projectedNormal = TooN::makeVector(nx, ny);
        return p;
    }
    std::shared_ptr<EdgeTrackingPoint> match(std::shared_ptr<EdgeTrackingPoint> p, float radius, float maxCost = 100.0f,
                                             float weight = 1.0f, int level = 0) const {
        image.matchEdgePoints({p}, radius, maxCost, weight, level);
        return p;
    }
};

TEST(GradientMatching, AnEdgeUnderThePointIsFoundAtRingZero) {
    MatchFixture f;
    f.edge(0, 20, 10, 0.6f, 0.8f, 321.0f);
    const auto p = f.match(MatchFixture::point(20.3f, 10.9f, 0.6f, 0.8f), 0);
    ASSERT_TRUE(p->found);
    EXPECT_EQ(p->pixFound, TooN::makeVector(20.0f, 10.0f));
    EXPECT_EQ(p->matchedGradientNormal, TooN::makeVector(0.6f, 0.8f));
    EXPECT_EQ(p->matchedGradientMagnitude, 321.0f);
    EXPECT_FALSE(p->isInlier);

    // On the coarse level: the position is scaled by 16/64 and the match scaled back.
    f.edge(1, 5, 3, 1.0f, 0.0f);
    const auto coarse = f.match(MatchFixture::point(21.0f, 13.0f), 0, 100.0f, 1.0f, 1);
    ASSERT_TRUE(coarse->found);
    EXPECT_EQ(coarse->pixFound, TooN::makeVector(20.0f, 12.0f));
}

TEST(GradientMatching, PolarityDoesNotCountButOrientationDoes) {
    MatchFixture f;
    f.edge(0, 22, 10, -1.0f, 0.0f);  // opposite polarity, two pixels away
    f.edge(0, 21, 10, 0.0f, 1.0f);   // one pixel away, perpendicular
    // With a weak orientation term the nearer pixel wins; with a strong one the aligned one.
    EXPECT_EQ(f.match(MatchFixture::point(20.0f, 10.0f), 10, 100.0f, 1.0f)->pixFound, TooN::makeVector(21.0f, 10.0f));
    EXPECT_EQ(f.match(MatchFixture::point(20.0f, 10.0f), 10, 100.0f, 10.0f)->pixFound, TooN::makeVector(22.0f, 10.0f));
    // A cost at or above maxCost is no match.
    EXPECT_FALSE(f.match(MatchFixture::point(20.0f, 10.0f), 10, 4.0f, 10.0f)->found);
}

TEST(GradientMatching, EqualCostsKeepTheEarlierPixelOfTheRing) {
    MatchFixture f;
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{21, 10}, {19, 10}, {20, 11}}) f.edge(0, x, y, 1.0f, 0.0f);
    EXPECT_EQ(f.match(MatchFixture::point(20.0f, 10.0f), 5)->pixFound, TooN::makeVector(19.0f, 10.0f));
    f.edge(0, 20, 9, 1.0f, 0.0f);
    EXPECT_EQ(f.match(MatchFixture::point(20.0f, 10.0f), 5)->pixFound, TooN::makeVector(20.0f, 9.0f));
}

TEST(GradientMatching, SearchRadiusLimitsTheRings) {
    MatchFixture f;
    f.edge(0, 21, 10, 1.0f, 0.0f);
    EXPECT_FALSE(f.match(MatchFixture::point(20.0f, 10.0f), 0)->found) << "radius 0 searches ring 0 only";
    EXPECT_TRUE(f.match(MatchFixture::point(20.0f, 10.0f), 1)->found);
    EXPECT_TRUE(f.match(MatchFixture::point(20.0f, 10.0f), 1.9f)->found);

    // A negative or NaN radius leaves every point unmatched, whatever it held.
    for (const float radius : {-1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        auto p = MatchFixture::point(21.0f, 10.0f);
        p->found = p->isInlier = true;
        p->pixFound = TooN::makeVector(7.0f, 7.0f);
        f.match(p, radius);
        EXPECT_FALSE(p->found || p->isInlier);
        EXPECT_EQ(p->pixFound, TooN::makeVector(7.0f, 7.0f));
    }
}

TEST(GradientMatching, TheSearchEndsAtTheLastRingAndAtTheLevelsBorder) {
    // Radii of 31 and more would index past the ring table: the search stops at ring 30.
    GradientMatchImage image({{100, 100}});
    const auto at = [&image](int x, int y) {
        image.levels[0].magnitude.data[y * 100 + x] = 1.0f;
        image.levels[0].normalX.data[y * 100 + x] = 1.0f;
    };
    at(80, 50);  // ring 30 from (50, 50)
    for (const float radius : {30.0f, 31.0f, 1000.0f, std::numeric_limits<float>::infinity()}) {
        auto p = MatchFixture::point(50.0f, 50.0f);
        image.matchEdgePoints({p}, radius, 1e9f, 0.0f, 0);
        EXPECT_TRUE(p->found) << radius;
    }
    image.levels[0].magnitude.data[50 * 100 + 80] = 0.0f;
    at(81, 50);  // ring 31
    auto p = MatchFixture::point(50.0f, 50.0f);
    image.matchEdgePoints({p}, 1000.0f, 1e9f, 0.0f, 0);
    EXPECT_FALSE(p->found);

    // A ring must fit in the level: near the border only the rings that fit are searched.
    MatchFixture f;
    f.edge(0, 4, 1, 1.0f, 0.0f);
    EXPECT_FALSE(f.match(MatchFixture::point(1.0f, 1.0f), 10)->found);
    EXPECT_TRUE(f.match(MatchFixture::point(3.0f, 3.0f), 10)->found);
}

TEST(GradientMatching, ProjectionsOutsideTheLevelOrNotFiniteAreUnmatched) {
    MatchFixture f;
    f.edge(0, 0, 3, 1.0f, 0.0f);
    f.edge(0, 63, 47, 1.0f, 0.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const auto& [x, y] : std::vector<std::pair<float, float>>{
             {nan, 3.0f}, {0.0f, nan}, {inf, 3.0f}, {-inf, 3.0f}, {1e30f, 3.0f}, {-1e30f, -1e30f}, {-1.0f, 3.0f},
             {64.0f, 47.0f}, {63.0f, 48.0f}}) {
        SCOPED_TRACE(::testing::Message() << x << ", " << y);
        EXPECT_FALSE(f.match(MatchFixture::point(x, y), 5)->found);
    }
    // Just inside: truncation toward zero puts (-0.5, 3) on column 0.
    EXPECT_TRUE(f.match(MatchFixture::point(-0.5f, 3.0f), 0)->found);
    EXPECT_TRUE(f.match(MatchFixture::point(63.9f, 47.9f), 0)->found);

    // A level that does not exist, and null points.
    for (const int level : {-1, 2}) {
        auto p = MatchFixture::point(0.0f, 3.0f);
        p->found = true;
        f.match(p, 5, 100.0f, 1.0f, level);
        EXPECT_FALSE(p->found);
    }
    const auto afterNull = MatchFixture::point(0.0f, 3.0f);
    f.image.matchEdgePoints({nullptr, afterNull}, 5, 100.0f, 1.0f, 0);
    EXPECT_TRUE(afterNull->found);
    auto lone = MatchFixture::point(0.0f, 3.0f);
    lone->found = true;
    GradientMatchImage().matchEdgePoints({lone}, 5, 100.0f, 1.0f, 0);
    EXPECT_FALSE(lone->found) << "an image without levels matches nothing";
}

TEST(GradientMatchImage, ResizeKeepsLevelsOfTheRightSizeAndCopiesAreIndependent) {
    GradientMatchImage image({{20, 10}, {5, 2}});
    image.levels[0].magnitude.data[7] = 3.0f;
    image.levels[1].squaredMagnitude.data[3] = 9;
    image.resize({{20, 10}, {6, 2}, {1, 1}});
    ASSERT_EQ(image.levels.size(), 3u);
    EXPECT_EQ(image.levels[0].magnitude.data[7], 3.0f);
    EXPECT_EQ(image.levels[1].magnitude.width, 6);
    EXPECT_EQ(image.levels[1].squaredMagnitude.data[3], 0);
    image.resize({{20, 10}});
    EXPECT_EQ(image.levels.size(), 1u);

    GradientMatchImage copy = image;
    copy.levels[0].magnitude.data[7] = 4.0f;
    EXPECT_EQ(image.levels[0].magnitude.data[7], 3.0f);

    // copyTo gives a target that shares buffers with the source buffers of its own.
    GradientMatchImage sharing;
    sharing.levels = image.levels;  // layers copy shallowly
    image.copyTo(sharing);
    sharing.levels[0].magnitude.data[7] = 5.0f;
    EXPECT_EQ(image.levels[0].magnitude.data[7], 3.0f);
    GradientMatchImage target({{3, 3}, {3, 3}, {3, 3}});
    image.copyTo(target);
    ASSERT_EQ(target.levels.size(), 1u);
    EXPECT_EQ(target.levels[0].normalY.width, 20);
    EXPECT_EQ(target.levels[0].magnitude.data[7], 3.0f);
}

}  // namespace
}  // namespace ostrel
