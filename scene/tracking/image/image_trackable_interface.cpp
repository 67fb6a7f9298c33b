#include "scene/tracking/image/image_trackable_interface.h"

#include <cmath>

#include "scene/core/quorvel_engine.h"
#include "scene/core/request_arguments.h"
#include "scene/objects/ar_object_interface.h"
#include "scene/tracking/image/image_tracker_interface.h"

namespace norvaso::sdk_core {
namespace {

// Unique ids arrive as JSON numbers and are truncated; anything else names no instance.
int64_t readUniqueId(const Json::Value& request, const char* key) {
    return readObjectId(request, key).value_or(0);
}

Json::Value vectorReply(const sdk::Vector3& v) {
    Json::Value reply(Json::objectValue);
    reply["x"] = static_cast<double>(v.x);
    reply["y"] = static_cast<double>(v.y);
    reply["z"] = static_cast<double>(v.z);
    return reply;
}

ImageTrackerInterface* imageTrackerInterfaceOf(QuorvelEngine& engine) {
    return dynamic_cast<ImageTrackerInterface*>(engine.getInterfaceReceptionist().getRuntimeInterface("ImageTracker"));
}

}  // namespace

ImageTrackableInterface* imageTrackableInterfaceOf(QuorvelEngine& engine) {
    return dynamic_cast<ImageTrackableInterface*>(
        engine.getInterfaceReceptionist().getRuntimeInterface("ImageTrackable"));
}

void ImageTrackableInterface::registerInterfaceMethods(MethodTable& table) {
    using I = ImageTrackableInterface;
    const std::string p = "AR.i.imageTrackableInterface.";
    registerMethod(table, p + "createImageTrackable", &I::createImageTrackable);
    registerMethod(table, p + "getAspectRatio", &I::getAspectRatio);
    registerMethod(table, p + "setDistanceToTargetChangedThreshold", &I::setDistanceToTargetChangedThreshold);
    registerMethod(table, p + "setDistanceToTargetChangedTriggerActive", &I::setDistanceToTargetChangedTriggerActive);
    registerMethod(table, p + "setExtendedTarget", &I::setExtendedTarget);
    registerMethod(table, p + "stopExtendedTracking", &I::stopExtendedTracking);
    registerMethod(table, p + "setOnExtendedTrackingQualityChangedTriggerActive",
                   &I::setOnExtendedTrackingQualityChangedTriggerActive);
    registerMethod(table, p + "setOnEnterFieldOfVisionTriggerActive", &I::setOnEnterFieldOfVisionTriggerActive);
    registerMethod(table, p + "setOnExitFieldOfVisionTriggerActive", &I::setOnExitFieldOfVisionTriggerActive);
    registerMethod(table, p + "setOnImageRecognizedTriggerActive", &I::setOnImageTrackedTriggerActive);
    registerMethod(table, p + "setOnImageLostTriggerActive", &I::setOnImageLostTriggerActive);
    registerMethod(table, p + "enabledOnExitFieldOfVision", &I::setSnapToScreenOnExitFieldOfVisionActive);
    registerMethod(table, p + "setOnTrackingPlaneClickTriggerActive", &I::setOnTrackingPlaneClickTriggerActive);
    registerMethod(table, p + "setOnTrackingPlaneDragBeganTriggerActive", &I::setOnTrackingPlaneDragBeganTriggerActive);
    registerMethod(table, p + "setOnTrackingPlaneDragChangedTriggerActive",
                   &I::setOnTrackingPlaneDragChangedTriggerActive);
    registerMethod(table, p + "setOnTrackingPlaneDragEndedTriggerActive", &I::setOnTrackingPlaneDragEndedTriggerActive);
    registerMethod(table, p + "setImageTargetCamDrawables", &I::setImageTargetCamDrawables);
    registerMethod(table, p + "setImageTargetOnDistanceChangedTriggerActive",
                   &I::setImageTargetOnDistanceChangedTriggerActive);
    registerMethod(table, p + "setImageTargetOnTranslationChangedTriggerActive",
                   &I::setImageTargetOnTranslationChangedTriggerActive);
    registerMethod(table, p + "setImageTargetOnRotationChangedTriggerActive",
                   &I::setImageTargetOnRotationChangedTriggerActive);
    registerMethod(table, p + "getImageTargetDistanceTo", &I::getImageTargetDistanceTo);
    registerMethod(table, p + "getImageTargetTranslationTo", &I::getImageTargetTranslationTo);
    registerMethod(table, p + "getImageTargetRotationTo", &I::getImageTargetRotationTo);
}

std::map<long, Trackable*> ImageTrackableInterface::getTrackables() const {
    EngineLockGuard guard(getEngine());
    std::map<long, Trackable*> trackables;
    for (const auto& [id, trackable] : objects_) {
        trackables.emplace(id, trackable);
    }
    return trackables;
}

std::string ImageTrackableInterface::getSnapshot() {
    EngineLockGuard guard(getEngine());
    return debugListing("ImageTrackable", objects_);
}

void ImageTrackableInterface::deleteObject(QuorvelObject* object) {
    EngineLockGuard guard(getEngine());
    if (object == nullptr) {
        return;
    }
    forget(object);
    if (ARObjectInterface* arObjects = arObjectInterfaceOf(getEngine())) {
        arObjects->deleteObject(object);
    } else {
        getEngine().deleteObject(object);
    }
}

template <class Call>
void ImageTrackableInterface::withTrackable(const Json::Value& request, Call&& call) {
    const std::optional<int64_t> id = readObjectId(request);
    EngineLockGuard guard(getEngine());
    if (!id) {
        return;
    }
    if (ImageTrackable* trackable = get(static_cast<long>(*id))) {
        call(*trackable);
    }
}

long ImageTrackableInterface::createImageTrackable(const Json::Value& request) {
    const std::optional<int64_t> trackerId = readObjectId(request, "trackerId");
    const std::string targetName = readString(request, "targetName");
    const bool enabled = readBool(request, "enabled");
    const bool onEnter = readBool(request, "onEnterFieldOfVisionTriggerActive");
    const bool onExit = readBool(request, "onExitFieldOfVisionTriggerActive");
    bool gestures[13];
    const char* gestureKeys[13] = {"onClickTriggerActive",          "onDragBeganTriggerActive",
                                   "onDragChangedTriggerActive",    "onDragEndedTriggerActive",
                                   "onPanBeganTriggerActive",       "onPanChangedTriggerActive",
                                   "onPanEndedTriggerActive",       "onRotationBeganTriggerActive",
                                   "onRotationChangedTriggerActive", "onRotationEndedTriggerActive",
                                   "onScaleBeganTriggerActive",     "onScaleChangedTriggerActive",
                                   "onScaleEndedTriggerActive"};
    for (int i = 0; i < 13; ++i) gestures[i] = readBool(request, gestureKeys[i]);
    const bool onRecognized = readBool(request, "onImageRecognizedTriggerActive");
    const bool onLost = readBool(request, "onImageLostTriggerActive");
    const bool onPlaneClick = readBool(request, "onTrackingPlaneClickTriggerActive");
    const bool onPlaneDragBegan = readBool(request, "onTrackingPlaneDragBeganTriggerActive");
    const bool onPlaneDragChanged = readBool(request, "onTrackingPlaneDragChangedTriggerActive");
    const bool onPlaneDragEnded = readBool(request, "onTrackingPlaneDragEndedTriggerActive");
    const std::string camDrawableIds = readString(request, "camDrawableIds");
    const bool enableExtendedTracking = readBool(request, "enableExtendedTracking");
    const std::string extendedTarget = readString(request, "extendedTarget");
    const bool onQuality = readBool(request, "onExtendedTrackingQualityChangedTriggerActive");
    const int renderingOrder = readInt(request, "renderingOrder");
    const ScreenSnapperConfiguration snapping(request);
    const DistanceToTargetConfiguration distance(request);

    // A page may send any name; one whose wildcard form does not compile is refused here
    // instead of throwing out of the handler.
    if (!ImageTrackable::compileTargetNamePattern(targetName)) {
        return -1;
    }
    EngineLockGuard guard(getEngine());
    ImageTrackerInterface* trackers = imageTrackerInterfaceOf(getEngine());
    ImageTrackerObject* tracker =
        trackers != nullptr && trackerId ? trackers->get(static_cast<long>(*trackerId)) : nullptr;
    ARObjectInterface* arObjects = arObjectInterfaceOf(getEngine());
    int64_t id = 0;
    if (tracker == nullptr || arObjects == nullptr || refuseCreateId(getEngine(), request, id)) {
        return -1;
    }
    auto* trackable = new ImageTrackable(
        getEngine(), tracker, targetName, enabled, gestures[0], gestures[1], gestures[2], gestures[3], gestures[4],
        gestures[5], gestures[6], gestures[7], gestures[8], gestures[9], gestures[10], gestures[11], gestures[12],
        renderingOrder, snapping, distance, enableExtendedTracking, extendedTarget, onQuality, onEnter, onExit,
        onRecognized, onLost, onPlaneClick, onPlaneDragBegan, onPlaneDragChanged, onPlaneDragEnded);
    // Handing the tracker the extended target gave the engine lock up: another thread's request
    // may have destroyed the tracker object or taken the id meanwhile.
    if (trackers->get(static_cast<long>(*trackerId)) != tracker) {
        trackable->forgetTracker();
        delete trackable;
        return -1;
    }
    if (getEngine().getObject(static_cast<long>(id)) != nullptr) {
        delete trackable;
        return -1;
    }
    trackable->setOwnerInterface(this);
    arObjects->extend(static_cast<long>(id), trackable);
    addObject(trackable);
    tracker->registerTrackable(trackable);
    Json::Value drawables(Json::objectValue);
    drawables["objectId"] = static_cast<Json::Int64>(id);
    drawables["camDrawableIds"] = camDrawableIds;
    arObjects->setCamDrawables(drawables);
    return static_cast<long>(id);
}

float ImageTrackableInterface::getAspectRatio(const Json::Value& request) {
    float ratio = -1.0f;
    withTrackable(request, [&](ImageTrackable& t) { ratio = t.getAspectRatio(); });
    return ratio;
}

void ImageTrackableInterface::setDistanceToTargetChangedThreshold(const Json::Value& request) {
    const uint32_t threshold = readUnsigned(request, "changedThreshold");
    withTrackable(request, [&](ImageTrackable& t) { t.setDistanceToTargetChangedThreshold(threshold); });
}

void ImageTrackableInterface::setDistanceToTargetChangedTriggerActive(const Json::Value& request) {
    const bool active = readBool(request, "onDistanceChangedTriggerActive");
    withTrackable(request, [&](ImageTrackable& t) { t.setDistanceToTargetChangedTriggerActive(active); });
}

void ImageTrackableInterface::setExtendedTarget(const Json::Value& request) {
    const std::string target = readString(request, "extendedTarget");
    withTrackable(request, [&](ImageTrackable& t) { t.setExtendedTargets(target); });
}

void ImageTrackableInterface::stopExtendedTracking(const Json::Value& request) {
    withTrackable(request, [&](ImageTrackable& t) { t.stopExtendedTracking(); });
}

#define NORVASO_TRACKABLE_FLAG(method, key, field)                                       \
    void ImageTrackableInterface::method(const Json::Value& request) {                   \
        const bool active = readBool(request, key);                                      \
        withTrackable(request, [&](ImageTrackable& t) { t.field = active; });            \
    }

NORVASO_TRACKABLE_FLAG(setOnExtendedTrackingQualityChangedTriggerActive, "onExtendedTrackingQualityChangedTriggerActive",
                       onExtendedTrackingQualityChangedTriggerActive)
NORVASO_TRACKABLE_FLAG(setOnEnterFieldOfVisionTriggerActive, "onEnterFieldOfVisionTriggerActive",
                       onEnterFieldOfVisionTriggerActive)
NORVASO_TRACKABLE_FLAG(setOnExitFieldOfVisionTriggerActive, "onExitFieldOfVisionTriggerActive",
                       onExitFieldOfVisionTriggerActive)
NORVASO_TRACKABLE_FLAG(setOnImageTrackedTriggerActive, "onImageRecognizedTriggerActive", onImageRecognizedTriggerActive)
NORVASO_TRACKABLE_FLAG(setOnImageLostTriggerActive, "onImageLostTriggerActive", onImageLostTriggerActive)
NORVASO_TRACKABLE_FLAG(setOnTrackingPlaneClickTriggerActive, "onTrackingPlaneClickTriggerActive",
                       onTrackingPlaneClickTriggerActive)
NORVASO_TRACKABLE_FLAG(setOnTrackingPlaneDragBeganTriggerActive, "onTrackingPlaneDragBeganTriggerActive",
                       onTrackingPlaneDragBeganTriggerActive)
NORVASO_TRACKABLE_FLAG(setOnTrackingPlaneDragChangedTriggerActive, "onTrackingPlaneDragChangedTriggerActive",
                       onTrackingPlaneDragChangedTriggerActive)
NORVASO_TRACKABLE_FLAG(setOnTrackingPlaneDragEndedTriggerActive, "onTrackingPlaneDragEndedTriggerActive",
                       onTrackingPlaneDragEndedTriggerActive)
#undef NORVASO_TRACKABLE_FLAG

void ImageTrackableInterface::setSnapToScreenOnExitFieldOfVisionActive(const Json::Value& request) {
    const bool active = readBool(request, "enabledOnExitFieldOfVision");
    withTrackable(request, [&](ImageTrackable& t) { t.getScreenSnapper().setSnapToScreenOnExitFieldOfVision(active); });
}

void ImageTrackableInterface::setImageTargetCamDrawables(const Json::Value& request) {
    const std::string text = readString(request, "targetImageCamDrawableIds");
    const std::string name = readString(request, "targetImageName");
    const int64_t uniqueId = readUniqueId(request, "targetImageUniqueId");
    withTrackable(request, [&](ImageTrackable& t) {
        const std::optional<std::list<Drawable*>> drawables = ARObjectInterface::drawablesNamedBy(getEngine(), text);
        if (drawables) {
            t.setImageTargetCamDrawables(name, uniqueId, *drawables);
        }
    });
}

#define NORVASO_TARGET_FLAG(method, key)                                                        \
    void ImageTrackableInterface::method(const Json::Value& request) {                          \
        const std::string name = readString(request, "imageTargetName");                        \
        const int64_t uniqueId = readUniqueId(request, "imageTargetUniqueId");                  \
        const bool active = readBool(request, key);                                             \
        withTrackable(request, [&](ImageTrackable& t) { t.method(name, uniqueId, active); });   \
    }

NORVASO_TARGET_FLAG(setImageTargetOnDistanceChangedTriggerActive, "onDistanceChangedTriggerActive")
NORVASO_TARGET_FLAG(setImageTargetOnTranslationChangedTriggerActive, "onTranslationChangedTriggerActive")
NORVASO_TARGET_FLAG(setImageTargetOnRotationChangedTriggerActive, "onRotationChangedTriggerActive")
#undef NORVASO_TARGET_FLAG

float ImageTrackableInterface::getImageTargetDistanceTo(const Json::Value& request) {
    const std::string name = readString(request, "imageTargetName");
    const int64_t uniqueId = readUniqueId(request, "imageTargetUniqueId");
    const std::string destination = readString(request, "destinationImageTargetName");
    const int64_t destinationId = readUniqueId(request, "destinationImageTargetUniqueId");
    float distance = -1.0f;
    withTrackable(request, [&](ImageTrackable& t) {
        distance = t.getImageTargetDistanceTo(name, uniqueId, destination, destinationId);
    });
    return distance;
}

Json::Value ImageTrackableInterface::getImageTargetTranslationTo(const Json::Value& request) {
    const std::string name = readString(request, "imageTargetName");
    const int64_t uniqueId = readUniqueId(request, "imageTargetUniqueId");
    const std::string destination = readString(request, "destinationImageTargetName");
    const int64_t destinationId = readUniqueId(request, "destinationImageTargetUniqueId");
    sdk::Vector3 v;
    withTrackable(request, [&](ImageTrackable& t) {
        v = t.getImageTargetTranslationTo(name, uniqueId, destination, destinationId);
    });
    return vectorReply(v);
}

Json::Value ImageTrackableInterface::getImageTargetRotationTo(const Json::Value& request) {
    const std::string name = readString(request, "imageTargetName");
    const int64_t uniqueId = readUniqueId(request, "imageTargetUniqueId");
    const std::string destination = readString(request, "destinationImageTargetName");
    const int64_t destinationId = readUniqueId(request, "destinationImageTargetUniqueId");
    sdk::Vector3 v;
    withTrackable(request, [&](ImageTrackable& t) {
        v = t.getImageTargetRotationTo(name, uniqueId, destination, destinationId);
    });
    return vectorReply(v);
}

}  // namespace norvaso::sdk_core
