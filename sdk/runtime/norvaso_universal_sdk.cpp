#include "sdk/runtime/norvaso_universal_sdk.h"

#include <utility>

#include "sdk/runtime/build_information_internal.h"
#include "sdk/runtime/norvaso_universal_sdk_internal.h"

namespace norvaso::sdk {

NorvasoUniversalSDK::NorvasoUniversalSDK(std::shared_ptr<NorvasoPlatformComponent> component)
    : internal(std::make_shared<universal_sdk::NorvasoUniversalSDKInternal>(std::move(component))) {
}

NorvasoUniversalSDK::~NorvasoUniversalSDK() = default;

void NorvasoUniversalSDK::start(std::function<void(StartupConfiguration&)> configure,
                                std::function<void(bool, std::unique_ptr<Error>)> completion) {
    internal->start(std::move(configure), std::move(completion));
}

void NorvasoUniversalSDK::stop() {
    internal->stop();
}

bool NorvasoUniversalSDK::isRunning() const {
    return internal->isRunning();
}

PluginManager& NorvasoUniversalSDK::getPluginManager() {
    return internal->getPluginManager();
}

CalibrationManager& NorvasoUniversalSDK::getCalibrationManager() {
    return internal->getInternalCalibrationManager();
}

GeoLocationManager& NorvasoUniversalSDK::getGeoLocationManager() {
    return internal->getGeoLocationManager();
}

const BuildInformation& NorvasoUniversalSDK::getBuildInformation() {
    return universal_sdk::frameworkBuildInformation();
}

const BuildInformation& NorvasoUniversalSDK::getCVBuildInformation() {
    return universal_sdk::visionEngineBuildInformation();
}

const VersionNumber& NorvasoUniversalSDK::getVersionNumber() {
    return universal_sdk::frameworkVersionNumber();
}

}  // namespace norvaso::sdk
