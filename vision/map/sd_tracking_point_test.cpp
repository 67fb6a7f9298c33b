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


TEST(SDTrackingPoint, AssociatedMapPointSharesTheRecordWhileItLives) {
    std::shared_ptr<SDTrackingPoint> point;
    {
        const MapPoint mapPoint;
        point = std::make_shared<SDTrackingPoint>(mapPoint);
        const MapPoint associated = point->createAssociatedMapPoint();
        EXPECT_EQ(associated.get(), mapPoint.get());
        EXPECT_EQ(associated.index, mapPoint.index) << "one key with the map's handle";
        EXPECT_FALSE(point->isMapPointBad());
        mapPoint->bad = true;
        EXPECT_FALSE(point->isMapPointBad()) << "the record's flag is not looked at";
    }
    EXPECT_TRUE(point->isMapPointBad());
    EXPECT_EQ(point->createAssociatedMapPoint().get(), nullptr);
    EXPECT_TRUE(SDTrackingPoint().isMapPointBad());
    EXPECT_TRUE(SDTrackingPoint(MapPoint(nullptr)).isMapPointBad());
}

TEST(SDTrackingPoint, CopiesTheTrackingInformationOnly) {
    SDTrackingPoint from;
    from.found = from.isInlier = true;
    from.pixFound = TooN::makeVector(3.0f, 4.0f);
    from.sceneLevel = 2;
    from.scoreStrength = 0.1;
    from.scoreCloseToBoundary = 0.2;
    from.scoreTracking = 0.3;
    from.scoreDistribution = 0.4;
    from.scoreReprojError = 0.5;
    from.trackingCount = 6;
    from.trackingRegressionCount = 7;
    from.scaleFactorX = 2.0f;
    from.scaleFactorY = 4.0f;
    from.scoreTrackingCount = 0.9;
    from.inlierCount = 11;
    from.mapPointInitialized = false;
    from.addMeasDescriptor(DescriptorWithWorldPos{});

    SDTrackingPoint to;
    to.copyTrackingInformation(from);
    EXPECT_TRUE(to.found && to.isInlier);
    EXPECT_EQ(to.pixFound, from.pixFound);
    EXPECT_EQ(to.sceneLevel, 2);
    EXPECT_EQ(to.scoreStrength, 0.1);
    EXPECT_EQ(to.scoreCloseToBoundary, 0.2);
    EXPECT_EQ(to.scoreTracking, 0.3);
    EXPECT_EQ(to.scoreDistribution, 0.4);
    EXPECT_EQ(to.scoreReprojError, 0.5);
    EXPECT_EQ(to.trackingCount, 6);
    EXPECT_EQ(to.trackingRegressionCount, 7);
    EXPECT_EQ(to.getScaleFactors(), TooN::makeVector(2.0f, 4.0f));
    EXPECT_EQ(to.scoreTrackingCount, 0.0);
    EXPECT_EQ(to.inlierCount, 0);
    EXPECT_TRUE(to.isMapPointInitialized());
    EXPECT_TRUE(to.measDescriptors.empty());
}

}  // namespace
}  // namespace ostrel
