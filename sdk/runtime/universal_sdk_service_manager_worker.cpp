#include "sdk/runtime/universal_sdk_service_manager_worker.h"

#include <utility>

#include "sdk/foundation/logger.h"
#include "sdk/runtime/camera_service.h"
#include "sdk/runtime/device_motion_service.h"
#include "sdk/runtime/platform/platform_component.h"
#include "sdk/runtime/platform/platform_tracking_interface.h"
#include "sdk/runtime/platform/platform_tracking_module.h"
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
    if (identifier == ServiceIdentifier::ComputerVision) {
        return makeComputerVisionService(manager);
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

void UniversalSDKServiceManagerWorker::setComputerVisionServiceMaker(
    ComputerVisionServiceMaker maker) {
    std::lock_guard lock(makerMutex_);
    computerVisionServiceMaker_ = std::move(maker);
}

std::unique_ptr<Service> UniversalSDKServiceManagerWorker::makeComputerVisionService(
    ServiceManager& manager) const {
    if (sdk::NorvasoPlatformComponent* component = sdk_.getPlatformComponent()) {
        if (const auto tracking = component->getPlatformTrackingModule()) {
            tracking->getTrackingParameters().setInternalTrackingParameters(
                &sdk_.getTrackingInterface()->getInternalTrackingParameters());
        }
    }
    ComputerVisionServiceMaker maker;
    {
        std::lock_guard lock(makerMutex_);
        maker = computerVisionServiceMaker_;
    }
    if (!maker) {
        common_code::Logger::log(common_code::LoggerLevelError, common_code::category::Services,
                                 "No computer vision service: no tracking plug-in provides one");
        return nullptr;
    }
    return maker(manager, sdk_);
}

}  // namespace norvaso::universal_sdk
