#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "scene/core/callback_interface.h"
#include "scene/core/quorvel_object.h"
#include "scene/tracking/resources/completion_record.h"
#include "sdk/foundation/value_types.h"
#include "sdk/plugins/target_collection_resource.h"

namespace norvaso::sdk_core {

// A target collection file a world named by URL: wraps the tracking layer's resource, which
// image, instant and object trackers created on this object share, and tells the world when
// the file has arrived or could not be fetched. The SDK resource outlives this object while a
// tracker or a load in progress holds it.
class TargetCollectionResourceObject : public QuorvelObject {
public:
    struct OnProgressTrigger {};
    struct OnLoadedTrigger {};
    struct OnErrorTrigger {};
    using OnProgressTriggerState = common_code::ParameterOption<OnProgressTrigger>;
    using OnLoadedTriggerState = common_code::ParameterOption<OnLoadedTrigger>;
    using OnErrorTriggerState = common_code::ParameterOption<OnErrorTrigger>;

    TargetCollectionResourceObject(std::shared_ptr<sdk::TargetCollectionResource> resource,
                                   const CallbackInterface& callbacks, OnProgressTriggerState onProgress,
                                   OnLoadedTriggerState onLoaded, OnErrorTriggerState onError);
    // Waits for a completion that is sending at this moment; later ones send nothing.
    ~TargetCollectionResourceObject() override;

    std::shared_ptr<sdk::TargetCollectionResource> getTargetCollectionResource() const {
        return resource_;
    }
    // The first step of the destruction: afterwards nothing is sent, and the caller releases
    // the object's share of the resource outside the engine lock (a last share cancels a fetch
    // in progress and waits for its answer).
    std::shared_ptr<sdk::TargetCollectionResource> detachResource();

    // Starts loading once, after registration (the completion reports under the object's id).
    // The triggers are read when the completion runs.
    void load();

    void setOnProgressTriggerActive(bool active) { record_->onProgress.store(active); }
    bool getOnProgressTriggerActive() const { return record_->onProgress.load(); }
    void setOnLoadedTriggerActive(bool active) { record_->onLoaded.store(active); }
    bool getOnLoadedTriggerActive() const { return record_->onLoaded.load(); }
    void setOnErrorTriggerActive(bool active) { record_->onError.store(active); }
    bool getOnErrorTriggerActive() const { return record_->onError.load(); }

private:
    struct Record : CompletionRecord {
        using CompletionRecord::CompletionRecord;
        std::atomic<bool> onProgress{false};
        std::atomic<bool> onLoaded{false};
        std::atomic<bool> onError{false};
    };

    std::shared_ptr<Record> record_;
    std::shared_ptr<sdk::TargetCollectionResource> resource_;
};

}  // namespace norvaso::sdk_core
