#include "vision/base/interest_point.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(InterestPoint, NewRecordsHoldTheDocumentedValues) {
    const InterestPoint point;
    EXPECT_EQ(point.coordsNormed[0], 0.0f);
    EXPECT_EQ(point.coordsPixel[1], 0.0f);
    EXPECT_EQ(point.level, 0);
    EXPECT_EQ(point.size, 0.0);
    EXPECT_EQ(point.angle, 0.0);
    EXPECT_EQ(point.response, -1.0);
    for (float r : point.responses) EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(point.class_id, -1);

    const FeaturePoint feature(32);
    EXPECT_EQ(feature.descriptorSize, 32);
    EXPECT_EQ(feature.descriptor, std::vector<unsigned char>(32, 0));
    EXPECT_FALSE(feature.flag);
    EXPECT_EQ(feature.response, -1.0);
    EXPECT_EQ(feature.class_id, -1);
}

TEST(FeaturePoint, TakesTheDetectorFieldsOfAnInterestPointOnly) {
    InterestPoint point;
    point.coordsNormed = TooN::makeVector(0.25f, 0.5f);
    point.coordsPixel = TooN::makeVector(12.5f, 7.0f);
    point.level = 2;
    point.size = 9.0;
    point.angle = 33.0;
    point.response = 71.0;
    point.responses[3] = 4.0f;
    point.class_id = 5;
    FeaturePoint feature(64, point);
    EXPECT_EQ(feature.coordsPixel[0], 12.5f);
    EXPECT_EQ(feature.level, 2);
    EXPECT_EQ(feature.size, 9.0);
    EXPECT_EQ(feature.angle, 33.0);
    EXPECT_EQ(feature.response, 71.0);
    EXPECT_EQ(feature.class_id, 5);
    EXPECT_EQ(feature.coordsNormed[0], 0.0f);
    EXPECT_EQ(feature.responses[3], 0.0f);
    EXPECT_EQ(feature.descriptor.size(), 64u);

    feature.descriptor[0] = 9;
    const FeaturePoint copy = feature;  // copies the descriptor
    feature.descriptor[0] = 1;
    EXPECT_EQ(copy.descriptor[0], 9);

    feature.create(70);
    EXPECT_EQ(feature.descriptor.size(), 70u);
    EXPECT_EQ(feature.descriptor[0], 1);
    EXPECT_EQ(feature.descriptor[69], 0);
    feature.create(2);
    EXPECT_EQ(feature.descriptor, (std::vector<unsigned char>{1, 0}));
}

}  // namespace
}  // namespace ostrel
