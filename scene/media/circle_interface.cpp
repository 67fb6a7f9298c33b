#include "scene/media/circle_interface.h"

#include "scene/core/json_converter.h"
#include "scene/core/quorvel_engine.h"
#include "scene/core/request_arguments.h"
#include "scene/objects/drawable_2d_interface.h"

namespace norvaso::sdk_core {

void CircleInterface::createCircle(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    Drawable2dInterface* flat = drawable2dInterfaceOf(getEngine());
    if (flat == nullptr) {
        return;
    }
    bool ok = false;
    StyleOptionsCircle style;
    // An invalid colour text is opaque black here; colorToInt answers that for it.
    style.fillColor = BridgeConverter::colorToInt(readString(request, "fillColor"), ok);
    style.outlineColor = BridgeConverter::colorToInt(readString(request, "outlineColor"), ok);
    style.outlineSize = readUnsigned(request, "outlineSize");
    const float radius = readFloat(request, "radius");
    Circle* circle = flat->createDrawable<Circle>(
        *this, request,
        [&](const Drawable2dCreateArguments& a, sdk_render_core::Core3DEngine& core) {
            return new Circle(a.enabled, a.zOrder, a.triggers, a.anchorPoint, a.opacity, core,
                              radius, style);
        });
    if (circle != nullptr) {
        addObject(circle);
    }
}

void CircleInterface::setRadius(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (Circle* circle = get(request)) {
        circle->setRadius(readFloat(request, "radius"));
    }
}

float CircleInterface::getRadius(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    Circle* circle = get(request);
    return circle != nullptr ? circle->getRadius() : -1.0f;
}

void CircleInterface::setStyle(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    Circle* circle = get(request);
    if (circle == nullptr) {
        return;
    }
    bool fillOk = false;
    bool outlineOk = false;
    StyleOptionsCircle style;
    style.fillColor = BridgeConverter::colorToInt(readString(request, "fillColor"), fillOk);
    style.outlineColor =
        BridgeConverter::colorToInt(readString(request, "outlineColor"), outlineOk);
    style.outlineSize = readUnsigned(request, "outlineSize");
    if (fillOk && outlineOk) {
        circle->setStyle(style);
    }
}

void CircleInterface::registerInterfaceMethods(MethodTable& table) {
    registerMethod(table, "AR.i.circleInterface.createCircle", &CircleInterface::createCircle);
    registerMethod(table, "AR.i.circleInterface.setRadius", &CircleInterface::setRadius);
    registerMethod(table, "AR.i.circleInterface.getRadius", &CircleInterface::getRadius);
    registerMethod(table, "AR.i.circleInterface.setStyle", &CircleInterface::setStyle);
}

std::string CircleInterface::getSnapshot() { return debugListing("Circle", objects_); }

void CircleInterface::deleteObject(QuorvelObject* object) {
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
