#include "sdk/runtime/platform/platform_component.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sdk/runtime/platform/platform_runtime_interface.h"
#include "sdk/runtime/testing/recording_component.h"
#include "sdk/runtime/testing/runtime_bridges.h"
#include "sdk/runtime/universal_camera_interface.h"
#include "sdk/runtime/universal_component.h"
#include "sdk/runtime/universal_device_motion_interface.h"

namespace norvaso::runtime_testing {
namespace {

using sdk::CameraFrame;
using sdk::CameraPosition;
using sdk::ColorCameraFrameMetadata;
using sdk::ColorSpace;
using sdk::Size;
using universal_sdk::PlatformRuntimeInterface;
using universal_sdk::UniversalCameraInterface;
using universal_sdk::UniversalDeviceMotionInterface;
using Calls = std::vector<std::string>;

CameraFrame frame(long id, Size<int> size, float fieldOfView = 60.0f) {
    return CameraFrame(id, 0,
                       ColorCameraFrameMetadata(fieldOfView, size, CameraPosition::Back,
                                                ColorSpace::YUV_420_NV21, 1000000000),
                       {});
}

// The recording platform and the runtime's bridge interfaces, wired the way the SDK object
// wires them; the trace starts empty.
struct Platform {
    explicit Platform(RecordingComponent::Options options = {}) : component(options) {
        component.trace.clear();
    }
    void connect() { bridges.connect(); }
    void disconnect() { bridges.disconnect(); }

    RecordingComponent component;
    RecordingRuntimeCore core{component.trace};
    RuntimeBridges bridges{component, core};
    PlatformRuntimeInterface& runtimeInterface = bridges.runtimeInterface;
    UniversalCameraInterface& cameraInterface = bridges.cameraInterface;
    UniversalDeviceMotionInterface& motionInterface = bridges.motionInterface;
};

TEST(PlatformComponentTest, ConnectsModulesInOrderAndDisconnectsInReverse) {
    struct Case {
        bool withDeviceMotion;
        Calls connect, disconnect;
    };
    const Case cases[] = {
        {true,
         {"component connect", "metadata connect", "runtime connect", "camera connect",
          "tracking connect", "rendering connect", "deviceMotion connect"},
         {"component disconnect", "deviceMotion disconnect", "rendering disconnect",
          "tracking disconnect", "camera disconnect", "runtime disconnect", "metadata disconnect"}},
        {false,
         {"component connect", "metadata connect", "runtime connect", "camera connect",
          "tracking connect", "rendering connect"},
         {"component disconnect", "rendering disconnect", "tracking disconnect",
          "camera disconnect", "runtime disconnect", "metadata disconnect"}},
    };
    for (const Case& c : cases) {
        Platform platform({.withDeviceMotionModule = c.withDeviceMotion});
        platform.connect();
        EXPECT_EQ(platform.component.trace.calls(), c.connect) << c.withDeviceMotion;
        platform.component.trace.clear();
        platform.disconnect();
        EXPECT_EQ(platform.component.trace.calls(), c.disconnect) << c.withDeviceMotion;
    }
}

// What each bridge operation reaches while the component is connected and after it was
// disconnected: the camera and motion set-up, start and stop and every render handler are
// emptied; tear-downs, the asynchronous-handler calls and the component's own handlers stay.
TEST(PlatformComponentTest, HandlerTableAfterDisconnect) {
    struct Row {
        const char* operation;
        std::function<void(Platform&)> act;
        Calls connected, disconnected;
        bool throwsWhenDisconnected = false;
    };
    const std::function<void(bool)> noCompletion;
    const Row rows[] = {
        {"camera setup", [](Platform& p) { p.cameraInterface.setup(); }, {"camera doSetup"}, {}},
        {"camera start",
         [&](Platform& p) { p.cameraInterface.start(noCompletion); },
         {"camera doStart"},
         {}},
        {"camera stop",
         [&](Platform& p) { p.cameraInterface.stop(noCompletion); },
         {"camera doStop"},
         {}},
        {"camera teardown",
         [](Platform& p) { p.cameraInterface.teardown(); },
         {"camera doTeardown"},
         {"camera doTeardown"}},
        {"camera enable async",
         [](Platform& p) { p.cameraInterface.enableAsyncHandlers(); },
         {"camera doEnableAsyncHandlers"},
         {"camera doEnableAsyncHandlers"}},
        {"camera cancel async",
         [](Platform& p) { p.cameraInterface.forceAsyncHandlersCancellation(); },
         {"camera doForceAsyncHandlersCancellation"},
         {"camera doForceAsyncHandlersCancellation"}},
        {"rotation setup",
         [](Platform& p) { p.motionInterface.setupRotationEventUpdates(); },
         {"deviceMotion doSetupRotationEventUpdates"},
         {}},
        {"rotation start",
         [&](Platform& p) { p.motionInterface.startRotationEventUpdates(noCompletion); },
         {"deviceMotion doStartRotationEventUpdates"},
         {}},
        {"rotation stop",
         [&](Platform& p) { p.motionInterface.stopRotationEventUpdates(noCompletion); },
         {"deviceMotion doStopRotationEventUpdates"},
         {}},
        {"rotation teardown",
         [](Platform& p) { p.motionInterface.teardownRotationEventUpdates(); },
         {"deviceMotion doTeardownRotationEventUpdates"},
         {"deviceMotion doTeardownRotationEventUpdates"}},
        {"orientation setup",
         [](Platform& p) { p.motionInterface.setupOrientationEventUpdates(); },
         {"deviceMotion doSetupOrientationEventUpdates"},
         {}},
        {"orientation start",
         [&](Platform& p) { p.motionInterface.startOrientationEventUpdates(noCompletion); },
         {"deviceMotion doStartOrientationEventUpdates"},
         {}},
        {"orientation stop",
         [&](Platform& p) { p.motionInterface.stopOrientationEventUpdates(noCompletion); },
         {"deviceMotion doStopOrientationEventUpdates"},
         {}},
        {"orientation teardown",
         [](Platform& p) { p.motionInterface.teardownOrientationEventUpdates(); },
         {"deviceMotion doTeardownOrientationEventUpdates"},
         {"deviceMotion doTeardownOrientationEventUpdates"}},
        {"runtime start",
         [](Platform& p) { p.runtimeInterface.start(); },
         {"component doStart", "rendering doStart"},
         {"component doStart"},
         true},
        {"runtime resume",
         [](Platform& p) { p.runtimeInterface.resume(); },
         {"rendering doResume"},
         {},
         true},
        {"runtime suspend",
         [](Platform& p) { p.runtimeInterface.suspend(); },
         {"rendering doSuspend"},
         {},
         true},
        {"runtime stop",
         [](Platform& p) { p.runtimeInterface.stop(); },
         {"rendering doStop", "component doStop"},
         {},
         true},
        {"runtime update",
         [](Platform& p) { p.runtimeInterface.update(); },
         {"rendering doUpdate", "core update"},
         {"core update"}},
        {"runtime draw",
         [](Platform& p) { p.runtimeInterface.draw(); },
         {"rendering doBeginRender", "core draw"},
         {"core draw"}},
        {"managed frame",
         [](Platform& p) {
             sdk::ManagedCameraFrame managed(frame(7, {4, 4}));
             p.cameraInterface.newCameraFrameAvailable(managed);
         },
         {"component managedCameraFrameAvailable 7"},
         {"component managedCameraFrameAvailable 7"}},
    };
    Platform platform;
    platform.connect();
    for (const Row& row : rows) {
        platform.component.trace.clear();
        row.act(platform);
        EXPECT_EQ(platform.component.trace.calls(), row.connected) << row.operation;
    }
    platform.disconnect();
    for (const Row& row : rows) {
        platform.component.trace.clear();
        if (row.throwsWhenDisconnected) {
            EXPECT_THROW(row.act(platform), std::bad_function_call) << row.operation;
        } else {
            row.act(platform);
        }
        EXPECT_EQ(platform.component.trace.calls(), row.disconnected) << row.operation;
    }
}

TEST(PlatformComponentTest, RenderingModuleOverloadsWithoutTheRuntimeInterfaceThrow) {
    Platform platform;
    sdk::PlatformRenderingModule& rendering = platform.component.rendering;
    const auto message = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const std::logic_error& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    EXPECT_EQ(message([&] { rendering.doConnect(); }),
              "Subclasses are supposed to call the overloaded version "
              "::doConnect(universal_sdk::PlatformRuntimeInterface*).");
    EXPECT_EQ(message([&] { rendering.doDisconnect(); }),
              "Subclasses are supposed to call the overloaded version "
              "::doDisconnect(universal_sdk::PlatformRuntimeInterface*).");
    // The argument-less connect and disconnect are no-ops, not the throwing overloads.
    rendering.connect();
    rendering.disconnect();
    EXPECT_TRUE(platform.component.trace.calls().empty());
}

// What the bases do where a platform does not override them. The universal modules keep every
// base default, so they show them.
TEST(PlatformComponentTest, BaseDefaults) {
    sdk::UniversalComponent component("/tmp/t", "/tmp/d", "Linux");
    sdk::PlatformTrackingModule& tracking = *component.getPlatformTrackingModule();
    std::vector<sdk::VintraAvailability> answers;
    tracking.isPlatformAssistedTrackingAvailable(
        [&](sdk::VintraAvailability a) { answers.push_back(a); });
    EXPECT_EQ(answers, std::vector<sdk::VintraAvailability>{sdk::VintraAvailability::UNSUPPORTED})
        << "answered synchronously";
    EXPECT_EQ(tracking.getCurrentPlatformAssistedTrackingAvailableStatus(),
              sdk::VintraAvailability::UNSUPPORTED);
    EXPECT_EQ(tracking.createPlatformAssistedTrackingPlugin(true), nullptr);

    sdk::PlatformMetadataModule& metadata = *component.getPlatformMetadataModule();
    EXPECT_EQ(metadata.getTrackingOSName(), metadata.getOSName());

    sdk::PlatformRenderingModule& rendering = *component.getPlatformRenderingModule();
    EXPECT_TRUE(rendering.getSupportedRenderingAPIs().empty());
    EXPECT_EQ(static_cast<int>(rendering.getActiveRenderingAPI()), 4);
    EXPECT_TRUE(rendering.doStart().success);

    int completions = 0;
    const auto count = [&](bool) { ++completions; };
    sdk::PlatformCameraModule& camera = *component.getPlatformCameraModule();
    camera.doStart(count);
    camera.doStop(count);
    sdk::PlatformDeviceMotionModule& motion = *component.getPlatformDeviceMotionModule();
    motion.doStartRotationEventUpdates(count);
    motion.doStopRotationEventUpdates(count);
    motion.doStartOrientationEventUpdates(count);
    motion.doStopOrientationEventUpdates(count);
    EXPECT_EQ(completions, 0) << "the bases never call a completion";

    EXPECT_TRUE(component.doStart().success);
}

TEST(PlatformComponentTest, OptionalModulesMayBeAbsent) {
    RecordingComponent component({.withDeviceMotionModule = false, .withResourceModule = false});
    EXPECT_EQ(component.getPlatformResourceModule(), nullptr);
    EXPECT_EQ(component.getPlatformDeviceMotionModule(), nullptr);
    const RecordingComponent& constant = component;
    EXPECT_EQ(constant.getPlatformDeviceMotionModule(), nullptr);
    EXPECT_EQ(constant.getPlatformCameraModule().get(), &component.camera);
}

TEST(PlatformComponentTest, PerFrameCallsReachTheRuntimeOnlyOnceConnected) {
    Platform platform;
    sdk::NorvasoPlatformComponent& component = platform.component;
    component.update();
    component.draw();
    component.surfaceChanged({640, 480});
    component.cameraToSurfaceAngleChanged(90.0f);
    EXPECT_TRUE(platform.component.trace.calls().empty());

    platform.connect();
    platform.component.trace.clear();
    component.update();
    component.draw();
    component.surfaceChanged({640, 480});
    component.cameraToSurfaceAngleChanged(90.0f);
    EXPECT_EQ(platform.component.trace.calls(),
              (Calls{"rendering doUpdate", "core update", "rendering doBeginRender", "core draw",
                     "core surfaceChanged 640x480", "core cameraToSurfaceAngleChanged 90"}));
}

TEST(PlatformCameraModuleTest, FramesGiveTheirMetadataFirstThenThemselves) {
    Platform platform;
    platform.connect();
    Calls seen;
    platform.cameraInterface.getInternalCameraParameters().addCameraFrameSizeChangedHandler(
        1, [&](const Size<int>& s) { seen.push_back("size " + std::to_string(s.width)); });
    platform.cameraInterface.setNotifyNewUnmanagedCameraFrameHandler(
        [&](CameraFrame f) { seen.push_back("frame " + std::to_string(f.getId())); });
    seen.clear();
    platform.component.camera.notifyNewUnmanagedCameraFrame(frame(5, {640, 480}));
    platform.component.camera.notifyNewUnmanagedCameraFrame(frame(6, {640, 480}));
    EXPECT_EQ(seen, (Calls{"size 640", "frame 5", "frame 6"}));
}

TEST(PlatformCameraModuleTest, OperationsReachTheCameraInterfaceAndParameters) {
    Platform platform;
    platform.connect();
    sdk::PlatformCameraModule& camera = platform.component.camera;
    UniversalCameraInterface& interface = platform.cameraInterface;

    std::vector<bool> enabledStates;
    interface.setPlatformCameraChangedEnabledStateHandler(
        [&](bool enabled) { enabledStates.push_back(enabled); });
    camera.setEnabled(false);
    camera.setEnabled(true);
    EXPECT_EQ(enabledStates, (std::vector<bool>{false, true}));

    int outputs = 0;
    camera.setCameraDataOutputHandler([&](sdk::ManagedCameraFrame&) { ++outputs; });
    sdk::ManagedCameraFrame managed(frame(1, {4, 4}));
    interface.newCameraFrameAvailable(managed);
    EXPECT_EQ(outputs, 1);

    // The field-of-view handlers are keyed by the module: a second one replaces the first.
    Calls fieldOfView;
    camera.setFieldOfViewChangedHandler([&](float) { fieldOfView.push_back("first"); });
    camera.setFieldOfViewChangedHandler(
        [&](float f) { fieldOfView.push_back("second " + std::to_string(static_cast<int>(f))); });
    camera.setCameraFrameSizeChangedHandler(
        [&](const Size<int>& s) { fieldOfView.push_back("size " + std::to_string(s.height)); });
    camera.setFieldOfViewCorrectionHandler([](float) { return 33.0f; });
    fieldOfView.clear();
    camera.notifyNewUnmanagedCameraFrame(frame(2, {640, 480}, 70.0f));
    EXPECT_EQ(fieldOfView, (Calls{"size 480", "second 33"}));
    EXPECT_EQ(camera.getFieldOfView(), 33.0f);

    sdk::RingBuffer ring = camera.createRingBuffer(2);
    int slots = 0;
    ring.configure([&] { return std::make_unique<sdk::Handle>(&slots); },
                   [](sdk::Handle&, sdk::Handle&) {}, [](sdk::Handle&) {});
    sdk::Handle source(nullptr);
    ring.addHandle(9, source);
    ASSERT_NE(ring.getLatestHandle(), nullptr);
    EXPECT_EQ(ring.getHandle(9), ring.getLatestHandle());
}

TEST(PlatformCameraModuleTest, WithoutACameraInterfaceNothingHappens) {
    RecordingComponent component;
    sdk::PlatformCameraModule& camera = component.camera;
    camera.setEnabled(true);
    camera.setCameraDataOutputHandler([](sdk::ManagedCameraFrame&) {});
    camera.setFieldOfViewCorrectionHandler([](float f) { return f; });
    camera.notifyNewUnmanagedCameraFrame(frame(1, {4, 4}));
    sdk::RingBuffer ring = camera.createRingBuffer(3);
    sdk::Handle source(nullptr);
    ring.addHandle(1, source);
    EXPECT_EQ(ring.getLatestHandle(), nullptr);
    camera.doConnect();
    camera.doDisconnect();
    EXPECT_TRUE(component.trace.calls().empty());
}

TEST(PlatformDeviceMotionModuleTest, EventsReachTheInterfaceSharingTheirDataOrAreDropped) {
    RecordingComponent component;
    RecordingDeviceMotionModule& motion = *component.deviceMotion();
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const sdk::DeviceMotionData data = sdk::DeviceMotionData::copyOf(identity);
    motion.notifyNewRotationEvent(sdk::DeviceRotationEvent(data));  // no interface: dropped

    UniversalDeviceMotionInterface interface;
    motion.setDeviceMotionInterface(&interface);
    std::vector<const float*> rotations, orientations;
    interface.setNotifyNewRotationEventHandler(
        [&](sdk::DeviceRotationEvent e) { rotations.push_back(e.getDeviceMotionData().get()); });
    interface.setNotifyNewOrientationEventHandler([&](sdk::DeviceOrientationEvent e) {
        orientations.push_back(e.getDeviceMotionData().get());
    });
    motion.notifyNewRotationEvent(sdk::DeviceRotationEvent(data));
    motion.notifyNewOrientationEvent(sdk::DeviceOrientationEvent(data));
    EXPECT_EQ(rotations, std::vector<const float*>{data.get()});
    EXPECT_EQ(orientations, std::vector<const float*>{data.get()});
}

TEST(PlatformTrackingModuleTest, CoordinateConversionsGoEachWay) {
    const Size<int> frameSize{1280, 720}, screen{1080, 1920};
    for (float angle : {0.0f, 90.0f, 180.0f, 270.0f}) {
        const sdk::Point<int> p{100, 650};
        const sdk::Point<int> onScreen =
            sdk::PlatformTrackingModule::convertCameraFrameCoordinateToScreenCoordinate(
                p, frameSize, screen, angle);
        EXPECT_EQ(onScreen,
                  PlatformRuntimeInterface::convertPoint(p, frameSize, screen, angle, false));
        const sdk::Point<int> back =
            sdk::PlatformTrackingModule::convertScreenCoordinateToCameraFrameCoordinate(
                onScreen, screen, frameSize, angle);
        EXPECT_NEAR(back.x, p.x, 1) << angle;
        EXPECT_NEAR(back.y, p.y, 1) << angle;
    }
}

}  // namespace
}  // namespace norvaso::runtime_testing
