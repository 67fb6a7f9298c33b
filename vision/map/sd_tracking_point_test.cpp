#include "vision/map/sd_tracking_point.h"

#include <gtest/gtest.h>

#include "vision/map/map_point.h"

namespace ostrel {
namespace {

TEST(SDTrackingPoint, RefersToItsMapPointWithoutKeepingItAlive) {
    std::weak_ptr<MapPointData> data;
    std::shared_ptr<SDTrackingPoint> point;
    {
        const MapPoint mapPoint;
        point = std::make_shared<SDTrackingPoint>(mapPoint);
        EXPECT_EQ(point->mapPointData.lock(), mapPoint.sharedRecord());
        data = mapPoint.sharedRecord();
    }
    EXPECT_TRUE(point->mapPointData.expired());
    EXPECT_TRUE(data.expired());
    EXPECT_TRUE(point->mapPointInitialized);
    EXPECT_EQ(point->getScaleFactors()[0], 1.0f);
    EXPECT_EQ(point->gradientTemplate.width, 10) << "TrackingPoint's defaults";
}

TEST(SDTrackingPoint, MeasuredDescriptorsAreCopiedIntoReusedStorage) {
    SDTrackingPoint point;
    DescriptorWithWorldPos d;
    d.descriptor = {1, 2, 3};
    d.worldPos = TooN::makeVector(1.0f, 2.0f, 3.0f);
    d.level = 2;
    d.angle = 45.0f;
    point.addMeasDescriptor(d);
    d.descriptor = {9};
    point.addMeasDescriptor(d);

    std::vector<DescriptorWithWorldPos> out(5);
    ASSERT_EQ(point.copyMeasDescriptors(out), 2u);
    EXPECT_EQ(out.size(), 5u) << "the storage only grows";
    EXPECT_EQ(out[0].descriptor, (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_EQ(out[0].worldPos[2], 3.0f);
    EXPECT_EQ(out[1].descriptor, std::vector<unsigned char>{9});
    EXPECT_EQ(out[1].level, 2);
    EXPECT_EQ(out[1].angle, 45.0f);
}

}  // namespace
}  // namespace ostrel
