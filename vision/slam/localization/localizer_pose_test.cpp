// Pose stages of the relocaliser on synthetic correspondences: robust refinement, the mirrored
// pose of a planar scene, the dominant plane, the EPnP start and the support check.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "vision/compute/engine/random_generator.h"
#include "vision/slam/localization/localizer.h"
#include "vision/slam/localization/localizer_testing.h"

namespace ostrel {
namespace {

using Vec3 = TooN::Vector<3, float>;
using testing::centreError;
using testing::rotationError;

// Correspondences of world points with features at their projections under `truth`: one map
// point and one feature per position, match i joining entry i of both.
struct Correspondences {
    std::vector<MapPoint> mapPoints;
    Localizer::Features features;
    std::vector<Match> matches;
    KeyFrame frame;

    Correspondences(const std::vector<Vec3>& positions, const TooN::SE3<float>& truth) {
        std::mt19937 rng(41);
        for (std::size_t i = 0; i < positions.size(); ++i) {
            MapPoint point;
            point.setWorldPos(positions[i]);
            mapPoints.push_back(point);
            const TooN::Vector<2, float> p = testing::project(testing::testCamera(), truth, positions[i]);
            features.push_back(testing::feature(p[0], p[1], testing::randomDescriptor(rng)));
            matches.push_back(Match{static_cast<int>(i), static_cast<int>(i), 0.0f, 0.0f});
        }
        frame = testing::frameWithFeatures(features);
    }
};

std::vector<Vec3> boxPoints(int count) {
    std::vector<Vec3> points;
    for (int i = 0; i < count; ++i) points.push_back(testing::cubePoint(i));
    return points;
}

// Points of a 0.6 x 0.6 square on the plane z = 4 + 0.3 x - 0.2 y.
std::vector<Vec3> planePoints(int count) {
    std::vector<Vec3> points;
    for (int i = 0; i < count; ++i) {
        const float x = -0.3f + 0.6f * static_cast<float>((i * 7) % 13) / 12.0f;
        const float y = -0.3f + 0.6f * static_cast<float>((i * 5) % 11) / 10.0f;
        points.push_back(TooN::makeVector(x, y, 4.0f + 0.3f * x - 0.2f * y));
    }
    return points;
}

TEST(LocalizerRobustPose, RefinesAStartingPoseThroughThirtyPercentOutliers) {
    const TooN::SE3<float> truth = testing::viewFrom(0.2f, -0.1f);
    Correspondences c(boxPoints(60), truth);
    // Every third-and-a-bit feature moved 30 to 90 pixels away: 18 outliers of 60.
    for (int i = 0; i < 60; i += 10)
        for (int j = 0; j < 3; ++j) {
            const float angle = static_cast<float>(i + j);
            c.features[static_cast<std::size_t>(i + j)]->coordsPixel +=
                TooN::makeVector(30.0f + static_cast<float>(i), 0.0f) * std::cos(angle) +
                TooN::makeVector(0.0f, 30.0f + static_cast<float>(i)) * std::sin(angle);
        }
    TooN::SE3<float> pose = TooN::SE3<float>::exp(TooN::makeVector(0.05f, -0.04f, 0.1f, 0.02f, 0.03f, -0.02f)) * truth;
    Localizer localizer(false);
    const PoseResult result = localizer.computePoseBasedOnMatchesBaal(c.frame, c.features, c.matches, pose, c.mapPoints);
    EXPECT_EQ(result.inlierCount, 42);
    EXPECT_NEAR(result.inlierRatio, 42.0 / 60.0, 1e-9);
    EXPECT_LT(rotationError(pose, truth), 1e-3);
    EXPECT_LT(centreError(pose, truth), 1e-3);
    EXPECT_EQ(TooN::norm(result.pose.ln() - pose.ln()), 0.0) << "the result carries the refined pose";
    EXPECT_NEAR(result.lossScale, 1.2f, 1e-6);

    // No match, or only matches whose indices leave the lists: the start values, pose untouched.
    const TooN::SE3<float> start = testing::viewFrom(1.0f, 1.0f);
    for (const std::vector<Match>& matches : {std::vector<Match>{}, std::vector<Match>{Match{60, 0, 0, 0}, Match{0, -1, 0, 0}}}) {
        TooN::SE3<float> untouched = start;
        const PoseResult empty = localizer.computePoseBasedOnMatchesBaal(c.frame, c.features, matches, untouched, c.mapPoints);
        EXPECT_EQ(empty.inlierCount, 0);
        EXPECT_EQ(empty.inlierRatio, 0.0);
        EXPECT_EQ(empty.finalCost, FLT_MAX);
        EXPECT_EQ(empty.meanSquaredErrorInliers, FLT_MAX);
        EXPECT_TRUE(empty.inlierPoints.empty());
        EXPECT_EQ(TooN::norm(untouched.ln() - start.ln()), 0.0);
    }
}

TEST(LocalizerSecondPose, FewerThanThreeInliersOrNoPlaneReturnTheFirstUnchanged) {
    const TooN::SE3<float> truth = testing::viewFrom(0.0f, 0.0f);
    Localizer localizer(false);
    struct Case {
        const char* name;
        std::vector<Vec3> positions;
    };
    const Case cases[] = {
        {"two inliers", {TooN::makeVector(0.0f, 0.0f, 4.0f), TooN::makeVector(0.1f, 0.0f, 4.0f)}},
        {"collinear inliers: no sample spans a plane",
         {TooN::makeVector(0.0f, 0.0f, 4.0f), TooN::makeVector(0.1f, 0.0f, 4.0f), TooN::makeVector(0.2f, 0.0f, 4.0f)}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Correspondences c(k.positions, truth);
        PoseResult first;
        first.inlierCount = 7;
        first.inlierRatio = 0.25;
        first.finalCost = 3.0f;
        first.meanSquaredErrorInliers = 1.5f;
        first.lossScale = 2.4f;
        first.pose = testing::viewFrom(0.3f, 0.2f);
        for (const Vec3& p : k.positions) {
            auto point = std::make_shared<EstimatorPoint>();
            point->worldPos = p;
            first.inlierPoints.push_back(point);
        }
        const PoseResult second = localizer.secondPose(c.frame, c.mapPoints, c.matches, c.features, first);
        EXPECT_EQ(second.inlierCount, 7);
        EXPECT_EQ(second.inlierRatio, 0.25);
        EXPECT_EQ(second.finalCost, 3.0f);
        EXPECT_EQ(second.meanSquaredErrorInliers, 1.5f);
        EXPECT_EQ(second.lossScale, 2.4f);
        EXPECT_EQ(second.inlierPoints, first.inlierPoints);
        EXPECT_EQ(TooN::norm(second.pose.ln() - first.pose.ln()), 0.0);
    }
}

// The pose that sees a plane almost as `truth` does: the plane tilted the other way about the
// line of sight to its centre. Mirroring the camera frame across the plane perpendicular to the
// line of sight, and the world across the plane itself (which leaves the plane's points where
// they are), makes a rotation again.
TooN::SE3<float> mirroredPose(const TooN::SE3<float>& truth, const std::vector<Vec3>& plane, Vec3 normal) {
    Vec3 centre = TooN::Zeros;
    for (const Vec3& p : plane) centre += p;
    centre /= static_cast<float>(plane.size());
    const Vec3 v = truth * centre;
    Vec3 u = v;
    TooN::normalize(u);
    TooN::normalize(normal);
    TooN::Matrix<3, 3, float> H = TooN::Identity, M = TooN::Identity;
    H -= 2.0f * (u.as_col() * u.as_row());
    M -= 2.0f * (normal.as_col() * normal.as_row());
    const TooN::SO3<float> rotation(H * truth.get_rotation().get_matrix() * M);
    return TooN::SE3<float>(rotation, v - rotation * centre);
}

TEST(LocalizerSecondPose, ResolvesThePlanarAmbiguityAndKeepsTheFirstOnEqualCost) {
    // A small plane seen obliquely from far away: the mirrored pose is a local minimum of its own.
    const std::vector<Vec3> plane = planePoints(40);
    const TooN::SE3<float> truth =
        testing::lookAt(TooN::makeVector(1.2f, -0.8f, -2.0f), TooN::makeVector(0.0f, 0.0f, 4.0f));
    Correspondences c(plane, truth);
    Localizer localizer(false);

    TooN::SE3<float> start = mirroredPose(truth, plane, TooN::makeVector(0.3f, -0.2f, -1.0f));
    NVRandGen::configure(NVRandGen::SeedFixed);
    PoseResult first = localizer.computePoseBasedOnMatchesBaal(c.frame, c.features, c.matches, start, c.mapPoints);
    ASSERT_GT(rotationError(first.pose, truth), 0.1) << "the first result sits at the mirrored pose";
    ASSERT_GE(first.inlierPoints.size(), 3u);

    NVRandGen::configure(NVRandGen::SeedFixed);
    const PoseResult second = localizer.secondPose(c.frame, c.mapPoints, c.matches, c.features, first);
    // The plane is small and far: its depth is ill-conditioned, and the refinement stops some
    // hundredths of a radian from the truth with sub-pixel reprojections.
    EXPECT_LT(second.finalCost, 0.1f * first.finalCost);
    EXPECT_EQ(second.inlierCount, 40);
    EXPECT_LT(rotationError(second.pose, truth), 0.03);
    EXPECT_LT(centreError(second.pose, truth), 0.2);

    // The same challenge against a first result of exactly the mirrored pose's cost: the first
    // stays. The fixed seed draws the same plane, so the challenger costs the same again.
    first.finalCost = second.finalCost;
    NVRandGen::configure(NVRandGen::SeedFixed);
    const PoseResult kept = localizer.secondPose(c.frame, c.mapPoints, c.matches, c.features, first);
    EXPECT_EQ(kept.inlierPoints, first.inlierPoints);
    EXPECT_EQ(TooN::norm(kept.pose.ln() - first.pose.ln()), 0.0);

    // A camera centre on the plane's origin: no mirror image, the first comes back. The corners
    // of a rectangle on z = 4 have their centroid at (0, 0, 4) exactly and the plane frame's
    // rotation is exact, so the camera at that centroid sees the origin at exactly 0.
    PoseResult throughCentre;
    for (const float x : {-0.5f, 0.5f})
        for (const float y : {-0.25f, 0.25f}) {
            auto point = std::make_shared<EstimatorPoint>();
            point->worldPos = TooN::makeVector(x, y, 4.0f);
            throughCentre.inlierPoints.push_back(point);
        }
    throughCentre.pose = TooN::SE3<float>(TooN::SO3<float>(), TooN::makeVector(0.0f, 0.0f, -4.0f));
    throughCentre.finalCost = 1e30f;
    const PoseResult same = localizer.secondPose(c.frame, c.mapPoints, c.matches, c.features, throughCentre);
    EXPECT_EQ(same.finalCost, 1e30f);
    EXPECT_EQ(same.inlierPoints, throughCentre.inlierPoints);
}

TEST(LocalizerDominantPlane, FindsAnExactPlaneAmongOutliersWithItsNormalTowardsNegativeZ) {
    struct Case {
        const char* name;
        Vec3 normal;  // of the plane through (0.2, -0.1, 3)
    };
    const Case cases[] = {
        {"tilted", TooN::makeVector(0.3f, -0.2f, -1.0f)},
        {"normal towards +z: flipped", TooN::makeVector(-0.1f, 0.4f, 1.0f)},
        {"normal along x: the y axis gives the plane's x axis", TooN::makeVector(1.0f, 0.0f, 0.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vec3 n = c.normal;
        TooN::normalize(n);
        // Two in-plane directions.
        Vec3 e1 = n ^ TooN::makeVector(0.0f, 0.0f, 1.0f);
        if (e1 * e1 < 1e-6f) e1 = n ^ TooN::makeVector(0.0f, 1.0f, 0.0f);
        TooN::normalize(e1);
        const Vec3 e2 = n ^ e1;
        const Vec3 origin = TooN::makeVector(0.2f, -0.1f, 3.0f);
        std::vector<Vec3> points;
        Vec3 sum = TooN::Zeros;
        for (int i = 0; i < 30; ++i) {
            const Vec3 p = origin + (0.1f * static_cast<float>(i % 6)) * e1 + (0.13f * static_cast<float>(i / 6)) * e2;
            points.push_back(p);
            sum += p;
        }
        const Vec3 centroid = sum / 30.0f;
        // Ten points well off the plane.
        for (int i = 0; i < 10; ++i) points.push_back(origin + (0.3f + 0.05f * static_cast<float>(i)) * n + 0.1f * e1);

        NVRandGen::configure(NVRandGen::SeedFixed);
        const std::optional<TooN::SE3<float>> plane = Localizer::findDominantPlane(points);
        ASSERT_TRUE(plane.has_value());
        const TooN::Matrix<3, 3, float> R = plane->get_rotation().get_matrix();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                ASSERT_TRUE(std::isfinite(R[i][j]));
                EXPECT_NEAR(R[i] * R[j], i == j ? 1.0f : 0.0f, 1e-5);
            }
        EXPECT_LE(R[2][2], 0.0f);
        EXPECT_NEAR(std::fabs(R[2] * n), 1.0f, 1e-5) << "the third row is the normal";
        EXPECT_LT(TooN::norm(*plane * centroid), 1e-5) << "the inliers' centroid is the origin";
        for (int i = 0; i < 30; ++i) EXPECT_NEAR((*plane * points[static_cast<std::size_t>(i)])[2], 0.0f, 1e-5);
        EXPECT_GT(std::fabs((*plane * points.back())[2]), 0.5f);
    }
    EXPECT_FALSE(Localizer::findDominantPlane({TooN::makeVector(0.0f, 0.0f, 1.0f), TooN::makeVector(1.0f, 0.0f, 1.0f)}));
}

TEST(LocalizerEpnp, APoseWithTenInliersAndNotTheIdentityIsCarriedByANewKeyFrame) {
    struct Case {
        const char* name;
        int points;
        TooN::SE3<float> truth;
        bool accepted;
    };
    const Case cases[] = {
        {"40 points", 40, testing::viewFrom(0.3f, -0.2f), true},
        {"9 points: fewer than 10 inliers", 9, testing::viewFrom(0.3f, -0.2f), false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Correspondences c(boxPoints(k.points), k.truth);
        const KeyFrame existing;
        std::vector<KeyFrame> poses{existing};
        NVRandGen::configure(NVRandGen::SeedFixed);
        Localizer(false).computePoseEpnp(c.frame, c.features, c.matches, poses, c.mapPoints);
        if (!k.accepted) {
            ASSERT_EQ(poses.size(), 1u);
            continue;
        }
        ASSERT_EQ(poses.size(), 2u);
        EXPECT_TRUE(poses[1] == existing);
        const TooN::SE3<float> pose = poses[0].getCamFromWorld();
        EXPECT_LT(rotationError(pose, k.truth), 1e-3);
        EXPECT_LT(centreError(pose, k.truth), 1e-2);
        const TooN::Matrix<3, 3, float> R = pose.get_rotation().get_matrix();
        EXPECT_NEAR(R[0] * R[1], 0.0f, 1e-6);
    }
}

TEST(LocalizerSupport, MoreThanTheMinimumSupportIsNeededAndOtherDescriptorsTakeNoPart) {
    std::mt19937 rng(43);
    const TooN::SE3<float> pose = testing::viewFrom(0.0f, 0.0f);
    testing::TestMap m;
    const KeyFrame a = m.addKeyFrame(pose), b = m.addKeyFrame(testing::viewFrom(0.2f, 0.0f));
    Localizer::Features features;
    for (int i = 0; i < 20; ++i) {
        const std::vector<unsigned char> d = testing::randomDescriptor(rng);
        const MapPoint point = m.addPoint(testing::cubePoint(i), d);
        m.measure(a, point, d);
        m.measure(b, point, testing::flipBits(d, 4, rng));
        const TooN::Vector<2, float> p = testing::project(testing::testCamera(), pose, testing::cubePoint(i));
        features.push_back(testing::feature(p[0] + 1.0f, p[1] - 1.0f, testing::flipBits(d, 3, rng)));
    }
    // Points without support: one far off in the image, one whose descriptor is of another
    // length, one marked bad.
    m.addPoint(TooN::makeVector(3.0f, 0.0f, 4.0f), testing::randomDescriptor(rng));
    m.addPoint(testing::cubePoint(30), testing::randomDescriptor(rng, 16));
    const MapPoint bad = m.addPoint(testing::cubePoint(20), features[0]->descriptor);
    bad->bad = true;
    // The last point's descriptor sets the width.
    m.addPoint(TooN::makeVector(-3.0f, 0.0f, 4.0f), testing::randomDescriptor(rng));
    m.finish();
    const KeyFrame frame = testing::frameWithFeatures(features);
    Localizer localizer(false);
    for (const bool perMeasurement : {false, true}) {
        SCOPED_TRACE(perMeasurement);
        // 20 matches survive: each feature once, whatever the number of rows that reach it.
        EXPECT_TRUE(localizer.checkPoseSupport(frame, pose, features, m.map(), 19, perMeasurement));
        EXPECT_FALSE(localizer.checkPoseSupport(frame, pose, features, m.map(), 20, perMeasurement));
    }
    // A pose 0.3 to the side projects every point some 40 pixels from its feature.
    const TooN::SE3<float> aside = TooN::SE3<float>(TooN::SO3<float>(), TooN::makeVector(0.3f, 0.0f, 0.0f)) * pose;
    EXPECT_FALSE(localizer.checkPoseSupport(frame, aside, features, m.map(), 0, false));

    testing::TestMap empty;
    EXPECT_FALSE(localizer.checkPoseSupport(frame, pose, features, empty.map(), -1, false));
    // A map whose last point has a descriptor of another length matches nothing.
    m.addPoint(testing::cubePoint(31), testing::randomDescriptor(rng, 48));
    EXPECT_FALSE(localizer.checkPoseSupport(frame, pose, features, m.map(), 0, false));
}

}  // namespace
}  // namespace ostrel
