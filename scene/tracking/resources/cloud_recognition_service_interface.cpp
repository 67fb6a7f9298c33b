#include "scene/tracking/resources/cloud_recognition_service_interface.h"

#include <chrono>
#include <memory>

#include "scene/core/quorvel_engine.h"
#include "scene/core/request_arguments.h"
#include "scene/tracking/engine_lock_gap.h"
#include "sdk/foundation/logger.h"
#include "sdk/foundation/network_url_storage.h"
#include "sdk/plugins/cloud_recognition_service_configuration.h"
#include "sdk/plugins/tracker_manager.h"

namespace norvaso::sdk_core {
namespace {

using Storage = common_code::NetworkURLStorage;
using Configuration = sdk::CloudRecognitionServiceConfiguration;

template <class Setter>
void setFlag(CloudRecognitionServiceInterface& self, const Json::Value& request, const char* key,
             Setter setter) {
    const bool value = readBool(request, key);
    EngineLockGuard guard(self.getEngine());
    if (CloudRecognitionServiceObject* object = self.get(request)) {
        (object->*setter)(value);
    }
}

}  // namespace

CloudRecognitionServiceInterface::CloudRecognitionServiceInterface(
    QuorvelEngine& engine, const sdk::TrackerManager* trackerManager)
    : QuorvelInterfaceObject<CloudRecognitionServiceObject>(engine),
      trackerManager_(trackerManager),
      cloudRecognitionBaseURL_(Storage::CLOUD_RECOGNITION_SERVER_REGION_URL_EUROPE) {}

void CloudRecognitionServiceInterface::registerInterfaceMethods(MethodTable& table) {
    using I = CloudRecognitionServiceInterface;
    const std::string prefix = "AR.i.cloudRecognitionServiceInterface.";
    registerMethod(table, prefix + "createCloudRecognitionService", &I::createCloudRecognitionService);
    registerMethod(table, prefix + "setOnInitializedTriggerActive", &I::setOnInitializedTriggerActive);
    registerMethod(table, prefix + "setOnErrorTriggerActive", &I::setOnErrorTriggerActive);
    registerMethod(table, prefix + "recognize", &I::recognize);
    registerMethod(table, prefix + "startContinuousRecognition", &I::startContinuousRecognition);
    registerMethod(table, prefix + "stopContinuousRecognition", &I::stopContinuousRecognition);
    registerMethod(table, prefix + "setOnRecognizedTriggerActive", &I::setOnRecognizedTriggerActive);
    registerMethod(table, prefix + "setOnRecognitionErrorTriggerActive", &I::setOnRecognitionErrorTriggerActive);
    registerMethod(table, prefix + "setOnContinuousRecognitionInterruptionTriggerActive",
                   &I::setOnContinuousRecognitionInterruptionTriggerActive);
}

std::string CloudRecognitionServiceInterface::getSnapshot() {
    EngineLockGuard guard(getEngine());
    return debugListing("CloudRecognitionServiceObject", objects_);
}

void CloudRecognitionServiceInterface::deleteObject(QuorvelObject* object) {
    if (object == nullptr) {
        return;
    }
    EngineLockGuard guard(getEngine());
    forget(object);
    if (auto* serviceObject = dynamic_cast<CloudRecognitionServiceObject*>(object)) {
        std::shared_ptr<sdk::CloudRecognitionService> share = serviceObject->detachService();
        EngineLockGap gap(getEngine());
        share.reset();
    }
    getEngine().deleteObject(object);
}

void CloudRecognitionServiceInterface::setCloudRecognitionBaseURL(const std::string& url) {
    std::lock_guard lock(urlMutex_);
    cloudRecognitionBaseURL_ = url;
}

std::string CloudRecognitionServiceInterface::getCloudRecognitionBaseURL() const {
    std::lock_guard lock(urlMutex_);
    return cloudRecognitionBaseURL_;
}

std::string CloudRecognitionServiceInterface::serverSettingFor(const std::string& choice) const {
    if (choice == "AMERICAS") {
        return Configuration::CloudRecognitionServerURL_Americas;
    }
    if (choice == "EUROPE") {
        return Configuration::CloudRecognitionServerURL_Europe;
    }
    if (!choice.empty()) {
        return choice;
    }
    // The base URL is a region's address as the context interface or the platform set it (or
    // its constant): the region's name keeps it pointing at the host's setting of that region.
    const std::string base = getCloudRecognitionBaseURL();
    using Region = Storage::CloudRecognitionRegion;
    if (base == Storage::CLOUD_RECOGNITION_SERVER_REGION_URL_EUROPE ||
        base == Storage::cloudRecognitionServerRegionURL(Region::Europe)) {
        return Configuration::CloudRecognitionServerURL_Europe;
    }
    if (base == Storage::CLOUD_RECOGNITION_SERVER_REGION_URL_AMERICAS ||
        base == Storage::cloudRecognitionServerRegionURL(Region::Americas)) {
        return Configuration::CloudRecognitionServerURL_Americas;
    }
    return base;
}

void CloudRecognitionServiceInterface::createCloudRecognitionService(const Json::Value& request) {
    const std::string clientToken = readString(request, "clientToken");
    const std::string groupId = readString(request, "groupId");
    const std::string targetCollectionId = readString(request, "targetCollectionId");
    const bool onInitialized = readBool(request, "onInitializedTriggerActive");
    const bool onError = readBool(request, "onErrorTriggerActive");
    const std::string choice = readString(request, "cloudRecognitionServerURL");
    EngineLockGuard guard(getEngine());
    if (choice != "AMERICAS" && choice != "EUROPE" && !choice.empty() &&
        !isAcceptableCloudRecognitionUrl(choice)) {
        // Checked whether the world listens or not: a page must not send the camera pictures
        // and the client token to any host, or over plain http.
        common_code::Logger::log(common_code::LoggerLevelWarning, common_code::category::JS,
                                 "cloud recognition service refused: the server url is no valid "
                                 "https address");
        const std::optional<int64_t> id = readObjectId(request);
        if (onError && id) {
            getEngine().getCallbackInterface().CallCloudRecognitionService_OnError(
                static_cast<long>(*id), "The given server url '" + choice + "' is not valid.");
        }
        return;
    }
    const std::string setting = serverSettingFor(choice);
    int64_t id = 0;
    if (trackerManager_ == nullptr || refuseCreateId(getEngine(), request, id)) {
        return;
    }
    // Making a service joins the camera service through the service manager, which the
    // frame's tracking pass holds while it waits for the engine lock.
    sdk::CallValue<std::shared_ptr<sdk::CloudRecognitionService>> made;
    {
        EngineLockGap gap(getEngine());
        made = trackerManager_->createCloudRecognitionService(
            clientToken, groupId, targetCollectionId,
            [&setting](Configuration& configuration) { configuration.setCloudRecognitionServerURL(setting); });
    }
    if (!made.isSuccess() || !made.value) {
        return;
    }
    CloudRecognitionServiceObject* object = createObject(request, [&]() {
        auto* created = new CloudRecognitionServiceObject(made.value, getEngine().getCallbackInterface(), &getEngine());
        created->setOnInitializedTriggerActive(onInitialized);
        created->setOnErrorTriggerActive(onError);
        return created;
    });
    {
        EngineLockGap gap(getEngine());
        made.value.reset();
    }
    if (object != nullptr) {
        object->load();
    }
}

void CloudRecognitionServiceInterface::recognize(const Json::Value& request) {
    const bool onRecognized = readBool(request, "onRecognizedTriggerActive");
    const bool onRecognitionError = readBool(request, "onRecognitionErrorTriggerActive");
    EngineLockGuard guard(getEngine());
    if (CloudRecognitionServiceObject* object = get(request)) {
        object->setOnRecognitionTriggerActive(onRecognized);
        object->setOnRecognitionErrorTriggerActive(onRecognitionError);
        object->recognize();
    }
}

void CloudRecognitionServiceInterface::startContinuousRecognition(const Json::Value& request) {
    const std::chrono::milliseconds interval(readInt(request, "continuousInterval"));
    const bool onRecognized = readBool(request, "onRecognizedTriggerActive");
    const bool onRecognitionError = readBool(request, "onRecognitionErrorTriggerActive");
    const bool onInterruption = readBool(request, "onContinuousRecognitionInterruptionTriggerActive");
    EngineLockGuard guard(getEngine());
    if (CloudRecognitionServiceObject* object = get(request)) {
        object->setOnRecognitionTriggerActive(onRecognized);
        object->setOnRecognitionErrorTriggerActive(onRecognitionError);
        object->setOnContinuousRecognitionInterruptionTriggerActive(onInterruption);
        object->setCurrentlyAppliedContinuousRecognitionInterval(interval);
        object->startContinuousRecognition(interval);
    }
}

void CloudRecognitionServiceInterface::stopContinuousRecognition(const Json::Value& request) {
    EngineLockGuard guard(getEngine());
    if (CloudRecognitionServiceObject* object = get(request)) {
        object->stopContinuousRecognition();
    }
}

void CloudRecognitionServiceInterface::restartAfterLostTarget(long serviceId) {
    EngineLockGuard guard(getEngine());
    CloudRecognitionServiceObject* object = get(serviceId);
    if (object == nullptr) {
        return;
    }
    if (object->getCurrentCloudRecognitionMode() == CloudRecognitionServiceObject::Continuous &&
        !object->isContinuousRecognitionActive()) {
        object->startContinuousRecognition(object->getCurrentlyAppliedContinuousRecognitionInterval());
    }
}

void CloudRecognitionServiceInterface::setOnInitializedTriggerActive(const Json::Value& request) {
    setFlag(*this, request, "onInitializedTriggerActive", &CloudRecognitionServiceObject::setOnInitializedTriggerActive);
}

void CloudRecognitionServiceInterface::setOnErrorTriggerActive(const Json::Value& request) {
    setFlag(*this, request, "onErrorTriggerActive", &CloudRecognitionServiceObject::setOnErrorTriggerActive);
}

void CloudRecognitionServiceInterface::setOnRecognizedTriggerActive(const Json::Value& request) {
    setFlag(*this, request, "onRecognizedTriggerActive", &CloudRecognitionServiceObject::setOnRecognitionTriggerActive);
}

void CloudRecognitionServiceInterface::setOnRecognitionErrorTriggerActive(const Json::Value& request) {
    setFlag(*this, request, "onRecognitionErrorTriggerActive",
            &CloudRecognitionServiceObject::setOnRecognitionErrorTriggerActive);
}

void CloudRecognitionServiceInterface::setOnContinuousRecognitionInterruptionTriggerActive(
    const Json::Value& request) {
    setFlag(*this, request, "onContinuousRecognitionInterruptionTriggerActive",
            &CloudRecognitionServiceObject::setOnContinuousRecognitionInterruptionTriggerActive);
}

}  // namespace norvaso::sdk_core
