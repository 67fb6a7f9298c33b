#include "vision/recognition/classification/target_outline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace ostrel {
namespace {

TooN::Vector<2, float> vec(float x, float y) { return TooN::makeVector(x, y); }

// A 100 x 100 outline whose vertical edges lean by `shift` pixels: corner angles of
// 90 -/+ atan(shift / 100) degrees.
std::vector<TooN::Vector<2, float>> sheared(float shift) {
    return {vec(0, 0), vec(shift, 100), vec(shift + 100, 100), vec(100, 0)};
}

TEST(TargetOutline, ConvexOutlinesWithCornersOf60To120DegreesArePlausible) {
    struct Case {
        const char* name;
        std::vector<TooN::Vector<2, float>> outline;
        bool plausible;
    };
    const Case cases[] = {
        {"seen frontally, with its centre", {vec(0, 0), vec(0, 239), vec(319, 239), vec(319, 0), vec(160, 120)}, true},
        {"in perspective", {vec(0, 0), vec(30, 239), vec(289, 239), vec(319, 0)}, true},
        {"leaning to 65 and 115 degrees", sheared(100.0f * std::tan(25.0f * 3.14159265f / 180.0f)), true},
        {"leaning to 59.6 degrees, rounded to 60", sheared(100.0f * std::tan(30.4f * 3.14159265f / 180.0f)), true},
        {"leaning to 59.4 degrees", sheared(100.0f * std::tan(30.6f * 3.14159265f / 180.0f)), false},
        {"leaning to 55 and 125 degrees", sheared(100.0f * std::tan(35.0f * 3.14159265f / 180.0f)), false},
        {"mirrored", {vec(319, 0), vec(319, 239), vec(0, 239), vec(0, 0)}, false},
        {"folded into a bow-tie", {vec(0, 0), vec(0, 239), vec(319, 0), vec(319, 239)}, false},
        {"concave", {vec(0, 0), vec(0, 239), vec(100, 100), vec(319, 0)}, false},
        {"collapsed onto a line", {vec(0, 0), vec(10, 10), vec(20, 20), vec(30, 30)}, false},
        {"three corners", {vec(0, 0), vec(0, 239), vec(319, 239)}, false},
        {"not a number", {vec(0, 0), vec(0, 239), vec(NAN, 239), vec(319, 0)}, false},
        {"infinite", {vec(0, 0), vec(0, INFINITY), vec(319, 239), vec(319, 0)}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.plausible, isPlausibleTargetOutline(c.outline)) << c.name;
}

// The leave-one-out spread of the corners: none for exact correspondences, a few pixels for a
// pixel of noise on points all over the target, far more when the same noisy points lie in one
// corner of it and the far corners are extrapolated; not measured (0) from kConvincingInliers
// pairs on, infinite below five.
TEST(TargetOutline, CornerInstabilityGrowsWhereCornersAreExtrapolated) {
    // A 320 x 240 target seen in perspective: x' = (a x + b y + c) / (g x + h y + 1).
    const auto seen = [](const TooN::Vector<2, float>& p) {
        const float w = 0.0006f * p[0] + 0.0002f * p[1] + 1.0f;
        return vec((0.9f * p[0] + 0.1f * p[1] + 150.0f) / w, (-0.05f * p[0] + 0.8f * p[1] + 100.0f) / w);
    };
    std::mt19937 random(5);
    std::normal_distribution<float> pixel(0.0f, 1.0f);
    const auto make = [&](float width, float height, int n, bool noisy, std::vector<TooN::Vector<2, float>>& reference,
                          std::vector<TooN::Vector<2, float>>& frame) {
        reference.clear();
        frame.clear();
        for (int i = 0; i < n; ++i) {
            const TooN::Vector<2, float> p = vec(width * ((i * 7) % n) / n, height * ((i * 3) % n) / n + 5.0f * (i % 2));
            reference.push_back(p);
            frame.push_back(seen(p) + (noisy ? vec(pixel(random), pixel(random)) : vec(0.0f, 0.0f)));
        }
    };
    std::vector<TooN::Vector<2, float>> reference, frame;
    make(320, 240, 12, false, reference, frame);
    EXPECT_LT(cornerInstability(reference, frame, 320, 240), 0.05f);
    make(320, 240, 12, true, reference, frame);
    const float spread = cornerInstability(reference, frame, 320, 240);
    EXPECT_LT(spread, 8.0f);
    make(80, 60, 12, true, reference, frame);
    EXPECT_GT(cornerInstability(reference, frame, 320, 240), 4.0f * spread);
    make(320, 240, 4, false, reference, frame);
    EXPECT_EQ(INFINITY, cornerInstability(reference, frame, 320, 240));
    make(320, 240, static_cast<int>(kConvincingInliers), true, reference, frame);
    EXPECT_EQ(0.0f, cornerInstability(reference, frame, 320, 240));
}

}  // namespace
}  // namespace ostrel
