#pragma once

// A scene engine with the tracking interfaces over a given tracker manager, for the tests.

#include <memory>
#include <string>
#include <vector>

#include "render/scene/scene_testing.h"
#include "scene/bridge/interface_creation_table.h"
#include "scene/objects/ar_object_testing.h"
#include "scene/testing/scene_fakes.h"
#include "scene/tracking/image/image_trackable.h"
#include "scene/tracking/image/image_trackable_interface.h"
#include "scene/tracking/image/image_tracker_interface.h"
#include "scene/tracking/instant/instant_trackable_interface.h"
#include "scene/tracking/instant/instant_tracker_interface.h"
#include "scene/tracking/object/object_trackable_interface.h"
#include "scene/tracking/object/object_tracker_interface.h"
#include "scene/tracking/resources/cloud_recognition_service_interface.h"
#include "scene/tracking/resources/target_collection_resource_interface.h"

namespace norvaso::sdk_core::testing {

inline HarnessOptions trackingOptions(const sdk::TrackerManager* manager, sdk_render_core::Core3DEngine* core = nullptr,
                                      sdk::NorvasoUniversalSDK* universalSDK = nullptr,
                                      const std::string& hardwareIdentifier = "") {
    HarnessOptions options;
    options.trackerManager = manager;
    options.core3DEngine = core;
    options.universalSDK = universalSDK;
    options.hardwareIdentifier = hardwareIdentifier;
    for (const InterfaceCreationRow& row : quorvelInterfaceCreationTable()) {
        if (row.shortName == "TargetCollectionResource" || row.shortName == "CloudRecognitionService" ||
            row.shortName == "ImageTracker" || row.shortName == "ImageTrackable" || row.shortName == "ARObject" ||
            row.shortName == "Drawable" || row.shortName == "Drawable2d" || row.shortName == "InstantTracker" ||
            row.shortName == "InstantTrackable" || row.shortName == "ObjectTracker" ||
            row.shortName == "ObjectTrackable") {
            options.extraInterfaces.push_back(row);
        }
    }
    // Flat drawables for the trackables' content (createDrawable).
    options.extraInterfaces.push_back(arRow<ARProbeInterface>("ARProbe"));
    // The tracker interfaces take the projection themselves.
    std::erase(options.participants, std::string("ImageTracker"));
    std::erase(options.participants, std::string("InstantTracker"));
    std::erase(options.participants, std::string("ObjectTracker"));
    return options;
}

// The renderer the drawables of a tracking scene draw with; it outlives the engine.
struct TrackingRender {
    sdk_render_core::testing::CoreHarness render{128, 96};
};

class TrackingScene : public TrackingRender {
public:
    // `universalSDK`: the SDK object whose calibration the trackables read (none when null);
    // `hardwareIdentifier`: the device (HarnessOptions).
    explicit TrackingScene(const sdk::TrackerManager* manager, sdk::NorvasoUniversalSDK* universalSDK = nullptr,
                           const std::string& hardwareIdentifier = "")
        : harness(trackingOptions(manager, render.core.get(), universalSDK, hardwareIdentifier)) {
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
    ImageTrackableInterface& trackables() { return interface<ImageTrackableInterface>("ImageTrackable"); }
    InstantTrackerInterface& instantTrackers() { return interface<InstantTrackerInterface>("InstantTracker"); }
    InstantTrackableInterface& instantTrackables() { return interface<InstantTrackableInterface>("InstantTrackable"); }
    ObjectTrackerInterface& objectTrackers() { return interface<ObjectTrackerInterface>("ObjectTracker"); }
    ObjectTrackableInterface& objectTrackables() { return interface<ObjectTrackableInterface>("ObjectTrackable"); }

    // A trackable made by the create request on the tracker `trackerId`, enabled, with the
    // members `members` added, its reports kept in `log`; null when the
    // request is refused.
    ImageTrackable* trackable(long id, long trackerId, const std::string& name, ImageTrackable::Log log = nullptr,
                              const std::string& members = "") {
        Json::Value text(name);
        std::string request = R"("objectId":)" + std::to_string(id) + R"(,"trackerId":)" + std::to_string(trackerId) +
                              R"(,"targetName":)" + text.toStyledString() + R"(,"enabled":true)";
        if (!members.empty()) request += "," + members;
        if (this->request("AR.i.imageTrackableInterface.createImageTrackable", request) == "-1") return nullptr;
        EngineLockGuard guard(engine());
        ImageTrackable* made = trackables().get(id);
        if (made != nullptr) made->setReportLog(log ? std::move(log) : std::make_shared<ImageTrackable::ReportLog>());
        return made;
    }
    void destroy(long id) { request("AR.i.contextInterface.destroy", R"("objectId":)" + std::to_string(id)); }

    SceneHarness harness;
};

}  // namespace norvaso::sdk_core::testing
