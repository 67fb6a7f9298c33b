#pragma once

#include <functional>
#include <memory>

#include "sdk/foundation/observer_manager.h"
#include "sdk/runtime/platform/platform_interface_lifecycle.h"
#include "sdk/runtime/service.h"

namespace norvaso::universal_sdk {
class ServiceManager;
}

namespace norvaso::sdk_core {

// One fix of the platform's location source: degrees, metres, and the horizontal accuracy
// radius in metres.
struct GPSLocation {
    float latitude = 0.0f;
    float longitude = 0.0f;
    float altitude = 0.0f;
    float accuracy = 0.0f;
};

class GPSLocationEvent {
public:
    explicit GPSLocationEvent(const GPSLocation& location) : location_(location) {}
    virtual ~GPSLocationEvent() = default;
    const GPSLocation& getLocation() const { return location_; }

private:
    GPSLocation location_;
};

// The platform's location source. The platform calls the stored handler once per fix, on a
// thread of its own.
class PlatformLocationInterface : public universal_sdk::PlatformInterfaceLifecycle {
public:
    using NewLocationEventHandler = std::function<void(const GPSLocationEvent&)>;

    void setNotifyNewLocationEventHandler(NewLocationEventHandler handler) {
        newLocationEventHandler_ = std::move(handler);
    }

protected:
    NewLocationEventHandler newLocationEventHandler_;
};

class LocationServiceObserver : public universal_sdk::ServiceObserver {
public:
    virtual void locationEvent(const GPSLocationEvent& event) = 0;
};

// The scene engine's location service ("location"): exists while the world listens for
// location changes, drives the platform source (set up when initialised, started on resume,
// stopped on pause, torn down when destroyed) and hands every fix to its observers.
//
// Threads: fixes arrive on the platform's thread. Observers are told from a copy of the list,
// outside the list's mutex: an observer that takes the engine lock must not hold the list while
// the bridge thread, holding the engine lock, removes an observer.
class LocationService : public universal_sdk::Service,
                        public common_code::ObserverManager<LocationServiceObserver> {
public:
    LocationService(universal_sdk::ServiceManager& manager,
                    std::shared_ptr<PlatformLocationInterface> platformLocation);
    ~LocationService() override;

    using common_code::ObserverManager<LocationServiceObserver>::addObserver;
    using common_code::ObserverManager<LocationServiceObserver>::removeObserver;
    using common_code::ObserverManager<LocationServiceObserver>::hasObserver;

    void newLocationEventAvailable(const GPSLocationEvent& event);
    bool isRunning() const { return running_; }

protected:
    void doInit() override;
    void doInitialized() override;
    bool doResume() override;
    bool doPause() override;
    void doSuspend() override {}

private:
    bool running_ = false;
    std::shared_ptr<PlatformLocationInterface> platformLocation_;
};

}  // namespace norvaso::sdk_core
