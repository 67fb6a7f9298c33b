#include "sdk/runtime/plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sdk/foundation/logger.h"
#include "sdk/runtime/recognized_targets_bucket_internal.h"
#include "testsupport/capture.h"

// Stand-ins for the tracking plug-ins' state records, which the runtime only declares; the
// fake tracking modules below must return them by value.
namespace norvaso::universal_sdk {
class ImageState {};
class ObjectState {};
class InstantState {};
}  // namespace norvaso::universal_sdk

namespace norvaso::sdk {
namespace {

using Log = std::vector<std::string>;

// Each fake module writes its name to the log when it is destroyed.
template <typename Base>
class Named : public Base {
public:
    template <typename... Args>
    Named(Log& log, std::string name, Args&&... args)
        : Base(std::forward<Args>(args)...), log_(log), name_(std::move(name)) {}
    ~Named() override { log_.push_back("~" + name_); }
    const std::string& name() const { return name_; }

private:
    Log& log_;
    std::string name_;
};

class ImageModule : public Named<ImageTrackingPluginModule> {
public:
    using Named::Named;
    std::string getIdentifier() const override { return "image"; }
    void addTracker(universal_sdk::BaseTracker&) override {}
    void removeTracker(universal_sdk::BaseTracker&) override {}
    universal_sdk::ImageState getTrackingState(ImageTracker&) const override { return {}; }
    Matrix4 getViewMatrix() const override { return {}; }
};

class ObjectModule : public Named<ObjectTrackingPluginModule> {
public:
    using Named::Named;
    std::string getIdentifier() const override { return "object"; }
    void addTracker(universal_sdk::BaseTracker&) override {}
    void removeTracker(universal_sdk::BaseTracker&) override {}
    universal_sdk::ObjectState getTrackingState(ObjectTracker&) const override { return {}; }
    Matrix4 getViewMatrix() const override { return {}; }
};

class InstantModule : public Named<InstantTrackingPluginModule> {
public:
    using Named::Named;
    std::string getIdentifier() const override { return "instant"; }
    void addTracker(universal_sdk::BaseTracker&) override {}
    void removeTracker(universal_sdk::BaseTracker&) override {}
    universal_sdk::InstantState getInitializationState() const override { return {}; }
    universal_sdk::InstantState getTrackingState() const override { return {}; }
};

class CameraInputModule : public Named<CameraFrameInputPluginModule> {
public:
    using Named::Named;
    void onCameraReleased() override {}
    void onCameraReleaseFailed(const Error&) override {}
    bool paused() const { return areCameraFrameUpdatesPaused(); }
};

using MotionInputModule = Named<DeviceMotionInputPluginModule>;

class OpenGLESModule : public Named<OpenGLESRenderingPluginModule> {
public:
    using Named::Named;
    void prepareRender(universal_sdk::RenderableCameraFrameBucketInternal&) override {}
    void render(universal_sdk::RenderableCameraFrameBucketInternal&) override {}
};

class MetalModule : public Named<MetalRenderingPluginModule> {
public:
    using Named::Named;
    void prepareRender(const MetalRenderingObjects&,
                       universal_sdk::RenderableCameraFrameBucketInternal&) override {}
    void render(const MetalRenderingObjects&,
                universal_sdk::RenderableCameraFrameBucketInternal&) override {}
};

std::vector<PluginModule*> visited(Plugin& plugin) {
    std::vector<PluginModule*> modules;
    plugin.iterateEnabledPluginModules([&](PluginModule& m) { modules.push_back(&m); });
    return modules;
}

void installAll(Plugin& plugin, Log& log) {
    plugin.setImageTrackingPluginModule(std::make_unique<ImageModule>(log, "image"));
    plugin.setInstantTrackingPluginModule(std::make_unique<InstantModule>(log, "instant"));
    plugin.setObjectTrackingPluginModule(std::make_unique<ObjectModule>(log, "object"));
    plugin.setCameraFrameInputPluginModule(std::make_unique<CameraInputModule>(log, "camera", true));
    plugin.setDeviceMotionInputPluginModule(std::make_unique<MotionInputModule>(log, "motion"));
    plugin.setOpenGLESRenderingPluginModule(std::make_unique<OpenGLESModule>(log, "gles"));
    plugin.setMetalRenderingPluginModule(std::make_unique<MetalModule>(log, "metal"));
}

TEST(PluginTest, ANewPluginIsEnabledHasNoModulesAndAnswersTheBaseDefaults) {
    Plugin plugin("com.norvaso.test");
    EXPECT_EQ(plugin.getIdentifier(), "com.norvaso.test");
    EXPECT_TRUE(plugin.isEnabled());
    EXPECT_EQ(plugin.getPluginType(), 0);
    EXPECT_TRUE(plugin.canPerformTrackingOperationsAlongOtherPlugins());
    EXPECT_TRUE(plugin.canUpdateMultipleTrackingInterfacesSimultaneously());
    EXPECT_TRUE(visited(plugin).empty());
    EXPECT_EQ(plugin.getImageTrackingPluginModule(), nullptr);
    EXPECT_EQ(plugin.getDeviceIMUInpputPluginModule(), nullptr);
    EXPECT_EQ(plugin.getMetalRenderingPluginModule(), nullptr);

    // The base's per-frame operations do nothing and need nothing.
    universal_sdk::RecognizedTargetsBucketInternal bucket;
    plugin.prepareUpdate();
    plugin.update(bucket);
    plugin.pause();
    plugin.resume(0);
    plugin.destroy();
    plugin.setEnabled(false);
    EXPECT_FALSE(plugin.isEnabled());
}

TEST(PluginTest, ModulesAreInstalledReplacedAndEmptiedWithTheSetKeptInStep) {
    Log log;
    Plugin plugin("p");
    installAll(plugin, log);
    EXPECT_EQ(visited(plugin).size(), 7u);
    EXPECT_EQ(plugin.getInstantTrackingPluginModule()->getIdentifier(), "instant");
    EXPECT_EQ(plugin.getObjectTrackingPluginModule()->getIdentifier(), "object");
    EXPECT_TRUE(plugin.getCameraFrameInputPluginModule()->requestsCameraFrameRendering());
    EXPECT_NE(plugin.getDeviceIMUInpputPluginModule(), nullptr);
    EXPECT_NE(plugin.getOpenGLESRenderingPluginModule(), nullptr);

    PluginModule* oldImage = plugin.getImageTrackingPluginModule();
    auto replacement = std::make_unique<ImageModule>(log, "image2");
    PluginModule* newImage = replacement.get();
    plugin.setImageTrackingPluginModule(std::move(replacement));
    EXPECT_EQ(log, (Log{"~image"})) << "the replaced module is destroyed at once";
    EXPECT_EQ(plugin.getImageTrackingPluginModule(), newImage);
    std::vector<PluginModule*> modules = visited(plugin);
    EXPECT_EQ(modules.size(), 7u);
    EXPECT_EQ(std::count(modules.begin(), modules.end(), newImage), 1);
    EXPECT_EQ(std::count(modules.begin(), modules.end(), oldImage), 0);

    plugin.setCameraFrameInputPluginModule(nullptr);
    plugin.setMetalRenderingPluginModule(nullptr);
    plugin.setMetalRenderingPluginModule(nullptr);  // an empty slot emptied again
    EXPECT_EQ(log, (Log{"~image", "~camera", "~metal"}));
    EXPECT_EQ(plugin.getCameraFrameInputPluginModule(), nullptr);
    EXPECT_EQ(visited(plugin).size(), 5u);

    plugin.setMetalRenderingPluginModule(std::make_unique<MetalModule>(log, "metal2"));
    EXPECT_EQ(visited(plugin).size(), 6u);
}

TEST(PluginTest, DestructionGoesFromTheLastSlotToTheFirst) {
    Log log;
    {
        Plugin plugin("p");
        installAll(plugin, log);
    }
    EXPECT_EQ(log, (Log{"~metal", "~gles", "~motion", "~camera", "~object", "~instant", "~image"}));
}

TEST(PluginTest, IterationFollowsTheModulesEnabledFlagsNotThePlugins) {
    Log log;
    Plugin plugin("p");
    installAll(plugin, log);
    plugin.getImageTrackingPluginModule()->setEnabled(false);
    plugin.getDeviceIMUInpputPluginModule()->setEnabled(false);
    plugin.setEnabled(false);
    const std::vector<PluginModule*> modules = visited(plugin);
    EXPECT_EQ(modules.size(), 5u);
    for (PluginModule* m : modules) EXPECT_TRUE(m->isEnabled());
}

TEST(PluginTest, IterationReleasesTheMutexWhenTheCallbackThrows) {
    Log log;
    Plugin plugin("p");
    EXPECT_NO_THROW(plugin.iterateEnabledPluginModules(nullptr)) << "nothing to call yet";
    installAll(plugin, log);
    EXPECT_THROW(plugin.iterateEnabledPluginModules(
                     [](PluginModule&) { throw std::runtime_error("module failed"); }),
                 std::runtime_error);
    // Would deadlock if the module mutex were still held.
    EXPECT_NE(plugin.getImageTrackingPluginModule(), nullptr);
    plugin.setImageTrackingPluginModule(nullptr);
    EXPECT_THROW(plugin.iterateEnabledPluginModules(nullptr), std::bad_function_call);
    EXPECT_EQ(visited(plugin).size(), 6u);
}

TEST(CameraFrameInputPluginModuleTest, SetFocusModeFailsWithCode1000AndLogsIt) {
    Log log;
    CameraInputModule module(log, "camera", false);
    norvaso::testing::CapturedOutput output;
    const CallStatus status = module.setFocusMode(CameraFocusMode::Continuous);
    EXPECT_FALSE(status.success);
    EXPECT_EQ(status.error.getCode(), 1000);
    EXPECT_EQ(status.error.getDomain(), "com.norvaso.camera_frame_input_plugin_module");
    EXPECT_EQ(status.error.getMessage(), "SetFocusMode implementation not found");
    if (common_code::Logger::isLoggable(common_code::LoggerLevelError)) {
        EXPECT_NE(output.err().find("SetFocusMode implementation not found (code 1000)"),
                  std::string::npos);
    }
}

TEST(CameraFrameInputPluginModuleTest, ReportsReachOnlyInstalledHandlers) {
    Log log;
    CameraInputModule module(log, "camera", false);
    EXPECT_FALSE(module.requestsCameraFrameRendering());
    const CameraFrame frame = CreateEmptyCameraFrame();
    const Error error(3, "com.norvaso.test", "lost", nullptr, true);
    module.notifyNewUnmanagedCameraFrameToSDK(frame);
    module.notifyPluginCameraReleased();
    module.setCameraToSurfaceAngle(90.0f);
    module.onPluginCameraError(error);

    Log calls;
    module.registerNotifyNewUnmanagedCameraFrameHandler(
        [&](const CameraFrame& f) { calls.push_back("frame " + std::to_string(f.getId())); });
    module.registerOnPluginCameraReleasedHandler([&] { calls.push_back("released"); });
    module.registerCameraToSurfaceAngleChangedHandler(
        [&](float a) { calls.push_back("angle " + std::to_string(int(a))); });
    module.registerOnPluginCameraErrorHandler(
        [&](const Error& e) { calls.push_back("error " + e.getMessage()); });
    module.notifyNewUnmanagedCameraFrameToSDK(frame);
    module.notifyPluginCameraReleased();
    module.setCameraToSurfaceAngle(90.0f);
    module.onPluginCameraError(error);
    EXPECT_EQ(calls, (Log{"frame 0", "released", "angle 90", "error lost"}));

    module.registerNotifyNewUnmanagedCameraFrameHandler(nullptr);
    module.notifyNewUnmanagedCameraFrameToSDK(frame);
    EXPECT_EQ(calls.size(), 4u);

    EXPECT_FALSE(module.paused());
    module.pauseCameraFrameUpdates();
    EXPECT_TRUE(module.paused());
    module.resumeCameraFrameUpdates();
    EXPECT_FALSE(module.paused());
}

TEST(DeviceMotionInputPluginModuleTest, EventsReachTheHandlerSharingTheirMotionData) {
    DeviceMotionInputPluginModule module;
    const DeviceMotionData data = DeviceMotionData::copyOf(Matrix4().get());
    module.notifyNewDeviceRotationEvent(DeviceRotationEvent(data));  // no handler: dropped

    std::vector<const float*> rotations, orientations;
    module.registerNotifyNewDeviceRotationEventHandler(
        [&](DeviceRotationEvent e) { rotations.push_back(e.getDeviceMotionData().get()); });
    module.registerNotifyNewDeviceOrientationEventHandler(
        [&](DeviceOrientationEvent e) { orientations.push_back(e.getDeviceMotionData().get()); });
    module.notifyNewDeviceRotationEvent(DeviceRotationEvent(data));
    module.notifyNewDeviceOrientationEvent(DeviceOrientationEvent(data));
    EXPECT_EQ(rotations, (std::vector<const float*>{data.get()}));
    EXPECT_EQ(orientations, (std::vector<const float*>{data.get()}));
}

}  // namespace
}  // namespace norvaso::sdk
