#include "sdk/runtime/device_motion_service.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sdk/runtime/geo_location_manager.h"
#include "sdk/runtime/testing/fake_sdk.h"
#include "sdk/runtime/testing/recording_plugin.h"

namespace norvaso::universal_sdk {
namespace {

using runtime_testing::CallTrace;
using runtime_testing::FakeSdk;
using runtime_testing::RecordingPlugin;
using Calls = std::vector<std::string>;

sdk::DeviceMotionData identity() {
    const float values[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return sdk::DeviceMotionData::copyOf(values);
}

class RecordingMotionObserver : public DeviceMotionServiceObserver {
public:
    explicit RecordingMotionObserver(CallTrace& trace) : trace_(trace) {}
    void deviceRotationEventAvailable(const sdk::DeviceRotationEvent&) override {
        trace_.record("observer rotation");
    }
    void deviceOrientationEventAvailable(const sdk::DeviceOrientationEvent&) override {
        trace_.record("observer orientation");
    }

private:
    CallTrace& trace_;
};

struct MotionServiceFixture {
    std::shared_ptr<DeviceMotionService> registerMotion() {
        EXPECT_TRUE(sdk.serviceManager.registerService(ServiceIdentifier::DeviceMotion));
        sdk.trace().clear();
        return motion();
    }
    std::shared_ptr<DeviceMotionService> motion() {
        return std::dynamic_pointer_cast<DeviceMotionService>(
            sdk.serviceManager.getServiceForName(ServiceIdentifier::DeviceMotion));
    }
    // The platform's calls for one stream, with the stream's name left out.
    Calls streamCalls(const std::string& stream) {
        Calls calls;
        const std::string marker = stream + "EventUpdates";
        for (const std::string& call : sdk.trace().callsStartingWith("deviceMotion do")) {
            const std::size_t at = call.find(marker);
            if (at != std::string::npos) calls.push_back(call.substr(15, at - 15));
        }
        return calls;
    }
    void sendRotation() {
        sdk.bridges.motionInterface.notifyNewRotationEvent(sdk::DeviceRotationEvent(identity()));
    }
    void sendOrientation() {
        sdk.bridges.motionInterface.notifyNewOrientationEvent(
            sdk::DeviceOrientationEvent(identity()));
    }

    FakeSdk sdk;
};

TEST(DeviceMotionServiceTest, StreamLifeCycle) {
    enum Step { Setup, SetupStart, Enable, Disable, Teardown, Pause, Resume };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Calls calls;
        bool initialized;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {"set up with start while paused: started at once, stopped by pause, restarted by resume",
         {SetupStart, Pause, Resume},
         {"Setup", "Start", "Stop", "Start"},
         true,
         true},
        {"torn down: a resume does not start it, a new set-up with start does",
         {SetupStart, Teardown, Resume, SetupStart},
         {"Setup", "Start", "Stop", "Teardown", "Setup", "Start"},
         true,
         true},
        {"disabled: stays stopped over pause and resume",
         {SetupStart, Disable, Pause, Resume},
         {"Setup", "Start", "Stop"},
         true,
         false},
        {"set up without start: the service's resume starts it",
         {Setup, Resume},
         {"Setup", "Start"},
         true,
         true},
        {"repeated set-up and enable do nothing more",
         {SetupStart, SetupStart, Enable},
         {"Setup", "Start"},
         true,
         true},
        {"enabling does not need a set-up", {Enable, Disable}, {"Start", "Stop"}, false, false},
        {"tearing down what was never set up does nothing", {Teardown}, {}, false, false},
    };
    for (const bool rotation : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(rotation ? "rotation: " : "orientation: ") + c.name);
            MotionServiceFixture f;
            auto motion = f.registerMotion();
            for (Step step : c.steps) {
                switch (step) {
                    case Setup:
                    case SetupStart:
                        rotation ? motion->setupRotationEventUpdates(step == SetupStart)
                                 : motion->setupOrientationEventUpdates(step == SetupStart);
                        break;
                    case Enable:
                    case Disable:
                        rotation ? motion->setRotationEventUpdatesEnabled(step == Enable)
                                 : motion->setOrientationEventUpdatesEnabled(step == Enable);
                        break;
                    case Teardown:
                        rotation ? motion->teardownRotationEventUpdates()
                                 : motion->teardownOrientationEventUpdates();
                        break;
                    case Pause:
                        f.sdk.serviceManager.pause();
                        break;
                    case Resume:
                        f.sdk.serviceManager.resume();
                        break;
                }
            }
            EXPECT_EQ(f.streamCalls(rotation ? "Rotation" : "Orientation"), c.calls);
            EXPECT_TRUE(f.streamCalls(rotation ? "Orientation" : "Rotation").empty())
                << "the other stream is untouched";
            EXPECT_EQ(rotation ? motion->getRotationEventUpdatesInitialized()
                               : motion->getOrientationEventUpdatesInitialized(),
                      c.initialized);
            EXPECT_EQ(rotation ? motion->getRotationEventUpdatesEnabled()
                               : motion->getOrientationEventUpdatesEnabled(),
                      c.enabled);
        }
    }
}

TEST(DeviceMotionServiceTest, EventsReachObserversOnlyWhileTheStreamIsSetUp) {
    MotionServiceFixture f;
    auto motion = f.registerMotion();
    f.sendRotation();  // no service handler yet, and no observer: dropped without a trace
    RecordingMotionObserver observer(f.sdk.trace());
    motion->addObserver(observer);
    f.sendRotation();
    motion->setupRotationEventUpdates(true);
    motion->setupOrientationEventUpdates(true);
    std::thread sensor([&] {
        f.sendRotation();
        f.sendOrientation();
    });
    sensor.join();
    motion->teardownRotationEventUpdates();
    f.sendRotation();
    f.sendOrientation();
    EXPECT_EQ(f.sdk.trace().callsStartingWith("observer"),
              (Calls{"observer rotation", "observer orientation", "observer orientation"}));
    motion->removeObserver(observer);
}

TEST(DeviceMotionServiceTest, APluginsOwnSensorsReplaceThePlatformStreamsWhileItIsRegistered) {
    MotionServiceFixture f;
    f.sdk.start();
    auto motion = f.registerMotion();
    motion->setupRotationEventUpdates(true);
    motion->setupOrientationEventUpdates(true);
    ASSERT_TRUE(
        f.sdk.pluginManager.addPlugin(std::make_shared<RecordingPlugin>("listener", f.sdk.trace()))
            .success);

    auto plugin = std::make_shared<RecordingPlugin>("sensors", f.sdk.trace());
    auto module = std::make_unique<sdk::DeviceMotionInputPluginModule>();
    sdk::DeviceMotionInputPluginModule* input = module.get();
    plugin->setDeviceMotionInputPluginModule(std::move(module));
    plugin->setEnabled(false);  // its streams take over all the same
    f.sdk.trace().clear();
    ASSERT_TRUE(f.sdk.pluginManager.addPlugin(plugin).success);
    EXPECT_EQ(f.sdk.trace().callsStartingWith("deviceMotion"),
              (Calls{"deviceMotion doStopRotationEventUpdates",
                     "deviceMotion doStopOrientationEventUpdates"}));
    EXPECT_EQ(motion->getState(), ServiceState::Running) << "the service itself keeps running";

    // The module's events go through the service to its observers: here the plug-in manager,
    // which hands them to the enabled plug-ins.
    f.sdk.trace().clear();
    std::thread pluginThread([&] {
        input->notifyNewDeviceRotationEvent(sdk::DeviceRotationEvent(identity()));
        input->notifyNewDeviceOrientationEvent(sdk::DeviceOrientationEvent(identity()));
    });
    pluginThread.join();
    EXPECT_EQ(f.sdk.trace().calls(), (Calls{"listener rotation", "listener orientation"}));

    f.sdk.trace().clear();
    ASSERT_TRUE(f.sdk.pluginManager.removePlugin("sensors").success);
    EXPECT_EQ(f.sdk.trace().callsStartingWith("deviceMotion"),
              (Calls{"deviceMotion doStartRotationEventUpdates",
                     "deviceMotion doStartOrientationEventUpdates"}));
}

TEST(DeviceMotionServiceTest, EventsAfterTheServiceWentAreDropped) {
    MotionServiceFixture f;
    auto plugin = std::make_shared<RecordingPlugin>("sensors", f.sdk.trace());
    auto module = std::make_unique<sdk::DeviceMotionInputPluginModule>();
    sdk::DeviceMotionInputPluginModule* input = module.get();
    plugin->setDeviceMotionInputPluginModule(std::move(module));
    ASSERT_TRUE(f.sdk.pluginManager.addPlugin(plugin).success);
    f.sdk.start();
    f.registerMotion()->setupRotationEventUpdates(true);
    f.sdk.serviceManager.unregisterService(ServiceIdentifier::DeviceMotion);
    ASSERT_FALSE(f.sdk.serviceManager.isServiceRegistered(ServiceIdentifier::DeviceMotion));
    f.sdk.trace().clear();
    // The module keeps the handlers the service gave it; they must not reach the gone service.
    std::thread pluginThread(
        [&] { input->notifyNewDeviceRotationEvent(sdk::DeviceRotationEvent(identity())); });
    pluginThread.join();
    f.sendRotation();
    EXPECT_EQ(f.sdk.trace().calls(), Calls{});
}

TEST(DeviceMotionServiceTest, GeoLocationManagerDrivesTheOrientationStream) {
    MotionServiceFixture f;
    GeoLocationManagerInternal geo(f.sdk.serviceManager);
    geo.startIMUUpdates();
    auto motion = f.motion();
    ASSERT_NE(motion, nullptr);
    EXPECT_TRUE(motion->getOrientationEventUpdatesEnabled());
    EXPECT_FALSE(motion->getRotationEventUpdatesInitialized());
    geo.stopIMUUpdates();
    EXPECT_FALSE(f.sdk.serviceManager.isServiceRegistered(ServiceIdentifier::DeviceMotion));
    EXPECT_EQ(f.streamCalls("Orientation"), (Calls{"Setup", "Start", "Stop", "Teardown"}));
}

}  // namespace
}  // namespace norvaso::universal_sdk
