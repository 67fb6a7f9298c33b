// The descriptor SLAM tracker on POV-Ray renders of a furnished room along known camera paths
// (testdata/slam): instant tracking from a two-view start over a slow pan there and back and a
// still camera, a fast turn and a slow one that take the mapped scene out of view, frames the
// tracker cannot use, and a stored map written from the same renders, read back and followed as
// a fixed object map.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>

#include "vision/base/binary_input_stream.h"
#include "vision/map/container/map_access.h"
#include "vision/map/stored_form_testing.h"
#include "vision/slam/tracking/slam_tracking_testing.h"

namespace ostrel {
namespace {

constexpr int kPanFrames = 120;
constexpr int kTurnFrames = 40;
constexpr int kLeaveFrames = 40;
constexpr int kFollowed = 300;

double sceneDepth(const Map& map) {
    const MapReader reader(map);
    return reader.getMapScale().medianDepth;
}

// An instant-mode tracker (synchronous mapping) started from the two-view map of frames a and b.
std::unique_ptr<SlamDescriptorTracker> instantTracker(Map& map, const testing::RoomSequence& room, int a, int b,
                                                      int id) {
    InitResult start = testing::twoViewStart(map, room, a, b);
    auto tracker = std::make_unique<SlamDescriptorTracker>(map, room.camera, true, true, false,
                                                           SlamDescriptorTracker::kInstantMode, id, nullptr, nullptr,
                                                           false);
    tracker->init(640, 480, testing::roomMetadata());
    tracker->initTracking(start);
    return tracker;
}

struct FollowReport {
    int frames = 0;
    int tracked = 0;
    double worstCentre = 0.0;
    double worstRotation = 0.0;
};

// Feeds `order` (frame indices of `room`) to the tracker as the engine would, checking the pose
// of every tracked frame against the truth.
FollowReport follow(SlamDescriptorTracker& tracker, const testing::RoomSequence& room, const std::vector<int>& order,
                    long long& stamp) {
    FollowReport report;
    const Layer<unsigned char> mask;
    for (const int i : order) {
        KeyFrame frame = testing::trackerFrame(room, i, ++stamp);
        tracker.prepareForNextFrame(mask);
        const bool active = tracker.run(frame);
        ++report.frames;
        if (!active) break;
        ++report.tracked;
        report.worstCentre = std::max(report.worstCentre, testing::centreError(tracker.currentPose, room.poses[i]));
        report.worstRotation =
            std::max(report.worstRotation, testing::rotationErrorDegrees(tracker.currentPose, room.poses[i]));
    }
    return report;
}

// Instant tracking over the pan there and back, then the camera standing still: 300 frames from a
// two-view start at frames 0 and 15. Run once per process; the map it grows is kept in its
// stored form.
struct PanRun {
    FollowReport report;
    double depth = 0.0;
    std::size_t keyFrames = 0;
    int finalQuality = -2;
    bool finalTracked = false;
    std::string storedMap;
};

const PanRun& panRun() {
    static const PanRun* run = [] {
        auto* out = new PanRun;
        const testing::RoomSequence& room = testing::roomPath("pan", kPanFrames);
        if (room.frames.size() != static_cast<std::size_t>(kPanFrames)) return out;
        Map map;
        const auto tracker = instantTracker(map, room, 0, 15, 7);
        out->depth = sceneDepth(map);
        std::vector<int> order;
        for (int i = 16; i < kPanFrames; ++i) order.push_back(i);
        for (int i = kPanFrames - 2; i >= 0; --i) order.push_back(i);
        while (static_cast<int>(order.size()) < kFollowed) order.push_back(0);  // the camera stands still
        long long stamp = 0;
        out->report = follow(*tracker, room, order, stamp);
        out->finalQuality = tracker->getTargetState().quality;
        out->finalTracked = tracker->getTargetState().isTracked;
        MapWriter writer(map);
        out->keyFrames = map.keyFrames.size();
        writer.setName("room");
        map.useUnifiedCoordSystem = true;  // stored as it is: reading switches nothing
        out->storedMap = testing::binaryBytes(map);
        return out;
    }();
    return *run;
}

TEST(SlamTrackerSequence, PanThereAndBackThenStillIsFollowedAndTheMapGrows) {
    const PanRun& run = panRun();
    ASSERT_GT(run.depth, 2.0);
    std::printf("pan: %d of %d frames tracked, worst centre error %.4f (scene depth %.3f), worst rotation %.3f deg, "
                "%zu key frames\n",
                run.report.tracked, run.report.frames, run.report.worstCentre, run.depth, run.report.worstRotation,
                run.keyFrames);
    EXPECT_EQ(run.report.tracked, kFollowed);
    EXPECT_LT(run.report.worstCentre, 0.01 * run.depth);
    EXPECT_LT(run.report.worstRotation, 1.0);
    EXPECT_GT(run.keyFrames, 2u) << "the pan widens the view: key frames are added";
    EXPECT_EQ(run.finalQuality, 1);
    EXPECT_TRUE(run.finalTracked);
}

TEST(SlamTrackerSequence, FastTurnAwayFromTheMapIsReportedAsLoss) {
    const testing::RoomSequence& room = testing::roomPath("turn", kTurnFrames);
    ASSERT_EQ(room.frames.size(), static_cast<std::size_t>(kTurnFrames));
    Map map;
    const auto instant = instantTracker(map, room, 0, 8, 8);
    SlamDescriptorTracker& tracker = *instant;
    const double depth = sceneDepth(map);
    const Layer<unsigned char> mask;
    long long stamp = 0;
    int lostAt = -1;
    for (int i = 9; i < kTurnFrames; ++i) {
        KeyFrame frame = testing::trackerFrame(room, i, ++stamp);
        tracker.prepareForNextFrame(mask);
        if (!tracker.run(frame)) {
            lostAt = i;
            break;
        }
        // Whatever it reports as tracked is right.
        EXPECT_LT(testing::centreError(tracker.currentPose, room.poses[i]), 0.02 * depth) << "frame " << i;
        EXPECT_LT(testing::rotationErrorDegrees(tracker.currentPose, room.poses[i]), 2.0) << "frame " << i;
    }
    std::printf("turn: lost at frame %d\n", lostAt);
    // By frame 21 the camera has turned 90 degrees: the table and the back wall are out of view.
    ASSERT_GE(lostAt, 12) << "the slide before the turn is tracked";
    EXPECT_LE(lostAt, 21);
    EXPECT_EQ(tracker.getTargetState().quality, -1);
    EXPECT_FALSE(tracker.getTargetState().isTracked);
    // A lost tracker stays lost when the scene comes back.
    KeyFrame back = testing::trackerFrame(room, kTurnFrames - 1, ++stamp);
    tracker.prepareForNextFrame(mask);
    EXPECT_FALSE(tracker.run(back));
}

// The camera turns away at 3 degrees per frame: tracking goes on while the mapped table and back
// wall are in view and is reported lost once they have left it.
TEST(SlamTrackerSequence, SceneLeavingTheViewIsReportedAsLoss) {
    const testing::RoomSequence& room = testing::roomPath("leave", kLeaveFrames);
    ASSERT_EQ(room.frames.size(), static_cast<std::size_t>(kLeaveFrames));
    Map map;
    const auto instant = instantTracker(map, room, 0, 8, 10);
    SlamDescriptorTracker& tracker = *instant;
    const double depth = sceneDepth(map);
    const Layer<unsigned char> mask;
    long long stamp = 0;
    int lostAt = -1;
    double worstFine = 0.0, worstCoarse = 0.0;
    for (int i = 9; i < kLeaveFrames; ++i) {
        KeyFrame frame = testing::trackerFrame(room, i, ++stamp);
        tracker.prepareForNextFrame(mask);
        if (!tracker.run(frame)) {
            lostAt = i;
            break;
        }
        // A frame whose fine stage failed is reported as such (state 0) and carries the coarse
        // stage's pose; the turn makes single-level KLT lose its points every other frame, and
        // key frames taken at coarse poses move the map a little.
        const double error = testing::centreError(tracker.currentPose, room.poses[i]);
        worstFine = std::max(worstFine, tracker.fineTracked ? error : 0.0);
        worstCoarse = std::max(worstCoarse, tracker.fineTracked ? 0.0 : error);
        EXPECT_EQ(tracker.getTargetState().quality, tracker.fineTracked ? 1 : 0) << "frame " << i;
    }
    std::printf("leave: worst centre error %.3f of fine frames, %.3f of coarse-only frames (scene depth %.3f)\n",
                worstFine, worstCoarse, depth);
    EXPECT_LT(worstFine, 0.05 * depth);
    EXPECT_LT(worstCoarse, 0.1 * depth);
    std::printf("leave: lost at frame %d (turned %d degrees)\n", lostAt, 3 * (lostAt - 9));
    // Followed through the first 30 degrees of the turn, lost before the turn's end (90 degrees).
    EXPECT_GE(lostAt, 19);
    EXPECT_NE(lostAt, -1);
    EXPECT_EQ(tracker.getTargetState().quality, -1);
}

// Frames the tracker cannot use, as a direct user of the vision engine may hand them: an empty
// picture, an 8 x 8 picture with the 640 x 480 camera, and an 8 x 8 picture with an 8 x 8 camera.
// Each is skipped: the tracker neither moves nor is lost, and follows the next real frame.
TEST(SlamTrackerSequence, UnusableFramesAreSkippedNotALoss) {
    const testing::RoomSequence& room = testing::roomPath("pan", kPanFrames);
    ASSERT_EQ(room.frames.size(), static_cast<std::size_t>(kPanFrames));
    CameraModel_<float> tinyCamera;
    tinyCamera.setupCameraWithParams(8, 8, {6.0f, 6.0f, 3.5f, 3.5f}, DistortionMode::None);
    const auto unusable = [&](int kind, long long stamp) {
        KeyFrame frame;
        Image<unsigned char> picture(kind == 0 ? 0 : 8, kind == 0 ? 0 : 8, nullptr, FrameColorSpaceGreyscale);
        if (kind != 0) std::fill(picture.data, picture.data + 64, static_cast<unsigned char>(128));
        frame.setKfLevelsWithLevel0ImgOnly(picture);
        frame.setCameraModel(kind == 2 ? tinyCamera : room.camera);
        frame->timestamp = stamp;
        frame->timescale = 30;
        return frame;
    };
    Map map;
    const auto tracker = instantTracker(map, room, 0, 15, 12);
    const double depth = sceneDepth(map);
    const Layer<unsigned char> mask;
    long long stamp = 0;
    int tracked = 0;
    for (int i = 16; i < 40; ++i) {
        if (i % 4 == 0) {
            const int kind = i / 4 % 3;
            KeyFrame bad = unusable(kind, ++stamp);
            tracker->prepareForNextFrame(mask);
            const TooN::SE3<float> before = tracker->currentPose;
            EXPECT_TRUE(tracker->run(bad)) << "kind " << kind << " before frame " << i;
            EXPECT_LT(testing::centreError(tracker->currentPose, before), 1e-6) << "kind " << kind;
        }
        KeyFrame frame = testing::trackerFrame(room, i, ++stamp);
        tracker->prepareForNextFrame(mask);
        if (!tracker->run(frame)) break;
        ++tracked;
        EXPECT_LT(testing::centreError(tracker->currentPose, room.poses[i]), 0.01 * depth) << "frame " << i;
    }
    EXPECT_EQ(tracked, 24);
    EXPECT_EQ(tracker->getTargetState().quality, 1);
}

// A map grown by instant tracking, stored and read back, followed as a fixed object map (mode 11)
// with the pose filter on, started from a relocalisation-like result (type 3).
TEST(SlamTrackerSequence, StoredObjectMapIsFollowedWithThePoseFilter) {
    const testing::RoomSequence& room = testing::roomPath("pan", kPanFrames);
    ASSERT_EQ(room.frames.size(), static_cast<std::size_t>(kPanFrames));
    const std::string& stored = panRun().storedMap;
    ASSERT_FALSE(stored.empty());
    Map map;
    {
        std::istringstream in(stored);
        BinaryInputStream stream(in);
        stream >> map;
        ASSERT_TRUE(stream.good());
    }
    ASSERT_GT(map.keyFrames.size(), 2u);
    const double depth = sceneDepth(map);

    SlamDescriptorTracker tracker(map, room.camera, true, false, false, SlamDescriptorTracker::kObjectMapMode, 3,
                                  nullptr, nullptr, false);
    ASSERT_TRUE(tracker.poseFilterOn);
    EXPECT_EQ(tracker.getUniqueTargetName(), "room_3");
    tracker.init(640, 480, testing::roomMetadata());
    InitResult found;
    found.type = 3;
    found.keyFrame = std::make_shared<KeyFrame>(testing::trackerFrame(room, 40, 0));
    found.pose = room.poses[40];
    tracker.initTracking(found);
    EXPECT_FALSE(tracker.getTargetState().isTracked) << "a map found again settles first";

    const Layer<unsigned char> mask;
    long long stamp = 100;
    int tracked = 0;
    double worst = 0.0;
    for (int i = 41; i <= 100; ++i) {
        KeyFrame frame = testing::trackerFrame(room, i, ++stamp);
        tracker.prepareForNextFrame(mask);
        if (!tracker.run(frame)) break;
        ++tracked;
        // The relocalisation's own frame counts as the first tracked frame.
        if (tracked == 2) {
            EXPECT_FALSE(tracker.getTargetState().isTracked);
        }
        if (tracked == 3) {
            EXPECT_TRUE(tracker.getTargetState().isTracked);
        }
        worst = std::max(worst, testing::centreError(tracker.currentPose, room.poses[i]));
    }
    std::printf("stored map: %d of 60 frames tracked, worst centre error %.4f (scene depth %.3f)\n", tracked, worst,
                depth);
    EXPECT_EQ(tracked, 60);
    EXPECT_LT(worst, 0.01 * depth);
    EXPECT_EQ(tracker.poseHistory.size(), 8u) << "the filter runs on full windows of nine poses";
    EXPECT_EQ(tracker.getTargetState().targetName, "room");
}

}  // namespace
}  // namespace ostrel
