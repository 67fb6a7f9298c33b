#include "sdk/runtime/universal_device_motion_interface.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sdk/foundation/matrix4.h"

namespace norvaso::universal_sdk {
namespace {

using sdk::DeviceMotionData;
using sdk::DeviceOrientationEvent;
using sdk::DeviceRotationEvent;

TEST(DeviceMotionInterfaceTest, SingleFacilityLifecycleSlotsThrowTheirTexts) {
    UniversalDeviceMotionInterface motion;
    PlatformInterfaceLifecycle& lifecycle = motion;
    const std::string method = " is not supposed to be called since this interface handles "
                               "multipe sensor types. Please use the method defineds in this class.";
    const std::string methods = " is not supposed to be called since this interface handles "
                                "multipe sensor types. Please use the methods defined in this class.";
    struct Case {
        std::function<void()> call;
        std::string text;
    };
    const Case cases[] = {
        {[&] { lifecycle.setup(); }, "PlatformDeviceMotionInterface::setup" + method},
        {[&] { lifecycle.start([](bool) {}); }, "PlatformDeviceMotionInterface::start" + method},
        {[&] { lifecycle.update(); }, "PlatformDeviceMotionInterface::update" + method},
        {[&] { lifecycle.beginRender(); }, "PlatformDeviceMotionInterface::beginRender" + methods},
        {[&] { lifecycle.endRender(); }, "PlatformDeviceMotionInterface::endRender" + methods},
        {[&] { lifecycle.stop([](bool) {}); }, "PlatformDeviceMotionInterface::stop" + methods},
        {[&] { lifecycle.teardown(); }, "PlatformDeviceMotionInterface::teardown" + methods},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no exception for " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
}

TEST(DeviceMotionInterfaceTest, OperationsReachOnlyInstalledHandlers) {
    UniversalDeviceMotionInterface motion;
    int completions = 0;
    const auto completion = [&](bool) { ++completions; };
    motion.setupRotationEventUpdates();
    motion.startRotationEventUpdates(completion);
    motion.stopOrientationEventUpdates(completion);
    motion.teardownOrientationEventUpdates();
    EXPECT_EQ(completions, 0) << "no completion before the module connected";

    std::vector<std::string> calls;
    const auto record = [&](std::string name) { return [&calls, name] { calls.push_back(name); }; };
    const auto finish = [&](std::string name) {
        return [&calls, name](std::function<void(bool)> done) {
            calls.push_back(name);
            done(true);
        };
    };
    motion.setRotationEventUpdatesSetupHandler(record("rotation setup"));
    motion.setRotationEventUpdatesStartHandler(finish("rotation start"));
    motion.setRotationEventUpdatesStopHandler(finish("rotation stop"));
    motion.setRotationEventUpdatesTeardownHandler(record("rotation teardown"));
    motion.setOrientationEventUpdatesSetupHandler(record("orientation setup"));
    motion.setOrientationEventUpdatesStartHandler(finish("orientation start"));
    motion.setOrientationEventUpdatesStopHandler(finish("orientation stop"));
    motion.setOrientationEventUpdatesTeardownHandler(record("orientation teardown"));
    motion.setupRotationEventUpdates();
    motion.startRotationEventUpdates(completion);
    motion.stopRotationEventUpdates(completion);
    motion.teardownRotationEventUpdates();
    motion.setupOrientationEventUpdates();
    motion.startOrientationEventUpdates(completion);
    motion.stopOrientationEventUpdates(completion);
    motion.teardownOrientationEventUpdates();
    EXPECT_EQ(calls, (std::vector<std::string>{"rotation setup", "rotation start", "rotation stop",
                                               "rotation teardown", "orientation setup",
                                               "orientation start", "orientation stop",
                                               "orientation teardown"}));
    EXPECT_EQ(completions, 4);
}

TEST(DeviceMotionInterfaceTest, EventsBeforeTheServiceListensAreDroppedLaterOnesShareTheirData) {
    UniversalDeviceMotionInterface motion;
    const DeviceMotionData data = DeviceMotionData::copyOf(sdk::Matrix4().get());
    motion.notifyNewRotationEvent(DeviceRotationEvent(data));
    motion.notifyNewOrientationEvent(DeviceOrientationEvent(data));

    std::vector<std::pair<int, const float*>> received;
    motion.setNotifyNewRotationEventHandler([&](DeviceRotationEvent e) {
        received.emplace_back(e.getEventType(), e.getDeviceMotionData().get());
    });
    motion.setNotifyNewOrientationEventHandler([&](DeviceOrientationEvent e) {
        received.emplace_back(e.getEventType(), e.getDeviceMotionData().get());
    });
    motion.notifyNewRotationEvent(DeviceRotationEvent(data));
    motion.notifyNewOrientationEvent(DeviceOrientationEvent(data));
    EXPECT_EQ(received, (std::vector<std::pair<int, const float*>>{{0, data.get()},
                                                                    {1, data.get()}}));
}

}  // namespace
}  // namespace norvaso::universal_sdk
