// The platform-pose initialisers and the external-pose tracker on the POV-Ray room: frames with
// their true poses handed in as platform poses at a scale of their own; the generic initialisers
// against a collection whose map was made from other renders of the room.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "vision/compute/engine/random_generator.h"
#include "vision/map/collection/map_collection.h"
#include "vision/map/container/map_access.h"
#include "vision/mapping/mappers/platform_pose_testing.h"
#include "vision/slam/tracking/ext_pose_initializer.h"
#include "vision/slam/tracking/ext_pose_tracker.h"
#include "vision/slam/tracking/generic_initializer.h"
#include "vision/slam/tracking/slam_initializer_testing.h"
#include "vision/slam/tracking/slam_tracking_testing.h"

namespace ostrel {
namespace {

constexpr float kPlatformPanScale = 1.5f;

const testing::RoomSequence& platformPan() { return testing::roomPath("pan", 120); }

// A small, fixed pose error of frame `i` (about half a millimetre and a hundredth of a degree).
TooN::SE3<float> platformNoise(int i) {
    const float s = (i % 3 - 1) * 5e-4f, r = (i % 5 - 2) * 1e-4f;
    return TooN::SE3<float>(TooN::makeVector(s, -s, 0.5f * s, r, -r, 0.5f * r));
}

struct PlatformStart {
    int outcome = 0;
    int frame = -1;  // the frame of the success
    int chosen = -1;
    InitResult result;
};

// Frames 0, step, 2 step, ... of `room` into the initialiser until it succeeds or `last` is
// reached.
PlatformStart runPlatformInitializer(Initializer& initializer, const testing::RoomSequence& room, int last, int step) {
    PlatformStart start;
    for (int i = 0; i <= last; i += step) {
        KeyFrame frame = testing::platformFrame(room, i, kPlatformPanScale);
        start.outcome = initializer.process(frame, i);
        if (start.outcome == Initializer::kSucceeded) {
            start.frame = i;
            break;
        }
    }
    start.result = initializer.getResult();
    return start;
}

// The engine's creation order: init, initTracking, registerMapInfoCallback.
std::unique_ptr<ExtPoseTracker> startPlatformTracker(Map& map, InitResult& result, std::atomic<int>& callbacks) {
    auto tracker = std::make_unique<ExtPoseTracker>(map, true, 5);
    tracker->init(640, 480, testing::roomMetadata());
    tracker->initTracking(result);
    tracker->registerMapInfoCallback([&callbacks](CachedMapInfo&) { callbacks.fetch_add(1); });
    return tracker;
}

TEST(ExtPoseInitializerRoom, StartsFromTwoPlatformPosesAndSequentialAgrees) {
    ASSERT_EQ(platformPan().frames.size(), 120u);
    ExtPoseInitializer concurrent("platform", false), sequential("platform", true);
    KeyFrame noPose = testing::trackerFrame(platformPan(), 0, 1, 1000);
    EXPECT_EQ(concurrent.process(noPose, 0), ExtPoseInitializer::kWaitingForFirstFrame) << "no platform pose";
    const PlatformStart a = runPlatformInitializer(concurrent, platformPan(), 40, 2),
                        b = runPlatformInitializer(sequential, platformPan(), 40, 2);
    ASSERT_EQ(a.outcome, Initializer::kSucceeded);
    ASSERT_EQ(b.outcome, Initializer::kSucceeded);
    std::printf("platform initialiser: frame %d, hypothesis %d, %zu points\n", a.frame, concurrent.chosenHypothesis(),
                a.result.trails.size());
    EXPECT_EQ(a.frame, b.frame);
    EXPECT_EQ(concurrent.chosenHypothesis(), sequential.chosenHypothesis());
    EXPECT_EQ(a.result.trails.size(), b.result.trails.size());
    EXPECT_EQ(a.result.type, 0);
    ASSERT_TRUE(a.result.keyFrame && a.result.secondKeyFrame);
    const TooN::SE3<float> truth = testing::atPlatformScale(platformPan().poses[a.frame], kPlatformPanScale);
    EXPECT_LT(testing::centreError(a.result.pose, truth), 1e-5);
    EXPECT_LT(testing::centreError(a.result.secondKeyFrame->getCamFromWorld(), truth), 1e-5);
    EXPECT_EQ(concurrent.process(noPose, 99), Initializer::kSucceeded) << "a success stays";
    concurrent.reset();
    EXPECT_EQ(concurrent.getState(), ExtPoseInitializer::kWaitingForFirstFrame);
}

// The turn: the camera slides 0.3 for 12 frames looking at the table, then turns left by 9
// degrees per frame (the table and the back wall leave the view) and back the same way.
const testing::RoomSequence& platformTurn() { return testing::roomPath("turn", 40); }

TEST(ExtPoseInitializerRoom, TheTrackerGrowsTheMapAtNewViewpointsOnly) {
    ASSERT_EQ(platformTurn().frames.size(), 40u);
    ExtPoseInitializer initializer("platform", true);
    PlatformStart start = runPlatformInitializer(initializer, platformTurn(), 11, 1);
    ASSERT_EQ(start.outcome, Initializer::kSucceeded);
    Map map;
    std::atomic<int> callbacks{0};
    auto tracker = startPlatformTracker(map, start.result, callbacks);
    std::map<const KeyFrameData*, int> frameOf;
    // The first key frame is frame 0 or a held frame half-way.
    for (int i = 0; i <= start.frame; ++i) {
        if (testing::centreError(start.result.keyFrame->getCamFromWorld(),
                                 testing::atPlatformScale(platformTurn().poses[i], kPlatformPanScale)) < 1e-5)
            frameOf[start.result.keyFrame->get()] = i;
    }
    frameOf[start.result.secondKeyFrame->get()] = start.frame;
    {
        const MapReader reader(map);
        ASSERT_EQ(reader.getKeyFrames().size(), 2u);
        ASSERT_GT(reader.getPoints().size(), static_cast<std::size_t>(ExtPoseInitializer::kMinPoints));
    }
    EXPECT_TRUE(tracker->isTrackerActive());
    EXPECT_EQ(tracker->getTargetState().quality, 2);

    // The turn out (frames 12 to 25) and back (26 to 39): key frames only at new viewpoints.
    std::size_t afterOut = 0;
    for (int i = start.frame + 1; i < 40; ++i) {
        KeyFrame frame = testing::platformFrame(platformTurn(), i, kPlatformPanScale, platformNoise(i));
        frameOf[frame.get()] = i;
        ASSERT_TRUE(tracker->run(frame));
        if (i == 25) {
            const MapReader reader(map);
            afterOut = reader.getKeyFrames().size();
        }
    }
    const MapReader reader(map);
    const auto& keyFrames = reader.getKeyFrames();
    std::printf("platform turn: %zu key frames out, %zu after the way back, %zu points, %d callbacks\n", afterOut,
                keyFrames.size(), reader.getPoints().size(), callbacks.load());
    EXPECT_GE(afterOut, 4u) << "the map grows as the view turns";
    EXPECT_LE(keyFrames.size(), afterOut + 1) << "the way back adds (almost) nothing";
    for (std::size_t a = 0; a < keyFrames.size(); ++a) {
        for (std::size_t b = a + 1; b < keyFrames.size(); ++b) {
            const TooN::SE3<float> relative = keyFrames[a].getCamFromWorld() * keyFrames[b].getCamFromWorld().inverse();
            const double translation = std::sqrt(static_cast<double>(relative.get_translation() * relative.get_translation()));
            EXPECT_TRUE(translation >= ExtPoseTracker::kCloseDistance ||
                        testing::rotationErrorDegrees(keyFrames[a].getCamFromWorld(), keyFrames[b].getCamFromWorld()) >= 15.0)
                << "key frames " << a << " and " << b << " share a viewpoint";
        }
    }
    EXPECT_GE(callbacks.load(), static_cast<int>(keyFrames.size()) - 2);
    const testing::PointAccuracy accuracy =
        testing::platformPointAccuracy(map, platformTurn(), frameOf, kPlatformPanScale);
    std::printf("platform turn: %d of %d points within 1 %% of their depth\n", accuracy.within, accuracy.checked);
    ASSERT_GT(accuracy.checked, 200);
    EXPECT_GE(accuracy.within, accuracy.checked * 95 / 100);
    CachedMapInfo info;
    tracker->getMapInfo(info);
    EXPECT_EQ(static_cast<std::size_t>(info.keyFrameCount), keyFrames.size());
}

// A collection of one map of two renders of `path` (frames a and b at their true poses), ready
// for the relocaliser.
std::shared_ptr<MapCollection> platformCollection(const testing::RoomSequence& room, int a, int b) {
    NVRandGen::configure(NVRandGen::SeedFixed);
    auto collection = std::make_shared<MapCollection>();
    Map& map = (*collection)[collection->expand()];
    testing::buildTwoViewMap(map, room.camera, testing::roomKeyFrame(room, a), testing::roomKeyFrame(room, b));
    {
        MapWriter writer(map);
        writer.buildForest(writer.getPoints(), 8, -1);
    }
    collection->prepareForClassification(true);
    return collection;
}

const testing::RoomSequence& platformArcRoom() { return testing::roomPath("arc", 9); }

TEST(GenericInitializersRoom, AViewOfTheMapStartsInItAndOtherViewsGiveNothing) {
    ASSERT_EQ(platformArcRoom().frames.size(), 9u);
    const auto showing = platformCollection(platformArcRoom(), 0, 4);
    // Frames 0 and 20 of the approach to the poster, of the frames the initialisers' tests render.
    const auto elsewhere = platformCollection(testing::initializerPoster(), 0, 20);
    struct Row {
        const char* what;
        bool externalPose;
    };
    for (const Row row : {Row{"generic platform poses", true}, Row{"generic", false}}) {
        for (const bool shows : {true, false}) {
            const auto& collection = shows ? showing : elsewhere;
            std::unique_ptr<CollectionInitializer> initializer;
            if (row.externalPose) {
                initializer = std::make_unique<ExtPoseInitializerGeneric>("generic", collection);
            } else {
                initializer = std::make_unique<GenericInitializer>("generic", collection);
            }
            ASSERT_TRUE(initializer->activeMapHasKeyFrames());
            KeyFrame frame = testing::platformFrame(platformArcRoom(), 2, 1.0f);
            const int outcome = initializer->process(frame, 2);
            if (!shows) {
                EXPECT_NE(outcome, Initializer::kSucceeded) << row.what << ": the map does not show the view";
                EXPECT_FALSE(initializer->getResult().keyFrame) << row.what;
                continue;
            }
            ASSERT_EQ(outcome, Initializer::kSucceeded) << row.what;
            InitResult& result = initializer->getResult();
            EXPECT_EQ(result.type, 5) << row.what;
            EXPECT_LT(testing::centreError(result.pose, platformArcRoom().poses[2]), 0.05) << row.what;
            // The engine starts an external-pose tracker from it in the active map, kept.
            if (row.externalPose) {
                Map& map = collection->getActiveMap();
                const std::size_t points = map.points.size();
                std::atomic<int> callbacks{0};
                auto tracker = startPlatformTracker(map, result, callbacks);
                EXPECT_EQ(map.keyFrames.size(), 3u);
                EXPECT_EQ(map.points.size(), points);
                EXPECT_TRUE(tracker->isTrackerActive());
            }
        }
    }
}

TEST(GenericInitializersRoom, AnEmptyMapStartsAsTheSiblingWithTheGenericType) {
    auto collection = std::make_shared<MapCollection>();
    collection->expand();
    ExtPoseInitializerGeneric initializer("generic", collection);
    EXPECT_FALSE(initializer.activeMapHasKeyFrames());
    const PlatformStart start = runPlatformInitializer(initializer, platformPan(), 40, 2);
    ASSERT_EQ(start.outcome, Initializer::kSucceeded);
    EXPECT_EQ(start.result.type, 5);
    EXPECT_GT(start.result.trails.size(), static_cast<std::size_t>(ExtPoseInitializer::kMinPoints));
    Map& map = collection->getActiveMap();
    std::atomic<int> callbacks{0};
    InitResult result = start.result;
    auto tracker = startPlatformTracker(map, result, callbacks);
    EXPECT_EQ(map.keyFrames.size(), 2u);
    EXPECT_GT(map.points.size(), static_cast<std::size_t>(ExtPoseInitializer::kMinPoints));
    // A missing collection works the same way.
    ExtPoseInitializerGeneric none("generic", nullptr);
    EXPECT_FALSE(none.activeMapHasKeyFrames());
}

}  // namespace
}  // namespace ostrel
