#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scene/core/callback_interface.h"
#include "scene/core/engine_lock.h"
#include "scene/core/engine_participants.h"
#include "scene/core/event_queue.h"
#include "scene/core/interface_receptionist.h"
#include "scene/core/queued_creations.h"
#include "scene/core/quorvel_object.h"
#include "scene/core/scene_budgets.h"
#include "scene/core/scene_clock.h"
#include "sdk/foundation/camera_frame.h"
#include "sdk/foundation/matrix4.h"
#include "sdk/foundation/resource_manager.h"
#include "sdk/foundation/resource_manager_worker.h"
#include "sdk/foundation/value_types.h"
#include "sdk/runtime/hardware_configuration.h"
#include "sdk/runtime/service_manager.h"
#include "sdk/runtime/service_manager_worker.h"
#include "render/scene/core/core_3d_engine_host.h"

namespace norvaso::sdk {
class NorvasoPlatformComponent;
class PluginManager;
class NorvasoUniversalSDK;
}  // namespace norvaso::sdk

namespace norvaso::sdk_core {

class Quorvel;

// What the engine is built from: the platform's objects, the workers of its own service and
// resource managers, and how to make the parts it owns. A part without a factory is absent and
// the steps that would call it are skipped.
struct QuorvelEngineSetup {
    std::shared_ptr<sdk::NorvasoPlatformComponent> platformComponent;  // may be null
    sdk::NorvasoUniversalSDK* universalSDK = nullptr;                  // may be null
    // The plug-in manager the plug-in interfaces observe; the SDK object's when null.
    sdk::PluginManager* pluginManager = nullptr;
    const sdk::TrackerManager* trackerManager = nullptr;
    const universal_sdk::ServiceManagerWorker* serviceWorker = nullptr;  // required
    universal_sdk::ResourceManagerWorker* resourceWorker = nullptr;      // required
    std::string hardwareIdentifier;
    InterfaceCreationTable creationTable;
    // The engine refuses, at construction, a table without a row for every interface it calls
    // in its frame and its life cycle (a missing or misspelt row would silently skip a step).
    // A table of only some interfaces, on purpose (a test of a few), sets this: the steps of the
    // absent ones are then skipped.
    bool partialCreationTable = false;
    // Required: receives every call out of the engine; must outlive it.
    IPlatformCallbacks* platformCallbacks = nullptr;
    // Hands the engine's callback interface to the service worker, so that the services it
    // makes later can reach the platform.
    std::function<void(const CallbackInterface*)> setServiceWorkerCallbackInterface;
    std::function<std::unique_ptr<SceneOwnedPart>(QuorvelEngine&)> createModelCache;
    std::function<std::unique_ptr<SceneRenderCore>(Quorvel&, QuorvelEngine&)> createRenderCore;
    std::function<std::unique_ptr<SceneTouchHandler>(QuorvelEngine&, const CallbackInterface&,
                                                     SceneRenderCore*)>
        createTouchReceptionist;
    std::function<std::unique_ptr<SceneOwnedPart>(QuorvelEngine&)> createDebugInterface;
    std::function<std::unique_ptr<SceneEnvironment>(QuorvelEngine&, SceneRenderCore*)>
        createEnvironment;
    // The steady clock when null.
    std::shared_ptr<const SceneClock> clock;
    // What the world may make, hold and queue.
    SceneBudgetSettings budgets;
};

// The scene engine: the registry of the scene objects by script id, the engine lock, the
// deferred-call queue, the frame loop, pause and resume, the interface orientation and the
// camera mirroring; it owns the dispatcher, the render core and its services.
//
// Threads: the render thread runs the frame loop, the bridge thread the requests, platform
// threads the touches, mirroring and camera handlers. Whatever reads or changes scene objects
// holds the engine lock (through EngineLockGuard).
class QuorvelEngine : public SceneRenderObserver, public sdk_render_core::Core3DEngineHost {
public:
    using ObjectRegistry = std::unordered_map<long, QuorvelObject*>;

    QuorvelEngine(Quorvel& application, QuorvelEngineSetup setup);
    ~QuorvelEngine() override;
    QuorvelEngine(const QuorvelEngine&) = delete;
    QuorvelEngine& operator=(const QuorvelEngine&) = delete;

    int lockEngine() { return lock_.lock(); }
    // Takes back the levels a gap gave up (EngineLock::relock).
    void relockEngine() { lock_.relock(); }
    // One level given up for a call out of the engine, and taken back (EngineLock).
    bool unlockEngineForCallOut() { return lock_.unlockForCallOut(); }
    void relockEngineAfterCallOut() { lock_.relockAfterCallOut(); }
    // Takes the engine lock only when that needs no waiting.
    bool tryLockEngine() { return lock_.tryLock(); }
    // False, changing nothing, when the calling thread does not hold the lock.
    bool unlockEngine() { return lock_.unlock(); }
    // For tests: how often the holder has taken the engine lock (0 when free).
    int lockDepthForTesting() const { return lock_.depth(); }
    // How often the calling thread holds the engine lock (0 when another thread or none does).
    int lockDepthOfCurrentThread() const { return lock_.heldByCurrentThread() ? lock_.depth() : 0; }

    // Sets the object's id; the registry keeps an object already registered under that id.
    void registerObject(long id, QuorvelObject* object);
    QuorvelObject* getObject(long id) const;
    // Unregisters (when the registry holds this object under its id) and deletes. Null: nothing.
    void deleteObject(QuorvelObject* object);
    // Tells every registered object that holds it (every one, unless a run of destroys with
    // nothing else between them lets the engine know the holders), then the radar, then has the
    // owner interface delete it.
    void destroyObject(QuorvelObject* object);
    // Something other than a single destroy is about to run in the engine (a request, a
    // creation): it may hand out references, so what the engine knows of who holds what goes
    // stale. Any thread.
    void noteHoldingsMayChange() { holdingsChanges_.fetch_add(1, std::memory_order_relaxed); }
    // The world's destroy of an id. While a creation of that id waits on the event queue (or
    // is running in the drain), the destroy follows the last such creation, in the same drain;
    // otherwise the registered object, if any, is destroyed now. Takes the engine lock.
    void destroyObjectWithId(long id);
    // Also has every creation still waiting on the event queue followed by its destroy.
    void destroyAll();
    // Queues a creation of the object the world calls `id` (the request's id as the creation
    // reads it), noted until it has run so that destroyObjectWithId finds it. Without an id
    // (one the creation refuses) it is queued like any call. Any thread.
    void enqueueCreation(std::optional<int64_t> id, EventQueue::QueueEvent creation);
    uint32_t objectCount() const { return static_cast<uint32_t>(registry_.size()); }
    const ObjectRegistry& getRegistry() const { return registry_; }
    long createUniqueInternalLocationId() { return nextInternalLocationId_.fetch_add(1); }

    const std::shared_ptr<sdk::NorvasoPlatformComponent>& getPlatformComponent() const {
        return platformComponent_;
    }
    sdk::NorvasoUniversalSDK* getUniversalSDK() const { return universalSDK_; }
    // Null without a manager and without an SDK object.
    sdk::PluginManager* getPluginManager() const;
    universal_sdk::ServiceManager& getServiceManager() override { return serviceManager_; }
    universal_sdk::ResourceManager& getResourceManager() { return resourceManager_; }
    InterfaceReceptionist& getInterfaceReceptionist() { return *receptionist_; }
    EventQueue& getEventQueue() { return eventQueue_; }
    universal_sdk::HardwareConfiguration& getHardwareConfiguration() override {
        return hardwareConfiguration_;
    }
    // Null without an SDK object.
    sdk::CalibrationManager* getCalibrationManager() override;
    // The environment's device orientation; the identity without an environment. The frame
    // loop's caller holds the engine lock.
    sdk::Matrix4 calculateOrientationMatrix() override;
    SceneEnvironment* getEnvironment() const { return environment_.get(); }
    // A device orientation (or acceleration, heading) event for the environment.
    void sensorEvent(const sdk::SensorEvent& event);
    const CallbackInterface& getCallbackInterface() const { return callbackInterface_; }
    SceneRenderCore* getRenderCore() const { return renderCore_.get(); }
    // The model cache the factory made, or null.
    SceneOwnedPart* getModelCache() const { return modelCache_.get(); }
    const SceneClock& getClock() const { return *clock_; }
    // The world's budgets (settings and the texture memory its objects hold).
    SceneBudgets& getBudgets() { return budgets_; }

    bool pause();
    bool resume();
    int getRunState() const override { return runState_.load(); }
    void quorvelWorldLoaded();

    // Positions normalised to the view (0..1, origin top left).
    void setScreenWasTouchedAtPosition(float x, float y, bool touched);
    bool wasScreenTouched() const override;
    // Consumes the pending touch: clears its flag and returns its position (x, y). Inside the
    // frame's click-ray step it answers the touch that frame took.
    const float* getLastScreenTouchLocation() override;
    // The touch the current frame took: flag and position.
    bool getFrameClick(float& x, float& y) const;
    const ClickRay& getClickRay() const { return clickRay_; }

    void setCameraMirrored(bool mirrored);
    bool isCameraMirrored() const { return cameraMirrored_.load(); }

    void surfaceChanged(sdk::Size<int> size);
    void cameraToSurfaceAngleChanged(float degrees);
    void cameraToSurfaceCorrectedFieldOfViewChanged(float degrees);
    void horizontalFieldOfViewChanged(float degrees);
    void cameraPositionChanged(sdk::CameraPosition position);
    void updateInterfaceOrientation();
    const sdk::Matrix4& getProjectionMatrix() const { return projectionMatrix_; }

    // The first location inside the view frustum of the last rendered frame, or null.
    template <class L>
    L* insideViewfrustum(const std::list<L*>& locations) const {
        for (L* location : locations) {
            if (location != nullptr && isInsideViewfrustum(*location)) {
                return location;
            }
        }
        return nullptr;
    }
    bool isInsideViewfrustum(const FrustumLocation& location) const;

    void animateObjects();
    void checkTriggers();
    void checkUserInput();
    bool quorvelLoop();
    uint64_t getElapsedTime() const { return elapsedMs_; }

    void renderScene() override;
    void renderSceneForEye(int eye) override;
    // The touch participant, whose entry points the view calls; null without one.
    SceneTouchHandler* getTouchHandler() const { return touchReceptionist_.get(); }
    // The frame's click dispatch, through the touch participant; nothing without one.
    void handleTouch(bool testTrackingPlanes);
    // The live trackables of each kind, through the dispatcher's interface objects; null
    // while no such interface is registered.
    TrackableListing* getInstantTrackableInterface() const { return participants_.trackables[0]; }
    TrackableListing* getObjectTrackableInterface() const { return participants_.trackables[1]; }
    TrackableListing* getImageTrackableInterface() const { return participants_.trackables[2]; }
    sdk::Size<int> getSurfaceSize() const { return surfaceSize_; }

    // Script texts sent while the render core runs its observers (the touch handling of the
    // frame) are held here and sent, in order, once the core's scene rendering has returned:
    // sending means releasing the engine lock while the core still holds its observer lock,
    // which a request thread holding the engine lock may be waiting for. True when the text
    // was taken; only the thread holding the engine lock in that step has its texts held.
    bool holdScriptText(std::string& text);
    // For tests: texts held and not yet sent.
    size_t heldScriptTextCount() const { return heldScriptTexts_.size(); }

private:
    template <class Participant>
    Participant* participant(const char* shortName) const;
    void findParticipants();
    // Throws std::invalid_argument naming every participant the table does not make.
    void requireEveryParticipant();
    void computeTrackerProjection();
    void sendHeldScriptTexts();
    void drainGestures();
    void destroyEveryObject();
    // A copy of the registry taken before a walk that calls out: an object's pause, resume or
    // mirror step can reach the platform with the engine lock released, and a request served
    // meanwhile can destroy a later object of the copy. Each entry keeps its id so that the
    // walk can ask whether it is still the registered object before touching it.
    using RegisteredObject = std::pair<long, QuorvelObject*>;
    std::vector<RegisteredObject> registeredObjects() const;
    bool stillRegistered(const RegisteredObject& entry) const;
    // The world's end, first step: every registered object that can list what it holds is told
    // of those objects (objectDestroyed), so that it holds none of them any more; the objects
    // that cannot list are put in `unlisted`. False when others kept entering the engine while
    // it ran (a call out gave the lock up), and the caller falls back to telling every object
    // of every destruction.
    bool releaseHeldObjects(std::vector<RegisteredObject>& unlisted);
    // The world's end, for one object once the others let go of it: it hears of its own
    // destruction, so do the objects that could not list what they hold and the radar, and its
    // owner interface deletes it.
    void destroyReleasedObject(QuorvelObject* object, const std::vector<RegisteredObject>& unlisted);
    // The last steps of every destruction, once the objects were told: the radar hears of it and
    // the object's interface (or the engine) deletes it.
    void forgetDestroyed(QuorvelObject* object);
    // A world torn down object by object (a destroy request per object): telling every object
    // of every destruction would cost the square of their number. When nothing but destroys ran
    // since the last destroy (no other request, creation or entry into the engine), each
    // object's holders are looked up in an index of what every object holds (listHeldObjects),
    // taken once for the run; objects that cannot list hear of every destruction.
    struct HolderIndex {
        // The last destroy left the engine as the index (if taken) describes it; `entries` and
        // `changes` are what the engine's counts were then.
        bool current = false;
        bool taken = false;
        uint64_t entries = 0;
        uint64_t changes = 0;
        std::unordered_map<const QuorvelObject*, std::vector<RegisteredObject>> holders;
        std::vector<RegisteredObject> unlisted;
    };
    void takeHolderIndex();
    void dropHolderIndex();

    // Touch: written by the platform, consumed by the frame.
    mutable std::mutex touchMutex_;
    bool touchPending_ = false;
    float touchPosition_[2] = {0.0f, 0.0f};
    float consumedTouch_[2] = {0.0f, 0.0f};
    bool frameClick_ = false;
    float frameClickPosition_[2] = {0.0f, 0.0f};
    bool inClickRay_ = false;
    ClickRay clickRay_{};
    // Written and read by the thread in the frame, under the engine lock.
    bool holdingScriptTexts_ = false;
    std::vector<std::string> heldScriptTexts_;
    bool gesturesDrained_ = false;
    // In stereo: whether an eye of this frame has dispatched the frame's click.
    bool clickDispatched_ = false;

    sdk::Size<int> surfaceSize_{0, 0};
    EngineLock lock_;
    float cameraFieldOfView_ = 60.0f;
    bool fieldOfViewKnown_ = false;
    float cameraToSurfaceAngle_ = 0.0f;
    sdk::Matrix4 projectionMatrix_;

    std::shared_ptr<sdk::NorvasoPlatformComponent> platformComponent_;
    sdk::NorvasoUniversalSDK* universalSDK_;
    sdk::PluginManager* pluginManager_;
    Quorvel& application_;
    std::shared_ptr<const SceneClock> clock_;

    universal_sdk::ServiceManager serviceManager_;
    universal_sdk::ResourceManager resourceManager_;
    CallbackInterface callbackInterface_;
    ObjectRegistry registry_;
    // Under the engine lock; see destroyObject.
    HolderIndex holderIndex_;
    std::atomic<uint64_t> holdingsChanges_{0};
    SceneBudgets budgets_;
    std::atomic<long> nextInternalLocationId_{1};
    EventQueue eventQueue_;
    QueuedCreations queuedCreations_;
    SceneTime startTime_;
    std::optional<SceneTime> pauseTime_;
    uint64_t elapsedMs_ = 0;
    std::atomic<bool> cameraMirrored_{false};
    std::atomic<int> runState_{2};
    std::unique_ptr<SceneOwnedPart> modelCache_;
    universal_sdk::HardwareConfiguration hardwareConfiguration_;
    bool resumePending_ = false;
    std::unique_ptr<SceneRenderCore> renderCore_;
    std::unique_ptr<InterfaceReceptionist> receptionist_;
    std::unique_ptr<SceneTouchHandler> touchReceptionist_;
    std::unique_ptr<SceneOwnedPart> debugInterface_;
    std::unique_ptr<SceneEnvironment> environment_;
    std::vector<long> finishedAnimations_;
    // The interfaces taking part in the frame, found once after the dispatcher was built.
    struct {
        PositionablesUpdater* positionables = nullptr;
        AnimatedImageAnimator* animatedImages = nullptr;
        FrameAnimations* animations = nullptr;
        FieldOfVisionObjects* geoObjects = nullptr;
        OrthographicProjections* geoLocations = nullptr;
        FpsCounter* benchmark = nullptr;
        ModelLoadCanceller* models = nullptr;
        ObjectDestructionListener* radar = nullptr;
        TrackerProjectionReceiver* trackers[3] = {nullptr, nullptr, nullptr};
        JavaScriptApiReloader* plugins = nullptr;
        TrackableListing* trackables[3] = {nullptr, nullptr, nullptr};
    } participants_;
    bool handlersRegistered_ = false;
};

// Holds the engine lock for its scope.
class EngineLockGuard {
public:
    explicit EngineLockGuard(QuorvelEngine& engine) : engine_(engine) { engine_.lockEngine(); }
    ~EngineLockGuard() { engine_.unlockEngine(); }
    EngineLockGuard(const EngineLockGuard&) = delete;
    EngineLockGuard& operator=(const EngineLockGuard&) = delete;

private:
    QuorvelEngine& engine_;
};

}  // namespace norvaso::sdk_core
