// Pose, scale and target state of the patch tracker: the pose filter, smoothing, the target
// state record, the metric scale, the tracking mask and the level-3 offset.
#include <gtest/gtest.h>

#include <algorithm>

#include "vision/imagetracking/patch/patch_tracking_testing.h"
#include "vision/imagetracking/patch/pose_homography.h"

namespace ostrel {
namespace {

using namespace ostrel::testing;

PoseVector unit(int i) {
    PoseVector v = TooN::Zeros;
    v[i] = 1.0f;
    return v;
}

// The weight of each list element shows as the component it alone carries.
TEST(GaussianPoseFilter, WeightTable) {
    struct Case {
        int n;
        double sigma;
        std::vector<double> newestFirst;
    };
    const Case cases[] = {{2, 1.0, {0.6225, 0.3775}},
                          {2, 0.5, {0.8808, 0.1192}},
                          {5, 1.0, {0.5703, 0.3459, 0.0772, 0.0063, 0.0002}}};
    for (const Case& c : cases) {
        std::vector<PoseVector> list;
        for (int i = c.n - 1; i >= 0; --i) list.push_back(unit(i));  // newest (last) carries component 0
        PoseVector out;
        gaussianPoseFilter(c.n, c.sigma, list, out);
        for (int i = 0; i < c.n; ++i) EXPECT_NEAR(c.newestFirst[static_cast<std::size_t>(i)], out[i], 1e-4) << c.n << " " << i;
    }
    PoseVector out = unit(2);
    gaussianPoseFilter(0, 1.0, {unit(0)}, out);
    EXPECT_EQ(0.0f, out * out);
}

TEST(PoseChange, IdenticalPosesAndNotANumber) {
    const PoseVector v = TooN::makeVector(0.1f, -0.2f, 0.8f, 0.01f, 0.02f, 0.03f);
    EXPECT_EQ(0.1, poseChange(v, v));
    EXPECT_EQ(6.0, poseChange(v, TooN::Zeros));
    PoseVector w = v;
    w[0] += 0.05f;
    const double angle = std::acos((v * w) / (std::sqrt(v * v) * std::sqrt(w * w)));
    EXPECT_NEAR(80.0 * angle, poseChange(w, v), 1e-4);
}

class PatchTrackerPose : public ::testing::Test {
protected:
    void SetUp() override {
        model = material().model;
        tracker = startedTracker(model, material().still.truth[0].pose);
        frame = keyFrameOf(greyImage(material().still.frames[0]), camera640());
        tracker->currentFrame = frame;
        tracker->fineTracked = true;
        tracker->coarseTracked = true;
        tracker->poseUnstable = false;
    }

    static TooN::SE3<float> moved(const TooN::SE3<float>& pose, float dx) {
        return TooN::SE3<float>::exp(TooN::makeVector(dx, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f)) * pose;
    }

    Model2d model;
    std::unique_ptr<PatchTracker> tracker;
    KeyFrame frame;
};

// With S = 1.9 the blend weights the optimized pose 1 / (1 + exp(-0.5 / 1.9^2)) and the change
// list is emptied (1.9 > 1.5).
TEST_F(PatchTrackerPose, OneSmoothedFrame) {
    const TooN::SE3<float> start = tracker->currentPose;
    const TooN::SE3<float> optimized = moved(start, 0.01f);
    tracker->applyTemplateRefinement(true, optimized, 1.9);
    EXPECT_FALSE(tracker->poseUnstable);
    EXPECT_TRUE(tracker->changeHistory.empty());
    ASSERT_EQ(1u, tracker->poseHistory.size());
    const double w = 1.0 / (1.0 + std::exp(-0.5 / (1.9 * 1.9)));
    EXPECT_NEAR(0.5346, w, 1e-4);
    const float want = static_cast<float>((1.0 - w) * start.get_translation()[0] + w * optimized.get_translation()[0]);
    EXPECT_NEAR(want, tracker->currentPose.get_translation()[0], 1e-6);
    EXPECT_NEAR(want, tracker->filteredPose.get_translation()[0], 1e-6);
}

// Five smoothed frames with changes 1.0, 1.2, 1.4, 1.0, 0.9: the fifth uses their mean 1.1 and
// the list keeps the last four; the sixth frame applies the 5-tap filter and keeps 5 poses.
TEST_F(PatchTrackerPose, SmoothingSequence) {
    const double changes[] = {1.0, 1.2, 1.4, 1.0, 0.9};
    for (int i = 0; i < 5; ++i) tracker->applyTemplateRefinement(true, moved(tracker->currentPose, 0.001f), changes[i]);
    EXPECT_EQ((std::vector<double>{1.2, 1.4, 1.0, 0.9}), tracker->changeHistory);
    EXPECT_EQ(5u, tracker->poseHistory.size());

    const std::vector<PoseVector> before = tracker->poseHistory;
    const TooN::SE3<float> current = tracker->currentPose;
    const TooN::SE3<float> optimized = moved(current, 0.001f);
    tracker->applyTemplateRefinement(true, optimized, 1.0);
    // S = mean(1.2, 1.4, 1.0, 0.9, 1.0) = 1.1; blend, then the 5-tap filter with sigma 1 / 1.1.
    PoseVector blended, smoothed;
    gaussianPoseFilter(2, 1.1, {poseToVector(current), poseToVector(optimized)}, blended);
    std::vector<PoseVector> history = before;
    history.push_back(blended);
    gaussianPoseFilter(5, 1.0 / 1.1, history, smoothed);
    const PoseVector got = poseToVector(tracker->currentPose);
    for (int c = 0; c < 6; ++c) EXPECT_NEAR(smoothed[c], got[c], 2e-6) << c;
    EXPECT_EQ(5u, tracker->poseHistory.size());
}

TEST_F(PatchTrackerPose, DisagreeingAndFailedRefinementsMakeThePoseUnstable) {
    const TooN::SE3<float> start = tracker->currentPose;
    tracker->applyTemplateRefinement(true, moved(start, 0.2f), 2.5);
    EXPECT_TRUE(tracker->poseUnstable);
    EXPECT_EQ(start.get_translation()[0], tracker->currentPose.get_translation()[0]);
    EXPECT_TRUE(tracker->poseHistory.empty());

    // Stable again in the fourth frame of small changes after three stable ones.
    for (int i = 0; i < 3; ++i) {
        tracker->applyTemplateRefinement(true, start, 0.5);
        EXPECT_TRUE(tracker->poseUnstable) << i;
    }
    tracker->applyTemplateRefinement(true, start, 0.5);
    EXPECT_FALSE(tracker->poseUnstable);

    tracker->fineTracked = false;
    tracker->applyTemplateRefinement(false, start, 0.5);
    EXPECT_TRUE(tracker->poseUnstable);
    EXPECT_FALSE(tracker->fineTracked);  // a failed refinement marks nothing tracked
    tracker->applyTemplateRefinement(true, start, 0.5);
    EXPECT_TRUE(tracker->fineTracked);  // a successful one does, even after a rejected fine pose
}

// A frame in which neither point stage found the target stands on the refinement alone: it is
// tracked only at the pose the refinement reached, and only when that pose agreed with the
// prediction it started from. Reporting the prediction itself (no evidence of this frame) handed
// on frames 100 to 200 px off just before a loss, where a fast motion had turned back.
TEST_F(PatchTrackerPose, ARefinementAloneReportsOnlyThePoseItReached) {
    const TooN::SE3<float> predicted = tracker->currentPose;
    const TooN::SE3<float> reached = moved(predicted, 0.004f);
    tracker->coarseTracked = false;
    tracker->fineTracked = false;
    tracker->applyTemplateRefinement(true, reached, 0.5);
    EXPECT_TRUE(tracker->isTrackerActive());
    EXPECT_EQ(reached.get_translation()[0], tracker->currentPose.get_translation()[0]);
    EXPECT_EQ(reached.get_translation()[0], tracker->filteredPose.get_translation()[0]);

    tracker->coarseTracked = false;
    tracker->fineTracked = false;
    tracker->currentPose = predicted;
    tracker->applyTemplateRefinement(true, moved(predicted, 0.2f), 2.5);
    EXPECT_FALSE(tracker->isTrackerActive());
    EXPECT_TRUE(tracker->poseUnstable);
}

// camera matrix times target matrix is the reported pose, with and without the platform's pose.
TEST_F(PatchTrackerPose, TargetStateMatrices) {
    const auto matrix = [](const std::array<float, 16>& m) {
        TooN::Matrix<4, 4, float> out;
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) out(r, c) = m[static_cast<std::size_t>(4 * c + r)];
        return out;
    };
    const TooN::SE3<float> reported = tracker->currentPose * flatTargetTransform();
    const TooN::SE3<float> inPlatformWorld(TooN::SO3<float>(TooN::makeVector(0.1f, -0.3f, 0.2f)),
                                           TooN::makeVector(0.2f, 0.1f, -0.4f));
    for (const bool external : {false, true}) {
        KeyFrame f = keyFrameOf(greyImage(material().still.frames[0]), camera640());
        if (external) f.setExternalPose(inPlatformWorld);
        tracker->currentFrame = f;
        tracker->updateTargetState(f);
        const TargetState& s = tracker->getTargetState();
        const TooN::Matrix<4, 4, float> product = matrix(s.cameraMatrix) * matrix(s.targetMatrix);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(reported.get_rotation().get_matrix()(r, c), product(r, c), 1e-5);
            EXPECT_NEAR(reported.get_translation()[r], product(r, 3), 1e-5);
            EXPECT_EQ(0.0f, product(3, r));
        }
        EXPECT_EQ(1.0f, product(3, 3));
        EXPECT_TRUE(s.isTracked);
        EXPECT_EQ(1, s.quality);
        EXPECT_EQ(320, s.targetWidth);
        EXPECT_EQ("astronaut", s.targetName);
    }
    // The flat target's reported pose turns the target over and moves it by its plane's offset.
    EXPECT_NEAR(-1.0f, flatTargetTransform().get_rotation().get_matrix()(1, 1), 1e-7);
    EXPECT_EQ(1.0f, flatTargetTransform().get_translation()[2]);
}

TEST_F(PatchTrackerPose, BoundingBoxScaleAndQualityCode) {
    const norvaso::sdk::Rectangle<int> box = tracker->getBoundingBox();
    struct Case {
        float imageScale;
        float factor;
    };
    // A frame without a scale (0) is taken as unscaled instead of dividing by it.
    for (const Case c : {Case{1.0f, 1.0f}, Case{0.5f, 2.0f}, Case{0.0f, 1.0f}}) {
        frame->imageScaleFactors = TooN::makeVector(c.imageScale, 1.0f);
        tracker->updateTargetState(frame);
        const TargetState& s = tracker->getTargetState();
        EXPECT_EQ(static_cast<float>(static_cast<int>(c.factor * box.x)), s.boundingBox[0][0]) << c.imageScale;
        EXPECT_EQ(static_cast<float>(static_cast<int>(c.factor * box.x) + static_cast<int>(c.factor * box.width)),
                  s.boundingBox[1][0])
            << c.imageScale;
    }
    model->extended = true;
    tracker->updateTargetState(frame);
    EXPECT_EQ(-1, tracker->getTargetState().quality);
    model->extended = false;

    // An inactive tracker leaves the record as the last tracked frame wrote it.
    tracker->stopTracking();
    const TargetState before = tracker->getTargetState();
    tracker->currentPose = TooN::SE3<float>();
    tracker->updateTargetState(frame);
    EXPECT_EQ(before.targetMatrix, tracker->getTargetState().targetMatrix);
}

TEST_F(PatchTrackerPose, MetricScaleFromThePhysicalHeight) {
    model->physicalHeight = 250;
    frame.setExternalPose(TooN::SE3<float>());
    tracker->updateTargetState(frame);
    EXPECT_DOUBLE_EQ(0.25, tracker->metricScale);
    EXPECT_TRUE(tracker->targetInWorldKnown);
    EXPECT_EQ(0u, tracker->scaleEstimator.size());
    // The target's world position: the reported translation in metres.
    const TooN::Vector<3, float> t = (tracker->currentPose * flatTargetTransform()).get_translation();
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(0.25f * t[r], tracker->targetInWorld.get_translation()[r], 1e-6);
    model->physicalHeight = -1;
}

TEST_F(PatchTrackerPose, NoMetricScaleWithoutHeightFeedsOnlyTheEstimator) {
    frame.setExternalPose(TooN::SE3<float>());
    tracker->updateTargetState(frame);
    EXPECT_EQ(-1.0, tracker->metricScale);
    EXPECT_FALSE(tracker->targetInWorldKnown);
    EXPECT_EQ(1u, tracker->scaleEstimator.size());
}

// Input that is not a finite number is refused where it enters: a platform pose of NaN counts as
// no platform pose, a physical height of 0 as none (the scale is measured, never 0), a reported
// pose of NaN places nothing in the world, and a recognition result with a NaN pose starts no
// tracking. Whatever happens, the target state holds no NaN.
TEST_F(PatchTrackerPose, NonFiniteInputIsRefusedWhereItEnters) {
    const auto finite = [](const std::array<float, 16>& m) {
        return std::all_of(m.begin(), m.end(), [](float v) { return std::isfinite(v); });
    };
    const TooN::SE3<float> nanPose(TooN::SO3<float>(TooN::makeVector(NAN, 0.0f, 0.0f)), TooN::makeVector(0.0f, 0.0f, 1.0f));
    const TooN::SE3<float> nanTranslation(TooN::SO3<float>(), TooN::makeVector(0.0f, NAN, 1.0f));

    model->physicalHeight = 250;
    for (const TooN::SE3<float>& platform : {nanPose, nanTranslation}) {
        frame.setExternalPose(platform);
        tracker->updateTargetState(frame);
        EXPECT_EQ(-1.0, tracker->metricScale);
        EXPECT_FALSE(tracker->targetInWorldKnown);
        EXPECT_TRUE(finite(tracker->getTargetState().targetMatrix));
        EXPECT_TRUE(finite(tracker->getTargetState().cameraMatrix));
    }

    frame.setExternalPose(TooN::SE3<float>());
    const TooN::SE3<float> tracked = tracker->currentPose;
    tracker->currentPose = nanTranslation;
    tracker->updateTargetState(frame);
    EXPECT_FALSE(tracker->targetInWorldKnown);
    tracker->currentPose = tracked;

    model->physicalHeight = 0;
    tracker->updateTargetState(frame);
    EXPECT_EQ(-1.0, tracker->metricScale);
    EXPECT_EQ(1u, tracker->scaleEstimator.size());
    model->physicalHeight = -1;

    for (const TooN::SE3<float>& start : {nanPose, nanTranslation}) {
        Model2d fresh = material().model;
        auto nanStarted = startedTracker(fresh, start);
        EXPECT_FALSE(nanStarted->isTrackerActive());
        KeyFrame next = keyFrameOf(greyImage(material().still.frames[1]), camera640());
        EngineStandIn engine(*nanStarted);
        EXPECT_FALSE(engine.step(next));
        EXPECT_TRUE(finite(nanStarted->getTargetState().targetMatrix));
    }
}

// Id 37: outline 0xE5, found coarse points 0x25, found fine points 0x45; maskId 5.
TEST_F(PatchTrackerPose, TrackingMaskBytes) {
    Layer<unsigned char> mask(640, 480, nullptr, FrameColorSpaceGreyscale);
    TrackingPoint coarse, fine, missed;
    coarse.found = true;
    coarse.pixFound = TooN::makeVector(200.0f, 160.0f);
    fine.found = true;
    fine.pixFound = TooN::makeVector(420.0f, 320.0f);
    missed.pixFound = TooN::makeVector(330.0f, 220.0f);
    tracker->coarsePoints = {&coarse, &missed};
    tracker->finePoints = {&fine};
    tracker->drawTrackingMask(mask, 37);
    EXPECT_EQ(5, tracker->maskId);
    EXPECT_EQ(0x25, *mask.ptr(200, 160));
    EXPECT_EQ(0x45, *mask.ptr(420, 320));
    EXPECT_EQ(0xE5, *mask.ptr(330, 220));  // not found: the outline shows
    EXPECT_EQ(0, *mask.ptr(5, 5));
    EXPECT_GT(tracker->targetAreaInFrame, 60000.0f);

    // No points asked for: the outline only, no mark size derived from a division by 0.
    Layer<unsigned char> second(640, 480, nullptr, FrameColorSpaceGreyscale);
    tracker->coarsePointCount = 0;
    tracker->finePointCount = 0;
    tracker->drawTrackingMask(second, 2);
    EXPECT_EQ(0xE2, *second.ptr(200, 160));
    EXPECT_EQ(0xE2, *second.ptr(420, 320));

    Layer<unsigned char> empty(0, 0, nullptr, FrameColorSpaceGreyscale);
    tracker->drawTrackingMask(empty, 3);
    EXPECT_EQ(2, tracker->maskId);
}

TEST_F(PatchTrackerPose, TrackingScoresAndRegionConflict) {
    TrackingPoint inlier, outlier;
    inlier.isInlier = true;
    inlier.trackingCount = -3;
    inlier.trackingRegressionCount = 3;
    inlier.pixFound = TooN::makeVector(300.0f, 240.0f);
    outlier.trackingCount = 4;
    outlier.pixFound = TooN::makeVector(310.0f, 240.0f);
    tracker->coarsePoints = {&inlier, &outlier};
    tracker->finePoints.clear();
    Layer<unsigned char> mask(640, 480, nullptr, FrameColorSpaceGreyscale);
    tracker->drawTrackingMask(mask, 1);
    tracker->prepareForNextFrame(mask);
    EXPECT_FALSE(tracker->regionConflict);
    EXPECT_EQ(1, inlier.trackingCount);
    EXPECT_DOUBLE_EQ(0.025, inlier.scoreTrackingCount);
    EXPECT_EQ(-1, outlier.trackingCount);
    EXPECT_EQ(1, outlier.trackingRegressionCount);

    // Another tracker's outline under a point: no score changes this frame.
    *mask.ptr(300, 240) = 0xE0 | 7;
    tracker->prepareForNextFrame(mask);
    EXPECT_TRUE(tracker->regionConflict);
    EXPECT_EQ(1, inlier.trackingCount);

    // A corner outside the frame (here at x = -0.5 after a move to the left).
    Layer<unsigned char> clean(640, 480, nullptr, FrameColorSpaceGreyscale);
    tracker->currentPose = moved(tracker->currentPose, -0.6f);
    tracker->activeFrameRegion.clear();
    tracker->prepareForNextFrame(clean);
    EXPECT_TRUE(tracker->regionConflict);
    EXPECT_LT(tracker->activeFrameRegion[0][0], 0.0f);
    EXPECT_EQ(1, inlier.trackingCount);
}

// The grid step of the offset search from the target's area in the frame.
TEST(TargetOffsetGrid, StepFromTheArea) {
    EXPECT_EQ(3, targetOffsetGridStep(20000.0f));
    EXPECT_EQ(1, targetOffsetGridStep(2000.0f));
    EXPECT_EQ(1, targetOffsetGridStep(2561.0f));
}

// The target moved by (24, 16) pixels between two frames while the prediction stood still: the
// coarse points' predictions follow the measured level-3 shift.
TEST_F(PatchTrackerPose, TargetOffsetRecoveredOnARealLevel3Shift) {
    const Sequence& s = material().shift;
    KeyFrame previous = keyFrameOf(greyImage(s.frames[0]), camera640());
    KeyFrame current = keyFrameOf(greyImage(s.frames[1]), camera640());
    tracker->previousFrame = previous;
    tracker->currentFrame = current;
    tracker->previousPose = s.truth[0].pose;
    tracker->currentPose = s.truth[0].pose;
    tracker->activeFrameRegion.clear();
    tracker->updateActiveFrameRegion();
    std::vector<TrackingPoint> points(5);
    tracker->coarsePoints.clear();
    for (std::size_t i = 0; i < points.size(); ++i) {
        points[i].pixProjected = TooN::makeVector(200.0f + 50.0f * static_cast<float>(i), 240.0f);
        tracker->coarsePoints.push_back(&points[i]);
    }
    tracker->calculateTargetOffset();
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(200.0f + 50.0f * static_cast<float>(i) + 24.0f, points[i].pixProjected[0], 2.0f) << i;
        EXPECT_NEAR(240.0f + 16.0f, points[i].pixProjected[1], 2.0f) << i;
    }

    // No shift between a frame and itself: the predictions stay.
    tracker->previousFrame = current;
    tracker->previousPose = s.truth[1].pose;
    tracker->currentPose = s.truth[1].pose;
    const TooN::Vector<2, float> before = points[0].pixProjected;
    tracker->calculateTargetOffset();
    EXPECT_EQ(before, points[0].pixProjected);
}

}  // namespace
}  // namespace ostrel
