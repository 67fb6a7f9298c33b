#include "sdk/runtime/universal_sdk_service_manager_worker.h"

#include "sdk/runtime/camera_service.h"
#include "sdk/runtime/device_motion_service.h"
#include "sdk/runtime/scheduling_service.h"
#include "sdk/runtime/universal_camera_interface.h"
#include "sdk/runtime/universal_device_motion_interface.h"

namespace norvaso::universal_sdk {

std::unique_ptr<Service> UniversalSDKServiceManagerWorker::instantiateService(
    const ServiceIdentifier& identifier, ServiceManager& manager) const {
    if (identifier == ServiceIdentifier::Camera) {
        return std::make_unique<CameraService>(manager, sdk_.getInternalPluginManager(),
                                               sdk_.getCameraInterface());
    }
    if (identifier == ServiceIdentifier::DeviceMotion) {
        return std::make_unique<DeviceMotionService>(manager, sdk_.getInternalPluginManager(),
                                                     sdk_.getDeviceMotionInterface());
    }
    if (identifier == ServiceIdentifier::Scheduling) {
        return std::make_unique<SchedulingService>(manager);
    }
    return nullptr;
}

}  // namespace norvaso::universal_sdk
