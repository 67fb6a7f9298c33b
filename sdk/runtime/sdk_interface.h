#pragma once

#include <memory>

namespace norvaso::common_code {
class NetworkManager;
}

namespace norvaso::sdk {
class NorvasoPlatformComponent;
}

namespace norvaso::universal_sdk {

class PluginManagerInternal;
class PlatformTrackingInterface;
class ServiceManager;
class TrackerManagerInternal;
class UniversalCameraInterface;
class UniversalDeviceMotionInterface;
class VersionNumberInternal;

// What the runtime's own parts (services, the service manager's worker, the tracker manager)
// see of the SDK object: its managers, the platform component and the bridge interfaces.
class SDKInterface {
public:
    virtual ~SDKInterface() = default;

    virtual TrackerManagerInternal& getTrackerManager() const = 0;
    virtual PluginManagerInternal& getInternalPluginManager() = 0;
    virtual common_code::NetworkManager& getNetworkManager() = 0;
    virtual const ServiceManager& getServiceManager() const = 0;
    virtual ServiceManager& getServiceManager() = 0;
    virtual sdk::NorvasoPlatformComponent* getPlatformComponent() const = 0;
    virtual std::shared_ptr<UniversalCameraInterface> getCameraInterface() = 0;
    virtual std::shared_ptr<PlatformTrackingInterface> getTrackingInterface() = 0;
    virtual std::shared_ptr<UniversalDeviceMotionInterface> getDeviceMotionInterface() = 0;
    virtual const VersionNumberInternal& getVersion() = 0;
    // Take and give back the SDK object's own mutex, in pairs on one thread. A second lock()
    // while it is held raises std::system_error instead of waiting; unlock() reports whether it
    // released the mutex.
    virtual void lock() = 0;
    virtual bool unlock() = 0;
};

}  // namespace norvaso::universal_sdk
