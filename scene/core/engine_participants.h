#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "sdk/foundation/matrix4.h"

namespace norvaso::sdk {
class SensorEvent;
}

// The engine reaches the parts built above it (render core, touch handling, the interfaces of
// the scene objects) only through these small bases, which those classes derive from. The
// engine refuses a creation table that lacks one of them, unless the table says it is partial
// (a test's): then a frame step whose participant is absent is skipped.
namespace norvaso::sdk_render_core {
class Core3DEngine;
}  // namespace norvaso::sdk_render_core

namespace norvaso::sdk_core {

class QuorvelEngine;
class QuorvelObject;
class Trackable;

// A 3-float point.
using ScenePoint3 = std::array<float, 3>;
// The click ray: the touch on the near and on the far plane, in normalised device coordinates.
using ClickRay = std::array<ScenePoint3, 2>;

// What the render core tells the engine during its scene rendering.
class SceneRenderObserver {
public:
    virtual ~SceneRenderObserver() = default;
    virtual void renderSceneForEye(int eye) = 0;
    virtual void renderScene() = 0;
};

// The render core as the engine uses it (an adapter over the renderer).
class SceneRenderCore {
public:
    virtual ~SceneRenderCore() = default;
    virtual void addObserver(SceneRenderObserver& observer) = 0;
    virtual void removeObserver(SceneRenderObserver& observer) = 0;
    // Reads and clears the engine's pending touch (getLastScreenTouchLocation) into the ray.
    virtual void calculateClickRay(ClickRay& ray) = 0;
    virtual bool isRadarClickTriggerActive() = 0;
    virtual bool wasRadarClicked(ScenePoint3& a, ScenePoint3& b) = 0;
    virtual void startRender() = 0;
    virtual void renderScene() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void updateGlobalSceneScale(float scale) = 0;
    virtual void setRotate(bool rotate) = 0;
    virtual void cameraFieldOfViewChanged(float degrees) = 0;
    // The scene-wide settings of the world's context (the renderer's culling distance, its
    // distance-based scaling, the global scene scale, which may follow the platform's factor).
    virtual void setCullingDistance(float /*distance*/) {}
    virtual void setDistanceBasedScalingParameters(float /*dbs*/, float /*dCutOffMin*/,
                                                   float /*dCutOffMax*/) {}
    virtual void setGlobalSceneScale(float /*scale*/, bool /*followsPlatform*/) {}
    // Forgets the cached current shader program (so it is bound again).
    virtual void forgetLastUsedProgram() = 0;
    // Projection times camera orientation of the last rendered frame, column-major.
    virtual const sdk::Matrix4& getViewProjectionMatrix() const = 0;
    // The renderer whose managers the drawables create their renderables with; null for a
    // core without one (then no drawable can be created).
    virtual sdk_render_core::Core3DEngine* getCore3DEngine() { return nullptr; }
};

// The touch receptionist's per-frame handling, run during scene rendering.
class SceneTouchHandler {
public:
    virtual ~SceneTouchHandler() = default;
    // The frame's click; the tracking planes are tested only when asked (in stereo, by the
    // eye whose half of the view holds the click).
    virtual void handleTouch(bool testTrackingPlanes) = 0;
    virtual void handleDragGesture() = 0;
    virtual void handlePanGesture() = 0;
    virtual void handleRotationGesture() = 0;
    virtual void handleScaleGesture() = 0;
};

// The environment: receives the camera mirroring and the device's sensor events, and gives
// the device orientation the renderer draws with.
class SceneEnvironment {
public:
    virtual ~SceneEnvironment() = default;
    virtual void setCameraMirrored(bool mirrored) = 0;
    virtual void sensorEvent(const sdk::SensorEvent& /*event*/) {}
    // Column-major; the identity unless the environment knows better.
    virtual sdk::Matrix4 currentOrientationMatrix() { return sdk::Matrix4(); }
};

// Owned parts the engine only keeps alive (model cache, debug interface).
class SceneOwnedPart {
public:
    virtual ~SceneOwnedPart() = default;
};

// Interfaces taking part in the frame, found by their short name in the dispatcher.
class PositionablesUpdater {  // "Positionable"
public:
    virtual ~PositionablesUpdater() = default;
    virtual void updatePositionables() = 0;
};

class AnimatedImageAnimator {  // "AnimatedImageDrawable"
public:
    virtual ~AnimatedImageAnimator() = default;
    virtual void animate(uint64_t elapsedMs) = 0;
};

// One animation as the frame drives it.
class FrameAnimation {
public:
    virtual ~FrameAnimation() = default;
    virtual bool isRunning() = 0;
    // True while the animation goes on.
    virtual bool animate(uint64_t elapsedMs) = 0;
    virtual bool isOnFinishTriggerActive() = 0;
    virtual long getAnimationId() const = 0;
};

class FrameAnimationVisitor {
public:
    virtual ~FrameAnimationVisitor() = default;
    virtual void visit(FrameAnimation& animation) = 0;
};

class FrameAnimations {  // "Animation"
public:
    virtual ~FrameAnimations() = default;
    // Every animation held, in the interface's map order.
    virtual void forEachAnimation(FrameAnimationVisitor& visitor) = 0;
    // The frame's step over every animation held, in the same order: a running one is stepped
    // at the time, and the id of one whose step ended it with its finish trigger set goes into
    // `finished`. This one steps each through the visitor; a holder that knows the kinds it holds
    // may step them by the same rule without the calls through the visitor.
    virtual void stepAnimations(uint64_t elapsedMs, std::vector<long>& finished);
    virtual void onFinish(long id) = 0;
};

// A location as the view-frustum test sees it: its render position.
class FrustumLocation {
public:
    virtual ~FrustumLocation() = default;
    virtual ScenePoint3 getRenderPosition() const = 0;
};

// A geo object as the field-of-vision triggers see it.
class FieldOfVisionObject {
public:
    virtual ~FieldOfVisionObject() = default;
    virtual bool isEnabled() const = 0;
    virtual bool isEnterFieldOfVisionTriggerActive() const = 0;
    virtual bool isExitFieldOfVisionTriggerActive() const = 0;
    virtual bool isInFieldOfVision() const = 0;
    virtual void setInFieldOfVision(bool inside) = 0;
    // engine.insideViewfrustum over the object's locations.
    virtual FrustumLocation* locationInsideViewfrustum(const QuorvelEngine& engine) = 0;
    virtual void enteredFieldOfVision(FrustumLocation* location) = 0;
    virtual void exitedFieldOfVision(FrustumLocation* location) = 0;
};

class FieldOfVisionVisitor {
public:
    virtual ~FieldOfVisionVisitor() = default;
    virtual void visit(FieldOfVisionObject& object) = 0;
};

class FieldOfVisionObjects {  // "GeoObject"
public:
    virtual ~FieldOfVisionObjects() = default;
    virtual void forEachGeoObject(FieldOfVisionVisitor& visitor) = 0;
};

class OrthographicProjections {  // "GeoLocation"
public:
    virtual ~OrthographicProjections() = default;
    virtual void calculateOrthographicProjections() = 0;
};

class FpsCounter {  // "Benchmark"
public:
    virtual ~FpsCounter() = default;
    virtual void countFps() = 0;
};

class ModelLoadCanceller {  // "Model"
public:
    virtual ~ModelLoadCanceller() = default;
    virtual void destroyAll() = 0;
};

class ObjectDestructionListener {  // "Radar"
public:
    virtual ~ObjectDestructionListener() = default;
    virtual void objectDestroyed(const QuorvelObject* object) = 0;
};

// The real-world locations' hold on the location service, which the world's location trigger
// shares: neither lets the service go while the other still needs it.
class LocationServiceUser {  // "Location"
public:
    virtual ~LocationServiceUser() = default;
    virtual bool needsLocationService() const = 0;
};

class TrackerProjectionReceiver {  // "InstantTracker", "ImageTracker", "ObjectTracker"
public:
    virtual ~TrackerProjectionReceiver() = default;
    virtual void setProjectionMatrix(const sdk::Matrix4& projection) = 0;
};

// The live trackables of one kind, by object id ("InstantTrackable", "ObjectTrackable",
// "ImageTrackable"); touch reads them under the engine lock.
class TrackableListing {
public:
    virtual ~TrackableListing() = default;
    virtual std::map<long, Trackable*> getTrackables() const = 0;
};

class JavaScriptApiReloader {  // "Plugin"
public:
    virtual ~JavaScriptApiReloader() = default;
    virtual void reloadJavaScriptAPIs() = 0;
};

}  // namespace norvaso::sdk_core
