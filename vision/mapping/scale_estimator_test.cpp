#include "vision/mapping/scale_estimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace ostrel {
namespace {

struct PosePair {
    TooN::SE3<float> cameraInWorld;   // metric
    TooN::SE3<float> targetInCamera;  // map units
};

// A camera walking a curve of about `extent` metres while looking around, and a still target
// at metric position p; the map measures lengths in units of `scale` metres.
std::vector<PosePair> trajectory(int count, double scale, double extent, std::uint32_t seed,
                                 double noise = 0.0) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::normal_distribution<float> gaussian(0.0f, static_cast<float>(noise));
    const TooN::Vector<3, float> p = TooN::makeVector(0.3f, -0.2f, 2.0f);
    std::vector<PosePair> pairs;
    for (int i = 0; i < count; ++i) {
        const float u = static_cast<float>(i) / static_cast<float>(count);
        const TooN::Vector<3, float> c =
            static_cast<float>(extent) *
            TooN::makeVector(std::cos(6.0f * u), 0.5f * std::sin(4.0f * u), 0.3f * u);
        const TooN::SO3<float> r(TooN::makeVector(0.4f * uniform(random), 0.4f * uniform(random),
                                                  0.4f * uniform(random)));
        TooN::Vector<3, float> v = (p - c) / static_cast<float>(scale);
        if (noise > 0.0) v += TooN::makeVector(gaussian(random), gaussian(random), gaussian(random));
        const TooN::SO3<float> targetRotation(TooN::makeVector(0.1f, 0.2f, 0.3f));
        pairs.push_back({TooN::SE3<float>(r, c), TooN::SE3<float>(targetRotation, r.inverse() * v)});
    }
    return pairs;
}

void feed(ScaleEstimator& estimator, const std::vector<PosePair>& pairs) {
    for (const PosePair& pair : pairs) estimator.addPosition(pair.cameraInWorld, pair.targetInCamera);
}

TEST(ScaleEstimator, RecoversTheScaleOfASyntheticTrajectory) {
    for (double scale : {2.5, 0.04, 17.0}) {
        SCOPED_TRACE(scale);
        ScaleEstimator estimator(200);
        feed(estimator, trajectory(50, scale, 0.5, 3));
        EXPECT_NEAR(estimator.calcScale(), scale, 1e-4 * scale);
        EXPECT_NEAR(estimator.scale(), scale, 1e-4 * scale);
        EXPECT_TRUE(estimator.checkObservability(1e-4, 1e-5, 1e-4));
    }
    // With a millimetre of noise on the map's vectors the fit stays close.
    ScaleEstimator noisy(200);
    feed(noisy, trajectory(50, 2.5, 0.5, 4, 1e-3));
    EXPECT_NEAR(noisy.calcScale(), 2.5, 0.02);
}

TEST(ScaleEstimator, NeedsTwoPairsAndAVaryingTarget) {
    ScaleEstimator estimator(200);
    EXPECT_EQ(estimator.calcScale(), 1.0);
    EXPECT_FALSE(estimator.checkObservability(1e-4, 1e-5, 1e-4));
    const std::vector<PosePair> pairs = trajectory(2, 2.5, 0.5, 5);
    estimator.addPosition(pairs[0].cameraInWorld, pairs[0].targetInCamera);
    EXPECT_EQ(estimator.calcScale(), 1.0);
    EXPECT_FALSE(estimator.checkObservability(1e-4, 1e-5, 1e-4));
    // The minima stay unset while there is nothing to judge.
    EXPECT_EQ(estimator.minimumSpreadA(), -1.0);
    // The same pair twice: no spread, no scale.
    estimator.addPosition(pairs[0].cameraInWorld, pairs[0].targetInCamera);
    EXPECT_EQ(estimator.calcScale(), 1.0);
    EXPECT_FALSE(estimator.checkObservability(1e-4, 1e-5, 1e-4));
}

// One platform pose or one map pose that is not a number (a platform that lost its tracking for a
// frame) is refused where it enters: the scale and its observability stay those of the others.
TEST(ScaleEstimator, PosesThatAreNotNumbersAreRefused) {
    const std::vector<PosePair> pairs = trajectory(50, 2.5, 0.5, 3);
    const TooN::SE3<float> nanTranslation(TooN::SO3<float>(), TooN::makeVector(0.0f, NAN, 1.0f));
    const TooN::SE3<float> nanRotation(TooN::SO3<float>(TooN::makeVector(NAN, 0.2f, 0.3f)),
                                       TooN::makeVector(0.0f, 0.0f, 1.0f));
    for (const bool inWorld : {false, true}) {
        for (const TooN::SE3<float>& bad : {nanTranslation, nanRotation}) {
            ScaleEstimator estimator(200);
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                if (i == 20) {
                    EXPECT_FALSE(inWorld ? estimator.addPosition(bad, pairs[i].targetInCamera)
                                         : estimator.addPosition(pairs[i].cameraInWorld, bad));
                }
                EXPECT_TRUE(estimator.addPosition(pairs[i].cameraInWorld, pairs[i].targetInCamera));
            }
            EXPECT_EQ(pairs.size(), estimator.size());
            EXPECT_NEAR(estimator.calcScale(), 2.5, 1e-4 * 2.5);
            EXPECT_TRUE(estimator.checkObservability(1e-4, 1e-5, 1e-4));
        }
    }
}

TEST(ScaleEstimator, RefusesBelowTheSpreadMinimaWhichGrowWithEachSuccess) {
    // A camera that hardly moves (a tenth of a millimetre): spreads far below the minima, whose
    // first values come from the call.
    ScaleEstimator still(200);
    feed(still, trajectory(50, 2.5, 1e-4, 6));
    EXPECT_FALSE(still.checkObservability(1e-4, 1e-5, 1e-4));
    EXPECT_EQ(still.minimumSpreadA(), 1e-5);
    EXPECT_EQ(still.minimumSpreadB(), 1e-4);
    EXPECT_EQ(still.size(), 50u);  // refused, not emptied

    // A wide baseline passes and becomes the new minimum; a later window of small motion no
    // longer does, although it would pass the caller's minima.
    ScaleEstimator windowed(10);
    feed(windowed, trajectory(10, 2.5, 0.5, 7));
    ASSERT_TRUE(windowed.checkObservability(1e-4, 1e-5, 1e-4));
    const double wideSpread = windowed.minimumSpreadA();
    EXPECT_GT(wideSpread, 1e-5);
    feed(windowed, trajectory(10, 2.5, 0.05, 8));
    EXPECT_EQ(windowed.size(), 10u);
    EXPECT_FALSE(windowed.checkObservability(1e-4, 1e-5, 1e-4));
    EXPECT_EQ(windowed.minimumSpreadA(), wideSpread);
}

TEST(ScaleEstimator, ResidualAboveToleranceRefusesAndAboveTwoEmpties) {
    // Pairs from two different targets: a few centimetres of miss refuses but keeps the lists.
    ScaleEstimator estimator(200);
    feed(estimator, trajectory(25, 2.5, 0.5, 9));
    std::vector<PosePair> moved = trajectory(25, 2.5, 0.5, 10);
    for (PosePair& pair : moved) {
        pair.targetInCamera.get_translation() +=
            pair.cameraInWorld.get_rotation().inverse() * TooN::makeVector(0.02f, 0.0f, 0.0f);
    }
    feed(estimator, moved);
    EXPECT_FALSE(estimator.checkObservability(1e-4, 1e-5, 1e-4));
    EXPECT_EQ(estimator.size(), 50u);

    // Vectors unrelated to the camera's motion: the miss is metres, the estimator empties.
    ScaleEstimator wild(200);
    std::vector<PosePair> pairs = trajectory(50, 2.5, 3.0, 11);
    std::mt19937 random(12);
    std::uniform_real_distribution<float> uniform(-5.0f, 5.0f);
    for (PosePair& pair : pairs) {
        pair.targetInCamera.get_translation() = TooN::makeVector(uniform(random), uniform(random), uniform(random));
    }
    feed(wild, pairs);
    wild.calcScale();
    EXPECT_FALSE(wild.checkObservability(1e-4, 1e-5, 1e-4));
    EXPECT_EQ(wild.size(), 0u);
    EXPECT_EQ(wild.scale(), 1.0);
    EXPECT_EQ(wild.minimumSpreadA(), -1.0);
    EXPECT_EQ(wild.minimumSpreadB(), -1.0);
}

TEST(ScaleEstimator, KeepsTheWindowAndResets) {
    ScaleEstimator estimator(30);
    feed(estimator, trajectory(50, 2.5, 0.5, 13));
    EXPECT_EQ(estimator.size(), 30u);
    EXPECT_NEAR(estimator.calcScale(), 2.5, 1e-3);
    ASSERT_TRUE(estimator.checkObservability(1e-4, 1e-5, 1e-4));
    estimator.reset();
    EXPECT_EQ(estimator.size(), 0u);
    EXPECT_EQ(estimator.scale(), 1.0);
    EXPECT_EQ(estimator.calcScale(), 1.0);
    EXPECT_EQ(estimator.minimumSpreadA(), -1.0);
    EXPECT_EQ(estimator.minimumSpreadB(), -1.0);

    ScaleEstimator none(0);
    feed(none, trajectory(5, 2.5, 0.5, 14));
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(none.calcScale(), 1.0);
}

}  // namespace
}  // namespace ostrel
