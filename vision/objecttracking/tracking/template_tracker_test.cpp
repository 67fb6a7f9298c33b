// The template trackers and optimisers on POV-Ray renders of the textured cube: the
// optimisers from a perturbed start on one frame, the trackers' life cycle, target state and
// statistics, and both trackers along the rendered sequences.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "gpu/testing/gpu_test_environment.h"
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

const TemplateSequence& cubeFrame() {
    static const std::optional<TemplateSequence> made = testing::templateSequence(testing::kTexturedCubeFrame);
    if (!made) throw std::runtime_error("the template cube's frame could not be rendered");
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
    const TemplateSequence& cube = cubeFrame();
    const TooN::SE3<float> truth = cube.truth[0];
    KeyFrame frame = testing::templateKeyFrame(cube, 0);
    const CameraModel_<float> camera = testing::templateCamera(cube);
    Map map;
    testing::giveTemplateEdgeModel(map, cube);
    map.edgeModel->init(cube.width, cube.height, camera);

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
        // At 800 x 600 the template optimiser ends 0.18 degrees and 0.9 mm from the truth, the
        // joint one 0.17 degrees and 0.7 mm (at 320 x 240: 0.18 and 0.20 degrees; at 640 x 480:
        // 0.21 and 0.19, each within 0.06 degrees of the minimum Ceres finds).
        EXPECT_LT(degrees, 0.2f) << log;
        EXPECT_LT(metres, 0.002f);
        EXPECT_EQ(log.rfind("initial cost: ", 0), 0u) << log;
        EXPECT_NE(log.find("\ncurrent iteration inlier: 0  rsme: "), std::string::npos) << log;
        EXPECT_GT(optimizer.termCount, optimizer.templateTerm().candidateCount());
    }
}

// The evidence a verification judges, on the cube's frame with the samples accepted at its true
// pose: there nearly every cell of the frame holding samples agrees with the template; with the
// pose moved sideways so that the cube shifts by half a cell (12 px), the whole correlation
// still passes the verification (the cube's coarse shading lines up) while the cells do not.
TEST(TemplateOptimizersOnRenders, CellsOfTheFrameTellASlidPoseWhereTheWholeCorrelationDoesNot) {
    const TemplateSequence& cube = cubeFrame();
    const TooN::SE3<float> truth = cube.truth[0];
    KeyFrame frame = testing::templateKeyFrame(cube, 0);
    const CameraModel_<float> camera = testing::templateCamera(cube);
    Map map;
    testing::giveTemplateEdgeModel(map, cube);
    TemplateGenericOptimizer optimizer(map);
    TooN::SE3<float> pose = truth;
    optimizer.initialize(camera, pose);
    optimizer.setCurrentFrame(frame.getLevel(0).im, frame.getGradientLevel(0), camera);
    ASSERT_TRUE(testing::optimizeQuietly(optimizer, pose, TemplateModelTracker::frameOptions()));
    TemplateGeneric& term = optimizer.templateTerm();

    const TemplateGeneric::Evidence right = term.evidenceAt(truth);
    EXPECT_GT(right.samples, 500u);
    EXPECT_GT(right.correlation, 0.95);
    EXPECT_GE(right.cells, 20);
    EXPECT_GT(right.agreeingShare(), 0.95) << right.agreeingCells << " of " << right.cells;

    const float depth = (truth * cube.mesh->usableMeshScale().bSphereCenter)[2];
    const float shift = 0.5f * TemplateGeneric::kEvidenceCell * depth / camera.focalLength[0];
    const TooN::SE3<float> shifted(truth.get_rotation(), truth.get_translation() + makeVector(shift, 0.0f, 0.0f));
    const TemplateGeneric::Evidence slid = term.evidenceAt(shifted);
    EXPECT_GE(slid.correlation, TemplateTrackerBase::kMinimumCorrelation);
    EXPECT_GE(slid.cells, TemplateTrackerBase::kMinimumEvidenceCells);
    EXPECT_LT(slid.agreeingShare(), TemplateTrackerBase::kMinimumAgreeingCells)
        << slid.agreeingCells << " of " << slid.cells;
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
    int wrong = 0;  // tracked more than 5 % off
    float worstError = 0.0f;
    int worstFrame = -1;
    float worstSmoothError = 0.0f;  // before the path's fast part
    void add(int frame, float error) {
        ++tracked;
        if (error > 0.05f) ++wrong;
        if (error > worstError) {
            worstError = error;
            worstFrame = frame;
        }
        if (frame < testing::kTemplateFastFrom) worstSmoothError = std::max(worstSmoothError, error);
    }
};

struct SequenceRuns {
    SequenceRun templateRun, jointRun;
};

// Every frame of the sequence, the first at its true pose, as a driver runs a tracker; both
// trackers take each frame in turn, so that it is read and its gradients made once.
// With `shared`, both trackers follow that map's model; `frames` limits the run. `quiet`
// captures standard output (one thread at a time only: the capture is process-wide).
SequenceRuns followSequence(const TemplateSequence& sequence, int frames = testing::kTemplateFrames,
                            Map* shared = nullptr, bool quiet = true) {
    Map templateMap, jointMap;
    testing::giveTemplateEdgeModel(templateMap, sequence);
    testing::giveTemplateEdgeModel(jointMap, sequence);
    TemplateModelTracker templateTracker(shared ? *shared : templateMap, false, 0, nullptr, nullptr);
    JointTemplateEdgeTracker jointTracker(shared ? *shared : jointMap, false, 1, nullptr, nullptr);
    auto first = std::make_shared<KeyFrame>(testing::templateKeyFrame(sequence, 0));
    for (TemplateTrackerBase* tracker : {static_cast<TemplateTrackerBase*>(&templateTracker),
                                         static_cast<TemplateTrackerBase*>(&jointTracker)}) {
        tracker->init(sequence.width, sequence.height, testing::templateMetadata(sequence.width, sequence.height));
        InitResult start = startAt(sequence.truth[0], first);
        tracker->initTracking(start);
    }
    SequenceRuns runs;
    std::optional<norvaso::testing::CapturedFd> out;
    if (quiet) out.emplace(1);
    for (int i = 0; i < std::min(frames, static_cast<int>(sequence.truth.size())); ++i) {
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

// The geometric half of the verification: how much of the object's projected square a pose
// leaves in the picture. The cube's bounding sphere straight ahead at three radii projects to a
// square of 2 f / 3 = 185 px, inside the 320 x 240 frame.
TEST(TemplateTrackers, ShareOfTheProjectedObjectInTheFrame) {
    const TemplateSequence& sequence = cubeSequence();
    Map map;
    testing::giveTemplateEdgeModel(map, sequence);
    const TemplateModelTracker tracker(map, false, 0, nullptr, nullptr);
    const CameraModel_<float> camera = testing::templateCamera(sequence);
    const MeshScale scale = sequence.mesh->usableMeshScale();
    const float r = scale.bSphereRadius, f = camera.focalLength[0];
    const auto centredAt = [&](float x, float z) {
        return TooN::SE3<float>(TooN::SO3<float>(), makeVector(x, 0.0f, z) - scale.bSphereCenter);
    };
    // Camera x of a centre at depth z that projects to image column u.
    const auto atColumn = [&](float u, float z) { return (u - camera.projCenter[0]) * z / f; };
    struct Row {
        const char* name;
        TooN::SE3<float> pose;
        double share;
    };
    const std::vector<Row> rows = {
        {"straight ahead", centredAt(0.0f, 3.0f * r), 1.0},
        {"centre on the right border", centredAt(atColumn(320.0f, 3.0f * r), 3.0f * r), 0.5},
        {"wholly beyond the right border", centredAt(atColumn(320.0f + f / 3.0f + 2.0f, 3.0f * r), 3.0f * r), 0.0},
        {"behind the camera", centredAt(0.0f, -3.0f * r), 0.0},
        {"centre on the camera", centredAt(0.0f, 0.0f), 0.0},
    };
    for (const Row& row : rows) EXPECT_NEAR(tracker.shareInFrame(row.pose, camera), row.share, 0.01) << row.name;
}

// A reversal as the trackers see it: the refined pose fell back from the prediction towards the
// last pose by more than half of the predicted step (of the bounding sphere's projected centre,
// at least 5 px). A prediction that lagged (the spider's fast part) or was merely refined is not.
TEST(TemplateTrackers, APredictionThatOvershotAReversal) {
    const TemplateSequence& sequence = cubeSequence();
    Map map;
    testing::giveTemplateEdgeModel(map, sequence);
    const TemplateModelTracker tracker(map, false, 0, nullptr, nullptr);
    const CameraModel_<float> camera = testing::templateCamera(sequence);
    const MeshScale scale = sequence.mesh->usableMeshScale();
    const float z = 3.0f * scale.bSphereRadius, f = camera.focalLength[0];
    // The centre at image column u, row v, depth `depth`.
    const auto at = [&](float u, float v, float depth = 0.0f) {
        const float d = depth != 0.0f ? depth : z;
        return TooN::SE3<float>(TooN::SO3<float>(), makeVector((u - camera.projCenter[0]) * d / f,
                                                                (v - camera.projCenter[1]) * d / camera.focalLength[1], d) -
                                                         scale.bSphereCenter);
    };
    struct Row {
        const char* name;
        TooN::SE3<float> last, predicted, refined;
        bool overshot;
    };
    const std::vector<Row> rows = {
        {"lagging prediction", at(160, 120), at(180, 120), at(190, 121), false},
        {"prediction confirmed", at(160, 120), at(180, 120), at(180, 124), false},
        {"pulled back by less than half", at(160, 120), at(180, 120), at(171, 120), false},
        {"pulled back by more than half", at(160, 120), at(180, 120), at(169, 120), true},
        {"reversed beyond the last pose", at(160, 120), at(180, 120), at(150, 118), true},
        {"reversed, moving up", at(160, 120), at(160, 100), at(162, 116), true},
        {"a step under 5 px", at(160, 120), at(164, 120), at(156, 120), false},
        {"a centre behind the camera", at(160, 120), at(180, 120), at(150, 120, -z), false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(tracker.predictionOvershot(row.last, row.predicted, row.refined, camera), row.overshot) << row.name;
}

// Each tracker draws on a context it owns: on threads where no context is current, and with
// two pairs of trackers of one map on two threads at once, every frame is tracked; the caller's
// own context is current again after every call. (Without a caller's context the template
// trackers drew nothing and said nothing; trackers of one map shared its edge model's renderer,
// whose context one thread found current on the other.)
TEST(TemplateTrackers, EachOwnsItsContextSoTrackersOfOneMapRunOnTwoThreads) {
    constexpr int kFrames = 12;
    const TemplateSequence& sequence = cubeSequence();
    Map map;
    testing::giveTemplateEdgeModel(map, sequence);
    std::array<SequenceRuns, 2> threadRuns;
    std::thread first([&] { threadRuns[0] = followSequence(sequence, kFrames, &map, false); });
    std::thread second([&] { threadRuns[1] = followSequence(sequence, kFrames, &map, false); });
    first.join();
    second.join();
    const SequenceRuns here = followSequence(sequence, kFrames, &map);
    EXPECT_TRUE(norvaso::gpu::testing::GpuTestEnvironment::context().isCurrent());
    for (const SequenceRuns& runs : {threadRuns[0], threadRuns[1], here}) {
        for (const SequenceRun* run : {&runs.templateRun, &runs.jointRun}) {
            EXPECT_EQ(run->tracked, kFrames);
            EXPECT_LT(run->worstError, 0.01f) << "frame " << run->worstFrame;
        }
    }
}

TEST(TemplateTrackers, BothFollowTheRenderedCubeAlongItsHundredFrames) {
    const SequenceRuns runs = followSequence(cubeSequence());
    EXPECT_EQ(runs.templateRun.tracked, testing::kTemplateFrames);
    EXPECT_LT(runs.templateRun.worstError, 0.01f) << "template tracker, frame " << runs.templateRun.worstFrame;
    EXPECT_EQ(runs.jointRun.tracked, testing::kTemplateFrames);
    EXPECT_EQ(runs.templateRun.wrong + runs.jointRun.wrong, 0);
    // The joint optimiser judged its steps on the unweighted template cost, followed its motion
    // model's prediction and reached 1.8 % here.
    EXPECT_LT(runs.jointRun.worstError, 0.01f) << "joint tracker, frame " << runs.jointRun.worstFrame;
}

// The spider, its faces carrying four textures: the textures' sides sum to 1652 texels, so every
// template sample averages 16 x 16 texels (one 640 x 480 pixel covers about 1.25 of them), which
// moves the photometric minimum off the true pose, and only 150 to 300 of the 2716 samples pass
// the gradient checks. Along the smooth part both trackers keep it, the joint one within 1 % (0.71
// % at most), the template one within 1.8 %. After the jump from 0.5 to 2.5 degrees a frame, the
// motion model's prediction lags the truth by 2.1, 1.2, 0.8, then 0.46 degrees; the joint tracker
// catches up within a few frames (2.1 % at most) and ends the dimming part within 1.3 %, but
// without the edges the template term's basin (under a degree) does not hold it: from frame 70
// its pose is 20 % and more off, though each run still reports the spider tracked. The 1 % of
// the cube is out of reach here; frame size, lighting and distance were measured: 320 x 240 loses
// the joint tracker in the fast part (22 % at frame 59); brighter lighting halves the template
// points (the rendered template gradient must reach half the frame's) and loses the template
// tracker within 25 frames; 800 x 600 or a lighter background gains the joint tracker nothing
// below 1.8 %.
// At frame 70, from a prediction 2.9 % off, the template tracker's pose slides to 23 % along
// directions its 110 accepted points barely see, and their frame-to-template correlation is
// 0.67, as high as the worst right frame's (0.66): that frame is reported. From frame 71 the
// correlation is 0.44 at most, the verification loses the spider, and the optimiser restarted
// from the identity finds nothing (before it, the tracker reported all 30 frames, 20 % to 114 %
// off).
TEST(TemplateTrackers, BothFollowTheRenderedSpiderAlongItsHundredFrames) {
    const SequenceRuns runs = followSequence(spiderSequence());
    EXPECT_EQ(runs.jointRun.tracked, testing::kTemplateFrames);
    EXPECT_LT(runs.jointRun.worstSmoothError, 0.01f);
    EXPECT_LT(runs.jointRun.worstError, 0.025f) << "joint tracker, frame " << runs.jointRun.worstFrame;
    EXPECT_LT(runs.templateRun.worstSmoothError, 0.025f);
    EXPECT_GE(runs.templateRun.tracked, 70);
    EXPECT_LE(runs.templateRun.wrong, runs.templateRun.tracked / 50) << runs.templateRun.wrong << " of "
                                                                     << runs.templateRun.tracked;
}

}  // namespace template_tracker_test
}  // namespace ostrel
