#include "scene/tracking/object/object_trackable.h"

#include <cstring>
#include <set>
#include <utility>

#include "render/scene/renderables/renderable.h"
#include "scene/core/engine_participants.h"
#include "scene/core/quorvel_engine.h"
#include "scene/tracking/matrix_product.h"
#include "scene/tracking/object/object_tracker_object.h"
#include "sdk/runtime/calibration_manager.h"
#include "sdk/runtime/hardware_configuration.h"

namespace norvaso::sdk_core {

namespace {

PVRTMat4 toPvrt(const sdk::Matrix4& m) { return PVRTMat4(m.get()); }

const sdk::Matrix4& halfTurnX() {
    static const sdk::Matrix4 rotation = sdk::Matrix4().rotateX(180.0f);
    return rotation;
}

// The per-eye view carries a further quarter turn about X: rotX(90) x rotY(180), built once.
const sdk::Matrix4& eyeTurn() {
    static const sdk::Matrix4 rotation = sdk::Matrix4().rotateX(90.0f) * sdk::Matrix4().rotateY(180.0f);
    return rotation;
}

}  // namespace

ObjectTrackable::ObjectTrackable(QuorvelEngine& engine, ObjectTrackerObject* tracker, std::string targetName,
                                 bool enabled, bool onClick, bool onDragBegan, bool onDragChanged, bool onDragEnded,
                                 bool onPanBegan, bool onPanChanged, bool onPanEnded, bool onRotationBegan,
                                 bool onRotationChanged, bool onRotationEnded, bool onScaleBegan, bool onScaleChanged,
                                 bool onScaleEnded, int renderingOrder, ScreenSnapperConfiguration snapping,
                                 bool onObjectRecognized, bool onObjectLost, bool enableExtendedTracking,
                                 std::string extendedTarget, bool onExtendedTrackingQualityChanged,
                                 bool onTrackingPlaneClick, bool onTrackingPlaneDragBegan,
                                 bool onTrackingPlaneDragChanged, bool onTrackingPlaneDragEnded)
    : Trackable(engine, enabled, onClick, onDragBegan, onDragChanged, onDragEnded, onPanBegan, onPanChanged,
               onPanEnded, onRotationBegan, onRotationChanged, onRotationEnded, onScaleBegan, onScaleChanged,
               onScaleEnded, renderingOrder, QuorvelObject::ObjectTrackable, std::move(snapping)),
      onObjectRecognizedTriggerActive(onObjectRecognized),
      onObjectLostTriggerActive(onObjectLost),
      onExtendedTrackingQualityChangedTriggerActive(onExtendedTrackingQualityChanged),
      tracker_(tracker),
      targetName_(std::move(targetName)),
      location_(false, true, QuorvelObject::InternalLocation),
      enableExtendedTracking_(enableExtendedTracking) {
    onTrackingPlaneClickTriggerActive = onTrackingPlaneClick;
    onTrackingPlaneDragBeganTriggerActive = onTrackingPlaneDragBegan;
    onTrackingPlaneDragChangedTriggerActive = onTrackingPlaneDragChanged;
    onTrackingPlaneDragEndedTriggerActive = onTrackingPlaneDragEnded;
    location_.setId(engine.createUniqueInternalLocationId());
    setLocations({&location_});
    resolveRegexPattern();
    setExtendedTargets(std::move(extendedTarget));
    if (sdk_render_core::Core3DEngine* core = renderer()) {
        core->addObserver(*this);
        observingRenderer_ = true;
    }
}

ObjectTrackable::~ObjectTrackable() {
    endLife();
    setLocations({});
    if (tracker_ != nullptr) {
        tracker_->unregisterTrackable(this);
        tracker_ = nullptr;
    }
    if (observingRenderer_) {
        if (sdk_render_core::Core3DEngine* core = renderer()) {
            core->removeObserver(*this);
        }
    }
}

sdk_render_core::Core3DEngine* ObjectTrackable::renderer() const {
    SceneRenderCore* core = getEngine().getRenderCore();
    return core != nullptr ? core->getCore3DEngine() : nullptr;
}

bool ObjectTrackable::targetNameCompiles(const std::string& targetName) {
    return TargetNamePattern::make(targetName).has_value();
}

void ObjectTrackable::resolveRegexPattern() {
    targetNameIsPattern_ = false;
    if (std::optional<TargetNamePattern> pattern = TargetNamePattern::make(targetName_)) {
        targetNameIsPattern_ = pattern->isWildcard();
        targetNamePattern_ = std::move(*pattern);
    }
    // A refused name: the interface refuses it before it builds a trackable; one built
    // directly matches its name exactly.
}

bool ObjectTrackable::matchesTargetName(const std::string& name) const {
    if (targetNameIsPattern_) {
        return targetNamePattern_.matches(name);
    }
    return name == targetName_;
}

void ObjectTrackable::setExtendedTargets(std::string name) {
    if (tracker_ == nullptr || !enableExtendedTracking_) {
        return;
    }
    extendedTarget_ = std::move(name);
    tracker_->setExtendedTargets(std::set<std::string>{extendedTarget_});
}

void ObjectTrackable::stopExtendedTracking() {
    if (tracker_ == nullptr || !enableExtendedTracking_ || getScreenSnapper().hasActiveSnappingControl()) {
        return;
    }
    tracker_->stopExtendedTracking();
}

void ObjectTrackable::recognized(const sdk::ObjectTarget& target) {
    if (!matchesTargetName(target.getName())) {
        return;
    }
    if (getScreenSnapper().shouldSnapDelayed()) {
        startSnapToScreenTimer();
    }
    visible_ = true;
    propertyUpdated();
    const LifeCheck life = lifeCheck();
    if (onObjectRecognizedTriggerActive) {
        getEngine().getCallbackInterface().CallObjectTrackable_ObjectRecognized(static_cast<long>(getId()),
                                                                                target.getName());
        if (life.ended()) {
            return;
        }
    }
    if (!notifiyStateChange(ARObjectState::EnteredFieldOfVision)) {
        return;
    }
    currentTarget_ = &target;
}

void ObjectTrackable::applyMatrices(const PVRTMat4& projection, const PVRTMat4& view, const PVRTMat4& world) {
    applyMatrices(projection.f, view.f, world.f);
}

void ObjectTrackable::applyMatrices(const float* projection, const float* view, const float* world) {
    // The setters mark the cached inverses out of date.
    location_.setProjectionMatrix(projection);
    location_.setViewMatrix(view);
    location_.setWorldMatrix(world);
    location_.notifyLocationListener(location_.getWorldMatrix());
}

ObjectTrackable::TrackedReport::TrackedReport(const sdk::ObjectTarget& target, const sdk::Matrix4& projection,
                                              sdk::CalibrationManager* calibration, const sdk::Matrix4* pose)
    : target(target),
      calibration(calibration),
      modelView(target.getAdjustedModelViewMatrix()) {
    std::memcpy(this->projection, projection.get(), sizeof this->projection);
    // modelView x R, summed as Matrix4::operator* sums it.
    tracking_detail::multiply4x4(modelView.get(), ObjectTrackerObject::halfTurnY().get(), view);
    if (pose != nullptr) {
        std::memcpy(world, pose->get(), sizeof world);
    } else {
        tracking_detail::multiply4x4(projection.get(), view, world);
    }
}

void ObjectTrackable::updateTracking(const sdk::ObjectTarget& target, const sdk::Matrix4& projection,
                                     const sdk::Matrix4& pose) {
    if (!matchesTargetName(target.getName())) {
        return;
    }
    updateTracking(TrackedReport(target, projection, getEngine().getCalibrationManager(), &pose));
}

void ObjectTrackable::updateTracking(const TrackedReport& report) {
    currentModelView_ = report.modelView;
    if (getEngine().getHardwareConfiguration().getDisplayMode() ==
        universal_sdk::HardwareConfiguration::kGlassesStereoscopic) {
        return;  // the per-eye hook places the content
    }
    if (getScreenSnapper().isSnapTimerRunning()) {
        // Only a running timer can tell the world it snapped (and the world answer by destroying
        // this object); the guard of this object's life is taken for that case alone.
        const LifeCheck life = lifeCheck();
        updateSnapToScreenTimer();
        if (life.ended()) {
            return;
        }
    }
    ScreenSnapper& snapper = getScreenSnapper();
    sdk::CalibrationManager* calibration = report.calibration;
    if (snapper.snapsToScreen()) {
        applyMatrices(snapper.getProjectionMatrix(), snapper.getViewMatrix(), snapper.getWorldMatrix());
    } else if (calibration != nullptr && calibration->isCalibrated() && calibration->getMonoscopicCalibration()) {
        const sdk::MonoscopicCalibration& mono = *calibration->getMonoscopicCalibration();
        const sdk::Matrix4 view =
            halfTurnX() * mono.transformation * halfTurnX() * report.modelView * ObjectTrackerObject::halfTurnY();
        applyMatrices(toPvrt(mono.projection), toPvrt(view), toPvrt(mono.projection * view));
    } else {
        applyMatrices(report.projection, report.view, report.world);
    }
}

void ObjectTrackable::lost(const sdk::ObjectTarget& target) {
    if (!matchesTargetName(target.getName())) {
        return;
    }
    visible_ = false;
    ScreenSnapper& snapper = getScreenSnapper();
    if (snapper.snapsToScreen() || snapper.snapsToScreenOnExitFieldOfVision()) {
        snapper.takeOverActiveSnappingControl(&location_);
        visible_ = true;
    }
    currentTarget_ = nullptr;
    currentModelView_.reset();
    propertyUpdated();
    const LifeCheck life = lifeCheck();
    if (onObjectLostTriggerActive) {
        getEngine().getCallbackInterface().CallObjectTrackable_ObjectLost(static_cast<long>(getId()),
                                                                          target.getName());
        if (life.ended()) {
            return;
        }
    }
    notifiyStateChange(ARObjectState::ExitedFieldOfVision);
}

void ObjectTrackable::extendedTrackingQualityChanged(const sdk::ObjectTarget& target,
                                                     sdk::ExtendedTrackingQuality previous,
                                                     sdk::ExtendedTrackingQuality current) {
    if (onExtendedTrackingQualityChangedTriggerActive) {
        getEngine().getCallbackInterface().CallObjectTrackable_ExtendedTrackingQualityChanged(
            static_cast<long>(getId()), target.getName(), static_cast<int>(previous), static_cast<int>(current));
    }
}

void ObjectTrackable::detach() {
    tracker_ = nullptr;
    currentTarget_ = nullptr;
    currentModelView_.reset();
}

void ObjectTrackable::objectDestroyed(const QuorvelObject* object) {
    ARObject::objectDestroyed(object);
    if (object != nullptr && object == tracker_) {
        tracker_->unregisterTrackable(this);
        detach();
    }
}

void ObjectTrackable::propertyUpdated() {
    ARObject::propertyUpdated();
    const bool shown = isEnabled() && visible_;
    for (const auto& entry : getRenderableInstances()) {
        for (sdk_render_core::RenderableInstance* instance : entry.second) {
            instance->setEnabled(shown);
        }
    }
}

void ObjectTrackable::renderSceneForEye(int eye) {
    ScreenSnapper& snapper = getScreenSnapper();
    if (snapper.snapsToScreen() || snapper.hasActiveSnappingControl()) {
        if (eye != 0 && eye != 1) {
            return;
        }
        const PVRTMat4 shift = PVRTMat4::Translation(eye == 0 ? -0.5f : 0.5f, 0.0f, 0.0f);
        applyMatrices(shift * snapper.getProjectionMatrix(), snapper.getViewMatrix(),
                      shift * snapper.getWorldMatrix());
        return;
    }
    if (currentTarget_ == nullptr || !currentModelView_ || (eye != 0 && eye != 1)) {
        return;
    }
    sdk::CalibrationManager* calibration = getEngine().getCalibrationManager();
    const sdk::StereoscopicCalibration* stereo =
        calibration != nullptr ? calibration->getStereoscopicCalibration() : nullptr;
    const sdk::Matrix4 identity;
    const sdk::Matrix4& transformation =
        stereo == nullptr ? identity : (eye == 0 ? stereo->leftTransformation : stereo->rightTransformation);
    const sdk::Matrix4& projection =
        stereo == nullptr ? identity : (eye == 0 ? stereo->leftProjection : stereo->rightProjection);
    const sdk::Matrix4 view = halfTurnX() * transformation * halfTurnX() * *currentModelView_ * eyeTurn();
    applyMatrices(toPvrt(projection), toPvrt(view), toPvrt(projection * view));
}

std::string ObjectTrackable::printObject() {
    std::string text = "ObjectTrackable:<br/>\n";
    text += ARObject::printObject();
    text += std::string(" - onObjectRecognized: ") + (onObjectRecognizedTriggerActive ? "active" : "inactive") +
            "<br/>\n";
    text += std::string(" - onObjectLost: ") + (onObjectLostTriggerActive ? "active" : "inactive") + "<br/>\n";
    return text;
}

}  // namespace norvaso::sdk_core
