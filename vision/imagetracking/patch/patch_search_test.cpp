// Frame tracking of the patch tracker: the patch search rules, the stages' acceptance, the
// mirrored-pose test and the fall-back on the platform's pose.
#include <gtest/gtest.h>

#include "vision/base/correlation.h"
#include "vision/imagetracking/patch/patch_tracking_testing.h"
#include "vision/imagetracking/patch/pose_homography.h"

namespace ostrel {
namespace {

using namespace ostrel::testing;

class PatchSearch : public ::testing::Test {
protected:
    void SetUp() override {
        model = material().model;
        tracker = startedTracker(model, material().still.truth[0].pose);
        frame = keyFrameOf(greyImage(material().still.frames[0]), camera640());
        prepare(*tracker, frame);
        tracker->firstRun = false;
        tracker->frameCount = 20;
    }

    // Point i's patch: the a x a window of level `level` centred at its level position, with a
    // full mask.
    void cutPatch(std::size_t i, TrackingPoint& p, int level, int cx, int cy) {
        const Image<unsigned char>& image = frame.getLevel(level).im;
        const int a = tracker->patchSize;
        unsigned char* patch = tracker->patchBuffers[1].data() + i * static_cast<std::size_t>(a * a);
        for (int r = 0; r < a; ++r)
            for (int c = 0; c < a; ++c) patch[r * a + c] = *image.ptr(cx - a / 2 + c, cy - a / 2 + r);
        std::fill_n(p.patchBuffer.allocate(static_cast<std::size_t>(a * a)), a * a, 1);
        p.nearImageBorder = false;
    }

    Model2d model;
    std::unique_ptr<PatchTracker> tracker;
    KeyFrame frame;
};

// Patches cut from the frame itself are found where they were cut, on every level: the found
// position is the level position times the level's scale, with no half-level-pixel offset. Each
// single position carries the sub-pixel fit's error; their mean over 16 points per level does not.
TEST_F(PatchSearch, PatchesAreFoundWhereTheyWereCutOnEveryLevel) {
    constexpr int kPerLevel = 16;
    std::vector<TrackingPoint> points(4 * kPerLevel);
    std::vector<TrackingPoint*> list;
    std::vector<TooN::Vector<2, float>> cut;
    for (int l = 0; l < 4; ++l) {
        const int s = 1 << l;
        for (int k = 0; k < kPerLevel; ++k) {
            TrackingPoint& p = points[static_cast<std::size_t>(l * kPerLevel + k)];
            const int cx = (200 + 16 * (k % 4)) / s + k, cy = (180 + 20 * (k / 4)) / s + k % 3;
            p.sceneLevel = l;
            p.pixProjected = TooN::makeVector(static_cast<float>((cx - 1) * s), static_cast<float>((cy + 1) * s));
            cutPatch(list.size(), p, l, cx, cy);
            list.push_back(&p);
            cut.push_back(TooN::makeVector(static_cast<float>(cx * s), static_cast<float>(cy * s)));
        }
    }
    double meanScore = 0.0;
    EXPECT_TRUE(tracker->calcFlowWithPatches(list, tracker->patchSize, 3, meanScore, 1, false, true));
    EXPECT_NEAR(1.0, meanScore, 1e-6);
    for (int l = 0; l < 4; ++l) {
        const float s = static_cast<float>(1 << l);
        TooN::Vector<2, float> mean = TooN::Zeros;
        for (int k = 0; k < kPerLevel; ++k) {
            const std::size_t i = static_cast<std::size_t>(l * kPerLevel + k);
            ASSERT_TRUE(points[i].found) << l << " " << k;
            const TooN::Vector<2, float> error = points[i].pixFound - cut[i];
            EXPECT_LT(std::abs(error[0]), 0.5f * s) << l << " " << k;
            EXPECT_LT(std::abs(error[1]), 0.5f * s) << l << " " << k;
            mean += error / static_cast<float>(kPerLevel);
        }
        EXPECT_LT(std::abs(mean[0]), 0.15f * s) << "level " << l;
        EXPECT_LT(std::abs(mean[1]), 0.15f * s) << "level " << l;
    }
}

// Predictions that leave no room for the patch or the window are rejected: a prediction on the
// right border of its level passes the first test and fails the patch-fit test.
TEST_F(PatchSearch, RejectionRules) {
    struct Case {
        const char* what;
        float x, y;
        int level;
        bool valid;
    };
    const Case cases[] = {{"negative x", -0.5f, 100.0f, 0, false},
                          {"on the right border", 640.0f, 100.0f, 0, false},
                          {"patch reaches past the top", 100.0f, 3.0f, 0, false},
                          {"level 3, right border", 639.0f, 100.0f, 3, false},
                          {"inside", 320.0f, 240.0f, 1, true},
                          {"near the border, window clipped", 4.0f, 200.0f, 0, true}};
    for (const Case& c : cases) {
        TrackingPoint p;
        p.sceneLevel = c.level;
        p.pixProjected = TooN::makeVector(c.x, c.y);
        p.found = true;
        const int s = 1 << c.level;
        cutPatch(0, p, c.level, std::clamp(static_cast<int>(c.x) / s, 4, 635 / s), std::clamp(static_cast<int>(c.y) / s, 4, 475 / s));
        std::vector<TrackingPoint*> list = {&p};
        double meanScore = 0.0;
        tracker->firstRun = true;  // the result is then the share of valid windows that matched
        const bool matched = tracker->calcFlowWithPatches(list, tracker->patchSize, 3, meanScore, 1, false, true);
        EXPECT_EQ(c.valid, matched) << c.what;
        EXPECT_EQ(c.valid, p.found) << c.what;
        if (!c.valid) {
            EXPECT_EQ(-1.0f, p.pixFound[0]) << c.what;
        }
    }
}

// The coarse threshold eases from 0.88 to NCC_THRESHOLD_COARSE over the first ten frames:
// 0.88 at frame 0, 0.815 at frame 5, 0.75 from frame 10 on. A patch blended with another part
// of the picture until its best score lies between two of these shows where each applies.
TEST_F(PatchSearch, CoarseThresholdOverTheFirstFrames) {
    TrackingPoint p;
    p.sceneLevel = 0;
    p.pixProjected = TooN::makeVector(300.0f, 240.0f);
    const int a = tracker->patchSize, r = tracker->coarseRadius;
    const Image<unsigned char>& image = frame.getLevel(0).im;
    std::vector<unsigned char> own(static_cast<std::size_t>(a * a)), other(own.size());
    for (int y = 0; y < a; ++y) {
        for (int x = 0; x < a; ++x) {
            own[static_cast<std::size_t>(y * a + x)] = *image.ptr(300 - a / 2 + x, 240 - a / 2 + y);
            other[static_cast<std::size_t>(y * a + x)] = *image.ptr(200 - a / 2 + y, 180 - a / 2 + x);
        }
    }
    std::fill_n(p.patchBuffer.allocate(own.size()), own.size(), 1);
    unsigned char* patch = tracker->patchBuffers[1].data();
    const auto bestScoreWith = [&](double share) {
        for (std::size_t i = 0; i < own.size(); ++i)
            patch[i] = static_cast<unsigned char>((1.0 - share) * own[i] + share * other[i] + 0.5);
        double score = 0.0;
        xcorr_cn(patch, image.ptr(300 - r - a / 2, 240 - r - a / 2), image.stride, 2 * r + a, 2 * r + a, &score, a, false,
                 0.0, nullptr, true);
        return score;
    };
    struct Band {
        double low, high;
        std::vector<std::pair<int, bool>> foundAtFrame;
    };
    const Band bands[] = {{0.82, 0.87, {{0, false}, {5, true}, {12, true}}},
                          {0.76, 0.81, {{0, false}, {5, false}, {10, true}}}};
    for (const Band& band : bands) {
        double low = 0.0, high = 1.0, share = 0.5, score = 0.0;
        for (int i = 0; i < 40; ++i) {
            share = 0.5 * (low + high);
            score = bestScoreWith(share);
            if (score > 0.5 * (band.low + band.high)) low = share; else high = share;
        }
        ASSERT_GT(score, band.low);
        ASSERT_LT(score, band.high);
        for (const auto& [frameCount, found] : band.foundAtFrame) {
            tracker->frameCount = frameCount;
            std::vector<TrackingPoint*> list = {&p};
            double meanScore = 0.0;
            tracker->calcFlowWithPatches(list, a, r, meanScore, 1, false, true);
            EXPECT_EQ(found, p.found) << "score " << score << " frame " << frameCount;
            // The fine threshold (0.85) does not ease.
            tracker->calcFlowWithPatches(list, a, r, meanScore, 1, false, false);
            EXPECT_EQ(score >= 0.85, p.found) << "fine, score " << score << " frame " << frameCount;
        }
    }
}

// A first run with 20 % or fewer of the valid windows matched fails, whatever else.
TEST_F(PatchSearch, FirstRunNeedsMoreThanAFifthMatched) {
    std::vector<TrackingPoint> points(5);
    for (const int matchedCount : {1, 2}) {
        std::vector<TrackingPoint*> list;
        for (std::size_t i = 0; i < points.size(); ++i) {
            TrackingPoint& p = points[i];
            p.sceneLevel = 1;
            const int cx = 60 + 30 * static_cast<int>(i), cy = 120;
            p.pixProjected = TooN::makeVector(static_cast<float>(2 * cx), static_cast<float>(2 * cy));
            cutPatch(i, p, 1, cx, cy);
            if (static_cast<int>(i) >= matchedCount) {
                std::fill_n(tracker->patchBuffers[1].data() + i * 64, 64, 0);  // flat: never matches
                for (int k = 0; k < 64; k += 2) tracker->patchBuffers[1][i * 64 + static_cast<std::size_t>(k)] = 255;
            }
            list.push_back(&p);
        }
        tracker->firstRun = true;
        double meanScore = 0.0;
        EXPECT_EQ(matchedCount == 2, tracker->calcFlowWithPatches(list, 8, 2, meanScore, 1, false, true)) << matchedCount;
    }
}

// The coarse pose needs COARSE_MIN_INLIERS (8) inliers, an inlier ratio above 0.5 and a mean
// squared inlier error below COARSE_MAX_REPR_ERROR (1.5).
TEST_F(PatchSearch, CoarseAcceptanceBoundary) {
    struct Case {
        int inliers;
        double ratio;
        float mse;
        bool accepted;
    };
    const Case cases[] = {{8, 0.5, 0.1f, false}, {8, 0.51, 0.1f, true}, {7, 0.9, 0.1f, false},
                          {8, 0.9, 1.5f, false}, {8, 0.9, 1.49f, true}};
    for (const Case& c : cases) {
        tracker->config.MATCHING_ALGO_FINE = 0;
        auto estimator = std::make_unique<ScriptedEstimator>();
        estimator->script = {ScriptedEstimator::outcome(c.inliers, c.ratio, c.mse)};
        ScriptedEstimator* scripted = estimator.get();
        tracker->poseEstimator = std::move(estimator);
        prepare(*tracker, frame);
        tracker->trackPoints(frame, tracker->currentPose);
        EXPECT_EQ(1, scripted->calls);
        EXPECT_EQ(c.accepted, tracker->coarseTracked) << c.inliers << " " << c.ratio << " " << c.mse;
    }
}

// With the platform's pose and the target's place in its world known: one fall-back frame after
// a failure of an unstable pose, then a frame in which only the fine stage succeeds counts as
// lost and falls back once more, and the third failure in a row is lost.
TEST_F(PatchSearch, ExternalPoseFallbackSequence) {
    tracker->config.MATCHING_ALGO_FINE = 1;  // no template refinement: poseUnstable stays as set
    tracker->config.CALC_SECOND_POSE = false;
    auto estimator = std::make_unique<ScriptedEstimator>();
    ScriptedEstimator* scripted = estimator.get();
    tracker->poseEstimator = std::move(estimator);
    tracker->poseUnstable = true;
    tracker->targetInWorldKnown = true;
    tracker->metricScale = 0.5;
    tracker->targetInWorld = TooN::SE3<float>(TooN::SO3<float>(TooN::makeVector(0.2f, 0.0f, 0.1f)),
                                              TooN::makeVector(0.1f, 0.0f, 0.4f));
    const TooN::SE3<float> E(TooN::SO3<float>(TooN::makeVector(0.0f, 0.1f, 0.0f)), TooN::makeVector(0.0f, 0.05f, 0.2f));
    frame.setExternalPose(E);
    const TooN::SE3<float> Q(E.get_rotation() * tracker->targetInWorld.get_rotation(),
                             (E.get_rotation() * tracker->targetInWorld.get_translation() + E.get_translation()) / 0.5f);
    const TooN::SE3<float> expected = Q * flatTargetTransformInverse();

    const PoseResult fail = ScriptedEstimator::outcome(0, 0.0, 1e9f), good = ScriptedEstimator::outcome(40, 0.9, 0.2f);
    struct Step {
        PoseResult coarse, fine;
        bool active;
        int externalPoseFrames;
    };
    const Step steps[] = {{fail, fail, true, 1}, {fail, good, true, 2}, {fail, fail, false, 0}};
    for (const Step& step : steps) {
        scripted->script = {step.coarse, step.fine};
        scripted->used = 0;
        prepare(*tracker, frame);
        const bool active = tracker->trackPoints(frame, tracker->currentPose);
        EXPECT_EQ(step.active, active) << step.externalPoseFrames;
        EXPECT_EQ(step.externalPoseFrames, tracker->externalPoseFrames);
        if (step.active) {
            EXPECT_TRUE(tracker->coarseTracked);
            EXPECT_FALSE(tracker->fineTracked);
            for (int r = 0; r < 3; ++r) EXPECT_NEAR(expected.get_translation()[r], tracker->currentPose.get_translation()[r], 1e-5);
        }
    }
}

// The mirrored pose is taken only on the second consecutive frame in which it qualifies.
TEST_F(PatchSearch, SecondPoseTakenOnTheSecondQualifyingFrame) {
    auto estimator = std::make_unique<ScriptedEstimator>();
    ScriptedEstimator* scripted = estimator.get();
    tracker->poseEstimator = std::move(estimator);
    // A tilted pose whose rotation vector has x and y components outside [0.8, pi - 0.8].
    tracker->finePose = TooN::SE3<float>(TooN::SO3<float>(TooN::makeVector(0.3f, 0.25f, 0.0f)),
                                         TooN::makeVector(0.0f, 0.0f, 1.0f));
    std::vector<TrackingPoint> points(10);
    std::vector<TrackingPoint*> list;
    for (TrackingPoint& p : points) {
        p.found = true;
        list.push_back(&p);
    }
    const PoseResult first = ScriptedEstimator::outcome(10, 1.0, 1.0f);
    scripted->script = {ScriptedEstimator::outcome(10, 1.0, 0.2f)};
    bool update = true;
    tracker->lastOccludedFraction = 0.0f;
    tracker->calculateSecondPose(list, first, update);
    EXPECT_EQ(1, tracker->secondPoseCount);
    EXPECT_TRUE(update);
    EXPECT_EQ(tracker->finePose.get_translation(), tracker->currentPose.get_translation());
    tracker->calculateSecondPose(list, first, update);
    EXPECT_EQ(0, tracker->secondPoseCount);
    EXPECT_FALSE(update);
    EXPECT_TRUE(tracker->poseUnstable);
    // The candidate mirrors the rotation about the plane perpendicular to t.
    EXPECT_GT(std::abs(tracker->currentPose.get_rotation().ln()[0] - tracker->finePose.get_rotation().ln()[0]), 0.1f);

    // Not clearly better (e1 / e2 below 1.1): nothing changes and the count restarts.
    tracker->secondPoseCount = 1;
    scripted->script = {ScriptedEstimator::outcome(10, 1.0, 0.95f)};
    scripted->used = 0;
    update = true;
    tracker->calculateSecondPose(list, first, update);
    EXPECT_EQ(0, tracker->secondPoseCount);
    EXPECT_TRUE(update);
}

// A candidate that is not taken leaves the points as the fine pose judged them: its own estimate
// (which here marks only the first two points inliers) must not make a well tracked target's
// points misses. A fine pose facing the camera is kept without estimating the candidate at all.
TEST_F(PatchSearch, SecondPoseNotTakenKeepsThePointsFlags) {
    auto estimator = std::make_unique<ScriptedEstimator>();
    ScriptedEstimator* scripted = estimator.get();
    tracker->poseEstimator = std::move(estimator);
    std::vector<TrackingPoint> points(10);
    std::vector<TrackingPoint*> list;
    for (std::size_t i = 0; i < points.size(); ++i) {
        points[i].found = true;
        points[i].isInlier = i != 3;
        list.push_back(&points[i]);
    }
    const PoseResult first = ScriptedEstimator::outcome(9, 0.9, 1.0f);
    scripted->script = {ScriptedEstimator::outcome(2, 0.2, 5.0f)};
    tracker->secondPoseCount = 0;
    bool update = true;
    for (const TooN::Vector<3, float>& w : {TooN::makeVector(0.3f, 0.25f, 0.0f), TooN::makeVector(0.02f, 0.01f, 0.3f)}) {
        tracker->finePose = TooN::SE3<float>(TooN::SO3<float>(w), TooN::makeVector(0.0f, 0.0f, 1.0f));
        const int callsBefore = scripted->calls;
        tracker->calculateSecondPose(list, first, update);
        EXPECT_EQ(w[0] > 0.1f ? callsBefore + 1 : callsBefore, scripted->calls) << w;
        EXPECT_EQ(0, tracker->secondPoseCount);
        EXPECT_TRUE(update);
        EXPECT_EQ(tracker->finePose.get_translation(), tracker->currentPose.get_translation());
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_TRUE(points[i].found) << i;
            EXPECT_EQ(i != 3, points[i].isInlier) << i;
        }
    }
}

}  // namespace
}  // namespace ostrel
