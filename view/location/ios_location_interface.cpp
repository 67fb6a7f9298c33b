#include "view/location/ios_location_interface.h"

#include "platform/ios/base/thread_coordinator.h"
#include "platform/shims/foundation/notification_center.h"

using norvaso::location::CLLocationManager;

void NVLocationManager::setup() {
    const int status = CLLocationManager::authorizationStatus();
    if (status == norvaso::location::kCLAuthorizationStatusRestricted ||
        status == norvaso::location::kCLAuthorizationStatusDenied) {
        return;
    }
    locationManager_ = CLLocationManager::create();
    locationManager_->setDelegate(weak_from_this());
    locationManager_->requestWhenInUseAuthorization();
}

void NVLocationManager::teardown() {
    if (locationManager_) locationManager_->stopUpdatingLocation();
    locationManager_.reset();
}

void NVLocationManager::startUpdatingLocation(double accuracy, double distanceFilter) {
    if (!locationManager_) return;
    locationManager_->desiredAccuracy = accuracy;
    locationManager_->distanceFilter = distanceFilter;
    locationManager_->startUpdatingLocation();
}

void NVLocationManager::stopUpdatingLocation() {
    if (locationManager_) locationManager_->stopUpdatingLocation();
}

void NVLocationManager::setShouldSimulateLocation(bool simulate) {
    shouldSimulateLocation_ = simulate;
    if (simulate && simulatedLocation_) setLastKnownLocation(simulatedLocation_, true);
}

void NVLocationManager::simulateLocation(const std::shared_ptr<const NVLocation>& location) {
    simulatedLocation_ = location;
    if (location) setLastKnownLocation(location, false);
}

void NVLocationManager::setLastKnownLocation(const std::shared_ptr<const NVLocation>& location,
                                             bool updateDelegate) {
    if (location) lastKnownLocation_ = shouldSimulateLocation_ ? simulatedLocation_ : location;
    if (!updateDelegate) return;
    if (auto target = delegate.lock()) target->locationManagerDidUpdateToLocation(*this, lastKnownLocation_);
}

void NVLocationManager::didUpdateLocations(CLLocationManager&, const std::vector<NVLocation>& locations) {
    if (locations.empty()) return;
    setLastKnownLocation(std::make_shared<const NVLocation>(locations.back()), true);
}

void NVLocationManager::didChangeAuthorizationStatus(CLLocationManager& manager, int status) {
    Json::Value info(Json::objectValue);
    info[kNVAuthorizationStatusKey] = status;
    norvaso::foundation::NotificationCenter::defaultCenter().post(
        NVLocationManagerDidChangeLocationAuthorizationStatusNotification, this, info);
    setLastKnownLocation(manager.location(), false);
}

void NVLocationBridge::locationManagerDidUpdateToLocation(NVLocationManager&,
                                                          const std::shared_ptr<const NVLocation>& location) {
    std::weak_ptr<NVLocationBridge> weak = weak_from_this();
    locationQueue_.sync([weak, location] {
        auto bridge = weak.lock();
        if (bridge && location && bridge->open.load() && bridge->locationChangedHandler_) {
            bridge->locationChangedHandler_(*location);
        }
    });
}

namespace norvaso::ios {

iOSLocationInterface::iOSLocationInterface() : locationManager_(NVLocationManager::create()) {}

void iOSLocationInterface::setup() {
    locationBridge_ = std::make_shared<NVLocationBridge>(dispatch::Queue::global(), [this](const NVLocation& fix) {
        if (!newLocationEventHandler_) return;
        newLocationEventHandler_(sdk_core::GPSLocationEvent(sdk_core::GPSLocation{
            static_cast<float>(fix.latitude), static_cast<float>(fix.longitude), static_cast<float>(fix.altitude),
            static_cast<float>(fix.horizontalAccuracy)}));
    });
    auto manager = locationManager_;
    std::weak_ptr<NVLocationBridge> bridge = locationBridge_;
    NVThreadCoordinator::performBlockOnMainThread(
        [manager, bridge] {
            manager->setup();
            manager->delegate = bridge;
        },
        1);
}

void iOSLocationInterface::start(std::function<void(bool)>) {
    auto manager = locationManager_;
    auto bridge = locationBridge_;
    auto configuration = locationUpdateConfiguration();
    NVThreadCoordinator::performBlockOnMainThread(
        [manager, bridge, configuration] {
            if (bridge) bridge->open.store(true);
            const NVQuorvelStartupConfiguration defaults;
            manager->startUpdatingLocation(
                configuration ? configuration->locationAccuracy() : defaults.desiredLocationAccuracy,
                configuration ? configuration->locationDistanceFilter() : defaults.desiredLocationDistanceFilter);
        },
        1);
}

void iOSLocationInterface::stop(std::function<void(bool)>) {
    auto manager = locationManager_;
    auto bridge = locationBridge_;
    NVThreadCoordinator::performBlockOnMainThread(
        [manager, bridge] {
            if (bridge) bridge->open.store(false);
            manager->stopUpdatingLocation();
        },
        1);
}

void iOSLocationInterface::setLocationUpdateConfiguration(std::shared_ptr<NVLocationConfiguration> configuration) {
    std::lock_guard<std::mutex> lock(mutex_);
    configuration_ = std::move(configuration);
}

std::shared_ptr<NVLocationConfiguration> iOSLocationInterface::locationUpdateConfiguration() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return configuration_;
}

}  // namespace norvaso::ios
