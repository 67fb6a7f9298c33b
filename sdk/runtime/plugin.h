#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "sdk/runtime/camera_frame_input_plugin_module.h"
#include "sdk/runtime/device_motion_input_plugin_module.h"
#include "sdk/runtime/plugin_module.h"
#include "sdk/runtime/rendering_plugin_modules.h"
#include "sdk/runtime/tracking_plugin_module.h"

namespace norvaso::sdk {

class PluginParameterCollection;
class RecognizedTargetsBucket;

// A unit of optional functionality that the runtime drives every frame. A plug-in owns up to
// seven modules, one per role; each is installed into its slot and kept in one module set, so
// the runtime can walk every installed module once. Every operation of the base does nothing
// unless a plug-in overrides it.
//
// The module mutex guards the slots and the set. It is not recursive: a callback given to
// iterateEnabledPluginModules must not call a getter or setter of the same plug-in.
class Plugin {
public:
    explicit Plugin(std::string identifier);
    // Destroys the modules from the last slot to the first.
    virtual ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    virtual void initialize(const std::string& temporaryDirectory,
                            PluginParameterCollection& parameters);
    virtual void pause() {}
    virtual void resume(unsigned int) {}
    virtual void destroy() {}
    virtual void cameraFrameAvailable(ManagedCameraFrame& /*frame*/) {}
    virtual void deviceRotationEventAvailable(const DeviceRotationEvent& /*event*/) {}
    virtual void deviceOrientationEventAvailable(const DeviceOrientationEvent& /*event*/) {}
    virtual void prepareUpdate() {}
    virtual void update(const RecognizedTargetsBucket& /*bucket*/) {}
    virtual std::string getIdentifier() const { return identifier_; }
    virtual void setEnabled(bool enabled) { enabled_.store(enabled); }
    virtual bool isEnabled() const { return enabled_.load(); }
    virtual int getPluginType() const { return 0; }
    virtual bool canPerformTrackingOperationsAlongOtherPlugins() { return true; }
    virtual bool canUpdateMultipleTrackingInterfacesSimultaneously() { return true; }

    // The slot's module, or null; the plug-in keeps ownership.
    ImageTrackingPluginModule* getImageTrackingPluginModule() const;
    InstantTrackingPluginModule* getInstantTrackingPluginModule() const;
    ObjectTrackingPluginModule* getObjectTrackingPluginModule() const;
    CameraFrameInputPluginModule* getCameraFrameInputPluginModule() const;
    DeviceMotionInputPluginModule* getDeviceIMUInpputPluginModule() const;
    OpenGLESRenderingPluginModule* getOpenGLESRenderingPluginModule() const;
    MetalRenderingPluginModule* getMetalRenderingPluginModule() const;

    // Each takes the module, destroys the one the slot held and keeps the set in step with the
    // slots. An empty pointer empties the slot.
    void setImageTrackingPluginModule(std::unique_ptr<ImageTrackingPluginModule> module);
    void setInstantTrackingPluginModule(std::unique_ptr<InstantTrackingPluginModule> module);
    void setObjectTrackingPluginModule(std::unique_ptr<ObjectTrackingPluginModule> module);
    void setCameraFrameInputPluginModule(std::unique_ptr<CameraFrameInputPluginModule> module);
    void setDeviceMotionInputPluginModule(std::unique_ptr<DeviceMotionInputPluginModule> module);
    void setOpenGLESRenderingPluginModule(std::unique_ptr<OpenGLESRenderingPluginModule> module);
    void setMetalRenderingPluginModule(std::unique_ptr<MetalRenderingPluginModule> module);

    // Calls `f` with every installed module whose own enabled flag is set (the plug-in's flag
    // does not matter), under the module mutex. The order follows the set (module addresses)
    // and means nothing. The mutex is released also when `f` throws.
    void iterateEnabledPluginModules(const std::function<void(PluginModule&)>& f);

protected:
    // For kinds of plug-in that own a module outside the seven slots: the module mutex and the
    // module set it guards (hold the mutex while using the set).
    std::mutex& getModuleMutex() const { return moduleMutex_; }
    std::set<PluginModule*>& getModuleSet() { return modules_; }

private:
    template <typename Module>
    Module* get(const std::unique_ptr<Module>& slot) const;
    template <typename Module>
    void install(std::unique_ptr<Module>& slot, std::unique_ptr<Module> module);

    const std::string identifier_;
    std::atomic<bool> enabled_{true};
    mutable std::mutex moduleMutex_;
    std::set<PluginModule*> modules_;
    // Declared in slot order, so the members' reverse destruction destroys the last slot first.
    std::unique_ptr<ImageTrackingPluginModule> imageTrackingModule_;
    std::unique_ptr<InstantTrackingPluginModule> instantTrackingModule_;
    std::unique_ptr<ObjectTrackingPluginModule> objectTrackingModule_;
    std::unique_ptr<CameraFrameInputPluginModule> cameraFrameInputModule_;
    std::unique_ptr<DeviceMotionInputPluginModule> deviceMotionInputModule_;
    std::unique_ptr<OpenGLESRenderingPluginModule> openGLESRenderingModule_;
    std::unique_ptr<MetalRenderingPluginModule> metalRenderingModule_;
};

}  // namespace norvaso::sdk
