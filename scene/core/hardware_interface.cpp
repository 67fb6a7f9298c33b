#include "scene/core/hardware_interface.h"

#include <chrono>
#include <sstream>
#include <thread>

#include "scene/core/environment.h"
#include "scene/core/quorvel_engine.h"
#include "sdk/runtime/platform/platform_camera_module.h"
#include "sdk/runtime/platform/platform_component.h"
#include "sdk/runtime/platform/platform_tracking_module.h"
#include "sdk/runtime/service_identifier.h"

namespace norvaso::sdk_core {

Json::Value PlatformCameraConfiguration::asJSONObject() const {
    Json::Value object(Json::objectValue);
    Json::Value positions(Json::arrayValue);
    for (const sdk::CameraPosition position : positions_) {
        positions.append(PlatformCameraConfigurationInterface::getStringFromCameraPosition(position));
    }
    Json::Value modes(Json::arrayValue);
    for (const sdk::CameraFocusMode mode : focusModes_) {
        modes.append(PlatformCameraConfigurationInterface::getStringFromCameraFocusMode(mode));
    }
    std::ostringstream maximum;
    maximum.precision(2);
    maximum << maximumZoom_;
    Json::Value zoom(Json::objectValue);
    zoom["min"] = static_cast<double>(minimumZoom_);
    zoom["max"] = maximum.str();
    object["positions"] = positions;
    object["focusModes"] = modes;
    object["zoomRange"] = zoom;
    return object;
}

std::string PlatformCameraConfigurationInterface::getStringFromCameraPosition(
    sdk::CameraPosition position) {
    return position == sdk::CameraPosition::Front ? "front" : "back";
}

std::string PlatformCameraConfigurationInterface::getStringFromCameraFocusMode(
    sdk::CameraFocusMode mode) {
    switch (mode) {
    case sdk::CameraFocusMode::Once:
        return "once";
    case sdk::CameraFocusMode::Off:
        return "off";
    default:
        return "continuous";
    }
}

sdk::CameraPosition PlatformCameraConfigurationInterface::getCameraPositionFromString(
    const std::string& text) {
    return text == "front" ? sdk::CameraPosition::Front : sdk::CameraPosition::Back;
}

sdk::CameraFocusMode PlatformCameraConfigurationInterface::getCameraFocusModeFromString(
    const std::string& text) {
    if (text == "continuous") {
        return sdk::CameraFocusMode::Continuous;
    }
    if (text == "off") {
        return sdk::CameraFocusMode::Off;
    }
    return sdk::CameraFocusMode::Once;
}

HardwareInterface::HardwareInterface(QuorvelEngine& engine)
    : BaseQuorvelInterface(engine), link_(std::make_shared<Link>()) {
    link_->target = this;
}

HardwareInterface::~HardwareInterface() {
    std::lock_guard lock(link_->mutex);
    link_->target = nullptr;
}

void HardwareInterface::registerInterfaceMethods(MethodTable& table) {
    using H = HardwareInterface;
    const std::string p = "AR.i.hardwareInterface.";
    registerMethod(table, p + "setFlashlightEnabled", &H::setFlashlightEnabled);
    registerMethod(table, p + "isFlashlightAvailable", &H::isFlashlightAvailable);
    registerMethod(table, p + "camera_setCameraPosition", &H::setCameraPosition);
    registerMethod(table, p + "camera_getCameraPosition", &H::getCameraPosition);
    registerMethod(table, p + "camera_setCameraZoomLevel", &H::setCameraZoomLevel);
    registerMethod(table, p + "camera_setCameraFocusMode", &H::setCameraFocusMode);
    registerMethod(table, p + "camera_isCameraManualFocusAvailable",
                   &H::isCameraManualFocusAvailable);
    registerMethod(table, p + "camera_setCameraManualFocusDistance",
                   &H::setCameraManualFocusDistance);
    registerMethod(table, p + "camera_getCameraManualFocusDistance",
                   &H::getCameraManualFocusDistance);
    registerMethod(table, p + "camera_setFocusPointOfInterest", &H::setFocusPointOfInterest);
    registerMethod(table, p + "camera_setExposurePointOfInterest", &H::setExposurePointOfInterest);
    registerMethod(table, p + "camera_setOnErrorTriggerActive", &H::setOnErrorTriggerActive);
    registerMethod(table, p + "getCameraFeatures", &H::getCameraFeatures);
    registerMethod(table, p + "compass_setCorrectionAngle", &H::setCompassCorrectionAngle);
    registerMethod(table, p + "compass_getCorrectionAngle", &H::getCompassCorrectionAngle);
    registerMethod(table, p + "arKitCore_isDeviceSupported", &H::isDeviceSupported);
    registerMethod(table, p + "setOnPlatformAssistedTrackingAvailabilityChangedTriggerActive",
                   &H::setOnPlatformAssistedTrackingAvailabilityChangedTriggerActive);
    registerMethod(table, p + "setServiceEnabled", &H::setServiceEnabled);
}

void HardwareInterface::setFlashlightEnabled(const Json::Value& request) {
    const bool enabled = readBool(request, "enabled");
    EngineLockGuard guard(getEngine());
    getEngine().getCallbackInterface().CallPlatform_SetFlashlightEnabled(enabled);
}

bool HardwareInterface::isFlashlightAvailable(const Json::Value& /*request*/) {
    EngineLockGuard guard(getEngine());
    return getEngine().getCallbackInterface().CallPlatform_IsFlashlightAvailable();
}

void HardwareInterface::setCameraPosition(const Json::Value& request) {
    const sdk::CameraPosition position =
        PlatformCameraConfigurationInterface::getCameraPositionFromString(
            readString(request, "position"));
    EngineLockGuard guard(getEngine());
    getEngine().getCallbackInterface().CallPlatform_SetCameraPosition(position);
}

std::string HardwareInterface::getCameraPosition(const Json::Value& /*request*/) {
    EngineLockGuard guard(getEngine());
    return PlatformCameraConfigurationInterface::getStringFromCameraPosition(
        getEngine().getCallbackInterface().CallPlatform_GetCameraPosition());
}

void HardwareInterface::setCameraZoomLevel(const Json::Value& request) {
    const float level = readFloat(request, "level");
    EngineLockGuard guard(getEngine());
    getEngine().getCallbackInterface().CallPlatform_SetCameraZoomLevel(level);
}

void HardwareInterface::setCameraFocusMode(const Json::Value& request) {
    const sdk::CameraFocusMode mode =
        PlatformCameraConfigurationInterface::getCameraFocusModeFromString(
            readString(request, "mode"));
    EngineLockGuard guard(getEngine());
    getEngine().getCallbackInterface().CallPlatform_SetCameraFocusMode(mode);
}

bool HardwareInterface::isCameraManualFocusAvailable(const Json::Value& /*request*/) {
    EngineLockGuard guard(getEngine());
    return getEngine().getCallbackInterface().CallPlatform_isCameraManualFocusAvailable();
}

void HardwareInterface::setCameraManualFocusDistance(const Json::Value& request) {
    const float distance = readFloat(request, "distance");
    EngineLockGuard guard(getEngine());
    getEngine().getCallbackInterface().CallPlatform_SetCameraManualFocusDistance(distance);
}

float HardwareInterface::getCameraManualFocusDistance(const Json::Value& /*request*/) {
    EngineLockGuard guard(getEngine());
    return getEngine().getCallbackInterface().CallPlatform_GetCameraManualFocusDistance();
}

void HardwareInterface::setFocusPointOfInterest(const Json::Value& request) {
    const sdk::Point<int> point{readInt(request, "x"), readInt(request, "y")};
    EngineLockGuard guard(getEngine());
    getEngine().getCallbackInterface().CallPlatform_SetFocusPointOfInterest(point);
}

void HardwareInterface::setExposurePointOfInterest(const Json::Value& request) {
    const sdk::Point<int> point{readInt(request, "x"), readInt(request, "y")};
    EngineLockGuard guard(getEngine());
    getEngine().getCallbackInterface().CallPlatform_SetExposurePointOfInterest(point);
}

void HardwareInterface::setOnErrorTriggerActive(const Json::Value& request) {
    const bool active = readBool(request, "onErrorTriggerActive");
    EngineLockGuard guard(getEngine());
    onErrorTriggerActive.store(active);
}

Json::Value HardwareInterface::getCameraFeatures(const Json::Value& /*request*/) {
    EngineLockGuard guard(getEngine());
    const CallbackInterface& callbacks = getEngine().getCallbackInterface();
    const std::vector<sdk::CameraPosition> positions =
        callbacks.CallPlatform_GetAvailableCameraPositions();
    const std::vector<sdk::CameraFocusMode> modes =
        callbacks.CallPlatform_GetAvailableCameraFocusModes();
    const float maximumZoom = callbacks.CallPlatform_GetCameraMaxZoomLevel();
    return PlatformCameraConfiguration(positions, modes, 1.0f, maximumZoom).asJSONObject();
}

void HardwareInterface::setCompassCorrectionAngle(const Json::Value& request) {
    const float angle = readFloat(request, "correctionAngle");
    EngineLockGuard guard(getEngine());
    if (auto* environment = dynamic_cast<Environment*>(getEngine().getEnvironment())) {
        environment->setCompassCorrectionAngle(angle);
    }
}

float HardwareInterface::getCompassCorrectionAngle(const Json::Value& /*request*/) {
    EngineLockGuard guard(getEngine());
    auto* environment = dynamic_cast<Environment*>(getEngine().getEnvironment());
    return environment != nullptr ? environment->getCompassCorrectionAngle() : 0.0f;
}

void HardwareInterface::isDeviceSupported(const Json::Value& /*request*/) {
    EngineLockGuard guard(getEngine());
    const auto& component = getEngine().getPlatformComponent();
    if (!component) {
        return;
    }
    auto tracking = component->getPlatformTrackingModule();
    if (!tracking) {
        return;
    }
    tracking->isPlatformAssistedTrackingAvailable(
        [link = link_](sdk::VintraAvailability availability) {
            // The answer may come on any thread while another holds the engine lock and
            // destroys this interface, which waits for the link: never wait for the engine
            // lock while holding the link.
            for (;;) {
                {
                    std::unique_lock lock(link->mutex);
                    HardwareInterface* target = link->target;
                    if (target == nullptr ||
                        !target->onPlatformAssistedTrackingAvailabilityChangedTriggerActive.load()) {
                        return;
                    }
                    QuorvelEngine& engine = target->getEngine();
                    if (engine.tryLockEngine()) {
                        // Holding the engine lock keeps the dispatcher, and so the interface,
                        // alive: the link is no longer needed.
                        lock.unlock();
                        target->availabilityAnswered(availability);
                        engine.unlockEngine();
                        return;
                    }
                }
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
}

void HardwareInterface::availabilityAnswered(sdk::VintraAvailability availability) {
    getEngine().getCallbackInterface().CallHardwareArKitCoreSupportedStatusChanged(
        static_cast<int>(availability));
}

void HardwareInterface::setOnPlatformAssistedTrackingAvailabilityChangedTriggerActive(
    const Json::Value& request) {
    onPlatformAssistedTrackingAvailabilityChangedTriggerActive.store(
        readBool(request, "onPlatformAssistedTrackingAvailabilityChangedTriggerActive"));
}

void HardwareInterface::setServiceEnabled(const Json::Value& request) {
    const std::string service = readString(request, "service");
    const bool enabled = readBool(request, "enabled");
    EngineLockGuard guard(getEngine());
    if (service.empty()) {
        return;
    }
    if (universal_sdk::ServiceIdentifier::fromString(service) ==
        universal_sdk::ServiceIdentifier::Camera) {
        const auto& component = getEngine().getPlatformComponent();
        if (component) {
            if (auto camera = component->getPlatformCameraModule()) {
                camera->setEnabled(enabled);
            }
        }
        return;
    }
    if (service == "sensors") {
        universal_sdk::ServiceManager& services = getEngine().getServiceManager();
        services.setServiceEnabled(universal_sdk::ServiceIdentifier::Location, enabled);
        services.setServiceEnabled(universal_sdk::ServiceIdentifier::DeviceMotion, enabled);
    }
}

}  // namespace norvaso::sdk_core
