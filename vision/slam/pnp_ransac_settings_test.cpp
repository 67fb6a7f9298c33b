#include "vision/slam/pnp_ransac_settings.h"

#include <gtest/gtest.h>

#include <vector>

namespace ostrel {
namespace {

struct Row {
    const char* caller;
    float confidence;
    int first, maxIterations, third;
    float ratio;
    bool fixed;
    std::size_t n;
    // Expected: m = max(first, third, trunc(ratio n)), w = max(ratio, m / n), and the iterations
    // ceil(log(1 - confidence) / log(1 - w^3)) within [1, maxIterations], worked out by hand.
    int minInliers;
    float inlierRatio;
    int iterations;
};

TEST(PnpRansacSettings, FollowTheFormula) {
    const std::vector<Row> rows = {
        // Every point must fit: one iteration, whatever the bound.
        {"keypoint network, 9 points", 0.99f, 9, 1, 9, 0.02f, false, 9, 9, 1.0f, 1},
        {"keypoint network, 12 points", 0.99f, 9, 1, 9, 0.02f, false, 12, 9, 0.75f, 1},
        {"calibration, 10 points", 1.0f, 10, 3000, 10, 0.4f, false, 10, 10, 1.0f, 1},
        // log(0.01) / log(1 - 0.08^3) = 8992 draws: the bound.
        {"cylinder, 100 points", 0.99f, 8, 300, 8, 0.02f, false, 100, 8, 0.08f, 300},
        // w = 8/12: log(0.01) / log(1 - 0.2963) = 13.1.
        {"relocaliser, 12 points", 0.99f, 8, 50, 8, 0.02f, false, 12, 8, 8.0f / 12.0f, 14},
        // w = 0.4: 69.6 draws, bounded by 50.
        {"relocaliser, 20 points", 0.99f, 8, 50, 8, 0.02f, false, 20, 8, 0.4f, 50},
        // The ratio sets the minimum: m = 15 of 30, log(0.1) / log(0.875) = 17.2.
        {"ratio above the counts", 0.9f, 3, 100, 4, 0.5f, false, 30, 15, 0.5f, 18},
        // A confidence of 1 asks for unboundedly many draws: the bound.
        {"certainty", 1.0f, 10, 3000, 10, 0.4f, false, 20, 10, 0.5f, 3000},
        {"no confidence", 0.0f, 5, 100, 5, 0.1f, false, 100, 10, 0.1f, 1},
        {"no iterations allowed", 0.99f, 5, 0, 5, 0.1f, false, 100, 10, 0.1f, 1},
        {"no correspondences", 0.99f, 8, 300, 8, 0.02f, false, 0, 8, 0.02f, 300},
        {"no ratio", 0.99f, 2, 40, 2, 0.0f, false, 1000, 2, 0.002f, 40},
        // A fixed count is the bound even when every point must fit.
        {"fixed count", 0.99f, 8, 300, 8, 0.02f, true, 8, 8, 1.0f, 300},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.caller);
        const PnpRansacSettings s =
            makePnpRansacSettings(r.confidence, r.first, r.maxIterations, r.third, r.ratio, 5.991f, r.fixed, false, r.n);
        EXPECT_EQ(s.minInliers, r.minInliers);
        EXPECT_FLOAT_EQ(s.inlierRatio, r.inlierRatio);
        EXPECT_EQ(s.iterations, r.iterations);
        EXPECT_EQ(s.maxIterations, r.maxIterations);
        EXPECT_EQ(s.confidence, r.confidence);
    }
}

TEST(PnpRansacSettings, PerPointThresholdsScaleByTheWeight) {
    const PnpRansacSettings shared = makePnpRansacSettings(0.99f, 8, 300, 8, 0.02f, 5.991f, false, false, 50);
    const PnpRansacSettings perPoint = makePnpRansacSettings(0.99f, 8, 300, 8, 0.02f, 5.991f, false, true, 50);
    EXPECT_EQ(shared.pointThreshold(0.25f), 5.991f);
    EXPECT_EQ(perPoint.pointThreshold(0.25f), 5.991f * 0.25f);
    EXPECT_EQ(perPoint.pointThreshold(1.0f), 5.991f);
}

}  // namespace
}  // namespace ostrel
