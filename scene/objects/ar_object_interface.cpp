#include "scene/objects/ar_object_interface.h"

#include <memory>

#include <json/reader.h>

#include "scene/core/quorvel_engine.h"
#include "scene/objects/drawable_interface.h"
#include "sdk/foundation/json_reading.h"

namespace norvaso::sdk_core {
namespace {

constexpr char kArOnClick[] = "onClickTriggerActive";
constexpr char kArOnDragBegan[] = "onDragBeganTriggerActive";
constexpr char kArOnDragChanged[] = "onDragChangedTriggerActive";
constexpr char kArOnDragEnded[] = "onDragEndedTriggerActive";
constexpr char kArOnPanBegan[] = "onPanBeganTriggerActive";
constexpr char kArOnPanChanged[] = "onPanChangedTriggerActive";
constexpr char kArOnPanEnded[] = "onPanEndedTriggerActive";
constexpr char kArOnRotationBegan[] = "onRotationBeganTriggerActive";
constexpr char kArOnRotationChanged[] = "onRotationChangedTriggerActive";
constexpr char kArOnRotationEnded[] = "onRotationEndedTriggerActive";
constexpr char kArOnScaleBegan[] = "onScaleBeganTriggerActive";
constexpr char kArOnScaleChanged[] = "onScaleChangedTriggerActive";
constexpr char kArOnScaleEnded[] = "onScaleEndedTriggerActive";

const std::string kArObjectPrefix = "AR.i.arObjectInterface.";

// The dispatcher's strict reading: no comments, the root an array or an object.
Json::CharReaderBuilder strictIdListReader() {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["allowComments"] = false;
    builder["strictRoot"] = true;
    builder["allowDroppedNullPlaceholders"] = false;
    builder["allowNumericKeys"] = false;
    builder["allowSingleQuotes"] = false;
    builder["failIfExtra"] = false;
    builder["rejectDupKeys"] = false;
    builder["allowSpecialFloats"] = false;
    builder["allowTrailingCommas"] = false;
    builder["skipBom"] = false;
    return builder;
}

}  // namespace

void ARObjectInterface::setEnabled(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (ARObject* object = get(request)) {
        object->setEnabled(readBool(request, "enabled"));
    }
}

bool ARObjectInterface::getEnabled(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    ARObject* object = get(request);
    return object != nullptr && object->isEnabled();
}

bool ARObjectInterface::isVisible(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    ARObject* object = get(request);
    return object != nullptr && object->isVisible();
}

std::optional<std::list<Drawable*>> ARObjectInterface::drawablesNamedBy(QuorvelEngine& engine,
                                                                       const std::string& text) {
    static const Json::CharReaderBuilder reader = strictIdListReader();
    Json::Value root;
    if (text.empty() || !common_code::parseJsonIgnoringLocale(reader, text, root)) {
        return std::nullopt;
    }
    std::list<Drawable*> drawables;
    if (!root.isArray()) {
        return drawables;
    }
    auto* drawableInterface = dynamic_cast<DrawableInterface*>(
        engine.getInterfaceReceptionist().getRuntimeInterface("Drawable"));
    if (drawableInterface == nullptr) {
        return drawables;
    }
    for (const Json::Value& element : root) {
        // Only what the reader holds as a signed integer that fits 32 bits: 5.0, "5", true and
        // 2147483648 name no drawable.
        if (element.type() != Json::intValue || !element.isInt()) {
            continue;
        }
        if (Drawable* drawable = drawableInterface->get(static_cast<long>(element.asInt()))) {
            drawables.push_back(drawable);
        }
    }
    return drawables;
}

void ARObjectInterface::setCamDrawables(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    ARObject* object = get(request);
    if (object == nullptr) {
        return;
    }
    const std::optional<std::list<Drawable*>> drawables =
        drawablesNamedBy(getEngine(), readString(request, "camDrawableIds"));
    if (drawables) {
        object->setCamDrawables(*drawables);
    }
}

void ARObjectInterface::setRenderingOrder(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (ARObject* object = get(request)) {
        object->setRenderingOrder(readInt(request, "renderingOrder"));
    }
}

template <bool ARObject::*Flag, const char* Key>
void ARObjectInterface::setTrigger(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (ARObject* object = get(request)) {
        object->*Flag = readBool(request, Key);
    }
}

void ARObjectInterface::setSnapToScreenEnabled(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (ARObject* object = get(request)) {
        object->getScreenSnapper().setSnapToScreen(readBool(request, "snapToScreenEnabled"));
    }
}

void ARObjectInterface::setScreenSnapDelay(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (ARObject* object = get(request)) {
        object->getScreenSnapper().setSnapToScreenDelay(readLong(request, "screenSnapDelay"));
    }
}

void ARObjectInterface::setSnapToScreenBoundingBox(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (ARObject* object = get(request)) {
        object->getScreenSnapper().setOnScreenPosition(BoundingBox(
            readString(request, "snapContainerId"), readFloat(request, "snapPositionRight"),
            readFloat(request, "snapPositionTop"), readFloat(request, "snapPositionLeft"),
            readFloat(request, "snapPositionBottom")));
    }
}

void ARObjectInterface::setOnSnappedToScreenTriggerActive(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (ARObject* object = get(request)) {
        object->getScreenSnapper().setOnSnapToScreenTriggerActive(
            readBool(request, "onSnappedToScreenTriggerActive"));
    }
}

void ARObjectInterface::setOnDelayedSnapInterruptionTriggerActive(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (ARObject* object = get(request)) {
        object->getScreenSnapper().setOnDelayedSnapInterruptionTriggerActive(
            readBool(request, "onDelayedSnapInterruptionTriggerActive"));
    }
}

void ARObjectInterface::registerInterfaceMethods(MethodTable& table) {
    using A = ARObjectInterface;
    const auto key = [](const char* name) { return kArObjectPrefix + name; };
    registerMethod(table, key("setEnabled"), &A::setEnabled);
    registerMethod(table, key("getEnabled"), &A::getEnabled);
    registerMethod(table, key("isVisible"), &A::isVisible);
    registerMethod(table, key("setCamDrawables"), &A::setCamDrawables);
    registerMethod(table, key("setRenderingOrder"), &A::setRenderingOrder);
    registerMethod(table, key("setOnClickTriggerActive"),
                   &A::setTrigger<&ARObject::onClickTriggerActive, kArOnClick>);
    registerMethod(table, key("setOnDragBeganTriggerActive"),
                   &A::setTrigger<&ARObject::onDragBeganTriggerActive, kArOnDragBegan>);
    registerMethod(table, key("setOnDragChangedTriggerActive"),
                   &A::setTrigger<&ARObject::onDragChangedTriggerActive, kArOnDragChanged>);
    registerMethod(table, key("setOnDragEndedTriggerActive"),
                   &A::setTrigger<&ARObject::onDragEndedTriggerActive, kArOnDragEnded>);
    registerMethod(table, key("setOnPanBeganTriggerActive"),
                   &A::setTrigger<&ARObject::onPanBeganTriggerActive, kArOnPanBegan>);
    registerMethod(table, key("setOnPanChangedTriggerActive"),
                   &A::setTrigger<&ARObject::onPanChangedTriggerActive, kArOnPanChanged>);
    registerMethod(table, key("setOnPanEndedTriggerActive"),
                   &A::setTrigger<&ARObject::onPanEndedTriggerActive, kArOnPanEnded>);
    registerMethod(table, key("setOnRotationBeganTriggerActive"),
                   &A::setTrigger<&ARObject::onRotationBeganTriggerActive, kArOnRotationBegan>);
    registerMethod(table, key("setOnRotationChangedTriggerActive"),
                   &A::setTrigger<&ARObject::onRotationChangedTriggerActive, kArOnRotationChanged>);
    registerMethod(table, key("setOnRotationEndedTriggerActive"),
                   &A::setTrigger<&ARObject::onRotationEndedTriggerActive, kArOnRotationEnded>);
    registerMethod(table, key("setOnScaleBeganTriggerActive"),
                   &A::setTrigger<&ARObject::onScaleBeganTriggerActive, kArOnScaleBegan>);
    registerMethod(table, key("setOnScaleChangedTriggerActive"),
                   &A::setTrigger<&ARObject::onScaleChangedTriggerActive, kArOnScaleChanged>);
    registerMethod(table, key("setOnScaleEndedTriggerActive"),
                   &A::setTrigger<&ARObject::onScaleEndedTriggerActive, kArOnScaleEnded>);
    registerMethod(table, key("setSnapToScreenEnabled"), &A::setSnapToScreenEnabled);
    registerMethod(table, key("setScreenSnapDelay"), &A::setScreenSnapDelay);
    registerMethod(table, key("setSnapToScreenBoundingBox"), &A::setSnapToScreenBoundingBox);
    registerMethod(table, key("setOnSnappedToScreenTriggerActive"),
                   &A::setOnSnappedToScreenTriggerActive);
    registerMethod(table, key("setOnDelayedSnapInterruptionTriggerActive"),
                   &A::setOnDelayedSnapInterruptionTriggerActive);
}

std::string ARObjectInterface::getSnapshot() { return debugListing("ARObject", objects_); }

void ARObjectInterface::deleteObject(QuorvelObject* object) {
    EngineLockGuard lock(getEngine());
    if (object == nullptr) {
        return;
    }
    forget(object);
    getEngine().deleteObject(object);
}

long ARObjectInterface::extend(long id, ARObject* object) {
    EngineLockGuard lock(getEngine());
    getEngine().registerObject(id, object);
    addObject(object);
    return static_cast<long>(object->getId());
}

ARObjectInterface* arObjectInterfaceOf(QuorvelEngine& engine) {
    return dynamic_cast<ARObjectInterface*>(
        engine.getInterfaceReceptionist().getRuntimeInterface("ARObject"));
}

}  // namespace norvaso::sdk_core
