#include "sdk/runtime/computer_vision_service_core.h"

#include "sdk/foundation/logger.h"
#include "sdk/runtime/camera_service.h"
#include "sdk/runtime/device_motion_service.h"
#include "sdk/runtime/platform/platform_camera_module.h"
#include "sdk/runtime/platform/platform_component.h"
#include "sdk/runtime/platform/platform_runtime_module.h"
#include "sdk/runtime/platform/platform_tracking_interface.h"
#include "sdk/runtime/plugin_manager_internal.h"
#include "sdk/runtime/sdk_interface.h"
#include "sdk/runtime/service_manager.h"

namespace norvaso::universal_sdk {

namespace {

sdk::CameraParameters& cameraParametersOf(SDKInterface& sdk) {
    return sdk.getPlatformComponent()->getPlatformCameraModule()->getCameraParameters();
}

sdk::RuntimeParameters& runtimeParametersOf(SDKInterface& sdk) {
    return sdk.getPlatformComponent()->getPlatformRuntimeModule()->getRuntimeParameters();
}

}  // namespace

sdk::CallStatus ComputerVisionServiceCore::bindingFailure(TrackerKind kind) {
    struct Failure {
        int code;
        const char* domain;
        const char* message;
    };
    static constexpr Failure kFailures[] = {
        {1110, "com.norvaso.tracker",
         "Unable to add image tracker. No known cv engine found for this tracker."},
        {1111, "com.norvaso.tracker",
         "Unable to add object tracker. No known cv engine found for this tracker"},
        {1112, "", "Unable to add instant tracker. No known cv engine found for this tracker."},
    };
    const Failure& failure = kFailures[static_cast<int>(kind)];
    return sdk::CallStatus(
        false, sdk::Error(failure.code, failure.domain, failure.message, nullptr, false));
}

ComputerVisionServiceCore::ComputerVisionServiceCore(ServiceManager& manager, SDKInterface& sdk)
    : Service(ServiceIdentifier::ComputerVision, true, false, manager),
      pluginManager_(sdk.getInternalPluginManager()),
      trackingInterface_(sdk.getTrackingInterface()),
      cameraParameters_(cameraParametersOf(sdk)),
      runtimeParameters_(runtimeParametersOf(sdk)) {}

void ComputerVisionServiceCore::doInit() {
    ServiceManager& manager = getManager();
    manager.addObserver(*this);
    pluginManager_.addObserver(*this);
    manager.registerService(ServiceIdentifier::Camera);  // unless present
    didInit();
}

void ComputerVisionServiceCore::detach() {
    ServiceManager& manager = getManager();
    if (manager.isServiceRegistered(ServiceIdentifier::Camera)) {
        manager.unregisterService(ServiceIdentifier::Camera);
    }
    pluginManager_.removeObserver(*this);
    manager.removeObserver(*this);
    // A camera service that stays (kept alive, or kept by another observer) must not call this
    // service once it is gone.
    std::shared_ptr<Service> camera;
    {
        std::lock_guard lock(cameraMutex_);
        camera = observedCamera_.lock();
        observedCamera_.reset();
    }
    if (auto* cameraService = dynamic_cast<CameraService*>(camera.get())) {
        cameraService->removeObserver(*this);
    }
}

void ComputerVisionServiceCore::serviceIsInitialized(const ServiceIdentifier& identifier,
                                                     Service& service) {
    if (!(identifier == ServiceIdentifier::Camera)) return;
    auto* camera = dynamic_cast<CameraService*>(&service);
    if (camera == nullptr) return;
    // Only a camera service whose life can be followed is observed.
    std::shared_ptr<Service> registered = getManager().getServiceForName(ServiceIdentifier::Camera);
    if (registered.get() != &service) return;
    camera->addObserver(*this);
    std::lock_guard lock(cameraMutex_);
    observedCamera_ = registered;
}

void ComputerVisionServiceCore::serviceIsUninitialized(const ServiceIdentifier& identifier,
                                                       Service& service) {
    if (!(identifier == ServiceIdentifier::Camera)) return;
    if (auto* camera = dynamic_cast<CameraService*>(&service)) camera->removeObserver(*this);
    std::lock_guard lock(cameraMutex_);
    if (observedCamera_.lock().get() == &service) observedCamera_.reset();
}

bool ComputerVisionServiceCore::proceedServiceTermination(const ServiceIdentifier& identifier) {
    const bool camera = identifier == ServiceIdentifier::Camera;
    const bool deviceMotion = identifier == ServiceIdentifier::DeviceMotion;
    if (!camera && !deviceMotion) return true;
    const sdk::CallValue<bool> keepAlive = getManager().getKeepServiceAlive(identifier);
    if (keepAlive.isSuccess() && keepAlive.value) return false;
    return camera ? !hasTrackers() : !hasInstantTrackers();
}

void ComputerVisionServiceCore::newCameraFrameAvailable(sdk::ManagedCameraFrame& frame) {
    cameraPoseViewMatrix_.updateFromPose(frame.getPose());
}

TrackerFramePass ComputerVisionServiceCore::beginFramePass() const {
    TrackerFramePass pass;
    pass.renderingParameters.cameraToSurfaceAngle = runtimeParameters_.getCameraToSurfaceAngle();
    pass.renderingParameters.cameraPosition = cameraParameters_.getCameraPosition();
    pass.cameraPoseViewMatrix = cameraPoseViewMatrix_.get();
    return pass;
}

void ComputerVisionServiceCore::endFramePass(const TrackerFramePass& pass) {
    trackingInterface_->getInternalTrackingParameters().setProcessedFrameId(
        static_cast<long>(pass.processedFrameId()));
}

RecognizedTargetsBucketInternal& ComputerVisionServiceCore::getRecognizedTargetsBucket() {
    return trackingInterface_->getRecognizedTargetsBucket();
}

void ComputerVisionServiceCore::startRotationUpdates() {
    ServiceManager& manager = getManager();
    if (!manager.isServiceRegistered(ServiceIdentifier::DeviceMotion)) {
        manager.registerService(ServiceIdentifier::DeviceMotion);
    }
    const std::shared_ptr<Service> service =
        manager.getServiceForName(ServiceIdentifier::DeviceMotion);
    if (auto* deviceMotion = dynamic_cast<DeviceMotionService*>(service.get())) {
        deviceMotion->setupRotationEventUpdates(true);
    } else {
        common_code::Logger::log(common_code::LoggerLevelError, common_code::category::Services,
                                 "Instant tracking without rotation events: no device motion "
                                 "service");
    }
}

void ComputerVisionServiceCore::stopRotationUpdates() {
    ServiceManager& manager = getManager();
    const std::shared_ptr<Service> service =
        manager.getServiceForName(ServiceIdentifier::DeviceMotion);
    if (auto* deviceMotion = dynamic_cast<DeviceMotionService*>(service.get())) {
        deviceMotion->teardownRotationEventUpdates();
    }
    if (manager.isServiceRegistered(ServiceIdentifier::DeviceMotion)) {
        manager.unregisterService(ServiceIdentifier::DeviceMotion);
    }
}

}  // namespace norvaso::universal_sdk
