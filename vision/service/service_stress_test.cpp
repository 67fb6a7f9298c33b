// Where the camera thread, the engine step, the commands and the recognizer meet: run under
// ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "vision/base/free_image_test_user.h"
#include "vision/service/service_material_testing.h"
#include "vision/service/service_testing.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;

// The dataset is made from images before any service holds the image library.
const testing::FreeImageUser kFreeImage;
using testing::ReportingTracker;

// A camera thread feeding frames of the made scene, a render thread running steps with their
// hand-offs, and a thread sending commands and running others at once; the recognizer runs on
// the pool and asks the service to track the target.
TEST(ServiceStressTest, CameraStepCommandsAndRecognitionMeet) {
    const std::vector<unsigned char> scene = testing::sceneBytes();
    ASSERT_FALSE(scene.empty());
    testing::RecordingService service(false);
    ASSERT_TRUE(testing::activateAstronautDataset(service, 4));
    testing::StateRecorder states;
    service.registerCallback(&states);

    std::atomic<bool> done{false};
    std::atomic<long> framesFed{0};
    std::thread camera([&] {
        for (long id = 1; !done; ++id) {
            norvaso::sdk::ManagedCameraFrame frame = testing::sceneFrame(scene, id);
            service.newCameraFrameAvailable(frame);
            testing::releasePlatformBuffer(frame);
            framesFed = id;
            std::this_thread::sleep_for(2ms);
        }
    });
    std::atomic<int> commandsRun{0};
    std::thread commands([&] {
        for (int i = 0; !done; ++i) {
            service.sendCommand(testing::command([&] { ++commandsRun; }));
            TooN::SE3<float> pose;
            pose.get_translation()[0] = static_cast<float>(i);
            service.executeCommandSync(testing::command([&service, pose] { service.updateAlignmentPose(pose); }));
            std::this_thread::sleep_for(1ms);
        }
    });
    std::thread render([&] {
        while (!done) {
            service.processSync();
            service.startRender();
            service.endRender();
            TooN::SE3<float> pose;
            service.readAlignmentPose(pose);
            std::this_thread::sleep_for(3ms);
        }
    });

    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while ((service.targets().empty() || framesFed < 20) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    done = true;
    camera.join();
    commands.join();
    render.join();
    // Whatever was queued runs at the next step.
    service.processSync();

    ASSERT_FALSE(service.targets().empty()) << "the recognizer reported the target";
    EXPECT_EQ(service.targets().front(), "astronaut");
    EXPECT_GT(states.count(), 0u);
    EXPECT_GT(commandsRun.load(), 0);
    EXPECT_FALSE(service.processQueue()) << "no command is left behind";
}

// executeCommandSync waits while a queued command runs, however long it takes.
TEST(ServiceStressTest, ACommandRunNowNeverOverlapsAQueuedOne) {
    FalvinIr3dService service(true);
    norvaso::sdk::ManagedCameraFrame frame = testing::greyFrameOfSize(64, 48);
    service.newCameraFrameAvailable(frame);

    std::mutex mutex;
    std::condition_variable changed;
    bool queuedStarted = false, release = false;
    std::atomic<bool> queuedRunning{false}, overlap{false}, syncRan{false};
    service.sendCommand(testing::command([&] {
        queuedRunning = true;
        {
            std::unique_lock lock(mutex);
            queuedStarted = true;
            changed.notify_all();
            changed.wait_for(lock, 10s, [&] { return release; });
        }
        queuedRunning = false;
    }));
    std::thread step([&] { service.processSync(); });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return queuedStarted; }));
    }
    std::thread other([&] {
        service.executeCommandSync(testing::command([&] {
            overlap = queuedRunning.load();
            syncRan = true;
        }));
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(syncRan.load()) << "still waiting for the queued command";
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    step.join();
    other.join();
    EXPECT_TRUE(syncRan.load());
    EXPECT_FALSE(overlap.load());
}

// The own thread runs passes over trackers that recognition hands over while frames arrive;
// stop() comes from another thread and stops the trackers only once the loop has ended.
TEST(ServiceStressTest, StoppingTheOwnThreadWhileFramesAndTrackersArrive) {
    for (int round = 0; round < 3; ++round) {
        FalvinIr3dService service(false);
        testing::StateRecorder states;
        service.registerCallback(&states);
        std::atomic<bool> done{false};
        std::vector<std::shared_ptr<ReportingTracker>> trackers;
        for (int i = 0; i < 20; ++i) trackers.push_back(std::make_shared<ReportingTracker>("t_" + std::to_string(i)));
        std::thread camera([&] {
            for (long id = 1; !done; ++id) {
                norvaso::sdk::ManagedCameraFrame frame = testing::greyFrameOfSize(64, 48, id);
                service.newCameraFrameAvailable(frame);
                if (id <= 20) testing::FalvinIr3dServiceAccess::queuePendingTracker(service, 1, trackers[id - 1]);
                std::this_thread::sleep_for(1ms);
            }
        });
        ASSERT_TRUE(service.start());
        while (states.count() < 10) std::this_thread::sleep_for(1ms);
        std::thread stopper([&] { service.stop(); });
        stopper.join();
        done = true;
        camera.join();
        const std::size_t passes = states.count();
        std::this_thread::sleep_for(10ms);
        EXPECT_EQ(states.count(), passes) << "no pass after stop";
        for (const auto& tracker : trackers) {
            // An adopted tracker is stopped once; one still pending is not the step's yet.
            EXPECT_LE(tracker->stops.load(), 1);
        }
    }
}

}  // namespace
}  // namespace ostrel
