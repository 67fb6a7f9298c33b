// The patch tracker end to end on made camera sequences (testdata/tracking/make_sequence.py): a
// photograph seen by a moving camera over another photograph, each frame rendered by ImageMagick
// from a known pose. The tracker starts from the first frame's true pose, disturbed as a
// recognition result would be, and is driven as the engine service drives it.
#include <gtest/gtest.h>

#include <cstdio>

#include "vision/imagetracking/patch/patch_tracking_testing.h"

namespace ostrel {
namespace {

using namespace ostrel::testing;

class PatchTrackerSequence : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new norvaso::testing::TempDir();
        target_ = (*dir_ / "astronaut.png").string();
        ASSERT_EQ(0, norvaso::testing::runCommand("convert '" + skimage("astronaut.png") + "' -resize 320x240! '" +
                                                  target_ + "'"));
        model_ = new Model2d(photoModel(target_, "astronaut"));
        ASSERT_GT((*model_)->cornerPoints.size(), 50u);
    }
    static void TearDownTestSuite() {
        delete model_;
        delete dir_;
    }

    // A start pose a few pixels off the truth, as recognition gives it.
    static TooN::SE3<float> recognised(const TooN::SE3<float>& truth) {
        return TooN::SE3<float>::exp(TooN::makeVector(0.006f, -0.004f, 0.01f, 0.004f, -0.006f, 0.003f)) * truth;
    }

    struct Run {
        std::vector<bool> active;
        std::vector<double> error;  // NaN while lost
    };

    static Run track(const Sequence& s, bool lowPower = false) {
        auto tracker = startedTracker(*model_, recognised(s.truth[0].pose), lowPower);
        EngineStandIn engine(*tracker);
        const CameraModel_<float> camera = camera640();
        Run run;
        for (std::size_t i = 0; i < s.frames.size(); ++i) {
            KeyFrame frame = keyFrameOf(greyImage(s.frames[i]), camera);
            const bool active = engine.step(frame);
            run.active.push_back(active);
            run.error.push_back(active ? cornerError(*tracker, s.truth[i]) : std::nan(""));
            std::printf("frame %2zu %s error %.2f px, %.2f ms\n", i, active ? "tracked" : "lost   ", run.error.back(),
                        tracker->lastRunTime);
        }
        return run;
    }

    static double rms(const Run& run, std::size_t from, std::size_t to) {
        double sum = 0.0;
        std::size_t n = 0;
        for (std::size_t i = from; i < to && i < run.error.size(); ++i) {
            if (!run.active[i]) continue;
            sum += run.error[i] * run.error[i];
            ++n;
        }
        return n == 0 ? std::nan("") : std::sqrt(sum / static_cast<double>(n));
    }

    static inline norvaso::testing::TempDir* dir_ = nullptr;
    static inline std::string target_;
    static inline Model2d* model_ = nullptr;
};

TEST_F(PatchTrackerSequence, SmoothMotionIsTrackedWithinTwoPixels) {
    const Sequence s = makeSequence("smooth", target_, (*dir_ / "smooth").string());
    ASSERT_EQ(24u, s.frames.size());
    for (const bool lowPower : {false, true}) {
        const Run run = track(s, lowPower);
        for (std::size_t i = 0; i < run.active.size(); ++i) EXPECT_TRUE(run.active[i]) << i << " low power " << lowPower;
        EXPECT_LT(rms(run, 0, run.error.size()), 2.0) << "low power " << lowPower;
    }
}

TEST_F(PatchTrackerSequence, FastMotionIsTrackedWithinTwoPixels) {
    const Sequence s = makeSequence("fast", target_, (*dir_ / "fast").string());
    const Run run = track(s);
    for (std::size_t i = 0; i < run.active.size(); ++i) EXPECT_TRUE(run.active[i]) << i;
    EXPECT_LT(rms(run, 0, run.error.size()), 2.0);
}

TEST_F(PatchTrackerSequence, RecoversAfterPartialOcclusion) {
    const Sequence s = makeSequence("occlusion", target_, (*dir_ / "occlusion").string());
    const Run run = track(s);
    // Free again from frame 14: tracked, and back within two pixels a few frames later.
    for (std::size_t i = 16; i < run.active.size(); ++i) EXPECT_TRUE(run.active[i]) << i;
    EXPECT_LT(rms(run, 0, 8), 2.0);
    EXPECT_LT(rms(run, 16, run.error.size()), 2.0);
}

TEST_F(PatchTrackerSequence, LossIsReportedWhenTheTargetLeaves) {
    const Sequence s = makeSequence("leaving", target_, (*dir_ / "leaving").string());
    const Run run = track(s);
    // Tracked while most of the target is in the frame.
    std::size_t firstOut = s.truth.size();
    for (std::size_t i = 0; i < s.truth.size(); ++i) {
        if (s.truth[i].corners[0][0] > 640.0f) {
            firstOut = i;
            break;
        }
    }
    ASSERT_LT(firstOut, s.truth.size());
    for (std::size_t i = 0; i < s.truth.size(); ++i) {
        const float visibleWidth = 640.0f - s.truth[i].corners[0][0];
        if (visibleWidth > 0.6f * (s.truth[i].corners[1][0] - s.truth[i].corners[0][0])) {
            EXPECT_TRUE(run.active[i]) << i;
            EXPECT_LT(run.error[i], 2.0) << i;
        }
    }
    // Lost once the target has left, and lost for good.
    EXPECT_FALSE(run.active[firstOut]);
    EXPECT_FALSE(run.active.back());
}

}  // namespace
}  // namespace ostrel
