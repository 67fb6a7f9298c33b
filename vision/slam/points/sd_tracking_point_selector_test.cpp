#include "vision/slam/points/sd_tracking_point_selector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "vision/config/cv_config.h"
#include "vision/slam/points/points_testing.h"

namespace ostrel {
namespace {

using norvaso::sdk::Rectangle;
using Points = SDTrackingPointSelector::Points;

void expectRectangle(const Rectangle<int>& actual, const Rectangle<int>& expected) {
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
}

int countAtLevel(const Points& points, int level) {
    return static_cast<int>(std::count_if(points.begin(), points.end(), [level](const auto& p) {
        return p->sceneLevel == level;
    }));
}

bool contains(const Points& points, const std::shared_ptr<SDTrackingPoint>& p) {
    return std::find(points.begin(), points.end(), p) != points.end();
}

// A selector for a 640 x 480 camera at the identity pose over a manager whose local list the
// tests fill themselves.
class Selector : public ::testing::Test {
protected:
    void SetUp() override { selector.setCameraModel(camera, 1.0f); }

    // n points on `level` spread over the image, every one visible from the identity pose.
    Points spread(int n, int level, unsigned seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> u(1.0f, 638.0f), v(1.0f, 478.0f);
        Points made;
        for (int i = 0; i < n; ++i) made.push_back(field.add(camera, pose, u(random), v(random), level));
        return made;
    }
    void list(const Points& points) { manager.localTrackingPoints = points; }

    Map map;
    SDTrackingPointManager manager{map};
    std::shared_ptr<Image<unsigned char>> mask = std::make_shared<Image<unsigned char>>(640, 480, nullptr, FrameColorSpaceGreyscale);
    std::shared_ptr<Rectangle<int>> region = std::make_shared<Rectangle<int>>(100, 50, 200, 100);
    SDTrackingPointSelector selector{manager, mask, region};
    CameraModel_<float> camera = testing::camera();
    TooN::SE3<float> pose;
    testing::PointField field;
};

TEST_F(Selector, GridHasSixteenCellsAlongTheLongerSide) {
    struct Case {
        int width, height, columns, rows;
        float cellWidth, cellHeight;
    };
    for (const Case& c : {Case{640, 480, 16, 12, 40.0f, 40.0f}, Case{480, 640, 12, 16, 40.0f, 40.0f},
                          Case{500, 500, 16, 16, 31.25f, 31.25f}, Case{1280, 720, 16, 9, 80.0f, 80.0f},
                          Case{641, 480, 16, 12, 40.0625f, 40.0f}}) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        SDTrackingPointSelector s(manager, nullptr, nullptr);
        s.setCameraModel(testing::camera(c.width, c.height), 1.0f);
        for (int level = 0; level < 4; ++level) {
            EXPECT_EQ(s.distributionGrids[level].width, c.columns);
            EXPECT_EQ(s.distributionGrids[level].height, c.rows);
            EXPECT_EQ(s.suppressionMaps[level].width, c.width);
        }
        EXPECT_EQ(s.cellWidth, c.cellWidth);
        EXPECT_EQ(s.cellHeight, c.cellHeight);
        EXPECT_EQ(s.overlapMap.width, c.width);
        EXPECT_EQ(s.overlapMap.height, c.height);
    }
}

TEST_F(Selector, MapsAreRebuiltOnlyForANewSize) {
    selector.overlapStamp = 5;
    const int* grid = selector.distributionGrids[0].data;
    selector.createDistributionAndNonMaxMaps(640, 480);
    EXPECT_EQ(selector.overlapStamp, 5);
    EXPECT_EQ(selector.distributionGrids[0].data, grid);
    selector.createDistributionAndNonMaxMaps(0, 480);
    selector.createDistributionAndNonMaxMaps(640, -3);
    EXPECT_EQ(selector.overlapStamp, 5);
    selector.createDistributionAndNonMaxMaps(640, 360);
    EXPECT_EQ(selector.overlapStamp, 0) << "same width, new height";
    EXPECT_EQ(selector.distributionGrids[0].height, 9);
    EXPECT_EQ(selector.overlapMap.height, 360);
}

TEST_F(Selector, CellTakesThreePointsPerLevel) {
    Points crowded;
    for (int i = 0; i < 5; ++i) crowded.push_back(field.add(camera, pose, 45.0f + i, 45.0f, 0));
    for (int i = 0; i < 4; ++i) crowded.push_back(field.add(camera, pose, 45.0f + i, 50.0f, 1));
    list(crowded);
    selector.updateSelection(pose, 0, false);
    EXPECT_EQ(countAtLevel(selector.selectedPoints, 0), 3);
    EXPECT_EQ(countAtLevel(selector.selectedPoints, 1), 3);
    EXPECT_TRUE(contains(selector.selectedPoints, crowded[2]));
    EXPECT_FALSE(contains(selector.selectedPoints, crowded[3]));
}

TEST_F(Selector, LevelQuotasShareTheBudgetOfFiveHundred) {
    Points all;
    for (int level = 0; level < 4; ++level) {
        const Points made = spread(700, level, 10 + level);
        all.insert(all.end(), made.begin(), made.end());
    }
    for (const auto& p : all) p->found = true;
    list(all);
    selector.updateSelection(pose, SDTrackingPointSelector::kNoViewAngle, false);
    const int quotas[] = {305, 76, 95, 24};
    for (int level = 0; level < 4; ++level) EXPECT_EQ(countAtLevel(selector.selectedPoints, level), quotas[level]);
    EXPECT_EQ(selector.selectedPoints.size(), 500u);
    // Tested and refused points lose their flags.
    const auto refused = std::find_if(all.begin(), all.end(), [&](const auto& p) {
        return !contains(selector.selectedPoints, p);
    });
    ASSERT_NE(refused, all.end());
    EXPECT_FALSE((*refused)->found);
}

TEST_F(Selector, SortKeyIsSinglePrecisionWithStrengthBreakingTies) {
    // 0.1 + not initialised and 0 + initialised are one key in float (not in double): the
    // stronger point goes first.
    const auto a = field.add(camera, pose, 100.0f, 100.0f, 0);
    a->scoreTrackingCount = 0.1;
    a->mapPointInitialized = false;
    a->scoreStrength = 0.9;
    // On different levels, which are filled one by one: the selection keeps the one order.
    const auto b = field.add(camera, pose, 300.0f, 100.0f, 1);
    b->scoreStrength = 0.1;
    const auto c = field.add(camera, pose, 500.0f, 100.0f, 2);
    c->scoreTrackingCount = 0.075;
    const auto d = field.add(camera, pose, 500.0f, 300.0f, 0);
    d->isInlier = true;
    Points candidates = {b, a, c, d}, out;
    selector.selectByScoreAndDistribution(out, candidates, 0, pose);
    EXPECT_EQ(out, (Points{d, c, a, b}));
}

TEST(SelectorTrackingCount, CountsRunsOfInliersAndMisses) {
    struct Case {
        std::string frames;  // 1: inlier in that frame, 0: not
        int count, regression;
        double score;
    };
    const Case cases[] = {{"111", 3, 0, 0.075},
                          {"1100", -2, 2, -0.05},
                          {"1101", 1, 0, 0.025},
                          {std::string(40, '1'), 40, 0, 1.0},
                          {std::string(45, '1'), 45, 0, 1.0},
                          {std::string(50, '0'), -50, 50, -1.0}};
    // Counting stops at the largest int instead of wrapping over into misses.
    auto longRun = std::make_shared<SDTrackingPoint>();
    longRun->trackingCount = std::numeric_limits<std::int32_t>::max();
    longRun->isInlier = true;
    SDTrackingPointSelector::updateTrackingScores({longRun});
    EXPECT_EQ(longRun->trackingCount, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(longRun->scoreTrackingCount, 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        auto p = std::make_shared<SDTrackingPoint>();
        for (const char inlier : c.frames) {
            p->isInlier = inlier == '1';
            SDTrackingPointSelector::updateTrackingScores({p});
        }
        EXPECT_EQ(p->trackingCount, c.count);
        EXPECT_EQ(p->trackingRegressionCount, c.regression);
        EXPECT_DOUBLE_EQ(p->scoreTrackingCount, c.score);
    }
}

TEST_F(Selector, PassCountsThePreviousSelectionUnlessReset) {
    const auto p = field.add(camera, pose, 100.0f, 100.0f, 0);
    selector.selectedPoints = {p};
    p->isInlier = true;
    selector.updateSelection(pose, 0, false);
    EXPECT_EQ(p->trackingCount, 1);
    ASSERT_EQ(selector.selectedPoints, Points{p}) << "the inlier is carried over";
    selector.updateSelection(pose, 0, true);
    EXPECT_EQ(p->trackingCount, 1);
    EXPECT_TRUE(selector.selectedPoints.empty());
}

TEST(SelectorViewAngle, NormalWithinSeventyDegreesOrAMeasurementWithinForty) {
    constexpr float kDegree = 3.14159265f / 180.0f;
    // The point at the origin, the camera 2 away along -z; directions at angle a from the one
    // to the camera.
    const TooN::Vector<3, float> camera = TooN::makeVector(0.0f, 0.0f, -2.0f);
    const auto at = [&](float degrees, float length) {
        return TooN::makeVector(std::sin(degrees * kDegree), 0.0f, -std::cos(degrees * kDegree)) * length;
    };
    struct Case {
        const char* what;
        float normal;                  // angle of the normal, or < 0 for none
        float verification;            // angle of the verification camera with keepForMapping, or < 0
        std::vector<float> measured;   // angles of the measured descriptors' cameras
        bool passes;
    };
    const Case cases[] = {{"normal at 65 degrees", 65, -1, {}, true},
                          {"normal at 75 degrees", 75, -1, {0}, false},
                          {"verification camera at 35 degrees", -1, 35, {}, true},
                          {"verification camera at 45 degrees", -1, 45, {0}, false},
                          {"second measurement at 30 degrees", -1, -1, {60, 30}, true},
                          {"every measurement beyond 40 degrees", -1, -1, {60, 41, 90}, false},
                          {"no measurement", -1, -1, {}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SDTrackingPoint p;
        if (c.normal >= 0) p.normal = at(c.normal, 1.0f);
        if (c.verification >= 0) {
            p.keepForMapping = true;
            p.verificationCameraCentre = at(c.verification, 3.0f);
        }
        for (const float angle : c.measured) {
            DescriptorWithWorldPos d;
            d.worldPos = at(angle, 5.0f);
            p.addMeasDescriptor(d);
        }
        p.isInlier = p.found = p.isVisible = p.trackedByKLT = true;
        EXPECT_EQ(SDTrackingPointSelector::checkMeasViewAngle(p, camera), c.passes);
        EXPECT_EQ(p.isInlier, c.passes);
        EXPECT_EQ(p.found, c.passes);
        EXPECT_EQ(p.isVisible, c.passes);
        EXPECT_TRUE(p.trackedByKLT) << "not a rejection";
    }
    SDTrackingPoint onTheCamera;
    onTheCamera.worldPos = camera;
    onTheCamera.normal = at(0, 1.0f);
    EXPECT_FALSE(SDTrackingPointSelector::checkMeasViewAngle(onTheCamera, camera));
}

TEST_F(Selector, CoarseAndFineBudgets) {
    struct Case {
        const char* what;
        int coarse, fine, inliers, coarseInliers, hiddenCoarseInliers;
        int coarseTaken, fineTaken;
    };
    const Case cases[] = {
        {"20 inliers, 5 coarse", 300, 600, 20, 5, 0, 145, 335},
        {"few coarse points", 100, 600, 20, 5, 0, 100, 380},
        {"few fine points", 300, 100, 20, 5, 0, 145, 100},
        {"no inliers", 300, 600, 0, 0, 0, 150, 350},
        // A coarse inlier out of sight still counts against the coarse budget, not the fine one.
        {"a coarse inlier out of sight", 300, 600, 20, 5, 1, 145, 336},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SDTrackingPointSelector s(manager, nullptr, nullptr);
        s.setCameraModel(camera, 1.0f);
        Points candidates;
        for (const Points& group : {spread(c.coarse / 2, 2, 1), spread(c.coarse - c.coarse / 2, 3, 2),
                                    spread(c.fine / 2, 0, 3), spread(c.fine - c.fine / 2, 1, 4)})
            candidates.insert(candidates.end(), group.begin(), group.end());
        Points inliers = spread(c.coarseInliers, 2, 5);
        const Points fineInliers = spread(c.inliers - c.coarseInliers, 0, 6);
        inliers.insert(inliers.end(), fineInliers.begin(), fineInliers.end());
        for (int i = 0; i < c.hiddenCoarseInliers; ++i) inliers[i]->worldPos = TooN::makeVector(0.0f, 0.0f, -1.0f);
        for (const auto& p : inliers) p->isInlier = true;
        list(candidates);
        s.selectedPoints = inliers;

        s.updateSelection(pose, SDTrackingPointSelector::kCoarseFine | SDTrackingPointSelector::kNoViewAngle, false);
        const std::size_t kept = inliers.size() - c.hiddenCoarseInliers;
        ASSERT_GE(s.selectedPoints.size(), kept);
        EXPECT_TRUE(std::equal(inliers.begin() + c.hiddenCoarseInliers, inliers.end(), s.selectedPoints.begin()))
            << "the visible inliers come first";
        const Points chosen(s.selectedPoints.begin() + static_cast<std::ptrdiff_t>(kept), s.selectedPoints.end());
        EXPECT_EQ(countAtLevel(chosen, 2) + countAtLevel(chosen, 3), c.coarseTaken);
        EXPECT_EQ(countAtLevel(chosen, 0) + countAtLevel(chosen, 1), c.fineTaken);
        // Coarse points come first, each group best first.
        EXPECT_TRUE(std::is_partitioned(chosen.begin(), chosen.end(), [](const auto& p) { return p->sceneLevel > 1; }));
    }
}

TEST_F(Selector, CoarseAndFineGroupsGoByTrackingScore) {
    const Points coarse = spread(200, 2, 7);
    for (std::size_t i = 0; i < coarse.size(); ++i) {
        coarse[i]->scoreTrackingCount = i < 100 ? -0.5 : 0.5;
        coarse[i]->scoreStrength = static_cast<double>(i);
    }
    list(coarse);
    selector.updateSelection(pose, SDTrackingPointSelector::kCoarseFine, false);
    ASSERT_EQ(selector.selectedPoints.size(), 150u);
    EXPECT_EQ(selector.selectedPoints[0], coarse[199]);
    EXPECT_EQ(selector.selectedPoints[99], coarse[100]);
    EXPECT_EQ(selector.selectedPoints[100], coarse[99]);
}

TEST_F(Selector, FewPointsGiveAnInvertedBoxThatKeepsTheRegionsLeftAndTop) {
    list(spread(10, 0, 8));
    selector.lowX = selector.lowY = selector.spanX = selector.spanY = -7.0f;
    selector.updateSelection(pose, SDTrackingPointSelector::kEveryCandidate, false);
    ASSERT_EQ(selector.selectedPoints.size(), 10u);
    expectRectangle(selector.boundingBox, {630, 470, 10 - 630, 10 - 470});
    EXPECT_EQ(selector.lowX, -7.0f);
    EXPECT_EQ(selector.spanY, -7.0f);
    expectRectangle(*region, {100, 50, 200, 100});

    // The inverted box still reaches to x + width = 10, so it grows a region smaller than that.
    *region = Rectangle<int>(0, 0, 4, 4);
    selector.updateBoundingBox();
    expectRectangle(*region, {0, 0, 10, 10});
}

TEST_F(Selector, BoxSpansTheSixthSmallestToTheSixthLargest) {
    Points points;
    for (int i = 0; i < 20; ++i)
        points.push_back(field.add(camera, pose, 100.5f + 10.0f * static_cast<float>(i), 50.5f + 10.0f * static_cast<float>(i), 0));
    selector.selectedPoints = points;
    struct Case {
        float scale;
        Rectangle<int> box;
    };
    for (const Case& c : {Case{1.0f, {130, 80, 260 - 130, 210 - 80}}, Case{2.0f, {120, 70, 270 - 120, 220 - 70}}}) {
        SCOPED_TRACE(c.scale);
        selector.imageScale = c.scale;
        *region = Rectangle<int>(200, 100, 10, 10);
        selector.updateBoundingBox();
        expectRectangle(selector.boundingBox, c.box);
        EXPECT_NEAR(selector.lowX, 150.5f, 1e-3f);
        EXPECT_NEAR(selector.lowY, 100.5f, 1e-3f);
        EXPECT_NEAR(selector.spanX, -90.0f, 1e-3f);
        EXPECT_NEAR(selector.spanY, -90.0f, 1e-3f);
        expectRectangle(*region, c.box);
    }
}

TEST_F(Selector, MarksSquaresAroundTheSelectedPoints) {
    selector.selectedPoints = {field.add(camera, pose, 100.5f, 50.5f, 0)};
    selector.updateBoundingBox();
    // Rows 30 to 70, columns 80 to 119: the right-hand padding stops one short.
    struct Probe {
        int x, y;
        bool marked;
    };
    for (const Probe& probe : {Probe{100, 50, true}, Probe{80, 30, true}, Probe{119, 70, true}, Probe{120, 50, false},
                               Probe{100, 71, false}, Probe{79, 50, false}, Probe{100, 29, false}}) {
        SCOPED_TRACE(::testing::Message() << probe.x << ", " << probe.y);
        EXPECT_EQ(*selector.selectionMask.ptr(probe.x, probe.y), probe.marked ? 32 : 1);
        EXPECT_EQ(*mask->ptr(probe.x, probe.y), probe.marked ? 32 : 0);
    }
}

TEST_F(Selector, LowPowerModeLeavesBothMasksUnmarkedButUpdatesTheBox) {
    list(spread(30, 0, 9));
    selector.lowPowerMode = true;
    selector.updateSelection(pose, SDTrackingPointSelector::kEveryCandidate, false);
    const auto isAll = [](const Image<unsigned char>& image, unsigned char value) {
        return std::all_of(image.data, image.data + image.width * image.height, [value](unsigned char v) { return v == value; });
    };
    EXPECT_TRUE(isAll(*mask, 0));
    EXPECT_TRUE(isAll(selector.selectionMask, 1));
    EXPECT_GT(selector.boundingBox.width, 0);
    EXPECT_LT(selector.spanX, 0.0f);
}

class ScaledMask : public Selector {
protected:
    void TearDown() override { ConfigurationStore::Defaults<CVConfig>::MASKING_SCALE_EXP.clearOverride(); }
};

TEST_F(ScaledMask, MarksAreMadeOnTheMasksScale) {
    ConfigurationStore::Defaults<CVConfig>::MASKING_SCALE_EXP.setOverride(1);
    *mask = Image<unsigned char>(320, 240, nullptr, FrameColorSpaceGreyscale);
    selector.selectedPoints = {field.add(camera, pose, 100.5f, 50.5f, 0)};
    selector.updateBoundingBox();
    ASSERT_EQ(selector.selectionMask.width, 320);
    ASSERT_EQ(selector.selectionMask.height, 240);
    // Rows (50 - 20) >> 1 = 15 up to (50 + 21) >> 1 = 35, columns 40 up to 60.
    EXPECT_EQ(*selector.selectionMask.ptr(40, 15), 32);
    EXPECT_EQ(*selector.selectionMask.ptr(59, 34), 32);
    EXPECT_EQ(*selector.selectionMask.ptr(60, 20), 1);
    EXPECT_EQ(*selector.selectionMask.ptr(50, 35), 1);
    EXPECT_EQ(*mask->ptr(59, 34), 32);
}

TEST_F(ScaledMask, CallersMaskOfAnotherSizeIsWrittenOnlyWithinItself) {
    for (const unsigned shift : {0u, 2u}) {
        SCOPED_TRACE(shift);
        ConfigurationStore::Defaults<CVConfig>::MASKING_SCALE_EXP.setOverride(shift);
        // A mask smaller than the marks' positions assume: without the clip these marks would
        // land beyond its pixels.
        *mask = Image<unsigned char>(100, 80, nullptr, FrameColorSpaceGreyscale);
        // Marks reaching the last pixel of the small mask, and marks entirely beyond it.
        const float x = shift == 0 ? 90.5f : 396.5f, y = shift == 0 ? 70.5f : 316.5f;
        selector.selectedPoints = {field.add(camera, pose, 630.5f, 470.5f, 0), field.add(camera, pose, x, y, 0)};
        selector.updateBoundingBox();
        EXPECT_EQ(*mask->ptr(99, 79), 32);
        EXPECT_EQ(*mask->ptr(0, 0), 0);
    }
}

TEST_F(ScaledMask, ShiftBeyondTheBitsOfAnIntGivesAnEmptyMask) {
    ConfigurationStore::Defaults<CVConfig>::MASKING_SCALE_EXP.setOverride(40);
    list(spread(20, 0, 11));
    selector.updateSelection(pose, SDTrackingPointSelector::kEveryCandidate, false);
    EXPECT_EQ(selector.selectionMask.width, 0);
    EXPECT_EQ(selector.selectionMask.height, 0);
    EXPECT_GT(selector.boundingBox.width, 0);
    EXPECT_TRUE(std::all_of(mask->data, mask->data + 640 * 480, [](unsigned char v) { return v == 0; }));
}

TEST_F(Selector, OverlapRemovalByDistance) {
    // Spans chosen for d = floor(640 * 0.016 * span / 640): 1, 2, 3 and 4.
    struct Case {
        float span;
        int d;
        std::vector<bool> kept;  // the points at (100, 100), (100, 100), (99, 100), (100, 99)
    };
    const Case cases[] = {{-100.0f, 1, {true, true, true, true}},
                          {-150.0f, 2, {true, true, true, true}},
                          // The block (rows y - 1 and y, column x - 1) misses the point's own pixel.
                          {-200.0f, 3, {true, true, false, true}},
                          {-260.0f, 4, {true, false, false, false}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d);
        const int stamp = selector.overlapStamp;
        selector.spanX = selector.spanY = c.span;
        Points points = {field.add(camera, pose, 100.5f, 100.5f, 0), field.add(camera, pose, 100.7f, 100.2f, 0),
                         field.add(camera, pose, 99.5f, 100.5f, 0), field.add(camera, pose, 100.5f, 99.5f, 0)};
        for (const auto& p : points) {
            p->projectPoint(pose, camera);
            p->found = true;
        }
        const Points before = points;
        selector.dumpOverlappingPoints(points);
        EXPECT_EQ(selector.overlapStamp, stamp + (c.d >= 2 ? 1 : 0));
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(contains(points, before[i]), c.kept[i]) << i;
            EXPECT_EQ(before[i]->found, c.kept[i]) << i;
        }
    }
}

TEST_F(Selector, OverlapStampsStartAgainRatherThanWrap) {
    selector.spanX = selector.spanY = -260.0f;
    selector.overlapStamp = std::numeric_limits<std::int32_t>::max();
    std::fill_n(selector.overlapMap.data, 640 * 480, 1);
    Points points = {field.add(camera, pose, 100.5f, 100.5f, 0), field.add(camera, pose, 300.5f, 100.5f, 0)};
    selector.dumpOverlappingPoints(points);
    EXPECT_EQ(selector.overlapStamp, 1);
    EXPECT_EQ(points.size(), 2u) << "old stamps of 1 do not count";
}

TEST_F(Selector, SuppressionMapsKeepPointsOfALevelApart) {
    // Radius max(640, 480) / 40 = 16 around each point taken, per level.
    const Points points = {field.add(camera, pose, 100.5f, 100.5f, 0), field.add(camera, pose, 110.5f, 100.5f, 0),
                           field.add(camera, pose, 110.5f, 100.5f, 1), field.add(camera, pose, 117.5f, 100.5f, 0)};
    list(points);
    selector.useSuppressionMaps = true;
    selector.updateSelection(pose, 0, false);
    EXPECT_EQ(selector.selectedPoints, (Points{points[0], points[2], points[3]}));
    EXPECT_EQ(*selector.suppressionMaps[0].ptr(116, 100), SDTrackingPointSelector::kBlockedPixel);
    EXPECT_EQ(*selector.suppressionMaps[0].ptr(133, 100), SDTrackingPointSelector::kBlockedPixel) << "from the third";
    EXPECT_EQ(*selector.suppressionMaps[0].ptr(134, 100), SDTrackingPointSelector::kFreePixel);
}

TEST_F(Selector, OverlapRemovalFollowsTheCoarseFinePass) {
    // A 10 x 6 grid 50 pixels apart for a large box, and a second point on the pixel of the first.
    Points points;
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 10; ++column)
            points.push_back(field.add(camera, pose, 80.5f + 50.0f * column, 90.5f + 50.0f * row, 0));
    const auto twin = field.add(camera, pose, 80.7f, 90.7f, 0);
    points.push_back(twin);
    list(points);
    selector.updateSelection(pose, SDTrackingPointSelector::kCoarseFine, false);
    EXPECT_TRUE(contains(selector.selectedPoints, twin)) << "no removal without 64";
    selector.updateSelection(pose, SDTrackingPointSelector::kCoarseFine | SDTrackingPointSelector::kDropOverlapping,
                             false);
    EXPECT_EQ(selector.selectedPoints.size(), 60u);
    EXPECT_FALSE(contains(selector.selectedPoints, twin));
    EXPECT_FALSE(twin->found);
}

TEST_F(Selector, EveryCandidatePutsPreviousInliersFromOutsideTheListFirst) {
    const Points listed = spread(5, 0, 13);
    const auto hidden = field.add(camera, pose, 10.0f, 10.0f, 0);
    hidden->worldPos = TooN::makeVector(0.0f, 0.0f, -3.0f);  // behind the camera
    const auto outside = field.add(camera, pose, 300.0f, 200.0f, 2);
    outside->isInlier = true;
    hidden->found = true;
    list({listed[0], listed[1], hidden, listed[2], listed[3], listed[4]});
    listed[1]->isInlier = true;
    selector.selectedPoints = {listed[1], outside};
    selector.updateSelection(pose, SDTrackingPointSelector::kEveryCandidate, false);
    EXPECT_EQ(selector.selectedPoints, (Points{outside, listed[0], listed[1], listed[2], listed[3], listed[4]}));
    EXPECT_FALSE(hidden->found);
}

TEST_F(Selector, ViewAngleTestIsSkippedWithFlagEight) {
    const auto seenFromBehind = field.add(camera, pose, 320.0f, 240.0f, 0);
    seenFromBehind->normal = TooN::makeVector(0.0f, 0.0f, 1.0f);  // facing away from the camera
    list({seenFromBehind});
    selector.updateSelection(pose, 0, false);
    EXPECT_TRUE(selector.selectedPoints.empty());
    selector.updateSelection(pose, SDTrackingPointSelector::kNoViewAngle, false);
    EXPECT_EQ(selector.selectedPoints, Points{seenFromBehind});
}

TEST_F(Selector, LevelOutsideThePyramidIsNeverSelected) {
    for (const int flags : {0, SDTrackingPointSelector::kEveryCandidate, SDTrackingPointSelector::kCoarseFine}) {
        SCOPED_TRACE(flags);
        Points points = spread(4, 0, 14);
        points[1]->sceneLevel = 7;
        points[2]->sceneLevel = -1;
        for (const auto& p : points) p->found = true;
        list(points);
        // An inlier of the previous frame with such a level is dropped as well.
        const auto previous = field.add(camera, pose, 200.0f, 200.0f, 9);
        previous->isInlier = true;
        selector.selectedPoints = {previous};
        selector.updateSelection(pose, flags, false);
        EXPECT_EQ(selector.selectedPoints, (Points{points[0], points[3]}));
        EXPECT_FALSE(points[1]->found || points[2]->found || previous->isInlier);
    }
}

TEST_F(Selector, StoredSourceLevelOutsideThePyramidIsRejected) {
    Map stored;
    KeyFrame frame = testing::keyFrameAt(pose);
    MapPoint good, odd;
    good.setWorldPos(testing::seenAt(camera, pose, 100.0f, 100.0f, 2.0f));
    odd.setWorldPos(testing::seenAt(camera, pose, 200.0f, 100.0f, 2.0f));
    odd.initialize(12, 1.0f);
    stored.addKeyFrame(frame);
    stored.addPoints({good, odd});
    stored.addMeasurements({{frame, good, testing::measurement(0)}, {frame, odd, testing::measurement(0)}});
    SDTrackingPointManager storedManager(stored);
    SDTrackingPointSelector s(storedManager, nullptr, nullptr);
    s.setCameraModel(camera, 1.0f);
    for (const int flags : {SDTrackingPointSelector::kFullMap, SDTrackingPointSelector::kRefreshAroundPose | 2,
                            SDTrackingPointSelector::kFullMap | SDTrackingPointSelector::kCoarseFine}) {
        SCOPED_TRACE(flags);
        s.updateSelection(pose, flags, false);
        EXPECT_EQ(s.selectedPoints, Points{storedManager.getTrackingPointForMapPoint(good)});
    }
}

TEST_F(Selector, ManagerIsRefreshedToTheFullMapOrAroundThePose) {
    // Two key frames far apart, each measuring a point in front of the identity camera.
    Map twoFrames;
    KeyFrame near = testing::keyFrameAt(pose);
    KeyFrame far = testing::keyFrameAt(testing::poseAt(TooN::makeVector(50.0f, 0.0f, 0.0f)));
    MapPoint a, b;
    a.setWorldPos(testing::seenAt(camera, pose, 100.0f, 100.0f, 2.0f));
    b.setWorldPos(testing::seenAt(camera, pose, 300.0f, 300.0f, 2.0f));
    twoFrames.addKeyFrame(near);
    twoFrames.addKeyFrame(far);
    twoFrames.addPoints({a, b});
    twoFrames.addMeasurements({{near, a, testing::measurement(0)}, {far, b, testing::measurement(0)}});
    SDTrackingPointManager twoFramesManager(twoFrames);
    SDTrackingPointSelector s(twoFramesManager, nullptr, nullptr);
    s.setCameraModel(camera, 1.0f);

    const int refresh = SDTrackingPointSelector::kRefreshAroundPose, full = SDTrackingPointSelector::kFullMap,
              every = SDTrackingPointSelector::kEveryCandidate;
    s.updateSelection(pose, every, false);
    EXPECT_TRUE(s.selectedPoints.empty()) << "nothing listed yet";
    twoFramesManager.trackMode = 0;
    // One closest key frame would be `near`; with five both are listed.
    s.updateSelection(pose, refresh | every, false);
    EXPECT_EQ(s.selectedPoints.size(), 2u);
    EXPECT_EQ(twoFramesManager.getCameraPose().get_translation(), pose.get_translation());
    s.updateSelection(pose, full | every, false);
    EXPECT_EQ(s.selectedPoints.size(), 2u);
    EXPECT_EQ(twoFramesManager.localKeyFrames.size(), 2u);
}

TEST_F(Selector, ResetPassStartsFromNothingWithTheManagersPointsReset) {
    Map stored;
    KeyFrame frame = testing::keyFrameAt(pose);
    MapPoint point;
    point.setWorldPos(testing::seenAt(camera, pose, 100.0f, 100.0f, 2.0f));
    stored.addKeyFrame(frame);
    stored.addPoints({point});
    stored.addMeasurements({{frame, point, testing::measurement(0)}});
    SDTrackingPointManager storedManager(stored);
    SDTrackingPointSelector s(storedManager, nullptr, nullptr);
    s.setCameraModel(camera, 1.0f);
    s.updateSelection(pose, SDTrackingPointSelector::kFullMap, false);
    ASSERT_EQ(s.selectedPoints.size(), 1u);
    const auto p = s.selectedPoints[0];
    p->isInlier = true;
    p->trackingCount = 12;
    s.updateSelection(pose, 0, true);
    EXPECT_EQ(p->trackingCount, 0) << "reset, and not counted afterwards";
    EXPECT_EQ(s.selectedPoints, Points{p}) << "selected again as a candidate";
}

TEST(SelectorHelpers, FineAndCoarseBestScoreAndLoneliness) {
    Points points;
    for (int i = 0; i < 4; ++i) {
        points.push_back(std::make_shared<SDTrackingPoint>());
        points[i]->sceneLevel = i;
        points[i]->scoreTrackingCount = 0.1 * (i % 2);
        points[i]->scoreStrength = 0.1 * i;
        points[i]->isInlier = points[i]->found = points[i]->keepForMapping = true;
        points[i]->pixProjected = TooN::makeVector(10.0f * static_cast<float>(i), 0.0f);
    }
    Points fine = {points[3]}, coarse;
    SDTrackingPointSelector::separateFineAndCoarse(points, fine, coarse);
    EXPECT_EQ(fine, (Points{points[0], points[1]}));
    EXPECT_EQ(coarse, (Points{points[2], points[3]}));

    Points best = points;
    SDTrackingPointSelector::filterByBestScore(best, 2);
    EXPECT_EQ(best, (Points{points[3], points[1]}));
    EXPECT_FALSE(points[2]->isInlier || points[2]->found || points[2]->keepForMapping);
    EXPECT_FALSE(points[0]->keepForMapping);
    EXPECT_TRUE(points[3]->isInlier && points[1]->keepForMapping);
    Points none = points;
    SDTrackingPointSelector::filterByBestScore(none, -3);
    EXPECT_TRUE(none.empty());

    EXPECT_EQ(SDTrackingPointSelector::getLonelinessScore(*points[0], {}), 1.0);
    // Nearest other point 10 away (not 20 or 30): 1 - 1 / (1 + 0.1).
    EXPECT_DOUBLE_EQ(SDTrackingPointSelector::getLonelinessScore(*points[0], {points[2], points[1], points[3]}),
                     1.0 - 1.0 / 1.1);
}

}  // namespace
}  // namespace ostrel
