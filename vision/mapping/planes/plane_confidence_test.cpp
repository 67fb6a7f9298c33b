// The terms of a plane's confidence at their knees, the growth scale of kept planes, the
// reported confidence and the merge conditions, against the formulas written out here.
#include "vision/mapping/planes/plane_confidence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ostrel {
namespace {

const ReconstructionConfiguration& confidenceDefaults() {
    static const ReconstructionConfiguration config(false);
    return config;
}

TEST(PlaneConfidenceTest, PointTermTurnsAtAHundredInliers) {
    const struct {
        int inliers;
        double term;
    } cases[] = {{-5, 0.0}, {0, 0.0}, {1, 0.0025}, {99, 0.2475}, {100, 0.25}, {101, 0.2505}, {1100, 0.75}};
    for (const auto& c : cases)
        EXPECT_NEAR(recon::confidencePointsTerm(c.inliers, confidenceDefaults()), c.term, 1e-12) << c.inliers;
}

TEST(PlaneConfidenceTest, QualityTermRisesFromPointOneToOneWithAGentleSlopeOutside) {
    const struct {
        double quality;
        double term;
    } cases[] = {
        {-0.9, 0.5 - 0.001}, {0.0, 0.5 - 0.0001}, {0.1, 0.5},   {0.55, 0.65},
        {1.0, 0.8},          {1.5, 0.8 + 0.0005}, {0.4, 0.6},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(recon::confidenceQualityTerm(c.quality, confidenceDefaults()), c.term, 1e-12) << c.quality;
}

TEST(PlaneConfidenceTest, OrientationFlatnessGrowthAndReportedValue) {
    EXPECT_EQ(recon::confidenceOrientationTerm(1), 0.2);
    EXPECT_EQ(recon::confidenceOrientationTerm(2), 0.2);
    EXPECT_EQ(recon::confidenceOrientationTerm(4), 0.1);
    EXPECT_EQ(recon::confidenceOrientationTerm(8), 0.0);
    EXPECT_EQ(recon::confidenceOrientationTerm(0), 0.1);
    EXPECT_NEAR(recon::confidenceFlatnessTerm(0.0), -0.13, 1e-12);
    EXPECT_NEAR(recon::confidenceFlatnessTerm(5.0), 0.0, 1e-12);
    EXPECT_NEAR(recon::confidenceFlatnessTerm(10.0), 0.13, 1e-12);
    EXPECT_NEAR(recon::confidenceFlatnessTerm(1e9), 0.13, 1e-12);
    EXPECT_NEAR(recon::confidenceFlatnessTerm(std::nan("")), -0.13, 1e-12);

    const struct {
        double quality;
        double scale;
    } growth[] = {{0.0, 1.05}, {0.5, 1.05}, {0.65, 2.025}, {0.8, 3.0}, {2.0, 3.0}};
    for (const auto& g : growth)
        EXPECT_NEAR(recon::keptPlaneGrowthScale(g.quality, confidenceDefaults()), g.scale, 1e-12) << g.quality;

    EXPECT_EQ(recon::reportedConfidence(1.08, confidenceDefaults()), 1.0f);
    EXPECT_EQ(recon::reportedConfidence(2.0, confidenceDefaults()), 1.0f);
    EXPECT_FLOAT_EQ(recon::reportedConfidence(0.54, confidenceDefaults()), 0.5f);
    EXPECT_EQ(recon::reportedConfidence(-1.0, confidenceDefaults()), 0.0f);
    EXPECT_EQ(recon::reportedConfidence(std::nan(""), confidenceDefaults()), 0.0f);
}

TEST(PlaneConfidenceTest, MergeConditions) {
    // Confidences 1.2 and 1.0, areas 2 and 1: the merged plane needs at least 1.14 (0.95 x 1.2),
    // at least 1.111 (1.01 x 1.1), an area of at least 2.1 and 8 points.
    const struct {
        const char* name;
        double confidence;
        double area;
        int points;
        bool merged;
    } cases[] = {
        {"all conditions met", 1.2, 2.2, 100, true},
        {"below 0.95 of the larger", 1.139, 2.2, 100, false},
        {"at 0.95 of the larger", 1.14, 2.2, 100, true},
        {"too little growth", 1.3, 2.09, 100, false},
        {"just enough growth", 1.3, 2.1, 100, true},
        {"too few points", 1.3, 2.2, 7, false},
    };
    for (const auto& c : cases) {
        const recon::MergeCandidate a{1.2, 2.0}, b{1.0, 1.0}, m{c.confidence, c.area};
        EXPECT_EQ(recon::mergeAccepted(a, b, m, c.points, confidenceDefaults()), c.merged) << c.name;
    }
    // A piece within the other's extent: no growth asked, the rest still is.
    EXPECT_TRUE(recon::mergeAccepted({1.2, 2.0}, {1.0, 1.0}, {1.3, 2.0}, 100, confidenceDefaults(), true));
    EXPECT_FALSE(recon::mergeAccepted({1.2, 2.0}, {1.0, 1.0}, {1.139, 2.0}, 100, confidenceDefaults(), true));
    EXPECT_FALSE(recon::mergeAccepted({1.2, 2.0}, {1.0, 1.0}, {1.3, 2.0}, 7, confidenceDefaults(), true));
    // The mean condition decides when the two are close: 1.01 x 1.2 = 1.212 > 0.95 x 1.2.
    const recon::MergeCandidate a{1.2, 1.0}, b{1.2, 1.0};
    EXPECT_FALSE(recon::mergeAccepted(a, b, {1.21, 3.0}, 100, confidenceDefaults()));
    EXPECT_TRUE(recon::mergeAccepted(a, b, {1.2121, 3.0}, 100, confidenceDefaults()));
}

}  // namespace
}  // namespace ostrel
