// The mapper on real material: POV-Ray renders of a furnished room along a known camera path
// (testdata/slam), made into key frames with the project's ORB features at their true poses.
// The map starts from two of them; the mapper adds the others in synchronous mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <vector>

#include "vision/base/free_image_test_user.h"
#include "vision/mapping/mappers/travimo.h"
#include "vision/slam/init_result.h"
#include "vision/slam/points/room_testing.h"

namespace ostrel {
namespace {

constexpr int kArcFrames = 9;

const testing::RoomSequence& arc() {
    static const testing::RoomSequence* room = [] {
        static const testing::FreeImageUser library;
        return new testing::RoomSequence(testing::roomSequence("arc", kArcFrames));
    }();
    return *room;
}

const testing::RoomSequence& sweep() {
    static const testing::RoomSequence* room = [] {
        static const testing::FreeImageUser library;
        return new testing::RoomSequence(testing::roomSequence("sweep", 3));
    }();
    return *room;
}

// The true position of a map point: its two most distant measurements triangulated with the
// true cameras.
std::optional<TooN::Vector<3, double>> truthOf(const Map& map, const MapPoint& point,
                                               const std::vector<KeyFrame>& frames,
                                               const std::vector<TooN::SE3<float>>& truePoses,
                                               const CameraModel_<float>& camera) {
    const auto& measured = map.getMeasurements(point);
    double widest = -1.0;
    std::optional<TooN::Vector<3, double>> best;
    for (auto a = measured.begin(); a != measured.end(); ++a) {
        for (auto b = std::next(a); b != measured.end(); ++b) {
            const auto ia = std::find(frames.begin(), frames.end(), a->first) - frames.begin();
            const auto ib = std::find(frames.begin(), frames.end(), b->first) - frames.begin();
            if (ia >= static_cast<long>(frames.size()) || ib >= static_cast<long>(frames.size())) continue;
            const double baseline = std::abs(static_cast<double>(ia - ib));
            if (baseline <= widest) continue;
            const auto X = triangulateMidpoint(camera, truePoses[ia], a->second.rootPos, camera, truePoses[ib],
                                               b->second.rootPos);
            if (!X) continue;
            widest = baseline;
            best = X;
        }
    }
    return best;
}

class RoomMapping : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(arc().frames.size(), static_cast<std::size_t>(kArcFrames));
        for (int i = 0; i < kArcFrames; ++i) frames.push_back(testing::roomKeyFrame(arc(), i));
    }

    // A two-view map of frames a and b, handed to the mapper as a two-view initialisation.
    void startWith(Travimo& mapper, int a, int b) {
        testing::buildTwoViewMap(map, arc().camera, frames[a], frames[b]);
        ASSERT_GT(map.points.size(), 100u);
        InitResult result;
        result.type = 0;
        result.keyFrame = std::make_shared<KeyFrame>(frames[a]);
        result.secondKeyFrame = std::make_shared<KeyFrame>(frames[b]);
        mapper.initActiveMap(result);
        ASSERT_EQ(map.keyFrames.size(), 2u);
        ASSERT_GT(frames[a].getSceneDepthMean(), 1.5) << "scene depth taken from the placed points";
    }

    std::vector<KeyFrame> frames;
    Map map;
};

TEST_F(RoomMapping, KeyFramesAlongThePathGivePointsOnTheTruth) {
    Travimo mapper(map, nullptr, true, 1);
    startWith(mapper, 0, 2);
    const std::size_t startPoints = map.points.size();
    // Steps of 0.6 along the arc: the room's depth of about 5 makes steps of 0.4 count as close.
    for (int i : {5, 8}) {
        EXPECT_EQ(mapper.addKeyFrame(frames[i]), Travimo::AddOutcome::Added) << "frame " << i;
    }
    ASSERT_EQ(map.keyFrames.size(), 4u);
    EXPECT_GT(map.points.size(), startPoints + 100) << "new points between the added key frames";

    int checked = 0, within = 0;
    for (const MapPoint& point : map.points) {
        if (!point->isInitialized || point->bad) continue;
        const auto truth = truthOf(map, point, frames, arc().poses, arc().camera);
        if (!truth) continue;
        const KeyFrame& first = map.getMeasurements(point).begin()->first;
        const TooN::Vector<3, float> inCamera = first.getCamFromWorld() * point.getWorldPos();
        const TooN::Vector<3, double> error =
            *truth - TooN::makeVector(double{point.getWorldPos()[0]}, double{point.getWorldPos()[1]},
                                      double{point.getWorldPos()[2]});
        ++checked;
        within += std::sqrt(error * error) <= 0.01 * inCamera[2] ? 1 : 0;
    }
    ASSERT_GT(checked, 200);
    std::printf("room arc: %d of %d initialized points within 1 %% of their depth, %zu points\n", within, checked,
                map.points.size());
    // The rest are mostly points with one wrong measurement on the repetitive brick walls, which
    // the truth (taken from the measurements) shares.
    EXPECT_GE(within, checked * 90 / 100) << within << " of " << checked << " within 1 % of their depth";
    for (int i : {5, 8}) {
        const TooN::Vector<3, float> d = cameraCentre(frames[i].getCamFromWorld()) - cameraCentre(arc().poses[i]);
        EXPECT_LT(std::sqrt(d * d), 0.01f * frames[i].getSceneDepthMean())
            << "bundle adjustment kept key frame " << i << " within 1 % of its depth";
    }
    EXPECT_TRUE(mapper.isInitialized());
    CachedMapInfo info;
    mapper.getMapInfo(info);
    EXPECT_EQ(info.keyFrameCount, 4);
    EXPECT_EQ(info.pointCount, static_cast<int>(map.points.size()));
}

TEST_F(RoomMapping, AKeyFrameAtTheSamePlaceIsRefused) {
    Travimo mapper(map, nullptr, true, 1);
    startWith(mapper, 0, 4);
    KeyFrame again = testing::roomKeyFrame(arc(), 4);
    EXPECT_TRUE(mapper.checkForCloseKeyFrame(again));
    EXPECT_EQ(mapper.addKeyFrame(again), Travimo::AddOutcome::RefusedClose);
    EXPECT_EQ(map.keyFrames.size(), 2u);
    // Next to the first one, looking the same way: below the close-key-frame ratio.
    KeyFrame nearFirst = testing::roomKeyFrame(arc(), 0);
    nearFirst.setCamFromWorld(TooN::SE3<float>(TooN::makeVector(0.05f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f)) *
                              arc().poses[0]);
    EXPECT_TRUE(mapper.checkForCloseKeyFrame(nearFirst));
    EXPECT_FALSE(mapper.checkForCloseKeyFrame(frames[8]));
}

TEST_F(RoomMapping, PointsOfASmallBaselinePairAreRotationPointsAndStayUninitialized) {
    Travimo mapper(map, nullptr, true, 1);
    startWith(mapper, 0, 4);
    // Frame 1 sits a small step from frame 0: a baseline ratio between the minimum and the
    // rotation-point margin.
    const double ratio = baselineRatio(frames[1].getCamFromWorld(), frames[0].getCamFromWorld(),
                                       frames[0].getSceneDepthMean());
    ASSERT_GE(ratio, mapper.configuration().MAPPING_MIN_BASELINE_RATIO);
    ASSERT_LT(ratio, mapper.configuration().MAPPING_MIN_BASELINE_RATIO +
                         mapper.configuration().MAPPING_ROTPT_DECISION_BASELINE_DIST);
    {
        MapWriter writer(map);
        writer.addKeyFrame(frames[1]);
    }
    frames[1]->sceneDepthMean = frames[0].getSceneDepthMean();
    const std::size_t before = map.points.size();
    const int created = mapper.createNewPoints(frames[1], frames[0]);
    ASSERT_GT(created, 20);
    int initialized = 0;
    for (std::size_t i = before; i < map.points.size(); ++i) initialized += map.points[i]->isInitialized ? 1 : 0;
    EXPECT_EQ(initialized, 0) << "rotation points never pass the criterion on so small a baseline";
}

TEST(RoomSweep, APureRotationPairMakesNoPoints) {
    ASSERT_EQ(sweep().frames.size(), 3u);
    Map map;
    KeyFrame a = testing::roomKeyFrame(sweep(), 0), b = testing::roomKeyFrame(sweep(), 1);
    a->sceneDepthMean = b->sceneDepthMean = 3.0;
    {
        MapWriter writer(map);
        writer.addKeyFrame(a);
        writer.addKeyFrame(b);
    }
    Travimo mapper(map, nullptr, true, 1);
    EXPECT_EQ(mapper.createNewPoints(b, a), 0) << "no baseline: the pair is skipped";
    EXPECT_TRUE(map.points.empty());
}

}  // namespace
}  // namespace ostrel
