#pragma once

#include <atomic>

namespace norvaso::sdk {

class ManagedCameraFrame;

// Base of every module a plug-in owns. Every operation does nothing unless a module overrides
// it. The enabled flag is set while the plug-in is configured and read on the camera, sensor
// and render threads.
class PluginModule {
public:
    PluginModule() = default;
    virtual ~PluginModule() = default;
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    virtual void pause() {}
    virtual void resume(unsigned int) {}
    virtual void cameraFrameAvailable(ManagedCameraFrame& /*frame*/) {}
    virtual void prepareUpdate() {}
    virtual void update() {}

    void setEnabled(bool enabled) { enabled_.store(enabled); }
    bool isEnabled() const { return enabled_.load(); }

private:
    std::atomic<bool> enabled_{true};
};

}  // namespace norvaso::sdk
