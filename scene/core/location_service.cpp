#include "scene/core/location_service.h"

#include <vector>

#include "sdk/runtime/service_identifier.h"

namespace norvaso::sdk_core {

LocationService::LocationService(universal_sdk::ServiceManager& manager,
                                 std::shared_ptr<PlatformLocationInterface> platformLocation)
    : universal_sdk::Service(universal_sdk::ServiceIdentifier::Location, true, false, manager),
      platformLocation_(std::move(platformLocation)) {}

LocationService::~LocationService() {
    if (platformLocation_) {
        // The source stops delivering before the handler that points here is dropped.
        platformLocation_->teardown();
        platformLocation_->setNotifyNewLocationEventHandler(nullptr);
        platformLocation_.reset();
    }
}

void LocationService::doInit() {
    if (platformLocation_) {
        platformLocation_->setNotifyNewLocationEventHandler(
            [this](const GPSLocationEvent& event) { newLocationEventAvailable(event); });
    }
    didInit();
}

void LocationService::doInitialized() {
    if (platformLocation_) {
        platformLocation_->setup();
    }
}

bool LocationService::doResume() {
    if (!running_) {
        if (platformLocation_) {
            platformLocation_->start([](bool) {});
        }
        running_ = true;
    }
    return true;
}

bool LocationService::doPause() {
    if (running_) {
        if (platformLocation_) {
            platformLocation_->stop([](bool) {});
        }
        running_ = false;
    }
    return true;
}

void LocationService::newLocationEventAvailable(const GPSLocationEvent& event) {
    std::vector<LocationServiceObserver*> observers;
    common_code::ObserverManager<LocationServiceObserver>::notifyObservers(
        [&](LocationServiceObserver& observer) { observers.push_back(&observer); });
    for (LocationServiceObserver* observer : observers) {
        observer->locationEvent(event);
    }
}

}  // namespace norvaso::sdk_core
