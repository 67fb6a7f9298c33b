#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "sdk/foundation/error.h"
#include "sdk/foundation/managed_camera_frame.h"
#include "sdk/runtime/camera_frame_input_plugin_module.h"
#include "sdk/runtime/device_motion_input_plugin_module.h"
#include "sdk/runtime/plugin.h"
#include "sdk/runtime/plugin_manager_observer.h"
#include "sdk/runtime/recognized_targets_bucket.h"
#include "sdk/runtime/testing/recording_component.h"

// Plug-ins, modules and observers that record what the runtime does with them, as
// "<name> <operation>" texts in a shared CallTrace.
namespace norvaso::runtime_testing {

class RecordingPlugin : public sdk::Plugin {
public:
    RecordingPlugin(std::string identifier, CallTrace& trace)
        : Plugin(std::move(identifier)), trace_(trace) {}

    void initialize(const std::string& directory, sdk::PluginParameterCollection&) override {
        record("initialize " + directory);
    }
    void pause() override { record("pause"); }
    void resume(unsigned int mode) override { record("resume " + std::to_string(mode)); }
    void destroy() override { record("destroy"); }
    void cameraFrameAvailable(sdk::ManagedCameraFrame& frame) override {
        record("frame " + std::to_string(frame.getId()));
    }
    void deviceRotationEventAvailable(const sdk::DeviceRotationEvent&) override {
        record("rotation");
    }
    void deviceOrientationEventAvailable(const sdk::DeviceOrientationEvent&) override {
        record("orientation");
    }
    void prepareUpdate() override { record("prepareUpdate"); }
    void update(const sdk::RecognizedTargetsBucket&) override { record("update"); }

private:
    void record(const std::string& operation) { trace_.record(getIdentifier() + " " + operation); }

    CallTrace& trace_;
};

// A plug-in's own camera: records the runtime's calls as "input <operation>".
class RecordingCameraInputModule : public sdk::CameraFrameInputPluginModule {
public:
    explicit RecordingCameraInputModule(CallTrace& trace, bool requestsRendering = false)
        : CameraFrameInputPluginModule(requestsRendering), trace_(trace) {}

    void onCameraReleased() override { trace_.record("input onCameraReleased"); }
    void onCameraReleaseFailed(const sdk::Error& error) override {
        trace_.record("input onCameraReleaseFailed " + std::to_string(error.getCode()));
    }
    void pauseCameraFrameUpdates() override {
        trace_.record("input pauseCameraFrameUpdates");
        CameraFrameInputPluginModule::pauseCameraFrameUpdates();
    }
    void resumeCameraFrameUpdates() override {
        trace_.record("input resumeCameraFrameUpdates");
        CameraFrameInputPluginModule::resumeCameraFrameUpdates();
    }

private:
    CallTrace& trace_;
};

// Keeps the latest camera frame, so that the camera service copies every frame, and counts the
// frames and the bucket updates it gets.
class FrameKeepingPlugin : public sdk::Plugin {
public:
    FrameKeepingPlugin() : Plugin("keeping") {}

    void cameraFrameAvailable(sdk::ManagedCameraFrame& frame) override {
        frame.addRequestor();
        std::lock_guard lock(mutex_);
        kept_ = frame;
        ++frames;
    }
    void update(const sdk::RecognizedTargetsBucket& bucket) override {
        (void)bucket.getViewMatrix();
        ++updates;
    }
    long keptFrameId() {
        std::lock_guard lock(mutex_);
        return kept_.getId();
    }

    std::atomic<int> frames{0};
    std::atomic<int> updates{0};

private:
    std::mutex mutex_;
    sdk::ManagedCameraFrame kept_;
};

class RecordingPluginManagerObserver : public sdk::PluginManagerObserver {
public:
    RecordingPluginManagerObserver(std::string name, CallTrace& trace)
        : name_(std::move(name)), trace_(trace) {}

    void pluginAdded(sdk::Plugin& plugin) override { record("pluginAdded", plugin); }
    void pluginRemoved(sdk::Plugin& plugin) override { record("pluginRemoved", plugin); }
    void pluginEnabled(sdk::Plugin& plugin) override { record("pluginEnabled", plugin); }
    void pluginDisabled(sdk::Plugin& plugin) override { record("pluginDisabled", plugin); }

private:
    void record(const std::string& operation, sdk::Plugin& plugin) {
        trace_.record(name_ + " " + operation + " " + plugin.getIdentifier());
    }

    std::string name_;
    CallTrace& trace_;
};

}  // namespace norvaso::runtime_testing
