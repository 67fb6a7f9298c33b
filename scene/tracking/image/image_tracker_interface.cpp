#include "scene/tracking/image/image_tracker_interface.h"

#include <json/reader.h>

#include <memory>

#include "scene/core/quorvel_engine.h"
#include "scene/core/request_arguments.h"
#include "scene/tracking/engine_lock_gap.h"
#include "scene/tracking/resources/cloud_recognition_service_interface.h"
#include "scene/tracking/resources/target_collection_resource_object.h"
#include "sdk/foundation/json_reading.h"
#include "sdk/plugins/tracker_manager.h"

namespace norvaso::sdk_core {

PhysicalTargetImageHeights parsePhysicalTargetImageHeights(const Json::Value& parameter) {
    PhysicalTargetImageHeights heights;
    if (!parameter.isString()) {
        return heights;
    }
    static const Json::CharReaderBuilder strict = [] {
        Json::CharReaderBuilder builder;
        Json::CharReaderBuilder::strictMode(&builder.settings_);
        builder["rejectDupKeys"] = false;
        return builder;
    }();
    Json::Value parsed;
    if (!common_code::parseJsonIgnoringLocale(strict, parameter.asString(), parsed) || !parsed.isObject()) {
        return heights;
    }
    for (const std::string& name : parsed.getMemberNames()) {
        const Json::Value& value = parsed[name];
        // Whole numbers as the page wrote them; fractions and numbers beyond an int are skipped.
        if ((value.type() == Json::intValue || value.type() == Json::uintValue) && value.isInt()) {
            heights.insert_or_assign(name, sdk::Unit<int>::Millimeter(value.asInt()));
        }
    }
    return heights;
}

ImageTrackerInterface::ImageTrackerInterface(QuorvelEngine& engine, const sdk::TrackerManager* trackerManager)
    : QuorvelInterfaceObject<ImageTrackerObject>(engine), trackerManager_(trackerManager) {}

void ImageTrackerInterface::registerInterfaceMethods(MethodTable& table) {
    using I = ImageTrackerInterface;
    const std::string prefix = "AR.i.imageTrackerInterface.";
    registerMethod(table, prefix + "createTracker", &I::createTracker);
    registerMethod(table, prefix + "setEnabled", &I::setEnabled);
    registerMethod(table, prefix + "isEnabled", &I::isEnabled);
    registerMethod(table, prefix + "setPhysicalTargetImageHeights", &I::setPhysicalTargetImageHeights);
    registerMethod(table, prefix + "setOnTargetsLoadedTriggerActive", &I::setOnTargetsLoadedTriggerActive);
    registerMethod(table, prefix + "setOnErrorTriggerActive", &I::setOnErrorTriggerActive);
    registerMethod(table, prefix + "setOnDisabledTriggerActive", &I::setOnDisabledTriggerActive);
    registerMethod(table, prefix + "setOnDistanceChangedThreshold", &I::setOnDistanceChangedThreshold);
    registerMethod(table, prefix + "setOnTranslationChangedThreshold", &I::setOnTranslationChangedThreshold);
    registerMethod(table, prefix + "setOnRotationChangedThreshold", &I::setOnRotationChangedThreshold);
}

std::string ImageTrackerInterface::getSnapshot() {
    EngineLockGuard guard(getEngine());
    return debugListing("ImageTrackerObject", objects_);
}

void ImageTrackerInterface::deleteObject(QuorvelObject* object) {
    if (object == nullptr) {
        return;
    }
    EngineLockGuard guard(getEngine());
    if (auto* tracker = dynamic_cast<ImageTrackerObject*>(object)) {
        tracker->releaseImageTracker();
    }
    forget(object);
    getEngine().deleteObject(object);
}

void ImageTrackerInterface::setProjectionMatrix(const sdk::Matrix4& projection) {
    EngineLockGuard guard(getEngine());
    projectionMatrix_ = projection;
    for (const auto& entry : objects_) {
        entry.second->setProjectionMatrix(projection);
    }
}

void ImageTrackerInterface::createTracker(const Json::Value& request) {
    const std::optional<int64_t> sourceId = readObjectId(request, "sourceId");
    const bool enabled = readBool(request, "enabled");
    const auto rangeExtension = static_cast<sdk::ImageRecognitionRangeExtension>(readInt(request, "extendedRangeRecognition"));
    const int maximumTargets = readInt(request, "maximumNumberOfConcurrentlyTrackableTargets");
    const auto efficiency = static_cast<sdk::TrackerEfficiencyMode>(readInt(request, "trackerEfficiencyMode"));
    const bool onDisabled = readBool(request, "onDisabledTriggerActive");
    const bool onLoaded = readBool(request, "onTargetsLoadedTriggerActive");
    const bool onError = readBool(request, "onErrorTriggerActive");
    const auto distanceThreshold = static_cast<unsigned int>(readInt(request, "onDistanceChangedThreshold"));
    const float translationThreshold = readFloat(request, "onTranslationChangedThreshold");
    const float rotationThreshold = readFloat(request, "onRotationChangedThreshold");
    const PhysicalTargetImageHeights heights =
        parsePhysicalTargetImageHeights(request.isObject() ? request["physicalTargetImageHeights"] : Json::Value());

    EngineLockGuard guard(getEngine());
    QuorvelObject* source = sourceId ? getEngine().getObject(static_cast<long>(*sourceId)) : nullptr;
    if (source == nullptr) {
        return;
    }
    const long resourceId = static_cast<long>(source->getId());
    using O = ImageTrackerObject;
    ImageTrackerObject* tracker = createObject(request, [&]() {
        return new O(getEngine(), *this, resourceId, getEngine().getCallbackInterface(),
                     onLoaded ? O::OnLoadedTriggerState::On : O::OnLoadedTriggerState::Off,
                     onDisabled ? O::OnDisabledTriggerState::On : O::OnDisabledTriggerState::Off,
                     onError ? O::OnErrorTriggerState::On : O::OnErrorTriggerState::Off);
    });
    if (tracker == nullptr) {
        return;
    }
    // The registry owns the tracker object; the tracking layer's handle never deletes it.
    const std::shared_ptr<sdk::ImageTrackerObserver> observer(tracker, [](sdk::ImageTrackerObserver*) {});
    sdk::CallValue<std::shared_ptr<sdk::ImageTracker>> made =
        sdk::CallValue<std::shared_ptr<sdk::ImageTracker>>::SuccessCallValue(nullptr);
    if (trackerManager_ == nullptr) {
        return;
    }
    if (auto* resource = dynamic_cast<TargetCollectionResourceObject*>(source)) {
        std::shared_ptr<sdk::TargetCollectionResource> shared = resource->getTargetCollectionResource();
        // Binding the new tracker waits for the frame's tracking pass.
        EngineLockGap gap(getEngine());
        made = trackerManager_->createImageTracker(std::move(shared), observer, [&](sdk::ImageTrackerConfiguration& c) {
            c.setImageRecognitionRangeExtension(rangeExtension);
            c.setTrackerEfficiencyMode(efficiency);
            c.setPhysicalTargetImageHeights(heights);
            c.setDistanceChangedThreshold(distanceThreshold);
            c.setRotationChangedThreshold(rotationThreshold);
            c.setTranslationChangedThreshold(translationThreshold);
            c.setMaximumNumberOfConcurrentlyTrackableTargets(maximumTargets);
        });
    } else if (auto* service = dynamic_cast<CloudRecognitionServiceObject*>(source)) {
        std::shared_ptr<sdk::CloudRecognitionService> shared = service->getCloudRecognitionService();
        EngineLockGap gap(getEngine());
        made = trackerManager_->createImageTracker(std::move(shared), observer, [&](sdk::ImageTrackerConfiguration& c) {
            c.setImageRecognitionRangeExtension(rangeExtension);
            c.setTrackerEfficiencyMode(efficiency);
            c.setPhysicalTargetImageHeights(heights);
        });
    }
    // Binding gave the engine lock up: another thread's request may have destroyed the tracker
    // object meanwhile; the new tracker then goes, with the engine lock given up as any release.
    const std::optional<int64_t> id = readObjectId(request);
    if (!id || get(static_cast<long>(*id)) != tracker) {
        std::shared_ptr<sdk::ImageTracker> orphan = std::move(made.value);
        EngineLockGap gap(getEngine());
        orphan.reset();
        return;
    }
    if (!made.isSuccess()) {
        return;
    }
    tracker->setImageTracker(std::move(made.value));
    tracker->setProjectionMatrix(projectionMatrix_);
    // Last: it gives the engine lock up, and the object may be gone afterwards.
    tracker->setEnabled(enabled);
}

void ImageTrackerInterface::setEnabled(const Json::Value& request) {
    const bool enabled = readBool(request, "enabled");
    EngineLockGuard guard(getEngine());
    if (ImageTrackerObject* tracker = get(request)) {
        tracker->setEnabled(enabled);
    }
}

bool ImageTrackerInterface::isEnabled(const Json::Value& request) {
    EngineLockGuard guard(getEngine());
    ImageTrackerObject* tracker = get(request);
    return tracker != nullptr && tracker->isEnabled();
}

void ImageTrackerInterface::setPhysicalTargetImageHeights(const Json::Value& request) {
    // No operation takes heights after creation: the text is read as creation reads it and
    // nothing changes.
    const PhysicalTargetImageHeights heights =
        parsePhysicalTargetImageHeights(request.isObject() ? request["physicalTargetImageHeights"] : Json::Value());
    EngineLockGuard guard(getEngine());
    (void)get(request);
    (void)heights;
}

namespace {

template <class Value, class Apply>
void withTracker(ImageTrackerInterface& self, const Json::Value& request, Value value, Apply apply) {
    EngineLockGuard guard(self.getEngine());
    if (ImageTrackerObject* tracker = self.get(request)) {
        apply(*tracker, value);
    }
}

}  // namespace

void ImageTrackerInterface::setOnTargetsLoadedTriggerActive(const Json::Value& request) {
    withTracker(*this, request, readBool(request, "onTargetsLoadedTriggerActive"),
                [](ImageTrackerObject& t, bool v) { t.setOnLoadedTriggerActive(v); });
}

void ImageTrackerInterface::setOnErrorTriggerActive(const Json::Value& request) {
    withTracker(*this, request, readBool(request, "onErrorTriggerActive"),
                [](ImageTrackerObject& t, bool v) { t.setOnErrorTriggerActive(v); });
}

void ImageTrackerInterface::setOnDisabledTriggerActive(const Json::Value& request) {
    withTracker(*this, request, readBool(request, "onDisabledTriggerActive"),
                [](ImageTrackerObject& t, bool v) { t.setOnDisabledTriggerActive(v); });
}

void ImageTrackerInterface::setOnDistanceChangedThreshold(const Json::Value& request) {
    withTracker(*this, request, readUnsigned(request, "onDistanceChangedThreshold"),
                [](ImageTrackerObject& t, unsigned v) { t.setDistanceChangedThreshold(v); });
}

void ImageTrackerInterface::setOnTranslationChangedThreshold(const Json::Value& request) {
    withTracker(*this, request, readFloat(request, "onTranslationChangedThreshold"),
                [](ImageTrackerObject& t, float v) { t.setTranslationChangedThreshold(v); });
}

void ImageTrackerInterface::setOnRotationChangedThreshold(const Json::Value& request) {
    withTracker(*this, request, readFloat(request, "onRotationChangedThreshold"),
                [](ImageTrackerObject& t, float v) { t.setRotationChangedThreshold(v); });
}

void ImageTrackerInterface::finishedLoadingTargets(ImageTrackerObject& tracker) {
    if (tracker.isOnLoadedTriggerActive()) {
        getEngine().getCallbackInterface().CallImageTracker_OnTargetsLoaded(static_cast<long>(tracker.getId()));
    }
}

void ImageTrackerInterface::failedLoadingTargets(ImageTrackerObject& tracker, const sdk::Error& error) {
    if (tracker.isOnErrorTriggerActive()) {
        getEngine().getCallbackInterface().CallImageTracker_OnError(static_cast<long>(tracker.getId()),
                                                                     error.getMessage());
    }
}

void ImageTrackerInterface::trackingUpdatesBegin(ImageTrackerObject&, const sdk::TrackingInfo&) {}

void ImageTrackerInterface::recognizedTarget(ImageTrackerObject&, sdk::ImageTarget&) {}

void ImageTrackerInterface::trackedTarget(ImageTrackerObject&, sdk::ImageTarget&) {}

void ImageTrackerInterface::lostTarget(ImageTrackerObject& tracker, sdk::ImageTarget&) {
    auto* services = dynamic_cast<CloudRecognitionServiceInterface*>(
        getEngine().getInterfaceReceptionist().getRuntimeInterface("CloudRecognitionService"));
    if (services != nullptr) {
        services->restartAfterLostTarget(tracker.getResourceId());
    }
}

void ImageTrackerInterface::updatedExtendedTrackingQuality(ImageTrackerObject&, sdk::ImageTarget&,
                                                           sdk::ExtendedTrackingQuality,
                                                           sdk::ExtendedTrackingQuality) {}

void ImageTrackerInterface::forceDisabled(ImageTrackerObject& tracker) {
    if (tracker.isOnDisabledTriggerActive()) {
        getEngine().getCallbackInterface().CallImageTracker_OnDisabled(static_cast<long>(tracker.getId()));
    }
}

}  // namespace norvaso::sdk_core
