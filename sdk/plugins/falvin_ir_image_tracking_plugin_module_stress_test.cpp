// The image tracking module where its threads meet: the render thread's engine updates and
// tracker states, the camera thread's frames, a scene thread switching a tracker and its
// extended targets, a binding thread adding and removing trackers, and a network thread
// handing in cloud answers and resolving conflicts; then the module goes while trackers still
// call it.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "sdk/foundation/managed_camera_frame.h"
#include "sdk/plugins/cloud_recognition_service_testing.h"
#include "sdk/plugins/falvin_ir_image_tracking_plugin_module.h"
#include "sdk/plugins/image_tracking_module_testing.h"
#include "testsupport/temp_dir.h"

namespace norvaso::image_tracking_module_stress {

using namespace image_tracker_testing;
using universal_sdk::FalvinIrImageTrackingPluginModule;
using universal_sdk::TargetCollectionResourceInternal;

std::shared_ptr<ImageTrackerInternal> trackerOn(const std::string& path, Events& events) {
    using R = TargetCollectionResourceInternal;
    auto resource = std::make_shared<R>(std::make_shared<FileFetcher>(path), "file://" + path,
                                        R::OnProgressTriggerState::On, R::OnLoadedTriggerState::On,
                                        R::OnErrorTriggerState::On);
    return std::make_shared<ImageTrackerInternal>(resource, trackerConfiguration(),
                                                  std::make_shared<RecordingImageObserver>(events));
}

TEST(ImageTrackingModuleStressTest, ThreadsMeetInTheModule) {
    ASSERT_FALSE(cameramanPath().empty());
    norvaso::testing::TempDir folder;
    const LoadRoots roots(folder.str());
    auto commands = std::make_shared<RecordingCommands>();
    std::atomic<std::int64_t> nextId{1};
    auto module = std::make_unique<FalvinIrImageTrackingPluginModule>(
        commands, [&nextId] { return nextId.fetch_add(1); }, folder.str());
    Events events;
    auto tracker = trackerOn(cameramanPath(), events);
    module->addTracker(*tracker);
    cloud_testing::CloudSdk sdk;
    auto service = std::make_shared<universal_sdk::CloudRecognitionServiceInternal>(
        sdk, "bad\ntoken", "", "collection", "http://127.0.0.1:9", nullptr);

    constexpr int kRounds = 150;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {  // render
        for (int i = 0; i < kRounds; ++i) {
            ostrel::State step = stepWith(i, {{1, "cameraman"}, {2, "other"}});
            module->FalvinIr_onUpdate(step);
            commands->completeActivations();
            (void)module->getTrackingState(*tracker);
            (void)module->getViewMatrix();
        }
    });
    threads.emplace_back([&] {  // camera
        const sdk::ColorCameraFrameMetadata metadata(60.0f, {1280, 720}, sdk::CameraPosition::Back,
                                                     sdk::ColorSpace::YUV_420_NV21, 1);
        for (int i = 0; i < kRounds; ++i) {
            module->cameraFrameSizeChanged({1280, 720});
            sdk::ManagedCameraFrame frame(sdk::CameraFrame(i, i, metadata, {}, sdk::Matrix4().translate(i, 0, 0)));
            module->cameraFrameAvailable(frame);
        }
    });
    threads.emplace_back([&] {  // scene
        for (int i = 0; i < kRounds; ++i) {
            tracker->setEnabled(i % 2 == 0);
            tracker->setExtendedTargets(i % 3 == 0 ? std::set<std::string>{"cameraman"} : std::set<std::string>{});
            tracker->stopExtendedTracking();
        }
    });
    threads.emplace_back([&] {  // binding
        Events others;
        for (int i = 0; i < kRounds / 10; ++i) {
            auto other = trackerOn("/missing.nvc", others);
            module->addTracker(*other);
            module->removeTracker(*other);
        }
    });
    threads.emplace_back([&] {  // network
        for (int i = 0; i < kRounds; ++i) {
            std::stringstream collection("not a collection");
            universal_sdk::CloudRecognitionData data(true, false, universal_sdk::Pose(), collection,
                                                     R"({"targetInfo": {"name": "t)" + std::to_string(i % 3) + "\"}}");
            auto conflict = module->createDatasetFromStream(*service, data);
            if (conflict) conflict->resolve(conflict->newTargetInformations);
        }
    });
    for (std::thread& thread : threads) thread.join();
    EXPECT_GT(commands->events.count(), 0u);

    // The module goes while a scene thread keeps calling the tracker's handlers.
    std::thread scene([&] {
        for (int i = 0; i < kRounds && !stop.load(); ++i) {
            tracker->setEnabled(i % 2 == 0);
            tracker->stopExtendedTracking();
        }
    });
    module->detachFromEngine();
    const std::size_t sent = commands->events.count();
    module.reset();
    stop.store(true);
    scene.join();
    EXPECT_EQ(commands->events.count(), sent);
}

}  // namespace norvaso::image_tracking_module_stress
