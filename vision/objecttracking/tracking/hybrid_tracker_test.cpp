// The hybrid tracker's life cycle driven as the engine drives it, with scripted pose passes and
// verifications (the sequence rules), and its pose steps on the synthetic box (options, the
// refinement test, verification, scale and alignment, statistics).
#include "vision/objecttracking/tracking/hybrid_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gpu/gpu_error.h"
#include "vision/config/statistics/internal_stats.h"
#include "vision/objecttracking/fake_edge_model_renderer.h"
#include "vision/objecttracking/tracking/hybrid_tracker_testing.h"

namespace ostrel {
namespace {

using testing::BoxObjectMap;
using testing::ScriptedHybridTracker;

constexpr float kHybridTolerance = 1e-4f;

struct ScriptedRun {
    BoxObjectMap object;
    ScriptedHybridTracker tracker;

    explicit ScriptedRun(const std::string& name = "", int index = 3)
        : object(name), tracker(object.map, true, index, nullptr, nullptr) {
        tracker.init(640, 480, testing::boxCameraMetadata());
        tracker.scriptedPose = testing::boxPose();
    }
    void start(int type) {
        InitResult result = testing::startResult(type, testing::boxPose());
        tracker.initTracking(result);
    }
};

// The object stands still in the platform's world at `placement`; the camera moves around it.
TooN::SE3<float> hybridExternalPose(int frame) {
    return TooN::SE3<float>(TooN::SO3<float>(TooN::makeVector(0.0f, 0.02f * static_cast<float>(frame), 0.0f)),
                            TooN::makeVector(0.01f * static_cast<float>(frame), 0.0f, 0.1f));
}
const TooN::SE3<float> kHybridPlacement(TooN::SO3<float>(TooN::makeVector(0.3f, -0.2f, 0.1f)),
                                        TooN::makeVector(0.2f, -0.1f, 0.6f));

float hybridPoseDistance(const TooN::SE3<float>& a, const TooN::SE3<float>& b) {
    return TooN::norm((a * b.inverse()).ln());
}

TooN::SE3<float> hybridPoseOf(const std::array<float, 16>& m) {
    TooN::Matrix<3, 3, float> R;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) R(r, c) = m[static_cast<std::size_t>(4 * c + r)];
    return TooN::SE3<float>(TooN::SO3<float>(R), TooN::makeVector(m[12], m[13], m[14]));
}

TEST(HybridTracker, NameIndexAndRunBeforePreparation) {
    ScriptedRun r;
    EXPECT_EQ(r.tracker.getUniqueTargetName(), "hybrid_3");
    EXPECT_EQ(ScriptedRun("mug", 0).tracker.getUniqueTargetName(), "mug_0");
    KeyFrame frame = testing::blankFrame();
    EXPECT_FALSE(r.tracker.run(frame)) << "not started";
    EXPECT_FALSE(r.tracker.isTrackerActive());
    r.start(3);
    EXPECT_TRUE(r.tracker.isTrackerActive());
    EXPECT_TRUE(r.tracker.isFirstRun());
    EXPECT_EQ(r.tracker.getTargetState().quality, -1);
    // Not prepared: the active flag comes back and nothing is tracked.
    EXPECT_TRUE(r.tracker.run(frame));
    EXPECT_EQ(r.tracker.passes, 0);
    EXPECT_EQ(r.tracker.getTrackerTime(), 0.0);
    EXPECT_FALSE(r.tracker.isExtended());
}

TEST(HybridTracker, StartedFromARelocalisationItReportsAtOnceAndEndsAtTheFirstLoss) {
    ScriptedRun r;
    r.start(3);
    r.tracker.script(3, true);
    r.tracker.script(1, false);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(r.tracker.frame(testing::blankFrame())) << i;
        const TargetState& state = r.tracker.getTargetState();
        EXPECT_TRUE(state.isTracked);
        EXPECT_EQ(state.quality, 2);
        EXPECT_EQ(state.targetName, "hybrid");
        EXPECT_EQ(state.serialNumber, 3);
        EXPECT_LT(hybridPoseDistance(hybridPoseOf(state.targetMatrix), testing::boxPose()), kHybridTolerance);
        EXPECT_LT(hybridPoseDistance(hybridPoseOf(state.cameraMatrix), TooN::SE3<float>()), kHybridTolerance);
        EXPECT_FALSE(r.tracker.isFirstRun());
    }
    EXPECT_FALSE(r.tracker.frame(testing::blankFrame()));
    EXPECT_FALSE(r.tracker.isTrackerActive());
    EXPECT_FALSE(r.tracker.getTargetState().isTracked);
    EXPECT_EQ(r.tracker.getTargetState().quality, -1);
}

TEST(HybridTracker, AnExternalStartIsVerifiedBeforeItIsReportedAndRestartsAfterALoss) {
    struct Case {
        std::vector<bool> verifications;
        int reportedFrom;  // first reported frame (1-based)
    };
    // 1,0,1,0,0: fewer than 55 % passed, one more frame is verified (and passes: 1,0,1,0,0,1
    // keeps 0,1,0,0,1, still 40 %; then 1,0,0,1,1 is 60 %). 1,1,0,1,0 ends the phase.
    const Case cases[] = {{{true, false, true, false, false, true, true}, 8}, {{true, true, false, true, false}, 6}};
    for (const Case& c : cases) {
        ScriptedRun r;
        r.start(4);
        r.tracker.script(10, true);
        r.tracker.verifications.assign(c.verifications.begin(), c.verifications.end());
        for (int frame = 1; frame <= 9; ++frame) {
            ASSERT_TRUE(r.tracker.frame(testing::blankFrame()));
            EXPECT_EQ(r.tracker.getTargetState().isTracked, frame >= c.reportedFrom) << frame;
        }
    }

    // A loss keeps the tracker active; the next frame starts again at the start pose with a new
    // verification phase.
    ScriptedRun r;
    r.start(4);
    const TooN::SE3<float> start = testing::boxPose();
    r.tracker.script(2, true);
    r.tracker.script(1, false);
    r.tracker.verifications = {true, true, true};
    ASSERT_TRUE(r.tracker.frame(testing::blankFrame()));
    ASSERT_TRUE(r.tracker.frame(testing::blankFrame()));
    EXPECT_EQ(r.tracker.verificationCount, 2);
    EXPECT_TRUE(r.tracker.frame(testing::blankFrame())) << "stays active";
    EXPECT_EQ(r.tracker.verificationCount, 0);
    EXPECT_FALSE(r.tracker.getTargetState().isTracked);
    r.tracker.prepareForNextFrame(Layer<unsigned char>());
    EXPECT_TRUE(r.tracker.isFirstRun());
    EXPECT_LT(hybridPoseDistance(r.tracker.predictedPose, start), kHybridTolerance);
    // updateAlignmentPose moves the start.
    const TooN::SE3<float> moved = testing::perturbed(start, 5.0f, 0.02f);
    r.tracker.updateAlignmentPose(moved);
    KeyFrame lost = testing::blankFrame();
    r.tracker.run(lost);
    r.tracker.prepareForNextFrame(Layer<unsigned char>());
    EXPECT_LT(hybridPoseDistance(r.tracker.predictedPose, moved), kHybridTolerance);
}

TEST(HybridTracker, WithAPlatformPoseSixTrackedFramesCarryFiveLostOnes) {
    ScriptedRun r;
    r.object.map.physicalSize = 1.0;  // metric
    r.start(3);
    r.tracker.script(6, true);
    r.tracker.script(6, false);
    for (int frame = 0; frame < 6; ++frame) {
        const TooN::SE3<float> external = hybridExternalPose(frame);
        r.tracker.scriptedPoses.push_back(external * kHybridPlacement);
    }
    for (int frame = 0; frame < 12; ++frame) {
        const TooN::SE3<float> external = hybridExternalPose(frame);
        const bool active = r.tracker.frame(testing::blankFrame(&external));
        const TargetState& state = r.tracker.getTargetState();
        if (frame < 11) {
            ASSERT_TRUE(active) << frame;
            ASSERT_TRUE(state.isTracked) << frame;
            // The object in the platform's world, and the camera in it.
            EXPECT_LT(hybridPoseDistance(hybridPoseOf(state.targetMatrix), kHybridPlacement), 1e-3f) << frame;
            EXPECT_LT(hybridPoseDistance(hybridPoseOf(state.cameraMatrix), external), kHybridTolerance) << frame;
        } else {
            EXPECT_FALSE(active);
            EXPECT_FALSE(state.isTracked);
        }
        if (frame == 5) {
            EXPECT_TRUE(r.tracker.alignmentValid);
            EXPECT_LT(hybridPoseDistance(r.tracker.alignment, kHybridPlacement), 1e-3f);
        }
    }
}

TEST(HybridTracker, AStoredMapScaleThatIsNoLengthGivesNoPlatformFallback) {
    // The platform's camera stands still: the scale estimator has no baseline and never trusts a
    // scale, so only the stored one could place the object.
    const TooN::SE3<float> external = hybridExternalPose(0);
    for (const double scale : {1.0, 0.0, -5.0, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(scale);
        ScriptedRun r;
        r.object.map.physicalSize = scale;
        r.start(3);
        r.tracker.scriptedPose = external * kHybridPlacement;
        r.tracker.script(8, true);
        r.tracker.script(1, false);
        for (int frame = 0; frame < 9; ++frame) r.tracker.frame(testing::blankFrame(&external));
        const bool metric = scale == 1.0;
        EXPECT_EQ(r.tracker.alignmentValid, metric);
        EXPECT_EQ(r.tracker.isTrackerActive(), metric);
        EXPECT_EQ(r.tracker.getTargetState().isTracked, metric);
        if (metric) {
            EXPECT_LT(hybridPoseDistance(r.tracker.currentPose, external * kHybridPlacement), 1e-3f);
        }
    }
}

TEST(HybridTracker, WhereTheMapExpectsTextureAPoseNeedsFeatureInliers) {
    struct Case {
        const char* what;
        bool firstRun;
        int selected, found, inliers;
        int edges, edgeInliers;
        bool supported;
    };
    // Inliers count among the points found: a point not found keeps the inlier flag of the last
    // frame. Below a share of the selection, edges that fit strongly carry the pose, or points
    // found that fit with edges that fit well.
    const Case cases[] = {
        {"no texture expected", false, 0, 0, 0, 0, 0, true},
        {"19 looked for: edges alone", false, 19, 0, 0, 0, 0, true},
        {"9 inliers, edges all fit", false, 20, 9, 9, 100, 100, true},
        {"a board over a dark texture: 3 inliers, edges fit", false, 500, 3, 3, 200, 172, true},
        {"2 inliers, edges all fit", false, 500, 2, 2, 100, 100, false},
        {"9 inliers, edges fit well but not strongly", false, 500, 9, 9, 100, 84, false},
        {"10 inliers of 20", false, 20, 10, 10, 0, 0, true},
        {"a fifth of the selection", false, 500, 100, 100, 100, 0, true},
        {"just under a fifth, half the found points fit", false, 500, 198, 99, 100, 84, false},
        {"just under a fifth, strong edges", false, 500, 198, 99, 100, 85, true},
        {"partly hidden: the points found fit, edges fit well", false, 500, 18, 17, 201, 170, true},
        {"the points found fit, edges fit as behind a board", false, 500, 18, 17, 200, 149, false},
        {"edges fit well, too few of the points found", false, 500, 47, 28, 203, 169, false},
        {"a dark texture: few inliers, edges fit", false, 500, 86, 86, 186, 174, true},
        {"a board in front: edges fit a third less", false, 500, 60, 60, 136, 92, false},
        {"strong edges, too few of them", false, 500, 50, 50, 19, 19, false},
        {"hidden: stale inlier flags of points not found", false, 500, 3, 150, 136, 93, false},
        {"a first run: a twentieth of every candidate", true, 3000, 150, 150, 100, 0, true},
        {"a first run below it, weak edges", true, 3000, 149, 149, 100, 60, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedRun r;
        r.tracker.firstRun = c.firstRun;
        for (int i = 0; i < c.selected; ++i) {
            r.tracker.frameFeaturePoints.push_back(std::make_shared<SDTrackingPoint>());
            r.tracker.frameFeaturePoints.back()->found = i < c.found;
            r.tracker.frameFeaturePoints.back()->isInlier = i < c.inliers;
        }
        for (int i = 0; i < c.edges; ++i) {
            r.tracker.frameEdgePoints.push_back(std::make_shared<EdgeTrackingPoint>());
            r.tracker.frameEdgePoints.back()->found = true;
            r.tracker.frameEdgePoints.back()->isInlier = i < c.edgeInliers;
        }
        EXPECT_EQ(r.tracker.featureSupported(), c.supported);
    }
}

// Features found on one small part of the object (the rest out of the picture) let the pose turn
// about them: the far corners of the mesh's box are then not determined, however well the points
// fit. Spread over the object, the same number of points with the same noise pin every corner.
TEST(HybridTracker, FeaturesOnOnePartOfTheObjectLeaveItsFarCornersUndetermined) {
    struct Case {
        const char* what;
        float spread;  // the share of the box's extent the points cover, from its minimum corner
        bool flat;     // all on the face at its smallest z
        int points;
        float atMost, atLeast;  // the corners' uncertainty, pixels
    };
    const Case cases[] = {
        {"over the whole box", 1.0f, false, 60, 2.0f, 0.0f},
        {"over one face", 1.0f, true, 60, 2.0f, 0.0f},
        {"on a twenty-fifth of one face", 0.04f, true, 60, std::numeric_limits<float>::infinity(),
         HybridTracker::kMaximumCornerUncertaintyPixels},
        {"too few to determine anything", 1.0f, false, 6, std::numeric_limits<float>::infinity(),
         std::numeric_limits<float>::infinity()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedRun r;
        r.start(3);
        const CameraModel_<float> camera = testing::boxCamera();
        r.tracker.currentPose = testing::boxPose();
        const MeshScale& s = r.tracker.objectScale;
        for (int i = 0; i < c.points; ++i) {
            auto point = std::make_shared<SDTrackingPoint>();
            const float u = static_cast<float>((i * 7) % 10) / 9.0f, v = static_cast<float>((i * 3) % 8) / 7.0f,
                        w = c.flat ? 0.0f : static_cast<float>(i % 5) / 4.0f;
            point->worldPos = TooN::makeVector(s.xMin + c.spread * u * (s.xMax - s.xMin),
                                               s.yMin + c.spread * v * (s.yMax - s.yMin),
                                               s.zMin + c.spread * w * (s.zMax - s.zMin));
            ASSERT_TRUE(point->projectPoint(r.tracker.currentPose, camera));
            // A pixel of noise, as found positions have.
            point->pixFound = point->pixProjected + TooN::makeVector(i % 2 ? 1.0f : -1.0f, i % 3 ? -1.0f : 1.0f);
            point->found = true;
            point->isInlier = true;
            r.tracker.frameFeaturePoints.push_back(point);
        }
        const float uncertainty = r.tracker.featureCornerUncertainty(camera);
        EXPECT_LE(uncertainty, c.atMost);
        EXPECT_GE(uncertainty, c.atLeast);
    }
}

TEST(HybridTracker, StrictnessSetsTheValidationOfBothPasses) {
    struct Case {
        float strictness;
        float ratio, factor;
    };
    const Case cases[] = {{1.0f, 0.5f, 0.25f}, {3.0f, 1.0f, 0.125f}, {0.1f, 0.25f, 0.5f}, {1.5f, 0.75f, 0.25f / 1.5f}};
    for (const Case& c : cases) {
        ScriptedRun r;
        r.tracker.configuration.MODEL_BASED_ABORT_STRICTNESS = c.strictness;
        for (const bool coarse : {true, false}) {
            const auto o = r.tracker.firstOptimizationOptions(coarse, 4.0f);
            EXPECT_FLOAT_EQ(o.minimumEdgeInlierRatio, c.ratio) << c.strictness;
            EXPECT_FLOAT_EQ(o.inlierCostFactor, c.factor) << c.strictness;
            EXPECT_FALSE(o.gridCheck);
        }
    }
    // A lost frame before makes the coarse pass stricter; a verification frame the fine one.
    ScriptedRun r;
    r.tracker.fallbackCounter = 1;
    EXPECT_FLOAT_EQ(r.tracker.firstOptimizationOptions(true, 4.0f).minimumEdgeInlierRatio, 0.55f);
    EXPECT_FLOAT_EQ(r.tracker.firstOptimizationOptions(false, 4.0f).minimumEdgeInlierRatio, 0.5f);
    r.tracker.externalInitialization = true;
    for (const int count : {0, 1, 4, 5}) {
        r.tracker.verificationCount = count;
        const auto fine = r.tracker.firstOptimizationOptions(false, 4.0f);
        const bool verifying = count >= 1 && count <= 4;
        EXPECT_FLOAT_EQ(fine.minimumEdgeInlierRatio, verifying ? 0.65f : 0.5f) << count;
        EXPECT_EQ(fine.gridCheck, verifying) << count;
    }
}

TEST(HybridTracker, CoarseSigmasGrowByTheMatchImagesLevelRatio) {
    ScriptedRun r;
    const GradientMatchImage halfWidth({{640, 480}, {320, 240}});
    const float g = HybridTracker::levelRatioOf(halfWidth);
    EXPECT_FLOAT_EQ(g, 2.0f);
    EXPECT_FLOAT_EQ(HybridTracker::levelRatioOf(GradientMatchImage({{640, 480}, {0, 0}})), 0.0f);
    const auto coarse = r.tracker.firstOptimizationOptions(true, g);
    EXPECT_FLOAT_EQ(coarse.featureSigmaStart, 2.0f + 11.982f);
    EXPECT_FLOAT_EQ(coarse.featureSigmaEnd, 2.0f + 5.991f);
    EXPECT_FLOAT_EQ(coarse.edgeSigmaStart, 2.0f + 12.2f);
    EXPECT_FLOAT_EQ(coarse.edgeSigmaEnd, 2.0f + 6.1f);
    EXPECT_EQ(coarse.edgeMatchingLevel, 1);
    const auto fine = r.tracker.firstOptimizationOptions(false, g);
    EXPECT_FLOAT_EQ(fine.featureSigmaStart, 11.982f);
    EXPECT_FLOAT_EQ(fine.featureSigmaEnd, 5.991f);
    EXPECT_EQ(fine.edgeMatchingLevel, 0);
    EXPECT_EQ(fine.featureEstimator, EstimatorTukey);
    EXPECT_FLOAT_EQ(fine.orientationWeight, 480.0f);
    EXPECT_EQ(fine.minimumCount, 16);
    EXPECT_FLOAT_EQ(fine.maximumDistance, -1.0f * r.tracker.objectScale.bSphereRadius);
}

TEST(HybridTracker, APredictionIsMovedOntoTheFollowedPointsEarlyOrWhenTheyDisagreeWithIt) {
    struct Case {
        int history;
        float disagreement;
        bool wanted;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c : {Case{0, 0.0f, true}, Case{1, 0.5f, true}, Case{2, 0.5f, false}, Case{2, 2.0f, false},
                          Case{2, 2.01f, true}, Case{9, 37.0f, true}, Case{9, nan, false}, Case{1, nan, true}}) {
        EXPECT_EQ(HybridTracker::predictionShiftWanted(c.history, c.disagreement), c.wanted)
            << c.history << " " << c.disagreement;
    }
}

// Points on the object seen after a turn of the camera; the prediction is the pose before it.
struct TurnedPrediction {
    ScriptedRun r;
    TooN::SE3<float> truth;

    TurnedPrediction(float turnRadians, int history) {
        const TooN::SE3<float> predicted = testing::boxPose();
        truth = TooN::SE3<float>(TooN::SO3<float>(TooN::makeVector(0.2f * turnRadians, turnRadians, 0.0f)),
                                 TooN::makeVector(0.0f, 0.0f, 0.0f)) *
                predicted;
        r.tracker.objectScale.bSphereCenter = TooN::makeVector(0.0f, 0.0f, 0.0f);
        r.tracker.objectScale.bSphereRadius = 0.05f;
        r.tracker.motionModel.historyCount = history;
        r.tracker.currentPose = predicted;
        const CameraModel_<float> camera = testing::boxCamera();
        for (int i = 0; i < 16; ++i) {
            auto point = std::make_shared<SDTrackingPoint>();
            point->worldPos = TooN::makeVector(0.01f * static_cast<float>(i % 4 - 2), 0.01f * static_cast<float>(i / 4 - 2),
                                               0.005f * static_cast<float>(i % 3));
            EXPECT_TRUE(point->projectPoint(truth, camera));
            point->pixFound = point->pixProjected;
            point->found = true;
            r.tracker.frameFeaturePoints.push_back(point);
        }
    }
    TooN::Vector<2, float> centreIn(const TooN::SE3<float>& pose) const {
        SDTrackingPoint centre;
        centre.worldPos = r.tracker.objectScale.bSphereCenter;
        EXPECT_TRUE(centre.projectPoint(pose, testing::boxCamera()));
        return centre.pixProjected;
    }
};

TEST(HybridTracker, AMovedPredictionIsTurnedOntoTheObjectsImageAndAnAgreeingOneStays) {
    {
        // A swing of 30 px the motion model did not foresee: the prediction turns with the camera.
        TurnedPrediction t(0.06f, 5);
        ASSERT_GT(TooN::norm(t.centreIn(t.truth) - t.centreIn(t.r.tracker.currentPose)), 25.0f);
        t.r.tracker.shiftPredictionByFoundPoints(testing::boxCamera());
        EXPECT_LT(TooN::norm(t.centreIn(t.truth) - t.centreIn(t.r.tracker.currentPose)), 0.5f);
        // Turned, not moved sideways: the side the object is seen from stays the truth's.
        EXPECT_LT(TooN::norm((t.r.tracker.currentPose * t.truth.inverse()).ln()), 0.005f);
    }
    {
        // A pixel off with a learnt motion: KLT noise, the model's prediction stays.
        TurnedPrediction t(0.002f, 5);
        const TooN::SE3<float> before = t.r.tracker.currentPose;
        t.r.tracker.shiftPredictionByFoundPoints(testing::boxCamera());
        EXPECT_EQ(TooN::norm(t.r.tracker.currentPose.ln() - before.ln()), 0.0f);
    }
    {
        // The same pixel on the first frame after a start: moved.
        TurnedPrediction t(0.002f, 0);
        t.r.tracker.shiftPredictionByFoundPoints(testing::boxCamera());
        EXPECT_LT(TooN::norm(t.centreIn(t.truth) - t.centreIn(t.r.tracker.currentPose)), 0.05f);
    }
}

TEST(HybridTracker, ARefinementThatMovesThePoseTooFarIsDiscarded) {
    const TooN::SE3<float> current(TooN::SO3<float>(), TooN::makeVector(0.0f, 0.0f, 1.0f));
    for (const auto& [shift, kept] : {std::pair{0.09f, true}, std::pair{-0.099f, true}, std::pair{0.101f, false},
                                      std::pair{-0.2f, false}}) {
        const TooN::SE3<float> refined(TooN::SO3<float>(), TooN::makeVector(0.0f, shift, 1.0f));
        EXPECT_EQ(HybridTracker::refinementAccepted(current, refined), kept) << shift;
    }
    // A turn counts in radians.
    const TooN::SE3<float> turned(TooN::SO3<float>(TooN::makeVector(0.0f, 0.0f, 0.11f)), current.get_translation());
    EXPECT_FALSE(HybridTracker::refinementAccepted(current, turned));

    // On the box the refinement starts from the fine pass's inliers at the scale reached.
    ScriptedRun r;
    r.tracker.sigmaLimit = 7.0f;
    const auto o = r.tracker.refinementOptions();
    EXPECT_FLOAT_EQ(o.featureSigmaStart, 6.0f);
    EXPECT_FLOAT_EQ(o.featureSigmaEnd, 2.0f);
    EXPECT_EQ(o.rematchSteps, -1);
    EXPECT_TRUE(o.useInertia);
    EXPECT_FALSE(o.validate);
}

// The verification's frame: features at the projections of the first `good` points with their
// descriptors, and `near` more 5 pixels beside the projections of the next points (matched, not
// good).
KeyFrame hybridVerificationFrame(const std::vector<std::vector<unsigned char>>& descriptors, int good, int near) {
    KeyFrame frame = testing::blankFrame();
    for (int i = 0; i < good + near; ++i) {
        const float u = 40.0f + 560.0f * static_cast<float>(i % 25) / 24.0f + (i < good ? 0.0f : 5.0f);
        const float v = 40.0f + 400.0f * static_cast<float>(i / 25) / 24.0f;
        auto feature = std::make_shared<FeaturePoint>(32);
        feature->descriptor = descriptors[static_cast<std::size_t>(i)];
        feature->descriptorSize = 32;
        feature->coordsPixel = TooN::makeVector(u, v);
        frame->featurePoints.push_back(feature);
    }
    return frame;
}

TEST(HybridTracker, VerificationNeedsEnoughPointsToJudgeAndThenGoodMatches) {
    const TooN::SE3<float> pose = testing::boxPose();
    struct Case {
        int points, good, near;
        bool verified;
    };
    const Case cases[] = {
        {299, 0, 0, true},   // too few to judge
        {300, 0, 0, false},  // nothing matches
        {300, 5, 0, false},  // not more than 5 good
        {300, 6, 0, true},   {300, 6, 60, false},  // 6 of 66: below 0.1
        {300, 7, 50, true},  // 7 of 57
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.points) + " " + std::to_string(c.good) + " " + std::to_string(c.near));
        BoxObjectMap object;
        const auto descriptors = object.addMeasuredPoints(pose, c.points, 0.55f);
        HybridTracker tracker(object.map, true, 0, nullptr, nullptr);
        tracker.init(640, 480, testing::boxCameraMetadata());
        InitResult result = testing::startResult(4, pose);
        tracker.initTracking(result);
        KeyFrame frame = hybridVerificationFrame(descriptors, c.good, c.near);
        EXPECT_EQ(tracker.verifyPoseWithFeatures(frame, pose), c.verified);
    }
    // A key frame seen from behind, or from far aside, gives no candidates.
    BoxObjectMap object;
    object.addMeasuredPoints(TooN::SE3<float>(TooN::SO3<float>(TooN::makeVector(0.0f, 3.1f, 0.0f)), pose.get_translation()),
                             300, 0.55f);
    HybridTracker tracker(object.map, true, 0, nullptr, nullptr);
    InitResult result = testing::startResult(4, pose);
    tracker.initTracking(result);
    KeyFrame frame = testing::blankFrame();
    EXPECT_TRUE(tracker.verifyPoseWithFeatures(frame, pose));
}

TEST(HybridTracker, TheMapScaleTakesAnEstimateOnlyBeyondFivePercent) {
    for (const auto& [estimate, expected] : {std::pair{1.04, 1.0}, std::pair{0.96, 1.0}, std::pair{1.06, 1.06},
                                             std::pair{-1.0, 1.0}}) {
        ScriptedRun r;
        r.object.map.physicalSize = 1.0;
        r.start(3);
        r.tracker.estimatedScale = estimate;
        const TooN::SE3<float> external = hybridExternalPose(0);
        KeyFrame frame = testing::blankFrame(&external);
        r.tracker.updateScaleAndTargetPose(frame);
        EXPECT_DOUBLE_EQ(r.tracker.mapScale, expected) << estimate;
    }
    // Without a stored scale an estimate is taken as it is.
    ScriptedRun r;
    r.start(3);
    r.tracker.estimatedScale = 2.5;
    const TooN::SE3<float> external = hybridExternalPose(0);
    KeyFrame frame = testing::blankFrame(&external);
    r.tracker.updateScaleAndTargetPose(frame);
    EXPECT_DOUBLE_EQ(r.tracker.mapScale, 2.5);
}

TEST(HybridTracker, TheAlignmentStaysWhileTheMeanPlacementIsWithinTolerance) {
    for (const auto& [offset, replaced] : {std::pair{0.01f, false}, std::pair{0.05f, true}}) {
        ScriptedRun r;
        r.object.map.physicalSize = 1.0;
        r.start(3);
        r.tracker.bothPassesTracked = true;
        const TooN::SE3<float> stored(TooN::SO3<float>(TooN::makeVector(0.0f, 0.0f, offset)) *
                                          kHybridPlacement.get_rotation(),
                                      kHybridPlacement.get_translation());
        r.tracker.alignment = stored;
        r.tracker.alignmentValid = true;
        const TooN::SE3<float> external = hybridExternalPose(2);
        r.tracker.currentPose = external * kHybridPlacement;
        KeyFrame frame = testing::blankFrame(&external);
        r.tracker.updateScaleAndTargetPose(frame);
        EXPECT_EQ(r.tracker.alignmentHistory.size(), 1u);
        const TooN::SE3<float> expected = replaced ? kHybridPlacement : stored;
        EXPECT_LT(hybridPoseDistance(r.tracker.alignment, expected), 1e-4f) << offset;
    }
}

TEST(HybridTracker, AStoredSphereRadiusThatIsNoLengthIsComputedFromTheMesh) {
    for (const float radius : {std::numeric_limits<float>::quiet_NaN(), 0.0f, -1.0f,
                               std::numeric_limits<float>::infinity()}) {
        ScriptedRun r;
        const float computed = r.tracker.edgeModel->mesh->meshScale.bSphereRadius;
        r.tracker.edgeModel->mesh->meshScale.bSphereRadius = radius;
        r.tracker.configuration.MODEL_BASED_MAX_TRACKING_DISTANCE = 3.0f;
        r.start(3);
        EXPECT_FLOAT_EQ(r.tracker.objectScale.bSphereRadius, computed) << radius;
        EXPECT_FLOAT_EQ(r.tracker.firstOptimizationOptions(true, 4.0f).maximumDistance, 3.0f * computed) << radius;
        // Verification divides by it, too.
        KeyFrame frame = testing::blankFrame();
        EXPECT_TRUE(r.tracker.HybridTracker::verifyPoseWithFeatures(frame, testing::boxPose()));
    }
}

TEST(HybridTracker, AMapWithoutEdgeModelOrWithAHostileMeshAndNegativeSizesDoNotBreakIt) {
    // Without an edge model only feature points are tracked.
    BoxObjectMap bare;
    bare.map.edgeModel.reset();
    ScriptedHybridTracker plain(bare.map, true, 1, nullptr, nullptr);
    plain.init(-640, -480, testing::boxCameraMetadata());
    plain.init(640, 480, testing::boxCameraMetadata());
    InitResult result = testing::startResult(3, testing::boxPose());
    plain.initTracking(result);
    plain.scriptedPose = testing::boxPose();
    plain.script(1, true);
    EXPECT_TRUE(plain.frame(testing::blankFrame()));
    EXPECT_TRUE(plain.frameEdgePoints.empty());
    InternalStats stats;
    plain.updateInternalStats(stats);
    EXPECT_EQ(stats.frameData.size(), 1u);

    // A stored mesh whose vertices are not numbers: no length to divide by, no crash.
    ScriptedRun r;
    for (Vertex& v : r.tracker.edgeModel->mesh->vertices) v.position[0] = std::numeric_limits<float>::quiet_NaN();
    r.tracker.edgeModel->mesh->meshScale.bSphereRadius = std::numeric_limits<float>::quiet_NaN();
    r.start(4);
    KeyFrame frame = testing::blankFrame();
    EXPECT_TRUE(r.tracker.HybridTracker::verifyPoseWithFeatures(frame, testing::boxPose()));
    r.tracker.script(2, true);
    r.tracker.verifications = {true, true};
    EXPECT_TRUE(r.tracker.frame(testing::blankFrame()));
}

// A renderer that got no GPU context would show no model edge: the tracker says so at init and
// reports every frame lost, even where its passes would have succeeded.
TEST(HybridTracker, AnEdgeRendererWithoutAContextIsAnErrorAndEveryFrameIsLost) {
    struct NoContextRenderer : testing::FakeEdgeModelRenderer {
        bool systemReady() const override { return false; }
    };
    setEdgeModelRendererFactory([] { return std::make_shared<NoContextRenderer>(); });
    ScriptedRun r;
    setEdgeModelRendererFactory(nullptr);
    EXPECT_FALSE(r.tracker.gpuStatus().success);
    EXPECT_EQ(r.tracker.gpuStatus().error.getDomain(), norvaso::gpu::kGpuErrorDomain);
    EXPECT_EQ(r.tracker.gpuStatus().error.getCode(), static_cast<int>(norvaso::gpu::GpuErrorCode::ContextCreation));
    r.start(3);
    r.tracker.script(2, true);
    EXPECT_FALSE(r.tracker.frame(testing::blankFrame()));
    EXPECT_FALSE(r.tracker.getTargetState().isTracked);

    ScriptedRun drawing;
    EXPECT_TRUE(drawing.tracker.gpuStatus().success);
}

TEST(HybridTracker, StatisticsOfAScriptedRun) {
    ScriptedRun r("", 3);
    r.start(3);
    r.tracker.script(1, true);
    r.tracker.script(1, false);
    InternalStats stats;
    stats.frameData.emplace_back();
    ASSERT_TRUE(r.tracker.frame(testing::blankFrame()));
    r.tracker.updateInternalStats(stats);
    ASSERT_EQ(stats.frameData.back().targetsHybrid.size(), 1u);
    const stats::TargetStats_Hybrid& record = stats.frameData.back().targetsHybrid.back();
    EXPECT_EQ(record.idString, "hybrid_3");
    EXPECT_EQ(record.uniqueID, 3);
    EXPECT_EQ(record.curValid, 1);
    ASSERT_EQ(record.curPose.size(), 7u);
    const TooN::Vector<3, float> t = testing::boxPose().get_translation();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(record.curPose[static_cast<std::size_t>(i)], t[i], 1e-6);
    double norm = 0;
    for (int i = 3; i < 7; ++i) norm += record.curPose[static_cast<std::size_t>(i)] * record.curPose[static_cast<std::size_t>(i)];
    EXPECT_NEAR(norm, 1.0, 1e-6);
    EXPECT_EQ(record.curAttemptedEdge, static_cast<int>(r.tracker.frameEdgePoints.size()));
    EXPECT_EQ(record.curAttempted, record.curAttemptedFeature + record.curAttemptedEdge);
    EXPECT_EQ(record.curTrackerRuntime, 0.0);
    EXPECT_EQ(stats::FrameDataEntry::_userMessage, "Tracking inl:0 FPts, 0 EPts");
    EXPECT_EQ(stats::TargetStats::trackPoints("hybrid_33").size(),
              r.tracker.frameFeaturePoints.size() + r.tracker.frameEdgePoints.size());
    // The mesh is recorded once under the map's name, and the map inspected once.
    int entry = -1;
    EXPECT_TRUE(stats.findRefInfoEntry("hybrid", entry));
    EXPECT_EQ(stats.pointCloudEvolution.size(), 1u);

    EXPECT_FALSE(r.tracker.frame(testing::blankFrame()));
    stats.frameData.emplace_back();
    r.tracker.updateInternalStats(stats);
    EXPECT_EQ(stats::FrameDataEntry::_userMessage, "Target lost.\n");
    EXPECT_EQ(stats.frameData.back().targetsHybrid.back().curValid, 0);
    EXPECT_EQ(stats.pointCloudEvolution.size(), 1u);
    EXPECT_TRUE(std::isnan(stats::TargetStats_Hybrid("x", 0).curSigmaBegin));
}

}  // namespace
}  // namespace ostrel
