// Where recognition's threads meet the engine step: the alignment pose read while a command
// writes it, a recognition worker creating trackers while the step runs frame after frame, and
// the camera thread asking after maps that the step starts and marks good. Also under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "vision/service/engine_sequence_testing.h"
#include "vision/service/service_testing.h"

namespace ostrel {
namespace {

TEST(EngineConcurrencyTest, AlignmentPoseIsReadWhole) {
    FalvinIr3dService service(true);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            TooN::SE3<float> pose;
            while (!done) {
                service.readAlignmentPose(pose);
                // Every pose written has translation (k, 2k, 3k).
                const TooN::Vector<3, float> t = pose.get_translation();
                if (t[1] != 2.0f * t[0] || t[2] != 3.0f * t[0]) ++torn;
            }
        });
    }
    for (int k = 0; k < 1000; ++k) {
        const float v = static_cast<float>(k);
        service.updateAlignmentPose(TooN::SE3<float>(TooN::SO3<float>(), TooN::makeVector(v, 2.0f * v, 3.0f * v)));
    }
    done = true;
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(0, torn.load());
}

// The camera thread hands frames over and recognition runs on the pool while the render thread
// steps: the target is found and tracked, and nothing races.
TEST(EngineConcurrencyTest, RecognitionCreatesTrackersWhileTheStepRuns) {
    const testing::EngineSequence still = testing::engineSequence("still");
    ASSERT_EQ(3u, still.frames.size());
    FalvinIr3dService service(false);
    testing::StateRecorder states;
    service.registerCallback(&states);
    const std::shared_ptr<DatasetBase> dataset = testing::sequenceTargetDataset();
    ASSERT_TRUE(dataset != nullptr);
    ASSERT_TRUE(service.getCollectionManager()->setCollection(1, dataset).success);
    ASSERT_TRUE(service.getCollectionManager()->activateDataset(1).success);

    std::atomic<bool> stop{false};
    std::thread camera([&] {
        for (long id = 1; !stop; ++id) {
            const std::size_t i = static_cast<std::size_t>(id) % 3;
            testing::PaddedFrame frame =
                testing::paddedFrame(still.frames[i], norvaso::sdk::ColorSpace::YUV_420_NV21, 1, 0, id);
            service.newCameraFrameAvailable(*frame.frame);
            testing::releasePlatformBuffer(*frame.frame);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    bool tracked = false;
    // Only a guard against a hang: under AddressSanitizer on a loaded machine this test took up to
    // 41 s, so a one-minute limit could fail a sound run on CI's two busy cores.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    int stepsTracked = 0;
    while (stepsTracked < 5 && std::chrono::steady_clock::now() < deadline) {
        service.processSync();
        const State state = states.last();
        if (const auto entry = state.targets.find(1); entry != state.targets.end() && !entry->second.empty()) {
            tracked = true;
            ++stepsTracked;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    camera.join();
    service.stopRecognitionService();
    EXPECT_TRUE(tracked);
    EXPECT_EQ(5, stepsTracked);
    // One tracker at most: later recognitions of the tracked target were refused.
    EXPECT_LE(service.trackingTables().trackers[1].size(), 1u);
}

// The camera thread hands frames over (and asks the recognizer whether a map is good enough to
// search) while the step starts instant maps again and again: each start makes a map that the
// step's initializer marks good once it has a key frame, on the step's thread.
TEST(EngineConcurrencyTest, MapStartsWhileTheCameraThreadDeliversFrames) {
    const testing::EngineSequence still = testing::engineSequence("still");
    ASSERT_EQ(3u, still.frames.size());
    FalvinIr3dService service(false);
    testing::StateRecorder states;
    service.registerCallback(&states);

    std::atomic<bool> stop{false};
    std::atomic<long> delivered{0};
    std::thread camera([&] {
        for (long id = 1; !stop; ++id) {
            const std::size_t i = static_cast<std::size_t>(id) % 3;
            testing::PaddedFrame frame =
                testing::paddedFrame(still.frames[i], norvaso::sdk::ColorSpace::YUV_420_NV21, 1, 0, id);
            service.newCameraFrameAvailable(*frame.frame);
            testing::releasePlatformBuffer(*frame.frame);
            delivered = id;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    while (delivered.load() == 0) std::this_thread::yield();
    int tracked = 0;
    for (int start = 0; start < 8; ++start) {
        service.sendCommand(service.getCommandFactory()->createStartMapCommand(7, TrackModeInstant, [] {}));
        for (int step = 0; step < 3; ++step) {
            service.processSync();
            const State state = states.last();
            if (const auto entry = state.targets.find(7); entry != state.targets.end() && !entry->second.empty())
                ++tracked;
        }
    }
    stop = true;
    camera.join();
    service.stopRecognitionService();
    EXPECT_GT(tracked, 0) << "the instant maps were started and tracked";
}

}  // namespace
}  // namespace ostrel
