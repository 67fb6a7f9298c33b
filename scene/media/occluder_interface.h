#pragma once

#include <string>

#include <json/value.h>

#include "scene/media/model_interface_base.h"
#include "scene/media/occluder.h"

namespace norvaso::sdk_core {

// "occluderInterface": occluders from archives (like models) and the box, cylinder and sphere
// shapes.
class OccluderInterface : public ModelInterfaceBase<Occluder> {
public:
    explicit OccluderInterface(QuorvelEngine& engine) : ModelInterfaceBase(engine) {}

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override;

    void createOccluder(const Json::Value& request);
    void createOccluderSphere(const Json::Value& request);
    void createOccluderBox(const Json::Value& request);
    void createOccluderCylinder(const Json::Value& request);

protected:
    void sendLoaded(int64_t id) override;
    void sendInitialized(int64_t id) override;
    void sendError(int64_t id, const std::string& message) override;
};

}  // namespace norvaso::sdk_core
