// Candidate search and matching of the relocaliser on maps made by hand: the stages' thresholds,
// votes, crops, filters and texts, each held to a rule written out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

#include "vision/config/configuration_file_loader.h"
#include "vision/slam/localization/localizer.h"
#include "vision/slam/localization/localizer_testing.h"

namespace ostrel {
namespace {

using testing::TestMap;
using testing::cubePoint;
using testing::viewFrom;

using Features = Localizer::Features;

// Puts a configuration text in force for the test's life; the defaults come back after it.
class ConfigurationText {
public:
    explicit ConfigurationText(const std::string& localizerKeys) {
        std::istringstream text(R"({"Version": 1, "LocalizerConfiguration": {)" + localizerKeys + "}}");
        EXPECT_TRUE(loadConfigurationFile(text).success);
    }
    ~ConfigurationText() {
        std::istringstream defaults(R"({"Version": 1})");
        loadConfigurationFile(defaults);
    }
};

// A map of `pointCount` points of the box, measured by key frames from a few positions with the
// points' own descriptors.
TestMap boxMap(int pointCount, std::mt19937& rng, std::vector<std::vector<unsigned char>>& descriptors) {
    TestMap m;
    for (int i = 0; i < pointCount; ++i) {
        descriptors.push_back(testing::randomDescriptor(rng));
        m.addPoint(cubePoint(i), descriptors.back());
    }
    for (const float x : {-0.3f, 0.0f, 0.3f}) {
        const KeyFrame frame = m.addKeyFrame(viewFrom(x, 0.1f));
        for (int i = 0; i < pointCount; ++i) m.measure(frame, m.points[static_cast<std::size_t>(i)], descriptors[static_cast<std::size_t>(i)]);
    }
    m.finish();
    return m;
}

TEST(LocalizerForestStage, TheMinimumNumberOfForestMatchesContinuesOneFewerStopsBeforeVoting) {
    struct Case {
        int matched;
        bool continues;
    };
    for (const Case c : {Case{15, true}, Case{14, false}}) {
        SCOPED_TRACE(c.matched);
        std::mt19937 rng(7);
        std::vector<std::vector<unsigned char>> descriptors;
        TestMap m = boxMap(40, rng, descriptors);
        const TooN::SE3<float> truth = viewFrom(0.1f, 0.05f);
        Features features;
        for (int i = 0; i < c.matched; ++i) {
            const TooN::Vector<2, float> p = testing::project(testing::testCamera(), truth, cubePoint(i));
            features.push_back(testing::feature(p[0], p[1], descriptors[static_cast<std::size_t>(i)]));
        }
        Localizer localizer(false);
        const Result3D result =
            localizer.localize(testing::frameWithFeatures(features), m.collection, {}, false, std::nullopt);
        EXPECT_EQ(result.mapIndex, 0);
        if (c.continues) {
            EXPECT_EQ(localizer.diagnosticText(), "matchAgainstMapPoints: 15\ncalculateMatchesWithHistogram: 15\n");
            EXPECT_EQ(result.matchCount, 15);
            EXPECT_FLOAT_EQ(result.matchRatio, 1.0f);
            // 15 inliers fail the first pass and pass the fallback's, at the true pose; but 15
            // points are fewer than a tracker holds a frame with, so none is reported found.
            EXPECT_LT(TooN::norm(result.pose.ln() - truth.ln()), 1e-3);
            EXPECT_FALSE(result.found);
        } else {
            EXPECT_FALSE(result.found);
            EXPECT_EQ(localizer.diagnosticText(), "");
            EXPECT_EQ(result.matchCount, 0) << "stopped before voting";
            EXPECT_EQ(TooN::norm(result.pose.ln()), 0.0) << "no key frame's pose was taken";
        }
    }
}

TEST(LocalizerVotes, MostVotesThenMostObservedPointsThenTheLaterKeyFrame) {
    struct Case {
        const char* name;
        std::vector<std::vector<int>> observed;  // per key frame, in creation (index) order
        std::vector<int> matchedPoints;          // first indices of the matches
        int best;                                // -1: no votes
    };
    const Case cases[] = {
        {"most votes", {{0, 1, 2}, {0, 1, 2, 3, 4, 5}, {6}}, {0, 1, 2, 3, 4}, 1},
        {"equal votes, more observed points", {{0, 1, 5, 6, 7, 8, 9}, {0, 1, 2}}, {0, 1}, 0},
        {"full tie: the later key frame", {{0, 1}, {0, 1}, {2}}, {0}, 1},
        {"indices outside the points", {{0, 1}}, {-1, 10, 1000}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(3);
        TestMap m;
        for (int i = 0; i < 10; ++i) m.addPoint(cubePoint(i), testing::randomDescriptor(rng));
        for (std::size_t k = 0; k < c.observed.size(); ++k) {
            const KeyFrame frame = m.addKeyFrame(viewFrom(0.1f * static_cast<float>(k), 0.0f));
            for (const int p : c.observed[k]) m.measure(frame, m.points[static_cast<std::size_t>(p)], m.points[static_cast<std::size_t>(p)]->descriptor);
        }
        std::vector<Match> matches;
        for (const int p : c.matchedPoints) matches.push_back(Match{p, 0, 0.0f, 0.0f});

        const TooN::SE3<float> untouched = viewFrom(5.0f, 5.0f);
        TooN::SE3<float> pose = untouched;
        Localizer localizer(false);
        const std::vector<KeyFrame> candidates = localizer.createHistogram(matches, pose, m.map());
        if (c.best < 0) {
            EXPECT_TRUE(candidates.empty());
            EXPECT_EQ(TooN::norm(pose.ln() - untouched.ln()), 0.0);
            continue;
        }
        const KeyFrame& best = m.keyFrames[static_cast<std::size_t>(c.best)];
        ASSERT_FALSE(candidates.empty());
        EXPECT_TRUE(candidates.back() == best) << "the best-voted key frame comes last";
        EXPECT_EQ(TooN::norm(pose.ln() - best.getCamFromWorld().ln()), 0.0);
        // Before it, the key frames that share points with it.
        for (std::size_t i = 0; i + 1 < candidates.size(); ++i) EXPECT_FALSE(candidates[i] == best);
    }
}

TEST(LocalizerPriorPath, TakesATenthOfTheKeyFramesButAtLeastTenAndTheirCoVisibleOnes) {
    struct Case {
        int keyFrames;
        std::size_t expected;
    };
    for (const Case c : {Case{35, 10}, Case{250, 25}, Case{5, 5}}) {
        SCOPED_TRACE(c.keyFrames);
        TestMap m;
        for (int k = 0; k < c.keyFrames; ++k) m.addKeyFrame(viewFrom(0.05f * static_cast<float>(k), 0.0f));
        Localizer localizer(false);
        const std::vector<KeyFrame> candidates = localizer.candidatesNearPose(viewFrom(0.0f, 0.0f), m.map());
        ASSERT_EQ(candidates.size(), c.expected);
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            // The closest key frames to a camera at x = 0 are the first ones, in index order.
            EXPECT_TRUE(candidates[i] == m.keyFrames[i]);
        }
    }

    // A far key frame that shares points with the closest one joins, in index order.
    std::mt19937 rng(5);
    TestMap m;
    std::vector<KeyFrame> frames;
    for (int k = 0; k < 12; ++k) frames.push_back(m.addKeyFrame(viewFrom(0.5f * static_cast<float>(11 - k), 0.0f)));
    const MapPoint shared = m.addPoint(cubePoint(0), testing::randomDescriptor(rng));
    m.measure(frames[11], shared, shared->descriptor);
    m.measure(frames[0], shared, shared->descriptor);
    Localizer localizer(false);
    const std::vector<KeyFrame> candidates = localizer.candidatesNearPose(viewFrom(0.0f, 0.0f), m.map());
    ASSERT_EQ(candidates.size(), 11u);
    EXPECT_TRUE(candidates.front() == frames[0]) << "the far co-visible key frame";
    EXPECT_TRUE(candidates.back() == frames[11]) << "the closest key frame";

    TestMap empty;
    EXPECT_TRUE(localizer.candidatesNearPose(viewFrom(0.0f, 0.0f), empty.map()).empty());
}

TEST(LocalizerHistogramStage, LevelsAboveTwoAndDescriptorsOfAnotherLengthTakeNoPart) {
    std::mt19937 rng(11);
    TestMap m;
    const KeyFrame frame = m.addKeyFrame(viewFrom(0.0f, 0.0f));
    Features features;
    // Level 0, 2, 3 and a 64-byte descriptor in a map of 32-byte ones, in that order per point.
    const int levels[] = {0, 2, 3, 0, 1};
    const int lengths[] = {32, 32, 32, 64, 32};
    for (int i = 0; i < 5; ++i) {
        const std::vector<unsigned char> d = testing::randomDescriptor(rng, lengths[i]);
        const MapPoint point = m.addPoint(cubePoint(i), i == 3 ? testing::randomDescriptor(rng) : d);
        m.measure(frame, point, d, 0.0f, levels[i]);
        // The frame has the 32-byte part of each.
        features.push_back(testing::feature(10.0f * static_cast<float>(i), 5.0f,
                                            std::vector<unsigned char>(d.begin(), d.begin() + 32)));
    }
    m.finish();
    Localizer localizer(false);
    std::vector<MapPoint> mapPoints;
    const std::vector<Match> matches = localizer.calculateMatchesWithHistogram({frame}, features, mapPoints, m.map());
    // Rows (and so the list) come in map-point (record) order; the kept ones are points 0, 1, 4.
    ASSERT_EQ(mapPoints.size(), 3u);
    std::set<const MapPointData*> expected = {m.points[0].get(), m.points[1].get(), m.points[4].get()};
    std::set<const MapPointData*> got;
    for (const MapPoint& p : mapPoints) got.insert(p.get());
    EXPECT_EQ(got, expected);
    ASSERT_EQ(matches.size(), 3u);
    for (const Match& match : matches) {
        // The lists stay aligned: the row's point is the feature's point.
        const MapPoint& point = mapPoints[static_cast<std::size_t>(match.queryIdx)];
        const auto at = std::find_if(m.points.begin(), m.points.end(), [&](const MapPoint& p) { return p == point; });
        EXPECT_EQ(at - m.points.begin(), match.trainIdx);
        EXPECT_EQ(match.distance, 0.0f);
    }

    // A map whose first point has a descriptor of another length matches nothing, and so does a
    // map without points.
    TestMap odd;
    const KeyFrame oddFrame = odd.addKeyFrame(viewFrom(0.0f, 0.0f));
    const MapPoint first = odd.addPoint(cubePoint(0), testing::randomDescriptor(rng, 16));
    odd.measure(oddFrame, first, features[0]->descriptor);
    EXPECT_TRUE(localizer.calculateMatchesWithHistogram({oddFrame}, features, mapPoints, odd.map()).empty());
    EXPECT_TRUE(mapPoints.empty());
    TestMap empty;
    EXPECT_TRUE(localizer.calculateMatchesWithHistogram({frame}, features, mapPoints, empty.map()).empty());
}

TEST(LocalizerHistogramStage, OrientationsComeFromMeasurementsFromVersion80AndAllZeroSkipsTheFilter) {
    struct Case {
        const char* name;
        int mapVersion;
        bool zeroOrientations;
        std::size_t expected;
    };
    // Twelve matches whose frame angles agree with the measurements' orientations; the points' own
    // orientations disagree by 90 degrees for four of them.
    const Case cases[] = {
        {"version 80: measurements", 80, false, 12},
        {"version 79: points", 79, false, 8},
        {"all orientations zero", 80, true, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(13);
        TestMap m;
        const KeyFrame frame = m.addKeyFrame(viewFrom(0.0f, 0.0f));
        Features features;
        for (int i = 0; i < 12; ++i) {
            const float angle = c.zeroOrientations ? 0.0f : 10.0f + 23.0f * static_cast<float>(i);
            const std::vector<unsigned char> d = testing::randomDescriptor(rng);
            const float pointOrientation = c.zeroOrientations ? 0.0f : angle + (i < 4 ? 90.0f : 0.0f);
            const MapPoint point = m.addPoint(cubePoint(i), d, pointOrientation);
            m.measure(frame, point, d, angle);
            // With zero orientations the frame's angles are anything: no filter looks at them.
            const double frameAngle = c.zeroOrientations ? 40.0 * i : angle + 3.0;
            features.push_back(testing::feature(8.0f * static_cast<float>(i), 4.0f, testing::flipBits(d, 2, rng), frameAngle));
        }
        m.finish();
        m.map().mapVersion = c.mapVersion;
        Localizer localizer(false);
        std::vector<MapPoint> mapPoints;
        EXPECT_EQ(localizer.calculateMatchesWithHistogram({frame}, features, mapPoints, m.map()).size(), c.expected);
    }
}

TEST(LocalizerHistogramStage, RatioCutOnlyAboveTwentyFourMatches) {
    for (const int count : {24, 25, 40}) {
        SCOPED_TRACE(count);
        std::mt19937 rng(17);
        TestMap m;
        const KeyFrame frame = m.addKeyFrame(viewFrom(0.0f, 0.0f));
        Features features;
        for (int i = 0; i < count; ++i) {
            const std::vector<unsigned char> d = testing::randomDescriptor(rng);
            const MapPoint point = m.addPoint(cubePoint(i), d);
            m.measure(frame, point, d);
            // Distances 1 .. 20 spread the ratios.
            features.push_back(testing::feature(4.0f * static_cast<float>(i), 4.0f, testing::flipBits(d, 1 + i % 20, rng)));
        }
        m.finish();
        Localizer localizer(false);
        std::vector<MapPoint> mapPoints;
        const std::vector<Match> matches = localizer.calculateMatchesWithHistogram({frame}, features, mapPoints, m.map());

        // The uncut matches, written out: every row's nearest feature and its ratio.
        std::vector<float> ratios;
        for (int i = 0; i < count; ++i) {
            float best = 1e9f, second = 1e9f;
            for (const auto& f : features) {
                int d = 0;
                for (int b = 0; b < 32; ++b) d += __builtin_popcount(f->descriptor[static_cast<std::size_t>(b)] ^ mapPoints[static_cast<std::size_t>(i)]->descriptor[static_cast<std::size_t>(b)]);
                if (d < best) {
                    second = best;
                    best = static_cast<float>(d);
                } else if (d < second) {
                    second = static_cast<float>(d);
                }
            }
            ratios.push_back(best / second);
        }
        std::size_t expected = ratios.size();
        if (count > 24) {
            double sum = 0.0;
            for (const float r : ratios) sum += r;
            std::vector<float> sorted = ratios;
            std::sort(sorted.begin(), sorted.end());
            const float cut = std::min(static_cast<float>(sum / static_cast<double>(ratios.size())), sorted[sorted.size() / 2]);
            expected = static_cast<std::size_t>(std::count_if(ratios.begin(), ratios.end(), [&](float r) { return r < cut; }));
            for (const Match& match : matches) EXPECT_LT(match.auxDistance, cut);
        }
        EXPECT_EQ(matches.size(), expected);
    }
}

TEST(LocalizerHistogramStage, OfTwoRowsMatchingOneFeatureTheNearerOrTheLaterSurvives) {
    struct Case {
        const char* name;
        int firstDistance, secondDistance;
        int survivor;  // which key frame's row
    };
    const Case cases[] = {
        {"equal distances: the later", 3, 3, 1},
        {"the nearer, earlier", 2, 5, 0},
        {"the nearer, later", 5, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(19);
        TestMap m;
        const KeyFrame a = m.addKeyFrame(viewFrom(0.0f, 0.0f));
        const KeyFrame b = m.addKeyFrame(viewFrom(0.1f, 0.0f));
        const std::vector<unsigned char> d = testing::randomDescriptor(rng);
        const MapPoint point = m.addPoint(cubePoint(0), d);
        m.measure(a, point, testing::flipBits(d, c.firstDistance, rng));
        m.measure(b, point, testing::flipBits(d, c.secondDistance, rng));
        m.finish();
        Localizer localizer(false);
        std::vector<MapPoint> mapPoints;
        const std::vector<Match> matches =
            localizer.calculateMatchesWithHistogram({a, b}, {testing::feature(5.0f, 5.0f, d)}, mapPoints, m.map());
        ASSERT_EQ(mapPoints.size(), 2u) << "one row per candidate that measures the point";
        ASSERT_EQ(matches.size(), 1u);
        EXPECT_EQ(matches[0].queryIdx, c.survivor);
    }
}

TEST(LocalizerCrop, WindowsAreClippedToTheImageAndCollapsedOnesMarkNothing) {
    constexpr int kWidth = 100, kHeight = 80;
    Features grid;
    for (int y = 0; y < kHeight; y += 3)
        for (int x = 0; x < kWidth; x += 3) grid.push_back(testing::feature(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, {}));
    grid.push_back(testing::feature(-30.0f, 10.0f, {}));
    grid.push_back(testing::feature(99.9f, 79.9f, {}));
    const KeyFrame frame = testing::frameWithFeatures(grid, {}, kWidth, kHeight);

    struct Case {
        const char* name;
        std::vector<int> matched;  // features that the forest matched
    };
    const int outside = static_cast<int>(grid.size()) - 2, corner = static_cast<int>(grid.size()) - 1;
    const Case cases[] = {
        {"top left, clipped at 0", {0}},
        {"bottom right corner, clipped at the last column and row", {corner}},
        {"outside the image: collapsed", {outside}},
        {"two windows", {5, corner}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Match> matches;
        for (const int i : c.matched) matches.push_back(Match{0, i, 0.0f, 0.0f});
        // The rule written out: [max(x - 20, 0), x + 20 or width - 1) per axis, empty when collapsed.
        std::vector<bool> inside(grid.size(), false);
        for (const int i : c.matched) {
            const int x = static_cast<int>(grid[static_cast<std::size_t>(i)]->coordsPixel[0]);
            const int y = static_cast<int>(grid[static_cast<std::size_t>(i)]->coordsPixel[1]);
            const int x0 = std::max(x - 20, 0), x1 = x + 20 < kWidth ? x + 20 : kWidth - 1;
            const int y0 = std::max(y - 20, 0), y1 = y + 20 < kHeight ? y + 20 : kHeight - 1;
            if (x1 <= x0 || y1 <= y0) continue;
            for (std::size_t j = 0; j < grid.size(); ++j) {
                // A point outside the image reads the mask's border.
                const int px = std::clamp(static_cast<int>(grid[j]->coordsPixel[0]), 0, kWidth - 1);
                const int py = std::clamp(static_cast<int>(grid[j]->coordsPixel[1]), 0, kHeight - 1);
                if (px >= x0 && px < x1 && py >= y0 && py < y1) inside[j] = true;
            }
        }
        // A region that would exclude every point: the crop does not read it.
        Image<unsigned char> region(kWidth, kHeight, nullptr, FrameColorSpaceGreyscale);
        Features features = grid;
        Localizer localizer(false);
        localizer.cropPointsInCurrentFrame(frame, ScaledSubImage<unsigned char>(region, 1.0f), matches, features);
        std::set<const FeaturePoint*> expected, got;
        for (std::size_t j = 0; j < grid.size(); ++j)
            if (inside[j]) expected.insert(grid[j].get());
        for (const auto& f : features) got.insert(f.get());
        EXPECT_EQ(got, expected);
        if (c.matched == std::vector<int>{corner}) {
            EXPECT_EQ(got.count(grid[static_cast<std::size_t>(corner)].get()), 0u) << "the last column is outside";
        }
    }
}

TEST(LocalizerOutcomes, NoMapChosenAndMapsThatCannotBeSearched) {
    std::mt19937 rng(23);
    const KeyFrame frame = testing::frameWithFeatures({testing::feature(1.0f, 1.0f, testing::randomDescriptor(rng))});
    Localizer localizer(false);
    for (const std::shared_ptr<MapCollection>& none : {std::shared_ptr<MapCollection>(), std::make_shared<MapCollection>()}) {
        const Result3D result = localizer.localize(frame, none, {}, false, std::nullopt);
        EXPECT_FALSE(result.found);
        EXPECT_EQ(result.mapIndex, -1);
        EXPECT_EQ(localizer.diagnosticText(), "Localizer not found anything\n");
    }

    struct Case {
        const char* name;
        bool good, points, keyFrames;
    };
    for (const Case c : {Case{"not good", false, true, true}, Case{"no points", true, false, true},
                         Case{"no key frames", true, true, false}}) {
        SCOPED_TRACE(c.name);
        TestMap m;
        if (c.points) m.addPoint(cubePoint(0), testing::randomDescriptor(rng));
        if (c.keyFrames) m.addKeyFrame(viewFrom(0.0f, 0.0f));
        m.finish();
        m.map().good = c.good;
        for (const bool withPrior : {false, true}) {
            const std::optional<TooN::SE3<float>> prior =
                withPrior ? std::optional<TooN::SE3<float>>(viewFrom(0.0f, 0.0f)) : std::nullopt;
            const Result3D result = localizer.localize(frame, m.collection, {}, true, prior);
            EXPECT_FALSE(result.found);
            EXPECT_EQ(result.mapIndex, 0);
            EXPECT_EQ(localizer.diagnosticText(), "");
        }
    }
}

// `inliers` features at their points' projections and `outliers` more whose positions lie far
// from their points' projections, all with the points' descriptors; the prior pose is the truth.
// Whether the pipeline accepts a pose (findBestCandidate), and what localize reports.
struct Localized {
    bool accepted = false;
    Result3D result;
};
Localized localizeWithInliers(int inliers, int outliers) {
    std::mt19937 rng(29);
    std::vector<std::vector<unsigned char>> descriptors;
    TestMap m = boxMap(40, rng, descriptors);
    const TooN::SE3<float> truth = viewFrom(0.05f, 0.1f);
    Features features;
    for (int i = 0; i < inliers + outliers; ++i) {
        TooN::Vector<2, float> p = testing::project(testing::testCamera(), truth, cubePoint(i));
        if (i >= inliers) {
            // 80 to 150 pixels away, each in a direction of its own.
            const float angle = 2.4f * static_cast<float>(i), distance = 80.0f + 7.0f * static_cast<float>(i % 10);
            p += TooN::makeVector(distance * std::cos(angle), distance * std::sin(angle));
        }
        features.push_back(testing::feature(p[0], p[1], descriptors[static_cast<std::size_t>(i)]));
    }
    Localizer localizer(false);
    const KeyFrame frame = testing::frameWithFeatures(features);
    Localized out;
    out.result = localizer.localize(frame, m.collection, {}, false, truth);
    Result3D staged;
    staged.mapIndex = 0;
    Features all = frame.getFeaturePointsFiltered({}, false);
    out.accepted = localizer.findBestCandidate(frame, {}, all, *m.collection, staged, truth, false);
    return out;
}

TEST(LocalizerPoseThresholds, FirstPassNeedsMoreThan15InliersTheFallbackMoreThan10) {
    struct Case {
        const char* name;
        int inliers;
        const char* keys;  // configuration of the case
        bool found;
    };
    const Case cases[] = {
        {"16: first pass", 16, "", true},
        {"15: fallback", 15, "", true},
        {"15, fallback raised to 15: the first pass did not take it", 15, R"("MIN_INLIERS_POSE_SECOND_PASS": 15)", false},
        {"11: fallback", 11, "", true},
        {"10: fallback fails", 10, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConfigurationText text(c.keys);
        const Localized localized = localizeWithInliers(c.inliers, 20 - c.inliers + 4);
        EXPECT_EQ(localized.accepted, c.found);
        EXPECT_EQ(localized.result.matchCount, 24);
        // At most 16 points where a tracker would look for them: fewer than a tracked frame
        // needs (more than 16), so localize reports none of these poses found.
        EXPECT_FALSE(localized.result.found);
    }
}

TEST(LocalizerConfigurationSnapshot, TakenAtConstructionAndAtEveryPowerModeChange) {
    const ConfigurationText text(R"("NUMBER_OF_COVISIBLE_KFS": 8)");
    Localizer normal(false), lowPower(true);
    EXPECT_EQ(normal.configuration().NUMBER_OF_COVISIBLE_KFS, 8);
    EXPECT_EQ(lowPower.configuration().NUMBER_OF_COVISIBLE_KFS, 5);
    {
        std::istringstream later(R"({"Version": 1, "LocalizerConfiguration": {"NUMBER_OF_COVISIBLE_KFS": 9}})");
        ASSERT_TRUE(loadConfigurationFile(later).success);
    }
    EXPECT_EQ(normal.configuration().NUMBER_OF_COVISIBLE_KFS, 8) << "a text loaded later waits for the next snapshot";
    normal.setLowPowerMode(false);
    EXPECT_EQ(normal.configuration().NUMBER_OF_COVISIBLE_KFS, 9);
    normal.setLowPowerMode(true);
    EXPECT_EQ(normal.configuration().NUMBER_OF_COVISIBLE_KFS, 5);
}

}  // namespace
}  // namespace ostrel
