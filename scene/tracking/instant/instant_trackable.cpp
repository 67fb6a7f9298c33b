#include "scene/tracking/instant/instant_trackable.h"

#include <utility>
#include <vector>

#include "render/scene/renderables/renderable.h"
#include "scene/core/callback_interface.h"
#include "scene/core/quorvel_engine.h"
#include "scene/media/model.h"
#include "scene/tracking/instant/instant_tracker_object.h"
#include "sdk/runtime/calibration_manager.h"

namespace norvaso::sdk_core {

using sdk_render_core::RenderableInstance;

namespace {

sdk_render_core::Core3DEngine* core3DEngineOf(QuorvelEngine& engine) {
    SceneRenderCore* core = engine.getRenderCore();
    return core != nullptr ? core->getCore3DEngine() : nullptr;
}

}  // namespace

InstantTrackable::InstantTrackable(QuorvelEngine& engine, InstantTrackerObject* tracker, bool enabled, bool onClick,
                                   bool onDragBegan, bool onDragChanged, bool onDragEnded, bool onPanBegan,
                                   bool onPanChanged, bool onPanEnded, bool onRotationBegan, bool onRotationChanged,
                                   bool onRotationEnded, bool onScaleBegan, bool onScaleChanged, bool onScaleEnded,
                                   const Triggers& givenTriggers, int renderingOrder,
                                   ScreenSnapperConfiguration configuration)
    : Trackable(engine, enabled, onClick, onDragBegan, onDragChanged, onDragEnded, onPanBegan, onPanChanged,
               onPanEnded, onRotationBegan, onRotationChanged, onRotationEnded, onScaleBegan, onScaleChanged,
               onScaleEnded, renderingOrder, QuorvelObject::InstantTrackable, std::move(configuration)),
      triggers(givenTriggers),
      tracker_(tracker),
      location_(false, true, QuorvelObject::InternalLocation) {
    onTrackingPlaneClickTriggerActive = givenTriggers.onTrackingPlaneClick;
    onTrackingPlaneDragBeganTriggerActive = givenTriggers.onTrackingPlaneDragBegan;
    onTrackingPlaneDragChangedTriggerActive = givenTriggers.onTrackingPlaneDragChanged;
    onTrackingPlaneDragEndedTriggerActive = givenTriggers.onTrackingPlaneDragEnded;
    location_.setId(engine.createUniqueInternalLocationId());
    setLocations({&location_});
    if (auto* core = core3DEngineOf(engine)) {
        core->addObserver(*this);
    }
}

InstantTrackable::~InstantTrackable() {
    setLocations({});
    if (tracker_ != nullptr) {
        tracker_->unregisterTrackable(this);
    }
    if (auto* core = core3DEngineOf(getEngine())) {
        core->removeObserver(*this);
    }
    forgetModels();
    std::lock_guard lock(indicatorMutex_);
    // Through their renderables: the billboard queue would leave the instances of 3D models drawn.
    removeInstances(indicatorRenderableInstances_);
}

void InstantTrackable::removeInstances(InstanceMap& instances) {
    InstanceMap taken = std::move(instances);
    instances.clear();
    for (auto& entry : taken) {
        for (RenderableInstance* instance : entry.second) {
            if (instance != nullptr && instance->getRenderable() != nullptr) {
                instance->getRenderable()->removeRenderableInstance(instance);
            }
        }
    }
}

void InstantTrackable::forgetModels() {
    std::map<sdk_core::Model*, int> models;
    {
        std::lock_guard lock(indicatorMutex_);
        models = std::move(awaitedModels_);
        awaitedModels_.clear();
    }
    for (const auto& entry : models) {
        entry.first->removeStateListener(*this);
    }
}

std::string InstantTrackable::printObject() { return "InstantTrackable:<br/>\n" + ARObject::printObject(); }

void InstantTrackable::objectDestroyed(const QuorvelObject* object) {
    ARObject::objectDestroyed(object);
    if (object == nullptr) {
        return;
    }
    if (object == static_cast<const QuorvelObject*>(tracker_)) {
        tracker_->unregisterTrackable(this);
        tracker_ = nullptr;
        return;
    }
    bool listed = false;
    for (Drawable* drawable : initializationIndicatorDrawables_) {
        listed = listed || static_cast<const QuorvelObject*>(drawable) == object;
    }
    if (listed) {
        std::list<Drawable*> remaining;
        for (Drawable* drawable : initializationIndicatorDrawables_) {
            if (static_cast<const QuorvelObject*>(drawable) != object) remaining.push_back(drawable);
        }
        setInitializationIndicatorDrawables(remaining);
    }
}

bool InstantTrackable::listHeldObjects(std::vector<const QuorvelObject*>& held) const {
    ARObject::listHeldObjects(held);
    held.insert(held.end(), initializationIndicatorDrawables_.begin(), initializationIndicatorDrawables_.end());
    // Not its tracker object, which tells its trackables itself when it goes first.
    return true;
}

void InstantTrackable::locationMatrixChanged(const Location& location) {
    ARObject::locationMatrixChanged(location);
    std::lock_guard lock(indicatorMutex_);
    const auto found = indicatorRenderableInstances_.find(static_cast<long>(location.getId()));
    if (found == indicatorRenderableInstances_.end()) {
        return;
    }
    // Only fields of the instances are written, and indicatorMutex_ keeps the list as it is.
    // They take the location's matrices as the cam instances do: what did not change since
    // their last copy is not copied again.
    copyLocation(location, found->second);
}

void InstantTrackable::renderableChanged(Drawable& drawable) {
    ARObject::renderableChanged(drawable);
    registerWithModels(rebuildIndicatorInstances());
}

void InstantTrackable::propertyUpdated() {
    const bool show = isEnabled() && isTracking_ && trackingPhase_;
    const bool snapped = getScreenSnapper().snapsToScreen();
    for (const auto& entry : getRenderableInstances()) {
        const InstanceList instances = entry.second;
        for (RenderableInstance* instance : instances) {
            instance->setEnabled(show);
            instance->renderingOrder = getRenderingOrder();
            instance->snapped = snapped;
            if (snapped) {
                instance->dirty = true;
            }
        }
    }
    if (initializationPhase_) {
        std::lock_guard lock(indicatorMutex_);
        propertyUpdatedInitializationIndicator();
    }
}

void InstantTrackable::propertyUpdatedInitializationIndicator() {
    const bool show = isEnabled() && initializationPhase_;
    for (const auto& entry : indicatorRenderableInstances_) {
        const InstanceList instances = entry.second;
        for (RenderableInstance* instance : instances) {
            instance->setEnabled(show);
            instance->renderingOrder = getRenderingOrder();
        }
    }
}

const sdk::Matrix4& InstantTrackable::halfTurn() {
    static const sdk::Matrix4 turn = sdk::Matrix4().rotateX(180.0f);
    return turn;
}

void InstantTrackable::renderSceneForEye(int eye) {
    if (eye != 0 && eye != 1) {
        return;
    }
    EngineLockGuard guard(getEngine());
    ScreenSnapper& snapper = getScreenSnapper();
    if (snapper.snapsToScreen() || snapper.hasActiveSnappingControl()) {
        PVRTMat4 shift;
        shift.f[12] = eye == 0 ? -0.5f : 0.5f;
        publish(snapper.getViewMatrix(), shift * snapper.getProjectionMatrix(), shift * snapper.getWorldMatrix());
        return;
    }
    if (!stereoModelView_) {
        return;
    }
    sdk::CalibrationManager* calibration = getEngine().getCalibrationManager();
    const sdk::StereoscopicCalibration* stereo =
        calibration != nullptr ? calibration->getStereoscopicCalibration() : nullptr;
    if (stereo == nullptr) {
        return;
    }
    const sdk::Matrix4& transformation = eye == 0 ? stereo->leftTransformation : stereo->rightTransformation;
    const sdk::Matrix4& projection = eye == 0 ? stereo->leftProjection : stereo->rightProjection;
    const sdk::Matrix4 view = ((halfTurn() * transformation) * halfTurn()) * *stereoModelView_;
    publish(PVRTMat4(view.get()), PVRTMat4(projection.get()), PVRTMat4((projection * view).get()));
}

bool InstantTrackable::placeForDisplay(const sdk::Matrix4& modelView) {
    if (getEngine().getHardwareConfiguration().getDisplayMode() ==
        universal_sdk::HardwareConfiguration::kGlassesStereoscopic) {
        // Written per eye when the renderer asks.
        stereoModelView_ = std::make_unique<sdk::Matrix4>(modelView);
        return true;
    }
    sdk::CalibrationManager* calibration = getEngine().getCalibrationManager();
    const sdk::MonoscopicCalibration* mono =
        calibration != nullptr && calibration->isCalibrated() ? calibration->getMonoscopicCalibration() : nullptr;
    if (mono != nullptr) {
        const sdk::Matrix4 view = ((halfTurn() * mono->transformation) * halfTurn()) * modelView;
        publish(PVRTMat4(view.get()), PVRTMat4(mono->projection.get()), PVRTMat4((mono->projection * view).get()));
        return true;
    }
    return false;
}

void InstantTrackable::modelLoaded(AnimatableModel& loaded) {
    auto* model = dynamic_cast<sdk_core::Model*>(&loaded);
    if (model == nullptr) {
        return;
    }
    int count = 0;
    {
        std::lock_guard lock(indicatorMutex_);
        // A model answers once per registration, and at once when it had loaded meanwhile; a
        // model no longer awaited (rebuilt without it, or served already) is left alone.
        const auto found = awaitedModels_.find(model);
        if (found == awaitedModels_.end()) {
            return;
        }
        count = found->second;
        awaitedModels_.erase(found);
    }
    // The instances are made without indicatorMutex_: the base object's mutex comes first.
    InstanceList made;
    for (int i = 0; i < count; ++i) {
        createRenderableInstances({model}, &location_, made);
    }
    std::lock_guard lock(indicatorMutex_);
    InstanceList& list = indicatorRenderableInstances_[static_cast<long>(location_.getId())];
    list.insert(list.end(), made.begin(), made.end());
    propertyUpdatedInitializationIndicator();
}

std::map<sdk_core::Model*, int> InstantTrackable::rebuildIndicatorInstances() {
    // Lock order: the base object's mutex (taken by createRenderableInstances and around
    // propertyUpdated) before indicatorMutex_, so the instances are made outside it.
    InstanceMap made;
    std::map<sdk_core::Model*, int> waiting;
    if (!getLocations().empty() && !initializationIndicatorDrawables_.empty()) {
        for (Location* location : getLocations()) {
            InstanceList list;
            for (Drawable* drawable : initializationIndicatorDrawables_) {
                auto* model = dynamic_cast<sdk_core::Model*>(drawable);
                if (model != nullptr && !model->isLoaded()) {
                    ++waiting[model];
                    continue;
                }
                createRenderableInstances({drawable}, location, list);
            }
            InstanceList& into = made[static_cast<long>(location->getId())];
            into.insert(into.end(), list.begin(), list.end());
        }
    }
    InstanceMap old;
    {
        std::lock_guard lock(indicatorMutex_);
        old = std::move(indicatorRenderableInstances_);
        indicatorRenderableInstances_ = std::move(made);
        propertyUpdatedInitializationIndicator();
    }
    removeInstances(old);
    return waiting;
}

void InstantTrackable::registerWithModels(const std::map<sdk_core::Model*, int>& models) {
    std::vector<sdk_core::Model*> left;
    {
        std::lock_guard lock(indicatorMutex_);
        for (const auto& entry : awaitedModels_) {
            if (models.find(entry.first) == models.end()) left.push_back(entry.first);
        }
        awaitedModels_ = models;
    }
    for (sdk_core::Model* model : left) {
        model->removeStateListener(*this);
    }
    // Outside the mutex: a model that has loaded meanwhile calls modelLoaded at once.
    for (const auto& entry : models) {
        entry.first->addStateListener(*this);
    }
}

void InstantTrackable::setInitializationIndicatorDrawables(const std::list<Drawable*>& drawables) {
    initializationIndicatorDrawables_ = drawables;
    registerWithModels(rebuildIndicatorInstances());
}

InstantTrackable::InstanceMap InstantTrackable::getIndicatorRenderableInstances() const {
    std::lock_guard lock(indicatorMutex_);
    return indicatorRenderableInstances_;
}

bool InstantTrackable::setIsTracking(bool tracking) {
    const long id = static_cast<long>(getId());
    const LifeCheck life = lifeCheck();
    QuorvelEngine& engine = getEngine();
    if (tracking && !isTracking_ && triggers.onTrackingStarted) {
        EngineLockGuard guard(engine);
        engine.getCallbackInterface().CallInstantTrackable_OnTrackingStarted(id);
    } else if (!tracking && isTracking_ && triggers.onTrackingStopped) {
        EngineLockGuard guard(engine);
        engine.getCallbackInterface().CallInstantTrackable_OnTrackingStopped(id);
    }
    if (life.ended()) {
        return false;
    }
    isTracking_ = tracking;
    propertyUpdated();
    return true;
}

void InstantTrackable::setVisibility(bool visible) {
    visible_ = visible;
    propertyUpdated();
}

void InstantTrackable::publish(const PVRTMat4& view, const PVRTMat4& projection, const PVRTMat4& world) {
    location_.setViewMatrix(view);
    location_.setProjectionMatrix(projection);
    location_.setWorldMatrix(world);
    location_.notifyLocationListener(world);
}

void InstantTrackable::updateTracking(const sdk::Matrix4& modelView, const sdk::Matrix4& projection) {
    if (!placeForDisplay(modelView)) {
        // projection x modelView as Matrix4::operator* sums it, straight into the location's type.
        PVRTMat4 world;
        pvrt_detail::multiplyColumnMajor(world.f, projection.get(), modelView.get());
        publish(PVRTMat4(modelView.get()), PVRTMat4(projection.get()), world);
    }
    if (!trackingPhase_) {
        trackingPhase_ = true;
        initializationPhase_ = false;
        {
            std::lock_guard lock(indicatorMutex_);
            propertyUpdatedInitializationIndicator();
        }
        propertyUpdated();
    }
}

void InstantTrackable::updateInitialization(PVRTMat4& modelView, PVRTMat4& projection,
                                            PVRTMat4& modelViewProjection) {
    if (!placeForDisplay(sdk::Matrix4(modelView.ptr()))) {
        publish(modelView, projection, modelViewProjection);
    }
    if (!initializationPhase_) {
        initializationPhase_ = true;
        trackingPhase_ = false;
        {
            std::lock_guard lock(indicatorMutex_);
            propertyUpdatedInitializationIndicator();
        }
        propertyUpdated();
    }
}

void InstantTrackable::convertScreenCoordinateToPointCloudCoordinate(int x, int y) {
    const long id = static_cast<long>(getId());
    const CallbackInterface callbacks = getEngine().getCallbackInterface();
    // The completion may come after this object went: it keeps the id and the callbacks only.
    auto completion = [callbacks, id](bool success, sdk::Point3D<float> p) {
        if (!success) {
            callbacks.CallInstantTrackable_OnScreenCoordinateConversionToPointCloudCoordinateFailed(id);
            return;
        }
        static const sdk::Matrix4 turn = sdk::Matrix4().rotateX(90.0f);
        const float* m = turn.get();
        const float rx = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
        const float ry = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
        const float rz = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
        callbacks.CallInstantTrackable_OnScreenCoordinateConvertedToPointCloudCoordinate(id, rx, ry, rz);
    };
    if (tracker_ == nullptr ||
        !tracker_->convertScreenCoordinate(sdk::Point<float>{static_cast<float>(x), static_cast<float>(y)},
                                           completion)) {
        callbacks.CallInstantTrackable_OnScreenCoordinateConversionToPointCloudCoordinateFailed(id);
    }
}

}  // namespace norvaso::sdk_core
