#include "vision/imagetracking/tracking_point_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "vision/base/configuration_store.h"
#include "vision/imagetracking/isolation_scores.h"

namespace ostrel {
namespace {

using Defaults = ConfigurationStore::Defaults<TrackingPointManager>;

struct Keypoint {
    float px, py;
    int level = 0;
    double response = 1.0;
};

// A planar (or cylinder) target of width x height pixels whose keypoints lie at the given pixels;
// normalised positions and 3-D points follow the target convention (longer side 1, plane z = 1).
Model2d modelOf(int width, int height, const std::vector<Keypoint>& keypoints, int type = 0) {
    Model2d model;
    model->width = width;
    model->height = height;
    model->targetType = type;
    const float longer = static_cast<float>(std::max(width, height));
    for (const Keypoint& k : keypoints) {
        InterestPoint p;
        p.coordsPixel = TooN::makeVector(k.px, k.py);
        p.coordsNormed = TooN::makeVector((k.px - width / 2.0f) / longer, (k.py - height / 2.0f) / longer);
        p.level = k.level;
        p.response = k.response;
        model->cornerPoints.push_back(p);
        model->points.push_back(TooN::makeVector(p.coordsNormed[0], p.coordsNormed[1], 1.0f));
    }
    return model;
}

CameraModel_<float> cameraOf() {
    CameraModel_<float> camera;
    camera.setupCameraWithParams(640, 480, {500.0f, 500.0f, 320.0f, 240.0f}, DistortionMode::None);
    return camera;
}

// A key frame with a four-level pyramid of factor 2.
KeyFrame frameOf() {
    KeyFrame frame;
    frame->levels.resize(4);
    for (int l = 0; l < 4; ++l) frame->levels[l].scaleFactors = TooN::makeVector(std::ldexp(1.0f, l), std::ldexp(1.0f, l));
    return frame;
}

// The camera 2 units in front of the target plane z = 1, looking at it.
TooN::SE3<float> facingPose() { return TooN::SE3<float>(TooN::SO3<float>(), TooN::makeVector(0.0f, 0.0f, 1.0f)); }

// The camera at (5, 0, 0) looking along -x: the rotation's rows map world -x to camera +z.
TooN::SE3<float> sideCameraPose() {
    const TooN::Matrix<3, 3, float> R = TooN::Data(0.0f, 1.0f, 0.0f, 0.0f, 0.0f, -1.0f, -1.0f, 0.0f, 0.0f);
    return TooN::SE3<float>(TooN::SO3<float>(R), TooN::makeVector(0.0f, 0.0f, 5.0f));
}

class TrackingPointManagerTest : public ::testing::Test {
protected:
    void SetUp() override { ConfigurationStore::reset(); }
    void TearDown() override { ConfigurationStore::reset(); }
    CameraModel_<float> camera = cameraOf();
};

float isolationTerm(const Keypoint& a, const Keypoint& b, float longer) {
    const float dx = (a.px - b.px) / longer, dy = (a.py - b.py) / longer;
    return 1.0f - std::exp(-(dx * dx + dy * dy) / 0.125f);
}

TEST_F(TrackingPointManagerTest, RebuildDecaysIsolationByRankWithinNinths) {
    // Three level-0 keypoints in the top-left ninth of a 300 x 300 target, a level-3 keypoint
    // beside the first (no tracking point, but a neighbour in every sum), one more elsewhere.
    const std::vector<Keypoint> keys = {{20, 20}, {60, 70}, {90, 30}, {25, 22, 3}, {250, 250, 1, 4.0}};
    Model2d model = modelOf(300, 300, keys);
    TrackingPointManager manager(camera);
    manager.setupTracking(model);
    ASSERT_EQ(manager.coarsePoints.size(), 4u);
    ASSERT_EQ(manager.finePoints.size(), 4u);
    EXPECT_FALSE(manager.modelChanged);

    // The isolation sums written out, level-3 keypoint included.
    std::vector<double> sums(keys.size(), 0.0);
    for (std::size_t i = 0; i < keys.size(); ++i)
        for (std::size_t j = 0; j < keys.size(); ++j)
            if (i != j) sums[i] += isolationTerm(keys[i], keys[j], 300.0f);
    // Ranks in the cell by isolation: keypoint 2 is the most isolated, then 1, then 0 (crowded by
    // the level-3 one).
    ASSERT_GT(sums[2], sums[1]);
    ASSERT_GT(sums[1], sums[0]);
    for (const std::vector<TrackingPoint*>* list : {&manager.coarsePoints, &manager.finePoints}) {
        const std::vector<TrackingPoint*>& points = *list;
        EXPECT_EQ(points[0]->modelPointIndex, 0);
        EXPECT_EQ(points[3]->modelPointIndex, 4);
        EXPECT_DOUBLE_EQ(points[2]->scoreDistribution, 1.0);
        EXPECT_NEAR(points[1]->scoreDistribution, 0.6625 * sums[1] / sums[2], 1e-4);
        EXPECT_NEAR(points[0]->scoreDistribution, 0.4109 * sums[0] / sums[2], 1e-4);
        EXPECT_DOUBLE_EQ(points[3]->scoreDistribution, 1.0);  // alone in its ninth
        EXPECT_DOUBLE_EQ(points[3]->scoreStrength, 1.0);
        EXPECT_DOUBLE_EQ(points[0]->scoreStrength, 0.25);
        // 0 at the centre, 1 at the corners: b = 1 / sqrt(150^2 + 150^2).
        EXPECT_NEAR(points[0]->scoreCloseToBoundary, std::hypot(130.0, 130.0) / std::hypot(150.0, 150.0), 1e-12);
        EXPECT_EQ(points[0]->camDerivs[0][0], 500.0f);
        EXPECT_EQ(points[0]->worldPos, model->points[0]);
    }
    EXPECT_EQ(manager.coarsePoints[0]->sceneLevel, 2);
    EXPECT_EQ(manager.finePoints[0]->sceneLevel, 0);
}

TEST_F(TrackingPointManagerTest, NinthColumnsAndRowsSplitAtThirdsExclusive) {
    // Two keypoints share a ninth exactly when one of them is decayed.
    const auto shareANinth = [&](Keypoint a, Keypoint b) {
        Model2d model = modelOf(300, 300, {a, b});
        TrackingPointManager manager(camera);
        manager.setupTracking(model);
        return manager.finePoints[0]->scoreDistribution < 1.0 || manager.finePoints[1]->scoreDistribution < 1.0;
    };
    EXPECT_TRUE(shareANinth({100, 50}, {60, 50}));     // exactly W/3: column 0
    EXPECT_FALSE(shareANinth({100.5f, 50}, {60, 50}));
    EXPECT_TRUE(shareANinth({200, 50}, {160, 50}));    // exactly 2W/3: column 1
    EXPECT_FALSE(shareANinth({200.5f, 50}, {160, 50}));
    EXPECT_TRUE(shareANinth({50, 200}, {50, 160}));    // rows alike
    EXPECT_FALSE(shareANinth({50, 200.5f}, {50, 160}));
}

TEST_F(TrackingPointManagerTest, IsolationIsThePlainLoopToTheBit) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> position(-0.5f, 0.5f);
    std::uniform_int_distribution<int> level(0, 4);
    for (const int n : {0, 1, 2, 3, 57, 400}) {
        std::vector<InterestPoint> keypoints(n);
        for (InterestPoint& k : keypoints) {
            k.coordsNormed = TooN::makeVector(position(random), position(random));
            k.level = level(random);
        }
        const std::vector<double> fast = isolationScores(keypoints, 2);
        ASSERT_EQ(fast.size(), static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            float sum = 0.0f;
            for (int j = 0; j < n; ++j) {
                if (j == i) continue;
                const float dx = keypoints[i].coordsNormed[0] - keypoints[j].coordsNormed[0];
                const float dy = keypoints[i].coordsNormed[1] - keypoints[j].coordsNormed[1];
                sum += 1.0f - std::exp(-(dx * dx + dy * dy) / 0.125f);
            }
            const double plain = keypoints[i].level <= 2 && n > 1 ? static_cast<double>(sum) / (n - 1) : 0.0;
            ASSERT_EQ(fast[i], plain) << "keypoint " << i << " of " << n;
        }
    }
}

TEST_F(TrackingPointManagerTest, OneKeypointModelScoresAreFinite) {
    Model2d model = modelOf(200, 100, {{120, 40}});
    TrackingPointManager manager(camera);
    manager.setupTracking(model);
    ASSERT_EQ(manager.finePoints.size(), 1u);
    EXPECT_EQ(manager.finePoints[0]->scoreDistribution, 1.0);
    TooN::SE3<float> pose = facingPose();
    TooN::Matrix<3, 3, float> H = TooN::Identity;
    manager.startNewFrame(pose, H);
    const std::vector<TrackingPoint*> fine = manager.getFineTrackingPoints(frameOf(), 5);
    ASSERT_EQ(fine.size(), 1u);
    EXPECT_TRUE(std::isfinite(fine[0]->scoreTracking));
    // A model without keypoints gives nothing, and a fresh manager's frame state is defined.
    Model2d empty;
    TrackingPointManager fresh(camera);
    EXPECT_EQ(fresh.homography, (TooN::Matrix<3, 3, float>(TooN::Identity)));
    EXPECT_FALSE(fresh.manyPointsInvisible);
    fresh.setupTracking(empty);
    fresh.startNewFrame(pose, H);
    EXPECT_FALSE(fresh.manyPointsInvisible);
    EXPECT_TRUE(fresh.getCoarseTrackingPoints(frameOf(), 10, false).empty());
}

TEST_F(TrackingPointManagerTest, NotANumberScoresSortLast) {
    Model2d model = modelOf(300, 300, {{20, 20}, {150, 150}, {280, 20}, {20, 280}});
    TrackingPointManager manager(camera);
    manager.setupTracking(model);
    TooN::SE3<float> pose = facingPose();
    TooN::Matrix<3, 3, float> H = TooN::Identity;
    manager.startNewFrame(pose, H);
    manager.finePoints[1]->scoreTrackingCount = NAN;
    manager.finePoints[2]->scoreTrackingCount = 5.0;
    const std::vector<TrackingPoint*> fine = manager.getFineTrackingPoints(frameOf(), 4);
    ASSERT_EQ(fine.size(), 4u);
    EXPECT_EQ(fine.front()->modelPointIndex, 2);
    EXPECT_EQ(fine.back()->modelPointIndex, 1);
    EXPECT_TRUE(std::isnan(fine.back()->scoreTracking));
}

TEST_F(TrackingPointManagerTest, CoarseQuotaSetsSearchLevels) {
    std::vector<Keypoint> keys;
    for (int k = 0; k < 100; ++k) keys.push_back({10.0f + 2.8f * k, 20.0f + 2.6f * k, k % 3, 1.0 + k});
    for (const int type : {0, 1}) {
        SCOPED_TRACE(type);
        Model2d model = modelOf(300, 300, keys, type);
        // For the cylinder, the same keypoints on the side that faces a camera on the +x axis.
        if (type == 1) {
            for (int k = 0; k < 100; ++k) {
                const float angle = -0.6f + 1.2f * k / 99.0f;
                model->points[k] = TooN::makeVector(0.3f * std::cos(angle), 0.3f * std::sin(angle), -0.3f + 0.6f * (k % 10) / 9.0f);
            }
        }
        TrackingPointManager manager(camera);
        manager.setupTracking(model);
        TooN::SE3<float> pose = type == 0 ? facingPose() : sideCameraPose();
        TooN::Matrix<3, 3, float> H = TooN::Identity;
        manager.startNewFrame(pose, H);
        std::vector<TrackingPoint*> points;
        for (const bool raise : {false, true}) {
            manager.getCoarseTrackingPoints(frameOf(), 10, raise, points);
            ASSERT_EQ(points.size(), 10u);
            for (int k = 0; k < 10; ++k) {
                const int expected = type == 1 ? (raise ? 3 : 2) : (k < 6 ? 2 : 3) + (raise ? 1 : 0);
                EXPECT_EQ(points[k]->sceneLevel, expected) << "rank " << k << (raise ? " raised" : "");
            }
        }
    }
}

TEST_F(TrackingPointManagerTest, CylinderSidesFacingAwayAreInvisibleAndDropTheBoundaryTerm) {
    // Points around a cylinder of radius 0.3 about the z axis; the camera looks at it from +x.
    std::vector<Keypoint> keys;
    for (int k = 0; k < 12; ++k) keys.push_back({25.0f * k + 5.0f, 150.0f});
    Model2d model = modelOf(300, 300, keys, 1);
    for (int k = 0; k < 12; ++k) {
        const float angle = 2.0f * 3.14159265f * k / 12.0f;
        model->points[k] = TooN::makeVector(0.3f * std::cos(angle), 0.3f * std::sin(angle), 0.0f);
    }
    TrackingPointManager manager(camera);
    manager.setupTracking(model);
    TooN::SE3<float> pose = sideCameraPose();
    TooN::Matrix<3, 3, float> H = TooN::Identity;
    manager.startNewFrame(pose, H);
    for (const TrackingPoint* p : manager.finePoints) {
        const float angle = 2.0f * 3.14159265f * p->modelPointIndex / 12.0f;
        // Within 80 degrees of the camera direction: 0 and +-30, +-60 degrees.
        const bool facing = std::cos(angle) > std::cos(80.0f * 3.14159265f / 180.0f);
        EXPECT_EQ(p->isVisible, facing) << "point at " << p->modelPointIndex * 30 << " degrees";
        EXPECT_EQ(manager.checkVisibility(p->worldPos), facing);
    }
    EXPECT_TRUE(manager.manyPointsInvisible);
    EXPECT_LE(manager.projectedBounds[0], manager.projectedBounds[2]);

    // For a planar target with many points invisible the boundary term drops out.
    Model2d planar = modelOf(300, 300, {{20, 20}, {280, 280}, {150, 150}});
    planar->points[1] = TooN::makeVector(0.0f, 0.0f, -5.0f);  // behind the camera
    TrackingPointManager planarManager(camera);
    planarManager.setupTracking(planar);
    TooN::SE3<float> facing = facingPose();
    planarManager.startNewFrame(facing, H);
    EXPECT_TRUE(planarManager.manyPointsInvisible);
    const std::vector<TrackingPoint*> fine = planarManager.getFineTrackingPoints(frameOf(), 3);
    ASSERT_EQ(fine.size(), 2u);
    for (const TrackingPoint* p : fine) EXPECT_DOUBLE_EQ(p->scoreTracking, 0.3 * p->scoreDistribution);
    Model2d planarAllVisible = modelOf(300, 300, {{20, 20}, {280, 280}, {150, 150}});
    planarManager.setupTracking(planarAllVisible);
    planarManager.startNewFrame(facing, H);
    EXPECT_FALSE(planarManager.manyPointsInvisible);
    for (const TrackingPoint* p : planarManager.getFineTrackingPoints(frameOf(), 3))
        EXPECT_DOUBLE_EQ(p->scoreTracking, 0.3 * p->scoreDistribution + 0.05 * p->scoreCloseToBoundary);
}

TEST_F(TrackingPointManagerTest, FineLevelFromTheMappedDiagonalStep) {
    Model2d model = modelOf(300, 300, {{100, 100, 0}, {100, 100, 1}});
    TrackingPointManager manager(camera);
    manager.setupTracking(model);
    // A scale a maps the diagonal step of 2^level pixels to a * 2^level pixels.
    const struct {
        float scale;
        int level0, level1;
    } cases[] = {{1.98f, 1, 2}, {2.0f, 2, 2}, {0.996f, 1, 2}, {0.99f, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        manager.homography = TooN::Data(c.scale, 0.0f, 7.0f, 0.0f, c.scale, -3.0f, 0.0f, 0.0f, 1.0f);
        EXPECT_EQ(manager.getSceneLevelForTrackingPoint(manager.finePoints[0], false), c.level0);
        EXPECT_EQ(manager.getSceneLevelForTrackingPoint(manager.finePoints[1], false), c.level1);
        EXPECT_EQ(manager.getSceneLevelForTrackingPoint(manager.finePoints[0], true), 2);
    }
}

TEST_F(TrackingPointManagerTest, GridQuotaKeepsPointsOutsideTheBoundsInTheNearestCell) {
    std::vector<Keypoint> keys;
    for (int k = 0; k < 60; ++k) keys.push_back({5.0f * k, 5.0f * k});
    Model2d model = modelOf(300, 300, keys);
    TrackingPointManager manager(camera);
    manager.setupTracking(model);
    TooN::SE3<float> pose = facingPose();
    TooN::Matrix<3, 3, float> H = TooN::Identity;
    manager.startNewFrame(pose, H);
    for (TrackingPoint* p : manager.finePoints) p->scoreTrackingCount = p->modelPointIndex;
    // Bounds covering the middle of the projected points only.
    manager.projectedBounds = {250, 170, 400, 320};
    std::vector<TrackingPoint*> out;
    manager.distributeByGrid(45, out);  // up to 3 per cell
    ASSERT_FALSE(out.empty());
    // Points above and left of the bounds count to cell (0, 0), those beyond to (4, 2).
    EXPECT_LE(out.size(), 45u);
    int best = -1;
    for (const TrackingPoint* p : out) best = std::max(best, p->modelPointIndex);
    EXPECT_EQ(best, 59) << "the points beyond the bounds land in the last cell";
    out.clear();
    manager.distributeByGrid(14, out);
    EXPECT_TRUE(out.empty()) << "fewer than 15 asked for gives none";
}

}  // namespace
}  // namespace ostrel
