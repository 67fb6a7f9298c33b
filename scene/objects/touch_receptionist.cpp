#include "scene/objects/touch_receptionist.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <type_traits>

#include "engine3d/core/scene/node.h"
#include "render/scene/core/core_3d_engine.h"
#include "render/scene/models/renderable_3d_model.h"
#include "render/scene/renderables/renderable.h"
#include "scene/animation_geo/location/location.h"
#include "scene/core/context_interface.h"
#include "scene/core/quorvel_engine.h"
#include "scene/objects/ar_object.h"
#include "scene/objects/drawable.h"
#include "scene/objects/trackable.h"

namespace norvaso::sdk_core {
namespace {

// Moves closer together than one frame at 60 Hz are dropped.
constexpr double kMoveIntervalMs = 16.666666666666668;
// More fingers than any hand has: a flood of touches that never end stops growing here.
constexpr size_t kMaxTouches = 64;

enum PlaneEvent { Click = 0, DragBegan = 1, DragChanged = 2, DragEnded = 3 };

bool finite(const PVRTVec3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Column-major matrix times a column vector.
std::array<float, 4> transform(const PVRTMat4& m, float x, float y, float z, float w) {
    std::array<float, 4> out{};
    for (int i = 0; i < 4; ++i) {
        out[i] = m.f[i] * x + m.f[4 + i] * y + m.f[8 + i] * z + m.f[12 + i] * w;
    }
    return out;
}

void appendUnique(std::vector<long>& ids, long id) {
    for (long existing : ids) {
        if (existing == id) {
            return;
        }
    }
    ids.push_back(id);
}

ARObject* ownerOf(const sdk_render_core::HitOwnerPair& hit) {
    // The AR objects hand the render core themselves as the owners of their instances.
    return static_cast<ARObject*>(const_cast<void*>(hit.owner));
}

Drawable* drawableOf(const sdk_render_core::HitOwnerPair& hit) {
    return static_cast<Drawable*>(hit.drawable);
}

}  // namespace

struct TouchReceptionist::TrackableKind {
    int index;
    TrackableListing* (QuorvelEngine::*listing)() const;
    std::list<Location*> (*locations)(Trackable&);
    float divisor;
    void (CallbackInterface::*events[4])(long, float, float) const;
};

TouchReceptionist::TouchReceptionist(QuorvelEngine& engine,
                                     const CallbackInterface& callbackInterface,
                                     SceneRenderCore* renderCore)
    : engine(engine),
      callbackInterface(callbackInterface),
      renderCore(renderCore),
      context_(dynamic_cast<ContextInterface*>(
          engine.getInterfaceReceptionist().getRuntimeInterface("Context"))),
      lastMoveTime(engine.getClock().nowNanoseconds()) {
    rotationRecognizer.addListener(*this);
    scaleRecognizer.addListener(*this);
    panRecognizer.addListener(*this);
    dragRecognizer.addListener(*this);
}

TouchReceptionist::~TouchReceptionist() = default;

TouchReceptionist::TouchRay TouchReceptionist::rayThrough(const TouchEvent& touch) {
    TouchRay ray;
    sdk_render_core::Core3DEngine::calculateClickRay(PVRTVec2(touch.x, touch.y), ray);
    return ray;
}

bool TouchReceptionist::contextFlag(std::atomic<bool> ContextInterface::*flag) const {
    return context_ != nullptr && (context_->*flag).load();
}

// Entry points.

void TouchReceptionist::touchesBegan(const TouchSet& touches) {
    if (touches.empty()) {
        return;
    }
    EngineLockGuard guard(engine);
    const size_t n = currentTouches.size();
    if (n + touches.size() > kMaxTouches) {
        return;
    }
    if (n == 0) {
        firstTouch = *touches.begin();
        singleTouchRay = rayThrough(firstTouch);
        if (touches.size() >= 2) {
            twoFingerRayTouch = firstTouch;
            twoFingerRay = singleTouchRay;
        }
    }
    if (n == 1) {
        twoFingerRayTouch = *currentTouches.begin();
        twoFingerRay = rayThrough(twoFingerRayTouch);
    }
    const bool started = n <= 1 && n + touches.size() >= 2 &&
                         contextFlag(&ContextInterface::on2FingerGestureStartedTriggerActive);
    currentTouches.insert(touches.begin(), touches.end());
    rotationRecognizer.touchesBegan(touches);
    scaleRecognizer.touchesBegan(touches);
    panRecognizer.touchesBegan(touches);
    dragRecognizer.touchesBegan(touches);
    // Sent last: the call out releases the engine lock, and the state is whole by then.
    if (started) {
        callbackInterface.CallContext_On2FingerGesturesStarted();
    }
}

void TouchReceptionist::touchesMoved(const TouchSet& touches) {
    EngineLockGuard guard(engine);
    const int64_t now = engine.getClock().nowNanoseconds();
    if (static_cast<double>(now - lastMoveTime) / 1000000.0 < kMoveIntervalMs) {
        return;
    }
    lastMoveTime = now;
    for (const TouchEvent& touch : touches) {
        const auto found = currentTouches.find(touch);
        if (found != currentTouches.end()) {
            currentTouches.erase(found);
        } else if (currentTouches.size() >= kMaxTouches) {
            continue;
        }
        currentTouches.insert(touch);
    }
    updateTouchRaysHelper(touches);
    rotationRecognizer.touchesMoved(currentTouches);
    scaleRecognizer.touchesMoved(currentTouches);
    panRecognizer.touchesMoved(currentTouches);
    dragRecognizer.touchesMoved(currentTouches);
}

void TouchReceptionist::touchesEnded(const TouchSet& touches) {
    touchesGone(touches, false);
}

void TouchReceptionist::touchesCancelled(const TouchSet& touches) {
    touchesGone(touches, true);
}

void TouchReceptionist::touchesGone(const TouchSet& touches, bool cancelled) {
    EngineLockGuard guard(engine);
    updateTouchRaysHelper(touches);
    const size_t current = currentTouches.size();
    const bool ended = current >= 2 && current >= touches.size() &&
                       current - touches.size() <= 1 &&
                       contextFlag(&ContextInterface::on2FingerGestureEndedTriggerActive);
    if (cancelled) {
        rotationRecognizer.touchesCancelled(touches);
        scaleRecognizer.touchesCancelled(touches);
        panRecognizer.touchesCancelled(touches);
        dragRecognizer.touchesCancelled(touches);
    } else {
        rotationRecognizer.touchesEnded(touches);
        scaleRecognizer.touchesEnded(touches);
        panRecognizer.touchesEnded(touches);
        dragRecognizer.touchesEnded(touches);
    }
    for (const TouchEvent& touch : touches) {
        currentTouches.erase(touch);
    }
    if (ended) {
        callbackInterface.CallContext_On2FingerGesturesEnded();
    }
}

void TouchReceptionist::updateTouchRaysHelper(const TouchSet& touches) {
    const auto first = touches.find(firstTouch);
    if (first != touches.end()) {
        singleTouchRay = rayThrough(*first);
    }
    const auto second = touches.find(twoFingerRayTouch);
    if (second != touches.end()) {
        twoFingerRay = rayThrough(*second);
    }
}

// Reports of the recognisers.

template <class T>
void TouchReceptionist::queue(std::deque<GestureEvent<T>>& events, bool& open, const TouchRay& ray,
                              GestureState state, const T& data) {
    const bool restart = state == GestureState::Began && open;
    if (state == GestureState::Began) {
        open = true;
    } else if (state == GestureState::Ended) {
        open = false;
    }
    if (currentTouches.empty()) {
        return;
    }
    GestureEvent<T> event{ray, state, data, restart};
    if (events.size() >= kMaxQueuedEvents) {
        // A first begin or an end is what the page pairs its handlers by: those are never
        // dropped. A change (or a restart) after a change takes its place: the page hears the
        // newest value.
        const bool pairing = state != GestureState::Changed && !restart;
        if (!pairing && events.back().state == GestureState::Changed) {
            events.back() = event;
            return;
        }
        // Else the oldest change (or restart) makes room; with only begins and ends left, a
        // change waits for the next one, and a begin or an end takes the place of the oldest
        // whole gesture (the page then hears neither its begin nor its end).
        const auto droppable = std::find_if(events.begin(), events.end(), [](const auto& e) {
            return e.state == GestureState::Changed || e.restart;
        });
        if (droppable != events.end()) {
            events.erase(droppable);
        } else if (!pairing) {
            return;
        } else {
            const auto begin = std::find_if(events.begin(), events.end(), [](const auto& e) {
                return e.state == GestureState::Began;
            });
            const auto end = std::find_if(begin, events.end(), [](const auto& e) {
                return e.state == GestureState::Ended;
            });
            if (end == events.end()) {
                return;
            }
            events.erase(begin, end + 1);
        }
    }
    events.push_back(event);
}

void TouchReceptionist::onBegin(const RotationGestureData& data) {
    queue(rotationEvents, rotationOpen_, twoFingerRay, GestureState::Began, data);
}
void TouchReceptionist::onChange(const RotationGestureData& data) {
    queue(rotationEvents, rotationOpen_, twoFingerRay, GestureState::Changed, data);
}
void TouchReceptionist::onEnd(const RotationGestureData& data) {
    queue(rotationEvents, rotationOpen_, twoFingerRay, GestureState::Ended, data);
}
void TouchReceptionist::onBegin(const DragGestureData& data) {
    queue(dragEvents, dragOpen_, singleTouchRay, GestureState::Began, data);
}
void TouchReceptionist::onChange(const DragGestureData& data) {
    queue(dragEvents, dragOpen_, singleTouchRay, GestureState::Changed, data);
}
void TouchReceptionist::onEnd(const DragGestureData& data) {
    queue(dragEvents, dragOpen_, singleTouchRay, GestureState::Ended, data);
}
void TouchReceptionist::onBegin(const PanGestureData& data) {
    queue(panEvents, panOpen_, twoFingerRay, GestureState::Began, data);
}
void TouchReceptionist::onChange(const PanGestureData& data) {
    queue(panEvents, panOpen_, twoFingerRay, GestureState::Changed, data);
}
void TouchReceptionist::onEnd(const PanGestureData& data) {
    queue(panEvents, panOpen_, twoFingerRay, GestureState::Ended, data);
}
void TouchReceptionist::onBegin(const ScaleGestureData& data) {
    queue(scaleEvents, scaleOpen_, twoFingerRay, GestureState::Began, data);
}
void TouchReceptionist::onChange(const ScaleGestureData& data) {
    queue(scaleEvents, scaleOpen_, twoFingerRay, GestureState::Changed, data);
}
void TouchReceptionist::onEnd(const ScaleGestureData& data) {
    queue(scaleEvents, scaleOpen_, twoFingerRay, GestureState::Ended, data);
}

// Frame steps.

std::list<sdk_render_core::HitOwnerPair> TouchReceptionist::hitOwners(const TouchRay& ray) {
    // A touch outside the view (or no number at all) can hit nothing that is drawn; the
    // picker is never asked with such a point.
    for (const PVRTVec3& point : ray) {
        if (!(point.x >= -1.0f && point.x <= 1.0f && point.y >= -1.0f && point.y <= 1.0f)) {
            return {};
        }
    }
    if (hitTester_) {
        return hitTester_(ray[0], ray[1]);
    }
    sdk_render_core::Core3DEngine* core = renderCore != nullptr ? renderCore->getCore3DEngine()
                                                                : nullptr;
    if (core == nullptr) {
        return {};
    }
    return core->getHitOwners(ray[0], ray[1]);
}

void TouchReceptionist::collectHits(const TouchRay& ray, HitLists& lists,
                                    const GestureFlags& flags) {
    for (const sdk_render_core::HitOwnerPair& hit : hitOwners(ray)) {
        ARObject* owner = ownerOf(hit);
        Drawable* drawable = drawableOf(hit);
        if (owner != nullptr && drawable != nullptr && drawable->isEnabled() &&
            (drawable->*flags.drawableFlags[0] || drawable->*flags.drawableFlags[1] ||
             drawable->*flags.drawableFlags[2]) &&
            lists.hitDrawables.size() < kMaxHitEntries) {
            // A restart (a further finger) hit-tests again: what the gesture lists already is
            // listed once, or the page would run its handlers once per listing.
            sdk_render_core::HitDrawables entry{drawable->getId(), owner->getId(), hit.partNames};
            const auto same = [&entry](const sdk_render_core::HitDrawables& listed) {
                return listed.drawableId == entry.drawableId &&
                       listed.arObjectId == entry.arObjectId &&
                       listed.partNames == entry.partNames;
            };
            if (std::none_of(lists.hitDrawables.begin(), lists.hitDrawables.end(), same)) {
                lists.hitDrawables.push_back(std::move(entry));
            }
        }
        if (owner != nullptr && owner->isEnabled() && lists.arObjectIds.size() < kMaxHitEntries) {
            appendUnique(lists.arObjectIds, static_cast<long>(owner->getId()));
        }
    }
}

template <class T, class Send>
void TouchReceptionist::handleGesture(std::deque<GestureEvent<T>>& events, HitLists& lists,
                                      const GestureFlags& flags, Send send) {
    constexpr bool isDrag = std::is_same_v<T, DragGestureData>;
    const TrackableKind* kinds = trackableKinds();
    while (!events.empty()) {
        const GestureEvent<T> event = events.front();
        events.pop_front();
        const int phase = static_cast<int>(event.state);
        if (phase < 0 || phase > 2) {
            continue;
        }
        if (event.state == GestureState::Began) {
            if (!event.restart) {
                // A new gesture starts from nothing, whatever an earlier one left.
                lists.clear();
                if constexpr (isDrag) {
                    dragNdcRayOrigins.clear();
                    dragPlaneIntersections.clear();
                    dragAnchorTrackables_.clear();
                }
            }
            collectHits(event.ray, lists, flags);
            if constexpr (isDrag) {
                for (int k = 0; k < 3; ++k) {
                    calculateHitDrawableNdcRayOrigins(event.data, kinds[k]);
                }
            }
        } else if constexpr (isDrag) {
            for (int k = 0; k < 3; ++k) {
                updatePlaneIntersectionsHelper(event.data, kinds[k]);
            }
        }
        if (!lists.hitDrawables.empty() || !lists.arObjectIds.empty() ||
            contextFlag(flags.contextFlags[phase])) {
            send(event.state, lists, event.data);
        }
        if (event.state == GestureState::Ended) {
            lists.clear();
            if constexpr (isDrag) {
                dragNdcRayOrigins.clear();
                dragPlaneIntersections.clear();
                dragAnchorTrackables_.clear();
            }
        }
        if constexpr (isDrag) {
            trackingPlaneEvents(event.ray, DragBegan + phase);
        }
    }
}

void TouchReceptionist::handleDragGesture() {
    static const GestureFlags flags{
        {&Drawable::onDragBeganTriggerActive, &Drawable::onDragChangedTriggerActive,
         &Drawable::onDragEndedTriggerActive},
        {&ContextInterface::onDragBeganTriggerActive, &ContextInterface::onDragChangedTriggerActive,
         &ContextInterface::onDragEndedTriggerActive}};
    handleGesture(dragEvents, drag_, flags,
                  [this](GestureState state, const HitLists& lists, const DragGestureData& data) {
                      auto call = state == GestureState::Began
                                      ? &CallbackInterface::CallPlatform_OnDragBegan
                                  : state == GestureState::Changed
                                      ? &CallbackInterface::CallPlatform_OnDragChanged
                                      : &CallbackInterface::CallPlatform_OnDragEnded;
                      // The text is written before the call out releases the lock.
                      (callbackInterface.*call)(lists.hitDrawables, lists.arObjectIds,
                                                dragPlaneIntersections, data.translationX,
                                                data.translationY);
                  });
}

void TouchReceptionist::handlePanGesture() {
    static const GestureFlags flags{
        {&Drawable::onPanBeganTriggerActive, &Drawable::onPanChangedTriggerActive,
         &Drawable::onPanEndedTriggerActive},
        {&ContextInterface::onPanBeganTriggerActive, &ContextInterface::onPanChangedTriggerActive,
         &ContextInterface::onPanEndedTriggerActive}};
    handleGesture(panEvents, pan_, flags,
                  [this](GestureState state, const HitLists& lists, const PanGestureData& data) {
                      auto call = state == GestureState::Began
                                      ? &CallbackInterface::CallPlatform_OnPanBegan
                                  : state == GestureState::Changed
                                      ? &CallbackInterface::CallPlatform_OnPanChanged
                                      : &CallbackInterface::CallPlatform_OnPanEnded;
                      (callbackInterface.*call)(lists.hitDrawables, lists.arObjectIds,
                                                data.translationX, data.translationY);
                  });
}

void TouchReceptionist::handleRotationGesture() {
    static const GestureFlags flags{
        {&Drawable::onRotationBeganTriggerActive, &Drawable::onRotationChangedTriggerActive,
         &Drawable::onRotationEndedTriggerActive},
        {&ContextInterface::onRotationBeganTriggerActive,
         &ContextInterface::onRotationChangedTriggerActive,
         &ContextInterface::onRotationEndedTriggerActive}};
    handleGesture(rotationEvents, rotation_, flags,
                  [this](GestureState state, const HitLists& lists,
                         const RotationGestureData& data) {
                      auto call = state == GestureState::Began
                                      ? &CallbackInterface::CallPlatform_OnRotationBegan
                                  : state == GestureState::Changed
                                      ? &CallbackInterface::CallPlatform_OnRotationChanged
                                      : &CallbackInterface::CallPlatform_OnRotationEnded;
                      (callbackInterface.*call)(lists.hitDrawables, lists.arObjectIds, data.angle);
                  });
}

void TouchReceptionist::handleScaleGesture() {
    static const GestureFlags flags{
        {&Drawable::onScaleBeganTriggerActive, &Drawable::onScaleChangedTriggerActive,
         &Drawable::onScaleEndedTriggerActive},
        {&ContextInterface::onScaleBeganTriggerActive,
         &ContextInterface::onScaleChangedTriggerActive,
         &ContextInterface::onScaleEndedTriggerActive}};
    handleGesture(scaleEvents, scale_, flags,
                  [this](GestureState state, const HitLists& lists, const ScaleGestureData& data) {
                      auto call = state == GestureState::Began
                                      ? &CallbackInterface::CallPlatform_OnScaleBegan
                                  : state == GestureState::Changed
                                      ? &CallbackInterface::CallPlatform_OnScaleChanged
                                      : &CallbackInterface::CallPlatform_OnScaleEnded;
                      (callbackInterface.*call)(lists.hitDrawables, lists.arObjectIds, data.scale);
                  });
}

void TouchReceptionist::handleTouch(bool testTrackingPlanes) {
    float x = 0.0f;
    float y = 0.0f;
    if (!engine.getFrameClick(x, y)) {
        return;
    }
    const ClickRay& click = engine.getClickRay();
    const TouchRay ray{PVRTVec3(click[0][0], click[0][1], click[0][2]),
                       PVRTVec3(click[1][0], click[1][1], click[1][2])};
    HitList hitDrawables;
    std::vector<long> arObjectIds;
    std::vector<std::tuple<long, float, float>> clicks;
    for (const sdk_render_core::HitOwnerPair& hit : hitOwners(ray)) {
        ARObject* owner = ownerOf(hit);
        Drawable* drawable = drawableOf(hit);
        if (drawable != nullptr && drawable->handlesClick()) {
            clicks.emplace_back(static_cast<long>(drawable->getId()), hit.u, hit.v);
        }
        if (owner != nullptr && drawable != nullptr && drawable->onClickTriggerActive &&
            drawable->isEnabled()) {
            hitDrawables.push_back({drawable->getId(), owner->getId(), hit.partNames});
        }
        if (owner != nullptr && owner->onClickTriggerActive && owner->isEnabled()) {
            appendUnique(arObjectIds, static_cast<long>(owner->getId()));
        }
    }
    // A drawable's own click may call out and release the engine lock: each one is looked up
    // again by id, after the hits were read.
    for (const auto& [id, u, v] : clicks) {
        if (auto* drawable = dynamic_cast<Drawable*>(engine.getObject(id))) {
            drawable->clicked(u, v);
        }
    }
    if (!hitDrawables.empty() || !arObjectIds.empty() ||
        contextFlag(&ContextInterface::onScreenClickTriggerActive)) {
        const sdk::Size<int> size = engine.getSurfaceSize();
        callbackInterface.CallPlatform_OnClick(
            hitDrawables, arObjectIds,
            PVRTVec2(x * static_cast<float>(size.width), y * static_cast<float>(size.height)));
    }
    if (testTrackingPlanes) {
        trackingPlaneEvents(ray, Click);
    }
}

size_t TouchReceptionist::queuedEvents() const {
    return dragEvents.size() + panEvents.size() + rotationEvents.size() + scaleEvents.size();
}

size_t TouchReceptionist::hitEntries() const {
    size_t n = 0;
    for (const HitLists* lists : {&drag_, &pan_, &rotation_, &scale_}) {
        n += lists->hitDrawables.size() + lists->arObjectIds.size();
    }
    return n;
}

// Tracking planes.

namespace {

// One ray point taken back through the inverse projection (divided by its fourth component)
// and the inverse view (fourth component dropped). The vector path does the same operations in
// the same order per component as the plain one, so both give the same bits.
PVRTVec3 unproject(const PVRTMat4& inverseProjection, const PVRTMat4& inverseView,
                   const PVRTVec3& q) {
#if defined(__SSE2__)
    const float* a = inverseProjection.f;
    __m128 e = _mm_mul_ps(_mm_loadu_ps(a), _mm_set1_ps(q.x));
    e = _mm_add_ps(e, _mm_mul_ps(_mm_loadu_ps(a + 4), _mm_set1_ps(q.y)));
    e = _mm_add_ps(e, _mm_mul_ps(_mm_loadu_ps(a + 8), _mm_set1_ps(q.z)));
    e = _mm_add_ps(e, _mm_mul_ps(_mm_loadu_ps(a + 12), _mm_set1_ps(1.0f)));
    e = _mm_div_ps(e, _mm_shuffle_ps(e, e, _MM_SHUFFLE(3, 3, 3, 3)));
    alignas(16) float h[4];
    _mm_store_ps(h, e);
    const float* b = inverseView.f;
    __m128 p = _mm_mul_ps(_mm_loadu_ps(b), _mm_set1_ps(h[0]));
    p = _mm_add_ps(p, _mm_mul_ps(_mm_loadu_ps(b + 4), _mm_set1_ps(h[1])));
    p = _mm_add_ps(p, _mm_mul_ps(_mm_loadu_ps(b + 8), _mm_set1_ps(h[2])));
    p = _mm_add_ps(p, _mm_mul_ps(_mm_loadu_ps(b + 12), _mm_set1_ps(h[3])));
    alignas(16) float out[4];
    _mm_store_ps(out, p);
    return PVRTVec3(out[0], out[1], out[2]);
#else
    std::array<float, 4> e = transform(inverseProjection, q.x, q.y, q.z, 1.0f);
    const float w = e[3];
    for (float& c : e) {
        c /= w;
    }
    const std::array<float, 4> p = transform(inverseView, e[0], e[1], e[2], e[3]);
    return PVRTVec3(p[0], p[1], p[2]);
#endif
}

}  // namespace

PVRTVec3 TouchReceptionist::calculateTrackingPlaneIntersectionPosition(
    const PVRTMat4& inverseProjection, const PVRTMat4& inverseView, const TouchRay& ray) {
    const PVRTVec3 p0 = unproject(inverseProjection, inverseView, ray[0]);
    const PVRTVec3 p1 = unproject(inverseProjection, inverseView, ray[1]);
    // The plane (0, 0, 1, 0): t = -(n . p0 + d) / (n . (p1 - p0)).
    const float t = -p0.z / (p1.z - p0.z);
    return PVRTVec3(p0.x + t * (p1.x - p0.x), p0.y + t * (p1.y - p0.y), p0.z + t * (p1.z - p0.z));
}

PVRTVec3 TouchReceptionist::intersectionPositionForLocation(Location* location,
                                                            const TouchRay& ray) {
    const PVRTMat4& inverseProjection = location->getInverseProjectionMatrix();
    const PVRTMat4& inverseView = location->getInverseViewMatrix();
    return calculateTrackingPlaneIntersectionPosition(inverseProjection, inverseView, ray);
}

std::list<Location*> TouchReceptionist::singleLocationHelper(Trackable& trackable) {
    Location* location = trackable.getTrackedLocation();
    return location != nullptr ? std::list<Location*>{location} : std::list<Location*>{};
}

std::list<Location*> TouchReceptionist::multipleLocationHelper(Trackable& trackable) {
    return trackable.getLocations();
}

const TouchReceptionist::TrackableKind* TouchReceptionist::trackableKinds() {
    using C = CallbackInterface;
    static const TouchReceptionist::TrackableKind kinds[3] = {
        {0, &QuorvelEngine::getInstantTrackableInterface, &TouchReceptionist::singleLocationHelper,
         1.0f,
         {&C::CallInstantTrackable_OnTrackingPlaneClick,
          &C::CallInstantTrackable_OnTrackingPlaneDragBegan,
          &C::CallInstantTrackable_OnTrackingPlaneDragChanged,
          &C::CallInstantTrackable_OnTrackingPlaneDragEnded}},
        {1, &QuorvelEngine::getObjectTrackableInterface, &TouchReceptionist::singleLocationHelper,
         1.0f,
         {&C::CallObjectTrackable_OnTrackingPlaneClick,
          &C::CallObjectTrackable_OnTrackingPlaneDragBegan,
          &C::CallObjectTrackable_OnTrackingPlaneDragChanged,
          &C::CallObjectTrackable_OnTrackingPlaneDragEnded}},
        {2, &QuorvelEngine::getImageTrackableInterface, &TouchReceptionist::multipleLocationHelper,
         320.0f,
         {&C::CallImageTrackable_OnTrackingPlaneClick,
          &C::CallImageTrackable_OnTrackingPlaneDragBegan,
          &C::CallImageTrackable_OnTrackingPlaneDragChanged,
          &C::CallImageTrackable_OnTrackingPlaneDragEnded}},
    };
    return kinds;
}

void TouchReceptionist::trackingPlaneEvents(const TouchRay& ray, int event) {
    static bool Trackable::*const flags[4] = {
        &Trackable::onTrackingPlaneClickTriggerActive,
        &Trackable::onTrackingPlaneDragBeganTriggerActive,
        &Trackable::onTrackingPlaneDragChangedTriggerActive,
        &Trackable::onTrackingPlaneDragEndedTriggerActive};
    struct Event {
        void (CallbackInterface::*call)(long, float, float) const;
        long id;
        float x, y;
    };
    // Computed first and sent after: a call out may release the engine lock, and the
    // trackables may change meanwhile.
    std::vector<Event> events;
    const TrackableKind* kinds = trackableKinds();
    for (int k = 0; k < 3; ++k) {
        const TrackableKind& kind = kinds[k];
        TrackableListing* listing = (engine.*kind.listing)();
        if (listing == nullptr) {
            continue;
        }
        for (const auto& entry : listing->getTrackables()) {
            Trackable* trackable = entry.second;
            if (trackable == nullptr || !trackable->isVisible() || !(trackable->*flags[event])) {
                continue;
            }
            for (Location* location : kind.locations(*trackable)) {
                if (location == nullptr) {
                    continue;
                }
                const PVRTVec3 p = intersectionPositionForLocation(location, ray);
                // A ray parallel to the plane meets it nowhere: nothing to report.
                if (!finite(p)) {
                    continue;
                }
                events.push_back({kind.events[event], static_cast<long>(trackable->getId()), p.x,
                                  p.y});
            }
        }
    }
    for (const Event& e : events) {
        (callbackInterface.*e.call)(e.id, e.x, e.y);
    }
}

void TouchReceptionist::calculateHitDrawableNdcRayOrigins(const DragGestureData& data,
                                                          const TrackableKind& kind) {
    TrackableListing* listing = (engine.*kind.listing)();
    if (listing == nullptr) {
        return;
    }
    for (const auto& entry : listing->getTrackables()) {
        if (entry.second != nullptr) {
            calculateHitDrawableNdcRayOriginsHelper(*entry.second, kind.locations(*entry.second),
                                                    kind.index);
        }
    }
    updatePlaneIntersectionsHelper(data, kind);
}

void TouchReceptionist::calculateHitDrawableNdcRayOriginsHelper(
    Trackable& trackable, const std::list<Location*>& locations, int kindIndex) {
    const ARObject::InstanceMap& instancesByLocation = trackable.getRenderableInstances();
    if (instancesByLocation.empty()) {
        return;
    }
    // The instances of the first tracking location that has any; the map's first entry else.
    const ARObject::InstanceList* instances = nullptr;
    for (Location* location : locations) {
        if (location == nullptr) continue;
        const auto found = instancesByLocation.find(static_cast<long>(location->getId()));
        if (found != instancesByLocation.end()) {
            instances = &found->second;
            break;
        }
    }
    if (instances == nullptr) {
        instances = &instancesByLocation.begin()->second;
    }
    for (const sdk_render_core::HitDrawables& hit : drag_.hitDrawables) {
        auto* drawable = dynamic_cast<Drawable*>(engine.getObject(static_cast<long>(hit.drawableId)));
        if (drawable == nullptr) {
            continue;
        }
        for (sdk_render_core::RenderableInstance* instance : *instances) {
            if (instance == nullptr || instance->getRenderable() == nullptr ||
                instance->getRenderable()->owner != static_cast<void*>(drawable)) {
                continue;
            }
            PVRTVec3 anchor;
            if (auto* model = dynamic_cast<sdk_render_core::Renderable3dModelInstance*>(instance)) {
                const gameplay::Node* root = model->getNode();
                const gameplay::Node* child = root != nullptr ? root->getFirstChild() : nullptr;
                const gameplay::Node* grandchild =
                    child != nullptr ? child->getFirstChild() : nullptr;
                if (grandchild == nullptr) {
                    return;
                }
                gameplay::Matrix placed;
                gameplay::Matrix::multiply(child->getMatrix(), grandchild->getMatrix(), &placed);
                anchor = PVRTVec3(placed.m[12], placed.m[13], placed.m[14]);
            } else {
                const PVRTMat4& billboard = instance->modelMatrix;
                anchor = PVRTVec3(billboard.f[12], billboard.f[13], billboard.f[14]);
            }
            for (Location* location : locations) {
                if (location == nullptr) continue;
                const PVRTMat4 m = location->getProjectionMatrix() * location->getViewMatrix();
                const std::array<float, 4> c = transform(m, anchor.x, anchor.y, anchor.z, 1.0f);
                dragNdcRayOrigins[static_cast<long>(hit.drawableId)] = {c[0] / c[3], c[1] / c[3]};
                dragAnchorTrackables_[static_cast<long>(hit.drawableId)] = {
                    kindIndex, static_cast<long>(trackable.getId())};
            }
        }
    }
}

void TouchReceptionist::updatePlaneIntersectionsHelper(const DragGestureData& data,
                                                       const TrackableKind& kind) {
    TrackableListing* listing = (engine.*kind.listing)();
    if (listing == nullptr || dragNdcRayOrigins.empty()) {
        return;
    }
    for (const auto& entry : listing->getTrackables()) {
        Trackable* trackable = entry.second;
        if (trackable == nullptr) {
            continue;
        }
        const std::pair<int, long> self{kind.index, static_cast<long>(trackable->getId())};
        const std::list<Location*> locations = kind.locations(*trackable);
        for (const auto& [id, origin] : dragNdcRayOrigins) {
            // Only the trackable that holds the drawable places it on its plane.
            const auto anchoredBy = dragAnchorTrackables_.find(id);
            if (anchoredBy == dragAnchorTrackables_.end() || anchoredBy->second != self) {
                continue;
            }
            // A translation in view fractions (y downwards) is twice that in device
            // coordinates (y upwards).
            const float nx = origin.first + 2.0f * data.translationX;
            const float ny = origin.second - 2.0f * data.translationY;
            const TouchRay ray{PVRTVec3(nx, ny, -1.0f), PVRTVec3(nx, ny, 1.0f)};
            for (Location* location : locations) {
                if (location == nullptr) continue;
                const PVRTVec3 p = intersectionPositionForLocation(location, ray);
                if (finite(p)) {
                    dragPlaneIntersections[id] = {p.x / kind.divisor, p.y / kind.divisor};
                } else {
                    dragPlaneIntersections.erase(id);
                }
            }
        }
    }
}

}  // namespace norvaso::sdk_core
