#pragma once

#include <set>

#include "sdk/foundation/error.h"
#include "sdk/runtime/platform/platform_module.h"
#include "sdk/runtime/rendering_api.h"

namespace norvaso::universal_sdk {
class PlatformRuntimeInterface;
}

namespace norvaso::sdk {

class NorvasoPlatformComponent;

// The platform's renderer. Its life cycle and per-frame steps are driven through the render
// handlers of the runtime interface, so it connects with that interface in hand: the overloads
// without it are a programming error in a derived module and throw std::logic_error.
class PlatformRenderingModule : public PlatformModule {
public:
    explicit PlatformRenderingModule(NorvasoPlatformComponent& component) : component_(component) {}

    void connect() override {}
    void disconnect() override {}
    void doConnect() override;
    void doDisconnect() override;

    // Empty in the base.
    virtual std::set<RenderingAPI> getSupportedRenderingAPIs();
    // The base answers a value outside the known interfaces: none is active.
    virtual RenderingAPI getActiveRenderingAPI() const;
    virtual void connect(universal_sdk::PlatformRuntimeInterface* runtimeInterface) = 0;
    virtual void disconnect(universal_sdk::PlatformRuntimeInterface* runtimeInterface) = 0;
    // Installs the six render handlers: start, resume, suspend, stop, update and render (the
    // last calls doBeginRender). doEndRender has no handler.
    virtual void doConnect(universal_sdk::PlatformRuntimeInterface* runtimeInterface);
    // Empties the six render handlers.
    virtual void doDisconnect(universal_sdk::PlatformRuntimeInterface* runtimeInterface);
    virtual CallStatus doStart() { return CallStatus::Success(); }
    virtual void doResume() {}
    virtual void doUpdate() {}
    virtual void doBeginRender() {}
    virtual void doEndRender() {}
    virtual void doSuspend() {}
    virtual void doStop() {}

protected:
    NorvasoPlatformComponent& component_;
};

}  // namespace norvaso::sdk
