#include "scene/objects/drawable_interface.h"

#include <utility>

#include "scene/core/quorvel_engine.h"

namespace norvaso::sdk_core {
namespace {

// The request keys, with static storage so they can name a handler's argument.
constexpr char kEnabled[] = "enabled";
constexpr char kMirrored[] = "mirrored";
constexpr char kRotatesToCamera[] = "rotatesToCamera";
constexpr char kOnClick[] = "onClickTriggerActive";
constexpr char kOnDragBegan[] = "onDragBeganTriggerActive";
constexpr char kOnDragChanged[] = "onDragChangedTriggerActive";
constexpr char kOnDragEnded[] = "onDragEndedTriggerActive";
constexpr char kOnPanBegan[] = "onPanBeganTriggerActive";
constexpr char kOnPanChanged[] = "onPanChangedTriggerActive";
constexpr char kOnPanEnded[] = "onPanEndedTriggerActive";
constexpr char kOnRotationBegan[] = "onRotationBeganTriggerActive";
constexpr char kOnRotationChanged[] = "onRotationChangedTriggerActive";
constexpr char kOnRotationEnded[] = "onRotationEndedTriggerActive";
constexpr char kOnScaleBegan[] = "onScaleBeganTriggerActive";
constexpr char kOnScaleChanged[] = "onScaleChangedTriggerActive";
constexpr char kOnScaleEnded[] = "onScaleEndedTriggerActive";
constexpr char kTranslateX[] = "translateX";
constexpr char kTranslateY[] = "translateY";
constexpr char kTranslateZ[] = "translateZ";
constexpr char kRotationX[] = "rotationX";
constexpr char kRotationY[] = "rotationY";
constexpr char kRotationZ[] = "rotationZ";
constexpr char kScaleX[] = "scaleX";
constexpr char kScaleY[] = "scaleY";
constexpr char kScaleZ[] = "scaleZ";
constexpr char kGlobalRotationX[] = "globalRotationX";
constexpr char kGlobalRotationY[] = "globalRotationY";
constexpr char kGlobalRotationZ[] = "globalRotationZ";
constexpr char kGlobalTranslateX[] = "globalTranslateX";
constexpr char kGlobalTranslateY[] = "globalTranslateY";
constexpr char kGlobalTranslateZ[] = "globalTranslateZ";

const std::string kPrefix = "AR.i.drawableInterface.";

using Member = std::pair<const char*, float Drawable::*>;

void setGroup(Drawable& drawable, const Json::Value& request,
              std::initializer_list<Member> members) {
    for (const Member& member : members) {
        if (request.isObject() && request.isMember(member.first)) {
            drawable.store(drawable.*(member.second), readFloat(request, member.first));
        }
    }
}

}  // namespace

template <float Drawable::*Field, const char* Key>
void DrawableInterface::setValue(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (Drawable* drawable = get(request)) {
        drawable->store(drawable->*Field, readFloat(request, Key));
    }
}

template <float Drawable::*Field>
float DrawableInterface::getValue(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    Drawable* drawable = get(request);
    return drawable != nullptr ? drawable->*Field : 0.0f;
}

template <bool Drawable::*Field, const char* Key>
void DrawableInterface::setFlag(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (Drawable* drawable = get(request)) {
        drawable->store(drawable->*Field, readBool(request, Key));
    }
}

template <bool Drawable::*Field>
bool DrawableInterface::getFlag(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    Drawable* drawable = get(request);
    return drawable != nullptr && drawable->*Field;
}

void DrawableInterface::setTranslate(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (Drawable* drawable = get(request)) {
        setGroup(*drawable, request,
                 {{kTranslateX, &Drawable::translateX},
                  {kTranslateY, &Drawable::translateY},
                  {kTranslateZ, &Drawable::translateZ},
                  {kGlobalTranslateX, &Drawable::globalTranslateX},
                  {kGlobalTranslateY, &Drawable::globalTranslateY},
                  {kGlobalTranslateZ, &Drawable::globalTranslateZ}});
    }
}

void DrawableInterface::setRotation(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (Drawable* drawable = get(request)) {
        setGroup(*drawable, request,
                 {{kRotationX, &Drawable::rotationX},
                  {kRotationY, &Drawable::rotationY},
                  {kRotationZ, &Drawable::rotationZ},
                  {kGlobalRotationX, &Drawable::globalRotationX},
                  {kGlobalRotationY, &Drawable::globalRotationY},
                  {kGlobalRotationZ, &Drawable::globalRotationZ}});
    }
}

void DrawableInterface::setScale(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (Drawable* drawable = get(request)) {
        setGroup(*drawable, request,
                 {{kScaleX, &Drawable::scaleX},
                  {kScaleY, &Drawable::scaleY},
                  {kScaleZ, &Drawable::scaleZ}});
    }
}

void DrawableInterface::registerInterfaceMethods(MethodTable& table) {
    using D = DrawableInterface;
    const auto key = [](const char* name) { return kPrefix + name; };
    registerMethod(table, key("setEnabled"), &D::setFlag<&Drawable::enabled, kEnabled>);
    registerMethod(table, key("setMirrored"), &D::setFlag<&Drawable::mirrored, kMirrored>);
    registerMethod(table, key("isMirrored"), &D::getFlag<&Drawable::mirrored>);
    registerMethod(table, key("setRotatesToCamera"),
                   &D::setFlag<&Drawable::rotatesToCamera, kRotatesToCamera>);
    registerMethod(table, key("isRotatesToCamera"), &D::getFlag<&Drawable::rotatesToCamera>);
    registerMethod(table, key("setOnClickTriggerActive"),
                   &D::setFlag<&Drawable::onClickTriggerActive, kOnClick>);
    registerMethod(table, key("setOnDragBeganTriggerActive"),
                   &D::setFlag<&Drawable::onDragBeganTriggerActive, kOnDragBegan>);
    registerMethod(table, key("setOnDragChangedTriggerActive"),
                   &D::setFlag<&Drawable::onDragChangedTriggerActive, kOnDragChanged>);
    registerMethod(table, key("setOnDragEndedTriggerActive"),
                   &D::setFlag<&Drawable::onDragEndedTriggerActive, kOnDragEnded>);
    registerMethod(table, key("setOnPanBeganTriggerActive"),
                   &D::setFlag<&Drawable::onPanBeganTriggerActive, kOnPanBegan>);
    registerMethod(table, key("setOnPanChangedTriggerActive"),
                   &D::setFlag<&Drawable::onPanChangedTriggerActive, kOnPanChanged>);
    registerMethod(table, key("setOnPanEndedTriggerActive"),
                   &D::setFlag<&Drawable::onPanEndedTriggerActive, kOnPanEnded>);
    registerMethod(table, key("setOnRotationBeganTriggerActive"),
                   &D::setFlag<&Drawable::onRotationBeganTriggerActive, kOnRotationBegan>);
    registerMethod(table, key("setOnRotationChangedTriggerActive"),
                   &D::setFlag<&Drawable::onRotationChangedTriggerActive, kOnRotationChanged>);
    registerMethod(table, key("setOnRotationEndedTriggerActive"),
                   &D::setFlag<&Drawable::onRotationEndedTriggerActive, kOnRotationEnded>);
    registerMethod(table, key("setOnScaleBeganTriggerActive"),
                   &D::setFlag<&Drawable::onScaleBeganTriggerActive, kOnScaleBegan>);
    registerMethod(table, key("setOnScaleChangedTriggerActive"),
                   &D::setFlag<&Drawable::onScaleChangedTriggerActive, kOnScaleChanged>);
    registerMethod(table, key("setOnScaleEndedTriggerActive"),
                   &D::setFlag<&Drawable::onScaleEndedTriggerActive, kOnScaleEnded>);

    registerMethod(table, key("setTranslateX"), &D::setValue<&Drawable::translateX, kTranslateX>);
    registerMethod(table, key("setTranslateY"), &D::setValue<&Drawable::translateY, kTranslateY>);
    registerMethod(table, key("setTranslateZ"), &D::setValue<&Drawable::translateZ, kTranslateZ>);
    registerMethod(table, key("getTranslateX"), &D::getValue<&Drawable::translateX>);
    registerMethod(table, key("getTranslateY"), &D::getValue<&Drawable::translateY>);
    registerMethod(table, key("getTranslateZ"), &D::getValue<&Drawable::translateZ>);
    registerMethod(table, key("setRotationX"), &D::setValue<&Drawable::rotationX, kRotationX>);
    registerMethod(table, key("setRotationY"), &D::setValue<&Drawable::rotationY, kRotationY>);
    registerMethod(table, key("setRotationZ"), &D::setValue<&Drawable::rotationZ, kRotationZ>);
    registerMethod(table, key("getRotationX"), &D::getValue<&Drawable::rotationX>);
    registerMethod(table, key("getRotationY"), &D::getValue<&Drawable::rotationY>);
    registerMethod(table, key("getRotationZ"), &D::getValue<&Drawable::rotationZ>);
    registerMethod(table, key("setScaleX"), &D::setValue<&Drawable::scaleX, kScaleX>);
    registerMethod(table, key("setScaleY"), &D::setValue<&Drawable::scaleY, kScaleY>);
    registerMethod(table, key("setScaleZ"), &D::setValue<&Drawable::scaleZ, kScaleZ>);
    registerMethod(table, key("getScaleX"), &D::getValue<&Drawable::scaleX>);
    registerMethod(table, key("getScaleY"), &D::getValue<&Drawable::scaleY>);
    registerMethod(table, key("getScaleZ"), &D::getValue<&Drawable::scaleZ>);
    registerMethod(table, key("setGlobalRotationX"),
                   &D::setValue<&Drawable::globalRotationX, kGlobalRotationX>);
    registerMethod(table, key("setGlobalRotationY"),
                   &D::setValue<&Drawable::globalRotationY, kGlobalRotationY>);
    registerMethod(table, key("setGlobalRotationZ"),
                   &D::setValue<&Drawable::globalRotationZ, kGlobalRotationZ>);
    registerMethod(table, key("getGlobalRotationX"), &D::getValue<&Drawable::globalRotationX>);
    registerMethod(table, key("getGlobalRotationY"), &D::getValue<&Drawable::globalRotationY>);
    registerMethod(table, key("getGlobalRotationZ"), &D::getValue<&Drawable::globalRotationZ>);
    registerMethod(table, key("setGlobalTranslateX"),
                   &D::setValue<&Drawable::globalTranslateX, kGlobalTranslateX>);
    registerMethod(table, key("setGlobalTranslateY"),
                   &D::setValue<&Drawable::globalTranslateY, kGlobalTranslateY>);
    registerMethod(table, key("setGlobalTranslateZ"),
                   &D::setValue<&Drawable::globalTranslateZ, kGlobalTranslateZ>);
    registerMethod(table, key("getGlobalTranslateX"), &D::getValue<&Drawable::globalTranslateX>);
    registerMethod(table, key("getGlobalTranslateY"), &D::getValue<&Drawable::globalTranslateY>);
    registerMethod(table, key("getGlobalTranslateZ"), &D::getValue<&Drawable::globalTranslateZ>);
    registerMethod(table, key("setTranslate"), &D::setTranslate);
    registerMethod(table, key("setRotation"), &D::setRotation);
    registerMethod(table, key("setScale"), &D::setScale);
}

std::string DrawableInterface::getSnapshot() { return debugListing("Drawable", objects_); }

void DrawableInterface::deleteObject(QuorvelObject* object) {
    EngineLockGuard lock(getEngine());
    if (object == nullptr) {
        return;
    }
    forget(object);
    getEngine().deleteObject(object);
}

long DrawableInterface::extend(long id, Drawable* drawable) {
    getEngine().registerObject(id, drawable);
    objects_[static_cast<long>(drawable->getId())] = drawable;
    return static_cast<long>(drawable->getId());
}

}  // namespace norvaso::sdk_core
