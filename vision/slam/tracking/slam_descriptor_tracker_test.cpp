// The descriptor SLAM tracker's rules on small made-up maps and frames: set-up per track mode
// and result type, the flags it hands the selector, the pose-stage threshold, the loss decision
// with snap-back and the external pose, the alignment and its scale, the pose filter, coverage
// and the key-frame decision, the target state, the orientation and the statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include "vision/config/configuration_class.h"
#include "vision/config/statistics/internal_stats.h"
#include "vision/imagetracking/patch/pose_homography.h"
#include "vision/map/container/map_access.h"
#include "vision/slam/init_result.h"
#include "vision/slam/tracking/slam_tracking_testing.h"

namespace ostrel {
namespace {

using Tracker = SlamDescriptorTracker;

CameraModel_<float> camera640() {
    CameraModel_<float> camera;
    camera.setupCameraWithParams(640, 480, {500.0f, 500.0f, 320.0f, 240.0f}, DistortionMode::None);
    return camera;
}

// A frame of random texture with a four-level pyramid, no features.
KeyFrame noiseFrame(unsigned seed = 1) {
    Image<unsigned char> image(640, 480, nullptr, FrameColorSpaceGreyscale);
    std::mt19937 random(seed);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) *image.ptr(x, y) = static_cast<unsigned char>(random() & 0xff);
    KeyFrame frame;
    frame.setKfLevelsWithLevel0ImgOnly(image);
    frame.preparePyramid(SubSampling::Half);
    frame.setCameraModel(camera640());
    return frame;
}

TooN::SE3<float> poseAt(float x, float y, float z, float wx = 0.0f, float wy = 0.0f, float wz = 0.0f) {
    return {TooN::SO3<float>(TooN::makeVector(wx, wy, wz)), TooN::makeVector(x, y, z)};
}

// A map of two key frames a little apart and `count` points on the plane z = 4 measured in both.
void smallMap(Map& map, int count, const std::string& name = "") {
    MapWriter writer(map);
    KeyFrame a = noiseFrame(2), b = noiseFrame(3);
    a.setCamFromWorld(TooN::SE3<float>());
    b.setCamFromWorld(poseAt(-0.2f, 0.0f, 0.0f));
    writer.addKeyFrame(a);
    writer.addKeyFrame(b);
    std::vector<MapPoint> points;
    std::vector<MeasurementTuple> measurements;
    for (int i = 0; i < count; ++i) {
        MapPoint p;
        p.setWorldPos(TooN::makeVector(-1.5f + 3.0f * static_cast<float>(i % 10) / 9.0f,
                                       -1.0f + 2.0f * static_cast<float>(i / 10 % 10) / 9.0f, 4.0f));
        p->descriptor = std::vector<unsigned char>(32, static_cast<unsigned char>(i));
        points.push_back(p);
        for (const KeyFrame* k : {&a, &b}) {
            Measurement m;
            const TooN::Vector<3, float> c = k->getCamFromWorld() * p.getWorldPos();
            m.rootPos = TooN::makeVector(500.0f * c[0] / c[2] + 320.0f, 500.0f * c[1] / c[2] + 240.0f);
            m.desc = p->descriptor;
            measurements.emplace_back(*k, p, m);
        }
    }
    writer.addPoints(points);
    writer.addMeasurements(measurements);
    writer.updateMapScale();
    writer.setName(name);
}

std::unique_ptr<Tracker> makeTracker(Map& map, bool extend, TrackMode mode, int id = 5, bool synchronous = true,
                                     bool hd = false) {
    return std::make_unique<Tracker>(map, camera640(), synchronous, extend, false, mode, id, nullptr, nullptr, hd);
}

InitResult resultOfType(int type, const Map& map) {
    InitResult result;
    result.type = type;
    const MapReader reader(map);
    result.keyFrame = std::make_shared<KeyFrame>(reader.getKeyFrames()[0]);
    result.secondKeyFrame = std::make_shared<KeyFrame>(reader.getKeyFrames()[1]);
    result.pose = poseAt(0.05f, 0.0f, 0.0f);
    result.targetWidth = 300;
    result.targetHeight = 200;
    result.model->name = "poster";
    return result;
}

// Tracking points at exact projections from `pose` (inliers), and `outliers` 60 pixels off.
SlamDescriptorTracker::Points pointsSeenFrom(const TooN::SE3<float>& pose, int inliers, int outliers) {
    SlamDescriptorTracker::Points points;
    const CameraModel_<float> camera = camera640();
    for (int i = 0; i < inliers + outliers; ++i) {
        auto p = std::make_shared<SDTrackingPoint>();
        p->worldPos = TooN::makeVector(-1.2f + 0.37f * static_cast<float>(i % 7), -0.9f + 0.31f * static_cast<float>(i / 7 % 7),
                                       3.5f + 0.11f * static_cast<float>(i % 5));
        p->projectPoint(pose, camera);
        p->pixFound = p->pixProjected;
        if (i >= inliers) p->pixFound += TooN::makeVector(60.0f, -45.0f);
        p->found = true;
        p->sceneLevel = 0;
        points.push_back(p);
    }
    return points;
}

// ---- construction and set-up ----

TEST(SlamTrackerSetUp, NamesAndPoseFilterByModeAndExtension) {
    struct Case {
        std::string mapName;
        bool extend;
        TrackMode mode;
        int id;
        std::string unique;
        bool filter;
    };
    const Case cases[] = {
        {"", true, 2, 17, "instant_17", false},     {"room", false, 11, 3, "room_3", true},
        {"room", true, 11, 3, "room_3", false},     {"room", false, 15, 4, "room_4", false},
        {"", false, 10, -2, "instant_-2", false},
    };
    for (const Case& c : cases) {
        Map map;
        smallMap(map, 20, c.mapName);
        const auto tracker = makeTracker(map, c.extend, c.mode, c.id);
        EXPECT_EQ(tracker->getUniqueTargetName(), c.unique);
        EXPECT_EQ(tracker->poseFilterOn, c.filter) << c.unique << " mode " << c.mode << " extend " << c.extend;
        EXPECT_EQ(tracker->settleCount, 4);
        EXPECT_EQ(tracker->metricScale, -1.0);
        EXPECT_FALSE(tracker->isTrackerActive());
    }
    // Without the configuration's filter a fixed object map runs unfiltered.
    ConfigurationStore::Defaults<SlamDescriptorTrackerConfiguration>::OBJECT_POSE_FILTER.setOverride(false);
    Map map;
    smallMap(map, 20);
    EXPECT_FALSE(makeTracker(map, false, 11)->poseFilterOn);
    ConfigurationStore::Defaults<SlamDescriptorTrackerConfiguration>::OBJECT_POSE_FILTER.clearOverride();
}

TEST(SlamTrackerSetUp, CoverageGridFollowsTheImageShape) {
    struct Case {
        int width, height, cellsX, cellsY;
    };
    for (const Case c : {Case{640, 480, 12, 9}, Case{480, 640, 9, 12}, Case{500, 500, 12, 12}, Case{1280, 720, 12, 7},
                         Case{0, 0, 0, 0}}) {
        Map map;
        const auto tracker = makeTracker(map, true, 2);
        const norvaso::sdk::ColorCameraFrameMetadata metadata(
            60.0f, norvaso::sdk::Size<int>(std::max(c.width, 1), std::max(c.height, 1)),
            norvaso::sdk::CameraPosition::Back, norvaso::sdk::ColorSpace::YUV_420_NV21, 1);
        tracker->init(c.width, c.height, metadata);
        EXPECT_EQ(tracker->coverageMap.width, c.cellsX) << c.width << "x" << c.height;
        EXPECT_EQ(tracker->coverageMap.height, c.cellsY) << c.width << "x" << c.height;
        if (c.width > 0) {
            EXPECT_FLOAT_EQ(tracker->coverageScaleX, static_cast<float>(c.cellsX) / c.width);
        }
    }
}

TEST(SlamTrackerSetUp, InitTrackingPerResultType) {
    struct Case {
        int type;
        bool extend;
        TrackMode mode;
        bool poseFromSecond;
        int settle;
        int flags;
        bool mapperInitialised;  // initActiveMap or initMapInfo reached the mapper
        bool fixed;              // fixMapPoints
    };
    const Case cases[] = {
        {0, true, 2, true, 4, 1, true, false},    {5, true, 2, true, 4, 1, true, false},
        {1, true, 2, false, 4, 1, true, false},   {2, true, 11, false, 4, 38, true, false},
        {3, true, 2, false, 0, 3, false, false},  {4, true, 2, false, 0, 3, false, false},
        {3, false, 2, false, 0, 5, false, false}, {3, true, 11, false, 0, 38, true, true},
        {4, false, 11, false, 0, 38, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " mode " << c.mode << " extend " << c.extend);
        Map map;
        smallMap(map, 40);
        const auto tracker = makeTracker(map, c.extend, c.mode);
        int callbacks = 0;
        tracker->registerMapInfoCallback([&](CachedMapInfo&) { ++callbacks; });
        InitResult result = resultOfType(c.type, map);
        tracker->initTracking(result);
        EXPECT_EQ(tracker->initialSelectionFlags(c.type), c.flags);
        const TooN::SE3<float> expected = c.poseFromSecond ? result.secondKeyFrame->getCamFromWorld() : result.pose;
        EXPECT_LT(testing::centreError(tracker->currentPose, expected), 1e-6);
        EXPECT_EQ(tracker->settleCount, c.settle > 3 ? 4 : 1) << "the start counts as one tracked frame";
        EXPECT_TRUE(tracker->isTrackerActive());
        EXPECT_TRUE(tracker->isFirstRun());
        EXPECT_EQ(tracker->mapper.mapInfoInitialized.load(), c.mapperInitialised);
        EXPECT_EQ(callbacks > 0, c.mapperInitialised || (c.type == 3 && c.extend));
        EXPECT_EQ(map.points.front()->isFixed, c.fixed);
        EXPECT_EQ(tracker->referenceKeyFrame == *(c.poseFromSecond ? result.secondKeyFrame : result.keyFrame), true);
        if (c.type == 2) {
            EXPECT_EQ(map.mapName, "poster");
            EXPECT_EQ(tracker->targetSize[0], 300);
        }
    }
}

TEST(SlamTrackerSetUp, StoredMapUnselectedWhileExtendingKeepsTheSelection) {
    Map map;
    smallMap(map, 40);
    const auto tracker = makeTracker(map, true, 2);
    InitResult result = resultOfType(3, map);
    result.selected = false;
    tracker->initTracking(result);
    EXPECT_TRUE(tracker->trackingPoints.empty());
    InitResult selected = resultOfType(3, map);
    tracker->initTracking(selected);
    EXPECT_FALSE(tracker->trackingPoints.empty());
}

TEST(SlamTrackerSetUp, NextFrameSelectionFlags) {
    struct Case {
        bool extend;
        TrackMode mode;
        bool hd;
        bool viewAngleFilter;
        int flags;
    };
    const Case cases[] = {
        {true, 11, false, false, 0}, {true, 2, false, false, 8}, {true, 2, false, true, 0},
        {false, 11, false, false, 4}, {false, 11, true, false, 68}, {false, 15, false, false, 0},
    };
    for (const Case& c : cases) {
        ConfigurationStore::Defaults<SlamDescriptorTrackerConfiguration>::INSTANT_SELECT_VIEW_ANGLE_FILTER.setOverride(
            c.viewAngleFilter);
        Map map;
        const auto tracker = makeTracker(map, c.extend, c.mode, 1, true, c.hd);
        EXPECT_EQ(tracker->nextSelectionFlags(), c.flags) << c.extend << " " << c.mode << " " << c.hd;
    }
    ConfigurationStore::Defaults<SlamDescriptorTrackerConfiguration>::INSTANT_SELECT_VIEW_ANGLE_FILTER.clearOverride();
}

TEST(SlamTrackerSetUp, ObjectMapChecksForKeyFramesEverySixthFrame) {
    Map map;
    smallMap(map, 40);
    const auto tracker = makeTracker(map, true, 11);
    InitResult result = resultOfType(3, map);
    tracker->initTracking(result);
    tracker->firstRun = false;
    const Layer<unsigned char> mask;
    std::vector<int> delays;
    for (int i = 0; i < 12; ++i) {
        tracker->prepareForNextFrame(mask);
        delays.push_back(tracker->keyFrameDelay);
    }
    EXPECT_EQ(delays, (std::vector<int>{1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0}));
    // Nothing before the first run; a lost tracker only clears its points' flags.
    tracker->firstRun = true;
    tracker->prepareForNextFrame(mask);
    EXPECT_EQ(tracker->keyFrameDelay, 0);
    tracker->firstRun = false;
    tracker->trackingActive = false;
    for (const auto& p : tracker->trackingPoints) p->found = p->isInlier = p->keepForMapping = true;
    tracker->prepareForNextFrame(mask);
    EXPECT_EQ(tracker->keyFrameDelay, 0);
    for (const auto& p : tracker->trackingPoints) EXPECT_FALSE(p->found || p->isInlier || p->keepForMapping);
}

TEST(SlamTrackerSetUp, ResetStopsAndResetsTheMapperOnlyWhenExtending) {
    for (const bool extend : {true, false}) {
        Map map;
        smallMap(map, 40);
        const auto tracker = makeTracker(map, extend, 2);
        InitResult result = resultOfType(0, map);
        tracker->initTracking(result);
        ASSERT_TRUE(tracker->mapper.mapInfoInitialized.load());
        tracker->alignmentValid = true;
        tracker->metricScale = 3.0;
        tracker->reset();
        EXPECT_EQ(tracker->mapper.mapInfoInitialized.load(), !extend);
        EXPECT_FALSE(tracker->isTrackerActive());
        EXPECT_FALSE(tracker->alignmentValid);
        EXPECT_EQ(tracker->metricScale, -1.0);
        EXPECT_TRUE(tracker->trackingPoints.empty());
        tracker->initTracking(result);
        tracker->stopExtendedTracking();
        EXPECT_FALSE(tracker->isTrackerActive());
    }
}

TEST(SlamTrackerSetUp, RunOnALostTrackerOnlyRefreshesTheState) {
    Map map;
    smallMap(map, 40);
    const auto tracker = makeTracker(map, true, 2);
    KeyFrame frame = noiseFrame();
    EXPECT_FALSE(tracker->run(frame));
    EXPECT_EQ(tracker->getTargetState().quality, -1);
    EXPECT_FALSE(tracker->getTargetState().isTracked);
    EXPECT_EQ(tracker->counters, (std::array<int, Tracker::kCounterCount>{}));
}

// ---- pose stages and loss ----

TEST(SlamTrackerPose, StageNeedsMoreThanSixteenInliersAndMoreThanHalf) {
    struct Case {
        int inliers, outliers;
        bool success;
    };
    for (const Case c : {Case{16, 0, false}, Case{17, 0, true}, Case{20, 20, false}, Case{21, 20, true},
                         Case{0, 0, false}}) {
        Map map;
        const auto tracker = makeTracker(map, true, 2);
        const TooN::SE3<float> truth = poseAt(0.1f, -0.05f, 0.2f, 0.02f, -0.03f, 0.01f);
        auto points = pointsSeenFrom(truth, c.inliers, c.outliers);
        KeyFrame frame = noiseFrame();
        const TooN::SE3<float> start = poseAt(0.12f, -0.05f, 0.21f, 0.02f, -0.03f, 0.01f);
        TooN::SE3<float> pose = start;
        float scale = -1.0f;
        EXPECT_EQ(tracker->calculatePose(points, frame, pose, false, &scale), c.success) << c.inliers << "/" << c.outliers;
        if (c.success) {
            EXPECT_LT(testing::centreError(pose, truth), 1e-3);
            int kept = 0;
            for (const auto& p : points) kept += p->keepForMapping ? 1 : 0;
            EXPECT_EQ(kept, c.inliers) << "inliers of an extending tracker are kept for mapping";
            EXPECT_EQ(tracker->counters[8], c.inliers);
            EXPECT_EQ(tracker->counters[0], c.inliers);
        } else {
            EXPECT_EQ(testing::centreError(pose, start), 0.0) << "a failing stage keeps the pose";
            for (const auto& p : points) EXPECT_FALSE(p->found || p->isInlier || p->keepForMapping || p->trackedByKLT);
        }
    }
}

TEST(SlamTrackerPose, MatcherParametersPerCase) {
    using M = Tracker::DescriptorMatching;
    struct Case {
        TrackMode mode;
        bool extend, firstRun;
        int snapBack;
        M expected;
    };
    // Image scale 2; defaults of the configuration.
    const Case cases[] = {
        {11, false, false, 0, M{80, 0.82f, 16, true, true, true}},
        {11, true, true, 0, M{80, 0.82f, 16, true, false, false}},
        {11, true, false, 0, M{60, 0.82f, 20, true, false, false}},
        {11, false, false, 2, M{75, 0.8f, 30, true, true, true}},
        {11, true, false, 1, M{75, 0.8f, 30, true, false, false}},
        {2, true, false, 0, M{60, 0.82f, 16, false, false, false}},
        {15, false, false, 3, M{60, 0.82f, 16, false, true, false}},
        {10, false, true, 0, M{60, 0.82f, 16, false, false, false}},
    };
    for (const Case& c : cases) {
        Map map;
        const auto tracker = makeTracker(map, c.extend, c.mode);
        tracker->firstRun = c.firstRun;
        tracker->snapBackCount = c.snapBack;
        const M m = tracker->descriptorMatching(2.0f);
        EXPECT_TRUE(m == c.expected) << "mode " << c.mode << " extend " << c.extend << " first " << c.firstRun
                                     << " snap " << c.snapBack << ": " << m.threshold << " " << m.ratio << " "
                                     << m.radius << " " << m.fixedRange << " " << m.withMask << " " << m.outlierRemoval;
    }
}

TEST(SlamTrackerPose, StillCoarseOnlyFixedMapIsLostOnTheFifthFrame) {
    Map map;
    const auto tracker = makeTracker(map, false, 11);
    tracker->trackingActive = true;
    KeyFrame frame = noiseFrame();
    std::vector<bool> active;
    for (int i = 0; i < 6; ++i) {
        tracker->coarseTracked = true;
        tracker->fineTracked = false;
        tracker->motionModel.meanMotion = 0.0;
        tracker->evaluatePoseEstimation(frame);
        active.push_back(tracker->trackingActive);
        EXPECT_EQ(tracker->trackingState, 0);
    }
    EXPECT_EQ(active, (std::vector<bool>{true, true, true, true, false, false}));
    // A moving camera never snaps back; a fine frame resets the count.
    const auto moving = makeTracker(map, false, 11);
    for (int i = 0; i < 8; ++i) {
        moving->firstRun = false;
        moving->coarseTracked = true;
        moving->fineTracked = i == 3;
        moving->motionModel.meanMotion = i < 6 ? 0.0 : 0.05;
        moving->evaluatePoseEstimation(frame);
        EXPECT_TRUE(moving->trackingActive) << i;
    }
}

// A find is borne out by a fine stage that leaves the camera within 1 % of its inliers' median
// depth (about 3.9 here) from the found pose; the camera may have turned.
TEST(SlamTrackerPose, AFindIsBorneOutOnlyByAFineStageThatKeepsTheCameraNearIt) {
    const TooN::SE3<float> tracked = poseAt(0.1f, -0.05f, 0.2f, 0.02f, -0.03f, 0.01f);
    // `tracked` with its camera centre moved by d (world units) and turned by w.
    const auto moved = [&tracked](float dx, float dy, float dz, float wy = 0.0f) {
        const TooN::SO3<float> rotation = TooN::SO3<float>(TooN::makeVector(0.0f, wy, 0.0f)) * tracked.get_rotation();
        const TooN::Vector<3, float> centre = tracked.inverse().get_translation() + TooN::makeVector(dx, dy, dz);
        return TooN::SE3<float>(rotation, -(rotation * centre));
    };
    struct Case {
        const char* what;
        TooN::SE3<float> found;
        bool fine;
        int inliers;
        bool borneOut;
    };
    for (const Case& c : {Case{"at the found pose", tracked, true, 30, true},
                          Case{"0.5 % of depth away", moved(0.02f, 0.0f, 0.0f), true, 30, true},
                          Case{"turned by 3 degrees", moved(0.0f, 0.0f, 0.0f, 0.052f), true, 30, true},
                          Case{"1.5 % of depth away", moved(0.0f, 0.04f, -0.04f), true, 30, false},
                          Case{"3 % of depth away", moved(0.12f, 0.0f, 0.0f), true, 30, false},
                          Case{"without a fine pose", tracked, false, 30, false},
                          Case{"without inliers", tracked, true, 0, false}}) {
        Map map;
        const auto tracker = makeTracker(map, true, 2);
        tracker->currentPose = tracked;
        tracker->fineTracked = c.fine;
        const auto points = pointsSeenFrom(tracked, 30, 0);
        for (int i = 0; i < 30; ++i) points[static_cast<std::size_t>(i)]->isInlier = i < c.inliers;
        EXPECT_EQ(tracker->findBorneOut(points, c.found), c.borneOut) << c.what;
    }
}

TEST(SlamTrackerPose, LossDecisionTable) {
    struct Case {
        bool first, extend;
        TrackMode mode;
        bool coarse, fine, active;
    };
    const Case cases[] = {
        {true, true, 2, false, true, true},     {true, true, 2, true, false, false},
        {true, false, 11, true, false, true},   {true, true, 11, true, false, false},
        {false, true, 11, true, false, false},  {false, true, 11, false, true, true},
        {false, true, 2, true, false, true},    {false, true, 2, false, false, false},
        {false, false, 15, false, true, true},
    };
    for (const Case& c : cases) {
        Map map;
        const auto tracker = makeTracker(map, c.extend, c.mode);
        KeyFrame frame = noiseFrame();
        tracker->firstRun = c.first;
        tracker->coarseTracked = c.coarse;
        tracker->fineTracked = c.fine;
        tracker->motionModel.meanMotion = 1.0;
        tracker->evaluatePoseEstimation(frame);
        EXPECT_EQ(tracker->trackingActive, c.active) << c.first << c.extend << " " << c.mode << c.coarse << c.fine;
        EXPECT_FALSE(tracker->isFirstRun());
        EXPECT_TRUE(tracker->lastFrame == frame);
    }
}

TEST(SlamTrackerPose, ExternalPoseCarriesAFailingFrameThenLosesAfterThree) {
    Map map;
    smallMap(map, 30);
    const auto tracker = makeTracker(map, false, 11);
    InitResult result = resultOfType(3, map);
    tracker->initTracking(result);
    tracker->firstRun = false;
    tracker->alignmentValid = true;
    tracker->metricScale = 2.0;
    tracker->alignmentRotation = TooN::Identity;
    tracker->alignmentTranslation = TooN::makeVector(0.2f, 0.0f, 0.0f);
    KeyFrame frame = noiseFrame();  // no features: nothing is found
    const TooN::SE3<float> external = poseAt(0.4f, 0.2f, -0.6f, 0.0f, 0.1f, 0.0f);
    frame.setExternalPose(external);
    tracker->coarseTracked = tracker->fineTracked = false;
    tracker->evaluatePoseEstimation(frame);
    EXPECT_TRUE(tracker->trackingActive);
    EXPECT_EQ(tracker->externalPoseFrames, 1);
    // The fallback pose: R = Re Ra, t = (te + Re ta) / s.
    const TooN::Vector<3, float> t = (external.get_translation() + external.get_rotation() * TooN::makeVector(0.2f, 0.0f, 0.0f)) / 2.0f;
    EXPECT_LT(testing::centreError(tracker->currentPose, TooN::SE3<float>(external.get_rotation(), t)), 1e-6);
    EXPECT_TRUE(tracker->run(frame)) << "second frame on the external pose";
    EXPECT_EQ(tracker->externalPoseFrames, 2);
    EXPECT_FALSE(tracker->run(frame)) << "the third failing frame loses tracking";
    EXPECT_EQ(tracker->externalPoseFrames, 3);
    EXPECT_FALSE(tracker->isTrackerActive());
}

TEST(SlamTrackerPose, AlignmentTakenOnTheEleventhFineFrameReproducesThePose) {
    Map map;
    smallMap(map, 30);
    map.physicalSize = 2.5;
    const auto tracker = makeTracker(map, false, 11);
    tracker->fineTracked = true;
    tracker->currentPose = poseAt(0.3f, -0.1f, 1.2f, 0.1f, 0.2f, -0.1f);
    KeyFrame frame = noiseFrame();
    frame.setExternalPose(poseAt(-0.5f, 0.4f, 0.9f, -0.2f, 0.05f, 0.3f));
    for (int i = 1; i <= 11; ++i) {
        tracker->updateScaleAndTargetPose(frame);
        EXPECT_EQ(tracker->alignmentValid, i == 11) << "fine frame " << i;
    }
    EXPECT_EQ(tracker->metricScale, 2.5);
    TooN::SE3<float> fallback;
    ASSERT_TRUE(tracker->alignedExternalPose(frame, fallback));
    EXPECT_LT(testing::centreError(fallback, tracker->currentPose), 1e-5);
    EXPECT_LT(testing::rotationErrorDegrees(fallback, tracker->currentPose), 1e-3);
}

// Mend: a stored scale that is not positive or not finite is an unknown scale: no division by
// it, no alignment, the pose kept.
TEST(SlamTrackerPose, UnusableScaleIsUnknown) {
    for (const double scale : {0.0, -3.0, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity()}) {
        Map map;
        smallMap(map, 30);
        map.physicalSize = scale;
        const auto tracker = makeTracker(map, false, 11);
        tracker->fineTracked = true;
        KeyFrame frame = noiseFrame();
        frame.setExternalPose(poseAt(-0.5f, 0.4f, 0.9f));
        for (int i = 0; i < 12; ++i) tracker->updateScaleAndTargetPose(frame);
        EXPECT_FALSE(tracker->alignmentValid) << scale;
        EXPECT_EQ(tracker->metricScale, -1.0) << scale;
        tracker->alignmentValid = true;
        tracker->metricScale = scale;
        const TooN::SE3<float> before = tracker->currentPose;
        TooN::SE3<float> fallback = before;
        EXPECT_FALSE(tracker->alignedExternalPose(frame, fallback)) << scale;
        tracker->trackingActive = false;
        tracker->coarseTracked = tracker->fineTracked = false;
        tracker->evaluatePoseEstimation(frame);
        EXPECT_FALSE(tracker->trackingActive) << "no fallback without a usable scale";
        EXPECT_EQ(testing::centreError(tracker->currentPose, before), 0.0);
    }
}

TEST(SlamTrackerPose, PoseFilterSmoothsFromNinePosesAndRestartsOnARotationJump) {
    Map map;
    const auto tracker = makeTracker(map, false, 11);
    ASSERT_TRUE(tracker->poseFilterOn);
    std::mt19937 random(4);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    for (int i = 1; i <= 12; ++i) {
        const TooN::SE3<float> pose = poseAt(0.01f * i + noise(random), noise(random), 1.0f, 0.1f + noise(random), 0.0f, 0.0f);
        tracker->currentPose = pose;
        tracker->filterTrackingPose();
        const double moved = testing::centreError(tracker->currentPose, pose);
        if (i < 9) {
            EXPECT_EQ(moved, 0.0) << "pose " << i << " passes unfiltered";
        } else {
            EXPECT_GT(moved, 0.0) << "pose " << i << " is smoothed";
        }
        EXPECT_EQ(tracker->poseHistory.size(), static_cast<std::size_t>(std::min(i, 8)));
    }
    tracker->currentPose = poseAt(0.1f, 0.0f, 1.0f, 2.5f, 0.0f, 0.0f);
    tracker->filterTrackingPose();
    EXPECT_EQ(tracker->poseHistory.size(), 1u) << "a rotation jump above 2 starts a new window";
    // Other trackers keep no history.
    const auto instant = makeTracker(map, true, 2);
    instant->poseHistory.resize(3);
    instant->filterTrackingPose();
    EXPECT_TRUE(instant->poseHistory.empty());
}

// ---- coverage, key frames, target state ----

TEST(SlamTrackerKeyFrames, CoverageOfACornerPointAndOfPointsOutsideTheImage) {
    Map map;
    const auto tracker = makeTracker(map, true, 2);
    tracker->init(640, 480, testing::roomMetadata());
    auto at = [](float x, float y, bool found = true) {
        auto p = std::make_shared<SDTrackingPoint>();
        p->pixFound = TooN::makeVector(x, y);
        p->found = found;
        return p;
    };
    // Mend: positions outside the image (or not numbers) add nothing.
    tracker->fillCoverageMap({at(0.0f, 0.0f), at(-1.0f, 5.0f), at(700.0f, 5.0f), at(5.0f, 1e9f),
                              at(std::nanf(""), 3.0f), at(300.0f, 200.0f, false)});
    int total = 0;
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) total += *tracker->coverageMap.ptr(x, y);
    EXPECT_EQ(*tracker->coverageMap.ptr(0, 0), 2);
    EXPECT_EQ(*tracker->coverageMap.ptr(1, 0), 1);
    EXPECT_EQ(*tracker->coverageMap.ptr(0, 1), 1);
    EXPECT_EQ(*tracker->coverageMap.ptr(1, 1), 1);
    EXPECT_EQ(total, 5);
    // The last cell of the grid.
    tracker->fillCoverageMap({at(639.9f, 479.9f)});
    EXPECT_EQ(*tracker->coverageMap.ptr(11, 8), 2);
    EXPECT_EQ(*tracker->coverageMap.ptr(10, 7), 1);
}

TEST(SlamTrackerKeyFrames, UncoveredFractionCountsCellsWithFeaturesCoveredAtMostOnce) {
    Map map;
    const auto tracker = makeTracker(map, true, 2);
    tracker->init(640, 480, testing::roomMetadata());
    KeyFrame frame = noiseFrame();
    for (int i = 0; i < 3; ++i) {
        auto f = std::make_shared<FeaturePoint>(32);
        f->coordsPixel = TooN::makeVector(10.0f + 60.0f * static_cast<float>(i), 10.0f);
        frame->featurePoints.push_back(f);
    }
    auto far = std::make_shared<FeaturePoint>(32);
    far->coordsPixel = TooN::makeVector(2000.0f, -50.0f);  // clamped to the top right cell
    frame->featurePoints.push_back(far);
    EXPECT_FLOAT_EQ(tracker->checkPointCoverage2(frame), 4.0f / 108.0f);
    std::fill(tracker->coverageMap.data, tracker->coverageMap.data + 108, 2);
    EXPECT_FLOAT_EQ(tracker->checkPointCoverage2(frame), 0.0f);
    *tracker->coverageMap.ptr(0, 0) = 1;
    EXPECT_FLOAT_EQ(tracker->checkPointCoverage2(frame), 1.0f / 108.0f);
}

// How many key-frame requests reach the mapper (added or refused as close) in one decision.
int requestsOf(Tracker& tracker, KeyFrame& frame) {
    const auto count = [&] {
        std::istringstream line(tracker.mapper.statisticsLine());
        std::string word;
        int added = 0, refused = 0;
        while (line >> word) {
            if (word == "added:") line >> added;
            if (word == "refused:") line >> refused;
        }
        return added + refused;
    };
    const int before = count();
    tracker.checkAddKeyFrame(frame);
    return count() - before;
}

TEST(SlamTrackerKeyFrames, DecisionCases) {
    struct Case {
        const char* what;
        bool mapInfo, fine;
        int fineInliers, coarseInliers;
        bool covered;  // every feature cell covered twice
        TrackMode mode;
        int requests;
    };
    const Case cases[] = {
        {"no map information, fine stage failed", false, false, 10, 10, false, 2, 0},
        {"uncovered, no map information, enough inliers", false, true, 40, 40, false, 10, 2},
        {"covered, enough inliers, map information", true, true, 40, 40, true, 10, 0},
        {"covered, few fine inliers", true, true, 29, 40, true, 10, 1},
        {"covered, few coarse inliers", true, true, 40, 29, true, 10, 1},
        {"uncovered with map information", true, true, 40, 40, false, 10, 1},
        {"instant mode with two key frames", true, true, 40, 40, true, 2, 0},
    };
    for (const Case& c : cases) {
        Map map;
        smallMap(map, 40);
        const auto tracker = makeTracker(map, true, c.mode);
        tracker->init(640, 480, testing::roomMetadata());
        InitResult result = resultOfType(0, map);
        tracker->initTracking(result);
        tracker->mapper.mapInfoInitialized = c.mapInfo;
        tracker->fineTracked = c.fine;
        tracker->counters.fill(0);
        tracker->counters[0] = c.fineInliers;
        tracker->counters[2] = c.coarseInliers;
        std::fill(tracker->coverageMap.data, tracker->coverageMap.data + 108, c.covered ? 2 : 0);
        KeyFrame frame = noiseFrame(9);
        for (int i = 0; i < 40; ++i) {
            auto f = std::make_shared<FeaturePoint>(32);
            f->coordsPixel = TooN::makeVector(8.0f + 15.7f * static_cast<float>(i), 12.0f * static_cast<float>(i));
            frame->featurePoints.push_back(f);
        }
        tracker->currentPose = poseAt(-0.6f, 0.1f, 0.2f);
        EXPECT_EQ(requestsOf(*tracker, frame), c.requests) << c.what;
    }
    // Mode 2 with fewer than two key frames asks for one whatever the coverage.
    Map map;
    smallMap(map, 40);
    const auto tracker = makeTracker(map, true, 2);
    tracker->init(640, 480, testing::roomMetadata());
    tracker->mapper.mapInfoInitialized = true;
    tracker->mapper.cachedKeyFrameCount = 1;
    tracker->fineTracked = true;
    tracker->counters[0] = tracker->counters[2] = 40;
    std::fill(tracker->coverageMap.data, tracker->coverageMap.data + 108, 2);
    KeyFrame frame = noiseFrame(9);
    tracker->currentPose = poseAt(-0.6f, 0.1f, 0.2f);
    EXPECT_EQ(requestsOf(*tracker, frame), 1);
}

std::array<float, 16> columnMajor(const TooN::SE3<float>& pose) {
    std::array<float, 16> out{};
    const TooN::Matrix<3, 3, float>& R = pose.get_rotation().get_matrix();
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) out[c * 4 + r] = R(r, c);
    for (int r = 0; r < 3; ++r) out[12 + r] = pose.get_translation()[r];
    out[15] = 1.0f;
    return out;
}

void expectMatrix(const std::array<float, 16>& actual, const std::array<float, 16>& expected, const char* what) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-5f) << what << " element " << i;
}

TEST(SlamTrackerTargetState, MatricesPerModeAndExternalPose) {
    const TooN::SE3<float> T = poseAt(0.3f, -0.2f, 1.5f, 0.2f, -0.1f, 0.3f);
    const TooN::SE3<float> E = poseAt(-0.4f, 0.1f, 0.7f, 0.05f, 0.3f, -0.2f);
    // The fixed model offset of mode 15, written out: a half turn about x and (0, 0, 1).
    TooN::Matrix<3, 3, float> flip = TooN::Zeros;
    flip(0, 0) = 1.0f;
    flip(1, 1) = -1.0f;
    flip(1, 2) = 8.742278e-8f;
    flip(2, 1) = -8.742278e-8f;
    flip(2, 2) = -1.0f;
    const TooN::SE3<float> M(TooN::SO3<float>(flip), TooN::makeVector(0.0f, 0.0f, 1.0f));
    struct Case {
        TrackMode mode;
        bool external;
        TooN::SE3<float> first;
        std::optional<TooN::SE3<float>> second;  // none: the identity
    };
    const Case cases[] = {
        {15, true, E.inverse() * T * M, E}, {15, false, T * M, std::nullopt},  {11, true, E.inverse() * T, E},
        {2, true, E.inverse() * T, E},      {2, false, TooN::SE3<float>(), T}, {10, false, TooN::SE3<float>(), T},
        {11, false, T, std::nullopt},
    };
    for (const Case& c : cases) {
        Map map;
        smallMap(map, 20);
        const auto tracker = makeTracker(map, false, c.mode);
        tracker->trackingActive = true;
        tracker->trackingState = 1;
        tracker->currentPose = T;
        KeyFrame frame = noiseFrame();
        if (c.external) frame.setExternalPose(E);
        tracker->updateTargetState(frame);
        const std::string what = "mode " + std::to_string(c.mode) + (c.external ? " external" : "");
        expectMatrix(tracker->getTargetState().targetMatrix, columnMajor(c.first), (what + " first").c_str());
        expectMatrix(tracker->getTargetState().cameraMatrix, columnMajor(c.second.value_or(TooN::SE3<float>())),
                     (what + " second").c_str());
        EXPECT_EQ(tracker->getTargetState().quality, 1);
        EXPECT_EQ(tracker->getTargetState().serialNumber, 5);
    }
}

TEST(SlamTrackerTargetState, SettlingExtentAndLoss) {
    Map map;
    smallMap(map, 30, "room");
    const auto tracker = makeTracker(map, true, 11);
    tracker->targetSize = {300, 200};
    tracker->trackingActive = true;
    tracker->settleCount = 0;
    KeyFrame frame = noiseFrame();
    std::vector<bool> tracked;
    for (int i = 0; i < 5; ++i) {
        tracker->updateTargetState(frame);
        tracked.push_back(tracker->getTargetState().isTracked);
    }
    EXPECT_EQ(tracked, (std::vector<bool>{false, false, false, true, true}));
    const TargetState& state = tracker->getTargetState();
    EXPECT_EQ(state.targetName, "room");
    EXPECT_TRUE(state.extended);
    EXPECT_EQ(state.targetWidth, 300);
    EXPECT_FLOAT_EQ(state.boundingBox[0][2], 4.0f) << "mode 11 reports the map's own extent";
    EXPECT_FLOAT_EQ(state.boundingBox[1][0], 1.5f);
    tracker->trackingActive = false;
    tracker->updateTargetState(frame);
    EXPECT_EQ(state.quality, -1);
    EXPECT_FALSE(state.isTracked);
    EXPECT_EQ(tracker->settleCount, 0);
}

// A frame only the coarse stage tracked goes on tracking with state code 0, but is not reported
// tracked, whether the map is grown live or a stored object map's: on a fast swing past a cup of
// descriptors alone its coarse poses were reported up to half the cup's size off.
TEST(SlamTrackerTargetState, ACoarseOnlyFrameIsNotReportedTracked) {
    // An instant map grown live (mode 2), a stored object map (mode 11).
    for (const auto& [extend, mode] : {std::pair{true, TrackMode{2}}, std::pair{false, TrackMode{11}}}) {
        Map map;
        smallMap(map, 30);
        const auto tracker = makeTracker(map, extend, mode);
        tracker->trackingActive = true;
        tracker->firstRun = false;
        tracker->settleCount = 4;
        KeyFrame frame = noiseFrame();
        std::vector<std::pair<int, bool>> reported;
        for (const bool fine : {true, false, false, true}) {
            tracker->coarseTracked = true;
            tracker->fineTracked = fine;
            tracker->motionModel.meanMotion = 0.05;  // moving: no snap-back
            tracker->evaluatePoseEstimation(frame);
            ASSERT_TRUE(tracker->trackingActive) << "extend " << extend;
            tracker->updateTargetState(frame);
            reported.emplace_back(tracker->getTargetState().quality, tracker->getTargetState().isTracked);
        }
        EXPECT_EQ(reported, (std::vector<std::pair<int, bool>>{{1, true}, {0, false}, {0, false}, {1, true}}))
            << "extend " << extend;
    }
}

TEST(SlamTrackerTargetState, OrientationOnlyBeforeTrackingInInstantModes) {
    float m[12] = {2.0f, 0.0f, 0.0f, 0.5f, 0.1f, 3.0f, 0.0f, -0.2f, 0.0f, 0.0f, 0.5f, 1.5f};
    for (const TrackMode mode : {2, 10, 11, 15}) {
        for (const bool active : {false, true}) {
            Map map;
            const auto tracker = makeTracker(map, true, mode);
            tracker->trackingActive = active;
            const TargetState before = tracker->getTargetState();
            tracker->updateOrientation(m);
            const bool applies = (mode == 2 || mode == 10) && !active;
            if (!applies) {
                EXPECT_EQ(tracker->getTargetState().cameraMatrix, before.cameraMatrix) << mode << active;
                continue;
            }
            // Rows made orthonormal in order: (1, 0, 0), (0, 1, 0), (0, 0, 1).
            const std::array<float, 16> expected = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, -0.2f, 1.5f, 1};
            expectMatrix(tracker->getTargetState().cameraMatrix, expected, "orientation");
            expectMatrix(tracker->getTargetState().targetMatrix, columnMajor(TooN::SE3<float>()), "identity");
        }
    }
    Map map;
    const auto tracker = makeTracker(map, true, 2);
    float zero[12] = {0.0f, 1.0f, 0.0f, 4.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    const TargetState before = tracker->getTargetState();
    tracker->updateOrientation(zero);
    EXPECT_EQ(tracker->getTargetState().cameraMatrix, before.cameraMatrix) << "m[0] = 0 changes nothing";
}

TEST(SlamTrackerStatistics, QualityMessageAndReferenceEntry) {
    Map map;
    smallMap(map, 30);
    const auto tracker = makeTracker(map, true, 2, 12);
    InternalStats stats;
    stats.frameData.emplace_back();
    tracker->updateInternalStats(stats);
    EXPECT_EQ(stats::FrameDataEntry::_userMessage, "Tracking lost");
    ASSERT_EQ(stats.frameData.back().targets3d.size(), 1u);
    EXPECT_EQ(stats.frameData.back().targets3d.back().curTrackingQuality3d, 0);
    EXPECT_EQ(stats.refInfoEntries.size(), 1u);
    EXPECT_EQ(stats.refInfoEntries.front().refInfo_3d.nbOfPoints, 30);
    EXPECT_EQ(stats.refInfoEntries.front().refInfo_3d.nbOfKeyFrames, 2);

    for (const int found : {20, 21}) {
        tracker->trackingActive = true;
        tracker->debugMessage = "line";
        tracker->trackingPoints.clear();
        for (int i = 0; i < 30; ++i) {
            auto p = std::make_shared<SDTrackingPoint>();
            p->found = i < found;
            p->pixFound = TooN::makeVector(1.0f, 2.0f);
            p->pixProjected = TooN::makeVector(3.0f, 4.0f);
            tracker->trackingPoints.push_back(p);
        }
        tracker->counters[24] = 7;
        tracker->counters[20] = 2;
        tracker->counters[16] = 3;
        tracker->counters[12] = 1;
        tracker->counters[8] = 4;
        stats.frameData.emplace_back();
        tracker->updateInternalStats(stats);
        const auto& record = stats.frameData.back().targets3d.back();
        EXPECT_EQ(record.curTrackingQuality3d, found < 21 ? 1 : 2);
        EXPECT_EQ(record.curAttemptedLvl0, 7);
        EXPECT_EQ(record.curFoundLvl0, 5);
        EXPECT_EQ(record.curInlierLvl0, 5);
        EXPECT_EQ(stats::FrameDataEntry::_userMessage, "line");
        const auto points = stats::TargetStats::trackPoints("instant_1212");
        ASSERT_EQ(points.size(), 30u) << "the list is emptied, then one record per point";
        EXPECT_EQ(points.back().x, 3.0f) << "a point not found is where it projected";
        EXPECT_EQ(points.front().x, 1.0f);
        EXPECT_EQ(points.front().modelPointIndex, static_cast<int>(stats.frameData.size()) - 1);
    }
    EXPECT_EQ(stats.refInfoEntries.size(), 1u) << "the reference entry is made once";
}

TEST(SlamTrackerSetUp, BoundingBoxOfTheTargetSize) {
    Map map;
    smallMap(map, 20);
    const auto tracker = makeTracker(map, true, 2);
    EXPECT_EQ(tracker->getBoundingBox().width, 0) << "no target size: empty";
    tracker->targetSize = {400, 300};
    tracker->currentPose = poseAt(0.0f, 0.0f, 2.0f);
    tracker->firstRun = true;
    const auto box = tracker->getBoundingBox();
    EXPECT_EQ(box, calculateBoundingBox(camera640(), tracker->currentPose, 400, 300));
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// Results and frames without their records, hostile sizes and a missing orientation change
// nothing they should not and crash nothing.
TEST(SlamTrackerSetUp, IncompleteInputsAreRefusedOrIgnored) {
    for (const int type : {0, 1, 2, 3, 4, 5}) {
        Map map;
        smallMap(map, 20);
        const auto tracker = makeTracker(map, true, 2);
        InitResult empty;
        empty.type = type;
        tracker->initTracking(empty);
        // A two-view or generic result without its second key frame has no start pose.
        EXPECT_EQ(tracker->isTrackerActive(), type != 0 && type != 5) << type;
        KeyFrame placeholder(nullptr);
        tracker->prepareForNextFrame(Layer<unsigned char>());
        EXPECT_EQ(tracker->run(placeholder), tracker->isTrackerActive());
        tracker->updateOrientation(nullptr);
    }
    Map map;
    const auto tracker = makeTracker(map, true, 2);
    tracker->init(-640, -480, testing::roomMetadata());
    EXPECT_EQ(tracker->coverageMap.width, 0);
    KeyFrame frame = noiseFrame();
    EXPECT_EQ(tracker->checkPointCoverage2(frame), 0.0f) << "no grid, nothing uncovered";
    tracker->fillCoverageMap({std::make_shared<SDTrackingPoint>()});
}

}  // namespace
}  // namespace ostrel
