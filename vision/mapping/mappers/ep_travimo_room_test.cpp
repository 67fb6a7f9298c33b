// The external-pose mapper on the POV-Ray room: key frames along the arc at their true poses,
// handed in as platform poses at a scale of their own; the map's points must come out at that
// scale.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

#include "vision/map/container/map_access.h"
#include "vision/mapping/mappers/ep_travimo.h"
#include "vision/mapping/mappers/platform_pose_testing.h"
#include "vision/slam/init_result.h"

namespace ostrel {
namespace {

constexpr int kPlatformArcFrames = 9;
constexpr float kPlatformScale = 2.5f;

const testing::RoomSequence& platformArc() { return testing::platformRoom("arc", kPlatformArcFrames); }

// A map started from frame 0 alone (an instant result: no points), then frames 2, 4, 6 and 8
// added at their platform poses.
class PlatformArcMapping : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(platformArc().frames.size(), static_cast<std::size_t>(kPlatformArcFrames)); }

    KeyFrame frame(int i) {
        KeyFrame k = testing::platformFrame(platformArc(), i, kPlatformScale);
        frameOf[k.get()] = i;
        return k;
    }

    void start(EPTravimo& mapper) {
        InitResult result;
        result.type = 1;
        result.keyFrame = std::make_shared<KeyFrame>(frame(0));
        mapper.initActiveMap(result);
    }

    Map map;
    std::map<const KeyFrameData*, int> frameOf;
};

TEST_F(PlatformArcMapping, KeyFramesAtPlatformPosesGivePointsAtThePlatformsScale) {
    EPTravimo mapper(map, nullptr, true, 7);
    mapper.setUseExternalPose();
    start(mapper);
    ASSERT_EQ(map.keyFrames.size(), 1u);
    EXPECT_TRUE(map.points.empty()) << "an instant start places no points";
    int infoCalls = 0;
    mapper.setMapInfoCallback([&infoCalls](CachedMapInfo& info) {
        ++infoCalls;
        EXPECT_EQ(info.pointCloud.size(), info.pointKeyFrameCounts.size());
        EXPECT_EQ(static_cast<std::size_t>(info.keyFrameCount), info.keyFrames.size());
    });
    for (int i : {2, 4, 6, 8}) {
        KeyFrame k = frame(i);
        ASSERT_TRUE(mapper.addKeyFrame(k)) << i;
        const TooN::SE3<float> expected = testing::atPlatformScale(platformArc().poses[i], kPlatformScale);
        const TooN::Vector<3, float> d = cameraCentre(k.getCamFromWorld()) - cameraCentre(expected);
        EXPECT_LT(std::sqrt(d * d), 1e-5f) << "the external pose is the pose";
    }
    EXPECT_EQ(infoCalls, 4);
    ASSERT_EQ(map.keyFrames.size(), 5u);
    ASSERT_GT(map.points.size(), 300u);

    // Points found again: later key frames measure points that earlier pairs made.
    int measuredThrice = 0;
    for (const MapPoint& p : map.points) measuredThrice += map.getMeasurements(p).size() >= 3 ? 1 : 0;
    EXPECT_GT(measuredThrice, 50);

    const testing::PointAccuracy accuracy = testing::platformPointAccuracy(map, platformArc(), frameOf, kPlatformScale);
    std::printf("platform arc: %d of %d points within 1 %% of their depth, %zu points\n", accuracy.within,
                accuracy.checked, map.points.size());
    ASSERT_GT(accuracy.checked, 300);
    EXPECT_GE(accuracy.within, accuracy.checked * 95 / 100);
    // The scene lies 3 to 6 units before the camera: at the platform's scale, 2.5 times that.
    EXPECT_GT(map.keyFrames[1].getSceneDepthMean(), 2.5 * kPlatformScale);
    EXPECT_LT(map.keyFrames[1].getSceneDepthMean(), 7.0 * kPlatformScale);

    CachedMapInfo info;
    mapper.getMapInfo(info);
    EXPECT_EQ(info.keyFrameCount, 5);
    EXPECT_EQ(info.pointCount, static_cast<int>(map.points.size()));
    EXPECT_EQ(mapper.cachedKeyFrames().size(), 5u);
    std::vector<PointXYZ> cloud;
    mapper.getPointCloud(cloud);
    EXPECT_EQ(cloud.size(), map.points.size());
}

TEST_F(PlatformArcMapping, WithoutExternalPoseUseAKeyFrameKeepsItsOwnPose) {
    EPTravimo mapper(map, nullptr, true, 7);
    start(mapper);
    KeyFrame k = frame(4);
    const TooN::SE3<float> own = testing::atPlatformScale(platformArc().poses[4], kPlatformScale);
    k.setCamFromWorld(own);
    k.setExternalPose(TooN::SE3<float>());
    ASSERT_TRUE(mapper.addKeyFrame(k));
    const TooN::Vector<3, float> d = cameraCentre(k.getCamFromWorld()) - cameraCentre(own);
    EXPECT_LT(std::sqrt(d * d), 1e-6f);
}

TEST_F(PlatformArcMapping, AGenericResultKeepsTheMapAndOthersStartAfresh) {
    EPTravimo mapper(map, nullptr, true, 7);
    // The pool owner id is the mapper's own serial, not the tracker's id.
    const EPTravimo sameTracker(map, nullptr, false, 7);
    EXPECT_EQ(mapper.trackerId(), 7);
    EXPECT_NE(mapper.ownerId(), 7);
    EXPECT_NE(mapper.ownerId(), sameTracker.ownerId());
    mapper.setUseExternalPose();
    start(mapper);
    ASSERT_TRUE(mapper.addKeyFrame(frame(4)));
    const std::size_t points = map.points.size();
    ASSERT_GT(points, 100u);
    // A generic result adds its key frame to the map as it is.
    InitResult generic;
    generic.type = 5;
    KeyFrame located = frame(8);
    located.setCamFromWorld(located.getExternalPose());
    generic.keyFrame = generic.secondKeyFrame = std::make_shared<KeyFrame>(located);
    mapper.initActiveMap(generic);
    EXPECT_EQ(map.keyFrames.size(), 3u);
    EXPECT_EQ(map.points.size(), points);
    // Handing a result over again adds nothing twice.
    mapper.initActiveMap(generic);
    EXPECT_EQ(map.keyFrames.size(), 3u);
    CachedMapInfo info;
    mapper.getMapInfo(info);
    EXPECT_EQ(info.keyFrameCount, 3);
    // A frame without record or pyramid is refused, and so is a request while one is pending
    // (synchronous: none is).
    KeyFrame empty;
    empty->levels.clear();
    EXPECT_FALSE(mapper.requestAddKeyFrame(empty));
    EXPECT_TRUE(mapper.acceptAddKeyframe());
}

}  // namespace
}  // namespace ostrel
