#include "view/location/ios_location_interface.h"

namespace norvaso::ios {

void iOSLocationInterface::start(std::function<void(bool)> completion) {
    if (completion) completion(true);
}

void iOSLocationInterface::stop(std::function<void(bool)> completion) {
    if (completion) completion(true);
}

void iOSLocationInterface::setLocationUpdateConfiguration(
    std::shared_ptr<NVLocationConfiguration> configuration) {
    std::lock_guard<std::mutex> lock(mutex_);
    configuration_ = std::move(configuration);
}

std::shared_ptr<NVLocationConfiguration> iOSLocationInterface::locationUpdateConfiguration() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return configuration_;
}

void iOSLocationInterface::injectLocation(const sdk_core::GPSLocation& location) {
    if (newLocationEventHandler_) newLocationEventHandler_(sdk_core::GPSLocationEvent(location));
}

}  // namespace norvaso::ios
