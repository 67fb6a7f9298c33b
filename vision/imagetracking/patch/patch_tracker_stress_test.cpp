// Patch trackers of one process run on threads of their own: each tracker owns every estimator
// it uses (also the one of the first pose after recognition), so trackers started at the same
// time on different threads share nothing and give the poses they give alone.
#include <gtest/gtest.h>

#include <thread>

#include "vision/config/statistics/internal_stats.h"
#include "vision/imagetracking/patch/patch_tracking_testing.h"

namespace ostrel {
namespace {

using namespace ostrel::testing;

TEST(PatchTrackerStress, TrackersOnSeveralThreadsMatchATrackerAlone) {
    const Material& m = material();
    constexpr int kThreads = 3;
    // Key frames are the engine's per-frame input; each thread gets its own.
    std::vector<std::vector<KeyFrame>> frames(kThreads + 1);
    for (auto& list : frames)
        for (const std::string& path : m.still.frames) list.push_back(keyFrameOf(greyImage(path), camera640()));

    const auto track = [&m](std::vector<KeyFrame>& list, std::vector<TooN::SE3<float>>& poses) {
        for (int round = 0; round < 2; ++round) {
            Model2d model = m.model;
            auto tracker = startedTracker(model, m.still.truth[0].pose);
            for (KeyFrame& frame : list) {
                tracker->run(frame);
                poses.push_back(tracker->currentPose);
            }
        }
    };
    std::vector<TooN::SE3<float>> alone;
    track(frames[kThreads], alone);

    std::vector<std::vector<TooN::SE3<float>>> together(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(track, std::ref(frames[t]), std::ref(together[t]));
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(alone.size(), together[t].size());
        for (std::size_t i = 0; i < alone.size(); ++i) {
            for (int r = 0; r < 3; ++r) EXPECT_EQ(alone[i].get_translation()[r], together[t][i].get_translation()[r]) << t << " " << i;
        }
    }
}

// Statistics passes of trackers on several threads write the shared record of tracked points at
// once; each tracker's entry goes with the tracker, so a process that makes trackers for hours
// does not keep one entry for every tracker it ever made.
TEST(PatchTrackerStress, StatisticsOfTrackersOnSeveralThreads) {
    const Material& m = material();
    constexpr int kThreads = 4;
    const std::size_t before = stats::TargetStats::trackPointEntries();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&m, t] {
            KeyFrame frame = keyFrameOf(greyImage(m.still.frames[0]), camera640());
            for (int round = 0; round < 3; ++round) {
                Model2d model = m.model;
                auto tracker = startedTracker(model, m.still.truth[0].pose);
                tracker->serialNumber = 10 * t + round;
                tracker->run(frame);
                InternalStats stats;
                stats.frameData.emplace_back();
                for (int pass = 0; pass < 5; ++pass) tracker->updateInternalStats(stats);
                EXPECT_FALSE(stats::TargetStats::trackPoints(model->name + std::to_string(10 * t + round)).empty());
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(before, stats::TargetStats::trackPointEntries());
}

}  // namespace
}  // namespace ostrel
