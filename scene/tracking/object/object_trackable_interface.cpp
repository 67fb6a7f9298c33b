#include "scene/tracking/object/object_trackable_interface.h"

#include "scene/core/quorvel_engine.h"
#include "scene/core/request_arguments.h"
#include "scene/objects/ar_object_interface.h"
#include "scene/tracking/object/object_tracker_interface.h"

namespace norvaso::sdk_core {

void ObjectTrackableInterface::registerInterfaceMethods(MethodTable& table) {
    using I = ObjectTrackableInterface;
    const std::string prefix = "AR.i.objectTrackableInterface.";
    registerMethod(table, prefix + "createObjectTrackable", &I::createObjectTrackable);
    registerMethod(table, prefix + "setOnObjectRecognizedTriggerActive", &I::setOnObjectRecognizedTriggerActive);
    registerMethod(table, prefix + "setOnObjectLostTriggerActive", &I::setOnObjectLostTriggerActive);
    registerMethod(table, prefix + "setSnapToScreenOnExitFieldOfVisionActive",
                   &I::setSnapToScreenOnExitFieldOfVisionActive);
    registerMethod(table, prefix + "setExtendedTarget", &I::setExtendedTarget);
    registerMethod(table, prefix + "stopExtendedTracking", &I::stopExtendedTracking);
    registerMethod(table, prefix + "setOnExtendedTrackingQualityChangedTriggerActive",
                   &I::setOnExtendedTrackingQualityChangedTriggerActive);
    registerMethod(table, prefix + "setOnTrackingPlaneClickTriggerActive", &I::setOnTrackingPlaneClickTriggerActive);
    registerMethod(table, prefix + "setOnTrackingPlaneDragBeganTriggerActive",
                   &I::setOnTrackingPlaneDragBeganTriggerActive);
    registerMethod(table, prefix + "setOnTrackingPlaneDragChangedTriggerActive",
                   &I::setOnTrackingPlaneDragChangedTriggerActive);
    registerMethod(table, prefix + "setOnTrackingPlaneDragEndedTriggerActive",
                   &I::setOnTrackingPlaneDragEndedTriggerActive);
}

std::string ObjectTrackableInterface::getSnapshot() {
    EngineLockGuard guard(getEngine());
    return debugListing("ObjectTrackable", objects_);
}

void ObjectTrackableInterface::deleteObject(QuorvelObject* object) {
    if (object == nullptr) {
        return;
    }
    EngineLockGuard guard(getEngine());
    forget(object);
    if (ARObjectInterface* arObjects = arObjectInterfaceOf(getEngine())) {
        arObjects->deleteObject(object);
    } else {
        getEngine().deleteObject(object);
    }
}

std::map<long, Trackable*> ObjectTrackableInterface::getTrackables() const {
    EngineLockGuard guard(getEngine());
    std::map<long, Trackable*> trackables;
    for (const auto& [id, trackable] : objects_) {
        trackables.emplace(id, trackable);
    }
    return trackables;
}

template <class Apply>
void ObjectTrackableInterface::enqueueFor(const Json::Value& request, Apply apply) {
    getEngine().getEventQueue().enqueue([this, apply, copy = request] {
        EngineLockGuard guard(getEngine());
        if (ObjectTrackable* trackable = get(copy)) {
            apply(*trackable, copy);
        }
    });
}

template <class Apply>
void ObjectTrackableInterface::applyNow(const Json::Value& request, Apply apply) {
    EngineLockGuard guard(getEngine());
    if (ObjectTrackable* trackable = get(request)) {
        apply(*trackable, request);
    }
}

void ObjectTrackableInterface::createObjectTrackable(const Json::Value& request) {
    // Noted by its id until it has run: the world may destroy the trackable before the drain
    // makes it.
    getEngine().enqueueCreation(readObjectId(request), [this, copy = request] {
        EngineLockGuard guard(getEngine());
        createObjectTrackableCallback(copy);
    });
}

void ObjectTrackableInterface::createObjectTrackableCallback(const Json::Value& request) {
    const std::optional<int64_t> trackerId = readObjectId(request, "trackerId");
    const std::string targetName = readString(request, "targetName");
    const ScreenSnapperConfiguration snapping(request);
    const std::string camDrawableIds = readString(request, "camDrawableIds");

    EngineLockGuard guard(getEngine());
    auto* trackers = dynamic_cast<ObjectTrackerInterface*>(
        getEngine().getInterfaceReceptionist().getRuntimeInterface("ObjectTracker"));
    ObjectTrackerObject* tracker =
        trackers != nullptr && trackerId ? trackers->get(static_cast<long>(*trackerId)) : nullptr;
    ARObjectInterface* arObjects = arObjectInterfaceOf(getEngine());
    int64_t id = 0;
    // A wildcard name whose pattern does not compile would fail every later match: refused
    // like an unknown tracker, before anything is built.
    if (tracker == nullptr || arObjects == nullptr || !ObjectTrackable::targetNameCompiles(targetName) ||
        refuseCreateId(getEngine(), request, id)) {
        return;
    }
    auto* trackable = new ObjectTrackable(
        getEngine(), tracker, targetName, readBool(request, "enabled"), readBool(request, "onClickTriggerActive"),
        readBool(request, "onDragBeganTriggerActive"), readBool(request, "onDragChangedTriggerActive"),
        readBool(request, "onDragEndedTriggerActive"), readBool(request, "onPanBeganTriggerActive"),
        readBool(request, "onPanChangedTriggerActive"), readBool(request, "onPanEndedTriggerActive"),
        readBool(request, "onRotationBeganTriggerActive"), readBool(request, "onRotationChangedTriggerActive"),
        readBool(request, "onRotationEndedTriggerActive"), readBool(request, "onScaleBeganTriggerActive"),
        readBool(request, "onScaleChangedTriggerActive"), readBool(request, "onScaleEndedTriggerActive"),
        readInt(request, "renderingOrder"), snapping, readBool(request, "onObjectRecognizedTriggerActive"),
        readBool(request, "onObjectLostTriggerActive"), readBool(request, "enableExtendedTracking"),
        readString(request, "extendedTarget"), readBool(request, "onExtendedTrackingQualityChangedTriggerActive"),
        readBool(request, "onTrackingPlaneClickTriggerActive"),
        readBool(request, "onTrackingPlaneDragBeganTriggerActive"),
        readBool(request, "onTrackingPlaneDragChangedTriggerActive"),
        readBool(request, "onTrackingPlaneDragEndedTriggerActive"));
    // Handing the tracker the extended targets gave the engine lock up: a request may have
    // destroyed the tracker object or taken the id meanwhile.
    if (trackers->get(static_cast<long>(*trackerId)) != tracker) {
        trackable->forgetTracker();
        delete trackable;
        return;
    }
    if (getEngine().getObject(static_cast<long>(id)) != nullptr) {
        delete trackable;
        return;
    }
    trackable->setOwnerInterface(this);
    arObjects->extend(static_cast<long>(id), trackable);
    addObject(trackable);
    tracker->registerTrackable(trackable);
    Json::Value drawables(Json::objectValue);
    drawables["objectId"] = static_cast<Json::Int64>(id);
    drawables["camDrawableIds"] = camDrawableIds;
    arObjects->setCamDrawables(drawables);
}

void ObjectTrackableInterface::setOnObjectRecognizedTriggerActive(const Json::Value& request) {
    enqueueFor(request, [](ObjectTrackable& t, const Json::Value& r) {
        t.onObjectRecognizedTriggerActive = readBool(r, "onObjectRecognizedTriggerActive");
    });
}

void ObjectTrackableInterface::setOnObjectLostTriggerActive(const Json::Value& request) {
    enqueueFor(request, [](ObjectTrackable& t, const Json::Value& r) {
        t.onObjectLostTriggerActive = readBool(r, "onObjectLostTriggerActive");
    });
}

void ObjectTrackableInterface::setSnapToScreenOnExitFieldOfVisionActive(const Json::Value& request) {
    enqueueFor(request, [](ObjectTrackable& t, const Json::Value& r) {
        t.getScreenSnapper().setSnapToScreenOnExitFieldOfVision(readBool(r, "enabledOnExitFieldOfVision"));
    });
}

void ObjectTrackableInterface::setExtendedTarget(const Json::Value& request) {
    enqueueFor(request,
               [](ObjectTrackable& t, const Json::Value& r) { t.setExtendedTargets(readString(r, "extendedTarget")); });
}

void ObjectTrackableInterface::stopExtendedTracking(const Json::Value& request) {
    enqueueFor(request, [](ObjectTrackable& t, const Json::Value&) { t.stopExtendedTracking(); });
}

void ObjectTrackableInterface::setOnExtendedTrackingQualityChangedTriggerActive(const Json::Value& request) {
    enqueueFor(request, [](ObjectTrackable& t, const Json::Value& r) {
        t.setOnExtendedTrackingQualityChangedTriggerActive(
            readBool(r, "onExtendedTrackingQualityChangedTriggerActive"));
    });
}

void ObjectTrackableInterface::setOnTrackingPlaneClickTriggerActive(const Json::Value& request) {
    applyNow(request, [](ObjectTrackable& t, const Json::Value& r) {
        t.onTrackingPlaneClickTriggerActive = readBool(r, "onTrackingPlaneClickTriggerActive");
    });
}

void ObjectTrackableInterface::setOnTrackingPlaneDragBeganTriggerActive(const Json::Value& request) {
    applyNow(request, [](ObjectTrackable& t, const Json::Value& r) {
        t.onTrackingPlaneDragBeganTriggerActive = readBool(r, "onTrackingPlaneDragBeganTriggerActive");
    });
}

void ObjectTrackableInterface::setOnTrackingPlaneDragChangedTriggerActive(const Json::Value& request) {
    applyNow(request, [](ObjectTrackable& t, const Json::Value& r) {
        t.onTrackingPlaneDragChangedTriggerActive = readBool(r, "onTrackingPlaneDragChangedTriggerActive");
    });
}

void ObjectTrackableInterface::setOnTrackingPlaneDragEndedTriggerActive(const Json::Value& request) {
    applyNow(request, [](ObjectTrackable& t, const Json::Value& r) {
        t.onTrackingPlaneDragEndedTriggerActive = readBool(r, "onTrackingPlaneDragEndedTriggerActive");
    });
}

}  // namespace norvaso::sdk_core
