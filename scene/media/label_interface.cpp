#include "scene/media/label_interface.h"

#include "scene/core/json_converter.h"
#include "scene/core/quorvel_engine.h"
#include "scene/core/request_arguments.h"
#include "scene/objects/drawable_2d_interface.h"

namespace norvaso::sdk_core {

StyleOptionsFont LabelInterface::getFontOptions(const std::string& fontStyle,
                                                const std::string& textColor,
                                                const std::string& backgroundColor) {
    StyleOptionsFont style;
    style.setStyleFromString(fontStyle);
    bool ok = false;
    const uint32_t text = BridgeConverter::colorToInt(textColor, ok);
    style.textColor = ok ? text : 255u;
    const uint32_t background = BridgeConverter::colorToInt(backgroundColor, ok);
    style.backgroundColor = ok ? background : 0u;
    return style;
}

long LabelInterface::createLabel(const Json::Value& request) {
    // No lock of its own around the create step: the platform draws with the engine lock
    // released, which a second level held here would keep.
    Drawable2dInterface* flat = drawable2dInterfaceOf(getEngine());
    if (flat == nullptr) {
        return -1;
    }
    const std::string text = readString(request, "text");
    const StyleOptionsFont style =
        getFontOptions(readString(request, "fontStyle"), readString(request, "textColor"),
                       readString(request, "backgroundColor"));
    const float height = readFloat(request, "height");
    QuorvelEngine& engine = getEngine();
    Label* label = flat->createDrawable<Label>(
        *this, request,
        [&](const Drawable2dCreateArguments& a, sdk_render_core::Core3DEngine& core) {
            return new Label(a.enabled, a.mirrored, a.zOrder, a.triggers, a.anchorPoint,
                             a.opacity, core, text, style, height,
                             engine.getCallbackInterface(), engine);
        });
    if (label == nullptr) {
        return -1;
    }
    EngineLockGuard lock(getEngine());
    addObject(label);
    return static_cast<long>(label->getId());
}

void LabelInterface::setText(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (Label* label = get(request)) {
        label->setText(readString(request, "text"));  // the label may be gone afterwards
    }
}

void LabelInterface::setHeight(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (Label* label = get(request)) {
        label->setHeight(readFloat(request, "height"));
    }
}

float LabelInterface::getHeight(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    Label* label = get(request);
    return label != nullptr ? label->getHeight() : -1.0f;
}

void LabelInterface::setStyle(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (Label* label = get(request)) {
        label->setStyle(getFontOptions(readString(request, "fontStyle"),
                                       readString(request, "textColor"),
                                       readString(request, "backgroundColor")));
    }
}

void LabelInterface::registerInterfaceMethods(MethodTable& table) {
    registerMethod(table, "AR.i.labelInterface.createLabel", &LabelInterface::createLabel);
    registerMethod(table, "AR.i.labelInterface.setText", &LabelInterface::setText);
    registerMethod(table, "AR.i.labelInterface.setHeight", &LabelInterface::setHeight);
    registerMethod(table, "AR.i.labelInterface.getHeight", &LabelInterface::getHeight);
    registerMethod(table, "AR.i.labelInterface.setStyle", &LabelInterface::setStyle);
}

std::string LabelInterface::getSnapshot() { return debugListing("Label", objects_); }

void LabelInterface::deleteObject(QuorvelObject* object) {
    EngineLockGuard lock(getEngine());
    if (object == nullptr) {
        return;
    }
    forget(object);
    if (Drawable2dInterface* flat = drawable2dInterfaceOf(getEngine())) {
        flat->deleteObject(object);
    } else {
        getEngine().deleteObject(object);
    }
}

}  // namespace norvaso::sdk_core
