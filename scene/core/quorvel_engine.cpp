#include "scene/core/quorvel_engine.h"

#include <cmath>
#include <stdexcept>

#include "sdk/runtime/calibration_manager_internal.h"
#include "sdk/runtime/camera_parameters.h"
#include "sdk/runtime/norvaso_universal_sdk.h"
#include "sdk/runtime/platform/platform_camera_module.h"
#include "sdk/runtime/platform/platform_component.h"
#include "sdk/runtime/platform/platform_runtime_module.h"
#include "sdk/runtime/runtime_parameters.h"

namespace norvaso::sdk_core {
namespace {

const universal_sdk::ServiceManagerWorker& requiredServiceWorker(const QuorvelEngineSetup& setup) {
    if (setup.serviceWorker == nullptr || setup.resourceWorker == nullptr) {
        throw std::invalid_argument("the scene engine needs its service and resource workers");
    }
    return *setup.serviceWorker;
}

IPlatformCallbacks& requiredPlatform(const QuorvelEngineSetup& setup) {
    if (setup.platformCallbacks == nullptr) {
        throw std::invalid_argument("the scene engine needs the platform callbacks");
    }
    return *setup.platformCallbacks;
}

std::shared_ptr<const SceneClock> clockOrSteady(std::shared_ptr<const SceneClock> clock) {
    return clock ? std::move(clock) : std::make_shared<SteadySceneClock>();
}

// The two objects to pause and resume, in the order the engine calls them.
bool isModel(const QuorvelObject* object) {
    return object->getType() == QuorvelObject::Model;
}

}  // namespace

QuorvelEngine::QuorvelEngine(Quorvel& application, QuorvelEngineSetup setup)
    : platformComponent_(setup.platformComponent),
      universalSDK_(setup.universalSDK),
      pluginManager_(setup.pluginManager),
      application_(application),
      clock_(clockOrSteady(setup.clock)),
      serviceManager_(requiredServiceWorker(setup)),
      resourceManager_(*setup.resourceWorker),
      callbackInterface_(this, requiredPlatform(setup)),
      hardwareConfiguration_(setup.hardwareIdentifier) {
    registry_.max_load_factor(1.0f);
    budgets_.setSettings(setup.budgets);
    if (setup.createModelCache) {
        modelCache_ = setup.createModelCache(*this);
    }
    if (setup.createRenderCore) {
        renderCore_ = setup.createRenderCore(application_, *this);
    }
    if (renderCore_) {
        renderCore_->addObserver(*this);
    }
    receptionist_ = std::make_unique<InterfaceReceptionist>(*this, setup.trackerManager,
                                                            setup.creationTable);
    findParticipants();
    if (!setup.partialCreationTable) {
        requireEveryParticipant();
    }
    if (setup.createTouchReceptionist) {
        touchReceptionist_ =
            setup.createTouchReceptionist(*this, callbackInterface_, renderCore_.get());
    }
    if (setup.createDebugInterface) {
        debugInterface_ = setup.createDebugInterface(*this);
    }
    if (setup.setServiceWorkerCallbackInterface) {
        setup.setServiceWorkerCallbackInterface(&callbackInterface_);
    }
    if (setup.createEnvironment) {
        environment_ = setup.createEnvironment(*this, renderCore_.get());
    }
    startTime_ = clock_->now();
    pauseTime_.reset();

    if (platformComponent_) {
        const unsigned long handlerId = reinterpret_cast<unsigned long>(this);
        if (auto runtime = platformComponent_->getPlatformRuntimeModule()) {
            sdk::RuntimeParameters& parameters = runtime->getRuntimeParameters();
            parameters.addSurfaceSizeChangedHandler(
                handlerId, [this](sdk::Size<int> size) { surfaceChanged(size); });
            parameters.addCameraToSurfaceAngleChangedHandler(
                handlerId, [this](float degrees) { cameraToSurfaceAngleChanged(degrees); });
        }
        if (auto camera = platformComponent_->getPlatformCameraModule()) {
            sdk::CameraParameters& parameters = camera->getCameraParameters();
            parameters.addCameraToSurfaceCorrectedFieldOfViewChangedHandler(
                handlerId,
                [this](float degrees) { cameraToSurfaceCorrectedFieldOfViewChanged(degrees); });
            parameters.addHorizontalFieldOfViewChangedHandler(
                handlerId, [this](float degrees) { horizontalFieldOfViewChanged(degrees); });
            parameters.addCameraPositionChangedHandler(
                handlerId, [this](sdk::CameraPosition position) { cameraPositionChanged(position); });
        }
        handlersRegistered_ = true;
    }
    if (universalSDK_ != nullptr) {
        if (auto* calibration = dynamic_cast<universal_sdk::CalibrationManagerInternal*>(
                &universalSDK_->getCalibrationManager())) {
            calibration->setDeviceFov(hardwareConfiguration_.getDisplayFieldOfView());
        }
    }
}

QuorvelEngine::~QuorvelEngine() {
    // The handlers capture this engine: they must not outlive it.
    if (handlersRegistered_) {
        const unsigned long handlerId = reinterpret_cast<unsigned long>(this);
        if (auto runtime = platformComponent_->getPlatformRuntimeModule()) {
            sdk::RuntimeParameters& parameters = runtime->getRuntimeParameters();
            parameters.removeSurfaceSizeChangedHandler(handlerId);
            parameters.removeCameraToSurfaceAngleChangedHandler(handlerId);
        }
        if (auto camera = platformComponent_->getPlatformCameraModule()) {
            sdk::CameraParameters& parameters = camera->getCameraParameters();
            parameters.removeCameraToSurfaceCorrectedFieldOfViewChangedHandler(handlerId);
            parameters.removeHorizontalFieldOfViewChangedHandler(handlerId);
            parameters.removeCameraPositionChangedHandler(handlerId);
        }
    }
    lockEngine();
    if (auto* models = participants_.models) {
        models->destroyAll();
    }
    destroyEveryObject();
    if (renderCore_) {
        renderCore_->removeObserver(*this);
    }
    debugInterface_.reset();
    renderCore_.reset();
    environment_.reset();
    receptionist_.reset();
    unlockEngine();
    modelCache_.reset();
    touchReceptionist_.reset();
}

template <class Participant>
Participant* QuorvelEngine::participant(const char* shortName) const {
    if (!receptionist_) {
        return nullptr;
    }
    return dynamic_cast<Participant*>(receptionist_->getRuntimeInterface(shortName));
}

void QuorvelEngine::findParticipants() {
    participants_.positionables = participant<PositionablesUpdater>("Positionable");
    participants_.animatedImages = participant<AnimatedImageAnimator>("AnimatedImageDrawable");
    participants_.animations = participant<FrameAnimations>("Animation");
    participants_.geoObjects = participant<FieldOfVisionObjects>("GeoObject");
    participants_.geoLocations = participant<OrthographicProjections>("GeoLocation");
    participants_.benchmark = participant<FpsCounter>("Benchmark");
    participants_.models = participant<ModelLoadCanceller>("Model");
    participants_.radar = participant<ObjectDestructionListener>("Radar");
    participants_.trackers[0] = participant<TrackerProjectionReceiver>("InstantTracker");
    participants_.trackers[1] = participant<TrackerProjectionReceiver>("ImageTracker");
    participants_.trackers[2] = participant<TrackerProjectionReceiver>("ObjectTracker");
    participants_.plugins = participant<JavaScriptApiReloader>("Plugin");
    participants_.trackables[0] = participant<TrackableListing>("InstantTrackable");
    participants_.trackables[1] = participant<TrackableListing>("ObjectTrackable");
    participants_.trackables[2] = participant<TrackableListing>("ImageTrackable");
}

void QuorvelEngine::requireEveryParticipant() {
    const std::pair<const void*, const char*> expected[] = {
        {participants_.positionables, "\"Positionable\" (positionables)"},
        {participants_.animatedImages, "\"AnimatedImageDrawable\" (animated images)"},
        {participants_.animations, "\"Animation\" (animations)"},
        {participants_.geoObjects, "\"GeoObject\" (field-of-vision triggers)"},
        {participants_.geoLocations, "\"GeoLocation\" (orthographic projections)"},
        {participants_.benchmark, "\"Benchmark\" (frame rate)"},
        {participants_.models, "\"Model\" (model loads)"},
        {participants_.radar, "\"Radar\" (destroyed objects)"},
        {participants_.trackers[0], "\"InstantTracker\" (tracker projection)"},
        {participants_.trackers[1], "\"ImageTracker\" (tracker projection)"},
        {participants_.trackers[2], "\"ObjectTracker\" (tracker projection)"},
        {participants_.plugins, "\"Plugin\" (script API reloads)"},
        {participants_.trackables[0], "\"InstantTrackable\" (touch on trackables)"},
        {participants_.trackables[1], "\"ObjectTrackable\" (touch on trackables)"},
        {participants_.trackables[2], "\"ImageTrackable\" (touch on trackables)"},
    };
    std::string missing;
    for (const auto& [found, name] : expected) {
        if (found == nullptr) {
            missing += missing.empty() ? "" : ", ";
            missing += name;
        }
    }
    if (missing.empty()) {
        return;
    }
    // Nothing is registered yet: the interfaces and the render core go as the destructor lets
    // them go, before the members they may call on.
    lockEngine();
    if (renderCore_) {
        renderCore_->removeObserver(*this);
    }
    renderCore_.reset();
    receptionist_.reset();
    unlockEngine();
    modelCache_.reset();
    throw std::invalid_argument(
        "the scene engine's creation table makes no interface of the kind the engine calls for " +
        missing);
}

void QuorvelEngine::registerObject(long id, QuorvelObject* object) {
    if (object == nullptr) {
        return;
    }
    object->setId(id);
    registry_.emplace(id, object);
    // A new object may hold others, and may take the place of a deleted one.
    noteHoldingsMayChange();
}

QuorvelObject* QuorvelEngine::getObject(long id) const {
    const auto found = registry_.find(id);
    return found == registry_.end() ? nullptr : found->second;
}

void QuorvelEngine::deleteObject(QuorvelObject* object) {
    if (object == nullptr) {
        return;
    }
    // An object refused under a taken id must not take the other object's entry with it.
    const auto found = registry_.find(static_cast<long>(object->getId()));
    if (found != registry_.end() && found->second == object) {
        registry_.erase(found);
    }
    delete object;
}

std::vector<QuorvelEngine::RegisteredObject> QuorvelEngine::registeredObjects() const {
    return {registry_.begin(), registry_.end()};
}

bool QuorvelEngine::stillRegistered(const RegisteredObject& entry) const {
    const auto found = registry_.find(entry.first);
    return found != registry_.end() && found->second == entry.second;
}

void QuorvelEngine::destroyObject(QuorvelObject* object) {
    if (object == nullptr) {
        return;
    }
    EngineLockGuard guard(*this);
    // This destroy's own entry into the engine counts once; a run of destroys within one hold
    // of the lock (a batch) counts none.
    const uint64_t entries = lock_.entries();
    const uint64_t changes = holdingsChanges_.load(std::memory_order_relaxed);
    const bool inRun = holderIndex_.current && changes == holderIndex_.changes &&
                       entries - holderIndex_.entries <= 1;
    if (!inRun) {
        dropHolderIndex();
    } else if (!holderIndex_.taken) {
        // The second destroy of a run: a single destroy now and then keeps the plain walk, which
        // costs less than taking the index.
        takeHolderIndex();
    }
    if (holderIndex_.taken) {
        object->objectDestroyed(object);
        const auto found = holderIndex_.holders.find(object);
        if (found != holderIndex_.holders.end()) {
            const std::vector<RegisteredObject> holders = std::move(found->second);
            holderIndex_.holders.erase(found);
            for (const RegisteredObject& holder : holders) {
                if (holder.second != object && stillRegistered(holder)) {
                    holder.second->objectDestroyed(object);
                }
            }
        }
        for (const RegisteredObject& entry : holderIndex_.unlisted) {
            if (entry.second != object && stillRegistered(entry)) {
                entry.second->objectDestroyed(object);
            }
        }
    } else {
        for (const RegisteredObject& registered : registeredObjects()) {
            if (stillRegistered(registered)) {
                registered.second->objectDestroyed(object);
            }
        }
    }
    forgetDestroyed(object);
    // Anything that ran meanwhile (a call out of a destructor gave the lock up) may have handed
    // out references the index does not know.
    const bool undisturbed =
        lock_.entries() == entries && holdingsChanges_.load(std::memory_order_relaxed) == changes;
    if (!undisturbed) {
        dropHolderIndex();
        return;
    }
    holderIndex_.current = true;
    holderIndex_.entries = entries;
    holderIndex_.changes = changes;
}

void QuorvelEngine::takeHolderIndex() {
    holderIndex_.holders.clear();
    holderIndex_.unlisted.clear();
    std::vector<const QuorvelObject*> held;
    for (const auto& entry : registry_) {
        held.clear();
        if (!entry.second->listHeldObjects(held)) {
            holderIndex_.unlisted.emplace_back(entry.first, entry.second);
            continue;
        }
        for (const QuorvelObject* object : held) {
            if (object == entry.second) {
                continue;
            }
            std::vector<RegisteredObject>& holders = holderIndex_.holders[object];
            // A holder lists an object once per way it holds it: told once.
            if (holders.empty() || holders.back().second != entry.second) {
                holders.emplace_back(entry.first, entry.second);
            }
        }
    }
    holderIndex_.taken = true;
}

void QuorvelEngine::dropHolderIndex() {
    holderIndex_.current = false;
    if (holderIndex_.taken) {
        holderIndex_.taken = false;
        holderIndex_.holders = {};
        holderIndex_.unlisted = {};
    }
}

void QuorvelEngine::destroyObjectWithId(long id) {
    EngineLockGuard guard(*this);
    // A creation still waiting was asked for before this destroy: it must run first, or the
    // object would be made after its destroy found nothing, and live on.
    if (queuedCreations_.destroyAfterLast(id)) {
        return;
    }
    destroyObject(getObject(id));
}

void QuorvelEngine::enqueueCreation(std::optional<int64_t> id, EventQueue::QueueEvent creation) {
    if (!id) {
        eventQueue_.enqueue(std::move(creation));
        return;
    }
    const long key = static_cast<long>(*id);
    const QueuedCreations::Ticket ticket = queuedCreations_.add(key);
    eventQueue_.enqueue([this, key, ticket, creation = std::move(creation)] {
        EngineLockGuard guard(*this);
        creation();
        // Still under the engine lock taken above: no request runs between the end of the
        // creation and its destroy.
        if (queuedCreations_.finish(key, ticket)) {
            destroyObject(getObject(key));
        }
    });
}

bool QuorvelEngine::releaseHeldObjects(std::vector<RegisteredObject>& unlisted) {
    // A call out from an objectDestroyed (none makes one) would let a request change what the
    // objects hold, or delete one of the list: the step starts over then, a few times at most.
    constexpr int kAttempts = 4;
    std::vector<const QuorvelObject*> held;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const uint64_t entries = lock_.entries();
        unlisted.clear();
        const std::vector<RegisteredObject> objects = registeredObjects();
        bool disturbed = false;
        for (const RegisteredObject& entry : objects) {
            held.clear();
            if (!entry.second->listHeldObjects(held)) {
                unlisted.push_back(entry);
                continue;
            }
            for (const QuorvelObject* object : held) {
                // What an object holds lives as long as the holder holds it (nothing has run in
                // the engine since the list was taken): its id can be read. Objects that are
                // not registered (a trackable's own locations) are its own business.
                if (object == entry.second ||
                    !stillRegistered({static_cast<long>(object->getId()), const_cast<QuorvelObject*>(object)})) {
                    continue;
                }
                entry.second->objectDestroyed(object);
                if (lock_.entries() != entries) {
                    disturbed = true;
                    break;
                }
            }
            if (disturbed) {
                break;
            }
        }
        if (!disturbed) {
            return true;
        }
    }
    return false;
}

void QuorvelEngine::forgetDestroyed(QuorvelObject* object) {
    if (auto* radar = participants_.radar) {
        radar->objectDestroyed(object);
    }
    if (BaseQuorvelInterface* owner = object->getOwnerInterface()) {
        owner->deleteObject(object);
    } else {
        deleteObject(object);
    }
}

void QuorvelEngine::destroyReleasedObject(QuorvelObject* object, const std::vector<RegisteredObject>& unlisted) {
    object->objectDestroyed(object);
    for (const RegisteredObject& entry : unlisted) {
        if (entry.second != object && stillRegistered(entry)) {
            entry.second->objectDestroyed(object);
        }
    }
    forgetDestroyed(object);
}

void QuorvelEngine::destroyEveryObject() {
    // Every object goes. Telling every object of every destruction, as a single destroy does,
    // would cost the square of their number (seconds for a world of a few thousand objects,
    // with the render thread and every request waiting): each object is first told of what it
    // holds and lets go of it, and the objects then go in registry order, each hearing of its
    // own destruction. What a world hears of its end is the same: destructors run in the same
    // order, and objectDestroyed sends nothing. A request or a frame that runs while a
    // destructor's call out gives the lock up may hand out new references: the first step is
    // taken again before the next destruction whenever anyone else entered the engine.
    std::vector<RegisteredObject> unlisted;
    bool released = releaseHeldObjects(unlisted);
    uint64_t entries = lock_.entries();
    while (!registry_.empty()) {
        if (released && lock_.entries() != entries) {
            released = releaseHeldObjects(unlisted);
            entries = lock_.entries();
        }
        const auto first = registry_.begin();
        const long id = first->first;
        QuorvelObject* object = first->second;
        if (released) {
            destroyReleasedObject(object, unlisted);
        } else {
            destroyObject(object);
        }
        // An owner that kept the object registered would make this loop endless: the engine
        // then deletes it itself.
        const auto still = registry_.find(id);
        if (still != registry_.end() && still->second == object) {
            deleteObject(object);
        }
    }
    dropHolderIndex();
}

void QuorvelEngine::destroyAll() {
    EngineLockGuard guard(*this);
    // Objects whose creation still waits are the world's too: they go right after being made.
    queuedCreations_.destroyAfterEachLast();
    if (auto* models = participants_.models) {
        models->destroyAll();
    }
    destroyEveryObject();
}

bool QuorvelEngine::pause() {
    lockEngine();
    receptionist_->closeForInterfaceRequests();
    runState_.store(2);
    if (renderCore_) {
        renderCore_->forgetLastUsedProgram();
    }
    const std::vector<RegisteredObject> objects = registeredObjects();
    for (const RegisteredObject& entry : objects) {
        if (stillRegistered(entry) && isModel(entry.second)) {
            entry.second->pause();
        }
    }
    for (const RegisteredObject& entry : objects) {
        if (stillRegistered(entry) && !isModel(entry.second)) {
            entry.second->pause();
        }
    }
    serviceManager_.pause();
    if (renderCore_) {
        renderCore_->pause();
    }
    pauseTime_ = clock_->now();
    return unlockEngine();
}

bool QuorvelEngine::resume() {
    lockEngine();
    runState_.store(1);
    receptionist_->openForInterfaceRequests();
    if (renderCore_) {
        renderCore_->resume();
    }
    serviceManager_.resume();
    for (const RegisteredObject& entry : registeredObjects()) {
        if (stillRegistered(entry) && entry.second->getType() != QuorvelObject::VideoDrawable) {
            entry.second->resume();
        }
    }
    resumePending_ = true;
    return unlockEngine();
}

sdk::PluginManager* QuorvelEngine::getPluginManager() const {
    if (pluginManager_ != nullptr) {
        return pluginManager_;
    }
    return universalSDK_ != nullptr ? &universalSDK_->getPluginManager() : nullptr;
}

void QuorvelEngine::quorvelWorldLoaded() {
    if (auto* plugins = participants_.plugins) {
        plugins->reloadJavaScriptAPIs();
    }
}

void QuorvelEngine::setScreenWasTouchedAtPosition(float x, float y, bool touched) {
    std::lock_guard<std::mutex> lock(touchMutex_);
    touchPending_ = touched;
    touchPosition_[0] = x;
    touchPosition_[1] = y;
}

bool QuorvelEngine::wasScreenTouched() const {
    std::lock_guard<std::mutex> lock(touchMutex_);
    return touchPending_;
}

const float* QuorvelEngine::getLastScreenTouchLocation() {
    std::lock_guard<std::mutex> lock(touchMutex_);
    if (inClickRay_) {
        // The frame took its touch in one step; a newer one waits for the next frame.
        consumedTouch_[0] = frameClickPosition_[0];
        consumedTouch_[1] = frameClickPosition_[1];
        return consumedTouch_;
    }
    touchPending_ = false;
    consumedTouch_[0] = touchPosition_[0];
    consumedTouch_[1] = touchPosition_[1];
    return consumedTouch_;
}

bool QuorvelEngine::getFrameClick(float& x, float& y) const {
    std::lock_guard<std::mutex> lock(touchMutex_);
    x = frameClickPosition_[0];
    y = frameClickPosition_[1];
    return frameClick_;
}

void QuorvelEngine::checkUserInput() {
    {
        // Flag and position are taken together and the touch is consumed in the same step,
        // so a touch arriving meanwhile is neither mixed in nor lost.
        std::lock_guard<std::mutex> lock(touchMutex_);
        frameClick_ = touchPending_;
        frameClickPosition_[0] = touchPosition_[0];
        frameClickPosition_[1] = touchPosition_[1];
        touchPending_ = false;
        inClickRay_ = frameClick_;
    }
    if (!frameClick_) {
        return;
    }
    if (renderCore_) {
        renderCore_->calculateClickRay(clickRay_);
    }
    {
        std::lock_guard<std::mutex> lock(touchMutex_);
        inClickRay_ = false;
    }
    if (renderCore_ && renderCore_->isRadarClickTriggerActive() &&
        renderCore_->wasRadarClicked(clickRay_[0], clickRay_[1])) {
        callbackInterface_.CallRadar_OnClick();
    }
}

void QuorvelEngine::setCameraMirrored(bool mirrored) {
    if (cameraMirrored_.load() == mirrored) {
        return;
    }
    cameraMirrored_.store(mirrored);
    EngineLockGuard guard(*this);
    if (environment_) {
        environment_->setCameraMirrored(mirrored);
    }
    for (const RegisteredObject& entry : registeredObjects()) {
        if (stillRegistered(entry)) {
            entry.second->updateMirrorFlag(mirrored);
        }
    }
}

void QuorvelEngine::surfaceChanged(sdk::Size<int> size) {
    EngineLockGuard guard(*this);
    surfaceSize_ = size;
    if (renderCore_) {
        renderCore_->updateGlobalSceneScale(
            callbackInterface_.CallPlatform_GetGlobalSceneScalingFactor());
    }
    // A field of view that arrived before the surface had its size waits for it here.
    if (fieldOfViewKnown_) {
        computeTrackerProjection();
    }
}

void QuorvelEngine::cameraToSurfaceAngleChanged(float degrees) {
    EngineLockGuard guard(*this);
    cameraToSurfaceAngle_ = degrees;
    updateInterfaceOrientation();
}

void QuorvelEngine::cameraToSurfaceCorrectedFieldOfViewChanged(float degrees) {
    EngineLockGuard guard(*this);
    cameraFieldOfView_ = degrees;
    fieldOfViewKnown_ = true;
    computeTrackerProjection();
}

void QuorvelEngine::computeTrackerProjection() {
    if (surfaceSize_.width < 1 || surfaceSize_.height < 1) {
        return;
    }
    projectionMatrix_ = sdk::Matrix4();
    projectionMatrix_.perspective(cameraFieldOfView_,
                                  static_cast<float>(surfaceSize_.width) /
                                      static_cast<float>(surfaceSize_.height),
                                  0.1f, 1000.0f);
    for (TrackerProjectionReceiver* tracker : participants_.trackers) {
        if (tracker != nullptr) {
            tracker->setProjectionMatrix(projectionMatrix_);
        }
    }
}

void QuorvelEngine::horizontalFieldOfViewChanged(float degrees) {
    EngineLockGuard guard(*this);
    if (renderCore_) {
        renderCore_->cameraFieldOfViewChanged(degrees);
    }
}

void QuorvelEngine::cameraPositionChanged(sdk::CameraPosition position) {
    setCameraMirrored(position == sdk::CameraPosition::Front);
    EngineLockGuard guard(*this);
    updateInterfaceOrientation();
}

void QuorvelEngine::updateInterfaceOrientation() {
    int orientation = 180;
    bool rotate = false;
    if (cameraToSurfaceAngle_ == 0.0f) {
        orientation = -90;
        rotate = true;
    } else if (cameraToSurfaceAngle_ == 90.0f) {
        orientation = 0;
    } else if (cameraToSurfaceAngle_ == 180.0f) {
        orientation = 90;
        rotate = true;
    }
    hardwareConfiguration_.setInterfaceOrientation(static_cast<sdk::InterfaceOrientation>(orientation));
    if (renderCore_) {
        renderCore_->setRotate(rotate);
    }
}

bool QuorvelEngine::isInsideViewfrustum(const FrustumLocation& location) const {
    if (!renderCore_) {
        return false;
    }
    const sdk::Matrix4& m = renderCore_->getViewProjectionMatrix();
    const ScenePoint3 p = location.getRenderPosition();
    const float x = p[0], y = p[1], z = p[2];
    const float w = m[3] * x + m[7] * y + m[11] * z + m[15];
    if (w == 0.0f) {
        return false;
    }
    const float nx = (m[0] * x + m[4] * y + m[8] * z + m[12]) / w;
    const float ny = (m[1] * x + m[5] * y + m[9] * z + m[13]) / w;
    if (!(nx >= -1.0f && nx <= 1.0f && ny >= -1.0f && ny <= 1.0f)) {
        return false;
    }
    const float nz = (m[2] * x + m[6] * y + m[10] * z + m[14]) / w;
    return nz >= 0.0f && nz <= 1.0f;
}

namespace {

class AnimationStep : public FrameAnimationVisitor {
public:
    AnimationStep(uint64_t elapsed, std::vector<long>& finished)
        : elapsed_(elapsed), finished_(finished) {}
    void visit(FrameAnimation& animation) override {
        if (!animation.isRunning()) {
            return;
        }
        if (!animation.animate(elapsed_) && animation.isOnFinishTriggerActive()) {
            finished_.push_back(animation.getAnimationId());
        }
    }

private:
    uint64_t elapsed_;
    std::vector<long>& finished_;
};

}  // namespace

void FrameAnimations::stepAnimations(uint64_t elapsedMs, std::vector<long>& finished) {
    AnimationStep step(elapsedMs, finished);
    forEachAnimation(step);
}

namespace {

class TriggerStep : public FieldOfVisionVisitor {
public:
    explicit TriggerStep(const QuorvelEngine& engine) : engine_(engine) {}
    void visit(FieldOfVisionObject& object) override {
        if (!object.isEnabled() || !(object.isEnterFieldOfVisionTriggerActive() ||
                                     object.isExitFieldOfVisionTriggerActive())) {
            return;
        }
        FrustumLocation* hit = object.locationInsideViewfrustum(engine_);
        if (object.isInFieldOfVision() && hit == nullptr) {
            object.setInFieldOfVision(false);
            object.exitedFieldOfVision(nullptr);
        } else if (!object.isInFieldOfVision() && hit != nullptr) {
            object.setInFieldOfVision(true);
            object.enteredFieldOfVision(hit);
        }
    }

private:
    const QuorvelEngine& engine_;
};

}  // namespace

void QuorvelEngine::animateObjects() {
    const SceneTime now = clock_->now();
    const double elapsed = static_cast<double>(now.microseconds - startTime_.microseconds) / 1000.0 +
                           static_cast<double>(now.seconds - startTime_.seconds) * 1000.0 + 0.5;
    // A clock before the start (it cannot go back, but a wrong one could) counts as the start.
    elapsedMs_ = elapsed > 0.0 ? static_cast<uint64_t>(elapsed) : 0;
    if (auto* images = participants_.animatedImages) {
        images->animate(elapsedMs_);
    }
    auto* animations = participants_.animations;
    if (animations == nullptr) {
        return;
    }
    finishedAnimations_.clear();
    animations->stepAnimations(elapsedMs_, finishedAnimations_);
    // The finish callbacks run after the walk: one that changes the animations cannot
    // disturb it. The list is swapped out, so a callback that runs a frame is safe too.
    std::vector<long> finished;
    finished.swap(finishedAnimations_);
    for (long id : finished) {
        animations->onFinish(id);
    }
    finished.clear();
    finishedAnimations_.swap(finished);
}

void QuorvelEngine::checkTriggers() {
    if (auto* geoObjects = participants_.geoObjects) {
        TriggerStep step(*this);
        geoObjects->forEachGeoObject(step);
    }
}

bool QuorvelEngine::quorvelLoop() {
    lockEngine();
    if (resumePending_) {
        for (const RegisteredObject& entry : registeredObjects()) {
            if (stillRegistered(entry) && entry.second->getType() == QuorvelObject::VideoDrawable) {
                entry.second->resume();
            }
        }
        resumePending_ = false;
    }
    if (pauseTime_) {
        const SceneTime now = clock_->now();
        int64_t seconds = startTime_.seconds + (now.seconds - pauseTime_->seconds);
        int64_t microseconds = startTime_.microseconds + (now.microseconds - pauseTime_->microseconds);
        seconds += microseconds / 1000000;
        microseconds %= 1000000;
        if (microseconds < 0) {
            microseconds += 1000000;
            seconds -= 1;
        }
        startTime_ = SceneTime{seconds, microseconds};
        pauseTime_.reset();
    }
    eventQueue_.update();
    serviceManager_.update();
    if (auto* positionables = participants_.positionables) {
        positionables->updatePositionables();
    }
    checkUserInput();
    animateObjects();
    checkTriggers();
    if (auto* geoLocations = participants_.geoLocations) {
        geoLocations->calculateOrthographicProjections();
    }
    if (renderCore_) {
        renderCore_->startRender();
    }
    serviceManager_.startRender();
    if (renderCore_) {
        gesturesDrained_ = false;
        clickDispatched_ = false;
        renderCore_->renderScene();
        sendHeldScriptTexts();
    }
    serviceManager_.endRender();
    if (auto* benchmark = participants_.benchmark) {
        benchmark->countFps();
    }
    return unlockEngine();
}

namespace {

// Holds the frame's script texts for the scope of one observer call of the render core.
class HeldTexts {
public:
    explicit HeldTexts(bool& holding) : holding_(holding) { holding_ = true; }
    ~HeldTexts() { holding_ = false; }
    HeldTexts(const HeldTexts&) = delete;
    HeldTexts& operator=(const HeldTexts&) = delete;

private:
    bool& holding_;
};

}  // namespace

bool QuorvelEngine::holdScriptText(std::string& text) {
    // The flag is the locked frame's: only a thread holding the lock may read it.
    if (!lock_.heldByCurrentThread() || !holdingScriptTexts_) {
        return false;
    }
    heldScriptTexts_.push_back(std::move(text));
    return true;
}

void QuorvelEngine::sendHeldScriptTexts() {
    if (heldScriptTexts_.empty()) {
        return;
    }
    std::vector<std::string> texts;
    texts.swap(heldScriptTexts_);
    for (std::string& text : texts) {
        callbackInterface_.CallJavaScript(std::move(text));
    }
}

void QuorvelEngine::handleTouch(bool testTrackingPlanes) {
    if (touchReceptionist_) {
        touchReceptionist_->handleTouch(testTrackingPlanes);
    }
}

void QuorvelEngine::drainGestures() {
    gesturesDrained_ = true;
    touchReceptionist_->handleDragGesture();
    touchReceptionist_->handlePanGesture();
    touchReceptionist_->handleRotationGesture();
    touchReceptionist_->handleScaleGesture();
}

void QuorvelEngine::renderScene() {
    if (!touchReceptionist_) {
        return;
    }
    HeldTexts held(holdingScriptTexts_);
    handleTouch(true);
    drainGestures();
}

void QuorvelEngine::renderSceneForEye(int eye) {
    if (!touchReceptionist_) {
        return;
    }
    HeldTexts held(holdingScriptTexts_);
    const float x = clickRay_[0][0];
    const bool otherHalf = (eye == 1 && x > 0.0f) || (eye == 0 && x < 0.0f);
    // One tap is one click: only the eye that tests the tracking planes dispatches it, once
    // per frame (a tap on the middle line belongs to both halves).
    if (!otherHalf && !clickDispatched_) {
        clickDispatched_ = true;
        handleTouch(true);
    }
    // The first eye of a frame drains the gesture queues, as the mono pass does, so reports
    // queued in stereo neither pile up nor get lost.
    if (!gesturesDrained_) {
        drainGestures();
    }
}

}  // namespace norvaso::sdk_core

namespace norvaso::sdk_core {

sdk::CalibrationManager* QuorvelEngine::getCalibrationManager() {
    return universalSDK_ != nullptr ? &universalSDK_->getCalibrationManager() : nullptr;
}

sdk::Matrix4 QuorvelEngine::calculateOrientationMatrix() {
    return environment_ ? environment_->currentOrientationMatrix() : sdk::Matrix4();
}

void QuorvelEngine::sensorEvent(const sdk::SensorEvent& event) {
    if (environment_) {
        environment_->sensorEvent(event);
    }
}

}  // namespace norvaso::sdk_core
