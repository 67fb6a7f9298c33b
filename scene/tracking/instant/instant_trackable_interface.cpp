#include "scene/tracking/instant/instant_trackable_interface.h"

#include "scene/core/quorvel_engine.h"
#include "scene/core/request_arguments.h"
#include "scene/objects/ar_object_interface.h"
#include "scene/tracking/instant/instant_tracker_interface.h"

namespace norvaso::sdk_core {

void InstantTrackableInterface::registerInterfaceMethods(MethodTable& table) {
    using I = InstantTrackableInterface;
    const std::string prefix = "AR.i.instantTrackableInterface.";
    registerMethod(table, prefix + "createInstantTrackable", &I::createInstantTrackable);
    registerMethod(table, prefix + "setInitializationDrawables", &I::setInitializationIndicatorDrawables);
    registerMethod(table, prefix + "setOnTrackingPlaneClickTriggerActive", &I::setOnTrackingPlaneClickTriggerActive);
    registerMethod(table, prefix + "setOnTrackingPlaneDragBeganTriggerActive",
                   &I::setOnTrackingPlaneDragBeganTriggerActive);
    registerMethod(table, prefix + "setOnTrackingPlaneDragChangedTriggerActive",
                   &I::setOnTrackingPlaneDragChangedTriggerActive);
    registerMethod(table, prefix + "setOnTrackingPlaneDragEndedTriggerActive",
                   &I::setOnTrackingPlaneDragEndedTriggerActive);
    registerMethod(table, prefix + "setOnTrackingStartedTriggerActive", &I::setOnTrackingStartedTriggerActive);
    registerMethod(table, prefix + "setOnTrackingStoppedTriggerActive", &I::setOnTrackingStoppedTriggerActive);
    registerMethod(table, prefix + "convertScreenCoordinateToPointCloudCoordinate",
                   &I::convertScreenCoordinateToPointCloudCoordinate);
}

std::string InstantTrackableInterface::getSnapshot() {
    EngineLockGuard guard(getEngine());
    return debugListing("InstantTrackable", objects_);
}

void InstantTrackableInterface::deleteObject(QuorvelObject* object) {
    if (object == nullptr) {
        return;
    }
    EngineLockGuard guard(getEngine());
    forget(object);
    if (ARObjectInterface* objects = arObjectInterfaceOf(getEngine())) {
        objects->deleteObject(object);
    } else {
        getEngine().deleteObject(object);
    }
}

std::map<long, Trackable*> InstantTrackableInterface::getTrackables() const {
    EngineLockGuard guard(getEngine());
    std::map<long, Trackable*> trackables;
    for (const auto& [id, trackable] : objects_) {
        trackables.emplace(id, trackable);
    }
    return trackables;
}

long InstantTrackableInterface::createInstantTrackable(const Json::Value& request) {
    const std::optional<int64_t> trackerId = readObjectId(request, "trackerId");
    InstantTrackable::Triggers triggers;
    triggers.onTrackingPlaneClick = readBool(request, "onTrackingPlaneClickTriggerActive");
    triggers.onTrackingPlaneDragBegan = readBool(request, "onTrackingPlaneDragBeganTriggerActive");
    triggers.onTrackingPlaneDragChanged = readBool(request, "onTrackingPlaneDragChangedTriggerActive");
    triggers.onTrackingPlaneDragEnded = readBool(request, "onTrackingPlaneDragEndedTriggerActive");
    triggers.onTrackingStarted = readBool(request, "onTrackingStartedTriggerActive");
    triggers.onTrackingStopped = readBool(request, "onTrackingStoppedTriggerActive");
    const std::string camDrawableIds = readString(request, "camDrawableIds");
    const std::string initializationDrawableIds = readString(request, "initializationDrawableIds");

    EngineLockGuard guard(getEngine());
    auto* trackers = dynamic_cast<InstantTrackerInterface*>(
        getEngine().getInterfaceReceptionist().getRuntimeInterface("InstantTracker"));
    InstantTrackerObject* tracker =
        trackers != nullptr && trackerId ? trackers->get(static_cast<long>(*trackerId)) : nullptr;
    ARObjectInterface* objects = arObjectInterfaceOf(getEngine());
    int64_t id = 0;
    if (tracker == nullptr || objects == nullptr || refuseCreateId(getEngine(), request, id)) {
        return -1;
    }
    auto* trackable = new InstantTrackable(
        getEngine(), tracker, readBool(request, "enabled"), readBool(request, "onClickTriggerActive"),
        readBool(request, "onDragBeganTriggerActive"), readBool(request, "onDragChangedTriggerActive"),
        readBool(request, "onDragEndedTriggerActive"), readBool(request, "onPanBeganTriggerActive"),
        readBool(request, "onPanChangedTriggerActive"), readBool(request, "onPanEndedTriggerActive"),
        readBool(request, "onRotationBeganTriggerActive"), readBool(request, "onRotationChangedTriggerActive"),
        readBool(request, "onRotationEndedTriggerActive"), readBool(request, "onScaleBeganTriggerActive"),
        readBool(request, "onScaleChangedTriggerActive"), readBool(request, "onScaleEndedTriggerActive"), triggers,
        readInt(request, "renderingOrder"), ScreenSnapperConfiguration(request));
    trackable->setOwnerInterface(this);
    objects->extend(static_cast<long>(id), trackable);
    addObject(trackable);
    tracker->registerTrackable(trackable);
    Json::Value cam(Json::objectValue);
    cam["objectId"] = Json::Int64(id);
    cam["camDrawableIds"] = camDrawableIds;
    objects->setCamDrawables(cam);
    Json::Value initialization(Json::objectValue);
    initialization["objectId"] = Json::Int64(id);
    initialization["initializationDrawableIds"] = initializationDrawableIds;
    setInitializationIndicatorDrawables(initialization);
    return static_cast<long>(id);
}

void InstantTrackableInterface::setInitializationIndicatorDrawables(const Json::Value& request) {
    EngineLockGuard guard(getEngine());
    InstantTrackable* trackable = get(request);
    if (trackable == nullptr) {
        return;
    }
    if (auto drawables = ARObjectInterface::drawablesNamedBy(getEngine(), readString(request, "initializationDrawableIds"))) {
        trackable->setInitializationIndicatorDrawables(*drawables);
    }
}

namespace {

void setTrigger(InstantTrackableInterface& self, const Json::Value& request, const char* key,
                bool InstantTrackable::Triggers::*field) {
    const bool value = readBool(request, key);
    EngineLockGuard guard(self.getEngine());
    if (InstantTrackable* trackable = self.get(request)) {
        trackable->triggers.*field = value;
    }
}

// The tracking-plane flags live in the Trackable, where touch reads them.
void setPlaneTrigger(InstantTrackableInterface& self, const Json::Value& request, const char* key,
                     bool Trackable::*field) {
    const bool value = readBool(request, key);
    EngineLockGuard guard(self.getEngine());
    if (InstantTrackable* trackable = self.get(request)) {
        trackable->*field = value;
    }
}

}  // namespace

void InstantTrackableInterface::setOnTrackingPlaneClickTriggerActive(const Json::Value& request) {
    setPlaneTrigger(*this, request, "onTrackingPlaneClickTriggerActive", &Trackable::onTrackingPlaneClickTriggerActive);
}

void InstantTrackableInterface::setOnTrackingPlaneDragBeganTriggerActive(const Json::Value& request) {
    setPlaneTrigger(*this, request, "onTrackingPlaneDragBeganTriggerActive", &Trackable::onTrackingPlaneDragBeganTriggerActive);
}

void InstantTrackableInterface::setOnTrackingPlaneDragChangedTriggerActive(const Json::Value& request) {
    setPlaneTrigger(*this, request, "onTrackingPlaneDragChangedTriggerActive", &Trackable::onTrackingPlaneDragChangedTriggerActive);
}

void InstantTrackableInterface::setOnTrackingPlaneDragEndedTriggerActive(const Json::Value& request) {
    setPlaneTrigger(*this, request, "onTrackingPlaneDragEndedTriggerActive", &Trackable::onTrackingPlaneDragEndedTriggerActive);
}

void InstantTrackableInterface::setOnTrackingStartedTriggerActive(const Json::Value& request) {
    setTrigger(*this, request, "onTrackingStartedTriggerActive", &InstantTrackable::Triggers::onTrackingStarted);
}

void InstantTrackableInterface::setOnTrackingStoppedTriggerActive(const Json::Value& request) {
    setTrigger(*this, request, "onTrackingStoppedTriggerActive", &InstantTrackable::Triggers::onTrackingStopped);
}

void InstantTrackableInterface::convertScreenCoordinateToPointCloudCoordinate(const Json::Value& request) {
    const int x = readInt(request, "screenX");
    const int y = readInt(request, "screenY");
    EngineLockGuard guard(getEngine());
    if (InstantTrackable* trackable = get(request)) {
        trackable->convertScreenCoordinateToPointCloudCoordinate(x, y);
    }
}

}  // namespace norvaso::sdk_core
