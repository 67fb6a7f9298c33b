#pragma once

#include <functional>
#include <memory>

#include "sdk/foundation/error.h"
#include "sdk/runtime/build_information.h"
#include "sdk/runtime/calibration_manager.h"
#include "sdk/runtime/geo_location_manager.h"
#include "sdk/runtime/plugin_manager.h"
#include "sdk/runtime/startup_configuration.h"

namespace norvaso::universal_sdk {
class NorvasoUniversalSDKInternal;
struct NorvasoUniversalSDKAccess;
}

namespace norvaso::sdk {

class NorvasoPlatformComponent;

// The SDK object as the platform layer and the scene engine use it. One is built per AR view
// on the platform component the platform layer has assembled; the calling order is construct,
// start, any number of stop and start pairs, stop, destroy.
class NorvasoUniversalSDK {
public:
    // Throws std::invalid_argument for a null component or one without its required modules.
    explicit NorvasoUniversalSDK(std::shared_ptr<NorvasoPlatformComponent> component);
    ~NorvasoUniversalSDK();
    NorvasoUniversalSDK(const NorvasoUniversalSDK&) = delete;
    NorvasoUniversalSDK& operator=(const NorvasoUniversalSDK&) = delete;

    // Ignored while running. `configure` adjusts the start-up configuration before anything
    // starts; `completion` runs before start returns, with true, or with false and the
    // platform's error. Either may be empty.
    void start(std::function<void(StartupConfiguration&)> configure,
               std::function<void(bool, std::unique_ptr<Error>)> completion);
    void stop();
    bool isRunning() const;

    PluginManager& getPluginManager();
    CalibrationManager& getCalibrationManager();
    GeoLocationManager& getGeoLocationManager();

    static const BuildInformation& getBuildInformation();
    static const BuildInformation& getCVBuildInformation();
    static const VersionNumber& getVersionNumber();

private:
    // The framework's own layers (the view installing the tracking plug-ins, the scene engine
    // reaching the tracker manager) reach the object behind this one.
    friend struct universal_sdk::NorvasoUniversalSDKAccess;
    std::shared_ptr<universal_sdk::NorvasoUniversalSDKInternal> internal;
};

}  // namespace norvaso::sdk
