#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/location/location.h"
#include "scene/core/location_service.h"
#include "view/config/quorvel_configuration.h"

using NVLocation = norvaso::location::CLLocation;

// Posted by a location manager when the platform's location authorisation changes; user
// information: "AuthorizationStatus", the new status as a number.
inline constexpr const char* NVLocationManagerDidChangeLocationAuthorizationStatusNotification =
    "NVLocationManagerDidChangeLocationAuthorizationStatusNotification";
inline constexpr const char* kNVAuthorizationStatusKey = "AuthorizationStatus";

class NVLocationManager;

class NVLocationManagerDelegate {
  public:
    virtual ~NVLocationManagerDelegate() = default;
    virtual void locationManagerDidUpdateToLocation(NVLocationManager& manager,
                                                    const std::shared_ptr<const NVLocation>& location) = 0;
};

// The platform's location manager with injected (simulated) locations on top: while simulation
// is on, every stored fix is replaced by the injected one.
//
// Threads: the main thread.
class NVLocationManager : public norvaso::location::CLLocationManagerDelegate,
                          public std::enable_shared_from_this<NVLocationManager> {
  public:
    static std::shared_ptr<NVLocationManager> create() {
        return std::shared_ptr<NVLocationManager>(new NVLocationManager());
    }
    // No platform manager while access is restricted or denied.
    void setup();
    void teardown();
    bool hasPlatformLocationManager() const { return static_cast<bool>(locationManager_); }
    void startUpdatingLocation(double accuracy, double distanceFilter);
    void stopUpdatingLocation();

    bool shouldSimulateLocation() const { return shouldSimulateLocation_; }
    void setShouldSimulateLocation(bool simulate);
    void simulateLocation(const std::shared_ptr<const NVLocation>& location);
    std::shared_ptr<const NVLocation> currentLocation() const { return lastKnownLocation_; }
    void setLastKnownLocation(const std::shared_ptr<const NVLocation>& location, bool updateDelegate);

    std::weak_ptr<NVLocationManagerDelegate> delegate;

    void didUpdateLocations(norvaso::location::CLLocationManager& manager,
                            const std::vector<NVLocation>& locations) override;
    void didChangeAuthorizationStatus(norvaso::location::CLLocationManager& manager, int status) override;

  private:
    NVLocationManager() = default;
    bool shouldSimulateLocation_ = false;
    std::shared_ptr<norvaso::location::CLLocationManager> locationManager_;
    std::shared_ptr<const NVLocation> lastKnownLocation_;
    std::shared_ptr<const NVLocation> simulatedLocation_;
};

// Carries each fix from the main thread onto the location queue and into the engine; the main
// thread waits until the engine took it.
class NVLocationBridge : public NVLocationManagerDelegate, public std::enable_shared_from_this<NVLocationBridge> {
  public:
    using Handler = std::function<void(const NVLocation&)>;
    NVLocationBridge(norvaso::dispatch::Queue& queue, Handler handler)
        : locationQueue_(queue), locationChangedHandler_(std::move(handler)) {}
    void locationManagerDidUpdateToLocation(NVLocationManager& manager,
                                            const std::shared_ptr<const NVLocation>& location) override;
    std::atomic<bool> open{true};

  private:
    norvaso::dispatch::Queue& locationQueue_;
    Handler locationChangedHandler_;
};

namespace norvaso::ios {

// The engine's location source: the location manager's fixes, through the bridge, to the
// engine's handler.
//
// Threads: setup, start and stop from any thread (the work hops to the main thread); the
// handler runs on the background queue.
class iOSLocationInterface : public sdk_core::PlatformLocationInterface {
  public:
    // The location manager exists from the start, so an injection before setup is kept.
    iOSLocationInterface();
    void setup() override;
    void start(std::function<void(bool)> completion) override;
    void stop(std::function<void(bool)> completion) override;
    void teardown() override {}

    void setLocationUpdateConfiguration(std::shared_ptr<NVLocationConfiguration> configuration);
    std::shared_ptr<NVLocationConfiguration> locationUpdateConfiguration() const;
    const std::shared_ptr<NVLocationManager>& getLocationManager() const { return locationManager_; }
    const std::shared_ptr<NVLocationBridge>& getLocationBridge() const { return locationBridge_; }

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<NVLocationConfiguration> configuration_;
    std::shared_ptr<NVLocationManager> locationManager_;
    std::shared_ptr<NVLocationBridge> locationBridge_;
};

}  // namespace norvaso::ios
