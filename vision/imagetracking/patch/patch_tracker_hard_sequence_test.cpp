// The patch tracker on hard sequences (testdata/tracking/make_hard_sequence.py, made once per
// build) beside an OpenCV chain of Lucas-Kanade flow and RANSAC homographies on the same frames.
// Both start from the first frame's true pose, disturbed as a recognition result would be. When
// either loses the target, the run-time recognition of the target is asked on every following
// frame, and the lost side starts again from its result on the next frame, as the engine starts
// a tracker from a recognition result. Each sequence prints its table row: frames tracked, frames
// within 10 px, RMS and worst corner error of the tracked frames, and losses.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "vision/imagetracking/patch/hard_sequences_testing.h"
#include "vision/imagetracking/patch/patch_tracking_testing.h"
#include "vision/recognition/classification/base_classification.h"
#include "vision/recognition/runtime/nvmt_classification.h"
#include "vision/slam/stereo_initializer.h"

namespace ostrel {
namespace {

using namespace ostrel::testing;
using namespace ostrel::hard_sequences;

constexpr int kTargetWidth = 320, kTargetHeight = 240;

struct HardMaterial {
    std::string target;
    Model2d model;
    std::shared_ptr<NVMTClassification> dataset;
    std::map<std::string, Sequence> sequences;
};

const HardMaterial& hardMaterial() {
    static const HardMaterial* made = [] {
        const auto folder = hardSequencesFolder();
        EXPECT_TRUE(folder.has_value());
        auto* m = new HardMaterial;
        if (!folder) return m;
        m->target = (*folder / "motorcycle.png").string();
        m->model = photoModel(m->target, "motorcycle");
        m->dataset = std::make_shared<NVMTClassification>(false);
        EXPECT_TRUE(m->dataset->createDataset(m->target));
        for (const char* kind : kKinds) m->sequences[kind] = readSequence((*folder / kind).string());
        return m;
    }();
    return *made;
}

// A start pose a few pixels off the truth, as recognition gives it.
TooN::SE3<float> recognised(const TooN::SE3<float>& truth) {
    return TooN::SE3<float>::exp(TooN::makeVector(0.006f, -0.004f, 0.01f, 0.004f, -0.006f, 0.003f)) * truth;
}

cv::Mat homographyOf(const TooN::SE3<float>& pose) {
    TooN::Matrix<3, 3, float> normalised, H;
    StereoInitializer::calculateHomographyFromSE3(pose, normalised);
    StereoInitializer::deNormalizeHomography(camera640(), kTargetWidth, kTargetHeight, normalised, H);
    cv::Mat out(3, 3, CV_64F);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out.at<double>(r, c) = H(r, c);
    }
    return out;
}

double chainError(const LucasKanadeChain& chain, const TruthFrame& truth) {
    const std::array<cv::Point2d, 4> c = chain.corners();
    double sum = 0.0;
    for (std::size_t k = 0; k < 4; ++k) {
        const double dx = c[k].x - truth.corners[k][0], dy = c[k].y - truth.corners[k][1];
        sum += dx * dx + dy * dy;
    }
    return std::sqrt(sum / 4.0);
}

// The key frame the recognizer makes of a grey frame: level 0 and its ORB features.
KeyFrame recognitionKeyFrame(const Image<unsigned char>& grey) {
    KeyFrame frame;
    frame.setKfLevelsWithLevel0ImgOnly(grey);
    std::vector<int> thresholds = {6, 6, 6, 6};
    frame.calculateDescriptorsWithPyramid(false, 4, 512, true, thresholds, SubSampling::Half, nullptr, nullptr, false,
                                          0.0);
    return frame;
}

struct Outcome {
    Account ours, chain;
};

// Both trackers over one sequence, started again from recognition whenever they lose the target.
Outcome runSequence(const Sequence& s) {
    const HardMaterial& m = hardMaterial();
    Model2d model = m.model;
    const CameraModel_<float> camera = camera640();
    BaseClassification classification;
    const Layer<unsigned char> noMask(0, 0, nullptr, FrameColorSpaceGreyscale);

    std::unique_ptr<PatchTracker> tracker = startedTracker(model, recognised(s.truth[0].pose));
    std::unique_ptr<EngineStandIn> engine = std::make_unique<EngineStandIn>(*tracker);
    LucasKanadeChain chain(kTargetWidth, kTargetHeight);
    std::optional<TooN::SE3<float>> oursRestart, chainRestart;
    Outcome outcome;
    for (std::size_t i = 0; i < s.frames.size(); ++i) {
        const Image<unsigned char> grey = greyImage(s.frames[i]);
        const cv::Mat image(grey.height, grey.width, CV_8UC1, grey.data, grey.stride);
        if (oursRestart) {
            tracker = startedTracker(model, *oursRestart);
            engine = std::make_unique<EngineStandIn>(*tracker);
            oursRestart.reset();
        }
        KeyFrame frame = keyFrameOf(grey, camera);
        const bool active = engine->step(frame);
        outcome.ours.add(active, active ? cornerError(*tracker, s.truth[i]) : NAN);

        bool chainTracked;
        if (i == 0) {
            chain.start(image, homographyOf(recognised(s.truth[0].pose)));
            chainTracked = chain.tracked();
        } else if (chainRestart) {
            chain.start(image, homographyOf(*chainRestart));
            chainRestart.reset();
            chainTracked = chain.tracked();
        } else {
            chainTracked = chain.step(image);
        }
        outcome.chain.add(chainTracked, chainTracked ? chainError(chain, s.truth[i]) : NAN);

        // Recognition on this frame for whichever side has lost the target; it starts again on
        // the next frame from the pose found here.
        if (active && chainTracked) continue;
        const KeyFrame recognitionFrame = recognitionKeyFrame(grey);
        std::vector<RecognizedTargetResult> found;
        if (!classification.classify(m.dataset, recognitionFrame, found, noMask, 1, metadata640(),
                                     FramePreProcessingFull)) {
            continue;
        }
        if (!active) oursRestart = found[0].pose;
        if (!chainTracked) chainRestart = found[0].pose;
    }
    return outcome;
}

// The table: on every sequence at least as many frames within 10 px as the chain, and no frame
// reported tracked 20 px off. A target that returns is found again by recognition and followed
// from the next frame on, although it moved 31 px since.
TEST(PatchTrackerHardSequences, TracksAtLeastAsManyFramesWithinTenPixelsAsALucasKanadeChain) {
    const HardMaterial& m = hardMaterial();
    ASSERT_FALSE(m.sequences.empty());
    std::map<std::string, Outcome> outcomes;
    for (const char* kind : kKinds) outcomes[kind] = runSequence(m.sequences.at(kind));
    printHeader();
    for (const char* kind : kKinds) print(kind, outcomes[kind].ours, outcomes[kind].chain);
    for (const char* kind : kKinds) {
        EXPECT_GE(outcomes[kind].ours.within(), outcomes[kind].chain.within()) << kind;
        // A frame reported tracked is tracked: no pose far off is handed on as one.
        EXPECT_LT(outcomes[kind].ours.worst(), 20.0) << kind;
    }
}

// A long sequence (640 frames: a target swung round, tilted and rolled, calm stretches between
// bursts of fast motion up to some 45 px per frame, blurred) through the patch tracker alone,
// started again from recognition after every loss as the engine starts it: the bursts lose the
// target, and no frame before a loss may be reported tracked far off. A frame whose pose jumped
// beyond the motion the tracker can follow was handed on before the loss (104 to 197 px off).
TEST(PatchTrackerHardSequences, NoWildFrameBeforeALossOnALongFastSequence) {
    const auto folder = hardSequencesFolder();
    ASSERT_TRUE(folder.has_value());
    const Sequence s = readSequence((*folder / "long").string());
    ASSERT_EQ(640u, s.frames.size());
    const HardMaterial& m = hardMaterial();
    Model2d model = m.model;
    const CameraModel_<float> camera = camera640();
    BaseClassification classification;
    const Layer<unsigned char> noMask(0, 0, nullptr, FrameColorSpaceGreyscale);
    std::unique_ptr<PatchTracker> tracker = startedTracker(model, recognised(s.truth[0].pose));
    std::unique_ptr<EngineStandIn> engine = std::make_unique<EngineStandIn>(*tracker);
    std::optional<TooN::SE3<float>> restart;
    Account account;
    std::vector<std::string> wild;
    for (std::size_t i = 0; i < s.frames.size(); ++i) {
        const Image<unsigned char> grey = greyImage(s.frames[i]);
        if (restart) {
            tracker = startedTracker(model, *restart);
            engine = std::make_unique<EngineStandIn>(*tracker);
            restart.reset();
        }
        KeyFrame frame = keyFrameOf(grey, camera);
        const bool active = engine->step(frame);
        const double error = active ? cornerError(*tracker, s.truth[i]) : NAN;
        account.add(active, error);
        if (active && !(error < 20.0)) wild.push_back("frame " + std::to_string(i) + ": " + std::to_string(error) + " px");
        if (active) continue;
        std::vector<RecognizedTargetResult> found;
        if (classification.classify(m.dataset, recognitionKeyFrame(grey), found, noMask, 1, metadata640(),
                                    FramePreProcessingFull)) {
            restart = found[0].pose;
        }
    }
    std::printf("long: %d frames, %d tracked, %d within 10 px, %.2f px RMS, worst %.2f px, %d losses\n",
                account.frames(), account.trackedFrames(), account.within(), account.rms(), account.worst(),
                account.losses());
    for (const std::string& text : wild) std::printf("    wild: %s\n", text.c_str());
    EXPECT_TRUE(wild.empty());
    // It is followed through the calm stretches, not given up.
    EXPECT_GT(account.trackedFrames(), 320);
}

// The smoothing of the reported pose follows a target turning by 9 degrees per frame without
// lagging behind it, and steadies a still one as much as ever: the frame-to-frame movement of its
// reported corners stays within a tenth of a pixel. Every fine point the tracker found on the
// tilted still target counts as an inlier of its pose (the mirrored pose it tries each frame and
// rejects leaves them as they were).
TEST(PatchTrackerHardSequences, SmoothingFollowsFastMotionAndSteadiesAStillTarget) {
    const HardMaterial& m = hardMaterial();
    const CameraModel_<float> camera = camera640();
    const auto run = [&](const Sequence& s, std::vector<std::vector<TooN::Vector<2, float>>>& corners,
                         std::vector<double>& errors, std::vector<double>& inlierShares) {
        Model2d model = m.model;
        auto tracker = startedTracker(model, recognised(s.truth[0].pose));
        EngineStandIn engine(*tracker);
        for (std::size_t i = 0; i < s.frames.size(); ++i) {
            KeyFrame frame = keyFrameOf(greyImage(s.frames[i]), camera);
            ASSERT_TRUE(engine.step(frame)) << i;
            errors.push_back(cornerError(*tracker, s.truth[i]));
            corners.emplace_back();
            tracker->getActiveFrameRegion(corners.back());
            int found = 0, inliers = 0;
            for (const TrackingPoint* p : tracker->finePoints) {
                found += p->found ? 1 : 0;
                inliers += p->found && p->isInlier ? 1 : 0;
            }
            inlierShares.push_back(found == 0 ? 0.0 : static_cast<double>(inliers) / found);
        }
    };
    {
        std::vector<std::vector<TooN::Vector<2, float>>> corners;
        std::vector<double> errors, shares;
        run(m.sequences.at("roll"), corners, errors, shares);
        double sum = 0.0;
        // From the fourth frame, once the motion is known.
        for (std::size_t i = 3; i < errors.size(); ++i) sum += errors[i] * errors[i];
        const double rms = std::sqrt(sum / static_cast<double>(errors.size() - 3));
        std::printf("roll of 9 degrees per frame: %.2f px RMS\n", rms);
        EXPECT_LT(rms, 3.0);
    }
    {
        std::vector<std::vector<TooN::Vector<2, float>>> corners;
        std::vector<double> errors, shares;
        run(m.sequences.at("still"), corners, errors, shares);
        double sum = 0.0;
        int n = 0;
        for (std::size_t i = 1; i < corners.size(); ++i) {
            for (std::size_t k = 0; k < 4; ++k) {
                const TooN::Vector<2, float> d = corners[i][k] - corners[i - 1][k];
                sum += d * d;
                ++n;
            }
        }
        const double jitter = std::sqrt(sum / n);
        std::printf("still target: corners move %.3f px RMS from frame to frame\n", jitter);
        EXPECT_LT(jitter, 0.1);
        for (std::size_t i = 1; i < shares.size(); ++i) EXPECT_GT(shares[i], 0.8) << i;
    }
}

}  // namespace
}  // namespace ostrel
