#include "vision/objecttracking/gpu/edge_point_grid.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace ostrel {
namespace {

// What the stage-3 shader computes from a texel.
float decodeTexel(const unsigned char* b, float scale) {
    return (b[0] / 255.0f + b[1] / 255.0f / 255.0f + b[2] / 65025.0f / 255.0f) * scale * (1.0f - 2.0f * (b[3] / 255.0f));
}

TEST(EdgePointGrid, RowsLeaveASpareRowWhenThePointsFillTheirs) {
    const std::array<std::array<std::size_t, 2>, 6> cases = {{{0, 1}, {1, 1}, {339, 1}, {340, 2}, {341, 2}, {680, 3}}};
    for (const auto& [points, rows] : cases) EXPECT_EQ(EdgePointGrid::rowsFor(points), static_cast<int>(rows)) << points;
    EXPECT_EQ(EdgePointGrid::rowsFor(std::numeric_limits<std::size_t>::max()), -1);
}

TEST(EdgePointGrid, EncodingKeepsSignDigitsAndClampsToTheScale) {
    struct Case {
        float value, scale;
        std::array<unsigned char, 4> bytes;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c : {Case{-0.0f, 2.0f, {0, 0, 0, 255}}, Case{2.0f, 2.0f, {255, 0, 0, 0}},
                          Case{-2.0f, 2.0f, {255, 0, 0, 255}}, Case{0.5f, 1.0f, {127, 127, 127, 0}},
                          // Beyond the scale: the digits hold the scale itself.
                          Case{7.0f, 2.0f, {255, 0, 0, 0}}, Case{-1e30f, 2.0f, {255, 0, 0, 255}},
                          Case{std::numeric_limits<float>::infinity(), 1.0f, {255, 0, 0, 0}},
                          Case{nan, 1.0f, {0, 0, 0, 0}}, Case{1.0f, 0.0f, {0, 0, 0, 0}}, Case{1.0f, nan, {0, 0, 0, 0}}}) {
        std::array<unsigned char, 4> out{};
        float2ubyte4(c.value, out.data(), c.scale);
        EXPECT_EQ(out, c.bytes) << c.value << " at scale " << c.scale;
    }
}

TEST(EdgePointGrid, DecodingRestoresTheValueWithinTheLastDigit) {
    for (float v : {-0.0f, 0.0f, 1.9999f, -1.25f, 0.001f, 2.0f, -2.0f, 0.73218f}) {
        std::array<unsigned char, 4> out{};
        float2ubyte4(v, out.data(), 2.0f);
        EXPECT_NEAR(decodeTexel(out.data(), 2.0f), v, 2.0f / 16581375.0f * 2.0f) << v;
    }
}

TEST(EdgePointGrid, PointTextureHoldsThreeTexelsPerPointInRowOrder) {
    std::vector<float> values(3 * 341, 0.5f);
    values[3 * 340 + 2] = -1.0f;  // z of point 340: the first texel row's end, then row 1
    const std::vector<std::uint8_t> bytes = encodePointTexture(values, 1.0f, EdgePointGrid::rowsFor(341));
    ASSERT_EQ(bytes.size(), 4u * 1020u * 2u);
    EXPECT_EQ(bytes[4 * 1019], 127);
    EXPECT_EQ(bytes[4 * (1020 + 2)], 255);
    EXPECT_EQ(bytes[4 * (1020 + 2) + 3], 255);
    EXPECT_EQ(bytes[4 * (1020 + 3)], 0);  // past the points
}

}  // namespace
}  // namespace ostrel
