#include "scene/tracking/resources/target_collection_resource_object.h"

#include <utility>

namespace norvaso::sdk_core {

TargetCollectionResourceObject::TargetCollectionResourceObject(
    std::shared_ptr<sdk::TargetCollectionResource> resource, const CallbackInterface& callbacks,
    OnProgressTriggerState onProgress, OnLoadedTriggerState onLoaded, OnErrorTriggerState onError)
    : QuorvelObject(TargetCollectionResource),
      record_(std::make_shared<Record>(callbacks)),
      resource_(std::move(resource)) {
    record_->onProgress.store(onProgress.isOn());
    record_->onLoaded.store(onLoaded.isOn());
    record_->onError.store(onError.isOn());
}

TargetCollectionResourceObject::~TargetCollectionResourceObject() {
    record_->kill();
    resource_.reset();
}

std::shared_ptr<sdk::TargetCollectionResource> TargetCollectionResourceObject::detachResource() {
    record_->kill();
    return std::move(resource_);
}

void TargetCollectionResourceObject::load() {
    if (!resource_) {
        return;
    }
    record_->setId(static_cast<long>(getId()));
    resource_->load([record = record_](bool success, std::unique_ptr<sdk::Error> error) {
        record->whileAlive([&](const CallbackInterface& callbacks, long id) {
            if (success) {
                if (record->onLoaded.load()) {
                    callbacks.CallTargetCollectionResource_OnLoaded(id);
                }
            } else if (record->onError.load()) {
                callbacks.CallTargetCollectionResource_OnError(id, error ? error->getMessage()
                                                                         : std::string());
            }
        });
    });
}

}  // namespace norvaso::sdk_core
