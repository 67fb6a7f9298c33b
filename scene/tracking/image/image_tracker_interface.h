#pragma once

#include <string>
#include <unordered_map>

#include <json/value.h>

#include "scene/core/base_quorvel_interface.h"
#include "scene/core/engine_participants.h"
#include "scene/tracking/image/image_tracker_object.h"
#include "sdk/foundation/matrix4.h"
#include "sdk/foundation/value_types.h"

namespace norvaso::sdk {
class TrackerManager;
}

namespace norvaso::sdk_core {

using PhysicalTargetImageHeights = std::unordered_map<std::string, sdk::Unit<int>::Millimeter>;

// The heights a world gives as JSON text in a string: each member of the parsed object whose
// value is a JSON integer becomes name -> millimetres; other members are skipped. Not a string,
// or text that does not parse strictly as an object or array: no heights.
PhysicalTargetImageHeights parsePhysicalTargetImageHeights(const Json::Value& parameter);

// The script interface of image trackers ("AR.i.imageTrackerInterface."), the report channel of
// its tracker objects, and the keeper of the camera projection the engine passes on to them.
class ImageTrackerInterface : public QuorvelInterfaceObject<ImageTrackerObject>,
                              public ImageTrackerObjectObservable,
                              public TrackerProjectionReceiver {
public:
    ImageTrackerInterface(QuorvelEngine& engine, const sdk::TrackerManager* trackerManager);

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override;
    // Releases the tracking layer's tracker first (with the engine lock given up meanwhile), so
    // that no report reaches the object once its destruction began.
    void deleteObject(QuorvelObject* object) override;

    // Stores the projection and passes it to every tracker object.
    void setProjectionMatrix(const sdk::Matrix4& projection) override;
    const sdk::Matrix4& getProjectionMatrix() const { return projectionMatrix_; }

    void createTracker(const Json::Value& request);
    void setEnabled(const Json::Value& request);
    bool isEnabled(const Json::Value& request);
    void setPhysicalTargetImageHeights(const Json::Value& request);
    void setOnTargetsLoadedTriggerActive(const Json::Value& request);
    void setOnErrorTriggerActive(const Json::Value& request);
    void setOnDisabledTriggerActive(const Json::Value& request);
    void setOnDistanceChangedThreshold(const Json::Value& request);
    void setOnTranslationChangedThreshold(const Json::Value& request);
    void setOnRotationChangedThreshold(const Json::Value& request);

    // ImageTrackerObjectObservable
    void finishedLoadingTargets(ImageTrackerObject& tracker) override;
    void failedLoadingTargets(ImageTrackerObject& tracker, const sdk::Error& error) override;
    void trackingUpdatesBegin(ImageTrackerObject& tracker, const sdk::TrackingInfo& info) override;
    void recognizedTarget(ImageTrackerObject& tracker, sdk::ImageTarget& target) override;
    void trackedTarget(ImageTrackerObject& tracker, sdk::ImageTarget& target) override;
    // A tracker on a cloud recognition service in continuous mode starts recognising again.
    void lostTarget(ImageTrackerObject& tracker, sdk::ImageTarget& target) override;
    void updatedExtendedTrackingQuality(ImageTrackerObject& tracker, sdk::ImageTarget& target,
                                        sdk::ExtendedTrackingQuality previous,
                                        sdk::ExtendedTrackingQuality current) override;
    void forceDisabled(ImageTrackerObject& tracker) override;

private:
    const sdk::TrackerManager* trackerManager_;
    sdk::Matrix4 projectionMatrix_;
};

}  // namespace norvaso::sdk_core
