#include "vision/objecttracking/edge_extractor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "vision/base/image_test_material.h"

namespace ostrel {
namespace {

constexpr int kW = 40, kH = 24;

// The edge level of gradients given per pixel, thresholded at 100 and suppressed.
GradientMatchImage::LevelData extracted(int width, int height, const std::function<std::pair<short, short>(int, int)>& g) {
    Layer<short> gx(width, height, nullptr, FrameColorSpaceGreyscale), gy(width, height, nullptr, FrameColorSpaceGreyscale);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) std::tie(*gx.ptr(x, y), *gy.ptr(x, y)) = g(x, y);
    GradientMatchImage image({{width, height}});
    const EdgeExtractor extractor(100.0f);
    extractor.prepareFromLevel(gx, gy, image.levels[0]);
    extractor.nonMaxSuppressGradients(image.levels[0]);
    return image.levels[0];
}

// The pixels that keep a magnitude, as (x, y).
std::vector<std::pair<int, int>> edgePixels(const GradientMatchImage::LevelData& level) {
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < level.magnitude.height; ++y)
        for (int x = 0; x < level.magnitude.width; ++x)
            if (*level.magnitude.ptr(x, y) != 0.0f) out.emplace_back(x, y);
    return out;
}

// Column `x` from row 5 to the last row whose neighbours along the edge were both prepared.
std::vector<std::pair<int, int>> column(int x, int firstRow = 5, int lastRow = kH - 6) {
    std::vector<std::pair<int, int>> out;
    for (int y = firstRow; y <= lastRow; ++y) out.emplace_back(x, y);
    return out;
}

std::vector<std::pair<int, int>> sorted(std::vector<std::pair<int, int>> v) {
    std::sort(v.begin(), v.end(), [](auto a, auto b) { return std::make_pair(a.second, a.first) < std::make_pair(b.second, b.first); });
    return v;
}

TEST(EdgeSuppression, AVerticalEdgeKeepsOnlyItsPeakColumn) {
    const auto peaked = extracted(kW, kH, [](int x, int) -> std::pair<short, short> {
        return {static_cast<short>(x == 15 ? 400 : x == 14 || x == 16 ? 200 : 0), 0};
    });
    // Rows 4 and kH - 5 lack a prepared neighbour along the edge: line ends are dropped.
    EXPECT_EQ(edgePixels(peaked), column(15));
    EXPECT_FLOAT_EQ(*peaked.magnitude.ptr(15, 10), 400.0f);
    EXPECT_FLOAT_EQ(*peaked.normalX.ptr(15, 10), 1.0f);

    // A perfectly sharp step gives two equal columns: the strict test keeps neither.
    const auto twin = extracted(kW, kH, [](int x, int) -> std::pair<short, short> {
        return {static_cast<short>(x == 15 || x == 16 ? 400 : 0), 0};
    });
    EXPECT_TRUE(edgePixels(twin).empty());
    // Its normals and squared magnitudes stay for the matcher's neighbours to read.
    EXPECT_EQ(*twin.squaredMagnitude.ptr(15, 10), 160000);
    EXPECT_FLOAT_EQ(*twin.normalX.ptr(15, 10), 1.0f);

    // An isolated strong pixel has weak neighbours along any edge through it.
    const auto isolated = extracted(kW, kH, [](int x, int y) -> std::pair<short, short> {
        return {static_cast<short>(x == 15 && y == 12 ? 400 : 0), static_cast<short>(x == 15 && y == 12 ? 300 : 0)};
    });
    EXPECT_TRUE(edgePixels(isolated).empty());
}

TEST(EdgeSuppression, DiagonalEdgesOfBothSlopesSurvive) {
    // Gradient (1, 1) (falling diagonal) on the line x + y = 30, and (1, -1) (rising) on x - y = 5.
    const auto falling = extracted(kW, kH, [](int x, int y) -> std::pair<short, short> {
        const int d = x + y - 30;
        const short v = static_cast<short>(d == 0 ? 300 : (d == 1 || d == -1) ? 150 : 0);
        return {v, v};
    });
    const auto rising = extracted(kW, kH, [](int x, int y) -> std::pair<short, short> {
        const int d = x - y - 5;
        const short v = static_cast<short>(d == 0 ? 300 : (d == 1 || d == -1) ? 150 : 0);
        return {v, static_cast<short>(-v)};
    });
    for (const auto* level : {&falling, &rising}) {
        const auto pixels = edgePixels(*level);
        EXPECT_GT(pixels.size(), 8u);
        for (const auto& [x, y] : pixels) EXPECT_TRUE(level == &falling ? x + y == 30 : x - y == 5) << x << "," << y;
    }
}

TEST(EdgeSuppression, OppositePolarityNeighboursSurviveOnlyWhereTheirEdgeAgrees) {
    // Two edges of opposite polarity one pixel apart: + at column 10, - at column 12. At row 12
    // column 10 flips its polarity: it and its two neighbours along the edge drop out.
    const auto level = extracted(kW, kH, [](int x, int y) -> std::pair<short, short> {
        if (x == 10) return {static_cast<short>(y == 12 ? -400 : 400), 0};
        if (x == 12) return {-400, 0};
        return {0, 0};
    });
    std::vector<std::pair<int, int>> expected = column(12);
    for (const auto& p : column(10))
        if (p.second < 11 || p.second > 13) expected.push_back(p);
    EXPECT_EQ(edgePixels(level), sorted(expected));
}

TEST(EdgeSuppression, PixelsTheTestDoesNotReachAreNoEdges) {
    // Columns 32 to 35 are prepared (groups below width - 4) but not tested (groups below
    // width - 8): a clear peak there is dropped, one at column 30 is kept.
    const auto level = extracted(kW, kH, [](int x, int) -> std::pair<short, short> {
        return {static_cast<short>(x == 30 || x == 33 ? 400 : x == 29 || x == 31 || x == 32 || x == 34 ? 200 : 0), 0};
    });
    EXPECT_EQ(edgePixels(level), column(30));
}

TEST(EdgeSuppression, LevelsBelowNineByNineGetNoEdges) {
    const auto strong = [](int, int) -> std::pair<short, short> { return {500, 20}; };
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{8, 20}, {20, 8}, {8, 8}, {0, 0}, {1, 30}}) {
        SCOPED_TRACE(::testing::Message() << w << " x " << h);
        const auto level = extracted(w, h, strong);
        EXPECT_TRUE(edgePixels(level).empty());
        for (int i = 0; i < w * h; ++i) ASSERT_EQ(level.squaredMagnitude.data[i], 0) << "nothing prepared";
    }
    // From 9 x 9 on the preparation runs (the middle pixel), though no pixel can be confirmed.
    const auto nine = extracted(9, 9, strong);
    EXPECT_EQ(*nine.squaredMagnitude.ptr(4, 4), 500 * 500 + 20 * 20);
    EXPECT_EQ(*nine.squaredMagnitude.ptr(3, 4), 0);
    EXPECT_TRUE(edgePixels(nine).empty());
}

TEST(EdgeSuppression, MismatchedBuffersAreLeftAlone) {
    Layer<short> gx(20, 20, nullptr, FrameColorSpaceGreyscale), gy(19, 20, nullptr, FrameColorSpaceGreyscale);
    std::fill_n(gx.data, 400, short{500});
    GradientMatchImage image({{20, 20}});
    const EdgeExtractor extractor(100.0f);
    extractor.prepareFromLevel(gx, gy, image.levels[0]);
    EXPECT_EQ(image.levels[0].squaredMagnitude.data[10 * 20 + 10], 0);
    image.levels[0].normalX = Layer<float>(5, 5, nullptr, FrameColorSpaceGreyscale);
    image.levels[0].magnitude.data[0] = 1.0f;
    extractor.nonMaxSuppressGradients(image.levels[0]);
    EXPECT_EQ(image.levels[0].magnitude.data[0], 1.0f);
}

GradientMatchImage::LevelData randomLevel(int width, int height, std::mt19937& random) {
    GradientMatchImage image({{width, height}});
    GradientMatchImage::LevelData level = image.levels[0];
    std::uniform_int_distribution<int> pick(0, 9), strength(1, 4);
    std::uniform_real_distribution<float> angle(-3.14f, 3.14f);
    for (int i = 0; i < width * height; ++i) {
        if (pick(random) != 0) continue;
        const float a = angle(random);
        level.magnitude.data[i] = 100.0f * strength(random);  // few values: many ties
        level.normalX.data[i] = std::cos(a);
        level.normalY.data[i] = std::sin(a);
    }
    return level;
}

TEST(EdgeMaxPool, EachCoarsePixelTakesTheFirstStrongestOfItsBlock) {
    std::mt19937 random(7);
    const GradientMatchImage::LevelData source = randomLevel(640, 480, random);
    GradientMatchImage coarse({{160, 120}});
    std::fill_n(coarse.levels[0].squaredMagnitude.data, 160 * 120, 11);
    EdgeExtractor::makeMaxpoolLevel(source, coarse.levels[0]);
    const auto& target = coarse.levels[0];
    for (int ty = 0; ty < 120; ++ty)
        for (int tx = 0; tx < 160; ++tx) {
            // The first pixel of the 4 x 4 block, in reading order, that holds the largest value.
            int bestX = -1, bestY = -1;
            float best = 0.0f;
            for (int y = 4 * ty; y < 4 * ty + 4; ++y)
                for (int x = 4 * tx; x < 4 * tx + 4; ++x)
                    if (*source.magnitude.ptr(x, y) > best) best = *source.magnitude.ptr(x, y), bestX = x, bestY = y;
            ASSERT_EQ(*target.magnitude.ptr(tx, ty), best);
            ASSERT_EQ(*target.normalX.ptr(tx, ty), bestX < 0 ? 0.0f : *source.normalX.ptr(bestX, bestY));
            ASSERT_EQ(*target.normalY.ptr(tx, ty), bestX < 0 ? 0.0f : *source.normalY.ptr(bestX, bestY));
        }
    EXPECT_EQ(target.squaredMagnitude.data[0], 11) << "not written";

    // A tie: the upper-left of two equal maxima wins.
    GradientMatchImage tie({{640, 480}});
    auto& level = tie.levels[0];
    *level.magnitude.ptr(41, 40) = 5.0f, *level.normalX.ptr(41, 40) = 1.0f;
    *level.magnitude.ptr(40, 41) = 5.0f, *level.normalX.ptr(40, 41) = -1.0f;
    EdgeExtractor::makeMaxpoolLevel(level, coarse.levels[0]);
    EXPECT_EQ(*coarse.levels[0].normalX.ptr(10, 10), 1.0f);
}

TEST(EdgeMaxPool, MissingSourceRowsHoldNoEdgeAndANarrowSourceClearsTheTarget) {
    std::mt19937 random(8);
    // 470 rows for 120 x 4 = 480: target rows 118 and 119 lie below the source.
    const GradientMatchImage::LevelData low = randomLevel(640, 470, random);
    GradientMatchImage coarse({{160, 120}});
    EdgeExtractor::makeMaxpoolLevel(low, coarse.levels[0]);
    for (int x = 0; x < 160; ++x) {
        EXPECT_EQ(*coarse.levels[0].magnitude.ptr(x, 118), 0.0f);
        EXPECT_EQ(*coarse.levels[0].magnitude.ptr(x, 119), 0.0f);
    }
    float best = 0.0f;
    for (int y = 468; y < 470; ++y)
        for (int x = 0; x < 4; ++x) best = std::max(best, *low.magnitude.ptr(x, y));
    EXPECT_EQ(*coarse.levels[0].magnitude.ptr(0, 117), best);

    // f = 0: a source narrower than the target clears the target's three float buffers.
    const GradientMatchImage::LevelData narrow = randomLevel(100, 480, random);
    std::fill_n(coarse.levels[0].normalY.data, 160 * 120, 3.0f);
    EdgeExtractor::makeMaxpoolLevel(narrow, coarse.levels[0]);
    EXPECT_EQ(*std::max_element(coarse.levels[0].normalY.data, coarse.levels[0].normalY.data + 160 * 120), 0.0f);
    // An empty target is left alone.
    GradientMatchImage empty({{0, 0}});
    EdgeExtractor::makeMaxpoolLevel(narrow, empty.levels[0]);
}

KeyFrame photoKeyFrame(const std::string& name, int width, int height) {
    const auto picture = testing::skimagePng(name, true);
    if (!picture) {
        ADD_FAILURE() << "python3-skimage's " << name << " is missing";
        return KeyFrame();
    }
    KeyFrame frame;
    frame.setKfLevelsWithLevel0ImgOnly(picture->subImage(0, 0, width, height, 1));
    frame.preparePyramid(SubSampling::Half);
    frame.computeGradientImage();
    return frame;
}

TEST(EdgeExtractor, KeyFrameGivesAFineAndACoarseLevelAsAnIndependentCopy) {
    const KeyFrame frame = photoKeyFrame("camera.png", 512, 384);
    EdgeExtractor extractor(100.0f);
    const GradientMatchImage image = extractor.prepareFromKeyFrame(frame);
    ASSERT_EQ(image.levels.size(), 2u);
    EXPECT_EQ(image.levels[0].magnitude.width, 512);
    EXPECT_EQ(image.levels[0].magnitude.height, 384);
    EXPECT_EQ(image.levels[1].magnitude.width, 128);
    EXPECT_EQ(image.levels[1].magnitude.height, 96);

    // The same steps by hand.
    GradientMatchImage manual({{512, 384}, {128, 96}});
    const auto& [gx, gy] = frame.getGradientLevel(0);
    extractor.prepareFromLevel(gx, gy, manual.levels[0]);
    extractor.nonMaxSuppressGradients(manual.levels[0]);
    EdgeExtractor::makeMaxpoolLevel(manual.levels[0], manual.levels[1]);
    for (int l = 0; l < 2; ++l) {
        const int n = image.levels[l].magnitude.width * image.levels[l].magnitude.height;
        EXPECT_TRUE(std::equal(image.levels[l].magnitude.data, image.levels[l].magnitude.data + n,
                               manual.levels[l].magnitude.data));
        EXPECT_TRUE(std::equal(image.levels[l].normalX.data, image.levels[l].normalX.data + n,
                               manual.levels[l].normalX.data));
    }
    const auto edges = edgePixels(image.levels[0]);
    EXPECT_GT(edges.size(), 2000u) << "the photograph has many edges";

    // The next frame reuses the working buffers and does not touch the copy handed out.
    const float kept = *image.levels[0].magnitude.ptr(edges[0].first, edges[0].second);
    const KeyFrame flat = photoKeyFrame("camera.png", 512, 384);
    std::fill_n(flat.getGradientLevel(0).first.data, 512 * 384, short{0});
    std::fill_n(flat.getGradientLevel(0).second.data, 512 * 384, short{0});
    const GradientMatchImage none = extractor.prepareFromKeyFrame(flat);
    EXPECT_TRUE(edgePixels(none.levels[0]).empty());
    EXPECT_EQ(*image.levels[0].magnitude.ptr(edges[0].first, edges[0].second), kept);

    // A key frame without gradients gives empty levels.
    KeyFrame bare;
    const GradientMatchImage empty = extractor.prepareFromKeyFrame(bare);
    ASSERT_EQ(empty.levels.size(), 2u);
    EXPECT_EQ(empty.levels[0].magnitude.width, 0);
}

template <typename T>
bool samePixels(const Layer<T>& a, const Layer<T>& b) {
    return a.width == b.width && a.height == b.height &&
           std::equal(a.data, a.data + std::size_t(a.width) * a.height, b.data);
}

void expectSameLevels(const GradientMatchImage& a, const GradientMatchImage& b) {
    ASSERT_EQ(a.levels.size(), b.levels.size());
    for (std::size_t l = 0; l < a.levels.size(); ++l) {
        SCOPED_TRACE("level " + std::to_string(l));
        EXPECT_TRUE(samePixels(a.levels[l].magnitude, b.levels[l].magnitude));
        EXPECT_TRUE(samePixels(a.levels[l].normalX, b.levels[l].normalX));
        EXPECT_TRUE(samePixels(a.levels[l].normalY, b.levels[l].normalY));
        EXPECT_TRUE(samePixels(a.levels[l].squaredMagnitude, b.levels[l].squaredMagnitude));
    }
}

TEST(EdgeExtractor, AKeptResultIsRefilledInPlaceAndSharedBuffersAreLeftAlone) {
    const KeyFrame first = photoKeyFrame("camera.png", 512, 384);
    const KeyFrame second = photoKeyFrame("brick.png", 512, 384);
    EdgeExtractor extractor(100.0f);
    GradientMatchImage kept;
    extractor.prepareFromKeyFrame(first, kept);
    expectSameLevels(kept, extractor.prepareFromKeyFrame(first));
    const float* buffer = kept.levels[0].magnitude.data;

    // The next frame reuses the buffers and gives what a new image would hold.
    extractor.prepareFromKeyFrame(second, kept);
    EXPECT_EQ(kept.levels[0].magnitude.data, buffer);
    expectSameLevels(kept, extractor.prepareFromKeyFrame(second));

    // A level that someone else still holds (layers copy shallowly) is not written.
    const GradientMatchImage::LevelData held = kept.levels[0];
    const GradientMatchImage heldCopy = kept;
    extractor.prepareFromKeyFrame(first, kept);
    EXPECT_NE(kept.levels[0].magnitude.data, held.magnitude.data);
    EXPECT_TRUE(samePixels(held.magnitude, heldCopy.levels[0].magnitude));
    expectSameLevels(kept, extractor.prepareFromKeyFrame(first));

    // Garbage left in a kept result outside the prepared rectangle does not leak into the next.
    for (auto& level : kept.levels) {
        std::fill_n(level.squaredMagnitude.data, level.squaredMagnitude.width * level.squaredMagnitude.height, 7);
        std::fill_n(level.normalX.data, level.normalX.width * level.normalX.height, 0.5f);
    }
    extractor.prepareFromKeyFrame(second, kept);
    expectSameLevels(kept, extractor.prepareFromKeyFrame(second));

    // A new size replaces the buffers.
    extractor.prepareFromKeyFrame(photoKeyFrame("camera.png", 320, 240), kept);
    EXPECT_EQ(kept.levels[0].magnitude.width, 320);
    EXPECT_EQ(kept.levels[1].magnitude.width, 80);
}

}  // namespace
}  // namespace ostrel
