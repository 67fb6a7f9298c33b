#pragma once

// A recording engine and recording tracking modules for the vision plug-in's tests: every call
// the plug-in makes of them lands in one CallTrace as "<who> <operation>".

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "sdk/foundation/matrix4.h"
#include "sdk/plugins/falvin_ir_plugin.h"
#include "sdk/plugins/tracking_states.h"
#include "sdk/runtime/camera_parameters_internal.h"
#include "sdk/runtime/plugin_parameter_collection.h"
#include "sdk/runtime/runtime_parameters_internal.h"
#include "sdk/runtime/testing/recording_component.h"
#include "sdk/runtime/tracking_parameters_internal.h"
#include "vision/mapping/state.h"

namespace norvaso::universal_sdk::testing {

using runtime_testing::CallTrace;

class RecordingEngine : public ostrel::FalvinIr3dInterface {
public:
    explicit RecordingEngine(CallTrace& trace) : trace_(trace) {}
    ~RecordingEngine() override { trace_.record("engine deleted"); }

    bool start() override { return false; }
    void stop() override {}
    bool isStarted() const override { return false; }
    void newCameraFrameAvailable(sdk::ManagedCameraFrame& frame) override {
        trace_.record("engine frame " + std::to_string(frame.getId()));
    }
    void registerCallback(ostrel::UpdateCallback* callback) override {
        trace_.record(callback ? "engine callback set" : "engine callback removed");
        callback_ = callback;
    }
    void processSync() override {
        trace_.record("engine processSync");
        if (onStep) onStep();
        ostrel::State state;
        state.frameId = ++steps_;
        if (callback_ != nullptr) callback_->FalvinIr_onUpdate(state);
    }
    void startRender() override {
        trace_.record("engine startRender");
        if (onRender) onRender();
    }
    void endRender() override {
        trace_.record("engine endRender");
        if (onRender) onRender();
    }
    void pauseRender() override {}
    void resumeRender() override {}
    ostrel::FvBaseCommandFactory* getCommandFactory() override { return nullptr; }
    void sendCommand(std::unique_ptr<ostrel::FvBaseCommand>) override { ++commands; }
    void executeCommandSync(std::unique_ptr<ostrel::FvBaseCommand>) override { ++commands; }

    // Run inside processSync, startRender and endRender (to look at the thread's context).
    std::function<void()> onStep, onRender;
    std::atomic<int> commands{0};

private:
    CallTrace& trace_;
    ostrel::UpdateCallback* callback_ = nullptr;
    long steps_ = 0;
};

// The engine-facing part every recording module shares.
template <typename Base>
class RecordingEngineClient : public Base {
public:
    RecordingEngineClient(std::string name, CallTrace& trace) : name_(std::move(name)), trace_(trace) {}

    std::string getIdentifier() const override { return name_; }
    void addTracker(BaseTracker&) override {}
    void removeTracker(BaseTracker&) override {}
    void pause() override { record("pause"); }
    void resume(unsigned int mode) override { record("resume " + std::to_string(mode)); }
    void cameraFrameAvailable(sdk::ManagedCameraFrame& frame) override {
        record("frame " + std::to_string(frame.getId()));
    }
    void update() override { record("update"); }
    void FalvinIr_onUpdate(ostrel::State& state) override {
        record("state " + std::to_string(state.frameId));
    }
    void detachFromEngine() override {
        record("detach");
        if (onDetach) onDetach();
    }

    std::function<void()> onDetach;

protected:
    void record(const std::string& operation) { trace_.record(name_ + " " + operation); }

private:
    std::string name_;
    CallTrace& trace_;
};

class RecordingImageModule : public RecordingEngineClient<FalvinIrImageTrackingModule> {
public:
    using RecordingEngineClient::RecordingEngineClient;
    ImageState getTrackingState(sdk::ImageTracker&) const override { return {}; }
    sdk::Matrix4 getViewMatrix() const override { return {}; }
    void cameraFrameSizeChanged(const sdk::Size<int>& size) override {
        record("size " + std::to_string(size.width) + "x" + std::to_string(size.height));
    }
};

class RecordingObjectModule : public RecordingEngineClient<FalvinIrObjectTrackingModule> {
public:
    using RecordingEngineClient::RecordingEngineClient;
    ObjectState getTrackingState(sdk::ObjectTracker&) const override { return {}; }
    sdk::Matrix4 getViewMatrix() const override { return {}; }
};

class RecordingInstantModule : public RecordingEngineClient<FalvinIrInstantTrackingModule> {
public:
    using RecordingEngineClient::RecordingEngineClient;
    InstantState getInitializationState() const override { return {}; }
    InstantState getTrackingState() const override { return {}; }
    void deviceRotationEventAvailable(const sdk::DeviceRotationEvent&) override {
        record("rotation");
    }
    void instantMapDropped(std::int64_t datasetId) override { record("map dropped " + std::to_string(datasetId)); }
};

// The runtime's parameter objects, bound as the runtime binds them.
struct BoundParameters {
    BoundParameters() {
        camera.setInternalCameraParameters(&cameraInternal);
        runtime.setInternalRuntimeParameters(&runtimeInternal);
        tracking.setInternalTrackingParameters(&trackingInternal);
    }
    CameraParametersInternal cameraInternal;
    RuntimeParametersInternal runtimeInternal;
    TrackingParametersInternal trackingInternal;
    sdk::CameraParameters camera;
    sdk::RuntimeParameters runtime;
    sdk::TrackingParameters tracking;
    PluginParameterCollectionInternal collection{runtime, camera, tracking};
};

// Factories that make the three recording modules ("image", "object", "instant").
inline FalvinIrModuleFactories recordingModules(CallTrace& trace) {
    FalvinIrModuleFactories f;
    f.image = [&trace](FalvinIrPlugin&, const std::string&) {
        return std::make_unique<RecordingImageModule>("image", trace);
    };
    f.object = [&trace](FalvinIrPlugin&) {
        return std::make_unique<RecordingObjectModule>("object", trace);
    };
    f.instant = [&trace](FalvinIrPlugin&, sdk::RuntimeParameters&, sdk::CameraParameters&) {
        return std::make_unique<RecordingInstantModule>("instant", trace);
    };
    return f;
}

}  // namespace norvaso::universal_sdk::testing
