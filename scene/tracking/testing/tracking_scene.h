#pragma once

// A scene engine with the tracking interfaces over a given tracker manager, for the tests.

#include <memory>
#include <string>
#include <vector>

#include "scene/bridge/interface_creation_table.h"
#include "scene/testing/scene_fakes.h"
#include "scene/tracking/image/image_trackable.h"
#include "scene/tracking/image/image_tracker_interface.h"
#include "scene/tracking/object/object_trackable_interface.h"
#include "scene/tracking/object/object_tracker_interface.h"
#include "scene/tracking/resources/cloud_recognition_service_interface.h"
#include "scene/tracking/resources/target_collection_resource_interface.h"

namespace norvaso::sdk_core::testing {

inline HarnessOptions trackingOptions(const sdk::TrackerManager* manager) {
    HarnessOptions options;
    options.trackerManager = manager;
    for (const InterfaceCreationRow& row : quorvelInterfaceCreationTable()) {
        if (row.shortName == "TargetCollectionResource" || row.shortName == "CloudRecognitionService" ||
            row.shortName == "ImageTracker" || row.shortName == "ObjectTracker" ||
            row.shortName == "ObjectTrackable" || row.shortName == "ARObject") {
            options.extraInterfaces.push_back(row);
        }
    }
    // The image and object tracker interfaces take the projection themselves.
    std::erase(options.participants, std::string("ImageTracker"));
    std::erase(options.participants, std::string("ObjectTracker"));
    return options;
}

class TrackingScene {
public:
    explicit TrackingScene(const sdk::TrackerManager* manager) : harness(trackingOptions(manager)) {
        harness.engine().resume();
    }

    QuorvelEngine& engine() { return harness.engine(); }
    // The reply of a request given as the members after "is" (without braces).
    std::string request(const std::string& key, const std::string& members = "") {
        return harness.request(R"({"is":")" + key + "\"" + (members.empty() ? "" : "," + members) + "}").getText();
    }
    std::vector<std::string> scripts() const { return harness.platform.scripts(); }
    void clearScripts() { harness.platform.clear(); }

    template <class I>
    I& interface(const char* name) {
        return *dynamic_cast<I*>(engine().getInterfaceReceptionist().getRuntimeInterface(name));
    }
    TargetCollectionResourceInterface& resources() {
        return interface<TargetCollectionResourceInterface>("TargetCollectionResource");
    }
    CloudRecognitionServiceInterface& services() {
        return interface<CloudRecognitionServiceInterface>("CloudRecognitionService");
    }
    ImageTrackerInterface& trackers() { return interface<ImageTrackerInterface>("ImageTracker"); }
    ObjectTrackerInterface& objectTrackers() { return interface<ObjectTrackerInterface>("ObjectTracker"); }
    ObjectTrackableInterface& objectTrackables() { return interface<ObjectTrackableInterface>("ObjectTrackable"); }

    // A least-form trackable registered with the engine and with the tracker `trackerId` (if
    // there is one), as the trackable interface will make it.
    ImageTrackable* trackable(long id, long trackerId, const std::string& name, ImageTrackable::Log log = nullptr) {
        EngineLockGuard guard(engine());
        ImageTrackerObject* tracker = trackers().get(trackerId);
        auto* made = new ImageTrackable(tracker, name, log ? std::move(log) : std::make_shared<ImageTrackable::ReportLog>());
        engine().registerObject(id, made);
        if (tracker != nullptr) tracker->registerTrackable(made);
        return made;
    }
    void destroy(long id) { request("AR.i.contextInterface.destroy", R"("objectId":)" + std::to_string(id)); }

    SceneHarness harness;
};

}  // namespace norvaso::sdk_core::testing
