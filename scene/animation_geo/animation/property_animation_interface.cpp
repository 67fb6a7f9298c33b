#include "scene/animation_geo/animation/property_animation_interface.h"

#include <cfloat>
#include <cmath>
#include <utility>

#include <json/reader.h>

#include "scene/animation_geo/animation/animation_interface.h"
#include "scene/animation_geo/geo/geo_location.h"
#include "scene/core/quorvel_engine.h"
#include "scene/core/request_arguments.h"
#include "scene/media/circle.h"
#include "scene/media/image_drawable.h"
#include "scene/media/label.h"
#include "scene/objects/drawable.h"
#include "scene/objects/drawable_2d.h"
#include "sdk/foundation/json_reading.h"

namespace norvaso::sdk_core {
namespace {

// The first element of a strict JSON array, when it is a number.
bool firstNumber(const std::string& text, double& out) {
    Json::CharReaderBuilder settings;
    Json::CharReaderBuilder::strictMode(&settings.settings_);
    Json::Value value;
    if (!common_code::parseJsonIgnoringLocale(settings, text, value) || !value.isArray() ||
        value.empty() || !value[0].isDouble()) {
        return false;
    }
    out = value[0].asDouble();
    return true;
}

float toFloat(double value) {
    if (value > FLT_MAX) return INFINITY;
    if (value < -FLT_MAX) return -INFINITY;
    return static_cast<float>(value);
}


// Builds the animation from its texts, with the animator `make` gives once the end value reads.
template <class Target, class T, class Make>
PropertyAnimation* assemble(Make make, const std::string& startText, const std::string& endText,
                            int64_t duration, std::unique_ptr<EasingCurve>& curve) {
    double end = 0.0;
    if (!firstNumber(endText, end)) {
        return nullptr;
    }
    double start = 0.0;
    const bool hasStart = firstNumber(startText, start);
    std::unique_ptr<Animator<Target, T>> animator = make();
    if constexpr (std::is_same_v<T, double>) {
        if (hasStart) animator->startValue = start;
        animator->endValue = end;
    } else {
        if (hasStart) animator->startValue = toFloat(start);
        animator->endValue = toFloat(end);
    }
    return new PropertyAnimation(animator.release(), duration, curve.release(), !hasStart);
}

// A property written through every setter of a list ("scale" writes two).
template <class Target, class T>
PropertyAnimation* build(Target* target, QuorvelObject* object,
                         std::vector<typename Animator<Target, T>::Getter> getters,
                         std::vector<typename Animator<Target, T>::Setter> setters,
                         const std::string& startText, const std::string& endText,
                         int64_t duration, std::unique_ptr<EasingCurve>& curve) {
    return assemble<Target, T>(
        [&] {
            return std::make_unique<Animator<Target, T>>(target, object, std::move(getters),
                                                         std::move(setters));
        },
        startText, endText, duration, curve);
}

// A property of one getter and one setter: written by a direct call at each step.
template <class Target, class T, auto Get, auto Set>
PropertyAnimation* buildDirect(Target* target, QuorvelObject* object, const std::string& startText,
                               const std::string& endText, int64_t duration,
                               std::unique_ptr<EasingCurve>& curve) {
    return assemble<Target, T>(
        [&] {
            return std::unique_ptr<Animator<Target, T>>(
                std::make_unique<DirectAnimator<Target, T, Get, Set>>(target, object));
        },
        startText, endText, duration, curve);
}

using DrawableBuild = PropertyAnimation* (*)(Drawable*, QuorvelObject*, const std::string&,
                                             const std::string&, int64_t,
                                             std::unique_ptr<EasingCurve>&);

template <auto Get, auto Set>
constexpr DrawableBuild drawableRow = &buildDirect<Drawable, float, Get, Set>;

struct DrawableProperty {
    const char* name;
    DrawableBuild build;
};

// The names every drawable accepts, aliases included; "scale" is handled apart.
constexpr DrawableProperty kDrawableProperties[] = {
    {"rotate.global.x", drawableRow<&Drawable::getGlobalRotationX, &Drawable::setGlobalRotationX>},
    {"rotate.tilt", drawableRow<&Drawable::getGlobalRotationX, &Drawable::setGlobalRotationX>},
    {"rotate.global.y", drawableRow<&Drawable::getGlobalRotationY, &Drawable::setGlobalRotationY>},
    {"rotate.heading", drawableRow<&Drawable::getGlobalRotationY, &Drawable::setGlobalRotationY>},
    {"rotate.global.z", drawableRow<&Drawable::getGlobalRotationZ, &Drawable::setGlobalRotationZ>},
    {"rotate.roll", drawableRow<&Drawable::getGlobalRotationZ, &Drawable::setGlobalRotationZ>},
    {"rotate.x", drawableRow<&Drawable::getRotationX, &Drawable::setRotationX>},
    {"rotate.y", drawableRow<&Drawable::getRotationY, &Drawable::setRotationY>},
    {"rotate.z", drawableRow<&Drawable::getRotationZ, &Drawable::setRotationZ>},
    {"rotation", drawableRow<&Drawable::getRotationZ, &Drawable::setRotationZ>},
    {"translate.x", drawableRow<&Drawable::getTranslateX, &Drawable::setTranslateX>},
    {"offsetX", drawableRow<&Drawable::getTranslateX, &Drawable::setTranslateX>},
    {"translate.y", drawableRow<&Drawable::getTranslateY, &Drawable::setTranslateY>},
    {"offsetY", drawableRow<&Drawable::getTranslateY, &Drawable::setTranslateY>},
    {"translate.z", drawableRow<&Drawable::getTranslateZ, &Drawable::setTranslateZ>},
    {"scale.x", drawableRow<&Drawable::getScaleX, &Drawable::setScaleX>},
    {"scale.y", drawableRow<&Drawable::getScaleY, &Drawable::setScaleY>},
    {"scale.z", drawableRow<&Drawable::getScaleZ, &Drawable::setScaleZ>},
};

// A flat drawable's own size property ("height", or "width" for HTML drawables), written
// through its overridable setter; the flat drawables' table otherwise.
PropertyAnimation* createSizedAnimation(QuorvelObject* object, const char* sizeName,
                                        const std::string& property, const std::string& startText,
                                        const std::string& endText, int64_t duration,
                                        std::unique_ptr<EasingCurve>& curve) {
    auto* target = dynamic_cast<Drawable2d*>(object);
    if (target == nullptr) {
        return nullptr;
    }
    if (property == sizeName) {
        if (property == "height") {
            return buildDirect<Drawable2d, float, &Drawable2d::getHeight, &Drawable2d::setHeight>(
                target, target, startText, endText, duration, curve);
        }
        return buildDirect<Drawable2d, float, &Drawable2d::getWidth, &Drawable2d::setWidth>(
            target, target, startText, endText, duration, curve);
    }
    return PropertyAnimationInterface::createDrawable2dAnimation(target, property, startText, endText,
                                                                 duration, curve);
}

}  // namespace

std::unique_ptr<EasingCurve> PropertyAnimationInterface::getEasingCurveFromJson(const std::string& text) {
    return makeEasingCurve(text);
}

bool PropertyAnimationInterface::getValueFloat(const std::string& text, float& out) {
    double value = 0.0;
    if (!firstNumber(text, value)) {
        return false;
    }
    out = toFloat(value);
    return true;
}

bool PropertyAnimationInterface::getValueDouble(const std::string& text, double& out) {
    // An array whose first element is no number gives no value: it counts as absent, so no
    // unset value is ever used.
    return firstNumber(text, out);
}

PropertyAnimation* PropertyAnimationInterface::createDrawableAnimation(
    QuorvelObject* object, const std::string& property, const std::string& startText,
    const std::string& endText, int64_t duration, std::unique_ptr<EasingCurve>& curve) {
    auto* target = dynamic_cast<Drawable*>(object);
    if (target == nullptr) {
        return nullptr;
    }
    if (property == "scale") {
        return build<Drawable, float>(target, target, {&Drawable::getScaleX, &Drawable::getScaleY},
                                      {&Drawable::setScaleX, &Drawable::setScaleY}, startText,
                                      endText, duration, curve);
    }
    for (const DrawableProperty& row : kDrawableProperties) {
        if (property == row.name) {
            return row.build(target, target, startText, endText, duration, curve);
        }
    }
    return nullptr;
}

PropertyAnimation* PropertyAnimationInterface::createDrawable2dAnimation(
    QuorvelObject* object, const std::string& property, const std::string& startText,
    const std::string& endText, int64_t duration, std::unique_ptr<EasingCurve>& curve) {
    auto* target = dynamic_cast<Drawable2d*>(object);
    if (target == nullptr) {
        return nullptr;
    }
    if (property == "opacity") {
        return buildDirect<Drawable2d, float, &Drawable2d::getOpacity, &Drawable2d::setOpacity>(
            target, target, startText, endText, duration, curve);
    }
    return createDrawableAnimation(target, property, startText, endText, duration, curve);
}

PropertyAnimation* PropertyAnimationInterface::createCirclePropertyAnimation(
    QuorvelObject* object, const std::string& property, const std::string& startText,
    const std::string& endText, int64_t duration, std::unique_ptr<EasingCurve>& curve) {
    auto* circle = dynamic_cast<Circle*>(object);
    if (circle == nullptr) {
        return nullptr;
    }
    if (property == "radius") {
        return buildDirect<Circle, float, &Circle::getRadius, &Circle::setRadius>(
            circle, circle, startText, endText, duration, curve);
    }
    return createDrawable2dAnimation(circle, property, startText, endText, duration, curve);
}

PropertyAnimation* PropertyAnimationInterface::createLabelPropertyAnimation(
    QuorvelObject* object, const std::string& property, const std::string& startText,
    const std::string& endText, int64_t duration, std::unique_ptr<EasingCurve>& curve) {
    auto* label = dynamic_cast<Label*>(object);
    if (label == nullptr) {
        return nullptr;
    }
    if (property == "height") {
        return buildDirect<Label, float, &Label::getHeight, &Label::setHeight>(
            label, label, startText, endText, duration, curve);
    }
    return createDrawable2dAnimation(label, property, startText, endText, duration, curve);
}

PropertyAnimation* PropertyAnimationInterface::createImageDrawableAnimation(
    QuorvelObject* object, const std::string& property, const std::string& startText,
    const std::string& endText, int64_t duration, std::unique_ptr<EasingCurve>& curve) {
    // Animated image drawables are image drawables; their own setHeight is the one written.
    auto* image = dynamic_cast<ImageDrawable*>(object);
    if (image == nullptr) {
        return nullptr;
    }
    if (property == "height") {
        return buildDirect<ImageDrawable, float, &ImageDrawable::getHeight, &ImageDrawable::setHeight>(
            image, image, startText, endText, duration, curve);
    }
    return createDrawable2dAnimation(image, property, startText, endText, duration, curve);
}

PropertyAnimation* PropertyAnimationInterface::createVideoDrawableAnimation(
    QuorvelObject* object, const std::string& property, const std::string& startText,
    const std::string& endText, int64_t duration, std::unique_ptr<EasingCurve>& curve) {
    return createSizedAnimation(object, "height", property, startText, endText, duration, curve);
}

PropertyAnimation* PropertyAnimationInterface::createHtmlDrawableAnimation(
    QuorvelObject* object, const std::string& property, const std::string& startText,
    const std::string& endText, int64_t duration, std::unique_ptr<EasingCurve>& curve) {
    return createSizedAnimation(object, "width", property, startText, endText, duration, curve);
}

PropertyAnimation* PropertyAnimationInterface::createModelAnimation(
    QuorvelObject* object, const std::string& property, const std::string& startText,
    const std::string& endText, int64_t duration, std::unique_ptr<EasingCurve>& curve) {
    // A model's own names (its scale and translation) are those of the drawable table.
    return createDrawableAnimation(object, property, startText, endText, duration, curve);
}

PropertyAnimation* PropertyAnimationInterface::createGeoLocationAnimation(
    QuorvelObject* object, const std::string& property, const std::string& startText,
    const std::string& endText, int64_t duration, std::unique_ptr<EasingCurve>& curve) {
    auto* location = dynamic_cast<GeoLocation*>(object);
    if (location == nullptr) {
        return nullptr;
    }
    // The setters only mark the location: the frame's projection step moves it.
    if (property == "latitude") {
        return buildDirect<GeoLocation, double, &GeoLocation::getLatitude, &GeoLocation::setLatitude>(
            location, location, startText, endText, duration, curve);
    }
    if (property == "longitude") {
        return buildDirect<GeoLocation, double, &GeoLocation::getLongitude, &GeoLocation::setLongitude>(
            location, location, startText, endText, duration, curve);
    }
    if (property == "altitude") {
        return buildDirect<GeoLocation, double, &GeoLocation::getAltitude, &GeoLocation::setAltitude>(
            location, location, startText, endText, duration, curve);
    }
    return nullptr;
}

PropertyAnimation* PropertyAnimationInterface::createRelativeLocationAnimation(
    QuorvelObject* object, const std::string& property, const std::string& startText,
    const std::string& endText, int64_t duration, std::unique_ptr<EasingCurve>& curve) {
    auto* location = dynamic_cast<RelativeLocation*>(object);
    if (location == nullptr) {
        return nullptr;
    }
    if (property == "northing") {
        return buildDirect<RelativeLocation, float, &RelativeLocation::getNorthing,
                           &RelativeLocation::setNorthing>(location, location, startText, endText,
                                                           duration, curve);
    }
    if (property == "easting") {
        return buildDirect<RelativeLocation, float, &RelativeLocation::getEasting,
                           &RelativeLocation::setEasting>(location, location, startText, endText,
                                                          duration, curve);
    }
    if (property == "altitudeDelta") {
        return buildDirect<RelativeLocation, float, &RelativeLocation::getAltitudeDelta,
                           &RelativeLocation::setAltitudeDelta>(location, location, startText,
                                                                endText, duration, curve);
    }
    return nullptr;
}

PropertyAnimation* PropertyAnimationInterface::createAnimation(
    QuorvelObject* target, const std::string& property, const std::string& startText,
    const std::string& endText, int64_t duration, std::unique_ptr<EasingCurve>& curve) {
    if (target == nullptr || !curve) {
        return nullptr;
    }
    switch (target->getType()) {
    case QuorvelObject::Circle:
        return createCirclePropertyAnimation(target, property, startText, endText, duration, curve);
    case QuorvelObject::ImageDrawable:
    case QuorvelObject::AnimatedImageDrawable:
        return createImageDrawableAnimation(target, property, startText, endText, duration, curve);
    case QuorvelObject::Label:
        return createLabelPropertyAnimation(target, property, startText, endText, duration, curve);
    case QuorvelObject::HtmlDrawable:
        return createHtmlDrawableAnimation(target, property, startText, endText, duration, curve);
    case QuorvelObject::VideoDrawable:
        return createVideoDrawableAnimation(target, property, startText, endText, duration, curve);
    case QuorvelObject::Model:
        return createModelAnimation(target, property, startText, endText, duration, curve);
    case QuorvelObject::GeoLocation:
        return createGeoLocationAnimation(target, property, startText, endText, duration, curve);
    case QuorvelObject::RelativeLocation:
        return createRelativeLocationAnimation(target, property, startText, endText, duration, curve);
    default:
        return nullptr;
    }
}

long PropertyAnimationInterface::createPropertyAnimation(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    AnimationInterface* animations = animationInterfaceOf(getEngine());
    if (animations == nullptr) {
        return -1;
    }
    const int64_t duration = wholeMilliseconds(readDouble(request, "duration"));
    std::unique_ptr<EasingCurve> curve = getEasingCurveFromJson(readString(request, "easingCurve"));
    if (!curve) {
        return -1;
    }
    const std::optional<int64_t> targetId = readObjectId(request, "targetId");
    QuorvelObject* target = targetId ? getEngine().getObject(static_cast<long>(*targetId)) : nullptr;
    if (target == nullptr) {
        return -1;
    }
    int64_t id = 0;
    if (refuseCreateId(getEngine(), request, id)) {
        return -1;
    }
    // The curve is freed with the request when no animation takes it.
    PropertyAnimation* animation =
        createAnimation(target, readString(request, "property"), readString(request, "start"),
                        readString(request, "end"), duration, curve);
    if (animation == nullptr) {
        return -1;
    }
    animation->setOwnerInterface(this);
    animation->setOnStartTriggerActive(readBool(request, "onStartTriggerActive"));
    animation->setOnFinishTriggerActive(readBool(request, "onFinishTriggerActive"));
    animations->extend(static_cast<long>(id), animation);
    addObject(animation);
    return static_cast<long>(id);
}

void PropertyAnimationInterface::deleteObject(QuorvelObject* object) {
    EngineLockGuard lock(getEngine());
    if (object == nullptr) {
        return;
    }
    forget(object);
    deleteThroughAnimationInterface(getEngine(), object);
}

void PropertyAnimationInterface::registerInterfaceMethods(MethodTable& table) {
    registerMethod(table, "AR.i.propertyAnimationInterface.createPropertyAnimation",
                   &PropertyAnimationInterface::createPropertyAnimation);
}

}  // namespace norvaso::sdk_core
