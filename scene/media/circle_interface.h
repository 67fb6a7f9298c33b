#pragma once

#include <string>

#include <json/value.h>

#include "scene/core/base_quorvel_interface.h"
#include "scene/media/circle.h"

namespace norvaso::sdk_core {

// "circleInterface": creates circles and changes their radius and style.
class CircleInterface : public QuorvelInterfaceObject<Circle> {
public:
    explicit CircleInterface(QuorvelEngine& engine) : QuorvelInterfaceObject(engine) {}

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override;
    void deleteObject(QuorvelObject* object) override;

    void createCircle(const Json::Value& request);
    void setRadius(const Json::Value& request);
    float getRadius(const Json::Value& request);
    void setStyle(const Json::Value& request);
};

}  // namespace norvaso::sdk_core
