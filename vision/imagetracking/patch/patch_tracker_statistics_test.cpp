// The patch tracker's statistics pass after a scripted run on a made sequence.
#include <gtest/gtest.h>

#include "vision/config/statistics/internal_stats.h"
#include "vision/imagetracking/patch/patch_tracking_testing.h"

namespace ostrel {
namespace {

using namespace ostrel::testing;

TEST(PatchTrackerStatistics, RecordsMatchTheTrackerAfterARun) {
    const Material& m = material();
    Model2d model = m.model;
    auto tracker = startedTracker(model, m.still.truth[0].pose);
    EngineStandIn engine(*tracker);
    for (const std::string& path : m.still.frames) {
        KeyFrame frame = keyFrameOf(greyImage(path), camera640());
        ASSERT_TRUE(engine.step(frame));
    }

    InternalStats stats;
    stats.frameData.emplace_back();
    tracker->updateInternalStats(stats);
    tracker->updateInternalStats(stats);
    ASSERT_EQ(2u, stats.frameData.back().targets2d.size());
    const stats::TargetStats_2d& record = stats.frameData.back().targets2d.back();
    EXPECT_EQ("astronaut", record.idString);
    EXPECT_EQ(1, record.uniqueID);
    EXPECT_EQ(1, record.curValid);

    int foundCoarse = 0, inlierCoarse = 0, foundFine = 0, inlierFine = 0;
    for (const TrackingPoint* p : tracker->coarsePoints) {
        foundCoarse += p->found;
        inlierCoarse += p->isInlier;
    }
    for (const TrackingPoint* p : tracker->finePoints) {
        foundFine += p->found;
        inlierFine += p->isInlier;
    }
    EXPECT_EQ(static_cast<int>(tracker->coarsePoints.size()), record.curAttemptedCoarse);
    EXPECT_EQ(static_cast<int>(tracker->finePoints.size()), record.curAttemptedFine);
    EXPECT_GT(record.curAttemptedFine, 0);
    EXPECT_EQ(foundCoarse, record.curFoundCoarse);
    EXPECT_EQ(inlierCoarse, record.curInlierCoarse);
    EXPECT_EQ(foundFine, record.curFoundFine);
    EXPECT_EQ(inlierFine, record.curInlierFine);
    EXPECT_EQ(tracker->coarseTracked, record.curCoarseTrackingGood);
    EXPECT_EQ(tracker->fineTracked, record.curFineTrackingGood);
    EXPECT_EQ(tracker->templateSteps, record.curIterationsFineESM);
    EXPECT_DOUBLE_EQ(tracker->templateCost, record.curRmseFineESM);
    EXPECT_EQ(0, record.curIterationsCoarseESM);

    // The last run's time, as measured (not a value that stays 0).
    EXPECT_GT(record.curTrackerRuntime, 0.0);
    EXPECT_DOUBLE_EQ(tracker->lastRunTime, record.curTrackerRuntime);

    // Poses as translation and unit quaternion.
    ASSERT_EQ(7u, record.curPose.size());
    const TooN::Vector<3, float>& t = tracker->currentPose.get_translation();
    for (int r = 0; r < 3; ++r) EXPECT_EQ(static_cast<double>(t[r]), record.curPose[static_cast<std::size_t>(r)]);
    const TooN::SO3<float> back(TooN::makeVector(0.0f, 0.0f, 0.0f));
    const double w = record.curPose[3], x = record.curPose[4], y = record.curPose[5], z = record.curPose[6];
    EXPECT_NEAR(1.0, w * w + x * x + y * y + z * z, 1e-5);
    const TooN::Matrix<3, 3, float> R = tracker->currentPose.get_rotation().get_matrix();
    EXPECT_NEAR(1.0 - 2.0 * (y * y + z * z), R(0, 0), 1e-5);
    EXPECT_NEAR(2.0 * (x * y - w * z), R(0, 1), 1e-5);
    EXPECT_NEAR(2.0 * (x * z + w * y), R(0, 2), 1e-5);
    EXPECT_EQ(7u, record.curFinePose.size());
    EXPECT_EQ(7u, record.curCoarsePose.size());

    const std::vector<stats::TrackPoint_2d> points = stats::TargetStats::trackPoints("astronaut1");
    ASSERT_EQ(tracker->coarsePoints.size() + tracker->finePoints.size(), points.size());
    EXPECT_EQ(1, points.front().coarse);
    EXPECT_EQ(0, points.back().coarse);
    EXPECT_EQ(tracker->finePoints.back()->pixFound[0], points.back().x);

    // The reference entry once per target name.
    ASSERT_EQ(1u, stats.refInfoEntries.size());
    const stats::RefInfoEntry_2d& reference = stats.refInfoEntries.front().refInfo_2d;
    EXPECT_EQ(320, reference.targetWidth);
    EXPECT_EQ(240, reference.targetHeight);
    EXPECT_EQ(0, reference.entryType);
    EXPECT_EQ(model->points.size(), reference.points.size());

    // The tracker's points leave the shared record with the tracker.
    tracker.reset();
    EXPECT_TRUE(stats::TargetStats::trackPoints("astronaut1").empty());
}

// From the sixth frame after set-up every run hands the target over, tracked or not.
TEST(PatchTrackerHandOver, CallbackFromTheSixthFrame) {
    const Material& m = material();
    Model2d model = m.model;
    std::vector<std::pair<std::int64_t, int>> calls;
    TooN::SE3<float> handedPose;
    PatchTracker tracker(camera640(), "astronaut_7", 7, 42, ImageTrackerConfiguration(false, false),
                         [&](std::int64_t dataset, int serial, Model2d& handed, const TooN::SE3<float>& pose) {
                             EXPECT_EQ(model.get(), handed.get());
                             calls.emplace_back(dataset, serial);
                             handedPose = pose;
                         });
    InitResult result;
    result.model = model;
    result.pose = m.still.truth[0].pose;
    tracker.initTracking(result);
    tracker.frameCount = 4;  // as after four runs
    for (const std::string& path : m.still.frames) {
        KeyFrame frame = keyFrameOf(greyImage(path), camera640());
        tracker.run(frame);
    }
    // Runs that end with frame counts 5, 6 and 7: the last two hand over.
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(42, calls[0].first);
    EXPECT_EQ(7, calls[0].second);
    EXPECT_EQ(tracker.currentPose.get_translation(), handedPose.get_translation());
}

}  // namespace
}  // namespace ostrel
