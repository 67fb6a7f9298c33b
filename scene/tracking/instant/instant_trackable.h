#pragma once

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/shims/pvrt/pvrt_math.h"
#include "render/scene/core/core_3d_engine.h"
#include "scene/animation_geo/location/location.h"
#include "scene/media/animatable_model.h"
#include "scene/objects/trackable.h"
#include "sdk/foundation/matrix4.h"

namespace norvaso::sdk_core {

class InstantTrackerObject;
class Model;

// What a world shows on an instant tracker's target: the cam drawables at the target while the
// tracker tracks, and the initialization drawables at the initialization pose while it is still
// initializing. It holds one tracking location of its own, into which it writes the matrices its
// tracker object hands it; every instance of both sets of drawables follows that location.
//
// Display phase, set by the kind of the latest pose: none before the first pose (nothing
// shows), initialization (the initialization drawables show when the object is enabled),
// tracking (the cam drawables show when enabled and the tracker reported tracking started).
//
// Threads: the tracker object's reports arrive on the render thread under the engine lock, the
// requests under it too; the renderer's per-eye calls take it. A model it waits for reports its
// load on the loader's thread; the registration with a model is made only after
// `indicatorMutex_` is released (a loaded model answers at once), and is ended in the
// destructor and when the model leaves the list. A conversion's completion keeps the object's id
// and a copy of the callbacks, never the object.
class InstantTrackable : public Trackable, public Core3DEngineObserver, public ModelStateListener {
public:
    // The tracking-plane flags are the Trackable's, which touch reads.
    struct Triggers {
        bool onTrackingPlaneClick = false;
        bool onTrackingPlaneDragBegan = false;
        bool onTrackingPlaneDragChanged = false;
        bool onTrackingPlaneDragEnded = false;
        bool onTrackingStarted = false;
        bool onTrackingStopped = false;
    };

    InstantTrackable(QuorvelEngine& engine, InstantTrackerObject* tracker, bool enabled, bool onClick,
                     bool onDragBegan, bool onDragChanged, bool onDragEnded, bool onPanBegan, bool onPanChanged,
                     bool onPanEnded, bool onRotationBegan, bool onRotationChanged, bool onRotationEnded,
                     bool onScaleBegan, bool onScaleChanged, bool onScaleEnded, const Triggers& triggers,
                     int renderingOrder, ScreenSnapperConfiguration configuration);
    ~InstantTrackable() override;

    // ARObject
    std::string printObject() override;
    void objectDestroyed(const QuorvelObject* object) override;
    bool listHeldObjects(std::vector<const QuorvelObject*>& held) const override;
    void locationMatrixChanged(const Location& location) override;
    void renderableChanged(Drawable& drawable) override;
    bool isVisible() const override { return visible_; }
    void propertyUpdated() override;
    // Touch meets the tracking plane of the tracked target's location.
    Location* getTrackedLocation() override { return &location_; }

    // Core3DEngineObserver: the matrices of one half of a split display (eye 0 left, 1 right),
    // from the snapper when snapped, else from the stereo calibration and the last pose.
    void renderSceneForEye(int eye) override;
    void renderScene() override {}

    // ModelStateListener
    void modelLoaded(AnimatableModel& model) override;
    void modelFullyInitialized(AnimatableModel&) override {}
    void modelFailedToInitialize(AnimatableModel&, const std::string&) override {}

    // From the tracker object.
    // False when the world's script, run for the event with the engine lock given up,
    // destroyed this trackable: the caller then touches it no more.
    bool setIsTracking(bool tracking);
    void setVisibility(bool visible);
    void updateTracking(const sdk::Matrix4& modelView, const sdk::Matrix4& projection);
    void updateInitialization(PVRTMat4& modelView, PVRTMat4& projection, PVRTMat4& modelViewProjection);

    void setInitializationIndicatorDrawables(const std::list<Drawable*>& drawables);
    const std::list<Drawable*>& getInitializationIndicatorDrawables() const { return initializationIndicatorDrawables_; }
    // Without a tracker object the world hears the conversion failed.
    void convertScreenCoordinateToPointCloudCoordinate(int x, int y);

    InstantTrackerObject* getTracker() const { return tracker_; }
    Location& getLocation() { return location_; }
    bool isTracking() const { return isTracking_; }
    bool isInitializationPhase() const { return initializationPhase_; }
    bool isTrackingPhase() const { return trackingPhase_; }
    // Copies of the initialization instances per location id, for the renderer's tests.
    InstanceMap getIndicatorRenderableInstances() const;

    Triggers triggers;

private:
    static const sdk::Matrix4& halfTurn();
    // The stereo and calibrated see-through cases of a pose; false for an ordinary screen.
    bool placeForDisplay(const sdk::Matrix4& modelView);
    void publish(const PVRTMat4& view, const PVRTMat4& projection, const PVRTMat4& world);
    // Replaces the initialization instances; answers the models that are still loading, to be
    // registered with once `indicatorMutex_` is released.
    std::map<sdk_core::Model*, int> rebuildIndicatorInstances();
    void registerWithModels(const std::map<sdk_core::Model*, int>& models);
    void forgetModels();
    void propertyUpdatedInitializationIndicator();
    static void removeInstances(InstanceMap& instances);

    InstantTrackerObject* tracker_;
    std::list<Drawable*> initializationIndicatorDrawables_;
    mutable std::mutex indicatorMutex_;
    InstanceMap indicatorRenderableInstances_;
    // The models the object waits for, with how often each is in the list; guarded by
    // indicatorMutex_.
    std::map<sdk_core::Model*, int> awaitedModels_;
    std::unique_ptr<sdk::Matrix4> stereoModelView_;
    Location location_;
    bool visible_ = false;
    bool initializationPhase_ = false;
    bool trackingPhase_ = false;
    bool isTracking_ = false;
};

}  // namespace norvaso::sdk_core
