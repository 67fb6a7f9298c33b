#pragma once

#include <string>

#include <json/value.h>

#include "scene/core/base_quorvel_interface.h"
#include "scene/media/label.h"

namespace norvaso::sdk_core {

// "labelInterface": creates labels and changes their text, height and style.
class LabelInterface : public QuorvelInterfaceObject<Label> {
public:
    explicit LabelInterface(QuorvelEngine& engine) : QuorvelInterfaceObject(engine) {}

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override;
    void deleteObject(QuorvelObject* object) override;

    // The id of the new label; -1 when the create was refused.
    long createLabel(const Json::Value& request);
    void setText(const Json::Value& request);
    void setHeight(const Json::Value& request);
    float getHeight(const Json::Value& request);
    void setStyle(const Json::Value& request);

    // An invalid text colour is opaque black, an invalid background transparent.
    static StyleOptionsFont getFontOptions(const std::string& fontStyle,
                                           const std::string& textColor,
                                           const std::string& backgroundColor);
};

}  // namespace norvaso::sdk_core
