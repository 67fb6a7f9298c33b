#include "scene/objects/drawable_2d_interface.h"

#include "scene/core/request_arguments.h"
#include "scene/objects/drawable_interface.h"

namespace norvaso::sdk_core {

Drawable2dCreateArguments readDrawable2dCreateArguments(const Json::Value& request) {
    Drawable2dCreateArguments a;
    a.objectId = readLong(request, "objectId");
    a.enabled = readBool(request, "enabled");
    a.rotatesToCamera = readBool(request, "rotatesToCamera");
    a.mirrored = readBool(request, "mirrored");
    a.zOrder = readInt(request, "zOrder");
    DrawableTriggers& t = a.triggers;
    t.onClick = readBool(request, "onClickTriggerActive");
    t.onDragBegan = readBool(request, "onDragBeganTriggerActive");
    t.onDragChanged = readBool(request, "onDragChangedTriggerActive");
    t.onDragEnded = readBool(request, "onDragEndedTriggerActive");
    t.onPanBegan = readBool(request, "onPanBeganTriggerActive");
    t.onPanChanged = readBool(request, "onPanChangedTriggerActive");
    t.onPanEnded = readBool(request, "onPanEndedTriggerActive");
    t.onRotationBegan = readBool(request, "onRotationBeganTriggerActive");
    t.onRotationChanged = readBool(request, "onRotationChangedTriggerActive");
    t.onRotationEnded = readBool(request, "onRotationEndedTriggerActive");
    t.onScaleBegan = readBool(request, "onScaleBeganTriggerActive");
    t.onScaleChanged = readBool(request, "onScaleChangedTriggerActive");
    t.onScaleEnded = readBool(request, "onScaleEndedTriggerActive");
    a.anchorPoint = Drawable2dInterface::combinedAnchorPoint(
        readUnsigned(request, "horizontalAnchor"), readUnsigned(request, "verticalAnchor"));
    a.opacity = readFloat(request, "opacity");
    static const char* const kTransform[15] = {
        "globalRotationX", "globalRotationY", "globalRotationZ", "globalTranslateX",
        "globalTranslateY", "globalTranslateZ", "rotationX", "rotationY",
        "rotationZ", "translateX", "translateY", "translateZ",
        "scaleX", "scaleY", "scaleZ"};
    for (int i = 0; i < 15; ++i) {
        a.transform[i] = readFloat(request, kTransform[i]);
    }
    return a;
}

void applyDrawable2dCreateArguments(Drawable2d& d, const Drawable2dCreateArguments& a) {
    float Drawable::*const fields[15] = {
        &Drawable::globalRotationX, &Drawable::globalRotationY, &Drawable::globalRotationZ,
        &Drawable::globalTranslateX, &Drawable::globalTranslateY, &Drawable::globalTranslateZ,
        &Drawable::rotationX, &Drawable::rotationY, &Drawable::rotationZ,
        &Drawable::translateX, &Drawable::translateY, &Drawable::translateZ,
        &Drawable::scaleX, &Drawable::scaleY, &Drawable::scaleZ};
    for (int i = 0; i < 15; ++i) {
        d.store(d.*(fields[i]), a.transform[i]);
    }
    d.store(d.rotatesToCamera, a.rotatesToCamera);
}

uint32_t Drawable2dInterface::combinedAnchorPoint(uint32_t horizontal, uint32_t vertical) {
    static const uint32_t kHorizontal[3] = {anchor::Left, anchor::Center, anchor::Right};
    uint32_t point = horizontal <= 2 ? kHorizontal[horizontal] : 0;
    if (vertical == 3) {
        point |= anchor::Top;
    } else if (vertical == 4) {
        point |= anchor::Middle;
    } else if (vertical == 5) {
        point |= anchor::Bottom;
    }
    return point;
}

void Drawable2dInterface::setZOrder(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (Drawable2d* drawable = get(request)) {
        drawable->setZOrder(readInt(request, "zOrder"));
    }
}

void Drawable2dInterface::setOpacity(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (Drawable2d* drawable = get(request)) {
        drawable->setOpacity(readFloat(request, "opacity"));
    }
}

float Drawable2dInterface::getOpacity(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    Drawable2d* drawable = get(request);
    return drawable != nullptr ? drawable->getOpacity() : 0.0f;
}

void Drawable2dInterface::setHorizontalAnchor(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (Drawable2d* drawable = get(request)) {
        static const uint32_t kBits[3] = {anchor::Left, anchor::Center, anchor::Right};
        const uint32_t value = readUnsigned(request, "horizontalAnchor");
        uint32_t point = drawable->getAnchorPoint();
        if (value <= 2) {
            point = (point & ~anchor::Horizontal) | kBits[value];
        }
        drawable->setAnchorPoint(point);
    }
}

unsigned int Drawable2dInterface::getHorizontalAnchor(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    Drawable2d* drawable = get(request);
    if (drawable == nullptr) {
        return 0;
    }
    const uint32_t point = drawable->getAnchorPoint();
    return (point & anchor::Left) != 0 ? 0 : (point & anchor::Right) != 0 ? 2 : 1;
}

void Drawable2dInterface::setVerticalAnchor(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (Drawable2d* drawable = get(request)) {
        const uint32_t value = readUnsigned(request, "verticalAnchor");
        uint32_t point = drawable->getAnchorPoint();
        if (value >= 3 && value <= 5) {
            point = (point & ~anchor::Vertical) | (1u << (value - 3));
        }
        drawable->setAnchorPoint(point);
    }
}

unsigned int Drawable2dInterface::getVerticalAnchor(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    Drawable2d* drawable = get(request);
    if (drawable == nullptr) {
        return 0;
    }
    const uint32_t point = drawable->getAnchorPoint();
    return (point & anchor::Top) != 0 ? 3 : (point & anchor::Bottom) != 0 ? 5 : 4;
}

Json::Value Drawable2dInterface::getBoundingRectangle(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    Drawable2d* drawable = get(request);
    if (drawable == nullptr) {
        return Json::Value(Json::nullValue);
    }
    const auto [width, height] = drawable->getBoundingRectangle();
    Json::Value box(Json::objectValue);
    box["width"] = width;
    box["height"] = height;
    return box;
}

void Drawable2dInterface::registerInterfaceMethods(MethodTable& table) {
    using D = Drawable2dInterface;
    const std::string prefix = "AR.i.drawable2DInterface.";
    registerMethod(table, prefix + "setZOrder", &D::setZOrder);
    registerMethod(table, prefix + "setOpacity", &D::setOpacity);
    registerMethod(table, prefix + "getOpacity", &D::getOpacity);
    registerMethod(table, prefix + "setHorizontalAnchor", &D::setHorizontalAnchor);
    registerMethod(table, prefix + "getHorizontalAnchor", &D::getHorizontalAnchor);
    registerMethod(table, prefix + "setVerticalAnchor", &D::setVerticalAnchor);
    registerMethod(table, prefix + "getVerticalAnchor", &D::getVerticalAnchor);
    registerMethod(table, prefix + "getBoundingRectangle", &D::getBoundingRectangle);
}

std::string Drawable2dInterface::getSnapshot() { return debugListing("Drawable2d", objects_); }

void Drawable2dInterface::deleteObject(QuorvelObject* object) {
    EngineLockGuard lock(getEngine());
    if (object == nullptr) {
        return;
    }
    forget(object);
    if (DrawableInterface* drawables = drawableInterface()) {
        drawables->deleteObject(object);
    } else {
        getEngine().deleteObject(object);
    }
}

long Drawable2dInterface::extend(long id, Drawable2d* drawable) {
    drawableInterface()->extend(id, drawable);
    addObject(drawable);
    return static_cast<long>(drawable->getId());
}

DrawableInterface* Drawable2dInterface::drawableInterface() const {
    return dynamic_cast<DrawableInterface*>(
        getEngine().getInterfaceReceptionist().getRuntimeInterface("Drawable"));
}

Drawable2dInterface* drawable2dInterfaceOf(QuorvelEngine& engine) {
    return dynamic_cast<Drawable2dInterface*>(
        engine.getInterfaceReceptionist().getRuntimeInterface("Drawable2d"));
}

}  // namespace norvaso::sdk_core
