#include "vision/slam/points/lk_tracker.h"

#include <gtest/gtest.h>

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/base/free_image_for_the_run.h"
#include "vision/base/pixel_testing.h"
#include "vision/slam/points/room_testing.h"

namespace ostrel {
namespace {

using Points = LKTracker::Points;
using Vec2 = TooN::Vector<2, float>;

// python3-skimage's motorcycle photograph resized to the frame size, softened by a Gaussian of
// 1.2 pixels and moved by known sub-pixel amounts (testdata/tracking/shift_image.sh), and warped
// by known homographies (testdata/pose/perspective_warp.sh). Made once per test program.
class KltMaterial {
public:
    static Image<unsigned char> shifted(int width, int height, float dx, float dy) {
        const auto key = std::make_tuple(width, height, dx, dy);
        auto& cache = instance().shifted_;
        if (auto it = cache.find(key); it != cache.end()) return it->second;
        const std::string out = (dir() / ("shifted_" + std::to_string(cache.size()) + ".pgm")).string();
        const std::string command = "sh " + norvaso::testing::testData("tracking/shift_image.sh").string() + " " +
                                    source(width, height) + " " + out + " 1.2 " + std::to_string(dx) + " " +
                                    std::to_string(dy);
        EXPECT_EQ(norvaso::testing::runCommand(command), 0) << command;
        return cache[key] = ostrel::testing::readPgm(out);
    }

    // The softened, unshifted frame warped by H (pixel centres at integer positions) through the
    // four control points given.
    static Image<unsigned char> warped(int width, int height, const TooN::Matrix<3, 3, double>& H) {
        shifted(width, height, 0.0f, 0.0f);
        const std::string in = (dir() / "shifted_0.pgm").string();
        const std::string out = (dir() / ("warped_" + std::to_string(++instance().warps_) + ".png")).string();
        std::string points;
        for (const auto& [x, y] : {std::pair{80.0, 60.0}, {560.0, 60.0}, {560.0, 420.0}, {80.0, 420.0}}) {
            const TooN::Vector<3, double> q = H * TooN::makeVector(x, y, 1.0);
            // ImageMagick's pixel centres lie at +0.5.
            points += std::to_string(x + 0.5) + "," + std::to_string(y + 0.5) + " " + std::to_string(q[0] / q[2] + 0.5) +
                      "," + std::to_string(q[1] / q[2] + 0.5) + "  ";
        }
        const std::string command = "sh " + norvaso::testing::testData("pose/perspective_warp.sh").string() + " " + in +
                                    " " + out + " '" + points + "'";
        EXPECT_EQ(norvaso::testing::runCommand(command), 0) << command;
        Image<unsigned char> loaded, grey;
        Image<unsigned char>::loadFromFile(out, loaded);
        Image<unsigned char>::convertToGreyscale(loaded, grey);
        return grey;
    }

private:
    static KltMaterial& instance() {
        static KltMaterial material;
        return material;
    }
    static const norvaso::testing::TempDir& dir() { return instance().dir_; }
    static std::string source(int width, int height) {
        const std::string out = (dir() / ("source_" + std::to_string(width) + "x" + std::to_string(height) + ".png")).string();
        if (!instance().sources_.count(out)) {
            const auto photograph = norvaso::testing::skimageImage("motorcycle_left.png");
            EXPECT_TRUE(photograph.has_value()) << "python3-skimage is needed";
            const std::string command = "convert " + (photograph ? photograph->string() : std::string("missing")) +
                                        " -resize " + std::to_string(width) + "x" + std::to_string(height) + "! " + out;
            EXPECT_EQ(norvaso::testing::runCommand(command), 0) << command;
            instance().sources_[out] = true;
        }
        return out;
    }

    norvaso::testing::TempDir dir_;
    std::map<std::tuple<int, int, float, float>, Image<unsigned char>> shifted_;
    std::map<std::string, bool> sources_;
    int warps_ = 0;
};

CameraModel_<float> cameraOf(int width, int height) {
    CameraModel_<float> camera;
    camera.setupCameraWithParams(width, height, {0.8f * width, 0.8f * width, width * 0.5f - 0.5f, height * 0.5f - 0.5f},
                                 DistortionMode::None);
    return camera;
}

// A frame as the trackers get it: four halving levels, no gradient pyramid.
KeyFrame frameOf(const Image<unsigned char>& image) {
    KeyFrame frame;
    frame.setKfLevelsWithLevel0ImgOnly(image);
    frame.preparePyramid(SubSampling::Half);
    frame.setCameraModel(cameraOf(image.width, image.height));
    return frame;
}

// ORB features of `image` on every level as found points, at least 16 level pixels inside.
Points featurePointsOf(const Image<unsigned char>& image, KeyFrame& frame, std::size_t most = 240) {
    frame = KeyFrame();
    frame.setKfLevelsWithLevel0ImgOnly(image);
    std::vector<int> thresholds = {10, 10, 10, 10};
    frame.calculateDescriptorsWithPyramid(true, 4, 1000, true, thresholds, SubSampling::Half, nullptr, nullptr, false,
                                          0.0);
    frame.setCameraModel(cameraOf(image.width, image.height));
    Points points;
    for (const auto& f : frame->featurePoints) {
        const Vec2& s = frame.getLevel(f->level).getScaleFactors();
        const Image<unsigned char>& level = frame.getLevel(f->level).im;
        const float x = f->coordsPixel[0] / s[0], y = f->coordsPixel[1] / s[1];
        if (x < 16 || y < 16 || x > level.width - 17 || y > level.height - 17) continue;
        auto p = std::make_shared<SDTrackingPoint>();
        p->pixFound = f->coordsPixel;
        p->sceneLevel = f->level;
        p->found = true;
        points.push_back(p);
        if (points.size() == most) break;
    }
    return points;
}

LKConfiguration trackersConfiguration() {
    LKConfiguration c;
    c.klt.windowSize = 12;
    c.klt.maxIterations = 30;
    c.klt.epsilon = 1e-5f;
    c.klt.minEigExp = -4.0f;
    c.klt.minDetExp = -7.0f;
    c.klt.stepSize = 1.0f;
    c.minBorder = 1;
    c.margin = 3;
    return c;
}

std::vector<Vec2> positionsOf(const Points& points) {
    std::vector<Vec2> out;
    for (const auto& p : points) out.push_back(p->pixFound);
    return out;
}

// Distances, in pixels of each point's final level, between where the tracked points were found
// and where they were plus (dx, dy): the largest on level 0 (where the trackers want their
// points) and the mean over all levels; and the points lost.
struct TrackingErrors {
    float levelZeroLargest = 0.0f;
    float mean = 0.0f;
    int lost = 0;
};
TrackingErrors errorsOf(const Points& points, const std::vector<Vec2>& before, const KeyFrame& frame, float dx, float dy) {
    TrackingErrors e;
    double sum = 0.0;
    int tracked = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!points[i]->found) {
            ++e.lost;
            continue;
        }
        const Vec2& s = frame.getLevel(points[i]->sceneLevel).getScaleFactors();
        const Vec2 error = points[i]->pixFound - before[i] - TooN::makeVector(dx, dy);
        const float d = std::hypot(error[0] / s[0], error[1] / s[1]);
        if (points[i]->sceneLevel == 0) e.levelZeroLargest = std::max(e.levelZeroLargest, d);
        sum += d;
        ++tracked;
    }
    e.mean = tracked > 0 ? static_cast<float>(sum / tracked) : 0.0f;
    return e;
}

TEST(LKTracker, ShiftedPhotographIsTrackedOnEveryPointsLevel) {
    for (const auto& [dx, dy] : {std::pair{0.3f, -0.45f}, {-1.35f, 0.8f}, {2.6f, 1.7f}}) {
        SCOPED_TRACE(::testing::Message() << dx << ", " << dy);
        KeyFrame previous;
        Points points = featurePointsOf(KltMaterial::shifted(640, 480, 0, 0), previous);
        ASSERT_GE(points.size(), 100u);
        const KeyFrame current = frameOf(KltMaterial::shifted(640, 480, dx, dy));
        int expected[4] = {0, 0, 0, 0};
        for (const auto& p : points) ++expected[p->sceneLevel];
        // Few features lie on level 3 this far inside its 80 x 60 pixels.
        for (int level = 0; level < 3; ++level) EXPECT_GT(expected[level], 0) << level;
        const std::vector<Vec2> before = positionsOf(points);

        int counts[4] = {0, 0, 0, 0};
        EXPECT_TRUE(LKTracker::trackPointsByLK(counts, points, previous, current, TooN::SE3<float>(), trackersConfiguration()));

        for (int level = 0; level < 4; ++level) EXPECT_EQ(counts[level], expected[level]) << level;
        for (const auto& p : points) EXPECT_TRUE(p->found && p->trackedByKLT);
        // Means near 0.02 pixels; single windows on soft texture reach 0.06.
        const TrackingErrors e = errorsOf(points, before, current, dx, dy);
        EXPECT_LT(e.mean, 0.05f);
        EXPECT_LT(e.levelZeroLargest, 0.1f);
    }
}

TEST(LKTracker, LevelsChosenByDistanceEndOnTheFinestLevel) {
    KeyFrame previous;
    Points points = featurePointsOf(KltMaterial::shifted(640, 480, 0, 0), previous);
    const KeyFrame current = frameOf(KltMaterial::shifted(640, 480, -1.35f, 0.8f));
    // Every point was matched on level 0 from where the camera stands now (ratio 1).
    for (const auto& p : points) {
        p->worldPos = TooN::makeVector(0.0f, 0.0f, 2.0f);
        p->matchCameraCentre = TooN::makeVector(0.0f, 0.0f, 0.0f);
        p->matchLevel = 0;
    }
    const std::vector<Vec2> before = positionsOf(points);
    LKConfiguration config = trackersConfiguration();
    config.selectLevelByDistance = true;
    int counts[4] = {0, 0, 0, 0};
    LKTracker::trackPointsByLK(counts, points, previous, current, TooN::SE3<float>(), config);
    // From level 1 down to level 0; a window too flat on level 0 ends on level 1.
    EXPECT_EQ(counts[0] + counts[1], static_cast<int>(points.size()));
    EXPECT_GE(counts[0], static_cast<int>(points.size()) * 9 / 10);
    EXPECT_EQ(counts[2] + counts[3], 0);
    const TrackingErrors e = errorsOf(points, before, current, -1.35f, 0.8f);
    EXPECT_EQ(e.lost, 0);
    // Windows of features found on coarser levels are softer on level 0.
    EXPECT_LT(e.mean, 0.05f);
    EXPECT_LT(e.levelZeroLargest, 0.15f);
}

TEST(LKTracker, OnlyFoundPointsAreTrackedAndWindowsLeavingTheImageAreLost) {
    KeyFrame previous;
    Points points = featurePointsOf(KltMaterial::shifted(640, 480, 0, 0), previous, 20);
    const KeyFrame current = frameOf(KltMaterial::shifted(640, 480, 0.3f, -0.45f));
    // Not found: left exactly as it was.
    auto hidden = std::make_shared<SDTrackingPoint>();
    hidden->pixFound = TooN::makeVector(320.0f, 240.0f);
    hidden->sceneLevel = 0;
    hidden->isInlier = hidden->keepForMapping = true;
    // Windows that leave level 0 or level 2 at the start, a level outside the pyramid.
    std::vector<std::shared_ptr<SDTrackingPoint>> lost;
    for (const auto& [x, y, level] : std::vector<std::tuple<float, float, int>>{
             {5.0f, 240.0f, 0}, {320.0f, 468.0f, 0}, {633.0f, 20.0f, 0}, {20.0f, 240.0f, 2}, {320.0f, 240.0f, 4}, {320.0f, 240.0f, -1}}) {
        auto p = std::make_shared<SDTrackingPoint>();
        p->pixFound = TooN::makeVector(x, y);
        p->sceneLevel = level;
        p->found = p->isInlier = p->keepForMapping = p->trackedByKLT = true;
        lost.push_back(p);
    }
    Points all = points;
    all.push_back(hidden);
    all.insert(all.end(), lost.begin(), lost.end());
    int counts[4] = {0, 0, 0, 0};
    LKTracker::trackPointsByLK(counts, all, previous, current, TooN::SE3<float>(), trackersConfiguration());

    EXPECT_EQ(counts[0] + counts[1] + counts[2] + counts[3], static_cast<int>(points.size()));
    EXPECT_FALSE(hidden->found);
    EXPECT_TRUE(hidden->isInlier && hidden->keepForMapping && !hidden->trackedByKLT);
    EXPECT_EQ(hidden->pixFound, TooN::makeVector(320.0f, 240.0f));
    EXPECT_EQ(hidden->subPixPos, TooN::makeVector(-1.0f, -1.0f));
    for (const auto& p : lost) {
        SCOPED_TRACE(::testing::Message() << p->sceneLevel);
        EXPECT_EQ(p->pixFound, TooN::makeVector(-1.0f, -1.0f));
        EXPECT_EQ(p->subPixPos, TooN::makeVector(-1.0f, -1.0f));
        EXPECT_FALSE(p->found || p->isInlier || p->keepForMapping || p->trackedByKLT);
    }
}

TEST(LKTracker, SearchRectangleBoundsTheWindow) {
    // The window must stay inside the rectangle of half side searchRadius around the estimate:
    // 20 leaves room for the 12-pixel window and its move, 4 does not.
    for (const auto& [radius, tracked] : {std::pair{-1, true}, {20, true}, {4, false}}) {
        SCOPED_TRACE(radius);
        KeyFrame previous;
        Points points = featurePointsOf(KltMaterial::shifted(640, 480, 0, 0), previous, 30);
        const KeyFrame current = frameOf(KltMaterial::shifted(640, 480, 1.35f, -0.8f));
        const std::vector<Vec2> before = positionsOf(points);
        LKConfiguration config = trackersConfiguration();
        config.searchRadius = radius;
        int counts[4] = {0, 0, 0, 0};
        LKTracker::trackPointsByLK(counts, points, previous, current, TooN::SE3<float>(), config);
        const TrackingErrors e = errorsOf(points, before, current, 1.35f, -0.8f);
        EXPECT_EQ(e.lost, tracked ? 0 : static_cast<int>(points.size()));
        if (tracked) {
            EXPECT_LT(e.mean, 0.05f);
        }
    }
}

TEST(LKTracker, LevelsByDistanceRatio) {
    // Scale factors 1, 2, 4, 8: thresholds 1.5, 3 and 6.
    const std::array<float, 3> m = {1.5f, 3.0f, 6.0f};
    struct Case {
        float ratio;
        int matchLevel;
        bool coarserStart;
        int target, start;
    };
    const Case cases[] = {
        {1.0f, 3, false, 3, 3}, {1.49f, 3, false, 3, 3}, {1.5f, 3, false, 2, 3}, {2.9f, 3, false, 2, 3},
        {3.0f, 3, false, 1, 2}, {5.9f, 3, false, 1, 2},  {6.0f, 3, false, 0, 1}, {40.0f, 3, false, 0, 1},
        {40.0f, 1, false, 0, 1}, {1.0f, 0, false, 0, 1}, {1.0f, 0, true, 0, 2},  {1.0f, 2, true, 2, 3},
        {1.0f, 3, true, 3, 3},   {1.0f, 5, false, 5, 3},  // starts below its target: lost
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ratio << " " << c.matchLevel << " " << c.coarserStart);
        SDTrackingPoint p;
        p.worldPos = TooN::makeVector(1.0f, 2.0f, 3.0f);
        p.matchCameraCentre = p.worldPos + TooN::makeVector(0.0f, 0.0f, -2.0f);
        p.matchLevel = c.matchLevel;
        p.sceneLevel = 2;
        const TooN::Vector<3, float> centre = p.worldPos + TooN::makeVector(0.0f, -2.0f * c.ratio, 0.0f);
        const LKTracker::Levels levels = LKTracker::levelsToTrack(p, centre, m, true, c.coarserStart);
        EXPECT_EQ(levels.target, c.target);
        EXPECT_EQ(levels.start, c.start);
        // Without the distance rule both are the point's sceneLevel.
        const LKTracker::Levels own = LKTracker::levelsToTrack(p, centre, m, false, false);
        EXPECT_EQ(own.target, 2);
        EXPECT_EQ(own.start, 2);
    }
}

TEST(LKTracker, StartBelowTheTargetLevelIsLost) {
    KeyFrame previous;
    Points points = featurePointsOf(KltMaterial::shifted(640, 480, 0, 0), previous, 10);
    const KeyFrame current = frameOf(KltMaterial::shifted(640, 480, 0.3f, -0.45f));
    for (const auto& p : points) {
        p->worldPos = TooN::makeVector(0.0f, 0.0f, 2.0f);
        p->matchLevel = 5;  // a stored level beyond the pyramid
    }
    LKConfiguration config = trackersConfiguration();
    config.selectLevelByDistance = true;
    int counts[4] = {0, 0, 0, 0};
    LKTracker::trackPointsByLK(counts, points, previous, current, TooN::SE3<float>(), config);
    EXPECT_EQ(counts[0] + counts[1] + counts[2] + counts[3], 0);
    for (const auto& p : points) EXPECT_FALSE(p->found);
}

TEST(LKTracker, OffsetBands) {
    // Level 3 at scale 8: 50 / 8 = 6.25, 36 / 8 = 4.5 level-3 pixels.
    const std::tuple<double, float, bool> cases[] = {
        {0.95, 12.0f, true}, {0.9, 12.0f, true},   {0.87, 6.2f, true},  {0.87, 7.5f, false},  // 60 level-0 px
        {0.85, 6.2f, true},  {0.85, 6.3f, false},  {0.84, 4.4f, true},  {0.84, 4.6f, false},
        {0.0, 0.0f, true},   {0.5, 4.5f, false},
    };
    for (const auto& [score, length, accepted] : cases)
        EXPECT_EQ(LKTracker::offsetAccepted(score, length, 8.0f), accepted) << score << " " << length;
}

// Points at the level-3 positions of a grid, well inside the frame.
Points gridPoints(int n) {
    Points points;
    for (int i = 0; i < n; ++i) {
        auto p = std::make_shared<SDTrackingPoint>();
        p->pixFound = TooN::makeVector(160.0f + 48.0f * (i % 7), 140.0f + 40.0f * (i / 7 % 6));
        p->found = true;
        points.push_back(p);
    }
    return points;
}

TEST(LKTracker, TargetOffsetNeedsTwentyFiveSamplesAndMoreThanEightPixels) {
    const KeyFrame previous = frameOf(KltMaterial::shifted(640, 480, 0, 0));
    const KeyFrame current = frameOf(KltMaterial::shifted(640, 480, 40.0f, -24.0f));
    using Offset = std::pair<float, float>;
    EXPECT_EQ(LKTracker::calculateTargetOffset(gridPoints(24), previous, current), Offset(0.0f, 0.0f));
    const Offset found = LKTracker::calculateTargetOffset(gridPoints(25), previous, current);
    // Level-3 pixels are 8 level-0 pixels wide.
    EXPECT_NEAR(found.first, 40.0f, 1.5f);
    EXPECT_NEAR(found.second, -24.0f, 1.5f);
    // 25 points of which one lies where its 25 x 25 level-3 window leaves the frame: 24 samples.
    Points short_ = gridPoints(25);
    short_[0]->pixFound = TooN::makeVector(40.0f, 240.0f);
    EXPECT_EQ(LKTracker::calculateTargetOffset(short_, previous, current), Offset(0.0f, 0.0f));
    // An offset of 6 pixels is left to each point's own search.
    const KeyFrame near = frameOf(KltMaterial::shifted(640, 480, 6.0f, 0.0f));
    EXPECT_EQ(LKTracker::calculateTargetOffset(gridPoints(40), previous, near), Offset(0.0f, 0.0f));
}

TEST(LKTracker, TargetOffsetCarriesPointsOverALargeMove) {
    KeyFrame previous;
    Points points = featurePointsOf(KltMaterial::shifted(640, 480, 0, 0), previous, 400);
    const KeyFrame current = frameOf(KltMaterial::shifted(640, 480, 40.0f, -24.0f));
    // Only points whose windows stay inside after the move take part.
    Points inside;
    for (const auto& p : points)
        if (p->pixFound[0] > 40 && p->pixFound[0] < 560 && p->pixFound[1] > 64 && p->pixFound[1] < 440) inside.push_back(p);
    ASSERT_GE(inside.size(), 50u);
    const std::vector<Vec2> before = positionsOf(inside);
    LKConfiguration config = trackersConfiguration();
    config.calcTargetOffset = true;
    int counts[4] = {0, 0, 0, 0};
    LKTracker::trackPointsByLK(counts, inside, previous, current, TooN::SE3<float>(), config);
    EXPECT_EQ(counts[0] + counts[1] + counts[2] + counts[3], static_cast<int>(inside.size()));
    const TrackingErrors e = errorsOf(inside, before, current, 40.0f, -24.0f);
    EXPECT_LT(e.mean, 0.05f);
    EXPECT_LT(e.levelZeroLargest, 0.1f);
}

TEST(LKTracker, FramesOfAnotherSizeAfterTheFirst) {
    for (const auto& [width, height] : {std::pair{640, 480}, {1280, 720}, {320, 240}, {1280, 720}}) {
        SCOPED_TRACE(::testing::Message() << width << "x" << height);
        KeyFrame previous;
        Points points = featurePointsOf(KltMaterial::shifted(width, height, 0, 0), previous);
        ASSERT_GE(points.size(), 40u);
        const KeyFrame current = frameOf(KltMaterial::shifted(width, height, 0.7f, -1.1f));
        const std::vector<Vec2> before = positionsOf(points);
        int counts[4] = {0, 0, 0, 0};
        LKTracker::trackPointsByLK(counts, points, previous, current, TooN::SE3<float>(), trackersConfiguration());
        const TrackingErrors e = errorsOf(points, before, current, 0.7f, -1.1f);
        // On 320 x 240 a few windows are too flat on their 40 x 30 or 80 x 60 level.
        EXPECT_LE(e.lost, static_cast<int>(points.size()) / 50);
        EXPECT_EQ(counts[0] + counts[1] + counts[2] + counts[3], static_cast<int>(points.size()) - e.lost);
        EXPECT_LT(e.mean, 0.05f);
        EXPECT_LT(e.levelZeroLargest, 0.1f);
    }
}

TEST(LKTracker, PreviousAndCurrentFramesOfDifferentSizesLoseThePoints) {
    // A camera that changes its frame size between two frames: nothing is read outside either
    // frame, and the points are lost rather than tracked between pictures that do not match.
    for (const auto& [before, after] : {std::pair{320, 640}, {640, 320}}) {
        SCOPED_TRACE(::testing::Message() << before << " then " << after);
        KeyFrame previous;
        Points points = featurePointsOf(KltMaterial::shifted(before, before * 3 / 4, 0, 0), previous, 40);
        const KeyFrame current = frameOf(KltMaterial::shifted(after, after * 3 / 4, 0.7f, -1.1f));
        int counts[4] = {0, 0, 0, 0};
        LKConfiguration config = trackersConfiguration();
        config.calcTargetOffset = true;
        LKTracker::trackPointsByLK(counts, points, previous, current, TooN::SE3<float>(), config);
        EXPECT_EQ(counts[0] + counts[1] + counts[2] + counts[3], 0);
        for (const auto& p : points) EXPECT_EQ(p->pixFound, TooN::makeVector(-1.0f, -1.0f));
        LKTracker::calculateTargetOffset(gridPoints(50), previous, current);
    }
}

TEST(LKTracker, FramesWithTheirOwnGradientsTrackAlike) {
    KeyFrame previous;
    Points computed = featurePointsOf(KltMaterial::shifted(640, 480, 0, 0), previous);
    Points own;
    for (const auto& p : computed) {
        auto copy = std::make_shared<SDTrackingPoint>();
        copy->pixFound = p->pixFound;
        copy->sceneLevel = p->sceneLevel;
        copy->found = true;
        own.push_back(copy);
    }
    const KeyFrame current = frameOf(KltMaterial::shifted(640, 480, -1.35f, 0.8f));
    int a[4] = {0, 0, 0, 0}, b[4] = {0, 0, 0, 0};
    LKTracker::trackPointsByLK(a, computed, previous, current, TooN::SE3<float>(), trackersConfiguration());
    previous.computeGradientImage();
    LKTracker::trackPointsByLK(b, own, previous, current, TooN::SE3<float>(), trackersConfiguration());
    for (int level = 0; level < 4; ++level) EXPECT_EQ(a[level], b[level]);
    for (std::size_t i = 0; i < own.size(); ++i) EXPECT_EQ(own[i]->pixFound, computed[i]->pixFound) << i;
}


// The plane z = 2.5 in front of the reference camera (identity pose), seen again from a camera
// turned by 34 degrees about its axis and 8 about the vertical and moved: ImageMagick
// warps the reference picture by the homography of that plane, so the points' true positions in
// the second picture are known.
class VerificationOnAPlane : public ::testing::Test {
protected:
    static constexpr float kDepth = 2.5f;

    void SetUp() override {
        const CameraModel_<float> camera = cameraOf(640, 480);
        const TooN::SO3<float> rotation = TooN::SO3<float>(TooN::makeVector(0.0f, 0.0f, 0.6f)) *
                                          TooN::SO3<float>(TooN::makeVector(0.0f, 0.14f, 0.0f));
        pose = TooN::SE3<float>(rotation, TooN::makeVector(0.25f, -0.1f, 0.3f));
        TooN::Matrix<3, 3, double> K = TooN::Data(camera.focalLength[0], 0.0, camera.projCenter[0], 0.0,
                                                  camera.focalLength[1], camera.projCenter[1], 0.0, 0.0, 1.0);
        TooN::Matrix<3, 3, double> Ki = TooN::Data(1.0 / camera.focalLength[0], 0.0,
                                                   -camera.projCenter[0] / camera.focalLength[0], 0.0,
                                                   1.0 / camera.focalLength[1],
                                                   -camera.projCenter[1] / camera.focalLength[1], 0.0, 0.0, 1.0);
        TooN::Matrix<3, 3, double> M;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                M(r, c) = rotation.get_matrix()(r, c) + (c == 2 ? pose.get_translation()[r] / kDepth : 0.0);
        H = K * M * Ki;

        Points all = featurePointsOf(KltMaterial::shifted(640, 480, 0, 0), reference, 400);
        current = frameOf(KltMaterial::warped(640, 480, H));
        for (const auto& p : all) {
            const Vec2 at = trueCurrent(p->pixFound);
            if (at[0] < 40 || at[1] < 40 || at[0] > 600 || at[1] > 440) continue;
            p->worldPos = kDepth * TooN::makeVector((p->pixFound[0] - camera.projCenter[0]) / camera.focalLength[0],
                                                    (p->pixFound[1] - camera.projCenter[1]) / camera.focalLength[1], 1.0f);
            p->normal = TooN::makeVector(0.0f, 0.0f, -1.0f);
            p->isInlier = true;
            p->found = false;
            points.push_back(p);
        }
        LKTracker::createKLTVerificationPatches(points, reference, TooN::SE3<float>(), 8);
        for (const auto& p : points) created.push_back(p->pixFound);
    }

    Vec2 trueCurrent(const Vec2& x) const {
        const TooN::Vector<3, double> q = H * TooN::makeVector(double{x[0]}, double{x[1]}, 1.0);
        return TooN::makeVector(static_cast<float>(q[0] / q[2]), static_cast<float>(q[1] / q[2]));
    }

    // Every point as KLT would leave it, found at its true position plus `off` level pixels;
    // counts per level.
    std::array<int, 4> trackedTo(float off) {
        std::array<int, 4> counts{};
        for (std::size_t i = 0; i < points.size(); ++i) {
            SDTrackingPoint& p = *points[i];
            const Vec2& s = current.getLevel(p.sceneLevel).getScaleFactors();
            p.pixFound = trueCurrent(created[i]) + TooN::makeVector(off * s[0], 0.0f);
            p.found = p.trackedByKLT = p.isInlier = true;
            ++counts[static_cast<std::size_t>(p.sceneLevel)];
        }
        return counts;
    }

    std::size_t passed() const {
        return static_cast<std::size_t>(std::count_if(points.begin(), points.end(), [](const auto& p) { return p->found; }));
    }

    TooN::Matrix<3, 3, double> H;
    TooN::SE3<float> pose;
    KeyFrame reference, current;
    Points points;
    std::vector<Vec2> created;
};

TEST_F(VerificationOnAPlane, TruePositionsPassAndPositionsThreePixelsOffFail) {
    ASSERT_GE(points.size(), 100u);
    for (const auto& p : points) {
        ASSERT_EQ(p->verificationPatch.width, 8);
        EXPECT_EQ(p->verificationLevel, p->sceneLevel);
    }
    LKVerificationConfiguration config;
    config.nccThreshold = 0.95;

    std::array<int, 4> counts = trackedTo(0.0f);
    const std::array<int, 4> all = counts;
    LKTracker::verifyKLTPoints(counts.data(), points, current, pose, config);
    EXPECT_GE(passed(), points.size() * 97 / 100);
    int left = 0;
    for (int level = 0; level < 4; ++level) left += counts[static_cast<std::size_t>(level)];
    EXPECT_EQ(left, static_cast<int>(passed()));

    counts = trackedTo(3.0f);
    LKTracker::verifyKLTPoints(counts.data(), points, current, pose, config);
    EXPECT_LE(passed(), points.size() * 15 / 100);
    for (int level = 0; level < 4; ++level) {
        int passedHere = 0;
        for (const auto& p : points) passedHere += p->found && p->sceneLevel == level;
        EXPECT_EQ(counts[static_cast<std::size_t>(level)], passedHere) << level;
        EXPECT_LT(counts[static_cast<std::size_t>(level)], all[static_cast<std::size_t>(level)]);
    }
    for (const auto& p : points)
        if (!p->found) {
            EXPECT_FALSE(p->trackedByKLT || p->isInlier);
        }

    // The same true positions judged without the turn of the camera: the unwarped windows do
    // not look like the patches.
    counts = trackedTo(0.0f);
    LKTracker::verifyKLTPoints(counts.data(), points, current, TooN::SE3<float>(), config);
    EXPECT_LE(passed(), points.size() / 5);
}

TEST_F(VerificationOnAPlane, NormalAlongTheAxisOrNoneGiveThePlaneAlike) {
    LKVerificationConfiguration config;
    config.nccThreshold = 0.95;
    std::vector<bool> reference;
    for (const TooN::Vector<3, float>& normal :
         {TooN::makeVector(0.0f, 0.0f, -1.0f), TooN::makeVector(0.0f, 0.0f, 1.0f), TooN::makeVector(0.0f, 0.0f, 0.0f)}) {
        SCOPED_TRACE(::testing::Message() << normal);
        for (const auto& p : points) p->normal = normal;
        std::array<int, 4> counts = trackedTo(0.0f);
        LKTracker::verifyKLTPoints(counts.data(), points, current, pose, config);
        std::vector<bool> outcome;
        for (const auto& p : points) outcome.push_back(p->found);
        if (reference.empty()) reference = outcome;
        EXPECT_EQ(outcome, reference);
        EXPECT_GE(passed(), points.size() * 97 / 100);
    }
}

TEST_F(VerificationOnAPlane, PointWithoutAPatchIsLeftAlone) {
    auto bare = std::make_shared<SDTrackingPoint>();
    bare->pixFound = TooN::makeVector(3.0f, 3.0f);
    bare->found = bare->trackedByKLT = bare->isInlier = true;
    Points one = {bare};
    int counts[4] = {1, 1, 1, 1};
    LKTracker::verifyKLTPoints(counts, one, current, pose, LKVerificationConfiguration{});
    EXPECT_TRUE(bare->found && bare->trackedByKLT && bare->isInlier);
    EXPECT_EQ(counts[0], 1);
}

TEST(LKVerificationPatches, CutFromInliersNotTrackedByKltWhileInsideTheLevel) {
    const KeyFrame frame = frameOf(KltMaterial::shifted(640, 480, 0, 0));
    const TooN::SE3<float> pose(TooN::SO3<float>(), TooN::makeVector(1.0f, 2.0f, 3.0f));
    struct Case {
        float x, y;
        int level;
        bool inlier, klt;
        bool cut;
    };
    const Case cases[] = {
        {4.0f, 100.0f, 0, true, false, true},     {3.9f, 100.0f, 0, true, false, false},
        {635.9f, 100.0f, 0, true, false, true},   {636.0f, 100.0f, 0, true, false, false},
        {100.0f, 475.9f, 0, true, false, true},   {100.0f, 476.0f, 0, true, false, false},
        {32.0f, 100.0f, 3, true, false, true},    {31.9f, 100.0f, 3, true, false, false},
        {100.0f, 100.0f, 4, true, false, false},  {100.0f, 100.0f, 0, false, false, false},
        {100.0f, 100.0f, 0, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y << " level " << c.level);
        auto p = std::make_shared<SDTrackingPoint>();
        p->pixFound = TooN::makeVector(c.x, c.y);
        p->sceneLevel = c.level;
        p->isInlier = c.inlier;
        p->trackedByKLT = c.klt;
        LKTracker::createKLTVerificationPatches({p}, frame, pose, 8);
        EXPECT_EQ(p->verificationPatch.width == 8, c.cut);
        if (c.inlier && !c.klt) {
            EXPECT_NEAR(TooN::norm(p->verificationCameraCentre - TooN::makeVector(-1.0f, -2.0f, -3.0f)), 0.0f, 1e-6f);
        }
        if (!c.cut) continue;
        EXPECT_EQ(p->verificationLevel, c.level);
        EXPECT_EQ(p->verificationPose.get_translation(), pose.get_translation());
        const Image<unsigned char>& level = frame.getLevel(c.level).im;
        const Vec2& s = frame.getLevel(c.level).getScaleFactors();
        const int x0 = static_cast<int>(std::floor(c.x / s[0])) - 4, y0 = static_cast<int>(std::floor(c.y / s[1])) - 4;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) ASSERT_EQ(*p->verificationPatch.ptr(x, y), *level.ptr(x0 + x, y0 + y));
    }
}

// POV-Ray's renders of the cat poster on the back wall of the room (testdata/slam, path
// "poster"): the plane z = 3.97 facing -z, seen straight on and then from a camera moved to the
// side and rolled by 15 degrees. The features of the first render on the poster are put on the
// plane; where the second camera sees them follows from the true poses.
TEST(LKVerificationOnARender, PosterPointsPassWhereTheSecondCameraSeesThem) {
    const testing::RoomSequence room = testing::roomSequence("poster", 2);
    ASSERT_EQ(room.frames.size(), 2u);
    const KeyFrame first = testing::roomKeyFrame(room, 0);
    const KeyFrame second = frameOf(room.frames[1]);
    const auto project = [&](const TooN::SE3<float>& pose, const TooN::Vector<3, float>& X) {
        const TooN::Vector<3, float> c = pose * X;
        return TooN::makeVector(room.camera.focalLength[0] * c[0] / c[2] + room.camera.projCenter[0],
                                room.camera.focalLength[1] * c[1] / c[2] + room.camera.projCenter[1]);
    };
    Points points;
    std::vector<Vec2> truth;
    const TooN::SE3<float> toWorld = room.poses[0].inverse();
    for (const auto& f : first->featurePoints) {
        const TooN::Vector<3, float> ray =
            toWorld.get_rotation() * TooN::makeVector((f->coordsPixel[0] - room.camera.projCenter[0]) / room.camera.focalLength[0],
                                                      (f->coordsPixel[1] - room.camera.projCenter[1]) / room.camera.focalLength[1], 1.0f);
        const TooN::Vector<3, float> centre = toWorld.get_translation();
        const TooN::Vector<3, float> X = centre + ray * ((3.97f - centre[2]) / ray[2]);
        if (X[0] < 0.9f || X[0] > 2.8f || X[1] < -2.3f || X[1] > -1.1f) continue;  // on the poster
        const Vec2 seen = project(room.poses[1], X);
        if (seen[0] < 40 || seen[1] < 40 || seen[0] > 600 || seen[1] > 440) continue;
        auto p = std::make_shared<SDTrackingPoint>();
        p->pixFound = f->coordsPixel;
        p->sceneLevel = f->level;
        p->worldPos = X;
        p->normal = TooN::makeVector(0.0f, 0.0f, -1.0f);
        p->isInlier = true;
        points.push_back(p);
        truth.push_back(seen);
    }
    ASSERT_GE(points.size(), 60u);
    LKTracker::createKLTVerificationPatches(points, first, room.poses[0], 8);
    LKVerificationConfiguration config;
    config.nccThreshold = 0.95;
    // Every point found where the second camera sees it plus (dx, dy) of its level's pixels; the
    // points that pass.
    const auto verifiedAt = [&](float dy, float dx) {
        int counts[4] = {0, 0, 0, 0};
        for (std::size_t i = 0; i < points.size(); ++i) {
            SDTrackingPoint& p = *points[i];
            const Vec2& s = second.getLevel(p.sceneLevel).getScaleFactors();
            p.pixFound = truth[i] + TooN::makeVector(dx * s[0], dy * s[1]);
            p.found = p.trackedByKLT = p.isInlier = true;
            ++counts[p.sceneLevel];
        }
        LKTracker::verifyKLTPoints(counts, points, second, room.poses[1], config);
        std::size_t passed = 0;
        for (const auto& p : points) passed += p->found;
        EXPECT_EQ(static_cast<std::size_t>(counts[0] + counts[1] + counts[2] + counts[3]), passed);
        return passed;
    };
    EXPECT_GE(verifiedAt(0.0f, 0.0f), points.size() * 9 / 10);
    // The photograph is magnified on the poster and soft on level 0, where a window 3 pixels off
    // still overlaps its patch after the correlation's own 1-pixel search: most, not all, fail.
    for (const auto& [dy, dx] : {std::pair{3.0f, 0.0f}, {0.0f, 3.0f}, {0.0f, -3.0f}}) {
        SCOPED_TRACE(::testing::Message() << dx << ", " << dy);
        EXPECT_LE(verifiedAt(dy, dx), points.size() * 4 / 10);
    }
}

}  // namespace
}  // namespace ostrel
