// The engine end to end on made camera sequences: frames in (NV21 with padded rows), the real
// recognizer and patch tracker, a state per frame whose target corners are compared with the
// truth the generator knows; also stepped at a 60 Hz display's rate, two ticks a camera frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "vision/service/engine_sequence_testing.h"
#include "vision/service/service_testing.h"

namespace ostrel {
namespace {

struct SequenceRun {
    std::vector<bool> tracked;
    std::vector<double> error;  // NaN while not tracked
    int firstTracked = -1;
};

// Each camera frame is followed by `ticksPerFrame` display ticks; a tick is the engine step and
// the hand-off to the trackers, as the SDK's plug-in makes them.
SequenceRun runEngineOn(const testing::EngineSequence& sequence, int ticksPerFrame = 1) {
    SequenceRun run;
    const auto folder = testing::engineSequenceMaterial();
    if (!folder) return run;
    FalvinIr3dService service(true);
    testing::StateRecorder states;
    service.registerCallback(&states);
    const std::shared_ptr<DatasetBase> dataset = testing::sequenceTargetDataset();
    EXPECT_TRUE(dataset != nullptr);
    EXPECT_TRUE(service.getCollectionManager()->setCollection(1, dataset).success);
    EXPECT_TRUE(service.getCollectionManager()->activateDataset(1).success);

    for (std::size_t i = 0; i < sequence.frames.size(); ++i) {
        testing::PaddedFrame frame = testing::paddedFrame(sequence.frames[i], norvaso::sdk::ColorSpace::YUV_420_NV21, 1,
                                                          32, static_cast<long>(i + 1));
        service.newCameraFrameAvailable(*frame.frame);
        testing::releasePlatformBuffer(*frame.frame);
        for (int tick = 0; tick < ticksPerFrame; ++tick) {
            service.processSync();
            service.startRender();
        }
        const State state = states.last();
        const TargetState* target = nullptr;
        if (const auto entry = state.targets.find(1); entry != state.targets.end()) {
            for (const auto& [name, candidate] : entry->second) {
                if (candidate.targetName == "astronaut" && candidate.isTracked) target = &candidate;
            }
        }
        run.tracked.push_back(target != nullptr);
        run.error.push_back(target ? testing::stateCornerError(*target, testing::FalvinIr3dServiceAccess::cameraModel(service),
                                                               sequence.corners[i])
                                   : std::nan(""));
        if (target && run.firstTracked < 0) run.firstTracked = static_cast<int>(i);
        if (target) EXPECT_EQ(static_cast<std::int64_t>(i + 1), state.frameId);
        std::printf("frame %2zu %s %.2f px\n", i, target ? "tracked" : "-      ", run.error.back());
    }
    service.stopRecognitionService();
    return run;
}

double rmsOver(const SequenceRun& run, std::size_t from, std::size_t to) {
    double sum = 0.0;
    std::size_t n = 0;
    for (std::size_t i = from; i < to && i < run.error.size(); ++i) {
        if (!run.tracked[i]) continue;
        sum += run.error[i] * run.error[i];
        ++n;
    }
    return n == 0 ? std::nan("") : std::sqrt(sum / static_cast<double>(n));
}

TEST(EngineTrackingTest, SmoothAndFastMotionAreRecognisedAndTrackedWithinTwoPixels) {
    for (const char* kind : {"smooth", "fast"}) {
        SCOPED_TRACE(kind);
        const testing::EngineSequence sequence = testing::engineSequence(kind);
        ASSERT_GE(sequence.frames.size(), 16u);
        const SequenceRun run = runEngineOn(sequence);
        ASSERT_GE(run.firstTracked, 0);
        EXPECT_LE(run.firstTracked, 2);
        for (std::size_t i = static_cast<std::size_t>(run.firstTracked); i < run.tracked.size(); ++i)
            EXPECT_TRUE(run.tracked[i]) << i;
        EXPECT_LT(rmsOver(run, 0, run.error.size()), 2.0);
    }
}

TEST(EngineTrackingTest, OcclusionIsSurvived) {
    const testing::EngineSequence sequence = testing::engineSequence("occlusion");
    ASSERT_EQ(24u, sequence.frames.size());
    const SequenceRun run = runEngineOn(sequence);
    ASSERT_GE(run.firstTracked, 0);
    EXPECT_LE(run.firstTracked, 2);
    // Free again from frame 14: tracked, and within two pixels a few frames later.
    for (std::size_t i = 16; i < run.tracked.size(); ++i) EXPECT_TRUE(run.tracked[i]) << i;
    EXPECT_LT(rmsOver(run, 0, 8), 2.0);
    EXPECT_LT(rmsOver(run, 16, run.error.size()), 2.0);
}

// Also at the display's two ticks a camera frame: when the second tick tracked the same frame
// again (for the motion model, a frame without motion), the target was 2.3 px off at frame 6.
TEST(EngineTrackingTest, TheTargetIsLostWhenItLeaves) {
    for (const int ticksPerFrame : {1, 2}) {
        SCOPED_TRACE(ticksPerFrame);
        const testing::EngineSequence sequence = testing::engineSequence("leaving");
        ASSERT_EQ(20u, sequence.frames.size());
        const SequenceRun run = runEngineOn(sequence, ticksPerFrame);
        ASSERT_GE(run.firstTracked, 0);
        EXPECT_LE(run.firstTracked, 2);
        std::size_t firstOut = sequence.corners.size();
        for (std::size_t i = 0; i < sequence.corners.size(); ++i) {
            if (sequence.corners[i][0] > 640.0f) {
                firstOut = i;
                break;
            }
        }
        ASSERT_LT(firstOut, sequence.corners.size());
        for (std::size_t i = static_cast<std::size_t>(run.firstTracked); i < sequence.corners.size(); ++i) {
            const float visibleWidth = 640.0f - sequence.corners[i][0];
            if (visibleWidth > 0.6f * (sequence.corners[i][2] - sequence.corners[i][0])) {
                EXPECT_TRUE(run.tracked[i]) << i;
                EXPECT_LT(run.error[i], 2.0) << i;
            }
        }
        for (std::size_t i = firstOut; i < run.tracked.size(); ++i) EXPECT_FALSE(run.tracked[i]) << i;
    }
}

}  // namespace
}  // namespace ostrel
