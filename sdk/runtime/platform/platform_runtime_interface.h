#pragma once

#include <functional>

#include "sdk/foundation/error.h"
#include "sdk/foundation/value_types.h"
#include "sdk/runtime/runtime_module_interface.h"
#include "sdk/runtime/runtime_parameters_internal.h"

namespace norvaso::sdk {
class NorvasoPlatformComponent;
}

namespace norvaso::universal_sdk {

// The bridge between the platform's component, runtime and rendering modules and the SDK
// object. The component installs its start and stop, the rendering module its render
// operations; the SDK object's start and stop and the platform's render loop reach the platform
// only through them.
//
// start(), resume(), suspend() and stop() need their handlers: one that is not installed throws
// std::bad_function_call. The per-frame render handlers are optional.
class PlatformRuntimeInterface : public sdk::RuntimeModuleInterface {
public:
    PlatformRuntimeInterface(sdk::NorvasoPlatformComponent& component,
                             sdk::RuntimeModuleInterface& runtime);

    // Render update handler when installed, then the runtime's update.
    void update() override;
    // Render handler when installed, then the runtime's draw.
    void draw() override;
    // Stores the value in the runtime parameters (their handlers run), then tells the runtime.
    void surfaceChanged(sdk::Size<int> size) override;
    void cameraToSurfaceAngleChanged(float angle) override;

    RuntimeParametersInternal& getInternalRuntimeParameters() { return internalRuntimeParameters_; }

    // Feeds the camera module's frame size into the runtime parameters, keyed by this object's
    // address.
    void connect();
    void disconnect();

    // Starts the component; only when that succeeds, the rendering. A failure carries a copy
    // of the component's error.
    sdk::CallStatus start();
    void resume();
    void suspend();
    // Stops the rendering, then the component.
    void stop();

    // The aspect-fill factors that map a camera frame (turned by `angle` degrees) onto the
    // surface: the larger one stretches, the other stays 1.
    static sdk::Scale2D<float> calculateCameraToSurfaceScaling(sdk::Size<int> surfaceSize,
                                                               sdk::Size<int> frameSize,
                                                               float angle);
    // Moves a point between camera-frame and screen coordinates under the aspect-fill mapping
    // and a turn by `angle` degrees; `inverse` selects screen to camera frame. A size with a
    // zero dimension maps nothing: the point comes back unchanged.
    static sdk::Point<int> convertPoint(sdk::Point<int> point, sdk::Size<int> fromSize,
                                        sdk::Size<int> toSize, float angle, bool inverse);

    void setComponentStartHandler(std::function<sdk::CallStatus()> handler);
    void setComponentStopHandler(std::function<void()> handler);
    void setRenderStartHandler(std::function<sdk::CallStatus()> handler);
    void setRenderResumeHandler(std::function<void()> handler);
    void setRenderSuspendHandler(std::function<void()> handler);
    void setRenderStopHandler(std::function<void()> handler);
    void setRenderUpdateHandler(std::function<void()> handler);
    void setRenderRenderHandler(std::function<void()> handler);

private:
    unsigned long handlerId() const { return reinterpret_cast<unsigned long>(this); }

    sdk::NorvasoPlatformComponent& component_;
    sdk::RuntimeModuleInterface& runtime_;
    RuntimeParametersInternal internalRuntimeParameters_;
    std::function<sdk::CallStatus()> componentStartHandler_;
    std::function<void()> componentStopHandler_;
    std::function<sdk::CallStatus()> renderStartHandler_;
    std::function<void()> renderResumeHandler_;
    std::function<void()> renderSuspendHandler_;
    std::function<void()> renderStopHandler_;
    std::function<void()> renderUpdateHandler_;
    std::function<void()> renderHandler_;
};

}  // namespace norvaso::universal_sdk
