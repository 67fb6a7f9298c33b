#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "render/scene/core/core_3d_engine.h"
#include "scene/objects/ar_object.h"
#include "scene/objects/trackable.h"
#include "scene/tracking/image/distance_to_target.h"
#include "scene/tracking/image/image_target_object.h"
#include "scene/tracking/target_name_pattern.h"
#include "sdk/foundation/matrix4.h"
#include "sdk/plugins/image_target.h"
#include "sdk/runtime/tracking_types.h"

namespace norvaso::sdk_core {

class ImageTrackerObject;

// What a world shows on image targets: the trackable names the targets it wants (exactly, or a
// pattern with "*" and "?"), and for every recognised target that matches it keeps one target
// instance with a location of its own, whose matrices it sets from the target's pose every
// tracked frame; its AR object base draws the cam drawables at every such location. It tells
// the world of recognitions, losses, the field of vision, quality and distance changes, hands
// lost locations to its screen snapper when snapping on exit is on, and in split-screen stereo
// recomputes every location per eye.
//
// Threads: reports arrive on the render thread and requests on the bridge queue, both under the
// engine lock; the AR object's mutex is held while an instance is unlinked and destroyed and
// while an instance's render-core instances are removed.
class ImageTrackable : public Trackable, public Core3DEngineObserver, public SnapControlGiver {
public:
    // Observation of the reports a trackable hears, in order (tests and benchmarks); several
    // trackables may share one log.
    struct ReportLog {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    using Log = std::shared_ptr<ReportLog>;
    // The pattern of a target name; nothing when the name holds a wildcard but does not
    // compile or is too long.
    static std::optional<TargetNamePattern> compileTargetNamePattern(const std::string& targetName) {
        return TargetNamePattern::make(targetName);
    }

    // Registers with the engine's renderer as a per-frame observer. A wildcard name that does
    // not compile matches no target (the request handler refuses such names beforehand).
    ImageTrackable(QuorvelEngine& engine, ImageTrackerObject* tracker, std::string targetName, bool enabled,
                   bool onClick, bool onDragBegan, bool onDragChanged, bool onDragEnded, bool onPanBegan,
                   bool onPanChanged, bool onPanEnded, bool onRotationBegan, bool onRotationChanged,
                   bool onRotationEnded, bool onScaleBegan, bool onScaleChanged, bool onScaleEnded,
                   int renderingOrder, ScreenSnapperConfiguration snapping,
                   DistanceToTargetConfiguration distance, bool enableExtendedTracking, std::string extendedTarget,
                   bool onExtendedTrackingQualityChanged, bool onEnterFieldOfVision, bool onExitFieldOfVision,
                   bool onImageRecognized, bool onImageLost, bool onTrackingPlaneClick,
                   bool onTrackingPlaneDragBegan, bool onTrackingPlaneDragChanged, bool onTrackingPlaneDragEnded);
    // Loses every shown target (with the events whose flags are set), then unregisters from the
    // tracker object, if that still lives, and from the renderer.
    ~ImageTrackable() override;

    // A tracked report of one target as the tracker object hands it to every trackable it
    // concerns: what each of them would otherwise read or compute alike from the target and the
    // tracker's matrices, once per report.
    struct TrackedReport {
        TrackedReport(const sdk::ImageTarget& target, const sdk::Matrix4& projection, const sdk::Matrix4& pose,
                      sdk::CalibrationManager* calibration);

        const sdk::ImageTarget& target;
        const sdk::Matrix4& projection;
        const sdk::Matrix4& pose;
        int64_t uniqueId;
        sdk::Unit<int>::Millimeter distance;
        sdk::CalibrationManager* calibration;
        // s: the target scale's y.
        float scale;
        // A target location's matrices: projection, view = A x Rx(-90) x S(s), world = pose x S(s).
        PVRTMat4 locationProjection;
        PVRTMat4 locationView;
        PVRTMat4 locationWorld;
    };

    // Reports of the tracker object.
    void recognized(const sdk::ImageTarget& target, const sdk::Matrix4& projection, const sdk::Matrix4& pose);
    void updateTracking(const sdk::ImageTarget& target, const sdk::Matrix4& projection, const sdk::Matrix4& pose);
    void updateTracking(const TrackedReport& report);
    void lost(const sdk::ImageTarget& target);
    void extendedTrackingQualityChanged(const sdk::ImageTarget& target, sdk::ExtendedTrackingQuality previous,
                                        sdk::ExtendedTrackingQuality current);

    // ARObject
    std::string printObject() override;
    void objectDestroyed(const QuorvelObject* object) override;
    // Besides the AR object's: the drawables of its target instances.
    bool listHeldObjects(std::vector<const QuorvelObject*>& held) const override;
    // Forgets the tracker object without telling it (it went before this trackable joined it).
    void forgetTracker() { tracker_ = nullptr; }
    void locationMatrixChanged(const Location& location) override;
    void renderableChanged(Drawable& drawable) override;
    bool isVisible() const override { return visible_; }
    void propertyUpdated() override;
    // Core3DEngineObserver
    void renderSceneForEye(int eye) override;
    void renderScene() override {}
    // SnapControlGiver
    void lostSnap(Location* location) override;
    void setVisibility(bool visible) override { visible_ = visible; }

    bool matchesTargetName(const std::string& name) const;
    // Whether a tracked report of a target of that name does anything here: the name matches, or
    // a report log hears every report. The tracker object hands tracked reports to these alone.
    bool hearsTrackedReportsOf(const std::string& name) const {
        return log_ != nullptr || matchesTargetName(name);
    }
    void setLocationMatrices(Location& location, const sdk::ImageTarget& target, const sdk::Matrix4& projection,
                             const sdk::Matrix4& pose);
    // The events with their state observers. Each answers false when the world's script,
    // which runs with the engine lock given up, destroyed this trackable meanwhile: the caller
    // then touches nothing of it again.
    bool enteredFieldOfVision(const std::string& name);
    bool exitedFieldOfVision(const std::string& name);
    bool imageRecognized(const sdk::ImageTarget& target);
    bool imageLost(const std::string& name, int64_t uniqueId);

    void setDistanceToTargetChangedThreshold(unsigned int threshold);
    void setDistanceToTargetChangedTriggerActive(bool active);
    void setExtendedTargets(const std::string& name);
    void stopExtendedTracking();
    // Runs `call` on the first live instance with that name and unique id; nothing without one.
    void findImageTargetObject(const std::string& name, int64_t uniqueId,
                               const std::function<void(ImageTargetObject&)>& call);

    // Per-target drawables, triggers and queries.
    void setImageTargetCamDrawables(const std::string& name, int64_t uniqueId, const std::list<Drawable*>& drawables);
    void setImageTargetOnDistanceChangedTriggerActive(const std::string& name, int64_t uniqueId, bool active);
    void setImageTargetOnTranslationChangedTriggerActive(const std::string& name, int64_t uniqueId, bool active);
    void setImageTargetOnRotationChangedTriggerActive(const std::string& name, int64_t uniqueId, bool active);
    bool isImageTargetOnDistanceChangedTriggerActive(const std::string& name, int64_t uniqueId) const;
    bool isImageTargetOnTranslationChangedTriggerActive(const std::string& name, int64_t uniqueId) const;
    bool isImageTargetOnRotationChangedTriggerActive(const std::string& name, int64_t uniqueId) const;
    // -1, or (-1, -1, -1), when either instance is unknown or its target no longer live.
    float getImageTargetDistanceTo(const std::string& name, int64_t uniqueId, const std::string& destinationName,
                                   int64_t destinationUniqueId) const;
    sdk::Vector3 getImageTargetTranslationTo(const std::string& name, int64_t uniqueId,
                                             const std::string& destinationName, int64_t destinationUniqueId) const;
    sdk::Vector3 getImageTargetRotationTo(const std::string& name, int64_t uniqueId,
                                          const std::string& destinationName, int64_t destinationUniqueId) const;

    // What the touch handling reads: copies.
    std::list<Location*> getLocationsCopy() const { return getLocations(); }
    float getAspectRatio() const { return width_ > 0 && height_ > 0 ? width_ / height_ : -1.0f; }
    const std::string& getTargetName() const { return targetName_; }
    ImageTrackerObject* getTracker() const { return tracker_; }
    const std::list<ImageTargetObject>& getImageTargetObjects() const { return imageTargetObjects_; }
    const DistanceToTargetController& getDistanceToTargetController() const { return distanceController_; }
    const std::string& getExtendedTarget() const { return extendedTarget_; }

    bool onExtendedTrackingQualityChangedTriggerActive;
    bool onEnterFieldOfVisionTriggerActive;
    bool onExitFieldOfVisionTriggerActive;
    bool onImageRecognizedTriggerActive;
    bool onImageLostTriggerActive;

    // Observation: every report heard, as "<id> recognized <name> <unique id>",
    // "<id> updateTracking <name> <unique id>", "<id> lost <name> <unique id>",
    // "<id> quality <name> <previous> <current>", "<id> trackerDestroyed" (also for reports whose
    // name does not match).
    void setReportLog(Log log);
    std::vector<std::string> reports() const;
    // The matrices of the last recognition or tracked frame handed over while a report log was
    // set (identity before): only the observers read them.
    const sdk::Matrix4& lastPose() const { return lastPose_; }
    const sdk::Matrix4& lastProjection() const { return lastProjection_; }

private:
    ImageTargetObject* findLive(const std::string& name, int64_t uniqueId);
    const ImageTargetObject* findLive(const std::string& name, int64_t uniqueId) const;
    // The same instance as findLive(target's name, target's unique id).
    ImageTargetObject* findLive(const sdk::ImageTarget& target, int64_t uniqueId);
    ImageTargetObject* findLive(const sdk::ImageTarget& target) { return findLive(target, target.getUniqueId()); }
    // setLocationMatrices with the report's matrices.
    // The snapper's matrices into the location while it snaps to the screen; false otherwise.
    bool placeAtSnapPosition(Location& location) const;
    void placeLocation(Location& location, const TrackedReport& report);
    using InstanceIterator = std::list<ImageTargetObject>::iterator;
    // Removes the instance's location from the base, then unlinks and destroys it.
    void destroyInstance(InstanceIterator instance);
    // The instance of that target name at that address, if it is still in the list (an event
    // gave the engine lock up meanwhile, and a request may have released it).
    void destroyByAddress(const ImageTargetObject* instance, const std::string& name);
    void rebuildInstance(ImageTargetObject& instance);
    // The only writers of the list: an instance at its end, and one unlinked (its location
    // already removed), forgetting what pointed at it.
    void appendInstance(const sdk::ImageTarget& target, std::shared_ptr<Location> location);
    void eraseInstance(InstanceIterator instance);
    void record(const std::string& line);
    void observe(const sdk::Matrix4& projection, const sdk::Matrix4& pose);
    sdk::CalibrationManager* calibration() const;

    ImageTrackerObject* tracker_;
    const ImageTrackerObject* createdWith_;
    std::string targetName_;
    bool enableExtendedTracking_;
    std::string extendedTarget_;
    float width_ = -1.0f;
    float height_ = -1.0f;
    bool visible_ = false;
    TargetNamePattern targetNamePattern_;
    bool nameUsable_ = true;
    static constexpr std::size_t kMatchCacheLimit = 256;
    // Longer names are matched again each time rather than kept as keys.
    static constexpr std::size_t kMatchCacheNameBytes = 1024;
    mutable std::unordered_map<std::string, bool> matchCache_;
    DistanceToTargetController distanceController_;
    std::list<ImageTargetObject> imageTargetObjects_;
    // Where the search for a tracked report's instance starts: the one after the instance found
    // last (a tracker reports its targets in the same order every frame; past the last one,
    // the first). Reset whenever an instance is unlinked.
    std::list<ImageTargetObject>::iterator nextInstance_ = imageTargetObjects_.end();
    // The instances by target name, each name's in list order: a report finds its instance, and
    // a loss the one it removes, without walking the list (a trackable may show thousands).
    std::unordered_map<std::string, std::vector<InstanceIterator>> instancesByName_;
    // The instances that show drawables of their own: only those take a copy of their location.
    std::size_t instancesWithOwnDrawables_ = 0;
    // A property update held until the tracker object's run of a frame's reports ends.
    bool propertyUpdateHeld_ = false;
    bool observingRenderer_ = false;

    Log log_;
    sdk::Matrix4 lastPose_;
    sdk::Matrix4 lastProjection_;
};

}  // namespace norvaso::sdk_core
