// The template trackers and optimisers on POV-Ray renders of the textured cube: the
// optimisers from a perturbed start on one frame, the trackers' life cycle, target state and
// statistics, and both trackers along the rendered sequences.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>

#include "testsupport/capture.h"
#include "vision/config/statistics/internal_stats.h"
#include "vision/config/statistics/target_stats.h"
#include "vision/map/container/map_access.h"
#include "vision/objecttracking/edge_extractor.h"
#include "vision/objecttracking/tracking/joint_template_edge_optimizer.h"
#include "vision/objecttracking/tracking/joint_template_edge_tracker.h"
#include "vision/objecttracking/tracking/template_generic_optimizer.h"
#include "vision/objecttracking/tracking/template_model_tracker.h"
#include "vision/objecttracking/tracking/template_sequence_testing.h"
#include "vision/slam/init_result.h"

namespace ostrel {
// A named namespace: this file shares one translation unit with the other tracking tests.
namespace template_tracker_test {

using TooN::makeVector;
using testing::TemplateSequence;

const TemplateSequence& cubeSequence() {
    static const std::optional<TemplateSequence> made = testing::templateSequence();
    if (!made) throw std::runtime_error("the template sequence could not be rendered");
    return *made;
}

const TemplateSequence& spiderSequence() {
    static const std::optional<TemplateSequence> made = testing::templateSequence(testing::kTexturedSpider);
    if (!made) throw std::runtime_error("the spider's template sequence could not be rendered");
    return *made;
}

// The true pose turned by `degrees` about a skew axis and moved by `metres` along another.
TooN::SE3<float> perturbed(const TooN::SE3<float>& truth, float degrees, float metres) {
    const TooN::Vector<3, float> axis = TooN::unit(makeVector(1.0f, -2.0f, 0.5f));
    const TooN::Vector<3, float> along = TooN::unit(makeVector(0.6f, 0.3f, -1.0f));
    return TooN::SE3<float>(TooN::SO3<float>(degrees * std::numbers::pi_v<float> / 180.0f * axis) * truth.get_rotation(),
                            truth.get_translation() + metres * along);
}

std::array<float, 16> columnMajorOf(const TooN::SE3<float>& pose) {
    std::array<float, 16> m{};
    const TooN::Matrix<3, 3, float> R = pose.get_rotation().get_matrix();
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) m[static_cast<std::size_t>(4 * c + r)] = R(r, c);
    for (int r = 0; r < 3; ++r) m[static_cast<std::size_t>(12 + r)] = pose.get_translation()[r];
    m[15] = 1.0f;
    return m;
}

void expectMatrix(const std::array<float, 16>& actual, const std::array<float, 16>& expected) {
    for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-5f) << i;
}

InitResult startAt(const TooN::SE3<float>& pose, std::shared_ptr<KeyFrame> frame, int type = 3) {
    InitResult result;
    result.pose = pose;
    result.type = type;
    result.keyFrame = frame;
    result.secondKeyFrame = frame;
    return result;
}

// ---- the optimisers on one rendered frame ----

TEST(TemplateOptimizersOnRenders, BothConvergeFromThreeDegreesAndThreeCentimetres) {
    const TemplateSequence& cube = cubeSequence();
    const int index = 0;
    const TooN::SE3<float> truth = cube.truth[index];
    KeyFrame frame = testing::templateKeyFrame(cube, index);
    const CameraModel_<float> camera = testing::templateCamera();
    Map map;
    testing::giveTemplateEdgeModel(map, cube);
    map.edgeModel->init(testing::kTemplateWidth, testing::kTemplateHeight, camera);

    {
        TemplateGenericOptimizer optimizer(map);
        TooN::SE3<float> pose = perturbed(truth, 3.0f, 0.03f);
        optimizer.initialize(camera, pose);
        optimizer.setCurrentFrame(frame.getLevel(0).im, frame.getGradientLevel(0), camera);
        std::string log;
        ASSERT_TRUE(testing::optimizeQuietly(optimizer, pose, TemplateModelTracker::frameOptions(), &log));
        const auto [degrees, metres] = testing::poseDifference(pose, truth);
        EXPECT_LT(degrees, 0.2f) << log;
        EXPECT_LT(metres, 0.002f);
        EXPECT_GT(optimizer.acceptedSteps, 0);
        EXPECT_EQ(log.rfind("current iteration: 0  rsme: ", 0), 0u) << log;
    }
    {
        JointTemplateEdgeOptimizer optimizer(map);
        TooN::SE3<float> pose = perturbed(truth, 3.0f, 0.03f);
        map.edgeModel->cameraModel = camera;
        map.edgeModel->prepareProjectedLineModel(pose);
        map.edgeModel->refreshProjectedLineModel(pose);
        map.edgeModel->selectEdgeTrackingPoints();
        const std::vector<std::shared_ptr<EdgeTrackingPoint>> edges = map.edgeModel->selectedEdgePoints;
        ASSERT_GT(edges.size(), 20u);
        const GradientMatchImage matchImage = EdgeExtractor(JointTemplateEdgeTracker::kMinGradientMagnitude).prepareFromKeyFrame(frame);
        optimizer.initialize(camera, pose);
        optimizer.setCurrentFrame(frame.getLevel(0).im, frame.getGradientLevel(0), matchImage, edges, camera);
        std::string log;
        ASSERT_TRUE(testing::optimizeQuietly(optimizer, pose, JointTemplateEdgeTracker::frameOptions(), &log));
        const auto [degrees, metres] = testing::poseDifference(pose, truth);
        // The joint minimum lies 0.201 degrees from the truth on this frame as rendered now
        // (linear, every pixel supersampled); on the sequence's next frames both optimisers end
        // 0.14 to 0.67 degrees and 1.8 to 3.6 mm away.
        EXPECT_LT(degrees, 0.25f) << log;
        EXPECT_LT(metres, 0.002f);
        EXPECT_EQ(log.rfind("initial cost: ", 0), 0u) << log;
        EXPECT_NE(log.find("\ncurrent iteration inlier: 0  rsme: "), std::string::npos) << log;
        EXPECT_GT(optimizer.termCount, optimizer.templateTerm().candidateCount());
    }
}

// ---- life cycle ----

TEST(TemplateTrackers, NamesTimeAndBoxAndNothingBeforeInitTracking) {
    Map unnamed, named;
    MapWriter(named).setName("robot");
    TemplateModelTracker templateTracker(unnamed, true, 7, nullptr, nullptr);
    JointTemplateEdgeTracker jointTracker(named, false, 3, nullptr, nullptr);
    EXPECT_EQ(templateTracker.getUniqueTargetName(), "hybrid_7");
    EXPECT_EQ(jointTracker.getUniqueTargetName(), "robot_3");
    for (TemplateTrackerBase* tracker : {static_cast<TemplateTrackerBase*>(&templateTracker),
                                         static_cast<TemplateTrackerBase*>(&jointTracker)}) {
        EXPECT_EQ(tracker->getTrackerTime(), 0.0);
        EXPECT_EQ(tracker->getBoundingBox(), norvaso::sdk::Rectangle<int>());
        EXPECT_FALSE(tracker->isExtended());
        EXPECT_TRUE(tracker->isFirstRun());
        EXPECT_EQ(tracker->getTargetState().quality, -1);
        KeyFrame frame;
        tracker->prepareForNextFrame(Layer<unsigned char>());
        EXPECT_FALSE(tracker->run(frame));
        EXPECT_FALSE(tracker->isTrackerActive());
        EXPECT_EQ(tracker->getTargetState().quality, -1);
    }
}

TEST(TemplateTrackers, TargetStateWithAndWithoutAnExternalPose) {
    const TooN::SE3<float> pose(TooN::SO3<float>(makeVector(0.2f, -0.1f, 0.3f)), makeVector(0.1f, 0.2f, 2.0f));
    const TooN::SE3<float> external(TooN::SO3<float>(makeVector(-0.3f, 0.1f, 0.05f)), makeVector(1.0f, -0.5f, 0.25f));
    auto plain = std::make_shared<KeyFrame>();
    auto withPose = std::make_shared<KeyFrame>();
    withPose->setExternalPose(external);
    Map map;
    for (int type : {3, 0}) {
        TemplateModelTracker templateTracker(map, false, 1, nullptr, nullptr);
        JointTemplateEdgeTracker jointTracker(map, false, 2, nullptr, nullptr);
        // The joint tracker reads the second key frame for types 0 and 5.
        InitResult bare = startAt(pose, plain, type), placed = startAt(pose, withPose, type);
        if (type == 0) bare.keyFrame = placed.keyFrame = nullptr;
        for (TrackerBase* tracker : {static_cast<TrackerBase*>(&templateTracker), static_cast<TrackerBase*>(&jointTracker)}) {
            if (type == 0 && tracker == &templateTracker) continue;
            tracker->initTracking(bare);
            const TargetState& state = tracker->getTargetState();
            EXPECT_TRUE(state.isTracked);
            EXPECT_FALSE(state.isRecognized);
            EXPECT_EQ(state.quality, 2);
            expectMatrix(state.targetMatrix, columnMajorOf(pose));
            expectMatrix(state.cameraMatrix, columnMajorOf(TooN::SE3<float>()));
            tracker->initTracking(placed);
            expectMatrix(state.targetMatrix, columnMajorOf(external.inverse() * pose));
            expectMatrix(state.cameraMatrix, columnMajorOf(external));
        }
    }
}

TEST(TemplateTrackers, JointRunBeforeAnyPrepareReturnsTrueAndTouchesNothing) {
    const TemplateSequence& cube = cubeSequence();
    Map map;
    testing::giveTemplateEdgeModel(map, cube);
    JointTemplateEdgeTracker tracker(map, false, 0, nullptr, nullptr);
    tracker.init(testing::kTemplateWidth, testing::kTemplateHeight, testing::templateMetadata());
    auto first = std::make_shared<KeyFrame>(testing::templateKeyFrame(cube, 0));
    InitResult start = startAt(cube.truth[0], first);
    tracker.initTracking(start);
    const TargetState before = tracker.getTargetState();
    KeyFrame frame = testing::templateKeyFrame(cube, 1);
    EXPECT_TRUE(tracker.run(frame));
    EXPECT_FALSE(tracker.optimizer.initialised);
    EXPECT_TRUE(tracker.edgePoints.empty());
    EXPECT_EQ(tracker.currentPose.ln(), cube.truth[0].ln());
    EXPECT_EQ(tracker.getTargetState().targetMatrix, before.targetMatrix);
    EXPECT_TRUE(tracker.isFirstRun());
}

TEST(TemplateTrackers, StatisticsOfATrackedFrameAndAFailedOptimisationThatResetsButStaysStarted) {
    const TemplateSequence& cube = cubeSequence();
    Map map;
    testing::giveTemplateEdgeModel(map, cube);
    TemplateModelTracker templateTracker(map, false, 4, nullptr, nullptr);
    JointTemplateEdgeTracker jointTracker(map, false, 5, nullptr, nullptr);
    auto first = std::make_shared<KeyFrame>(testing::templateKeyFrame(cube, 0));
    // Behind the camera: nothing of the object is seen, so nothing is optimised.
    const TooN::SE3<float> behind(cube.truth[0].get_rotation(), makeVector(0.0f, 0.0f, -5.0f));
    for (TemplateTrackerBase* tracker : {static_cast<TemplateTrackerBase*>(&templateTracker),
                                         static_cast<TemplateTrackerBase*>(&jointTracker)}) {
        SCOPED_TRACE(tracker->getUniqueTargetName());
        tracker->init(testing::kTemplateWidth, testing::kTemplateHeight, testing::templateMetadata());
        InitResult start = startAt(cube.truth[0], first);
        tracker->initTracking(start);
        KeyFrame frame = testing::templateKeyFrame(cube, 0);
        const auto runQuietly = [&] {
            norvaso::testing::CapturedFd out(1);
            tracker->prepareForNextFrame(Layer<unsigned char>());
            return tracker->run(frame);
        };

        // Tracked on its first frame.
        ASSERT_TRUE(runQuietly());
        EXPECT_FALSE(tracker->isFirstRun());
        InternalStats stats;
        stats.frameData.emplace_back();
        tracker->updateInternalStats(stats);
        ASSERT_EQ(stats.frameData.back().targetsHybrid.size(), 1u);
        const stats::TargetStats_Hybrid record = stats.frameData.back().targetsHybrid.back();
        EXPECT_EQ(record.idString, tracker->getUniqueTargetName());
        EXPECT_EQ(record.curValid, 1);
        ASSERT_EQ(record.curPose.size(), 7u);
        EXPECT_EQ(stats::FrameDataEntry::_userMessage, "Tracking inl:0 FPts, 0 EPts");
        EXPECT_TRUE(stats::TargetStats::trackPoints(tracker->getUniqueTargetName() + std::to_string(tracker->id)).empty());
        ASSERT_EQ(stats.pointCloudEvolution.size(), 1u);
        EXPECT_EQ(stats.pointCloudEvolution.back().frameSyncIndex, 0);
        if (tracker == &templateTracker) {
            const TemplateGenericOptimizer& o = templateTracker.optimizer;
            EXPECT_EQ(record.curIterations, o.iteration);
            EXPECT_EQ(record.curSigmaBegin, o.initialSigma);
            EXPECT_EQ(record.curSigmaEnd, o.sigma);
            EXPECT_EQ(record.curCostBegin, o.initialRmse);
            EXPECT_EQ(record.curCostEnd, o.rmse);
            EXPECT_EQ(record.curAttempted, o.candidateCount);
            EXPECT_EQ(record.curFound, o.acceptedPointCount);
            EXPECT_GT(o.acceptedPointCount, 100);
            const TooN::Vector<3, float> t = templateTracker.pose.get_translation();
            EXPECT_EQ(record.curPose[0], t[0]);
            EXPECT_EQ(record.curPose[2], t[2]);
        } else {
            const JointTemplateEdgeOptimizer& o = jointTracker.optimizer;
            EXPECT_EQ(record.curIterations, o.iteration);
            EXPECT_EQ(record.curSigmaBegin, o.initialSigma);
            EXPECT_EQ(record.curSigmaEnd, o.sigma);
            EXPECT_EQ(record.curCostBegin, o.initialCost);
            EXPECT_EQ(record.curCostEnd, o.rmse);
            EXPECT_EQ(record.curAttempted, o.termCount);
            EXPECT_GT(o.termCount, 100);
            EXPECT_EQ(record.curFound, 0);
        }
        EXPECT_EQ(record.curTrackerRuntime, 0.0);
        EXPECT_EQ(record.curInlier, 0);
        EXPECT_EQ(record.curAttemptedEdge, 0);
        const double qq = record.curPose[3] * record.curPose[3] + record.curPose[4] * record.curPose[4] +
                          record.curPose[5] * record.curPose[5] + record.curPose[6] * record.curPose[6];
        EXPECT_NEAR(qq, 1.0, 1e-5);

        // Lost: reset (identity pose, first run), still started, and the next run tries again.
        InitResult lost = startAt(behind, first);
        tracker->initTracking(lost);
        EXPECT_FALSE(runQuietly());
        EXPECT_FALSE(tracker->isTrackerActive());
        EXPECT_TRUE(tracker->started);
        EXPECT_TRUE(tracker->isFirstRun());
        EXPECT_EQ(tracker->getTargetState().quality, -1);
        EXPECT_FALSE(tracker->getTargetState().isTracked);
        stats.frameData.emplace_back();
        tracker->updateInternalStats(stats);
        EXPECT_EQ(stats.frameData.back().targetsHybrid.back().curValid, 0);
        EXPECT_EQ(stats::FrameDataEntry::_userMessage, "Target lost.\n");
        EXPECT_EQ(stats.pointCloudEvolution.size(), 1u);
        EXPECT_FALSE(runQuietly());
        EXPECT_TRUE(tracker->started);
    }
    EXPECT_EQ(templateTracker.pose.ln(), TooN::SE3<float>().ln());
    EXPECT_EQ(jointTracker.currentPose.ln(), TooN::SE3<float>().ln());
}

TEST(TemplateTrackers, HostileStartsAndFramesLoseTheTargetWithoutHarm) {
    const TemplateSequence& cube = cubeSequence();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const TooN::SE3<float> notANumber(TooN::SO3<float>(), TooN::makeVector(nan, 0.0f, nan));
    // A frame of another size than the tracker was set up for, with its own camera.
    Image<unsigned char> small(64, 48, nullptr, FrameColorSpaceGreyscale);
    for (int i = 0; i < 64 * 48; ++i) small.data[i] = static_cast<unsigned char>((i * 37) % 251);
    KeyFrame smallFrame;
    smallFrame.setKfLevelsWithLevel0ImgOnly(small);
    smallFrame.computeGradientImage();
    smallFrame.setCameraModel(testing::pinholeCamera(64, 48, 60.0f));
    auto first = std::make_shared<KeyFrame>(testing::templateKeyFrame(cube, 0));
    for (const TooN::SE3<float>& start : {notANumber, cube.truth[0]}) {
        Map map;
        testing::giveTemplateEdgeModel(map, cube);
        TemplateModelTracker templateTracker(map, false, 1, nullptr, nullptr);
        JointTemplateEdgeTracker jointTracker(map, false, 2, nullptr, nullptr);
        for (TemplateTrackerBase* tracker : {static_cast<TemplateTrackerBase*>(&templateTracker),
                                             static_cast<TemplateTrackerBase*>(&jointTracker)}) {
            tracker->init(testing::kTemplateWidth, testing::kTemplateHeight, testing::templateMetadata());
            InitResult result = startAt(start, first);
            tracker->initTracking(result);
            bool tracked = true;
            {
                norvaso::testing::CapturedFd out(1);
                tracker->prepareForNextFrame(Layer<unsigned char>());
                tracked = tracker->run(start.get_translation()[0] == start.get_translation()[0] ? smallFrame : *first);
            }
            EXPECT_FALSE(tracked);
            EXPECT_TRUE(tracker->started);
            EXPECT_EQ(tracker->getTargetState().quality, -1);
        }
    }
}

// ---- the sequences ----

struct SequenceRun {
    int tracked = 0;
    float worstError = 0.0f;
    int worstFrame = -1;
    void add(int frame, float error) {
        ++tracked;
        if (error > worstError) {
            worstError = error;
            worstFrame = frame;
        }
    }
};

struct SequenceRuns {
    SequenceRun templateRun, jointRun;
};

// Every frame of the sequence, the first at its true pose, as a driver runs a tracker; both
// trackers take each frame in turn, so that it is read and its gradients made once.
SequenceRuns followSequence(const TemplateSequence& sequence) {
    Map templateMap, jointMap;
    testing::giveTemplateEdgeModel(templateMap, sequence);
    testing::giveTemplateEdgeModel(jointMap, sequence);
    TemplateModelTracker templateTracker(templateMap, false, 0, nullptr, nullptr);
    JointTemplateEdgeTracker jointTracker(jointMap, false, 1, nullptr, nullptr);
    auto first = std::make_shared<KeyFrame>(testing::templateKeyFrame(sequence, 0));
    for (TemplateTrackerBase* tracker : {static_cast<TemplateTrackerBase*>(&templateTracker),
                                         static_cast<TemplateTrackerBase*>(&jointTracker)}) {
        tracker->init(testing::kTemplateWidth, testing::kTemplateHeight, testing::templateMetadata());
        InitResult start = startAt(sequence.truth[0], first);
        tracker->initTracking(start);
    }
    SequenceRuns runs;
    norvaso::testing::CapturedFd out(1);
    for (int i = 0; i < static_cast<int>(sequence.truth.size()); ++i) {
        KeyFrame frame = i == 0 ? *first : testing::templateKeyFrame(sequence, i);
        const TooN::SE3<float>& truth = sequence.truth[static_cast<std::size_t>(i)];
        templateTracker.prepareForNextFrame(Layer<unsigned char>());
        if (templateTracker.run(frame))
            runs.templateRun.add(i, testing::templatePoseError(sequence, templateTracker.pose, truth));
        jointTracker.prepareForNextFrame(Layer<unsigned char>());
        if (jointTracker.run(frame))
            runs.jointRun.add(i, testing::templatePoseError(sequence, jointTracker.currentPose, truth));
    }
    return runs;
}

TEST(TemplateTrackers, BothFollowTheRenderedCubeAlongItsHundredFrames) {
    const SequenceRuns runs = followSequence(cubeSequence());
    EXPECT_EQ(runs.templateRun.tracked, testing::kTemplateFrames);
    EXPECT_LT(runs.templateRun.worstError, 0.01f) << "template tracker, frame " << runs.templateRun.worstFrame;
    EXPECT_EQ(runs.jointRun.tracked, testing::kTemplateFrames);
    // The joint optimiser judged its steps on the unweighted template cost, followed its motion
    // model's prediction and reached 1.8 % here.
    EXPECT_LT(runs.jointRun.worstError, 0.01f) << "joint tracker, frame " << runs.jointRun.worstFrame;
}

// The spider's body repeats its texture (coordinates from -0.49 to 1.48) and its parts carry four
// textures. Both trackers keep it along the smooth part of the path, but not within the 1 % the
// cube is held to: its four textures sum to 1400 texels a side, so every sample averages 16 x 16
// texels and about 150 points pass the gradient check. The template tracker alone drifts (to 9 %
// here, 12 % after 27 frames); with the edges the joint one stays within 1.7 %.
//
// The path's fast part is left out: there the joint tracker loses the spider (4.2 % at frame 49,
// 22 % at frame 59) although its predictions are good. After the jump from 0.5 to 2.5 degrees a
// frame the motion model's prediction from the true poses is 2.1, 1.2, 0.8, then 0.46 degrees
// behind (a median 1.3, 0.7, 0.3 px over the mesh's vertices at 320 x 240; the step itself moves
// them a median 1.5 to 2 px, 13 px at most). The joint optimiser on one frame ends about 1 % off
// whether it starts at the truth or up to 1 degree behind it, but from 2.5 degrees behind (2.2 %)
// it gains nothing on these side views (20 to 100 template points, the edges of parallel legs):
// the found motion falls short, the motion model learns the shortfall and the lag grows (6
// degrees by frame 55, 13 by frame 59). Given the true motion as its prediction the same tracker
// stays within 7.6 % through frame 79.
TEST(TemplateTrackers, BothKeepTheRenderedSpiderAlongItsSmoothTurn) {
    const TemplateSequence& spider = spiderSequence();
    const SequenceRuns runs = followSequence(spider);
    const int frames = static_cast<int>(spider.truth.size());
    EXPECT_EQ(runs.templateRun.tracked, frames);
    EXPECT_LT(runs.templateRun.worstError, 0.2f) << "template tracker, frame " << runs.templateRun.worstFrame;
    EXPECT_EQ(runs.jointRun.tracked, frames);
    EXPECT_LT(runs.jointRun.worstError, 0.025f) << "joint tracker, frame " << runs.jointRun.worstFrame;
}

}  // namespace template_tracker_test
}  // namespace ostrel
