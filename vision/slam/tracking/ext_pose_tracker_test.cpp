// The external-pose tracker's decisions on small hand-made frames: closeness to key frames,
// coverage ratio, the key-frame test, target state, reset and statistics.
#include <gtest/gtest.h>

#include <cmath>

#include "sdk/foundation/camera_frame.h"
#include "vision/config/statistics/internal_stats.h"
#include "vision/map/container/map_access.h"
#include "vision/slam/init_result.h"
#include "vision/slam/tracking/ext_pose_tracker.h"
#include "vision/slam/tracking/slam_tracking_testing.h"

namespace ostrel {
namespace {

constexpr float kExtPoseDegrees = static_cast<float>(M_PI / 180.0);

CameraModel_<float> extPoseCamera() {
    CameraModel_<float> camera;
    camera.setupCameraWithParams(640, 480, {554.0f, 554.0f, 319.5f, 239.5f}, DistortionMode::None);
    return camera;
}

// A frame with a pyramid of a blank picture, the test camera and `features` interest points
// spread evenly over [x0, x1] x [y0, y1] (a grid).
KeyFrame extPoseFrame(int features = 100, float x0 = 0.0f, float x1 = 639.0f, float y0 = 0.0f, float y1 = 479.0f) {
    KeyFrame frame;
    frame.setKfLevelsWithLevel0ImgOnly(Image<unsigned char>(640, 480, nullptr, FrameColorSpaceGreyscale));
    frame.setCameraModel(extPoseCamera());
    const int side = std::max(2, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(features)))));
    for (int i = 0; i < features; ++i) {
        InterestPoint p;
        p.coordsPixel = TooN::makeVector(x0 + (x1 - x0) * static_cast<float>(i % side) / static_cast<float>(side - 1),
                                         y0 + (y1 - y0) * static_cast<float>(i / side) / static_cast<float>(side - 1));
        frame->interestPoints.push_back(p);
    }
    return frame;
}

// `count` selected points whose predicted positions spread over [x0, x1] x [y0, y1].
std::vector<std::shared_ptr<SDTrackingPoint>> extPosePoints(int count, float x0, float x1, float y0, float y1) {
    std::vector<std::shared_ptr<SDTrackingPoint>> points;
    const int side = std::max(2, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count)))));
    for (int i = 0; i < count; ++i) {
        auto p = std::make_shared<SDTrackingPoint>(MapPoint());
        p->pixProjected = TooN::makeVector(x0 + (x1 - x0) * static_cast<float>(i % side) / static_cast<float>(side - 1),
                                           y0 + (y1 - y0) * static_cast<float>(i / side) / static_cast<float>(side - 1));
        p->sceneLevel = i % 4;
        points.push_back(p);
    }
    return points;
}

// The key frame's pose: the camera 2 before the origin, turned a little.
TooN::SE3<float> extPoseKeyFramePose() { return TooN::SE3<float>(TooN::makeVector(0.1f, -0.2f, 2.0f, 0.05f, 0.1f, 0.0f)); }

// A pose of the camera moved by `shift` (its own axes) and turned by `rotation` about its own
// axes, from the key frame's.
TooN::SE3<float> extPoseMoved(const TooN::Vector<3, float>& shift, const TooN::Vector<3, float>& rotation) {
    return TooN::SE3<float>(TooN::SO3<float>(rotation), shift) * extPoseKeyFramePose();
}

// A synchronous tracker started on a map of one key frame at extPoseKeyFramePose (an instant
// result; the key frame carries its pose as its external pose).
struct ExtPoseFixture {
    Map map;
    std::unique_ptr<ExtPoseTracker> tracker;

    explicit ExtPoseFixture(int id = 3) {
        tracker = std::make_unique<ExtPoseTracker>(map, true, id);
        const norvaso::sdk::ColorCameraFrameMetadata metadata{60.0f, norvaso::sdk::Size<int>(640, 480),
                                                               norvaso::sdk::CameraPosition::Back,
                                                               norvaso::sdk::ColorSpace::YUV_420_NV21, 1};
        tracker->init(640, 480, metadata);
        InitResult result;
        result.type = 1;
        KeyFrame first = extPoseFrame();
        first.setExternalPose(extPoseKeyFramePose());
        result.keyFrame = std::make_shared<KeyFrame>(first);
        tracker->initTracking(result);
    }

    std::size_t keyFrames() {
        const MapReader reader(map);
        return reader.getKeyFrames().size();
    }
};

TEST(ExtPoseTrackerCloseness, RotationsAboutTheViewingAxisAreNotCompared) {
    ExtPoseFixture f;
    ASSERT_EQ(f.keyFrames(), 1u);
    struct Row {
        const char* what;
        TooN::Vector<3, float> shift, rotation;
        double distance;
    };
    const Row rows[] = {
        {"the key frame's own pose", TooN::makeVector(0.0f, 0.0f, 0.0f), TooN::makeVector(0.0f, 0.0f, 0.0f), 0.0},
        {"0.02 along x and 10 degrees about x", TooN::makeVector(0.02f, 0.0f, 0.0f),
         TooN::makeVector(10.0f * kExtPoseDegrees, 0.0f, 0.0f), 0.0},
        {"20 degrees about the viewing axis", TooN::makeVector(0.0f, 0.0f, 0.0f),
         TooN::makeVector(0.0f, 0.0f, 20.0f * kExtPoseDegrees), 0.0},
        {"0.05 away", TooN::makeVector(0.0f, 0.05f, 0.0f), TooN::makeVector(0.0f, 0.0f, 0.0f), 999.0},
        {"20 degrees about x", TooN::makeVector(0.0f, 0.0f, 0.0f), TooN::makeVector(20.0f * kExtPoseDegrees, 0.0f, 0.0f),
         999.0},
        {"20 degrees about y", TooN::makeVector(0.0f, 0.0f, 0.0f), TooN::makeVector(0.0f, 20.0f * kExtPoseDegrees, 0.0f),
         999.0},
    };
    for (const Row& row : rows) {
        KeyFrame frame = extPoseFrame();
        frame.setCamFromWorld(extPoseMoved(row.shift, row.rotation));
        EXPECT_EQ(f.tracker->getDistanceToClosestKeyFrame(frame), row.distance) << row.what;
    }
}

TEST(ExtPoseTrackerCoverage, TrimmedSpansOfPointsOverFeatures) {
    ExtPoseFixture f;
    KeyFrame frame = extPoseFrame(400);
    // The features' trimmed extent: the grid of 20 x 20 without its outer row and column on each
    // side (10 of 400 trimmed per end along an axis is half a grid line).
    struct Row {
        const char* what;
        int points, features;
        float side;  // the points' span as a fraction of the image, per axis
        float low, high;
    };
    const Row rows[] = {
        {"80 % of the area", 100, 400, std::sqrt(0.8f), 0.72f, 0.88f},
        {"60 % of the area", 100, 400, std::sqrt(0.6f), 0.52f, 0.66f},
        {"10 points", 10, 400, 1.0f, -1.0f, -1.0f},
        {"50 interest points", 100, 50, 1.0f, -1.0f, -1.0f},
    };
    for (const Row& row : rows) {
        KeyFrame k = extPoseFrame(row.features);
        const float w = 639.0f * row.side, h = 479.0f * row.side;
        const auto points = extPosePoints(row.points, 320.0f - w / 2, 320.0f + w / 2, 240.0f - h / 2, 240.0f + h / 2);
        const float ratio = f.tracker->pointsToFrameRatio(k, points);
        EXPECT_GE(ratio, row.low) << row.what;
        EXPECT_LE(ratio, row.high) << row.what;
    }
    EXPECT_EQ(f.tracker->pointsToFrameRatio(frame, {}), -1.0f);
    // Features on one row have no extent: nothing to compare against.
    EXPECT_EQ(f.tracker->pointsToFrameRatio(extPoseFrame(100, 0.0f, 639.0f, 100.0f, 100.0f),
                                            extPosePoints(100, 0.0f, 600.0f, 0.0f, 400.0f)),
              -1.0f);
}

TEST(ExtPoseTrackerKeyFrames, AFrameAwayFromEveryKeyFrameIsAddedUnlessItsPointsCoverTheView) {
    struct Row {
        const char* what;
        TooN::Vector<3, float> shift, rotation;
        int points;
        float area;
        bool added;
    };
    const Row rows[] = {
        {"0.05 away, 80 % covered", TooN::makeVector(0.05f, 0.0f, 0.0f), TooN::makeVector(0.0f, 0.0f, 0.0f), 100, 0.8f,
         false},
        {"0.05 away, 60 % covered", TooN::makeVector(0.05f, 0.0f, 0.0f), TooN::makeVector(0.0f, 0.0f, 0.0f), 100, 0.6f,
         true},
        {"0.05 away, 10 points", TooN::makeVector(0.05f, 0.0f, 0.0f), TooN::makeVector(0.0f, 0.0f, 0.0f), 10, 1.0f, true},
        {"close, 10 points", TooN::makeVector(0.02f, 0.0f, 0.0f), TooN::makeVector(10.0f * kExtPoseDegrees, 0.0f, 0.0f),
         10, 1.0f, false},
        {"close about the viewing axis, 10 points", TooN::makeVector(0.0f, 0.0f, 0.0f),
         TooN::makeVector(0.0f, 0.0f, 20.0f * kExtPoseDegrees), 10, 1.0f, false},
    };
    for (const Row& row : rows) {
        ExtPoseFixture f;
        KeyFrame frame = extPoseFrame(400);
        frame.setExternalPose(extPoseMoved(row.shift, row.rotation));
        frame.setCamFromWorld(frame.getExternalPose());
        const float w = 639.0f * std::sqrt(row.area), h = 479.0f * std::sqrt(row.area);
        f.tracker->trackingPointSelector.selectedPoints =
            extPosePoints(row.points, 320.0f - w / 2, 320.0f + w / 2, 240.0f - h / 2, 240.0f + h / 2);
        EXPECT_EQ(f.tracker->keyFrameWanted(frame), row.added) << row.what;
    }
    // Through run: the map has no points, so the selection is empty (ratio -1) and the distance
    // alone decides.
    for (const Row& row : rows) {
        if (row.points != 10) continue;
        ExtPoseFixture f;
        KeyFrame frame = extPoseFrame(400);
        frame.setExternalPose(extPoseMoved(row.shift, row.rotation));
        EXPECT_TRUE(f.tracker->run(frame));
        EXPECT_EQ(f.keyFrames(), row.added ? 2u : 1u) << row.what;
        EXPECT_EQ(f.tracker->distanceTravelled, 0.0);
    }
}

TEST(ExtPoseTrackerState, PoseNameCodeResetAndNoBoundingBox) {
    Map map;
    ExtPoseTracker idle(map, true, 3);
    EXPECT_FALSE(idle.isTrackerActive());
    EXPECT_EQ(idle.getTargetState().quality, -1);
    EXPECT_FALSE(idle.getTargetState().isTracked);
    EXPECT_EQ(idle.getUniqueTargetName(), "instant_3");
    EXPECT_EQ(idle.getTrackerTime(), 0.0);
    EXPECT_EQ(idle.getBoundingBox(), norvaso::sdk::Rectangle<int>());
    EXPECT_TRUE(idle.isExtended());
    EXPECT_FALSE(idle.isFirstRun());

    ExtPoseFixture f;
    const TooN::SE3<float> pose = extPoseMoved(TooN::makeVector(0.3f, 0.1f, -0.2f), TooN::makeVector(0.1f, 0.2f, 0.3f));
    KeyFrame frame = extPoseFrame();
    frame.setExternalPose(pose);
    ASSERT_TRUE(f.tracker->run(frame));
    const TargetState& state = f.tracker->getTargetState();
    EXPECT_EQ(state.quality, 2);
    EXPECT_TRUE(state.isTracked);
    EXPECT_FALSE(state.extended);
    EXPECT_EQ(state.targetName, "instant");
    const TooN::Matrix<3, 3, float> R = pose.get_rotation().get_matrix();
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            const float expected = c < 3 && r < 3 ? R(r, c) : (c == 3 && r < 3 ? pose.get_translation()[r] : (r == c ? 1.0f : 0.0f));
            EXPECT_NEAR(state.cameraMatrix[static_cast<std::size_t>(c * 4 + r)], expected, 1e-6f) << r << c;
            EXPECT_EQ(state.targetMatrix[static_cast<std::size_t>(c * 4 + r)], r == c ? 1.0f : 0.0f);
        }
    }
    EXPECT_LT(std::abs(frame.getCamFromWorld().get_translation()[0] - pose.get_translation()[0]), 1e-6f)
        << "the frame takes the external pose";

    // A frame without an external pose is tracked with its own pose.
    KeyFrame own = extPoseFrame();
    const TooN::SE3<float> ownPose = extPoseMoved(TooN::makeVector(-0.4f, 0.0f, 0.0f), TooN::makeVector(0.0f, 0.0f, 0.0f));
    own.setCamFromWorld(ownPose);
    ASSERT_TRUE(f.tracker->run(own));
    EXPECT_NEAR(f.tracker->getTargetState().cameraMatrix[12], ownPose.get_translation()[0], 1e-6f);
    // So is one whose external pose is not finite.
    KeyFrame broken = extPoseFrame();
    broken.setCamFromWorld(ownPose);
    broken.setExternalPose(TooN::SE3<float>(TooN::makeVector(std::nanf(""), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f)));
    ASSERT_TRUE(f.tracker->run(broken));
    EXPECT_NEAR(f.tracker->getTargetState().cameraMatrix[12], ownPose.get_translation()[0], 1e-6f);

    f.tracker->reset();
    EXPECT_TRUE(f.tracker->isTrackerActive()) << "nothing makes it inactive";
    f.tracker->stopTracking();
    f.tracker->stop();
    EXPECT_TRUE(f.tracker->isTrackerActive());
    EXPECT_EQ(f.tracker->getTrackerTime(), 0.0);
    EXPECT_EQ(f.tracker->getBoundingBox(), norvaso::sdk::Rectangle<int>());
    KeyFrame empty;
    empty->levels.clear();
    EXPECT_TRUE(f.tracker->run(empty)) << "a frame without pyramid changes nothing";
}

TEST(ExtPoseTrackerTravel, SumsTheStepsAndIsZeroNearAKeyFrame) {
    ExtPoseFixture f;
    f.tracker->previousPose = extPoseKeyFramePose();
    KeyFrame frame = extPoseFrame();
    // 0.1 away: within 0.2 of the key frame, so the travel is not reported, but it is summed.
    frame.setCamFromWorld(extPoseMoved(TooN::makeVector(0.1f, 0.0f, 0.0f), TooN::makeVector(0.0f, 0.0f, 0.0f)));
    EXPECT_EQ(f.tracker->getDistanceTraveledSinceLastKFAdded(frame), 0.0);
    EXPECT_NEAR(f.tracker->distanceTravelled, 0.1, 1e-6);
    frame.setCamFromWorld(extPoseMoved(TooN::makeVector(0.4f, 0.0f, 0.0f), TooN::makeVector(0.0f, 0.0f, 0.0f)));
    EXPECT_NEAR(f.tracker->getDistanceTraveledSinceLastKFAdded(frame), 0.4, 1e-5);
    EXPECT_LT(testing::centreError(f.tracker->previousPose, frame.getCamFromWorld()), 1e-6);
}

TEST(ExtPoseTrackerStatistics, RecordKeyPointsAndReference) {
    ExtPoseFixture f(3);
    f.tracker->trackingPointSelector.selectedPoints = extPosePoints(12, 10.0f, 100.0f, 20.0f, 200.0f);
    InternalStats stats;
    f.tracker->updateInternalStats(stats);  // no frame entry: nothing
    stats.frameData.emplace_back();
    stats.frameData.emplace_back();
    f.tracker->updateInternalStats(stats);
    ASSERT_EQ(stats.frameData.back().targets3d.size(), 1u);
    const auto& record = stats.frameData.back().targets3d.back();
    EXPECT_EQ(record.idString, "instant_3");
    EXPECT_EQ(record.curTrackingQuality3d, 2);
    EXPECT_EQ(record.curValid, 1);
    ASSERT_EQ(record.curPose.size(), 7u);
    EXPECT_NEAR(record.curPose[2], extPoseKeyFramePose().get_translation()[2], 1e-6);
    const auto points = stats::TargetStats::trackPoints("instant_33");
    ASSERT_EQ(points.size(), 12u) << "the key repeats the id";
    EXPECT_EQ(points.front().modelPointIndex, 1);
    EXPECT_TRUE(points.front().found && points.front().isInlier);
    int index = -1;
    ASSERT_TRUE(stats.findRefInfoEntry("instant_3", index));
    EXPECT_EQ(stats.refInfoEntries[static_cast<std::size_t>(index)].refInfo_3d.nbOfKeyFrames, 1);
}

}  // namespace
}  // namespace ostrel
