// The instant tracking module and its trackers where their threads meet: the render thread's
// engine updates and tracker frames, an engine thread running command completions, a scene
// thread switching a tracker's state and enabled flag and asking for saves, screen points and
// orientations, and a binding thread adding and removing a second tracker.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "sdk/plugins/falvin_ir_instant_tracking_plugin_module.h"
#include "sdk/plugins/instant_tracking_testing.h"
#include "sdk/runtime/camera_parameters_internal.h"
#include "sdk/runtime/runtime_parameters_internal.h"
#include "sdk/runtime/testing/stress_loop.h"
#include "vision/mapping/state.h"

namespace norvaso::instant_tracking_module_stress {

using namespace instant_tracking_testing;

// Queues every completion for the engine thread, which runs them with success.
class QueuedInstantCommands : public InstantTrackingEngineCommands {
public:
    void setInstantTrackingPlaneOrientation(double) override {}
    void setPlaneFilter(ostrel::PlaneType) override {}
    void setPlaneDetectionMode(ostrel::PlaneDetection::Mode) override {}
    void setLowPowerMode(bool) override {}
    void updateOrientation(std::unique_ptr<float[]>) override {}
    void startMap(DatasetId, Done done) override { queue([done] { done(); }); }
    void reset(Done done) override { queue([done] { done(); }); }
    void setDataset(DatasetId, std::shared_ptr<ostrel::DatasetBase>, StatusCompletion c) override { ok(c); }
    void activateDataset(DatasetId, StatusCompletion c) override { ok(c); }
    void deactivateDataset(DatasetId, StatusCompletion c) override { ok(c); }
    void destroyDataset(DatasetId, StatusCompletion c) override { ok(c); }
    void saveDataset(DatasetId, const std::string&, StatusCompletion c) override { ok(c); }
    void changeDatasetPropertiesForTarget(DatasetId, const ostrel::DatasetProperties&) override {}
    void getPoint3d(DatasetId, float, float, PointCompletion c) override {
        queue([c] { c(ostrel::PointXYZ{1, 2, 3}); });
    }
    void getPointCloud(DatasetId, CloudCompletion c) override {
        queue([c] { c(std::vector<ostrel::PointXYZ>(3)); });
    }

    // The engine step: every completion queued so far.
    void run() {
        std::deque<std::function<void()>> due;
        {
            std::lock_guard lock(mutex_);
            due.swap(queue_);
        }
        for (auto& completion : due) completion();
    }

private:
    void ok(StatusCompletion c) {
        queue([c] { c({true, ""}); });
    }
    void queue(std::function<void()> completion) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(completion));
    }

    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

ostrel::State engineState(std::int64_t frameId) {
    ostrel::State state;
    state.frameId = frameId;
    ostrel::TargetState target;
    target.targetMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 2, 1};
    target.cameraMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    target.isTracked = frameId % 7 != 0;
    target.targetName = "instant";
    state.targets[1]["instant"] = target;
    ostrel::Plane plane;
    plane.id = static_cast<std::int32_t>(frameId % 3);
    plane.type = ostrel::PlaneTypeHorizontalUpward;
    plane.rotation = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    plane.convexHull = {{0, 0}, {1, 0}, {0, 1}};
    state.planes.push_back(plane);
    return state;
}

TEST(InstantTrackingModuleStressTest, ThreadsMeetInTheModuleAndTheTracker) {
    universal_sdk::RuntimeParametersInternal runtimeInternal;
    universal_sdk::CameraParametersInternal cameraInternal;
    runtimeInternal.setSurfaceSize({640, 480});
    cameraInternal.setCameraFrameSize({640, 480});
    sdk::RuntimeParameters runtime;
    sdk::CameraParameters camera;
    runtime.setInternalRuntimeParameters(&runtimeInternal);
    camera.setInternalCameraParameters(&cameraInternal);
    auto commands = std::make_shared<QueuedInstantCommands>();
    std::atomic<std::int64_t> nextId{1};
    FalvinIrInstantTrackingPluginModule module(commands, [&nextId] { return nextId++; }, runtime, camera);
    Events events;
    auto configuration = instantConfiguration();
    configuration->enablePlaneDetection({});
    InstantTrackerInternal tracker(kInstantTrackingModuleIdentifier, configuration,
                                   std::make_shared<RecordingInstantObserver>(events));
    InstantTrackerInternal second(kInstantTrackingModuleIdentifier, configuration,
                                  std::make_shared<RecordingInstantObserver>(events));
    module.addTracker(tracker);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    std::atomic<int> answers{0};
    std::vector<std::thread> threads;
    threads.push_back(runtime_testing::loop(deadline, [&](int i) {
        ostrel::State state = engineState(i + 1);
        module.FalvinIr_onUpdate(state);
        sdk::CameraRenderingParameters parameters;
        if (tracker.isEnabled()) tracker.processState(module.getTrackingState(), parameters);
    }));
    threads.push_back(runtime_testing::loop(deadline, [&](int) { commands->run(); }));
    threads.push_back(runtime_testing::loop(deadline, [&](int i) {
        tracker.setActiveInstantTrackingState(i % 2 ? sdk::InstantTrackingState::Tracking
                                                    : sdk::InstantTrackingState::Initializing);
        if (i % 5 == 0) tracker.setEnabled(i % 10 == 0);
        tracker.saveCurrentInstantTarget("x.nvo", [&](const std::string&) { ++answers; }, [](const sdk::Error&) {});
        tracker.convertScreenCoordinate({10.5f, 20.5f}, [&](bool, sdk::Point3D<float>) { ++answers; });
        tracker.setTrackingPlaneOrientation(static_cast<float>(i % 90));
        tracker.setDeviceHeightAboveGround(1.0f + static_cast<float>(i % 3));
    }));
    threads.push_back(runtime_testing::loop(deadline, [&](int i) {
        if (i % 2 == 0) {
            module.addTracker(second);
        } else {
            module.removeTracker(second);
        }
    }));
    for (std::thread& thread : threads) thread.join();
    module.removeTracker(second);
    module.removeTracker(tracker);
    commands->run();
    EXPECT_GT(events.count(), 0u);
    EXPECT_GT(answers.load(), 0);
}

}  // namespace norvaso::instant_tracking_module_stress
