#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sdk/runtime/camera_service.h"
#include "sdk/runtime/device_motion_service.h"
#include "sdk/runtime/scheduling_service.h"
#include "sdk/runtime/testing/fake_sdk.h"
#include "sdk/runtime/testing/recording_plugin.h"
#include "sdk/runtime/testing/stress_loop.h"

namespace norvaso::universal_sdk {
namespace {

using Clock = std::chrono::steady_clock;
using runtime_testing::loop;
using runtime_testing::FakeSdk;
using runtime_testing::RecordingCameraInputModule;
using runtime_testing::RecordingPlugin;

constexpr auto kServiceRunTime = std::chrono::milliseconds(700);

// Runs `body` until the deadline has passed and `done()` holds; a loaded machine may need more
// than the run time to get there (at most 30 s more).
std::thread loopUntil(Clock::time_point deadline, std::function<bool()> done,
                      std::function<void(int)> body) {
    return std::thread([deadline, done = std::move(done), body = std::move(body)] {
        const auto hardDeadline = deadline + std::chrono::seconds(30);
        for (int i = 0; Clock::now() < deadline || (!done() && Clock::now() < hardDeadline); ++i) {
            body(i);
        }
    });
}

sdk::DeviceMotionData identity() {
    const float values[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return sdk::DeviceMotionData::copyOf(values);
}

// Keeps every second frame it sees until the next one, reading the copy on its own.
class KeepingObserver : public CameraServiceObserver {
public:
    void newCameraFrameAvailable(sdk::ManagedCameraFrame& frame) override {
        ++frames;
        if (frame.getId() % 2 == 0) {
            frame.addRequestor();
            kept = frame;
        }
    }
    std::atomic<int> frames{0};
    sdk::ManagedCameraFrame kept;
};

// Every thread that enters the runtime, at once: the render loop (services and plug-ins),
// the camera thread (frames), a platform thread (start and stop completions), the sensor
// thread (rotation events), the main thread (SDK start and stop, camera registration), the
// bridge thread (device motion and scheduling clients) and a plug-in thread (plug-ins come,
// go and switch on and off, one of them with its own camera).
TEST(ServiceStressTest, RuntimeThreadsMeetInTheServices) {
    FakeSdk sdk;
    sdk.component.camera.startCompletions.hold();
    sdk.component.camera.stopCompletions.hold();
    ServiceManager& services = sdk.serviceManager;
    ASSERT_TRUE(services.registerService(ServiceIdentifier::Scheduling));
    std::atomic<int> scheduledCalls{0};
    const auto deadline = Clock::now() + kServiceRunTime;
    KeepingObserver keeping;
    // Every thread goes on until the paths checked at the end were taken.
    const auto pathsTaken = [&] { return scheduledCalls.load() > 0 && keeping.frames.load() > 0; };

    std::thread render = loopUntil(deadline, pathsTaken, [&](int i) {
        sdk.bridges.trackingInterface.getInternalTrackingParameters().evaluate();
        sdk.pluginManager.preparePluginUpdates();
        services.update();
        sdk.pluginManager.updatePlugins(sdk.bridges.trackingInterface.getRecognizedTargetsBucket());
        services.startRender();
        services.endRender();
        if (i % 50 == 0) {
            services.surfaceChanged(640 + i % 7, 480);
            sdk.trace().clear();
        }
    });
    std::thread camera = loopUntil(deadline, pathsTaken, [&](int i) {
        std::vector<std::uint8_t> pixels(64 * 48 * 3, static_cast<std::uint8_t>(i));
        sdk.component.camera.notifyNewUnmanagedCameraFrame(sdk::CameraFrame(
            i, i,
            sdk::ColorCameraFrameMetadata(60.0f, sdk::Size<int>(64, 48), sdk::CameraPosition::Back,
                                          sdk::ColorSpace::RGB, 1000),
            {sdk::CameraFramePlane(pixels.data(), static_cast<unsigned>(pixels.size()), 3,
                                   64 * 3)}));
    });
    std::thread platform = loopUntil(deadline, pathsTaken, [&](int i) {
        sdk.component.camera.startCompletions.release(i % 3 != 0);
        sdk.component.camera.stopCompletions.release(i % 5 != 0);
        std::this_thread::yield();
    });
    std::thread sensor = loopUntil(deadline, pathsTaken, [&](int) {
        sdk.bridges.motionInterface.notifyNewRotationEvent(sdk::DeviceRotationEvent(identity()));
    });
    std::thread mainThread = loopUntil(deadline, pathsTaken, [&](int i) {
        switch (i % 6) {
            case 0:
                sdk.start();
                break;
            case 1:
                services.registerService(ServiceIdentifier::Camera);
                break;
            case 2:
                if (auto service = std::dynamic_pointer_cast<CameraService>(
                        services.getServiceForName(ServiceIdentifier::Camera))) {
                    service->addObserver(keeping);
                }
                break;
            case 3:
                services.setServiceEnabled(ServiceIdentifier::Camera, i % 4 == 0);
                break;
            case 4:
                sdk.stop();
                break;
            case 5:
                if (auto service = std::dynamic_pointer_cast<CameraService>(
                        services.getServiceForName(ServiceIdentifier::Camera))) {
                    service->removeObserver(keeping);
                }
                services.unregisterService(ServiceIdentifier::Camera);
                break;
        }
    });
    std::thread bridge = loopUntil(deadline, pathsTaken, [&](int i) {
        if (i % 4 == 0) services.registerService(ServiceIdentifier::DeviceMotion);
        if (auto motion = std::dynamic_pointer_cast<DeviceMotionService>(
                services.getServiceForName(ServiceIdentifier::DeviceMotion))) {
            if (i % 4 == 1) motion->setupRotationEventUpdates(true);
            if (i % 4 == 2) motion->teardownRotationEventUpdates();
        }
        if (i % 4 == 3) services.unregisterService(ServiceIdentifier::DeviceMotion);
        if (auto scheduling = std::dynamic_pointer_cast<SchedulingService>(
                services.getServiceForName(ServiceIdentifier::Scheduling))) {
            const unsigned long id = static_cast<unsigned long>(i % 3);
            if (i % 2 == 0) {
                scheduling->scheduleCallback(
                    id, [&] { ++scheduledCalls; }, std::chrono::milliseconds(0));
            } else {
                scheduling->removeCallback(id);
            }
        }
    });
    std::thread plugins = loopUntil(deadline, pathsTaken, [&](int i) {
        const std::string id = "p" + std::to_string(i % 3);
        if (i % 3 == 0) {
            auto plugin = std::make_shared<RecordingPlugin>(id, sdk.trace());
            if (i % 2 == 0) {
                plugin->setCameraFrameInputPluginModule(
                    std::make_unique<RecordingCameraInputModule>(sdk.trace()));
            }
            sdk.pluginManager.addPlugin(plugin);
        } else if (i % 3 == 1) {
            if (auto plugin = sdk.pluginManager.getPlugin(id)) plugin->setEnabled(i % 2 == 0);
            if (auto plugin = sdk.pluginManager.getPlugin("p0")) {
                if (auto* input = plugin->getCameraFrameInputPluginModule()) {
                    input->notifyPluginCameraReleased();
                }
            }
        } else {
            sdk.pluginManager.removePlugin("p" + std::to_string((i / 3) % 3));
        }
    });
    for (std::thread* thread :
         {&render, &camera, &platform, &sensor, &mainThread, &bridge, &plugins}) {
        thread->join();
    }
    // Quiet again: the runtime still answers.
    sdk.stop();
    sdk.component.camera.startCompletions.release(true);
    sdk.component.camera.stopCompletions.release(true);
    services.unregisterAllServices();
    EXPECT_FALSE(services.isServiceRegistered(ServiceIdentifier::Camera));
    // The paths above were really taken.
    EXPECT_GT(keeping.frames.load(), 0);
    EXPECT_GT(scheduledCalls.load(), 0);
}

// Plug-ins switch on and off and are added and removed while frames, events and the render
// loop dispatch to them and observers of the plug-in manager come and go.
TEST(ServiceStressTest, PluginManagerDispatchesWhileItsTableAndObserversChange) {
    FakeSdk sdk;
    PluginManagerInternal& manager = sdk.pluginManager;
    manager.resume(0);
    sdk.running = true;
    const auto deadline = Clock::now() + kServiceRunTime;
    runtime_testing::RecordingPluginManagerObserver observer("observer", sdk.trace());
    std::thread frames = loop(deadline, [&](int i) {
        sdk::ManagedCameraFrame frame(sdk::CameraFrame(
            i, i,
            sdk::ColorCameraFrameMetadata(60.0f, sdk::Size<int>(2, 2), sdk::CameraPosition::Back,
                                          sdk::ColorSpace::RGB, 1000),
            {}));
        manager.newCameraFrameAvailable(frame);
        manager.deviceOrientationEventAvailable(sdk::DeviceOrientationEvent(identity()));
    });
    std::thread render = loop(deadline, [&](int i) {
        manager.preparePluginUpdates();
        manager.updatePlugins(sdk.bridges.trackingInterface.getRecognizedTargetsBucket());
        if (i % 100 == 0) sdk.trace().clear();
    });
    std::thread registration = loop(deadline, [&](int i) {
        const std::string id = "p" + std::to_string(i % 4);
        if (i % 2 == 0) {
            manager.addPlugin(std::make_shared<RecordingPlugin>(id, sdk.trace()));
        } else {
            manager.removePlugin(id);
        }
    });
    std::thread switches = loop(deadline, [&](int i) {
        if (auto plugin = manager.getPlugin("p" + std::to_string(i % 4))) {
            plugin->setEnabled(i % 3 != 0);
        }
    });
    std::thread observers = loop(deadline, [&](int i) {
        if (i % 2 == 0) {
            manager.addObserver(observer);
        } else {
            manager.removeObserver(observer);
        }
    });
    for (std::thread* thread : {&frames, &render, &registration, &switches, &observers}) {
        thread->join();
    }
    manager.removeObserver(observer);
    manager.pause();
}

// Two threads ask for the camera service at the same moment, as the SDK start and a plug-in's
// arrival may: one service is made and registered, and it keeps receiving frames.
TEST(ServiceStressTest, RacingCameraRegistrationsMakeOneServiceThatKeepsItsFrames) {
    constexpr int kRounds = 200;
    int lostRounds = 0;
    for (int round = 0; round < kRounds; ++round) {
        FakeSdk sdk;
        std::atomic<int> ready{0};
        std::atomic<bool> registered[2] = {false, false};
        std::vector<std::thread> callers;
        for (int i = 0; i < 2; ++i) {
            callers.emplace_back([&, i] {
                ++ready;
                while (ready.load() < 2) {
                }
                registered[i] = sdk.serviceManager.registerService(ServiceIdentifier::Camera);
            });
        }
        for (std::thread& caller : callers) caller.join();
        ASSERT_EQ(registered[0].load() + registered[1].load(), 1);
        // The constructor is the only place that enables the camera's handlers.
        ASSERT_EQ(sdk.trace().callsStartingWith("camera doEnableAsyncHandlers").size(), 1u)
            << "a second camera service was made";

        auto camera = std::dynamic_pointer_cast<CameraService>(
            sdk.serviceManager.getServiceForName(ServiceIdentifier::Camera));
        ASSERT_NE(camera, nullptr);
        KeepingObserver observer;
        camera->addObserver(observer);
        sdk.component.camera.notifyNewUnmanagedCameraFrame(sdk::CameraFrame(
            1, 1,
            sdk::ColorCameraFrameMetadata(60.0f, sdk::Size<int>(2, 2), sdk::CameraPosition::Back,
                                          sdk::ColorSpace::RGB, 1000),
            {}));
        if (observer.frames.load() != 1) ++lostRounds;
        camera->removeObserver(observer);
    }
    EXPECT_EQ(lostRounds, 0);
}

// A platform start notification being delivered holds back the start of an engine teardown,
// and one that arrives during the teardown is dropped.
TEST(ServiceStressTest, EngineTeardownWaitsForAPlatformStartBeingDelivered) {
    class BlockingService : public SchedulingService {
    public:
        BlockingService(ServiceManager& manager, std::shared_future<void> go)
            : SchedulingService(manager), go_(std::move(go)) {}
        void platformServiceStarted() override {
            entered.set_value();
            go_.wait_for(std::chrono::seconds(10));
            ++delivered;
        }
        std::promise<void> entered;
        std::atomic<int> delivered{0};

    private:
        std::shared_future<void> go_;
    };

    FakeSdk sdk;
    ServiceManager& manager = sdk.serviceManager;
    std::promise<void> go;
    auto owned = std::make_unique<BlockingService>(manager, go.get_future().share());
    BlockingService* service = owned.get();
    std::future<void> entered = service->entered.get_future();
    ASSERT_TRUE(manager.registerService(std::move(owned)));

    std::thread platform([&] { manager.platformServiceStarted(ServiceIdentifier::Scheduling); });
    ASSERT_EQ(entered.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    std::promise<void> bracketedPromise;
    std::future<void> bracketed = bracketedPromise.get_future();
    std::thread teardown([&] {
        manager.engineWillBeDestroyed();
        bracketedPromise.set_value();
    });
    EXPECT_EQ(bracketed.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "the teardown began while a notification was being delivered";
    go.set_value();
    platform.join();
    teardown.join();
    manager.platformServiceStarted(ServiceIdentifier::Scheduling);  // dropped
    manager.engineDestroyed();
    EXPECT_EQ(service->delivered.load(), 1);
}

}  // namespace
}  // namespace norvaso::universal_sdk
