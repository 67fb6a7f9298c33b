#include "vision/recognition/classification/target_outline.h"

#include <gtest/gtest.h>

#include <cmath>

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

}  // namespace
}  // namespace ostrel
