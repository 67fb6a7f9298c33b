#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "sdk/foundation/error.h"
#include "sdk/foundation/network_manager.h"
#include "sdk/foundation/resource_manager.h"
#include "sdk/runtime/calibration_manager_internal.h"
#include "sdk/runtime/geo_location_manager.h"
#include "sdk/runtime/platform/platform_component.h"
#include "sdk/runtime/platform/platform_runtime_interface.h"
#include "sdk/runtime/platform/platform_tracking_interface.h"
#include "sdk/runtime/plugin_manager_internal.h"
#include "sdk/runtime/plugin_manager_internal_delegate.h"
#include "sdk/runtime/plugin_manager_observer.h"
#include "sdk/runtime/runtime_module_interface.h"
#include "sdk/runtime/sdk_interface.h"
#include "sdk/runtime/service_manager.h"
#include "sdk/runtime/startup_configuration.h"
#include "sdk/runtime/universal_camera_interface.h"
#include "sdk/runtime/universal_device_motion_interface.h"
#include "sdk/runtime/universal_sdk_resource_manager_worker.h"
#include "sdk/runtime/norvaso_universal_sdk.h"
#include "sdk/runtime/universal_sdk_service_manager_worker.h"

namespace norvaso::universal_sdk {

// The root of the runtime. Built once per AR view on the platform component the platform layer
// has assembled, it owns, in construction order, the resource manager, the four bridge
// interfaces, the service manager, the plug-in, calibration and geo-location managers and the
// network manager; it wires the component's modules to the bridges and connects the component.
// start() and stop() bracket the running period; the platform's render loop drives update()
// and draw() through the runtime interface.
//
// Threads: construction, start, stop and destruction on the platform's main thread (start's
// completion runs there, before start returns); the frame calls on the render thread. The
// object takes no lock on these paths and relies on its owner not to run start, stop and
// destruction at the same time.
class NorvasoUniversalSDKInternal : public SDKInterface,
                                    public sdk::RuntimeModuleInterface,
                                    public PluginManagerInternalDelegate,
                                    public sdk::PluginManagerObserver {
public:
    using ConfigureFunction = std::function<void(sdk::StartupConfiguration&)>;
    using CompletionFunction = std::function<void(bool, std::unique_ptr<sdk::Error>)>;

    // Throws std::invalid_argument for a null component or one without its five required
    // modules.
    explicit NorvasoUniversalSDKInternal(std::shared_ptr<sdk::NorvasoPlatformComponent> component);
    // Disconnects the component, destroys the plug-ins and the services; does not stop.
    ~NorvasoUniversalSDKInternal() override;
    NorvasoUniversalSDKInternal(const NorvasoUniversalSDKInternal&) = delete;
    NorvasoUniversalSDKInternal& operator=(const NorvasoUniversalSDKInternal&) = delete;

    // Ignored while running (neither function is called). `configure` adjusts the start-up
    // configuration; `completion` hears success, or the platform's error when its start failed.
    // Either may be empty.
    void start(ConfigureFunction configure, CompletionFunction completion);
    void stop();
    bool isRunning() const { return running_.load(); }

    // The tracker manager comes with the tracking plug-ins (setTrackerManagerMaker): until one
    // is installed this throws std::logic_error.
    TrackerManagerInternal& getTrackerManager() const override;
    PluginManagerInternal& getInternalPluginManager() override { return pluginManager_; }
    sdk::PluginManager& getPluginManager() { return pluginManager_; }
    common_code::NetworkManager& getNetworkManager() override { return networkManager_; }
    const ServiceManager& getServiceManager() const override { return serviceManager_; }
    ServiceManager& getServiceManager() override { return serviceManager_; }
    sdk::NorvasoPlatformComponent* getPlatformComponent() const override {
        return platformComponent_.get();
    }
    std::shared_ptr<UniversalCameraInterface> getCameraInterface() override {
        return cameraInterface_;
    }
    std::shared_ptr<PlatformTrackingInterface> getTrackingInterface() override {
        return trackingInterface_;
    }
    std::shared_ptr<UniversalDeviceMotionInterface> getDeviceMotionInterface() override {
        return deviceMotionInterface_;
    }
    const VersionNumberInternal& getVersion() override;
    // A second lock() while the lock is held, from any thread, throws std::system_error
    // (resource deadlock would occur) instead of waiting.
    void lock() override;
    bool unlock() override;

    CalibrationManagerInternal& getInternalCalibrationManager() { return calibrationManager_; }
    const CalibrationManagerInternal& getInternalCalibrationManager() const {
        return calibrationManager_;
    }
    GeoLocationManagerInternal& getGeoLocationManager() { return geoLocationManager_; }

    // The tracking plug-ins make the computer vision service for their own tracker types.
    void setComputerVisionServiceMaker(
        UniversalSDKServiceManagerWorker::ComputerVisionServiceMaker maker);

    // The tracking plug-ins make the tracker manager, which the SDK object then owns and
    // destroys first of all it holds. The first maker installed makes the manager at once with
    // this object, its resource manager and its calibration manager; later ones are ignored.
    using TrackerManagerHolder =
        std::unique_ptr<TrackerManagerInternal, void (*)(TrackerManagerInternal*)>;
    using TrackerManagerMaker = std::function<TrackerManagerHolder(
        SDKInterface&, ResourceManager&, CalibrationManagerInternal&)>;
    void setTrackerManagerMaker(const TrackerManagerMaker& maker);

    // The render loop's calls.
    void update() override;
    void draw() override;
    void surfaceChanged(sdk::Size<int> size) override;
    void cameraToSurfaceAngleChanged(float angle) override;

    // What the plug-in manager asks.
    std::string getPluginSpecificTemporaryDirectory() override { return pluginTemporaryDirectory_; }
    PluginParameterCollectionInternal getPluginParameterCollection() override;
    void evaluateJavaScript(const std::string& script) override;
    bool isNorvasoUniversalSDKRunning() override { return running_.load(); }

    // A plug-in whose camera input asks for its frames to be rendered brings up the camera
    // service; every event goes on to the component.
    void pluginAdded(sdk::Plugin& plugin) override;
    void pluginRemoved(sdk::Plugin& plugin) override;
    void pluginEnabled(sdk::Plugin& plugin) override;
    void pluginDisabled(sdk::Plugin& plugin) override;

private:
    // The platform switched its camera on or off.
    void cameraEnabledStateChanged(bool enabled);
    void addPlatformAssistedTrackingPlugin();

    std::atomic<bool> running_{false};
    // The SDK object's own lock, free for a holder's pairs of lock() and unlock().
    std::atomic<bool> sdkLock_{false};
    std::shared_ptr<sdk::NorvasoPlatformComponent> platformComponent_;
    sdk::UniversalSDKResourceManagerWorker resourceManagerWorker_;
    ResourceManager resourceManager_;
    std::shared_ptr<PlatformRuntimeInterface> runtimeInterface_;
    std::shared_ptr<UniversalCameraInterface> cameraInterface_;
    std::shared_ptr<PlatformTrackingInterface> trackingInterface_;
    std::shared_ptr<UniversalDeviceMotionInterface> deviceMotionInterface_;
    UniversalSDKServiceManagerWorker serviceManagerWorker_;
    ServiceManager serviceManager_;
    PluginManagerInternal pluginManager_;
    CalibrationManagerInternal calibrationManager_;
    GeoLocationManagerInternal geoLocationManager_;
    common_code::NetworkManager networkManager_;
    std::string pluginTemporaryDirectory_;
    // Destroyed first (see the destructor): trackers released later no longer reach the
    // services.
    TrackerManagerHolder trackerManager_{nullptr, nullptr};
};

// The object behind a public SDK object, for the framework's own layers only.
struct NorvasoUniversalSDKAccess {
    static NorvasoUniversalSDKInternal& internalOf(sdk::NorvasoUniversalSDK& sdk) { return *sdk.internal; }
};

}  // namespace norvaso::universal_sdk
