#include "vision/objecttracking/pose_sampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vision/compute/engine/random_generator.h"

namespace ostrel {
namespace {

TooN::Vector<3, float> cameraCentre(const TooN::SE3<float>& pose) {
    return -(pose.get_rotation().inverse() * pose.get_translation());
}

// The sampler's real in [0, 1), drawn the documented way from two draws of the engine.
double drawnUniform() {
    const double first = NVRandGen::_engine();
    const double second = NVRandGen::_engine();
    return ((second - 1.0) * 2147483646.0 + (first - 1.0)) / 4.6116860098374533e18;
}

PoseSampler viewSampler() {
    PoseSampler sampler;
    sampler.center = TooN::makeVector(0.1f, -0.2f, 0.3f);
    sampler.distance = 2.0f;
    sampler.sampleCount = 40;
    sampler.firstAngleBound = 0.0f;
    sampler.secondAngleBound = 180.0f;
    sampler.camera.setupCameraWithParams(640, 480, {100.0f, 100.0f, 319.5f, 239.5f}, DistortionMode::None);
    return sampler;
}

TEST(PoseSamplerTest, UprightPoseAtThePolesAndOnTheHorizon) {
    const PoseSampler sampler;
    const TooN::Vector<3, float> origin = TooN::Zeros;
    const TooN::Matrix<3, 3, float> up =
        sampler.calcUpwardPoseFromCamPosAndDirection(origin, TooN::makeVector(0.0f, 0.0f, 3.0f)).get_rotation().get_matrix();
    const TooN::Matrix<3, 3, float> down =
        sampler.calcUpwardPoseFromCamPosAndDirection(origin, TooN::makeVector(0.0f, 0.0f, -3.0f)).get_rotation().get_matrix();
    const float downRows[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(up(i, j), i == j ? 1.0f : 0.0f);
            EXPECT_EQ(down(i, j), downRows[i][j]);
        }

    // Horizontal views: image-down is world -z, and the target lies straight ahead.
    for (const TooN::Vector<3, float>& direction :
         {TooN::makeVector(1.0f, 0.0f, 0.0f), TooN::makeVector(-0.3f, 0.7f, 0.0f), TooN::makeVector(0.0f, -1.0f, 0.0f)}) {
        const TooN::Vector<3, float> position = TooN::makeVector(0.5f, 1.0f, 2.0f);
        const TooN::SE3<float> pose = sampler.calcUpwardPoseFromCamPosAndDirection(position, position + direction);
        const TooN::Vector<3, float> imageDown = pose.get_rotation().inverse() * TooN::makeVector(0.0f, 1.0f, 0.0f);
        EXPECT_NEAR(imageDown[2], -1.0f, 1e-6f);
        const TooN::Vector<3, float> ahead = pose * (position + direction);
        EXPECT_NEAR(ahead[0], 0.0f, 1e-6f);
        EXPECT_NEAR(ahead[1], 0.0f, 1e-6f);
        EXPECT_NEAR(ahead[2], std::sqrt(direction * direction), 1e-6f);
        const TooN::Matrix<3, 3, float> r = pose.get_rotation().get_matrix();
        EXPECT_NEAR((r[0] ^ r[1]) * r[2], 1.0f, 1e-6f);  // a rotation, not a mirror
    }
}

TEST(PoseSamplerTest, LatticeWithoutNoiseLooksAtTheCentreAndRepeats) {
    const PoseSampler sampler = viewSampler();
    NVRandGen::_engine.seed(11);
    std::vector<TooN::SE3<float>> first, second = {TooN::SE3<float>()};
    sampler.samplePoses(first);
    sampler.samplePoses(second);
    EXPECT_EQ(NVRandGen::_engine.state(), 11u);  // nothing drawn
    ASSERT_EQ(first.size(), 40u);
    ASSERT_EQ(second.size(), 40u);
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].ln(), second[i].ln());
        // Straight ahead at the distance (the first direction is a little longer than 1).
        const TooN::Vector<3, float> seen = first[i] * sampler.center;
        EXPECT_NEAR(seen[0], 0.0f, 1e-5f);
        EXPECT_NEAR(seen[1], 0.0f, 1e-5f);
        EXPECT_NEAR(seen[2], i == 0 ? 2.0f * (1.0f / 80.0f + 1.0f) : 2.0f, 1e-5f);
        // Upright: world up never points down in the image.
        EXPECT_LE((first[i].get_rotation() * TooN::makeVector(0.0f, 0.0f, 1.0f))[1], 1e-6f);
    }
    // a = 0, b = 180 over N = 40: c = 0 and o = 80, so z = (2k - 1) / 80 - 1 for k = 0 .. 39; the
    // first direction lies just past the -z pole, with r = 0.
    const TooN::Vector<3, float> below = cameraCentre(first[0]) - sampler.center;
    EXPECT_NEAR(below[0], 0.0f, 1e-6f);
    EXPECT_NEAR(below[1], 0.0f, 1e-6f);
    EXPECT_NEAR(below[2], 2.0f * (-1.0f / 80.0f - 1.0f), 1e-5f);
    EXPECT_NEAR(cameraCentre(first.back())[2] - sampler.center[2], 2.0f * (77.0f / 80.0f - 1.0f), 1e-5f);
}

TEST(PoseSamplerTest, DrawsNothingForNoSamplesAndKeepsTheEngineWithoutNoise) {
    PoseSampler sampler = viewSampler();
    NVRandGen::_engine.seed(3);
    const auto state = NVRandGen::_engine.state();
    std::vector<TooN::SE3<float>> poses(3);
    sampler.samplePoses(poses);
    EXPECT_EQ(NVRandGen::_engine.state(), state);
    sampler.sampleCount = 0;
    sampler.rollNoise = 10.0f;
    sampler.samplePoses(poses);
    EXPECT_TRUE(poses.empty());
    sampler.sampleCount = 5;
    sampler.secondAngleBound = NAN;
    sampler.samplePoses(poses);
    EXPECT_TRUE(poses.empty());
    EXPECT_EQ(NVRandGen::_engine.state(), state);
}

// Settings that could only give meaningless poses (every pose NaN for a zero focal length) are
// refused before a draw; the same camera is fine when nothing is placed.
TEST(PoseSamplerTest, RefusesANegativeCountAndAnUnusableCameraForPlacement) {
    struct Row {
        const char* name;
        std::int32_t count;
        int mode;
        std::vector<float> camera;
        bool accepted;
    };
    const std::vector<Row> rows = {
        {"negative count", -5, 0, {100.0f, 100.0f, 319.5f, 239.5f}, false},
        {"zero focal length", 5, 2, {0.0f, 0.0f, 320.0f, 240.0f}, false},
        {"zero vertical focal length", 5, 1, {100.0f, 0.0f, 320.0f, 240.0f}, false},
        {"infinite focal length", 5, 2, {INFINITY, 100.0f, 320.0f, 240.0f}, false},
        {"principal point not a number", 5, 1, {100.0f, 100.0f, NAN, 240.0f}, false},
        {"zero focal length, nothing placed", 5, 0, {0.0f, 0.0f, 320.0f, 240.0f}, true},
        {"no samples", 0, 2, {100.0f, 100.0f, 319.5f, 239.5f}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PoseSampler sampler = viewSampler();
        sampler.sampleCount = row.count;
        sampler.placementMode = row.mode;
        sampler.rollNoise = 10.0f;
        sampler.camera.setupCameraWithParams(640, 480, row.camera, DistortionMode::None);
        NVRandGen::_engine.seed(5);
        const auto state = NVRandGen::_engine.state();
        std::vector<TooN::SE3<float>> poses(2);
        EXPECT_EQ(row.accepted, sampler.samplePoses(poses));
        if (row.accepted && row.count > 0) {
            ASSERT_EQ(poses.size(), static_cast<std::size_t>(row.count));
            for (const TooN::SE3<float>& pose : poses) EXPECT_TRUE(std::isfinite(pose.ln() * pose.ln()));
        } else {
            EXPECT_TRUE(poses.empty());
            EXPECT_EQ(NVRandGen::_engine.state(), state);
        }
    }
}

// a = 60 and b = 90 over N = 40: c = (int)((0.5 * 40 + 1) / 2) = 10 and
// o = 10 + 80 - (int)((1 * 40 + 1) / 2) = 70; viewpoint i has z = (2 (c + i) - 1) / o - 1.
TEST(PoseSamplerTest, AngleBoundsSelectTheLatticeRange) {
    PoseSampler sampler = viewSampler();
    sampler.firstAngleBound = 60.0f;
    sampler.secondAngleBound = 90.0f;
    std::vector<TooN::SE3<float>> poses;
    sampler.samplePoses(poses);
    ASSERT_EQ(poses.size(), 40u);
    for (std::size_t i = 0; i < poses.size(); ++i) {
        const float z = (cameraCentre(poses[i])[2] - sampler.center[2]) / sampler.distance;
        EXPECT_NEAR(z, (2.0f * (10.0f + i) - 1.0f) / 70.0f - 1.0f, 1e-5f) << i;
    }
}

TEST(PoseSamplerTest, SeededNoiseIsReproducibleAndBounded) {
    PoseSampler sampler = viewSampler();
    sampler.rollNoise = 20.0f;
    sampler.depthNoise = 0.1f;
    sampler.placementMode = 2;
    std::vector<TooN::SE3<float>> a, b, c;
    NVRandGen::_engine.seed(1234);
    sampler.samplePoses(a);
    NVRandGen::_engine.seed(1234);
    sampler.samplePoses(b);
    NVRandGen::_engine.seed(99);
    sampler.samplePoses(c);
    ASSERT_EQ(a.size(), b.size());
    bool differs = false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].ln(), b[i].ln());
        differs = differs || !(a[i].ln() == c[i].ln());
        const float depth = std::sqrt((a[i] * sampler.center) * (a[i] * sampler.center));
        EXPECT_GE(depth, 2.0f * 0.9f - 1e-4f);
        EXPECT_LE(depth, 2.0f * 1.1f + 1e-4f);
    }
    EXPECT_TRUE(differs);
}

// Placement turns each camera so that the centre lands on the drawn pixel q; mode 2 keeps q one
// apparent object radius (here exactly f distance / depth = 100 px) from the border.
TEST(PoseSamplerTest, PlacementPutsTheCentreOnTheDrawnPixel) {
    for (int mode : {1, 2}) {
        PoseSampler sampler = viewSampler();
        sampler.placementMode = mode;
        NVRandGen::_engine.seed(77);
        std::vector<TooN::SE3<float>> poses;
        sampler.samplePoses(poses);
        NVRandGen::_engine.seed(77);
        for (const TooN::SE3<float>& pose : poses) {
            const TooN::Vector<3, float> p = pose * sampler.center;
            // The apparent radius of a sphere of the sampler's distance, seen from depth |p|.
            const double margin = mode == 2 ? 100.0 * 2.0 / std::sqrt(p * p) : 0.0;
            const double ux = drawnUniform();
            const double uy = drawnUniform();
            const double qx = margin + ux * (640.0 - 1.0 - 2.0 * margin);
            const double qy = margin + uy * (480.0 - 1.0 - 2.0 * margin);
            TooN::Vector<2, float> pixel;
            sampler.camera.projectPt(TooN::makeVector(p[0] / p[2], p[1] / p[2]), pixel);
            EXPECT_NEAR(pixel[0], qx, 1e-3) << "mode " << mode;
            EXPECT_NEAR(pixel[1], qy, 1e-3) << "mode " << mode;
        }
    }
}

}  // namespace
}  // namespace ostrel
