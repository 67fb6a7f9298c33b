#include "vision/recognition/classification_records.h"

#include <gtest/gtest.h>

#include <vector>

#include "vision/base/layer_views.h"
#include "vision/recognition/model2d.h"

namespace ostrel {
namespace {

TEST(Model2d, DefaultHandlesHoldFreshRecordsAndCopiesShareThem) {
    const Model2d a, b;
    ASSERT_NE(a.get(), nullptr);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->width, -1);
    EXPECT_EQ(a->physicalHeight, -1);
    EXPECT_EQ(a->baseCircumference, 1.0);
    EXPECT_EQ(a->image.width, 0);
    EXPECT_EQ(a->image.colorSpace, FrameColorSpaceGreyscale);

    Model2d copy = a;
    copy->name = "poster";
    copy->auxiliaryValues[2] = 0x1234567890ull;
    EXPECT_EQ(a->name, "poster");
    EXPECT_EQ(a->auxiliaryValues[2], 0x1234567890ull);
}

TEST(Model2d, DeletingCornerPointsKeepsTheHomogeneousPoints) {
    Model2d model;
    model->cornerPoints.resize(3);
    model->points.assign(3, TooN::makeVector(0.1f, 0.2f, 1.0f));
    const Model2d other = model;
    model.deleteCornerPoints();
    EXPECT_TRUE(other->cornerPoints.empty());
    EXPECT_EQ(other->points.size(), 3u);
}

TEST(ClassifyResult, CopySharesTheModelButNotTheKeypoints) {
    const std::vector<std::uint8_t> thumbnail = {0xff, 0xd8};
    ClassifyResult source;
    source.name = "cover";
    source.keypoints.resize(4);
    source.thumbnail = &thumbnail;

    ClassifyResult copy = source;
    copy.model->width = 640;
    copy.model->cornerPoints.resize(2);
    copy.keypoints.clear();
    copy.name = "other";
    EXPECT_EQ(source.model->width, 640);
    EXPECT_EQ(source.model->cornerPoints.size(), 2u);
    EXPECT_EQ(source.keypoints.size(), 4u);
    EXPECT_EQ(source.name, "cover");
    EXPECT_EQ(copy.thumbnail, &thumbnail);

    ClassifyResult assigned;
    assigned = source;
    EXPECT_EQ(assigned.model.get(), source.model.get());
    EXPECT_EQ(assigned.keypoints.size(), 4u);
}

TEST(ClassifyResult, DefaultsAndRecognizedTargetResultDefaults) {
    const ClassifyResult result;
    EXPECT_FALSE(result.recognized);
    EXPECT_EQ(result.thumbnail, nullptr);
    EXPECT_EQ(result.width, -1);
    EXPECT_EQ(result.score, 0.0f);

    const RecognizedTargetResult target;
    EXPECT_FALSE(target.valid);
    EXPECT_EQ(target.recognitionRunTime, 0);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(target.pose.get_rotation().get_matrix()(r, c), r == c ? 1.0f : 0.0f);
        EXPECT_EQ(target.pose.get_translation()[r], 0.0f);
    }
    EXPECT_NE(target.model.get(), nullptr);
}

// Masks are looked up at feature positions through a scaled view: the position is scaled,
// truncated and held inside the view's clamp bounds, never outside the mask.
TEST(ScaledSubImage, PtrScalesAndClampsIntoTheMask) {
    // A 100 x 100 mask whose rows are 112 pixels apart, so that a wrong row step shows.
    std::vector<unsigned char> pixels(112 * 100, 0);
    WrappedLayer<unsigned char> mask;
    mask.width = 100;
    mask.height = 100;
    mask.stride = 112;
    mask.data = pixels.data();
    const auto at = [&](int x, int y) { return pixels.data() + 112 * y + x; };

    const ScaledSubImage<unsigned char> half(mask, 0.5f);
    EXPECT_EQ(half.clampWidth, 50);
    EXPECT_EQ(half.clampHeight, 50);
    EXPECT_EQ(half.parentWidth, 100);
    EXPECT_EQ(half.parentData, pixels.data());
    EXPECT_EQ(half.data, pixels.data());
    EXPECT_EQ(half.channels, 1);

    const ScaledSubImage<unsigned char> full(mask, 1.0f);
    ScaledSubImage<unsigned char> noColumns(mask, 1.0f);
    noColumns.clampWidth = 0;
    const ScaledSubImage<unsigned char> tiny(mask, 0.001f);  // clamp bounds 0 x 0

    const struct {
        const ScaledSubImage<unsigned char>* view;
        int x, y;
        int column, row;
    } cases[] = {
        {&half, 90, 90, 45, 45},     {&half, 150, 150, 49, 49}, {&half, 0, 0, 0, 0},
        {&half, 1, 3, 0, 1},         {&half, 99, 98, 49, 49},   {&half, -5, 10, 0, 5},
        {&half, 10, -5, 5, 0},       {&half, -1000, -7, 0, 0},  {&full, 99, 0, 99, 0},
        {&full, 100, 100, 99, 99},   {&full, 37, 61, 37, 61},   {&noColumns, 30, 20, 0, 20},
        {&noColumns, -3, 120, 0, 99}, {&tiny, 50, 50, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "scale " << c.view->scale << " at (" << c.x << ", " << c.y << ")");
        EXPECT_EQ(c.view->ptr(c.x, c.y), at(c.column, c.row));
        EXPECT_EQ(const_cast<ScaledSubImage<unsigned char>*>(c.view)->ptr(c.x, c.y), at(c.column, c.row));
    }
}

TEST(NormalisedTargetPosition, LongerSideSpansOneAroundTheCentre) {
    const struct {
        int width, height;
        float x, y;
        float expectedX, expectedY;
    } cases[] = {
        // landscape: x over [-0.5, 0.5], y over [-0.25, 0.25]
        {200, 100, 0, 0, -0.5f, -0.25f},
        {200, 100, 200, 100, 0.5f, 0.25f},
        {200, 100, 100, 50, 0.0f, 0.0f},
        {200, 100, 50, 25, -0.25f, -0.125f},
        // portrait
        {100, 200, 0, 0, -0.25f, -0.5f},
        {100, 200, 100, 200, 0.25f, 0.5f},
        {100, 200, 25, 150, -0.125f, 0.25f},
        // square
        {64, 64, 0, 64, -0.5f, 0.5f},
        {64, 64, 32, 16, 0.0f, -0.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " at (" << c.x << ", " << c.y << ")");
        const TooN::Vector<2, float> p = normalisedTargetPosition(TooN::makeVector(c.x, c.y), c.width, c.height);
        EXPECT_EQ(p[0], c.expectedX);
        EXPECT_EQ(p[1], c.expectedY);
    }
}

// Quotients are rounded to float before the offset is subtracted in float: for a 3 x 7 target
// the offset 0.5 x 3 / 7 is half of the float nearest 3 / 7.
TEST(NormalisedTargetPosition, RoundsEachQuotientToFloat) {
    const TooN::Vector<2, float> p = normalisedTargetPosition(TooN::makeVector(1.0f, 5.0f), 3, 7);
    const float offsetX = 0.5f * static_cast<float>(3.0 / 7.0);
    EXPECT_EQ(p[0], static_cast<float>(1.0 / 7.0) - offsetX);
    EXPECT_EQ(p[1], static_cast<float>(5.0 / 7.0) - 0.5f);
}

}  // namespace
}  // namespace ostrel
