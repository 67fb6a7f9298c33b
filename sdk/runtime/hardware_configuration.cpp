#include "sdk/runtime/hardware_configuration.h"

#include <mutex>
#include <utility>

#include "sdk/runtime/json_text.h"

namespace norvaso::universal_sdk {

HardwareConfiguration::HardwareConfiguration(std::string hardwareText)
    : hardwareIdentifier_(HardwareIdentifier::fromString(hardwareText)) {
    if (hardwareIdentifier_ == HardwareIdentifier::Epson) {
        displayFieldOfView_ = 23.0f;
        stereoscopicDisplayType_ = sdk::StereoscopicDisplayFull;
    } else if (hardwareIdentifier_ == HardwareIdentifier::ODG) {
        displayFieldOfView_ = 30.0f;
        stereoscopicDisplayType_ = sdk::StereoscopicDisplaySideBySide;
    }
    const bool glasses = hardwareIdentifier_ == HardwareIdentifier::Epson ||
                         hardwareIdentifier_ == HardwareIdentifier::ODG;
    if (glasses) {
        displayMode_ = kGlassesMonoscopic;
        knownGlasses_ = 1;
        renderingFlowConverter_ = std::make_unique<RenderingFlowConverter2D>();
    } else {
        renderingFlowConverter_ = std::make_unique<DefaultRenderingFlowConverter>();
    }
}

void HardwareConfiguration::setInterfaceOrientation(sdk::InterfaceOrientation orientation) {
    std::lock_guard lock(getObserverMutex());
    interfaceOrientation_.store(static_cast<int>(orientation));
    notifyObservers([orientation](InterfaceOrientationChangeListener& listener) {
        listener.interfaceOrientationChanged(orientation);
    });
}

sdk::InterfaceOrientation HardwareConfiguration::getInterfaceOrientation() const {
    return static_cast<sdk::InterfaceOrientation>(interfaceOrientation_.load());
}

void HardwareConfiguration::setConfigValue(const std::string& json) {
    if (knownGlasses_ == 0) return;
    Json::Value root;
    if (!parseJsonText(json, root)) return;
    if (!root.isObject()) return;
    const Json::Value mode = root.get("3dmode", Json::Value());
    if (!mode.isString()) return;
    displayMode_ = mode.asString() == "3d" ? kGlassesStereoscopic : kGlassesMonoscopic;
}

}  // namespace norvaso::universal_sdk
