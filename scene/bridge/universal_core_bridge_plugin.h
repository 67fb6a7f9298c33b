#pragma once

#include <memory>
#include <string>

#include "scene/core/quorvel.h"
#include "sdk/runtime/plugin.h"

namespace norvaso::sdk {
class NorvasoPlatformComponent;
class NorvasoUniversalSDK;
}  // namespace norvaso::sdk

namespace norvaso::sdk_core {

class IPlatformCallbacks;
class QuorvelResourceManagerWorker;
class QuorvelServiceManagerWorker;

// The scene engine as one plug-in of the SDK runtime: the runtime's plug-in manager pauses,
// resumes and destroys it with the tracking plug-ins. It holds the application object, and
// with it the whole engine, for exactly its own life.
class UniversalCoreBridgePlugin : public sdk::Plugin {
public:
    static constexpr const char* kIdentifier = "UniversalCoreBridgePlugin";

    // Builds the engine over the platform's objects and the two workers, which must outlive
    // the plug-in. The hardware identifier names the glasses the view runs on ("epson", "odg";
    // empty for none), whose configuration's "3dmode" "3d" then selects stereo drawing. The
    // engine's clock (animations, the pause span) is the steady clock unless one is given (a
    // host that steps the display gives one that moves with its ticks).
    UniversalCoreBridgePlugin(std::shared_ptr<sdk::NorvasoPlatformComponent> component,
                              sdk::NorvasoUniversalSDK& sdk, IPlatformCallbacks& platform,
                              QuorvelServiceManagerWorker& serviceWorker,
                              QuorvelResourceManagerWorker& resourceWorker,
                              const std::string& hardwareIdentifier,
                              std::shared_ptr<const SceneClock> clock = nullptr);
    ~UniversalCoreBridgePlugin() override;

    void initialize(const std::string& temporaryDirectory,
                    sdk::PluginParameterCollection& parameters) override;
    void pause() override;
    // The time argument does not matter.
    void resume(unsigned int milliseconds) override;
    // Empties the scene; the engine and its interfaces stay and take requests.
    void destroy() override;
    void deviceOrientationEventAvailable(const sdk::DeviceOrientationEvent& event) override;

    Quorvel& getQuorvel() { return quorvel_; }

private:
    Quorvel quorvel_;
};

}  // namespace norvaso::sdk_core
