#include "scene/core/context_interface.h"

#include <cmath>
#include <optional>

#include "scene/core/environment.h"
#include "scene/core/platform_address.h"
#include "scene/core/quorvel.h"
#include "scene/core/quorvel_engine.h"
#include "sdk/foundation/logger.h"
#include "sdk/foundation/network_url_storage.h"
#include "sdk/foundation/url_validation.h"
#include "sdk/runtime/service_identifier.h"

namespace norvaso::sdk_core {
namespace {

void warn(const char* format, const std::string& text) {
    common_code::Logger::log(common_code::LoggerLevelWarning, common_code::category::JS, format,
                             text.c_str());
}

// The renderer's settings take finite numbers only: a NaN far plane or scale would silently
// break every later frame.
bool finite(float value, const char* what) {
    if (std::isfinite(value)) {
        return true;
    }
    warn("%s refused: not a finite number", what);
    return false;
}

// A trigger setter: stores one argument in one atomic flag.
class FlagSetter : public MethodDescriptor {
public:
    FlagSetter(std::atomic<bool>& flag, const char* argument) : flag_(flag), argument_(argument) {}
    JsonString operator()(Json::Value& request) override {
        flag_.store(readBool(request, argument_));
        return JsonString();
    }

private:
    std::atomic<bool>& flag_;
    const char* argument_;
};

}  // namespace

bool isAcceptableCloudRecognitionUrl(const std::string& url) {
    return url.compare(0, 8, "https://") == 0 && common_code::validateUrl(url);
}

void ContextInterface::registerInterfaceMethods(MethodTable& table) {
    using C = ContextInterface;
    struct Flag {
        const char* key;
        const char* argument;
        std::atomic<bool> C::*flag;
    };
    registerMethod(table, "AR.i.contextInterface.setOnLocationChangedTriggerActive",
                   &C::setOnLocationChangedTriggerActive);
    static const Flag flags[] = {
        {"setOnScreenClickTriggerActive", "onScreenClickTriggerActive", &C::onScreenClickTriggerActive},
        {"setOnDragBeganTriggerActive", "onDragBeganTriggerActive", &C::onDragBeganTriggerActive},
        {"setOnDragChangedTriggerActive", "onDragChangedTriggerActive", &C::onDragChangedTriggerActive},
        {"setOnDragEndedTriggerActive", "onDragEndedTriggerActive", &C::onDragEndedTriggerActive},
        {"setOnPanBeganTriggerActive", "onPanBeganTriggerActive", &C::onPanBeganTriggerActive},
        {"setOnPanChangedTriggerActive", "onPanChangedTriggerActive", &C::onPanChangedTriggerActive},
        {"setOnPanEndedTriggerActive", "onPanEndedTriggerActive", &C::onPanEndedTriggerActive},
        {"setOnRotationBeganTriggerActive", "onRotationBeganTriggerActive", &C::onRotationBeganTriggerActive},
        {"setOnRotationChangedTriggerActive", "onRotationChangedTriggerActive", &C::onRotationChangedTriggerActive},
        {"setOnRotationEndedTriggerActive", "onRotationEndedTriggerActive", &C::onRotationEndedTriggerActive},
        {"setOnScaleBeganTriggerActive", "onScaleBeganTriggerActive", &C::onScaleBeganTriggerActive},
        {"setOnScaleChangedTriggerActive", "onScaleChangedTriggerActive", &C::onScaleChangedTriggerActive},
        {"setOnScaleEndedTriggerActive", "onScaleEndedTriggerActive", &C::onScaleEndedTriggerActive},
        {"setOn2FingerGestureStartedTriggerActive", "on2FingerGestureStartedTriggerActive",
         &C::on2FingerGestureStartedTriggerActive},
        {"setOn2FingerGestureEndedTriggerActive", "on2FingerGestureEndedTriggerActive",
         &C::on2FingerGestureEndedTriggerActive},
    };
    for (const Flag& flag : flags) {
        // The flags are read on the render thread: they are atomic and set without a lock.
        MethodDescriptor*& slot = table[std::string("AR.i.contextInterface.") + flag.key];
        delete slot;
        slot = new FlagSetter(this->*flag.flag, flag.argument);
    }
    registerMethod(table, "AR.i.contextInterface.startVideoPlayer", &C::startVideoPlayer);
    registerMethod(table, "AR.i.contextInterface.openInBrowser", &C::openInBrowser);
    registerMethod(table, "AR.i.setCloudRecognitionServerRegion",
                   &C::setCloudRecognitionServerRegion);
    registerMethod(table, "AR.i.contextInterface.destroy", &C::destroy);
    registerMethod(table, "AR.i.contextInterface.destroyAll", &C::destroyAll);
    registerMethod(table, "AR.i.contextInterface.getVersionNumber", &C::getVersionNumber);
    registerMethod(table, "AR.i.contextInterface.setCullingDistance", &C::setCullingDistance);
    registerMethod(table, "AR.i.contextInterface.setDistanceBasedScalingParameters",
                   &C::setDistanceBasedScalingParameters);
    registerMethod(table, "AR.i.contextInterface.setGlobalSceneScale", &C::setGlobalSceneScale);
}

void ContextInterface::onLocationChanged(const LocationInfo& location) {
    if (onLocationChangedTriggerActive.load()) {
        getEngine().getCallbackInterface().CallContext_OnLocationChanged(
            location.latitude, location.longitude, location.altitude, location.accuracy);
    }
}

void ContextInterface::setOnLocationChangedTriggerActive(const Json::Value& request) {
    const bool active = readBool(request, "onLocationChangedTriggerActive");
    QuorvelEngine& engine = getEngine();
    EngineLockGuard guard(engine);
    onLocationChangedTriggerActive.store(active);
    universal_sdk::ServiceManager& services = engine.getServiceManager();
    const auto& location = universal_sdk::ServiceIdentifier::Location;
    if (active) {
        if (!services.isServiceRegistered(location)) {
            services.registerService(location);
        }
        auto* environment = dynamic_cast<Environment*>(engine.getEnvironment());
        if (environment != nullptr && environment->hasLocation() &&
            !environment->isLocationChanged()) {
            const LocationInfo& info = environment->getUserLocation();
            engine.getCallbackInterface().CallContext_OnLocationChanged(
                info.latitude, info.longitude, info.altitude, info.accuracy);
        }
    } else if (services.isServiceRegistered(location)) {
        // Geo content keeps the service while any of it exists.
        auto* user = dynamic_cast<LocationServiceUser*>(
            engine.getInterfaceReceptionist().getRuntimeInterface("Location"));
        if (user == nullptr || !user->needsLocationService()) {
            services.unregisterService(location);
        }
    }
}

bool ContextInterface::mayOpen(const std::string& url, const char* what) const {
    const AddressRefusal refusal = checkPlatformAddress(getEngine(), url);
    if (refusal == AddressRefusal::None) {
        return true;
    }
    common_code::Logger::log(common_code::LoggerLevelWarning, common_code::category::JS,
                             "%s refused: %s %s", what, loggableAddress(url).c_str(),
                             addressRefusalText(refusal).c_str());
    return false;
}

void ContextInterface::startVideoPlayer(const Json::Value& request) {
    const std::string uri = readString(request, "uri");
    if (!mayOpen(uri, "startVideoPlayer")) {
        return;
    }
    EngineLockGuard guard(getEngine());
    getEngine().getCallbackInterface().CallContext_StartVideoPlayer(uri);
}

void ContextInterface::openInBrowser(const Json::Value& request) {
    const std::string url = readString(request, "url");
    const bool forceNativeBrowser = readBool(request, "forceNativeBrowser");
    if (!mayOpen(url, "openInBrowser")) {
        return;
    }
    EngineLockGuard guard(getEngine());
    getEngine().getCallbackInterface().CallContext_OpenInBrowser(url, forceNativeBrowser);
}

void ContextInterface::setBaseURL(const std::string& url) {
    {
        std::lock_guard lock(urlMutex_);
        cloudRecognitionBaseURL_ = url;
    }
    auto* receiver = dynamic_cast<CloudRecognitionBaseUrlReceiver*>(
        getEngine().getInterfaceReceptionist().getRuntimeInterface("CloudRecognitionService"));
    if (receiver != nullptr) {
        receiver->setCloudRecognitionBaseURL(url);
    }
}

std::string ContextInterface::getCloudRecognitionBaseURL() const {
    std::lock_guard lock(urlMutex_);
    return cloudRecognitionBaseURL_;
}

void ContextInterface::setCloudRecognitionServerRegion(const Json::Value& request) {
    const int region = readInt(request, "region");
    const std::string url = readString(request, "url");
    const bool onSuccess = readBool(request, "onSuccessTriggerActive");
    const bool onError = readBool(request, "onErrorTriggerActive");
    EngineLockGuard guard(getEngine());
    if (url.empty()) {
        setBaseURL(region == 1
                       ? common_code::NetworkURLStorage::cloudRecognitionServerRegionURL(
                             common_code::NetworkURLStorage::CloudRecognitionRegion::Americas)
                       : common_code::NetworkURLStorage::cloudRecognitionServerRegionURL(
                             common_code::NetworkURLStorage::CloudRecognitionRegion::Europe));
        return;
    }
    // Camera pictures and the client token go to this server: plain http or ftp would hand
    // them to anyone on the way.
    if (isAcceptableCloudRecognitionUrl(url)) {
        if (onSuccess) {
            getEngine().getCallbackInterface().CallContext_OnSuccessSetCloudRecognitionServerRegion();
        }
        setBaseURL(url);
        return;
    }
    warn("cloud recognition server refused: %s is no valid https address", loggableAddress(url));
    if (onError) {
        getEngine().getCallbackInterface().CallContext_OnErrorSetCloudRecognitionServerRegion(url);
    }
}

void ContextInterface::destroy(const Json::Value& request) {
    const std::optional<int64_t> id = readObjectId(request);
    EngineLockGuard guard(getEngine());
    if (!id) {
        return;
    }
    getEngine().destroyObjectWithId(static_cast<long>(*id));
}

void ContextInterface::destroyAll(const Json::Value& /*request*/) {
    EngineLockGuard guard(getEngine());
    getEngine().destroyAll();
}

std::string ContextInterface::getVersionNumber() {
    EngineLockGuard guard(getEngine());
    return QuorvelBuildVersion();
}

void ContextInterface::setCullingDistance(const Json::Value& request) {
    const float distance = static_cast<float>(readDouble(request, "cullingDistance"));
    if (!finite(distance, "cullingDistance")) {
        return;
    }
    EngineLockGuard guard(getEngine());
    if (SceneRenderCore* core = getEngine().getRenderCore()) {
        core->setCullingDistance(distance);
    }
}

void ContextInterface::setDistanceBasedScalingParameters(const Json::Value& request) {
    const float dbs = static_cast<float>(readDouble(request, "dbs"));
    const float minimum = static_cast<float>(readDouble(request, "dCutOffMin"));
    const float maximum = static_cast<float>(readDouble(request, "dCutOffMax"));
    if (!finite(dbs, "dbs") || !finite(minimum, "dCutOffMin") || !finite(maximum, "dCutOffMax")) {
        return;
    }
    EngineLockGuard guard(getEngine());
    if (SceneRenderCore* core = getEngine().getRenderCore()) {
        core->setDistanceBasedScalingParameters(dbs, minimum, maximum);
    }
}

void ContextInterface::setGlobalSceneScale(const Json::Value& request) {
    const float scale = static_cast<float>(readDouble(request, "globalSceneScale"));
    if (!finite(scale, "globalSceneScale")) {
        return;
    }
    QuorvelEngine& engine = getEngine();
    EngineLockGuard guard(engine);
    if (scale < 0.0f) {
        const float factor = engine.getCallbackInterface().CallPlatform_GetGlobalSceneScalingFactor();
        if (SceneRenderCore* core = engine.getRenderCore()) {
            core->setGlobalSceneScale(factor, true);
        }
        return;
    }
    if (SceneRenderCore* core = engine.getRenderCore()) {
        core->setGlobalSceneScale(scale, false);
    }
}

}  // namespace norvaso::sdk_core
