#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sdk/foundation/error.h"
#include "sdk/foundation/managed_camera_frame.h"
#include "sdk/runtime/platform/platform_camera_module.h"
#include "sdk/runtime/platform/platform_component.h"
#include "sdk/runtime/platform/platform_device_motion_module.h"
#include "sdk/runtime/platform/platform_metadata_module.h"
#include "sdk/runtime/platform/platform_rendering_module.h"
#include "sdk/runtime/platform/platform_resource_module.h"
#include "sdk/runtime/platform/platform_runtime_module.h"
#include "sdk/runtime/platform/platform_tracking_module.h"
#include "sdk/runtime/plugin.h"

// A fake platform layer for the runtime's tests: a component whose modules record every call
// the runtime makes of them, in one trace shared by all of them, and otherwise behave like the
// bases (each connect() runs its doConnect(), each do-operation of a handler is recorded before
// the base's). Calls may arrive on several threads; the trace is guarded.
namespace norvaso::runtime_testing {

// The calls seen, in order, as "<module> <operation>" texts.
class CallTrace {
public:
    void record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Only the calls whose text begins with `prefix`, in order.
    std::vector<std::string> callsStartingWith(const std::string& prefix) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> selected;
        for (const std::string& call : calls_) {
            if (call.compare(0, prefix.size(), prefix) == 0) selected.push_back(call);
        }
        return selected;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// How a fake answers the completion of an asynchronous start or stop: at once with a result
// (the default: success), or held until the test releases it, possibly from another thread.
class Completions {
public:
    void completeImmediately(bool result) {
        std::lock_guard lock(mutex_);
        hold_ = false;
        result_ = result;
    }
    void hold() {
        std::lock_guard lock(mutex_);
        hold_ = true;
    }
    void handle(std::function<void(bool)> completion) {
        bool result;
        {
            std::lock_guard lock(mutex_);
            if (hold_) {
                held_.push_back(std::move(completion));
                return;
            }
            result = result_;
        }
        if (completion) completion(result);
    }
    // Calls every held completion with `result` on the calling thread; returns how many.
    std::size_t release(bool result) {
        std::vector<std::function<void(bool)>> held;
        {
            std::lock_guard lock(mutex_);
            held.swap(held_);
        }
        for (auto& completion : held) {
            if (completion) completion(result);
        }
        return held.size();
    }

private:
    std::mutex mutex_;
    bool hold_ = false;
    bool result_ = true;
    std::vector<std::function<void(bool)>> held_;
};

class RecordingMetadataModule : public sdk::PlatformMetadataModule {
public:
    explicit RecordingMetadataModule(CallTrace& trace) : trace_(trace) {}

    void connect() override {
        trace_.record("metadata connect");
        doConnect();
    }
    void disconnect() override {
        trace_.record("metadata disconnect");
        doDisconnect();
    }
    std::string getOSName() override { return osName; }
    std::string getOSVersion() override { return osVersion; }
    void setDevelopmentFrameworkName(const std::string& name) override {
        developmentFrameworkName = name;
    }
    std::string getDevelopmentFrameworkName() const override { return developmentFrameworkName; }
    std::string getTemporaryDirectory() override {
        trace_.record("metadata getTemporaryDirectory");
        return temporaryDirectory;
    }
    std::string getDocumentDirectory() override { return documentDirectory; }
    std::string getDeviceManufacturer() override { return deviceManufacturer; }
    std::string getDeviceModel() override { return deviceModel; }
    std::string getAppPublisherDeviceId() override { return appPublisherDeviceId; }
    bool isNonRecurringInstantiation() const override { return nonRecurringInstantiation; }

    std::string osName = "TestOS";
    std::string osVersion = "1.0";
    std::string developmentFrameworkName = "none";
    std::string temporaryDirectory = "/tmp";
    std::string documentDirectory = "/tmp";
    std::string deviceManufacturer = "test";
    std::string deviceModel = "recorder";
    std::string appPublisherDeviceId;
    bool nonRecurringInstantiation = false;

private:
    CallTrace& trace_;
};

class RecordingRuntimeModule : public sdk::PlatformRuntimeModule {
public:
    RecordingRuntimeModule(sdk::NorvasoPlatformComponent& component, CallTrace& trace)
        : PlatformRuntimeModule(component), trace_(trace) {}

    void setRuntimeInterface(universal_sdk::PlatformRuntimeInterface* runtimeInterface) override {
        trace_.record("runtime setRuntimeInterface");
        runtimeInterface_ = runtimeInterface;
    }
    void connect() override {
        trace_.record("runtime connect");
        doConnect();
    }
    void disconnect() override {
        trace_.record("runtime disconnect");
        doDisconnect();
    }
    universal_sdk::PlatformRuntimeInterface* getRuntimeInterface() const {
        return runtimeInterface_;
    }

private:
    CallTrace& trace_;
};

class RecordingCameraModule : public sdk::PlatformCameraModule {
public:
    RecordingCameraModule(sdk::NorvasoPlatformComponent& component, CallTrace& trace)
        : PlatformCameraModule(component), trace_(trace) {}

    void setCameraInterface(universal_sdk::UniversalCameraInterface* cameraInterface) override {
        trace_.record("camera setCameraInterface");
        PlatformCameraModule::setCameraInterface(cameraInterface);
    }
    void connect() override {
        trace_.record("camera connect");
        doConnect(getCameraParameters());
    }
    void disconnect() override {
        trace_.record("camera disconnect");
        doDisconnect();
    }
    void doSetup() override { trace_.record("camera doSetup"); }
    void doStart(std::function<void(bool)> completion) override {
        trace_.record("camera doStart");
        startCompletions.handle(std::move(completion));
    }
    void doStop(std::function<void(bool)> completion) override {
        trace_.record("camera doStop");
        stopCompletions.handle(std::move(completion));
    }
    void doTeardown() override { trace_.record("camera doTeardown"); }
    void doEnableAsyncHandlers() override { trace_.record("camera doEnableAsyncHandlers"); }
    void doForceAsyncHandlersCancellation() override {
        trace_.record("camera doForceAsyncHandlersCancellation");
    }
    universal_sdk::UniversalCameraInterface* getCameraInterface() const { return cameraInterface_; }
    // The platform camera's entry for a frame: metadata first, then the frame.
    void deliverFrame(const sdk::CameraFrame& frame) const { notifyNewUnmanagedCameraFrame(frame); }

    Completions startCompletions;
    Completions stopCompletions;

private:
    CallTrace& trace_;
};

class RecordingTrackingModule : public sdk::PlatformTrackingModule {
public:
    explicit RecordingTrackingModule(CallTrace& trace) : trace_(trace) {}

    void setTrackingInterface(
        universal_sdk::PlatformTrackingInterface* trackingInterface) override {
        trace_.record("tracking setTrackingInterface");
        trackingInterface_ = trackingInterface;
    }
    void connect() override {
        trace_.record("tracking connect");
        doConnect();
    }
    void disconnect() override {
        trace_.record("tracking disconnect");
        doDisconnect();
    }
    void isPlatformAssistedTrackingAvailable(
        std::function<void(sdk::VintraAvailability)> completion) const override {
        if (completion) completion(availability);
    }
    sdk::VintraAvailability getCurrentPlatformAssistedTrackingAvailableStatus() const override {
        return availability;
    }
    std::shared_ptr<sdk::Plugin> createPlatformAssistedTrackingPlugin(bool enabled) override {
        trace_.record(std::string("tracking createPlatformAssistedTrackingPlugin ") +
                      (enabled ? "enabled" : "disabled"));
        return platformAssistedTrackingPlugin;
    }
    universal_sdk::PlatformTrackingInterface* getTrackingInterface() const {
        return trackingInterface_;
    }

    sdk::VintraAvailability availability = sdk::VintraAvailability::UNSUPPORTED;
    std::shared_ptr<sdk::Plugin> platformAssistedTrackingPlugin;

private:
    CallTrace& trace_;
};

class RecordingRenderingModule : public sdk::PlatformRenderingModule {
public:
    RecordingRenderingModule(sdk::NorvasoPlatformComponent& component, CallTrace& trace)
        : PlatformRenderingModule(component), trace_(trace) {}

    using PlatformRenderingModule::connect;
    using PlatformRenderingModule::disconnect;

    void connect(universal_sdk::PlatformRuntimeInterface* runtimeInterface) override {
        trace_.record("rendering connect");
        doConnect(runtimeInterface);
    }
    void disconnect(universal_sdk::PlatformRuntimeInterface* runtimeInterface) override {
        trace_.record("rendering disconnect");
        doDisconnect(runtimeInterface);
    }
    sdk::CallStatus doStart() override {
        trace_.record("rendering doStart");
        std::lock_guard lock(mutex_);
        return startStatus;
    }
    void doResume() override { trace_.record("rendering doResume"); }
    void doUpdate() override { trace_.record("rendering doUpdate"); }
    void doBeginRender() override { trace_.record("rendering doBeginRender"); }
    void doEndRender() override { trace_.record("rendering doEndRender"); }
    void doSuspend() override { trace_.record("rendering doSuspend"); }
    void doStop() override { trace_.record("rendering doStop"); }

    void setStartStatus(sdk::CallStatus status) {
        std::lock_guard lock(mutex_);
        startStatus = std::move(status);
    }

private:
    CallTrace& trace_;
    std::mutex mutex_;
    sdk::CallStatus startStatus = sdk::CallStatus::Success();
};

class RecordingDeviceMotionModule : public sdk::PlatformDeviceMotionModule {
public:
    explicit RecordingDeviceMotionModule(CallTrace& trace) : trace_(trace) {}

    void setDeviceMotionInterface(
        universal_sdk::UniversalDeviceMotionInterface* deviceMotionInterface) override {
        trace_.record("deviceMotion setDeviceMotionInterface");
        deviceMotionInterface_ = deviceMotionInterface;
    }
    void connect() override {
        trace_.record("deviceMotion connect");
        doConnect();
    }
    void disconnect() override {
        trace_.record("deviceMotion disconnect");
        doDisconnect();
    }
    void doSetupRotationEventUpdates() override {
        trace_.record("deviceMotion doSetupRotationEventUpdates");
    }
    void doStartRotationEventUpdates(std::function<void(bool)> completion) override {
        trace_.record("deviceMotion doStartRotationEventUpdates");
        completions.handle(std::move(completion));
    }
    void doStopRotationEventUpdates(std::function<void(bool)> completion) override {
        trace_.record("deviceMotion doStopRotationEventUpdates");
        completions.handle(std::move(completion));
    }
    void doTeardownRotationEventUpdates() override {
        trace_.record("deviceMotion doTeardownRotationEventUpdates");
    }
    void doSetupOrientationEventUpdates() override {
        trace_.record("deviceMotion doSetupOrientationEventUpdates");
    }
    void doStartOrientationEventUpdates(std::function<void(bool)> completion) override {
        trace_.record("deviceMotion doStartOrientationEventUpdates");
        completions.handle(std::move(completion));
    }
    void doStopOrientationEventUpdates(std::function<void(bool)> completion) override {
        trace_.record("deviceMotion doStopOrientationEventUpdates");
        completions.handle(std::move(completion));
    }
    void doTeardownOrientationEventUpdates() override {
        trace_.record("deviceMotion doTeardownOrientationEventUpdates");
    }
    universal_sdk::UniversalDeviceMotionInterface* getDeviceMotionInterface() const {
        return deviceMotionInterface_;
    }

    Completions completions;

private:
    CallTrace& trace_;
};

// The SDK object's side of the per-frame calls, recorded as "core <operation>".
class RecordingRuntimeCore : public sdk::RuntimeModuleInterface {
public:
    explicit RecordingRuntimeCore(CallTrace& trace) : trace_(trace) {}
    void update() override { trace_.record("core update"); }
    void draw() override { trace_.record("core draw"); }
    void surfaceChanged(sdk::Size<int> size) override {
        trace_.record("core surfaceChanged " + std::to_string(size.width) + "x" +
                      std::to_string(size.height));
    }
    void cameraToSurfaceAngleChanged(float angle) override {
        trace_.record("core cameraToSurfaceAngleChanged " +
                      std::to_string(static_cast<int>(angle)));
    }

private:
    CallTrace& trace_;
};

// The whole fake platform: the five required modules, and optionally a device-motion and a
// resource module. The component's own slots are recorded as "component <operation>".
class RecordingComponent : public sdk::NorvasoPlatformComponent {
public:
    struct Options {
        bool withDeviceMotionModule = true;
        bool withResourceModule = true;
    };

    RecordingComponent() : RecordingComponent(Options{}) {}
    explicit RecordingComponent(Options options)
        : metadata(trace),
          runtime(*this, trace),
          camera(*this, trace),
          tracking(trace),
          rendering(*this, trace) {
        registerRequiredPlatformComponents(metadata, runtime, camera, tracking, rendering);
        registerOptionalPlatformComponents(
            options.withResourceModule ? std::make_shared<sdk::PlatformResourceModule>() : nullptr,
            options.withDeviceMotionModule ? std::make_shared<RecordingDeviceMotionModule>(trace)
                                           : nullptr);
    }

    void connect(universal_sdk::PlatformRuntimeInterface* runtimeInterface,
                 universal_sdk::UniversalCameraInterface* cameraInterface) override {
        trace.record("component connect");
        doConnect(runtimeInterface, cameraInterface);
    }
    void disconnect(universal_sdk::PlatformRuntimeInterface* runtimeInterface) override {
        trace.record("component disconnect");
        doDisconnect(runtimeInterface);
    }
    void pluginAdded(sdk::Plugin& plugin) override {
        trace.record("component pluginAdded " + plugin.getIdentifier());
    }
    void pluginRemoved(sdk::Plugin& plugin) override {
        trace.record("component pluginRemoved " + plugin.getIdentifier());
    }
    void pluginEnabled(sdk::Plugin& plugin) override {
        trace.record("component pluginEnabled " + plugin.getIdentifier());
    }
    void pluginDisabled(sdk::Plugin& plugin) override {
        trace.record("component pluginDisabled " + plugin.getIdentifier());
    }
    void managedCameraFrameAvailable(sdk::ManagedCameraFrame& frame) override {
        trace.record("component managedCameraFrameAvailable " + std::to_string(frame.getId()));
    }
    sdk::CallStatus doStart() override {
        trace.record("component doStart");
        std::lock_guard lock(statusMutex_);
        return startStatus_;
    }
    void doStop() override { trace.record("component doStop"); }

    void setStartStatus(sdk::CallStatus status) {
        std::lock_guard lock(statusMutex_);
        startStatus_ = std::move(status);
    }
    // Null when built without one.
    RecordingDeviceMotionModule* deviceMotion() {
        return static_cast<RecordingDeviceMotionModule*>(getPlatformDeviceMotionModule().get());
    }

    CallTrace trace;
    RecordingMetadataModule metadata;
    RecordingRuntimeModule runtime;
    RecordingCameraModule camera;
    RecordingTrackingModule tracking;
    RecordingRenderingModule rendering;

private:
    std::mutex statusMutex_;
    sdk::CallStatus startStatus_ = sdk::CallStatus::Success();
};

}  // namespace norvaso::runtime_testing
