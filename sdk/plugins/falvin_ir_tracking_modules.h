#pragma once

// What the vision plug-in needs of its image, object and instant tracking modules beyond the
// runtime's tracking-module roles: each takes the engine's state once per engine step, the image
// module the camera frame size, the instant module the device rotation. Every module is told to
// let go of the engine before the plug-in deletes it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sdk/foundation/value_types.h"
#include "sdk/runtime/runtime_parameters.h"
#include "sdk/runtime/camera_parameters.h"
#include "sdk/runtime/sensor_events.h"
#include "sdk/runtime/tracking_plugin_module.h"

namespace ostrel {
struct State;
}

namespace norvaso::universal_sdk {

class FalvinIrPlugin;

// The engine-facing duties every vision tracking module has.
class FalvinIrEngineClient {
public:
    virtual ~FalvinIrEngineClient() = default;

    // Render thread, inside the engine step; the state lives only for the call.
    virtual void FalvinIr_onUpdate(ostrel::State& state) = 0;
    // Called once, by the plug-in's destructor before it deletes the engine: cancel loads, stop
    // and join the workers that send engine commands, detach handlers that would. After it
    // returns the module must not reach the engine again.
    virtual void detachFromEngine() = 0;
};

class FalvinIrImageTrackingModule : public sdk::ImageTrackingPluginModule,
                                    public FalvinIrEngineClient {
public:
    // On whatever thread the camera parameters announce a new frame size.
    virtual void cameraFrameSizeChanged(const sdk::Size<int>& size) = 0;
};

class FalvinIrObjectTrackingModule : public sdk::ObjectTrackingPluginModule,
                                     public FalvinIrEngineClient {};

class FalvinIrInstantTrackingModule : public sdk::InstantTrackingPluginModule,
                                      public FalvinIrEngineClient {
public:
    virtual void deviceRotationEventAvailable(const sdk::DeviceRotationEvent& event) = 0;
    // The engine destroyed the instant map under the id on its own account (another module's
    // low-power setting resets the engine); on the engine's step, in command order.
    virtual void instantMapDropped(std::int64_t /*datasetId*/) {}
};

// How the plug-in makes its three modules when the runtime initializes it. An empty function
// leaves its slot empty.
struct FalvinIrModuleFactories {
    std::function<std::unique_ptr<FalvinIrImageTrackingModule>(
        FalvinIrPlugin& plugin, const std::string& temporaryDirectory)>
        image;
    std::function<std::unique_ptr<FalvinIrObjectTrackingModule>(FalvinIrPlugin& plugin)> object;
    std::function<std::unique_ptr<FalvinIrInstantTrackingModule>(
        FalvinIrPlugin& plugin, sdk::RuntimeParameters& runtime, sdk::CameraParameters& camera)>
        instant;
};

}  // namespace norvaso::universal_sdk
