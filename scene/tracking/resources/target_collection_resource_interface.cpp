#include "scene/tracking/resources/target_collection_resource_interface.h"

#include <memory>

#include "scene/core/quorvel_engine.h"
#include "scene/core/request_arguments.h"
#include "scene/tracking/engine_lock_gap.h"
#include "sdk/plugins/tracker_manager.h"

namespace norvaso::sdk_core {

TargetCollectionResourceInterface::TargetCollectionResourceInterface(
    QuorvelEngine& engine, const sdk::TrackerManager* trackerManager)
    : QuorvelInterfaceObject<TargetCollectionResourceObject>(engine), trackerManager_(trackerManager) {}

void TargetCollectionResourceInterface::registerInterfaceMethods(MethodTable& table) {
    using I = TargetCollectionResourceInterface;
    const std::string prefix = "AR.i.targetCollectionResourceInterface.";
    registerMethod(table, prefix + "createTargetCollectionResource", &I::createTargetCollectionResource);
    registerMethod(table, prefix + "isLoading", &I::isLoading);
    registerMethod(table, prefix + "cancel", &I::cancel);
    registerMethod(table, prefix + "setOnProgressTriggerActive", &I::setOnProgressTriggerActive);
    registerMethod(table, prefix + "setOnLoadedTriggerActive", &I::setOnLoadedTriggerActive);
    registerMethod(table, prefix + "setOnErrorTriggerActive", &I::setOnErrorTriggerActive);
}

std::string TargetCollectionResourceInterface::getSnapshot() {
    EngineLockGuard guard(getEngine());
    return debugListing("TargetCollectionResourceObject", objects_);
}

void TargetCollectionResourceInterface::deleteObject(QuorvelObject* object) {
    if (object == nullptr) {
        return;
    }
    EngineLockGuard guard(getEngine());
    forget(object);
    if (auto* resourceObject = dynamic_cast<TargetCollectionResourceObject*>(object)) {
        std::shared_ptr<sdk::TargetCollectionResource> share = resourceObject->detachResource();
        EngineLockGap gap(getEngine());
        share.reset();
    }
    getEngine().deleteObject(object);
}

void TargetCollectionResourceInterface::createTargetCollectionResource(const Json::Value& request) {
    const std::string url = readString(request, "url");
    const bool onProgress = readBool(request, "onProgressTriggerActive");
    const bool onLoaded = readBool(request, "onLoadedTriggerActive");
    const bool onError = readBool(request, "onErrorTriggerActive");
    EngineLockGuard guard(getEngine());
    using O = TargetCollectionResourceObject;
    TargetCollectionResourceObject* object = createObject(request, [&]() -> O* {
        if (trackerManager_ == nullptr) {
            return nullptr;
        }
        auto made = trackerManager_->createTargetCollectionResource(url);
        if (!made.isSuccess() || !made.value) {
            return nullptr;
        }
        return new O(std::move(made.value), getEngine().getCallbackInterface(),
                     onProgress ? O::OnProgressTriggerState::On : O::OnProgressTriggerState::Off,
                     onLoaded ? O::OnLoadedTriggerState::On : O::OnLoadedTriggerState::Off,
                     onError ? O::OnErrorTriggerState::On : O::OnErrorTriggerState::Off);
    });
    if (object != nullptr) {
        object->load();
    }
}

bool TargetCollectionResourceInterface::isLoading(const Json::Value& request) {
    EngineLockGuard guard(getEngine());
    TargetCollectionResourceObject* object = get(request);
    if (object == nullptr) {
        return false;
    }
    const std::shared_ptr<sdk::TargetCollectionResource> resource = object->getTargetCollectionResource();
    return resource && resource->isLoading();
}

void TargetCollectionResourceInterface::cancel(const Json::Value& request) {
    EngineLockGuard guard(getEngine());
    TargetCollectionResourceObject* object = get(request);
    if (object == nullptr) {
        return;
    }
    std::shared_ptr<sdk::TargetCollectionResource> resource = object->getTargetCollectionResource();
    if (resource) {
        // A cancel waits for a fetch answer in progress, which may be telling a tracker that
        // reports to the engine.
        EngineLockGap gap(getEngine());
        resource->cancelLoading();
        resource.reset();
    }
}

namespace {

template <class Setter>
void setFlag(TargetCollectionResourceInterface& self, const Json::Value& request, const char* key,
             Setter setter) {
    const bool value = readBool(request, key);
    EngineLockGuard guard(self.getEngine());
    if (TargetCollectionResourceObject* object = self.get(request)) {
        (object->*setter)(value);
    }
}

}  // namespace

void TargetCollectionResourceInterface::setOnProgressTriggerActive(const Json::Value& request) {
    setFlag(*this, request, "onProgressTriggerActive", &TargetCollectionResourceObject::setOnProgressTriggerActive);
}

void TargetCollectionResourceInterface::setOnLoadedTriggerActive(const Json::Value& request) {
    setFlag(*this, request, "onLoadedTriggerActive", &TargetCollectionResourceObject::setOnLoadedTriggerActive);
}

void TargetCollectionResourceInterface::setOnErrorTriggerActive(const Json::Value& request) {
    setFlag(*this, request, "onErrorTriggerActive", &TargetCollectionResourceObject::setOnErrorTriggerActive);
}

}  // namespace norvaso::sdk_core
