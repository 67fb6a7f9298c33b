#pragma once

#include "sdk/foundation/logger.h"
#include "sdk/runtime/device_motion_service.h"
#include "sdk/runtime/service_identifier.h"
#include "sdk/runtime/service_manager.h"

namespace norvaso::sdk {

// Switches the device's orientation stream on and off for geo content.
class GeoLocationManager {
public:
    virtual ~GeoLocationManager() = default;
    virtual void startIMUUpdates() = 0;
    virtual void stopIMUUpdates() = 0;
};

}  // namespace norvaso::sdk

namespace norvaso::universal_sdk {

// The runtime's geo-location manager over the SDK object's service manager. It is written over
// the three types it uses, so that it does not fix the service framework's layout:
// - ServiceManagerT: isServiceRegistered(id), registerService(id), getServiceForName(id)
//   returning a (plain or shared) pointer to the polymorphic service base or null,
//   unregisterService(id);
// - DeviceMotionServiceT: the device motion service, derived from that base, with
//   setupOrientationEventUpdates(bool start) and teardownOrientationEventUpdates();
// - ServiceIdentifierT: has the static identifier DeviceMotion.
template <typename ServiceManagerT, typename DeviceMotionServiceT, typename ServiceIdentifierT>
class BasicGeoLocationManagerInternal : public sdk::GeoLocationManager {
public:
    explicit BasicGeoLocationManagerInternal(ServiceManagerT& serviceManager)
        : serviceManager_(serviceManager) {}

    // Registers the device motion service when it is missing and sets its orientation stream up
    // and running. A service registered under that name that is not a device motion service
    // raises std::bad_cast.
    void startIMUUpdates() override {
        const auto& identifier = ServiceIdentifierT::DeviceMotion;
        if (!serviceManager_.isServiceRegistered(identifier)) {
            serviceManager_.registerService(identifier);
        }
        const auto service = serviceManager_.getServiceForName(identifier);
        if (service == nullptr) {
            common_code::Logger::log(common_code::LoggerLevelError, common_code::category::Services,
                                     "Orientation updates not started: no device motion service");
            return;
        }
        dynamic_cast<DeviceMotionServiceT&>(*service).setupOrientationEventUpdates(true);
    }

    // Tears the orientation stream down and asks to unregister the device motion service; the
    // service manager's observers may keep it (another user still needs rotation events).
    void stopIMUUpdates() override {
        const auto& identifier = ServiceIdentifierT::DeviceMotion;
        if (const auto service = serviceManager_.getServiceForName(identifier)) {
            dynamic_cast<DeviceMotionServiceT&>(*service).teardownOrientationEventUpdates();
        }
        if (serviceManager_.isServiceRegistered(identifier)) {
            serviceManager_.unregisterService(identifier);
        }
    }

private:
    ServiceManagerT& serviceManager_;
};

// The runtime's own geo-location manager.
using GeoLocationManagerInternal =
    BasicGeoLocationManagerInternal<ServiceManager, DeviceMotionService, ServiceIdentifier>;

}  // namespace norvaso::universal_sdk
