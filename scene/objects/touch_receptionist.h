#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/shims/pvrt/pvrt_math.h"
#include "render/scene/core/hit_drawables.h"
#include "scene/core/callback_interface.h"
#include "scene/core/engine_participants.h"
#include "scene/objects/gesture_recognizer.h"
#include "scene/objects/touch_event.h"

namespace norvaso::sdk_render_core {
struct HitOwnerPair;
}

namespace norvaso::sdk_core {

class ContextInterface;
class Drawable;
class Location;
class Trackable;

// Where the user's fingers enter the scene. The view hands it every touch began, moved, ended
// and cancelled event (identifiers and positions normalised to the view); it keeps the fingers
// that are down and two touch rays, feeds the four recognisers (rotation, scale, pan, drag) and
// queues their reports. Once per frame its handlers drain the queues: a gesture that begins
// hit-tests the scene once with its ray and remembers the drawables and AR objects under the
// finger; every report of that gesture then reaches the world's script with those lists and the
// gesture's value. A drag also follows the tracking planes of the trackables. The frame's click
// is dispatched here too (handleTouch).
//
// Threads: the entry points run on the view's thread and take the engine lock for their whole
// run; the handlers run in the frame, which holds it. The queues are the only state the two
// sides share. Everything else belongs to one side: the fingers, rays, recognisers and the
// throttle to the entry points, the hit lists and drag maps to the handlers.
class TouchReceptionist : public GestureListener<RotationGestureData>,
                          public GestureListener<ScaleGestureData>,
                          public GestureListener<PanGestureData>,
                          public GestureListener<DragGestureData>,
                          public SceneTouchHandler {
public:
    // Two points in normalised device coordinates: on the near (z = -1) and far (z = +1) plane.
    using TouchRay = std::array<PVRTVec3, 2>;
    using HitList = std::vector<sdk_render_core::HitDrawables>;
    using PlaneMap = std::unordered_map<long, std::pair<float, float>>;
    // The scene's hits along a ray (the render core's getHitOwners unless replaced).
    using HitTester =
        std::function<std::list<sdk_render_core::HitOwnerPair>(const PVRTVec3&, const PVRTVec3&)>;

    template <class T>
    struct GestureEvent {
        TouchRay ray;
        GestureState state;
        T data;
        // A begin of a gesture that is already running (a further finger of a two-finger
        // gesture): it hit-tests again but keeps what the gesture hit so far.
        bool restart = false;
    };

    // Reports queued per gesture between two frames. More than fingers can make: only a flood
    // reaches it, and then changes (and restarts) merge or go, while every begin keeps its end:
    // past the bound with nothing else left to drop, the oldest whole gesture goes.
    static constexpr size_t kMaxQueuedEvents = 1024;
    // Hits kept per gesture; a flood of begins without ends cannot grow the lists further.
    static constexpr size_t kMaxHitEntries = 4096;

    TouchReceptionist(QuorvelEngine& engine, const CallbackInterface& callbackInterface,
                      SceneRenderCore* renderCore);
    ~TouchReceptionist() override;
    TouchReceptionist(const TouchReceptionist&) = delete;
    TouchReceptionist& operator=(const TouchReceptionist&) = delete;

    // Entry points of the view.
    void touchesBegan(const TouchSet& touches);
    void touchesMoved(const TouchSet& touches);
    void touchesEnded(const TouchSet& touches);
    void touchesCancelled(const TouchSet& touches);

    // Frame steps (the engine lock held).
    void handleTouch(bool testTrackingPlanes) override;
    void handleDragGesture() override;
    void handlePanGesture() override;
    void handleRotationGesture() override;
    void handleScaleGesture() override;

    void onBegin(const RotationGestureData& data) override;
    void onChange(const RotationGestureData& data) override;
    void onEnd(const RotationGestureData& data) override;
    void onBegin(const DragGestureData& data) override;
    void onChange(const DragGestureData& data) override;
    void onEnd(const DragGestureData& data) override;
    void onBegin(const PanGestureData& data) override;
    void onChange(const PanGestureData& data) override;
    void onEnd(const PanGestureData& data) override;
    void onBegin(const ScaleGestureData& data) override;
    void onChange(const ScaleGestureData& data) override;
    void onEnd(const ScaleGestureData& data) override;

    // The point where the ray meets the plane z = 0 of the space the inverse view leads into;
    // not finite for a ray parallel to the plane.
    static PVRTVec3 calculateTrackingPlaneIntersectionPosition(const PVRTMat4& inverseProjection,
                                                               const PVRTMat4& inverseView,
                                                               const TouchRay& ray);
    // The same with the location's cached inverses.
    static PVRTVec3 intersectionPositionForLocation(Location* location, const TouchRay& ray);
    // The tracking locations of a trackable: its own location (instant and object trackables),
    // or the AR object's locations, one per tracked target (image trackables).
    static std::list<Location*> singleLocationHelper(Trackable& trackable);
    static std::list<Location*> multipleLocationHelper(Trackable& trackable);

    void setHitTester(HitTester tester) { hitTester_ = std::move(tester); }

    // For tests and the fuzz target, read under the engine lock.
    size_t queuedEvents() const;
    size_t hitEntries() const;
    const TouchSet& getCurrentTouches() const { return currentTouches; }
    const TouchEvent& getFirstTouch() const { return firstTouch; }
    const TouchEvent& getTwoFingerRayTouch() const { return twoFingerRayTouch; }
    const TouchRay& getSingleTouchRay() const { return singleTouchRay; }
    const TouchRay& getTwoFingerRay() const { return twoFingerRay; }
    const PlaneMap& getDragNdcRayOrigins() const { return dragNdcRayOrigins; }
    const PlaneMap& getDragPlaneIntersections() const { return dragPlaneIntersections; }

private:
    // One trackable kind as the tracking planes see it.
    struct TrackableKind;
    // What one gesture keeps from its begin to its end.
    struct HitLists {
        HitList hitDrawables;
        std::vector<long> arObjectIds;
        void clear() {
            hitDrawables.clear();
            arObjectIds.clear();
        }
    };
    struct GestureFlags {
        bool Drawable::*drawableFlags[3];
        std::atomic<bool> ContextInterface::*contextFlags[3];
    };

    static const TrackableKind* trackableKinds();
    static TouchRay rayThrough(const TouchEvent& touch);
    void updateTouchRaysHelper(const TouchSet& touches);
    void touchesGone(const TouchSet& touches, bool cancelled);
    bool contextFlag(std::atomic<bool> ContextInterface::*flag) const;
    std::list<sdk_render_core::HitOwnerPair> hitOwners(const TouchRay& ray);
    template <class T>
    void queue(std::deque<GestureEvent<T>>& events, bool& open, const TouchRay& ray,
               GestureState state, const T& data);
    void collectHits(const TouchRay& ray, HitLists& lists, const GestureFlags& flags);
    template <class T, class Send>
    void handleGesture(std::deque<GestureEvent<T>>& events, HitLists& lists,
                       const GestureFlags& flags, Send send);

    // Tracking planes.
    void trackingPlaneEvents(const TouchRay& ray, int event);
    void calculateHitDrawableNdcRayOrigins(const DragGestureData& data, const TrackableKind& kind);
    void calculateHitDrawableNdcRayOriginsHelper(Trackable& trackable,
                                                 const std::list<Location*>& locations,
                                                 int kindIndex);
    void updatePlaneIntersectionsHelper(const DragGestureData& data, const TrackableKind& kind);

    QuorvelEngine& engine;
    const CallbackInterface& callbackInterface;
    SceneRenderCore* renderCore;
    ContextInterface* context_;
    HitTester hitTester_;

    TouchSet currentTouches;
    TouchRay singleTouchRay{};
    TouchEvent firstTouch;
    TouchRay twoFingerRay{};
    TouchEvent twoFingerRayTouch;
    std::deque<GestureEvent<DragGestureData>> dragEvents;
    std::deque<GestureEvent<PanGestureData>> panEvents;
    std::deque<GestureEvent<RotationGestureData>> rotationEvents;
    std::deque<GestureEvent<ScaleGestureData>> scaleEvents;
    // Whether each gesture is running as its recogniser last reported it (a begin without its
    // end yet): tells a first begin from a restart.
    bool dragOpen_ = false, panOpen_ = false, rotationOpen_ = false, scaleOpen_ = false;
    RotationGestureRecognizer rotationRecognizer;
    ScaleGestureRecognizer scaleRecognizer;
    PanGestureRecognizer panRecognizer;
    DragGestureRecognizer dragRecognizer;
    HitLists drag_, pan_, rotation_, scale_;
    PlaneMap dragNdcRayOrigins;
    PlaneMap dragPlaneIntersections;
    // For each anchored drawable, the trackable (kind and object id) whose instance gave its
    // anchor: its plane intersections are taken from that trackable's locations alone.
    std::unordered_map<long, std::pair<int, long>> dragAnchorTrackables_;
    int64_t lastMoveTime;
};

}  // namespace norvaso::sdk_core
