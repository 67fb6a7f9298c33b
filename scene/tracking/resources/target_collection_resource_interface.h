#pragma once

#include <string>

#include <json/value.h>

#include "scene/core/base_quorvel_interface.h"
#include "scene/tracking/resources/target_collection_resource_object.h"

namespace norvaso::sdk {
class TrackerManager;
}

namespace norvaso::sdk_core {

// The script interface of target collection resources ("AR.i.targetCollectionResourceInterface.").
// Resources are made by the tracker manager the engine was given; without one nothing is made.
class TargetCollectionResourceInterface
    : public QuorvelInterfaceObject<TargetCollectionResourceObject> {
public:
    TargetCollectionResourceInterface(QuorvelEngine& engine, const sdk::TrackerManager* trackerManager);

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override;
    void deleteObject(QuorvelObject* object) override;

    void createTargetCollectionResource(const Json::Value& request);
    bool isLoading(const Json::Value& request);
    void cancel(const Json::Value& request);
    void setOnProgressTriggerActive(const Json::Value& request);
    void setOnLoadedTriggerActive(const Json::Value& request);
    void setOnErrorTriggerActive(const Json::Value& request);

private:
    const sdk::TrackerManager* trackerManager_;
};

}  // namespace norvaso::sdk_core
