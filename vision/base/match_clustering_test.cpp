#include "vision/base/match_clustering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "vision/base/image_gradients.h"
#include "vision/base/image_test_material.h"

namespace ostrel {
namespace {

InterestPoint keypoint(float x, float y, double angle = 0.0) {
    InterestPoint p;
    p.coordsPixel = TooN::makeVector(x, y);
    p.angle = angle;
    return p;
}

Match match(int query, int train) {
    Match m;
    m.queryIdx = query;
    m.trainIdx = train;
    return m;
}

std::vector<int> queries(const std::vector<Match>& matches) {
    std::vector<int> indexes;
    for (const Match& m : matches) indexes.push_back(m.queryIdx);
    return indexes;
}

// One first and one second keypoint per angle pair (first angle, second angle), matched in order.
struct AnglePairs {
    std::vector<InterestPoint> first, second;
    std::vector<Match> matches;
    explicit AnglePairs(const std::vector<std::pair<double, double>>& angles) {
        for (const auto& [a, b] : angles) {
            first.push_back(keypoint(0, 0, a));
            second.push_back(keypoint(0, 0, b));
            matches.push_back(match(static_cast<int>(matches.size()), static_cast<int>(matches.size())));
        }
    }
    std::vector<int> kept(bool degrees, int n) const {
        std::vector<Match> out = {match(99, 99)};  // appended to, not cleared
        ir_removeOutliers(first, second, matches, out, degrees, n);
        EXPECT_EQ(out.front().queryIdx, 99);
        out.erase(out.begin());
        return queries(out);
    }
};

TEST(RemoveOutliers, KeepsTheDominantOrientationChange) {
    AnglePairs same({{10, 0}, {50, 40}, {370, 0}, {5, 355}});
    // Invalid indexes are dropped, in any position.
    same.matches.push_back(match(-1, 0));
    same.matches.push_back(match(0, 7));
    EXPECT_EQ(same.kept(true, 7), (std::vector<int>{0, 1, 2, 3}));

    // Differences 355 and 3 degrees straddle 0: one window wrapping through bin 0 holds both.
    AnglePairs straddling({{355, 0}, {3, 0}, {358, 1}, {180, 0}});
    EXPECT_EQ(straddling.kept(true, 7), (std::vector<int>{0, 1, 2}));

    // n = 7 gives a window of 51 degrees: 0 and 50 fit in one, 0 and 51 do not.
    AnglePairs wide({{100, 100}, {150, 100}, {150, 100}, {300, 100}});
    EXPECT_EQ(wide.kept(true, 7), (std::vector<int>{0, 1, 2}));
    AnglePairs tooWide({{100, 100}, {100, 100}, {151, 100}, {151, 100}, {151, 100}});
    EXPECT_EQ(tooWide.kept(true, 7), (std::vector<int>{2, 3, 4}));

    // Two equally populated windows: the later start bin wins.
    AnglePairs tie({{100, 0}, {250, 0}});
    EXPECT_EQ(tie.kept(true, 7), (std::vector<int>{1}));

    // Radians are converted.
    AnglePairs radians({{M_PI / 2, 0}, {M_PI / 2 + 0.01, 0}, {-M_PI / 2, 0}});
    EXPECT_EQ(radians.kept(false, 7), (std::vector<int>{0, 1}));
}

TEST(RemoveOutliers, NormalisesStoredAnglesAndLimitsTheWindowCount) {
    // Angles beyond a full turn, far below zero, and a NaN one (passed over).
    AnglePairs odd({{725, 0}, {5, -1080}, {-715, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}, {90, 0}});
    EXPECT_EQ(odd.kept(true, 7), (std::vector<int>{0, 1, 2}));
    // n below 1 keeps every valid match (one window of 360 degrees); n above 360 acts as 360.
    EXPECT_EQ(odd.kept(true, 0), (std::vector<int>{0, 1, 2, 4}));
    AnglePairs narrow({{10, 0}, {10, 0}, {11, 0}});
    EXPECT_EQ(narrow.kept(true, 100000), (std::vector<int>{0, 1}));

    // Angles finite as doubles but beyond the float range are reduced before the cast; radians
    // whose degrees overflow are passed over like NaN.
    const struct {
        const char* name;
        std::vector<std::pair<double, double>> angles;
        bool degrees;
        std::vector<int> kept;
    } beyondFloats[] = {
        {"degrees beyond the float range", {{1e39, 1e39}, {-1e39, -1e39}, {7, 7}, {90, 0}}, true, {0, 1, 2}},
        {"largest doubles", {{std::numeric_limits<double>::max(), 0}, {-std::numeric_limits<double>::max(), 0}}, true, {1}},
        {"radians whose degrees overflow", {{1e307, 0}, {0.1, 0.1}, {-1e307, 0}, {0.2, 0.2}}, false, {1, 3}},
    };
    for (const auto& c : beyondFloats) EXPECT_EQ(AnglePairs(c.angles).kept(c.degrees, 7), c.kept) << c.name;
}

// Keypoints at `at` in the second image whose first-image positions are `scale` times theirs.
void addGroup(std::vector<InterestPoint>& first, std::vector<InterestPoint>& second, std::vector<Match>& matches,
              float originX, float originY, float scale, int count) {
    for (int k = 0; k < count; ++k) {
        const float x = static_cast<float>((k * 37) % 50), y = static_cast<float>((k * 23) % 41);
        second.push_back(keypoint(originX + x, originY + y));
        first.push_back(keypoint(originX + scale * x, originY + scale * y));
        matches.push_back(match(static_cast<int>(first.size()) - 1, static_cast<int>(second.size()) - 1));
    }
}

std::vector<std::size_t> clusterSizes(const std::vector<std::vector<Match>>& clusters) {
    std::vector<std::size_t> sizes;
    for (const auto& c : clusters) sizes.push_back(c.size());
    return sizes;
}

TEST(SpatialClustering, MergesClosePairsAndKeepsInconsistentScalesApart) {
    std::vector<std::vector<Match>> clusters = {{match(1, 1)}};
    ir_spatialClustering({}, {}, {}, clusters, 8);
    EXPECT_TRUE(clusters.empty());

    // Three matches: three pairs, all merged without a check.
    std::vector<InterestPoint> first = {keypoint(0, 0), keypoint(5, 0), keypoint(90, 40)};
    std::vector<InterestPoint> second = {keypoint(0, 0), keypoint(1, 0), keypoint(30, 30)};
    std::vector<Match> three = {match(0, 0), match(1, 1), match(2, 2)};
    ir_spatialClustering(first, second, three, clusters, 8);
    ASSERT_EQ(clusters.size(), 1u);
    // The closest pair (0, 1) merges into 1, then 1 into 2: the representative comes first.
    EXPECT_EQ(queries(clusters[0]), (std::vector<int>{2, 1, 0}));
    // A minimum size below 5: clusters without ratios are merged without reading a median.
    ir_spatialClustering(first, second, three, clusters, 1);
    EXPECT_EQ(clusterSizes(clusters), (std::vector<std::size_t>{3}));

    // Two groups of 8 with ratio medians 100 and 200: not merged. Invalid matches take no part.
    first.clear(), second.clear();
    std::vector<Match> matches;
    addGroup(first, second, matches, 0, 0, 1.0f, 8);
    addGroup(first, second, matches, 1000, 0, 2.0f, 8);
    matches.insert(matches.begin() + 3, match(0, 99));
    ir_spatialClustering(first, second, matches, clusters, 8);
    ASSERT_EQ(clusterSizes(clusters), (std::vector<std::size_t>{8, 8}));
    for (std::size_t c = 0; c < 2; ++c) {
        std::vector<int> members = queries(clusters[c]);
        std::sort(members.begin(), members.end());
        for (int k = 0; k < 8; ++k) EXPECT_EQ(members[static_cast<std::size_t>(k)], static_cast<int>(8 * c) + k);
    }

    // Two groups under one consistent scale are merged across the gap.
    first.clear(), second.clear(), matches.clear();
    addGroup(first, second, matches, 0, 0, 1.0f, 8);
    addGroup(first, second, matches, 300, 0, 1.0f, 8);
    ir_spatialClustering(first, second, matches, clusters, 8);
    EXPECT_EQ(clusterSizes(clusters), (std::vector<std::size_t>{16}));
}

// Strong-gradient points of a real image: the strongest pixel of each 24 x 24 block, with the
// gradient direction as its orientation (degrees, y downwards).
std::vector<InterestPoint> gradientKeypoints(const Image<unsigned char>& image) {
    Layer<std::pair<short, short>> gradient;
    ir_calculateSharrGradient(gradient, image);
    std::vector<InterestPoint> points;
    for (int by = 8; by + 24 <= image.height - 8; by += 24)
        for (int bx = 8; bx + 24 <= image.width - 8; bx += 24) {
            int best = 0, bestX = 0, bestY = 0;
            for (int y = by; y < by + 24; ++y)
                for (int x = bx; x < bx + 24; ++x) {
                    const auto [gx, gy] = *gradient.ptr(x, y);
                    const int strength = gx * gx + gy * gy;
                    if (strength > best) best = strength, bestX = x, bestY = y;
                }
            if (best < 400 * 400) continue;
            const auto [gx, gy] = *gradient.ptr(bestX, bestY);
            points.push_back(keypoint(static_cast<float>(bestX), static_cast<float>(bestY),
                                      std::atan2(static_cast<double>(gy), gx) * 180.0 / M_PI));
        }
    return points;
}

TEST(ClusterMatches, VotesForTheCentreOfARotatedScaledAndMovedCopy) {
    const auto astronaut = testing::skimagePng("astronaut.png", true);
    ASSERT_TRUE(astronaut) << "python3-skimage's astronaut.png is needed";
    const std::vector<InterestPoint> first = gradientKeypoints(*astronaut);
    ASSERT_GT(first.size(), 100u);
    const Size firstSize{astronaut->width, astronaut->height}, secondSize{640, 480};

    std::mt19937 random(7);
    for (const double rotation : {0.0, 35.0, -120.0, 200.0}) {
        SCOPED_TRACE(rotation);
        const double phi = rotation * M_PI / 180.0, scale = 0.6;
        const double cx = firstSize.width / 2.0, cy = firstSize.height / 2.0, tx = 290, ty = 250;
        std::vector<InterestPoint> second;
        std::vector<Match> matches;
        for (std::size_t k = 0; k < first.size(); ++k) {
            const double x = first[k].coordsPixel[0] - cx, y = first[k].coordsPixel[1] - cy;
            second.push_back(keypoint(static_cast<float>(tx + scale * (std::cos(phi) * x - std::sin(phi) * y)),
                                      static_cast<float>(ty + scale * (std::sin(phi) * x + std::cos(phi) * y)),
                                      first[k].angle + rotation));
            matches.push_back(match(static_cast<int>(k), static_cast<int>(k)));
        }
        // A third as many outliers: random pairs of positions and orientations.
        const std::size_t inliers = matches.size();
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (std::size_t k = 0; k < inliers / 3; ++k) {
            second.push_back(keypoint(static_cast<float>(640 * unit(random)), static_cast<float>(480 * unit(random)),
                                      360 * unit(random)));
            matches.push_back(match(static_cast<int>(random() % first.size()), static_cast<int>(second.size()) - 1));
        }
        std::shuffle(matches.begin(), matches.end(), random);
        std::vector<Match> out = {match(5, 5)};
        ir_clusterMatches(first, second, matches, out, firstSize, secondSize, true);
        std::size_t keptInliers = 0;
        for (const Match& m : out) keptInliers += static_cast<std::size_t>(m.trainIdx) < inliers;
        EXPECT_EQ(keptInliers, inliers);
        EXPECT_LT(out.size() - keptInliers, (matches.size() - inliers) / 2);
    }

    std::vector<Match> out = {match(5, 5)};
    std::vector<Match> invalid = {match(-1, 0)};
    ir_clusterMatches(first, first, invalid, out, firstSize, secondSize, true);
    EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace ostrel
