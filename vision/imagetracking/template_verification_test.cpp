#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <utility>

#include "vision/imagetracking/template_optimizer.h"

namespace ostrel {
namespace {

using Cells = std::set<std::pair<int, int>>;  // (row, column)

Image<unsigned char> texture(int width, int height, unsigned seed) {
    Image<unsigned char> image(width, height, nullptr, FrameColorSpaceGreyscale);
    std::mt19937 random(seed);
    for (int i = 0; i < width * height; ++i) image.data[i] = static_cast<unsigned char>(20 + random() % 200);
    return image;
}

Image<unsigned char> ones(int width, int height) {
    Image<unsigned char> image(width, height, nullptr, FrameColorSpaceGreyscale);
    if (width * height > 0) std::memset(image.data, 1, std::size_t(width) * height);
    return image;
}

// The template inside a larger frame at its own pixel positions (identity warp).
Image<unsigned char> frameAround(const Image<unsigned char>& templ) {
    Image<unsigned char> frame(templ.width + 4, templ.height + 4, nullptr, FrameColorSpaceGreyscale);
    for (int y = 0; y < templ.height; ++y)
        for (int x = 0; x < templ.width; ++x) *frame.ptr(x, y) = *templ.ptr(x, y);
    return frame;
}

const TooN::Matrix<3, 3, float> kIdentity = TooN::Identity;

TEST(TemplateVerificationTest, GridFollowsTheLongerSide) {
    struct Case {
        int width, height;
        bool verifies;
        int gridEndX, gridEndY;  // pixels at or beyond these lie in no cell
    };
    for (const Case c : {Case{7, 7, false, 0, 0}, Case{12, 10, true, 12, 10}, Case{160, 120, true, 160, 120},
                         Case{100, 60, true, 96, 60}}) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        const Image<unsigned char> templ = texture(c.width, c.height, 11);
        TemplateOptimizer optimizer;
        EXPECT_EQ(optimizer.verifyWithNCC(frameAround(templ), templ, ones(c.width, c.height), kIdentity), c.verifies);
        EXPECT_EQ(optimizer.occludedFraction, 0.0f);
        ASSERT_EQ(optimizer.occlusionMap.width, c.width);
        ASSERT_EQ(optimizer.warpedScaleMap.width, c.width);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                EXPECT_EQ(*optimizer.occlusionMap.ptr(x, y), 0);
                const bool inGrid = x < c.gridEndX && y < c.gridEndY;
                if (inGrid) {
                    EXPECT_GT(*optimizer.templateMeanMap.ptr(x, y), 0.0f);
                    EXPECT_GT(*optimizer.warpedScaleMap.ptr(x, y), 1e-4f);
                } else {
                    EXPECT_EQ(*optimizer.templateMeanMap.ptr(x, y), 0.0f);
                    EXPECT_EQ(*optimizer.warpedScaleMap.ptr(x, y), 2.3694278e-38f);
                }
            }
    }
}

// A cell whose intensities barely vary has nothing to normalise: both of its scale maps keep the
// tiny factor, so the next alignment leaves it out, whichever side is flat.
TEST(TemplateVerificationTest, LowContrastCellsKeepTheTinyFactor) {
    struct Case {
        const char* name;
        int templateSpread, frameSpread;  // intensities 30 + (0 .. spread - 1) in cell (3, 3)
        bool normalised;
    };
    for (const Case c : {Case{"uniform", 1, 1, false}, Case{"within noise", 4, 4, false},
                         Case{"flat frame", 200, 1, false}, Case{"flat template", 1, 200, false},
                         Case{"textured", 200, 200, true}}) {
        SCOPED_TRACE(c.name);
        Image<unsigned char> templ = texture(160, 120, 15);
        Image<unsigned char> frame = frameAround(templ);
        // Cell (3, 3) covers columns 24..31 and rows 18..23.
        std::mt19937 random(16);
        for (int y = 18; y < 24; ++y)
            for (int x = 24; x < 32; ++x) {
                const unsigned value = random();
                *templ.ptr(x, y) = static_cast<unsigned char>(30 + value % c.templateSpread);
                *frame.ptr(x, y) = static_cast<unsigned char>(30 + value % c.frameSpread);
            }
        TemplateOptimizer optimizer;
        optimizer.parameters.occlusionThreshold = 1e9f;  // keep every cell visible
        optimizer.verifyWithNCC(frame, templ, ones(160, 120), kIdentity);
        ASSERT_EQ(optimizer.warpedScaleMap.width, 160);
        const float warpedFactor = *optimizer.warpedScaleMap.ptr(27, 20);
        const float templateFactor = *optimizer.templateScaleMap.ptr(27, 20);
        EXPECT_GE(*optimizer.templateMeanMap.ptr(27, 20), 30.0f);  // a visible cell: its means are kept
        if (c.normalised) {
            EXPECT_GT(warpedFactor, 1e-3f);
            EXPECT_LT(warpedFactor, 0.1f);
            EXPECT_GT(templateFactor, 1e-3f);
        } else {
            EXPECT_EQ(warpedFactor, 2.3694278e-38f);
            EXPECT_EQ(templateFactor, 2.3694278e-38f);
        }
        // A textured neighbour is normalised in every case.
        EXPECT_GT(*optimizer.warpedScaleMap.ptr(35, 20), 1e-3f);
    }
}

TEST(TemplateVerificationTest, ACellWithOneValidPixelIsFlagged) {
    const Image<unsigned char> templ = texture(160, 120, 12);
    Image<unsigned char> mask = ones(160, 120);
    // Cell (0, 5) covers columns 40..47 and rows 0..5; keep one of its pixels.
    for (int y = 0; y < 6; ++y)
        for (int x = 40; x < 48; ++x) *mask.ptr(x, y) = (x == 43 && y == 2) ? 1 : 0;
    TemplateOptimizer optimizer;
    EXPECT_TRUE(optimizer.verifyWithNCC(frameAround(templ), templ, mask, kIdentity));
    EXPECT_FLOAT_EQ(optimizer.occludedFraction, 1.0f / 400);
}

// Runs the occlusion analysis of a 160 x 120 template (20 x 20 cells of 8 x 6) in which exactly the
// given cells have no valid pixel and every other cell matches perfectly.
struct Analysis {
    bool result;
    std::vector<unsigned char> flags;
    TemplateOptimizer optimizer;
};

void analyse(const Cells& empty, Analysis& out) {
    const int n = 20;
    const Image<unsigned char> templ = texture(160, 120, 13);
    Image<float> warped(160, 120, nullptr, FrameColorSpaceGreyscale);
    for (int i = 0; i < 160 * 120; ++i) warped.data[i] = templ.data[i];
    std::vector<int> counts(n * n, 48);
    for (auto [r, c] : empty) counts[r * n + c] = 0;
    const std::vector<float> means(n * n, 0.0f), deviations(n * n, 1.0f);
    out.flags.assign(n * n, 0);
    out.optimizer.occlusionMap = Image<int>(160, 120, nullptr, FrameColorSpaceGreyscale);
    out.result = out.optimizer.calculateOcclusionMap(6, 8, warped, means, means, n, counts, deviations, deviations, templ,
                                                     ones(160, 120), out.flags);
}

int flaggedCount(const Analysis& a) {
    int count = 0;
    for (unsigned char f : a.flags) count += f;
    return count;
}

int markedPixels(const Analysis& a) {
    int count = 0;
    for (int i = 0; i < 160 * 120; ++i) count += a.optimizer.occlusionMap.data[i];
    return count;
}

Cells block(int r0, int r1, int c0, int c1) {
    Cells cells;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) cells.insert({r, c});
    return cells;
}

TEST(TemplateVerificationTest, SevenPercentOfTheCellsMarkNothing) {
    Analysis at28, at29;
    analyse(block(5, 8, 5, 11), at28);  // 28 interior cells
    EXPECT_EQ(flaggedCount(at28), 28);
    EXPECT_FLOAT_EQ(at28.optimizer.occludedFraction, 0.07f);
    EXPECT_EQ(markedPixels(at28), 0);
    EXPECT_TRUE(at28.result);

    Cells cells = block(5, 8, 5, 11);
    cells.insert({9, 5});
    analyse(cells, at29);
    EXPECT_EQ(flaggedCount(at29), 29);
    EXPECT_EQ(markedPixels(at29), 29 * 48);
    EXPECT_EQ(*at29.optimizer.occlusionMap.ptr(5 * 8, 9 * 6), 1);
    EXPECT_EQ(*at29.optimizer.occlusionMap.ptr(4 * 8, 9 * 6), 0);
}

TEST(TemplateVerificationTest, ThreeQuartersFlaggedFails) {
    Analysis at300, at299;
    analyse(block(0, 14, 0, 19), at300);
    EXPECT_EQ(flaggedCount(at300), 300);
    EXPECT_FALSE(at300.result);

    Cells cells = block(0, 13, 0, 19);
    for (int c = 0; c < 20; ++c)
        if (c != 10) cells.insert({14, c});
    analyse(cells, at299);
    EXPECT_EQ(flaggedCount(at299), 299);
    EXPECT_TRUE(at299.result);
    // Rows below the last cell row and columns right of the last cell column belong to it.
    EXPECT_EQ(*at299.optimizer.occlusionMap.ptr(159, 0), 1);
}

TEST(TemplateVerificationTest, IsolatedCellsAndHoles) {
    Analysis single;
    analyse({{7, 7}}, single);  // an isolated flag is dropped
    EXPECT_EQ(flaggedCount(single), 0);
    EXPECT_EQ(single.optimizer.occludedFraction, 0.0f);

    Cells ring = block(6, 8, 6, 8);
    ring.erase({7, 7});
    Analysis hole;
    analyse(ring, hole);  // an unflagged cell surrounded by flags is closed
    EXPECT_EQ(flaggedCount(hole), 9);
    EXPECT_EQ(hole.flags[7 * 20 + 7], 1);

    Analysis border;
    analyse({{1, 4}, {2, 4}}, border);  // row 0 follows row 1
    EXPECT_EQ(border.flags[0 * 20 + 4], 1);
    EXPECT_EQ(flaggedCount(border), 3);
}

TEST(TemplateVerificationTest, OccludedRegionIsFlaggedAndExcluded) {
    const Image<unsigned char> templ = texture(160, 120, 14);
    Image<unsigned char> frame = frameAround(templ);
    // Paint the left 30 % of the template with other texture.
    const Image<unsigned char> paint = texture(48, 120, 99);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 48; ++x) *frame.ptr(x, y) = *paint.ptr(x, y);
    TemplateOptimizer optimizer;
    EXPECT_TRUE(optimizer.verifyWithNCC(frame, templ, ones(160, 120), kIdentity));
    EXPECT_NEAR(optimizer.occludedFraction, 0.3f, 0.02f);
    EXPECT_EQ(*optimizer.occlusionMap.ptr(10, 60), 1);
    EXPECT_EQ(*optimizer.occlusionMap.ptr(100, 60), 0);
}

}  // namespace
}  // namespace ostrel
