#pragma once

#include <memory>
#include <optional>
#include <string>

#include "render/scene/core/core_3d_engine.h"
#include "scene/animation_geo/location/location.h"
#include "scene/objects/trackable.h"
#include "scene/tracking/target_name_pattern.h"
#include "sdk/foundation/matrix4.h"
#include "sdk/plugins/object_target.h"
#include "sdk/runtime/tracking_types.h"

namespace norvaso::sdk_core {

class ObjectTrackerObject;

// What a world shows on a real object that an object tracker recognises: an AR object with one
// tracking location of its own, bound to a tracker object and to a target name, exact or with the
// wildcards "*" and "?". The tracker object's reports for matching targets write the location's
// matrices, show and hide the content and send the world the recognised and lost events; quality
// changes of any target of the tracker are sent too. With snapping on exit of the field of
// vision the content stays on the screen after a loss.
//
// The trackable keeps its own copy of the matching target's adjusted model-view (set with each
// tracked frame, cleared at the loss and when the tracker object goes): the per-eye hook of
// stereoscopic rendering reads that copy, never the target, which the tracking layer frees.
//
// Threads: everything runs under the engine lock: the tracker object's reports take it, the
// world's queued calls run in the frame loop's drain, the render hooks run inside the frame. An
// event sent to the world gives that lock up for its call, so a report touches nothing of the
// trackable after an event once the trackable went meanwhile.
class ObjectTrackable : public Trackable, public Core3DEngineObserver {
public:
    ObjectTrackable(QuorvelEngine& engine, ObjectTrackerObject* tracker, std::string targetName, bool enabled,
                    bool onClick, bool onDragBegan, bool onDragChanged, bool onDragEnded, bool onPanBegan,
                    bool onPanChanged, bool onPanEnded, bool onRotationBegan, bool onRotationChanged,
                    bool onRotationEnded, bool onScaleBegan, bool onScaleChanged, bool onScaleEnded,
                    int renderingOrder, ScreenSnapperConfiguration snapping, bool onObjectRecognized,
                    bool onObjectLost, bool enableExtendedTracking, std::string extendedTarget,
                    bool onExtendedTrackingQualityChanged, bool onTrackingPlaneClick,
                    bool onTrackingPlaneDragBegan, bool onTrackingPlaneDragChanged,
                    bool onTrackingPlaneDragEnded);
    ~ObjectTrackable() override;

    // Whether a wildcard name compiles and is within the bound (names without wildcards always
    // are).
    static bool targetNameCompiles(const std::string& targetName);

    // A tracked report of one target as the tracker object hands it to every trackable naming
    // the target: the matrices each of them takes alike, computed once per report.
    struct TrackedReport {
        // view = model-view x R, world = projection x view (the pose), R = rotY(180); with
        // `pose`, world is that pose instead.
        TrackedReport(const sdk::ObjectTarget& target, const sdk::Matrix4& projection,
                      sdk::CalibrationManager* calibration, const sdk::Matrix4* pose = nullptr);

        const sdk::ObjectTarget& target;
        sdk::CalibrationManager* calibration;
        // The target's adjusted model-view.
        sdk::Matrix4 modelView;
        // Plain floats in storage order, written once each: every report of every frame builds
        // one, and a matrix type would first fill them with the identity. The projection is the
        // report's own copy: an event sent during the walk gives the engine lock up, and a new
        // projection set meanwhile must not meet this report's world.
        alignas(16) float projection[16];
        alignas(16) float view[16];
        alignas(16) float world[16];
    };

    // Reports of the tracker object, each for one of its targets.
    void recognized(const sdk::ObjectTarget& target);
    void updateTracking(const sdk::ObjectTarget& target, const sdk::Matrix4& projection, const sdk::Matrix4& pose);
    // The same for a target whose name the caller found to match.
    void updateTracking(const TrackedReport& report);
    void lost(const sdk::ObjectTarget& target);
    void extendedTrackingQualityChanged(const sdk::ObjectTarget& target, sdk::ExtendedTrackingQuality previous,
                                        sdk::ExtendedTrackingQuality current);
    // What it holds at the world's end is the AR object's: its tracker object tells its
    // trackables itself when it goes first.
    void objectDestroyed(const QuorvelObject* object) override;

    // Forgets the tracker object without telling it (it is gone).
    void forgetTracker() { detach(); }
    bool matchesTargetName(const std::string& name) const;
    void setExtendedTargets(std::string name);
    void stopExtendedTracking();

    bool isVisible() const override { return visible_; }
    // Touch meets the tracking plane of the trackable's own location.
    Location* getTrackedLocation() override { return &location_; }
    void propertyUpdated() override;
    std::string printObject() override;

    // Core3DEngineObserver
    void renderSceneForEye(int eye) override;
    void renderScene() override {}

    ObjectTrackerObject* getTracker() const { return tracker_; }
    const std::string& getTargetName() const { return targetName_; }
    bool isTargetNamePattern() const { return targetNameIsPattern_; }
    const std::string& getExtendedTarget() const { return extendedTarget_; }
    Location& getLocation() { return location_; }
    const sdk::ObjectTarget* getCurrentTarget() const { return currentTarget_; }
    bool isOnExtendedTrackingQualityChangedTriggerActive() const { return onExtendedTrackingQualityChangedTriggerActive; }
    void setOnExtendedTrackingQualityChangedTriggerActive(bool on) { onExtendedTrackingQualityChangedTriggerActive = on; }

    bool onObjectRecognizedTriggerActive;
    bool onObjectLostTriggerActive;
    bool onExtendedTrackingQualityChangedTriggerActive;

private:
    void resolveRegexPattern();
    void applyMatrices(const PVRTMat4& projection, const PVRTMat4& view, const PVRTMat4& world);
    // The same from 16 floats each, in storage order.
    void applyMatrices(const float* projection, const float* view, const float* world);
    void detach();
    sdk_render_core::Core3DEngine* renderer() const;

    ObjectTrackerObject* tracker_;
    std::string targetName_;
    const sdk::ObjectTarget* currentTarget_ = nullptr;
    Location location_;
    bool visible_ = false;
    TargetNamePattern targetNamePattern_;
    bool targetNameIsPattern_ = false;
    bool enableExtendedTracking_;
    std::string extendedTarget_;
    std::optional<sdk::Matrix4> currentModelView_;
    bool observingRenderer_ = false;
};

}  // namespace norvaso::sdk_core
