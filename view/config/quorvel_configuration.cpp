#include "view/config/quorvel_configuration.h"

#include "platform/shims/foundation/user_defaults.h"

std::shared_ptr<NVStartupConfiguration> NVQuorvelStartupConfiguration::copy() const {
    auto result = std::make_shared<NVQuorvelStartupConfiguration>();
    copyPropertiesTo(*result);
    result->desiredLocationAccuracy = desiredLocationAccuracy;
    result->desiredLocationDistanceFilter = desiredLocationDistanceFilter;
    result->desiredHeadingFilter = desiredHeadingFilter;
    result->overrideHardwareMuteSwitch = overrideHardwareMuteSwitch;
    result->disableWebViewScrollAndZoom = disableWebViewScrollAndZoom;
    return result;
}

void NVQuorvelStartupConfiguration::transferQuorvelStartupConfiguration(
    const NVQuorvelStartupConfiguration* source, NVQuorvelStartupConfiguration& target) {
    NVStartupConfiguration::transferStartupConfiguration(source, target);
    if (source == nullptr) return;
    target.desiredLocationAccuracy = source->desiredLocationAccuracy;
    target.desiredLocationDistanceFilter = source->desiredLocationDistanceFilter;
    target.desiredHeadingFilter = source->desiredHeadingFilter;
    target.overrideHardwareMuteSwitch = source->overrideHardwareMuteSwitch;
    target.disableWebViewScrollAndZoom = source->disableWebViewScrollAndZoom;
}

NVQuorvelDeviceMotionConfiguration::NVQuorvelDeviceMotionConfiguration(
    const NVQuorvelStartupConfiguration& configuration,
    std::optional<NVOperatingSystemVersion> osVersion)
    : referenceFrame_(kXMagneticNorthZVertical),
      headingFilter_(configuration.desiredHeadingFilter),
      usingSystemCalibrationScreens_(configuration.shouldUseSystemDeviceSensorCalibrationDisplay()) {
    // Heading-aligned attitude is unreliable on 10.0, so there the arbitrary frame is asked for.
    if (osVersion && osVersion->majorVersion == 10 && osVersion->minorVersion == 0) {
        referenceFrame_ = kXArbitraryZVertical;
    }
}

norvaso::quartzcore::CGSize NVSDKConfiguration::currentSDKViewSize() const {
    std::lock_guard<std::mutex> lock(sizeMutex_);
    return currentSDKViewSize_;
}

void NVSDKConfiguration::setCurrentSDKViewSize(norvaso::quartzcore::CGSize size) {
    std::lock_guard<std::mutex> lock(sizeMutex_);
    currentSDKViewSize_ = size;
}

int NVSDKConfiguration::locationAuthorizationStatus() const {
    return static_cast<int>(
        norvaso::foundation::UserDefaults::standardUserDefaults().integerForKey(kLocationUpdatesAuthorizedKey));
}

void NVSDKConfiguration::setLocationAuthorizationStatus(int status) {
    norvaso::foundation::UserDefaults::standardUserDefaults().setObject(Json::Value(status),
                                                                        kLocationUpdatesAuthorizedKey);
}
