#include "vision/recognition/classification/target_outline.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ostrel {
namespace {

TooN::Vector<2, float> at(float x, float y) { return TooN::makeVector(x, y); }

// A 100 x 100 outline whose vertical edges lean by `shift` pixels: corner angles of
// 90 -/+ atan(shift / 100) degrees.
std::vector<TooN::Vector<2, float>> sheared(float shift) {
    return {at(0, 0), at(shift, 100), at(shift + 100, 100), at(100, 0)};
}

TEST(TargetOutline, ConvexOutlinesWithCornersOf60To120DegreesArePlausible) {
    struct Case {
        const char* name;
        std::vector<TooN::Vector<2, float>> outline;
        bool plausible;
    };
    const Case cases[] = {
        {"seen frontally, with its centre", {at(0, 0), at(0, 239), at(319, 239), at(319, 0), at(160, 120)}, true},
        {"in perspective", {at(0, 0), at(30, 239), at(289, 239), at(319, 0)}, true},
        {"leaning to 65 and 115 degrees", sheared(100.0f * std::tan(25.0f * 3.14159265f / 180.0f)), true},
        {"leaning to 59.6 degrees, rounded to 60", sheared(100.0f * std::tan(30.4f * 3.14159265f / 180.0f)), true},
        {"leaning to 59.4 degrees", sheared(100.0f * std::tan(30.6f * 3.14159265f / 180.0f)), false},
        {"leaning to 55 and 125 degrees", sheared(100.0f * std::tan(35.0f * 3.14159265f / 180.0f)), false},
        {"mirrored", {at(319, 0), at(319, 239), at(0, 239), at(0, 0)}, false},
        {"folded into a bow-tie", {at(0, 0), at(0, 239), at(319, 0), at(319, 239)}, false},
        {"concave", {at(0, 0), at(0, 239), at(100, 100), at(319, 0)}, false},
        {"collapsed onto a line", {at(0, 0), at(10, 10), at(20, 20), at(30, 30)}, false},
        {"three corners", {at(0, 0), at(0, 239), at(319, 239)}, false},
        {"not a number", {at(0, 0), at(0, 239), at(NAN, 239), at(319, 0)}, false},
        {"infinite", {at(0, 0), at(0, INFINITY), at(319, 239), at(319, 0)}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.plausible, isPlausibleTargetOutline(c.outline)) << c.name;
}

}  // namespace
}  // namespace ostrel
