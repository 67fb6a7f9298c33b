#pragma once

// The factory of the tracking API as the scene layer sees it (the SDK object's
// getTrackerManager): target collection resources, cloud recognition services and image,
// instant and object trackers, each handed out as a shared pointer in a successful CallValue.
// Failures of what it makes reach the caller later, through the observers and completions of
// the objects themselves. A configure function, when set, runs on the new tracker's or
// service's options before the create operation returns. A tracker factory fails (domain
// "com.norvaso.tracker_manager") for a null observer, resource or service, or a resource or
// service this SDK did not make, before anything is made.
//
// Threads: create operations and the release of trackers must not run at the same time; the
// scene layer serialises them under its engine lock.

#include <functional>
#include <memory>
#include <string>

#include "sdk/foundation/error.h"
#include "sdk/plugins/cloud_recognition_service.h"
#include "sdk/plugins/cloud_recognition_service_configuration.h"
#include "sdk/plugins/target_collection_resource.h"
#include "sdk/plugins/tracker_manager_kinds.h"
#include "sdk/runtime/recognized_targets_bucket.h"
#include "sdk/runtime/tracker_observers.h"
#include "sdk/runtime/vintra_availability.h"

namespace norvaso::sdk {

class TrackerManager {
public:
    using Kinds = universal_sdk::ProductTrackerManagerKinds;
    using ObjectTracker = Kinds::Object::Public;
    using InstantTracker = Kinds::Instant::Public;
    using ObjectTrackerConfiguration = Kinds::Object::PublicConfiguration;
    using InstantTrackerConfiguration = Kinds::Instant::PublicConfiguration;

    virtual ~TrackerManager() = default;

    // Answers through `completion`, possibly later and on another thread.
    virtual void isPlatformAssistedTrackingAvailable(
        std::function<void(VintraAvailability)> completion) const = 0;
    // Loading starts with the resource's load; any text is accepted here.
    virtual CallValue<std::shared_ptr<TargetCollectionResource>> createTargetCollectionResource(
        const std::string& url) const = 0;
    virtual CallValue<std::shared_ptr<CloudRecognitionService>> createCloudRecognitionService(
        const std::string& clientToken, const std::string& groupId,
        const std::string& targetCollectionId,
        std::function<void(CloudRecognitionServiceConfiguration&)> configure) const = 0;
    virtual CallValue<std::shared_ptr<ImageTracker>> createImageTracker(
        std::shared_ptr<TargetCollectionResource> resource,
        std::shared_ptr<ImageTrackerObserver> observer,
        std::function<void(ImageTrackerConfiguration&)> configure) const = 0;
    virtual CallValue<std::shared_ptr<ImageTracker>> createImageTracker(
        std::shared_ptr<CloudRecognitionService> service,
        std::shared_ptr<ImageTrackerObserver> observer,
        std::function<void(ImageTrackerConfiguration&)> configure) const = 0;
    virtual CallValue<std::shared_ptr<InstantTracker>> createInstantTracker(
        std::shared_ptr<InstantTrackerObserver> observer,
        std::function<void(InstantTrackerConfiguration&)> configure) const = 0;
    virtual CallValue<std::shared_ptr<ObjectTracker>> createObjectTracker(
        std::shared_ptr<TargetCollectionResource> resource,
        std::shared_ptr<ObjectTrackerObserver> observer,
        std::function<void(ObjectTrackerConfiguration&)> configure) const = 0;
    // This frame's recognised targets; lives as long as the SDK object.
    virtual const RecognizedTargetsBucket& getRecognizedTargetsBucket() const = 0;
    // Hands the text to the vision engine as its configuration file; fails for text that is
    // not JSON or has no "Version".
    virtual CallStatus setCustomTrackerConfiguration(const std::string& text) const = 0;
};

}  // namespace norvaso::sdk
