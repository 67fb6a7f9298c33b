#include "vision/base/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ostrel {
namespace {

using Point = TooN::Vector<2, float>;

Point pt(float x, float y) { return TooN::makeVector(x, y); }

TooN::Matrix<3, 3, float> matrix(std::initializer_list<float> rowMajor) {
    TooN::Matrix<3, 3, float> m;
    auto value = rowMajor.begin();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m(r, c) = *value++;
    return m;
}

TEST(Homography, TransformsPointsWithPerspectiveDivision) {
    TooN::Matrix<3, 3, float> H = matrix({2, 0, 1, 0, 3, -1, 0.5f, 0, 1});
    Point p = pt(2, 4), out;
    transformPoint(H, p, out);
    EXPECT_FLOAT_EQ(out[0], 5.0f / 2.0f);
    EXPECT_FLOAT_EQ(out[1], 11.0f / 2.0f);

    std::vector<Point> in, transformed = {pt(9, 9)};
    transformPerspective(in, transformed, H);
    EXPECT_TRUE(transformed.empty());
    TooN::Matrix<3, 3, float> identity = TooN::Identity;
    in = {pt(1, 2), pt(-3, 4.5f)};
    transformPerspective(in, transformed, identity);
    ASSERT_EQ(transformed.size(), 2u);
    EXPECT_EQ(transformed[1][0], -3.0f);
    EXPECT_EQ(transformed[1][1], 4.5f);
}

TEST(Homography, SegmentsAndQuadrilaterals) {
    const struct {
        Point p1, p2, p3, p4;
        bool meet;
    } segments[] = {
        {pt(0, 0), pt(2, 2), pt(0, 2), pt(2, 0), true},    // crossing
        {pt(0, 0), pt(1, 1), pt(1, 1), pt(2, 0), true},    // sharing an endpoint
        {pt(0, 0), pt(1, 0), pt(0, 1), pt(1, 1), false},   // parallel
        {pt(0, 0), pt(2, 0), pt(1, 0), pt(3, 0), false},   // collinear overlap: parallel too
        {pt(0, 0), pt(1, 1), pt(3, 0), pt(2, 1), false},   // lines meet outside the segments
    };
    for (const auto& s : segments) EXPECT_EQ(line_intersect(s.p1, s.p2, s.p3, s.p4), s.meet);

    TooN::Matrix<3, 3, float> identity = TooN::Identity;
    std::vector<Point> convex = {pt(0, 0), pt(1, 0), pt(1, 1), pt(0, 1)};
    std::vector<Point> crossing = {pt(0, 0), pt(1, 1), pt(1, 0), pt(0, 1)};
    std::vector<Point> crossingSecondPair = {pt(0, 0), pt(1, 0), pt(0, 1), pt(1, 1)};
    EXPECT_TRUE(transformAndCalcBoundingBox(convex, identity));
    EXPECT_FALSE(transformAndCalcBoundingBox(crossing, identity));
    EXPECT_FALSE(transformAndCalcBoundingBox(crossingSecondPair, identity));
    std::vector<Point> three = {pt(0, 0), pt(1, 0), pt(1, 1)};
    EXPECT_FALSE(transformAndCalcBoundingBox(three, identity));
    // A mirroring homography keeps a quadrilateral simple.
    TooN::Matrix<3, 3, float> mirror = matrix({-1, 0, 5, 0, 1, 0, 0, 0, 1});
    EXPECT_TRUE(transformAndCalcBoundingBox(convex, mirror));
}

TEST(Homography, BoundingRectangle) {
    std::vector<Point> points = {pt(-3, -2), pt(-1, -5)};
    float x = 0, y = 0, w = 0, h = 0;
    getBoundingRect(points, x, y, w, h);
    EXPECT_EQ(x, -3.0f);
    EXPECT_EQ(y, -5.0f);
    EXPECT_EQ(w, 2.0f);
    EXPECT_EQ(h, 3.0f);
}

TEST(SmallMatrices, DeterminantsAndInverses) {
    TooN::Matrix<2, 2, float> two;
    two(0, 0) = 4, two(0, 1) = 7, two(1, 0) = 2, two(1, 1) = 6;
    EXPECT_FLOAT_EQ(getDeterminant(two), 10.0f);
    const TooN::Matrix<2, 2, float> twoInverse = invertMatrix(two);
    EXPECT_FLOAT_EQ(twoInverse(0, 0), 0.6f);
    EXPECT_FLOAT_EQ(twoInverse(0, 1), -0.7f);
    EXPECT_FLOAT_EQ(twoInverse(1, 0), -0.2f);
    EXPECT_FLOAT_EQ(twoInverse(1, 1), 0.4f);

    const TooN::Matrix<3, 3, float> H = matrix({1.2f, 0.1f, 30, -0.2f, 0.9f, 12, 0.001f, 0.0005f, 1});
    EXPECT_NEAR(getDeterminant(H), 1.2f * (0.9f - 12 * 0.0005f) - 0.1f * (-0.2f - 12 * 0.001f) +
                                       30 * (-0.2f * 0.0005f - 0.9f * 0.001f), 1e-5);
    const TooN::Matrix<3, 3, float> product = H * invertMatrix(H);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(product(r, c), r == c ? 1.0f : 0.0f, 1e-5) << r << c;

    const TooN::Matrix<3, 3, float> singular = matrix({1, 2, 3, 2, 4, 6, 1, 0, 1});
    EXPECT_FALSE(std::isfinite(invertMatrix(singular)(0, 0)));
}

TEST(ImageHelpers, BorderTestAndMeasurementAngle) {
    const Image<unsigned char> image(20, 10, nullptr, FrameColorSpaceGreyscale);
    const struct {
        float x, y;
        unsigned long border;
        bool inside;
    } cases[] = {{3, 3, 3, true},  {2.9f, 5, 3, false}, {16.9f, 6.9f, 3, true}, {17, 5, 3, false},
                 {5, 7, 3, false}, {10, 5, 0, true},    {10, 5, 30, false}};
    for (const auto& c : cases)
        EXPECT_EQ(isImageInTheBorder(image, pt(c.x, c.y), c.border), c.inside) << c.x << "," << c.y << " " << c.border;

    // A rotation of 90 degrees about z turns x into y.
    TooN::SE3<float> pose(TooN::SO3<float>(TooN::makeVector(0.0f, 0.0f, static_cast<float>(M_PI / 2))),
                          TooN::makeVector(1.0f, 2.0f, 3.0f));
    TooN::Vector<3, float> x = TooN::makeVector(1.0f, 0.0f, 0.0f);
    EXPECT_NEAR(calcAngleForMeasurements(x, TooN::makeVector(0.0f, 1.0f, 0.0f), pose), 0.0f, 1e-3);
    EXPECT_NEAR(calcAngleForMeasurements(x, TooN::makeVector(1.0f, 0.0f, 0.0f), pose), M_PI / 2, 1e-5);
}

TEST(TrackingDebugMessage, PrintsCountsAndThreeDigitRatios) {
    EXPECT_EQ(getTrackingDebugMessage(10, 4, 3, 2, 1),
              "klt-inl: 3/4, desc-inl: 1/2 (of 10 att.) , fnd-r: 0.6 inl-r: 0.667");
    // A zero divisor prints the non-finite quotient.
    const std::string empty = getTrackingDebugMessage(0, 0, 0, 0, 0);
    EXPECT_EQ(empty.rfind("klt-inl: 0/0, desc-inl: 0/0 (of 0 att.) , fnd-r: ", 0), 0u);
    EXPECT_NE(empty.find("nan inl-r: "), std::string::npos);
}

}  // namespace
}  // namespace ostrel
