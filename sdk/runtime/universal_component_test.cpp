#include "sdk/runtime/universal_component.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sdk/foundation/logging_manager.h"
#include "sdk/runtime/platform/platform_runtime_interface.h"
#include "sdk/runtime/plugin.h"
#include "sdk/runtime/testing/recording_component.h"
#include "sdk/runtime/testing/runtime_bridges.h"
#include "sdk/runtime/universal_camera_interface.h"
#include "sdk/runtime/universal_console_writer.h"
#include "sdk/runtime/universal_device_motion_interface.h"
#include "testsupport/capture.h"

namespace norvaso::sdk {
namespace {

using universal_sdk::PlatformRuntimeInterface;
using universal_sdk::UniversalCameraInterface;
using universal_sdk::UniversalDeviceMotionInterface;

CameraFrame frame(long id, Size<int> size) {
    return CameraFrame(id, 0,
                       ColorCameraFrameMetadata(62.0f, size, CameraPosition::Front,
                                                ColorSpace::YUV_420_NV21, 1000000000),
                       {});
}

// A host driving the universal component, wired as the runtime wires it.
struct Host {
    Host() {
        cameraInterface.setNotifyNewUnmanagedCameraFrameHandler(
            [this](CameraFrame f) { frames.push_back(f.getId()); });
        motionInterface.setNotifyNewRotationEventHandler(
            [this](DeviceRotationEvent) { ++rotations; });
    }

    UniversalComponent component{"/tmp/norvaso-temp", "/tmp/norvaso-documents", "Linux"};
    runtime_testing::CallTrace trace;
    runtime_testing::RecordingRuntimeCore core{trace};
    runtime_testing::RuntimeBridges bridges{component, core};
    PlatformRuntimeInterface& runtimeInterface = bridges.runtimeInterface;
    UniversalCameraInterface& cameraInterface = bridges.cameraInterface;
    UniversalDeviceMotionInterface& motionInterface = bridges.motionInterface;
    std::vector<long> frames;
    int rotations = 0;
};

TEST(UniversalComponentTest, MetadataOfAHostWithoutAPlatformLayer) {
    UniversalComponent component("/tmp/t", "/tmp/d", "Linux");
    PlatformMetadataModule& metadata = *component.getPlatformMetadataModule();
    EXPECT_EQ(metadata.getTemporaryDirectory(), "/tmp/t");
    EXPECT_EQ(metadata.getDocumentDirectory(), "/tmp/d");
    EXPECT_EQ(metadata.getOSName(), "Linux");
    EXPECT_EQ(metadata.getTrackingOSName(), "Linux");
    EXPECT_EQ(metadata.getOSVersion(), "0.0.0");
    EXPECT_EQ(metadata.getDeviceManufacturer(), "unknown");
    EXPECT_EQ(metadata.getDeviceModel(), "unknown");
    EXPECT_EQ(metadata.getAppPublisherDeviceId(), "");
    EXPECT_FALSE(metadata.isNonRecurringInstantiation());
    EXPECT_EQ(metadata.getDevelopmentFrameworkName(), "none");
    metadata.setDevelopmentFrameworkName("native");
    EXPECT_EQ(metadata.getDevelopmentFrameworkName(), "native");
    EXPECT_NE(component.getPlatformResourceModule(), nullptr);
    EXPECT_EQ(component.getPlatformDeviceMotionModule().get(), &component.getDeviceMotionModule());
}

TEST(UniversalComponentTest, PushedFramesAndEventsAreDroppedUntilTheRuntimeIsSet) {
    UniversalComponent component("/tmp/t", "/tmp/d", "Linux");
    component.getCameraModule().notifyNewCameraFrame(frame(1, {640, 480}));
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    component.getDeviceMotionModule().notifyNewDeviceRotationEvent(
        DeviceRotationEvent(DeviceMotionData::copyOf(identity)));

    Host host;
    host.component.getCameraModule().notifyNewCameraFrame(frame(2, {640, 480}));
    host.component.getDeviceMotionModule().notifyNewDeviceRotationEvent(
        DeviceRotationEvent(DeviceMotionData::copyOf(identity)));
    EXPECT_EQ(host.frames, std::vector<long>{2});
    EXPECT_EQ(host.rotations, 1);
    EXPECT_EQ(host.cameraInterface.getInternalCameraParameters().getCameraPosition(),
              CameraPosition::Front)
        << "the frame's metadata reached the camera parameters";
}

TEST(UniversalComponentTest, ConnectedComponentRunsThePerFrameCallsAndRenderHandlers) {
    Host host;
    host.component.connect(&host.runtimeInterface, &host.cameraInterface);
    host.component.update();
    host.component.draw();
    EXPECT_EQ(host.trace.calls(), (std::vector<std::string>{"core update", "core draw"}));
    EXPECT_TRUE(host.runtimeInterface.start().success) << "component and rendering start";
    host.runtimeInterface.stop();

    host.component.disconnect(&host.runtimeInterface);
    EXPECT_THROW(host.runtimeInterface.resume(), std::bad_function_call)
        << "the render handlers went with the disconnection";
}

class FrameInputModule : public CameraFrameInputPluginModule {
public:
    FrameInputModule() : CameraFrameInputPluginModule(true) {}
    void onCameraReleased() override {}
    void onCameraReleaseFailed(const Error&) override {}
};

TEST(UniversalComponentTest, PluginFramesGoThroughTheCameraModule) {
    Host host;
    Plugin withInput("input");
    withInput.setCameraFrameInputPluginModule(std::make_unique<FrameInputModule>());
    Plugin without("plain");
    host.component.pluginAdded(without);
    host.component.pluginAdded(withInput);
    withInput.getCameraFrameInputPluginModule()->notifyNewUnmanagedCameraFrameToSDK(
        frame(3, {320, 240}));
    EXPECT_EQ(host.frames, std::vector<long>{3});
    EXPECT_EQ(host.cameraInterface.getInternalCameraParameters().getCameraFrameSize(),
              (Size<int>{320, 240}));
    // The other plug-in events leave the plug-in's handler in place.
    host.component.pluginDisabled(withInput);
    host.component.pluginRemoved(withInput);
    withInput.getCameraFrameInputPluginModule()->notifyNewUnmanagedCameraFrameToSDK(
        frame(4, {320, 240}));
    EXPECT_EQ(host.frames, (std::vector<long>{3, 4}));
}

TEST(UniversalComponentTest, EachComponentCountsAsOneLoggingManagerUser) {
    ASSERT_EQ(common_code::LoggingManager::getInstance(), nullptr);
    {
        auto first = std::make_unique<UniversalComponent>("/tmp", "/tmp", "Linux");
        UniversalComponent second("/tmp", "/tmp", "Linux");
        EXPECT_NE(common_code::LoggingManager::getInstance(), nullptr);
        first.reset();
        EXPECT_NE(common_code::LoggingManager::getInstance(), nullptr);
    }
    EXPECT_EQ(common_code::LoggingManager::getInstance(), nullptr);
}

TEST(UniversalConsoleWriterTest, SilentUntilEnabled) {
    UniversalConsoleWriter writer;
    testing::CapturedOutput output;
    writer.writeMessageToConsole(8, "hidden");
    writer.setLoggingEnabled(true);
    writer.writeMessageToConsole(8, "shown");
    writer.writeMessageToConsole(2, "second line");
    writer.setLoggingEnabled(false);
    writer.writeMessageToConsole(8, "hidden again");
    EXPECT_EQ(output.out(), "NorvasoSDK (level '8')| shown\nNorvasoSDK (level '2')| second line\n");
    EXPECT_EQ(output.err(), "");
}

}  // namespace
}  // namespace norvaso::sdk
