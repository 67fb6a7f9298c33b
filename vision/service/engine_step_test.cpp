// The engine step with doubles: recognition-only mode, level 0 of the key frame from camera
// frames of every layout, the low-power skip, the initializers' outcomes by track mode, the
// removal of lost and overlapping trackers, and the release of dropped trackers off the step.
#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <chrono>
#include <cstdlib>

#include "sdk/foundation/managed_camera_frame.h"
#include "vision/compute/camera/camera_model.h"
#include "vision/service/engine_sequence_testing.h"
#include "vision/service/engine_step_testing.h"
#include "vision/service/platform_pose.h"
#include "vision/slam/tracking/ext_pose_tracker.h"

namespace ostrel {
namespace {

using testing::FalvinIr3dServiceAccess;

// A service whose camera is set up by one 640 x 480 grey frame, with the datasets of a test.
struct StepFixture {
    testing::DoublesService service;
    std::shared_ptr<testing::TestDatasets> datasets = std::make_shared<testing::TestDatasets>();
    testing::StateRecorder states;
    norvaso::sdk::ManagedCameraFrame frame = testing::greyFrameOfSize(640, 480, 7);

    StepFixture() {
        FalvinIr3dServiceAccess::setDatasetManager(service, datasets);
        service.registerCallback(&states);
        service.newCameraFrameAvailable(frame);
        service.processSync();
    }
    std::vector<std::shared_ptr<TrackerBase>>& trackers(long id) { return service.trackingTables().trackers[id]; }
};

TEST(EngineStepTest, RecognitionOnlyRunsAndRemovesNothing) {
    StepFixture f;
    auto running = std::make_shared<testing::KeyFrameRecorder>("running_1", true);
    auto lost = std::make_shared<testing::KeyFrameRecorder>("lost_2", false);
    FalvinIr3dServiceAccess::queuePendingTracker(f.service, 1, running);
    FalvinIr3dServiceAccess::queuePendingTracker(f.service, 1, lost);
    f.service.setRecognitionOnly(true);
    Image<unsigned char>& mask = FalvinIr3dServiceAccess::mask(f.service);
    std::fill_n(mask.data, static_cast<std::size_t>(mask.width) * mask.height, 9);

    f.service.processSync();
    EXPECT_TRUE(running->frames.empty());
    EXPECT_TRUE(lost->frames.empty());
    EXPECT_EQ(2u, f.trackers(1).size());
    EXPECT_TRUE(std::all_of(mask.data, mask.data + static_cast<std::size_t>(mask.width) * mask.height,
                            [](unsigned char v) { return v == 0; }));
    const State state = f.states.last();
    ASSERT_EQ(1u, state.targets.count(1));
    EXPECT_EQ(1u, state.targets.at(1).size());
    EXPECT_EQ(1u, state.targets.at(1).count("running_1"));
    EXPECT_EQ(7, state.frameId);

    // Back to tracking, the lost tracker goes and the running one runs.
    f.service.setRecognitionOnly(false);
    f.service.processSync();
    EXPECT_EQ(1u, running->frames.size());
    ASSERT_EQ(1u, f.trackers(1).size());
    EXPECT_EQ(running, f.trackers(1).front());
}

// Level 0 of every camera layout, packed and with padded rows, against ffmpeg's grey picture of
// the same frame; depth samples and the time stamp reach the key frame.
TEST(EngineStepTest, LevelZeroFromEveryLayoutWithDepth) {
    const auto folder = testing::engineSequenceMaterial();
    ASSERT_TRUE(folder.has_value());
    const std::vector<unsigned char> grey = testing::fileBytes(*folder / "still.gray");
    ASSERT_EQ(640u * 480u, grey.size());
    struct Row {
        const char* file;
        norvaso::sdk::ColorSpace colorSpace;
        int bytesPerPixel;
        int tolerance;  // our grey conversion against ffmpeg's (BT.601), in grey levels
    };
    const Row rows[] = {
        {"still.gray", norvaso::sdk::ColorSpace::YUV_420_NV21, 1, 0},
        {"still.gray", norvaso::sdk::ColorSpace::YUV_420_888, 1, 0},
        {"still.rgb24", norvaso::sdk::ColorSpace::RGB, 3, 2},
        {"still.rgba", norvaso::sdk::ColorSpace::RGBA, 4, 2},
    };
    std::vector<float> depth(160 * 120);
    for (std::size_t i = 0; i < depth.size(); ++i) depth[i] = 0.5f + static_cast<float>(i) * 1e-4f;
    for (const Row& row : rows) {
        for (const int padding : {0, 96}) {
            SCOPED_TRACE(std::string(row.file) + " padding " + std::to_string(padding));
            StepFixture f;
            auto recorder = std::make_shared<testing::KeyFrameRecorder>("recorder_1", true);
            FalvinIr3dServiceAccess::queuePendingTracker(f.service, 1, recorder);
            const std::vector<unsigned char> packed = testing::fileBytes(*folder / row.file);
            testing::PaddedFrame padded =
                testing::paddedFrame(packed, row.colorSpace, row.bytesPerPixel, padding, 11);
            // The same frame with a depth map.
            const norvaso::sdk::CameraFrame& source = padded.frame->getFrame();
            const norvaso::sdk::DepthCameraFrameMetadata depthMetadata(
                60.0f, {160, 120}, static_cast<unsigned>(depth.size() * sizeof(float)), 0,
                norvaso::sdk::DepthDataFormat::Float32, false, 1);
            norvaso::sdk::ManagedCameraFrame frame(norvaso::sdk::CameraFrame(
                source.getId(), source.getColorTimestamp(), source.getColorMetadata(), source.getColorData(), 5,
                depthMetadata, depth.data()));
            f.service.newCameraFrameAvailable(frame);
            testing::releasePlatformBuffer(frame);
            padded.pixels.assign(padded.pixels.size(), 0);  // the engine must hold its own copy now
            f.service.processSync();

            ASSERT_EQ(1u, recorder->frames.size());
            const KeyFrame& keyFrame = recorder->frames.front();
            const Image<unsigned char>& level0 = keyFrame.getLevel(0).im;
            ASSERT_EQ(640, level0.width);
            ASSERT_EQ(480, level0.height);
            int worst = 0;
            for (int y = 0; y < 480; ++y) {
                for (int x = 0; x < 640; ++x)
                    worst = std::max(worst, std::abs(*level0.ptr(x, y) - grey[static_cast<std::size_t>(y) * 640 + x]));
            }
            EXPECT_LE(worst, row.tolerance);
            ASSERT_EQ(160, keyFrame->depthImage.width);
            ASSERT_EQ(120, keyFrame->depthImage.height);
            EXPECT_EQ(depth[0], *keyFrame->depthImage.ptr(0, 0));
            EXPECT_EQ(depth[121 * 1 + 160 * 7], *keyFrame->depthImage.ptr(121, 7));
            EXPECT_EQ(11000, keyFrame->timestamp);
            EXPECT_EQ(11, keyFrame->frameId);
            EXPECT_EQ(1.0f, keyFrame->imageScaleFactors[0]);
            EXPECT_EQ(11, f.states.last().frameId);
        }
    }
}

TEST(EngineStepTest, LevelZeroIsScaledAndAFrameTooSmallForItsPlaneIsSkipped) {
    StepFixture f;
    auto recorder = std::make_shared<testing::KeyFrameRecorder>("recorder_1", true);
    FalvinIr3dServiceAccess::queuePendingTracker(f.service, 1, recorder);
    // 1280 x 720 is processed at half size.
    norvaso::sdk::ManagedCameraFrame large = testing::greyFrameOfSize(1280, 720, 3, 200);
    f.service.newCameraFrameAvailable(large);
    f.service.processSync();
    ASSERT_EQ(1u, recorder->frames.size());
    EXPECT_EQ(640, recorder->frames[0].getLevel(0).im.width);
    EXPECT_EQ(360, recorder->frames[0].getLevel(0).im.height);
    EXPECT_EQ(200, *recorder->frames[0].getLevel(0).im.ptr(300, 200));
    EXPECT_EQ(0.5f, recorder->frames[0]->imageScaleFactors[0]);
    EXPECT_EQ(1.0f, recorder->frames[0]->imageScaleFactors[1]);

    // A plane shorter than its frame's size claims: no key frame, frame id -1, no crash.
    std::vector<unsigned char> shortPlane(640 * 100, 1);
    norvaso::sdk::ManagedCameraFrame lying(norvaso::sdk::CameraFrame(
        4, 4, {60.0f, {640, 480}, norvaso::sdk::CameraPosition::Back, norvaso::sdk::ColorSpace::YUV_420_NV21, 1},
        {norvaso::sdk::CameraFramePlane(shortPlane.data(), static_cast<unsigned>(shortPlane.size()), 1, 640)}));
    lying.addRequestor();
    f.service.newCameraFrameAvailable(lying);
    f.service.processSync();
    EXPECT_EQ(1u, recorder->frames.size());
    EXPECT_EQ(-1, f.states.last().frameId);

    // RGB rows that do not start on whole pixels, and a stride shorter than a row: skipped too.
    std::vector<unsigned char> rgb(static_cast<std::size_t>(640 * 3 + 1) * 480, 1);
    for (const int stride : {640 * 3 + 1, 640 * 3 - 3}) {
        norvaso::sdk::ManagedCameraFrame odd(norvaso::sdk::CameraFrame(
            5, 5, {60.0f, {640, 480}, norvaso::sdk::CameraPosition::Back, norvaso::sdk::ColorSpace::RGB, 1},
            {norvaso::sdk::CameraFramePlane(rgb.data(), static_cast<unsigned>(rgb.size()), 3, stride)}));
        odd.addRequestor();
        f.service.newCameraFrameAvailable(odd);
        f.service.processSync();
        EXPECT_EQ(1u, recorder->frames.size());
        EXPECT_EQ(-1, f.states.last().frameId);
    }
}

TEST(EngineStepTest, LowPowerRunsImageDatasetsEverySecondStep) {
    for (const TrackMode mode : {TrackModeImageTarget, TrackModeSlamDescriptor}) {
        SCOPED_TRACE(mode);
        StepFixture f;
        f.service.setLowPowerMode(true);
        auto recorder = std::make_shared<testing::KeyFrameRecorder>("recorder_1", true);
        FalvinIr3dServiceAccess::queuePendingTracker(f.service, 1, recorder);
        f.service.trackingTables().trackModes[1] = mode;
        const std::size_t statesBefore = f.states.count();
        for (int step = 0; step < 6; ++step) {
            f.service.newCameraFrameAvailable(f.frame);
            f.service.processSync();
        }
        const std::size_t expected = mode == TrackModeImageTarget ? 3u : 6u;
        EXPECT_EQ(expected, recorder->frames.size());
        EXPECT_EQ(expected, f.states.count() - statesBefore);
    }
}

// A tracker whose reported pose moves with every run: a state tells which run it is from.
class MovingTracker : public testing::KeyFrameRecorder {
public:
    using KeyFrameRecorder::KeyFrameRecorder;
    bool run(KeyFrame& frame) override {
        getTargetState().targetMatrix[12] = static_cast<float>(frames.size() + 1);
        return KeyFrameRecorder::run(frame);
    }
};

// The display ticks twice for each frame of a 30 Hz camera. A step on a frame that the trackers
// and initializers already ran on runs neither again (a second run counted a frame of no motion in
// the motion models) and reports what the run found; the trackers are prepared once per frame. A
// new frame, a command (queued or run in place) or an adopted tracker makes the next step run them.
TEST(EngineStepTest, EachCameraFrameIsTrackedOnce) {
    StepFixture f;
    auto tracker = std::make_shared<MovingTracker>("moving_1", true);
    FalvinIr3dServiceAccess::queuePendingTracker(f.service, 1, tracker);
    f.datasets->add(2, testing::oneMapCollection("room"));
    auto initializer = std::make_shared<testing::ScriptedInitializer>("room", 1);
    f.service.trackingTables().initializers[2] = initializer;
    f.service.trackingTables().trackModes[2] = TrackModeSlamDescriptor;
    const auto step = [&f] {
        f.service.processSync();
        f.service.startRender();
    };
    const auto reportedX = [&f] { return f.states.last().targets.at(1).at("moving_1").targetMatrix[12]; };

    step();
    const State first = f.states.last();
    ASSERT_EQ(1u, first.targets.count(1));
    step();
    EXPECT_EQ(1u, tracker->frames.size());
    EXPECT_EQ(1, initializer->processed);
    EXPECT_EQ(1, tracker->handOffs);
    EXPECT_EQ(first.frameId, f.states.last().frameId);
    EXPECT_EQ(1.0f, reportedX());

    // The same picture delivered again is a new camera frame.
    f.service.newCameraFrameAvailable(f.frame);
    step();
    step();
    EXPECT_EQ(2u, tracker->frames.size());
    EXPECT_EQ(2, initializer->processed);
    EXPECT_EQ(2, tracker->handOffs);
    EXPECT_EQ(2.0f, reportedX());

    FvBaseCommandFactory& commands = *f.service.getCommandFactory();
    f.service.sendCommand(commands.createUpdateAlignmentPoseCommand(norvaso::sdk::Matrix4(), [] {}));
    step();
    EXPECT_EQ(3u, tracker->frames.size());
    EXPECT_EQ(3.0f, reportedX());
    f.service.executeCommandSync(commands.createUpdateAlignmentPoseCommand(norvaso::sdk::Matrix4(), [] {}));
    step();
    EXPECT_EQ(4u, tracker->frames.size());

    auto adopted = std::make_shared<testing::KeyFrameRecorder>("adopted_1", true);
    FalvinIr3dServiceAccess::queuePendingTracker(f.service, 1, adopted);
    step();
    EXPECT_EQ(5u, tracker->frames.size());
    EXPECT_EQ(1u, adopted->frames.size());
    step();
    EXPECT_EQ(5u, tracker->frames.size());
    EXPECT_EQ(1u, adopted->frames.size());
    EXPECT_EQ(5, tracker->handOffs);
}

// No entry in the track-mode map.
constexpr TrackMode kNoTrackMode = -1;

// One row per initializer outcome: the dataset's mode, whether its dataset still exists, what
// process() reports, then what the step makes of it.
TEST(EngineStepTest, InitializerOutcomeByTrackMode) {
    struct Row {
        const char* what;
        TrackMode mode;
        bool datasetExists;
        int progress;
        bool trackerMade;
        TrackMode modeAfter;
        bool initializerKept;
    };
    const Row rows[] = {
        {"SLAM descriptor map", TrackModeSlamDescriptor, true, 2, true, TrackModeSlamDescriptor, false},
        {"generic map", TrackModeGeneric, true, 2, true, TrackModeGeneric, false},
        {"instant map", TrackModeInstant, true, 2, true, TrackModeInstant, false},
        {"image target, extended", TrackModeImageTarget, true, 2, true, TrackModeInstant, false},
        {"platform poses", TrackModeExternalPose, true, 2, true, TrackModeExternalPose, false},
        {"generic platform poses", TrackModeExternalPoseGeneric, true, 2, true, TrackModeExternalPoseGeneric, false},
        {"instant with platform poses", TrackModeInstantPlatformPose, true, 2, true, TrackModeInstantPlatformPose, false},
        {"dataset gone", TrackModeSlamDescriptor, false, 2, false, TrackModeSlamDescriptor, false},
        {"ended without success", TrackModeSlamDescriptor, true, 3, false, TrackModeSlamDescriptor, false},
        {"still working", TrackModeSlamDescriptor, true, 1, false, TrackModeSlamDescriptor, true},
        {"no track mode for the dataset", kNoTrackMode, true, 2, false, kNoTrackMode, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        StepFixture f;
        auto collection = testing::oneMapCollection("room");
        if (row.datasetExists) f.datasets->add(4, collection);
        auto old = std::make_shared<testing::ReportingTracker>("old_1", true);
        FalvinIr3dServiceAccess::queuePendingTracker(f.service, 4, old);
        auto initializer = std::make_shared<testing::ScriptedInitializer>("room", row.progress);
        initializer->getResult().targetIndex = 6;
        f.service.trackingTables().initializers[4] = initializer;
        if (row.mode != kNoTrackMode) f.service.trackingTables().trackModes[4] = row.mode;
        FalvinIr3dServiceAccess::setTrackerCounter(f.service, 20);

        f.service.processSync();
        EXPECT_EQ(1, initializer->processed);
        EXPECT_EQ(row.initializerKept, f.service.trackingTables().initializers.count(4) == 1);
        const auto mode = f.service.trackingTables().trackModes.find(4);
        EXPECT_EQ(row.modeAfter, mode == f.service.trackingTables().trackModes.end() ? kNoTrackMode : mode->second);
        const bool platformPoses = row.mode == TrackModeExternalPose || row.mode == TrackModeExternalPoseGeneric ||
                                   row.mode == TrackModeInstantPlatformPose;
        if (row.trackerMade) {
            // The new tracker keeps its map's collection: a dataset destroyed while the tracker (or
            // its mapper's queued work) still reads the map leaves the map to it.
            const std::weak_ptr<MapCollection> watched = collection;
            EXPECT_TRUE(f.datasets->destroyDataset(4).success);
            collection.reset();
            ASSERT_FALSE(watched.expired());
            collection = watched.lock();
        }
        ASSERT_EQ(row.trackerMade && !platformPoses ? 1u : 0u, f.service.slamTrackers.size());
        if (platformPoses) {
            ASSERT_EQ(1u, f.trackers(4).size());
            const auto* made = dynamic_cast<const ExtPoseTracker*>(f.trackers(4).front().get());
            ASSERT_NE(nullptr, made) << "the external-pose tracker replaced the old one";
            EXPECT_EQ(20, made->trackerId);
            EXPECT_TRUE(made->trackingActive);
            EXPECT_TRUE(collection->isGood());
            continue;
        }
        if (!row.trackerMade) {
            ASSERT_EQ(1u, f.trackers(4).size());
            EXPECT_EQ(old, f.trackers(4).front());
            continue;
        }
        const testing::RecordingSlamTracker& made = *f.service.slamTrackers.front();
        ASSERT_EQ(1u, f.trackers(4).size());  // the new tracker replaced the old one
        EXPECT_EQ(f.service.slamTrackers.front(), f.trackers(4).front());
        EXPECT_EQ(row.mode, made.trackMode);
        EXPECT_TRUE(made.extendMap);
        EXPECT_TRUE(made.withMask);
        EXPECT_EQ(row.mode == TrackModeImageTarget ? 6 : 20, made.serial);
        EXPECT_EQ(1, made.starts);
        EXPECT_FALSE(made.started.thumbnail.empty());
        EXPECT_EQ(std::make_pair(640, 480), made.initSize);
        EXPECT_TRUE(static_cast<bool>(made.mapInfo));
        EXPECT_TRUE(collection->isGood());
    }
}

TEST(EngineStepTest, LostExtendedTrackerGoesOnlyFromImageDatasets) {
    for (const TrackMode mode : {TrackModeImageTarget, TrackModeInstant, TrackModeMap}) {
        SCOPED_TRACE(mode);
        StepFixture f;
        struct ExtendedTracker : testing::ReportingTracker {
            using ReportingTracker::ReportingTracker;
            bool isExtended() override { return true; }
        };
        FalvinIr3dServiceAccess::queuePendingTracker(f.service, 2, std::make_shared<ExtendedTracker>("poster_1", false));
        f.service.trackingTables().trackModes[2] = mode;
        f.service.processSync();
        EXPECT_EQ(mode == TrackModeImageTarget ? 0u : 1u, f.trackers(2).size());
    }
}

// Two real patch trackers on one target in one dataset: the later one stops, the earlier runs on.
TEST(EngineStepTest, OverlappingPatchTrackersStopTheLaterOne) {
    const auto folder = testing::engineSequenceMaterial();
    ASSERT_TRUE(folder.has_value());
    const testing::EngineSequence smooth = testing::engineSequence("smooth");
    ASSERT_FALSE(smooth.frames.empty());
    const Model2d model = testing::sequenceTargetModel("astronaut");
    StepFixture f;
    const CameraModel_<float> camera = FalvinIr3dServiceAccess::cameraModel(f.service);
    std::vector<std::shared_ptr<PatchTracker>> trackers;
    for (const int serial : {1, 2}) {
        auto tracker = std::make_shared<PatchTracker>(camera, "astronaut_" + std::to_string(serial), serial, 3,
                                                      ImageTrackerConfiguration(false, false),
                                                      PatchTracker::HandOverCallback());
        InitResult start;
        start.model = model;
        start.pose = smooth.poses[0];
        tracker->initTracking(start);
        FalvinIr3dServiceAccess::queuePendingTracker(f.service, 3, tracker);
        trackers.push_back(tracker);
    }
    f.service.trackingTables().trackModes[3] = TrackModeImageTarget;
    testing::PaddedFrame frame =
        testing::paddedFrame(smooth.frames[0], norvaso::sdk::ColorSpace::YUV_420_NV21, 1, 0, 21);
    f.service.newCameraFrameAvailable(*frame.frame);
    testing::releasePlatformBuffer(*frame.frame);
    f.service.processSync();

    EXPECT_TRUE(trackers[0]->isTrackerActive());
    EXPECT_FALSE(trackers[1]->isTrackerActive());
    ASSERT_EQ(1u, f.trackers(3).size());
    EXPECT_EQ(trackers[0], f.trackers(3).front());
    // The survivor paints its area with the dataset's id in the low bits.
    const Image<unsigned char>& mask = FalvinIr3dServiceAccess::mask(f.service);
    EXPECT_GT(std::count_if(mask.data, mask.data + static_cast<std::size_t>(mask.width) * mask.height,
                            [](unsigned char v) { return v != 0 && (v & 0x1F) == 3; }),
              100);
}

TEST(EngineStepTest, DroppedTrackersAreDestroyedOnAPoolThread) {
    FalvinIr3dService service(false);  // its own thread is not started: the test runs the steps
    norvaso::sdk::ManagedCameraFrame frame = testing::greyFrameOfSize(640, 480, 1);
    service.newCameraFrameAvailable(frame);
    std::atomic<std::thread::id> destroyedOn{};
    FalvinIr3dServiceAccess::queuePendingTracker(service, 1, std::make_shared<testing::ThreadNotingTracker>(&destroyedOn));
    service.processSync();
    EXPECT_TRUE(service.trackingTables().trackers[1].empty());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (destroyedOn.load() == std::thread::id() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_NE(std::thread::id(), destroyedOn.load());
    EXPECT_NE(std::this_thread::get_id(), destroyedOn.load());
    service.stopRecognitionService();
}

TEST(EngineStepTest, PlatformPoseBecomesItsInverse) {
    // A pure translation.
    norvaso::sdk::Matrix4 translation;
    translation(0, 3) = 0.5f;
    translation(1, 3) = -2.0f;
    translation(2, 3) = 3.25f;
    const TooN::SE3<float> pose = getFalvinirPoseFromSDKPose(translation);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(r == c ? 1.0f : 0.0f, pose.get_rotation().get_matrix()(r, c));
    }
    EXPECT_EQ(-0.5f, pose.get_translation()[0]);
    EXPECT_EQ(2.0f, pose.get_translation()[1]);
    EXPECT_EQ(-3.25f, pose.get_translation()[2]);

    // A general rigid pose against Eigen's inverse.
    const Eigen::Affine3d platform = Eigen::Translation3d(0.3, -1.2, 2.5) *
                                     Eigen::AngleAxisd(0.7, Eigen::Vector3d(0.2, -0.9, 0.4).normalized());
    norvaso::sdk::Matrix4 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m(r, c) = static_cast<float>(platform.matrix()(r, c));
    const Eigen::Matrix4d inverse = platform.inverse().matrix();
    const TooN::SE3<float> engine = getFalvinirPoseFromSDKPose(m);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(inverse(r, c), engine.get_rotation().get_matrix()(r, c), 1e-6);
        EXPECT_NEAR(inverse(r, 3), engine.get_translation()[r], 1e-5);
    }
}

}  // namespace
}  // namespace ostrel
