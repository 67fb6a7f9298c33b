#pragma once

// The built-in plug-in that joins the vision engine to the SDK runtime ("com.norvaso.falvinir").
// It owns the engine service and, through its plug-in base, the image, object and instant
// tracking modules; it passes camera frames to the modules and then to the engine, runs one
// engine step per render frame and hands the engine's state to the image, object and instant
// modules in that order. A graphics-processing module chosen by the rendering API brackets the
// engine's render-time work with its graphics context.
//
// Per render frame (render thread): prepareUpdate [context current] engine step (the modules get
// the state), engine startRender [context reverted]; then, after the trackers have read the
// modules, update: every enabled module's update, then [context current] engine endRender
// [context reverted]. Without a rendering API the step still runs and startRender and endRender
// are not called.
//
// Threads: cameraFrameAvailable on the camera life-cycle queue; prepareUpdate, update,
// FalvinIr_onUpdate and initializeRenderingAPI on the render thread; getNextDatasetId from any
// thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "sdk/foundation/error.h"
#include "sdk/plugins/falvin_ir_graphics_processing_plugin_module.h"
#include "sdk/plugins/falvin_ir_tracking_modules.h"
#include "sdk/runtime/plugin.h"
#include "sdk/runtime/rendering_api.h"
#include "vision/service/falvin_ir3d_interface.h"
#include "vision/service/update_callback.h"

namespace norvaso::universal_sdk {

class FalvinIrPlugin : public sdk::Plugin, public ostrel::UpdateCallback {
public:
    static constexpr const char* kIdentifier = "com.norvaso.falvinir";

    // `factories` make the tracking modules in initialize. `engine` is the engine service to
    // drive; none makes the engine's own service, scheduling recognition on the vision pool.
    explicit FalvinIrPlugin(FalvinIrModuleFactories factories = {},
                            std::unique_ptr<ostrel::FalvinIr3dInterface> engine = nullptr);
    // Stops the engine's clients first: the callback and the frame-size handler are removed and
    // every module lets go of the engine (its workers stopped) before the engine is deleted;
    // then the graphics module, the engine, and last the modules themselves.
    ~FalvinIrPlugin() override;

    // Installs the image, object and instant modules and has the image module told of every
    // camera frame size from now until the plug-in is destroyed.
    void initialize(const std::string& temporaryDirectory,
                    sdk::PluginParameterCollection& parameters) override;
    // The runtime's last call before it lets go of the plug-in (removed, or the SDK going): the
    // frame-size handler is removed here, since the runtime's parameters may be gone by the
    // time a plug-in that someone still holds is destroyed.
    void destroy() override;
    void pause() override;
    void resume(unsigned int mode) override;
    // Every enabled module first, then the engine's intake.
    void cameraFrameAvailable(sdk::ManagedCameraFrame& frame) override;
    // Reaches the instant module only; orientation events are not used.
    void deviceRotationEventAvailable(const sdk::DeviceRotationEvent& event) override;
    void prepareUpdate() override;
    void update(const sdk::RecognizedTargetsBucket& bucket) override;

    // The engine's per-step state: image, object, then instant module.
    void FalvinIr_onUpdate(ostrel::State& state) override;
    // To the instant module, whose map it was.
    void FalvinIr_onInstantMapDropped(std::int64_t datasetId) override;

    // Replaces the graphics module with the one for `api` (deleting the previous one):
    // OpenGL ES 2 and 3 a context of their own, Metal and Direct3D (every value above Metal) a
    // module without a bracket, any other value the base, which does nothing. Any thread: the
    // tracker manager calls it on a scene thread right after adding the plug-in, while the
    // render thread may already run `prepareUpdate` and `update`; it waits for a render step
    // that uses the old module.
    void initializeRenderingAPI(sdk::RenderingAPI api);
    // Valid until the next `initializeRenderingAPI`; for the render thread and tests.
    FalvinIrGraphicsProcessingPluginModule* getGraphicsProcessingPluginModule() const {
        std::lock_guard lock(graphicsModuleMutex_);
        return graphicsModule_.get();
    }
    // Whether the graphics module of the chosen rendering API does GPU work. Any thread: the
    // object module's loaders ask while the render thread may choose the API.
    bool hasImplementedGraphicsModule() const { return graphicsModuleImplemented_.load(); }

    ostrel::FalvinIr3dInterface& getInterface() const { return *engine_; }

    // 1, 2, 3, ...: each id is handed out once, whatever the thread.
    std::int64_t getNextDatasetId() { return nextDatasetId_.fetch_add(1); }
    // The id the next getNextDatasetId will give.
    std::int64_t getDatasetId() const { return nextDatasetId_.load(); }

    // The engine configuration loader's status, unchanged: it fails for text that is not JSON
    // or has no "Version".
    static sdk::CallStatus setCustomTrackerConfiguration(const std::string& json);

private:
    template <typename Module>
    Module* module(sdk::PluginModule* slot) const {
        return dynamic_cast<Module*>(slot);
    }
    void detachModulesFromEngine();
    std::unique_ptr<FalvinIrGraphicsProcessingPluginModule> makeGraphicsModule(
        sdk::RenderingAPI api);
    void removeFrameSizeHandler();

    FalvinIrModuleFactories factories_;
    std::atomic<std::int64_t> nextDatasetId_{1};
    std::unique_ptr<ostrel::FalvinIr3dInterface> engine_;
    // Guards the module's replacement against the render thread's use of it.
    mutable std::mutex graphicsModuleMutex_;
    std::unique_ptr<FalvinIrGraphicsProcessingPluginModule> graphicsModule_;
    std::atomic<bool> graphicsModuleImplemented_{false};
    sdk::CameraParameters* cameraParameters_ = nullptr;
};

}  // namespace norvaso::universal_sdk
