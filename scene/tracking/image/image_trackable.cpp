#include "scene/tracking/image/image_trackable.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <sstream>
#include <utility>

#include "render/scene/renderables/renderable.h"
#include "scene/core/quorvel_engine.h"
#include "scene/tracking/image/image_tracker_object.h"
#include "sdk/runtime/calibration_manager.h"
#include "sdk/runtime/calibration_manager_internal.h"
#include "sdk/runtime/hardware_configuration.h"

namespace norvaso::sdk_core {
namespace {

using Guard = std::lock_guard<ObjectMutex>;

// The conversions below fill their result in place of the kit's out-of-line constructor from
// floats: each tracked frame converts three matrices per target location.
PVRTMat4 toPvr(const sdk::Matrix4& m) {
    PVRTMat4 out;
    std::memcpy(out.f, m.get(), sizeof out.f);
    return out;
}

sdk::Matrix4 rotationX(float degrees) {
    sdk::Matrix4 m;
    m.rotateX(degrees);
    return m;
}

PVRTMat4 translationX(float x) {
    PVRTMat4 m;
    m.f[12] = x;
    return m;
}

// m x S(s): the first three columns scaled.
PVRTMat4 scaled(const sdk::Matrix4& m, float s) {
    const float* in = m.get();
    PVRTMat4 out;
    for (int i = 0; i < 12; ++i) out.f[i] = in[i] * s;
    for (int i = 12; i < 16; ++i) out.f[i] = in[i];
    return out;
}

// m x Rx(-90) x S(s). Rx(-90) only exchanges columns: (c0, c1, c2) becomes (c0, -c2, c1).
PVRTMat4 quarterTurnedAndScaled(const sdk::Matrix4& m, float s) {
    const float* in = m.get();
    PVRTMat4 out;
    for (int r = 0; r < 4; ++r) {
        out.f[r] = in[r] * s;
        out.f[4 + r] = -in[8 + r] * s;
        out.f[8 + r] = in[4 + r] * s;
        out.f[12 + r] = in[12 + r];
    }
    return out;
}

// Rx(180) x eye x Rx(180) x A x Rx(-90): the target's model-view as the eye of a see-through
// display sees it.
sdk::Matrix4 eyeModelView(const sdk::Matrix4& eye, const sdk::Matrix4& adjustedModelView) {
    static const sdk::Matrix4 half = rotationX(180.0f);
    static const sdk::Matrix4 quarter = rotationX(-90.0f);
    return half * eye * half * adjustedModelView * quarter;
}

}  // namespace

ImageTrackable::ImageTrackable(QuorvelEngine& engine, ImageTrackerObject* tracker, std::string targetName,
                               bool enabled, bool onClick, bool onDragBegan, bool onDragChanged, bool onDragEnded,
                               bool onPanBegan, bool onPanChanged, bool onPanEnded, bool onRotationBegan,
                               bool onRotationChanged, bool onRotationEnded, bool onScaleBegan, bool onScaleChanged,
                               bool onScaleEnded, int renderingOrder, ScreenSnapperConfiguration snapping,
                               DistanceToTargetConfiguration distance, bool enableExtendedTracking,
                               std::string extendedTarget, bool onExtendedTrackingQualityChanged,
                               bool onEnterFieldOfVision, bool onExitFieldOfVision, bool onImageRecognized,
                               bool onImageLost, bool onTrackingPlaneClick, bool onTrackingPlaneDragBegan,
                               bool onTrackingPlaneDragChanged, bool onTrackingPlaneDragEnded)
    : Trackable(engine, enabled, onClick, onDragBegan, onDragChanged, onDragEnded, onPanBegan, onPanChanged,
                onPanEnded, onRotationBegan, onRotationChanged, onRotationEnded, onScaleBegan, onScaleChanged,
                onScaleEnded, renderingOrder, QuorvelObject::ImageTrackable, std::move(snapping)),
      onExtendedTrackingQualityChangedTriggerActive(onExtendedTrackingQualityChanged),
      onEnterFieldOfVisionTriggerActive(onEnterFieldOfVision),
      onExitFieldOfVisionTriggerActive(onExitFieldOfVision),
      onImageRecognizedTriggerActive(onImageRecognized),
      onImageLostTriggerActive(onImageLost),
      tracker_(tracker),
      createdWith_(tracker),
      targetName_(std::move(targetName)),
      enableExtendedTracking_(enableExtendedTracking),
      extendedTarget_(extendedTarget),
      distanceController_(distance, *this) {
    onTrackingPlaneClickTriggerActive = onTrackingPlaneClick;
    onTrackingPlaneDragBeganTriggerActive = onTrackingPlaneDragBegan;
    onTrackingPlaneDragChangedTriggerActive = onTrackingPlaneDragChanged;
    onTrackingPlaneDragEndedTriggerActive = onTrackingPlaneDragEnded;
    if (std::optional<TargetNamePattern> pattern = compileTargetNamePattern(targetName_)) {
        targetNamePattern_ = std::move(*pattern);
    } else {
        nameUsable_ = false;
    }
    setExtendedTargets(extendedTarget);
    if (SceneRenderCore* core = engine.getRenderCore()) {
        if (sdk_render_core::Core3DEngine* renderer = core->getCore3DEngine()) {
            renderer->addObserver(*this);
            observingRenderer_ = true;
        }
    }
}

ImageTrackable::~ImageTrackable() {
    endLife();
    setLocations({});
    getScreenSnapper().setSnapToScreen(false);
    getScreenSnapper().setSnapToScreenOnExitFieldOfVision(false);
    while (!imageTargetObjects_.empty()) {
        // The instance's copies only: its target may be gone already.
        ImageTargetObject& first = imageTargetObjects_.front();
        const std::string name = first.getName();
        const int64_t uniqueId = first.getUniqueId();
        visible_ = false;
        first.releaseTarget();
        exitedFieldOfVision(name);
        imageLost(name, uniqueId);
        if (!imageTargetObjects_.empty() && &imageTargetObjects_.front() == &first) {
            destroyInstance(imageTargetObjects_.begin());
        }
    }
    if (tracker_ != nullptr) {
        tracker_->unregisterTrackable(this);
    }
    if (observingRenderer_) {
        if (SceneRenderCore* core = getEngine().getRenderCore()) {
            if (sdk_render_core::Core3DEngine* renderer = core->getCore3DEngine()) {
                renderer->removeObserver(*this);
            }
        }
    }
}

void ImageTrackable::setReportLog(Log log) {
    log_ = std::move(log);
    // Which trackables hear tracked reports changed with it.
    if (tracker_ != nullptr) {
        tracker_->trackablesChanged();
    }
}

void ImageTrackable::record(const std::string& line) {
    if (!log_) {
        return;
    }
    std::lock_guard lock(log_->mutex);
    log_->lines.push_back(std::to_string(getId()) + " " + line);
}

void ImageTrackable::observe(const sdk::Matrix4& projection, const sdk::Matrix4& pose) {
    lastPose_ = pose;
    lastProjection_ = projection;
}

std::vector<std::string> ImageTrackable::reports() const {
    if (!log_) {
        return {};
    }
    std::lock_guard lock(log_->mutex);
    return log_->lines;
}

bool ImageTrackable::matchesTargetName(const std::string& name) const {
    if (!nameUsable_) {
        return false;
    }
    if (!targetNamePattern_.isWildcard()) {
        return name == targetName_;
    }
    if (name.size() > kMatchCacheNameBytes) {
        return targetNamePattern_.matches(name);
    }
    // Every tracked frame asks again for the same few names: the answer is kept per name (a
    // collection has a bounded set of names; the cache starts over should it ever grow large).
    if (const auto found = matchCache_.find(name); found != matchCache_.end()) {
        return found->second;
    }
    if (matchCache_.size() >= kMatchCacheLimit) {
        matchCache_.clear();
    }
    const bool matches = targetNamePattern_.matches(name);
    matchCache_.emplace(name, matches);
    return matches;
}

ImageTargetObject* ImageTrackable::findLive(const std::string& name, int64_t uniqueId) {
    const auto found = instancesByName_.find(name);
    if (found == instancesByName_.end()) {
        return nullptr;
    }
    for (const InstanceIterator& instance : found->second) {
        if (instance->isLive() && instance->getUniqueId() == uniqueId) {
            return &*instance;
        }
    }
    return nullptr;
}

const ImageTargetObject* ImageTrackable::findLive(const std::string& name, int64_t uniqueId) const {
    return const_cast<ImageTrackable*>(this)->findLive(name, uniqueId);
}

ImageTargetObject* ImageTrackable::findLive(const sdk::ImageTarget& target, int64_t uniqueId) {
    // A live instance still holds its target, which keeps the name the instance copied: the
    // same target needs no compare of the names.
    const auto holds = [&](const ImageTargetObject& instance) {
        return instance.isLive() && instance.getUniqueId() == uniqueId &&
               (instance.getImageTarget() == &target || instance.getName() == target.getName());
    };
    // Past the last instance the hint goes round to the first: the next frame's reports start
    // again where the last frame's did.
    if (nextInstance_ == imageTargetObjects_.end()) {
        nextInstance_ = imageTargetObjects_.begin();
    }
    if (nextInstance_ != imageTargetObjects_.end() && holds(*nextInstance_)) {
        ImageTargetObject& found = *nextInstance_;
        ++nextInstance_;
        return &found;
    }
    const auto found = instancesByName_.find(target.getName());
    if (found == instancesByName_.end()) {
        return nullptr;
    }
    for (const InstanceIterator& instance : found->second) {
        if (holds(*instance)) {
            nextInstance_ = std::next(instance);
            return &*instance;
        }
    }
    return nullptr;
}

void ImageTrackable::findImageTargetObject(const std::string& name, int64_t uniqueId,
                                          const std::function<void(ImageTargetObject&)>& call) {
    if (ImageTargetObject* instance = findLive(name, uniqueId)) {
        call(*instance);
    }
}

sdk::CalibrationManager* ImageTrackable::calibration() const { return getEngine().getCalibrationManager(); }

void ImageTrackable::recognized(const sdk::ImageTarget& target, const sdk::Matrix4& projection,
                                const sdk::Matrix4& pose) {
    if (log_ != nullptr) {
        observe(projection, pose);
        record("recognized " + target.getName() + " " + std::to_string(target.getUniqueId()));
    }
    if (!matchesTargetName(target.getName())) {
        return;
    }
    const sdk::Size<int> size = target.getTargetSize();
    width_ = static_cast<float>(size.width);
    height_ = static_cast<float>(size.height);
    auto location = std::make_shared<Location>(false, true, QuorvelObject::InternalLocation);
    location->setId(getEngine().createUniqueInternalLocationId());
    setLocationMatrices(*location, target, projection, pose);
    appendInstance(target, location);
    addLocation(location.get());
    if (getScreenSnapper().shouldSnapDelayed()) {
        startSnapToScreenTimer();
    }
    visible_ = true;
    propertyUpdated();
    if (enteredFieldOfVision(target.getName())) {
        imageRecognized(target);
    }
}

ImageTrackable::TrackedReport::TrackedReport(const sdk::ImageTarget& target, const sdk::Matrix4& projection,
                                             const sdk::Matrix4& pose, sdk::CalibrationManager* calibration)
    : target(target),
      projection(projection),
      pose(pose),
      uniqueId(target.getUniqueId()),
      distance(target.getDistanceToTarget()),
      calibration(calibration),
      scale(target.getTargetScale().y),
      locationProjection(toPvr(projection)),
      locationView(quarterTurnedAndScaled(target.getAdjustedModelViewMatrix(), scale)),
      locationWorld(scaled(pose, scale)) {}

void ImageTrackable::updateTracking(const sdk::ImageTarget& target, const sdk::Matrix4& projection,
                                    const sdk::Matrix4& pose) {
    updateTracking(TrackedReport(target, projection, pose, calibration()));
}

void ImageTrackable::updateTracking(const TrackedReport& report) {
    const sdk::ImageTarget& target = report.target;
    if (log_ != nullptr) {
        observe(report.projection, report.pose);
        record("updateTracking " + target.getName() + " " + std::to_string(report.uniqueId));
    }
    // An instance is made only for a target whose name matched, and the name test depends on the
    // name alone: finding the live instance answers it too.
    ImageTargetObject* instance = findLive(target, report.uniqueId);
    if (instance == nullptr) {
        return;
    }
    Location* location = instance->location();
    sdk::CalibrationManager* manager = report.calibration;
    if (manager != nullptr && manager->isCalibrated() &&
        getEngine().getHardwareConfiguration().getDisplayMode() !=
            universal_sdk::HardwareConfiguration::kGlassesStereoscopic) {
        if (const sdk::MonoscopicCalibration* mono = manager->getMonoscopicCalibration()) {
            const sdk::Matrix4 modelView = eyeModelView(mono->transformation, target.getAdjustedModelViewMatrix());
            setLocationMatrices(*location, target, mono->projection, mono->projection * modelView);
        }
    } else {
        if (manager != nullptr && manager->isCalibrating()) {
            const int height = target.getPhysicalTargetHeight().getValue();
            const sdk::Size<int> size = target.getTargetSize();
            const float ratio = size.height != 0 ? static_cast<float>(size.width) / static_cast<float>(size.height)
                                                 : 0.0f;
            if (auto* internal = dynamic_cast<universal_sdk::CalibrationManagerInternal*>(manager)) {
                internal->setCalibrationTargetSize(ratio > 1.0f ? static_cast<int>(ratio * static_cast<float>(height))
                                                                : height);
            }
        }
        if (getScreenSnapper().isSnapTimerRunning()) {
            // Only a running timer can tell the world this trackable snapped, and the world may
            // answer by destroying it: the guard of its life is taken for that case alone.
            const LifeCheck life = lifeCheck();
            updateSnapToScreenTimer();
            if (life.ended()) {
                return;
            }
        }
        placeLocation(*location, report);
    }
    distanceController_.distanceChanged(report.distance);
}

bool ImageTrackable::placeAtSnapPosition(Location& location) const {
    const ScreenSnapper& snapper = getScreenSnapper();
    if (!snapper.snapsToScreen()) {
        return false;
    }
    location.setProjectionMatrix(snapper.getProjectionMatrix());
    location.setViewMatrix(snapper.getViewMatrix());
    location.setWorldMatrix(snapper.getWorldMatrix());
    return true;
}

void ImageTrackable::placeLocation(Location& location, const TrackedReport& report) {
    if (!placeAtSnapPosition(location)) {
        location.setProjectionMatrix(report.locationProjection);
        location.setViewMatrix(report.locationView);
        location.setWorldMatrix(report.locationWorld);
    }
    location.notifyLocationListener(location.getWorldMatrix());
}

void ImageTrackable::setLocationMatrices(Location& location, const sdk::ImageTarget& target,
                                         const sdk::Matrix4& projection, const sdk::Matrix4& pose) {
    if (!placeAtSnapPosition(location)) {
        const float s = target.getTargetScale().y;
        location.setProjectionMatrix(toPvr(projection));
        location.setViewMatrix(quarterTurnedAndScaled(target.getAdjustedModelViewMatrix(), s));
        location.setWorldMatrix(scaled(pose, s));
    }
    location.notifyLocationListener(location.getWorldMatrix());
}

void ImageTrackable::lost(const sdk::ImageTarget& target) {
    if (log_ != nullptr) record("lost " + target.getName() + " " + std::to_string(target.getUniqueId()));
    if (!matchesTargetName(target.getName())) {
        return;
    }
    ImageTargetObject* instance = findLive(target.getName(), target.getUniqueId());
    if (instance == nullptr) {
        return;
    }
    const std::string name = target.getName();
    const int64_t uniqueId = target.getUniqueId();
    // The tracking layer frees the target at its next update; the instance never reads it again.
    instance->releaseTarget();
    visible_ = false;
    ScreenSnapper& snapper = getScreenSnapper();
    if (snapper.snapsToScreen() || snapper.snapsToScreenOnExitFieldOfVision()) {
        snapper.takeOverActiveSnappingControl(instance->getLocation().get());
    }
    propertyUpdated();
    if (!exitedFieldOfVision(name) || !imageLost(name, uniqueId)) {
        return;
    }
    if (!getScreenSnapper().hasActiveSnappingControl()) {
        destroyByAddress(instance, name);
    }
    // A target reported recognised twice has an instance per report (and the world an image
    // target object per report); the tracker frees the target now, so each further instance
    // is lost with it instead of keeping a pointer to freed memory.
    while (ImageTargetObject* further = findLive(name, uniqueId)) {
        further->releaseTarget();
        if (!exitedFieldOfVision(name) || !imageLost(name, uniqueId)) {
            return;
        }
        destroyByAddress(further, name);
    }
}

void ImageTrackable::destroyByAddress(const ImageTargetObject* instance, const std::string& name) {
    const auto found = instancesByName_.find(name);
    if (found == instancesByName_.end()) {
        return;
    }
    for (const InstanceIterator& listed : found->second) {
        if (&*listed == instance) {
            destroyInstance(listed);
            return;
        }
    }
}

void ImageTrackable::destroyInstance(std::list<ImageTargetObject>::iterator instance) {
    const std::shared_ptr<Location> location = instance->getLocation();
    removeLocation(location.get());
    eraseInstance(instance);
}

void ImageTrackable::appendInstance(const sdk::ImageTarget& target, std::shared_ptr<Location> location) {
    imageTargetObjects_.emplace_back(target, std::move(location));
    const InstanceIterator added = std::prev(imageTargetObjects_.end());
    instancesByName_[added->getName()].push_back(added);
}

void ImageTrackable::eraseInstance(InstanceIterator instance) {
    const auto named = instancesByName_.find(instance->getName());
    if (named != instancesByName_.end()) {
        std::vector<InstanceIterator>& listed = named->second;
        listed.erase(std::find(listed.begin(), listed.end(), instance));
        if (listed.empty()) {
            instancesByName_.erase(named);
        }
    }
    if (!instance->renderableInstances().empty()) {
        --instancesWithOwnDrawables_;
    }
    {
        Guard guard(objectMutex());
        imageTargetObjects_.erase(instance);
    }
    nextInstance_ = imageTargetObjects_.end();
}

void ImageTrackable::lostSnap(Location* location) {
    removeLocation(location);
    const auto it = std::find_if(imageTargetObjects_.begin(), imageTargetObjects_.end(),
                                 [location](const ImageTargetObject& o) { return o.getLocation().get() == location; });
    if (it != imageTargetObjects_.end()) {
        eraseInstance(it);
    }
    propertyUpdated();
}

void ImageTrackable::extendedTrackingQualityChanged(const sdk::ImageTarget& target,
                                                    sdk::ExtendedTrackingQuality previous,
                                                    sdk::ExtendedTrackingQuality current) {
    if (log_ != nullptr) {
        record("quality " + target.getName() + " " + std::to_string(static_cast<int>(previous)) + " " +
               std::to_string(static_cast<int>(current)));
    }
    if (onExtendedTrackingQualityChangedTriggerActive) {
        getEngine().getCallbackInterface().CallImageTrackable_ExtendedTrackingQualityChanged(
            static_cast<long>(getId()), target.getName(), static_cast<int>(previous), static_cast<int>(current));
    }
}

bool ImageTrackable::enteredFieldOfVision(const std::string& name) {
    if (!onEnterFieldOfVisionTriggerActive) {
        return true;
    }
    const LifeCheck life = lifeCheck();
    getEngine().getCallbackInterface().CallImageTrackable_EnterFieldOfVision(static_cast<long>(getId()), name);
    return !life.ended();
}

bool ImageTrackable::exitedFieldOfVision(const std::string& name) {
    if (!onExitFieldOfVisionTriggerActive) {
        return true;
    }
    const LifeCheck life = lifeCheck();
    getEngine().getCallbackInterface().CallImageTrackable_ExitFieldOfVision(static_cast<long>(getId()), name);
    return !life.ended();
}

bool ImageTrackable::imageRecognized(const sdk::ImageTarget& target) {
    if (onImageRecognizedTriggerActive) {
        const LifeCheck life = lifeCheck();
        getEngine().getCallbackInterface().CallImageTrackable_ImageRecognized(static_cast<long>(getId()), target);
        if (life.ended()) {
            return false;
        }
    }
    return notifiyStateChange(ARObjectState::EnteredFieldOfVision);
}

bool ImageTrackable::imageLost(const std::string& name, int64_t uniqueId) {
    if (onImageLostTriggerActive) {
        const LifeCheck life = lifeCheck();
        getEngine().getCallbackInterface().CallImageTrackable_ImageLost(static_cast<long>(getId()), name, uniqueId);
        if (life.ended()) {
            return false;
        }
    }
    return notifiyStateChange(ARObjectState::ExitedFieldOfVision);
}

void ImageTrackable::setDistanceToTargetChangedThreshold(unsigned int threshold) {
    distanceController_.getConfiguration().changedThreshold = threshold;
}

void ImageTrackable::setDistanceToTargetChangedTriggerActive(bool active) {
    distanceController_.getConfiguration().changedTriggerActive = active;
}

void ImageTrackable::setExtendedTargets(const std::string& name) {
    if (tracker_ == nullptr || !enableExtendedTracking_) {
        return;
    }
    extendedTarget_ = name;
    tracker_->setExtendedTargets({name});
}

void ImageTrackable::stopExtendedTracking() {
    if (tracker_ == nullptr || !enableExtendedTracking_ || getScreenSnapper().hasActiveSnappingControl()) {
        return;
    }
    tracker_->stopExtendedTracking();
}

void ImageTrackable::rebuildInstance(ImageTargetObject& instance) {
    const bool had = !instance.renderableInstances().empty();
    {
        Guard guard(objectMutex());
        instance.removeRenderables();
    }
    ARObject::InstanceList made;
    createRenderableInstances(instance.drawables(), instance.getLocation().get(), made);
    instance.setRenderableInstances(std::move(made));
    const bool has = !instance.renderableInstances().empty();
    if (has != had) {
        has ? ++instancesWithOwnDrawables_ : --instancesWithOwnDrawables_;
    }
}

void ImageTrackable::setImageTargetCamDrawables(const std::string& name, int64_t uniqueId,
                                                const std::list<Drawable*>& drawables) {
    if (ImageTargetObject* instance = findLive(name, uniqueId)) {
        instance->setDrawables(drawables);
        rebuildInstance(*instance);
    }
    propertyUpdated();
}

void ImageTrackable::setImageTargetOnDistanceChangedTriggerActive(const std::string& name, int64_t uniqueId,
                                                                  bool active) {
    findImageTargetObject(name, uniqueId, [active](ImageTargetObject& o) { o.setOnDistanceChangedTriggerActive(active); });
}

void ImageTrackable::setImageTargetOnTranslationChangedTriggerActive(const std::string& name, int64_t uniqueId,
                                                                     bool active) {
    findImageTargetObject(name, uniqueId,
                          [active](ImageTargetObject& o) { o.setOnTranslationChangedTriggerActive(active); });
}

void ImageTrackable::setImageTargetOnRotationChangedTriggerActive(const std::string& name, int64_t uniqueId,
                                                                  bool active) {
    findImageTargetObject(name, uniqueId, [active](ImageTargetObject& o) { o.setOnRotationChangedTriggerActive(active); });
}

bool ImageTrackable::isImageTargetOnDistanceChangedTriggerActive(const std::string& name, int64_t uniqueId) const {
    const ImageTargetObject* instance = findLive(name, uniqueId);
    return instance != nullptr && instance->isOnDistanceChangedTriggerActive();
}

bool ImageTrackable::isImageTargetOnTranslationChangedTriggerActive(const std::string& name, int64_t uniqueId) const {
    const ImageTargetObject* instance = findLive(name, uniqueId);
    return instance != nullptr && instance->isOnTranslationChangedTriggerActive();
}

bool ImageTrackable::isImageTargetOnRotationChangedTriggerActive(const std::string& name, int64_t uniqueId) const {
    const ImageTargetObject* instance = findLive(name, uniqueId);
    return instance != nullptr && instance->isOnRotationChangedTriggerActive();
}

float ImageTrackable::getImageTargetDistanceTo(const std::string& name, int64_t uniqueId,
                                               const std::string& destinationName, int64_t destinationUniqueId) const {
    const ImageTargetObject* source = findLive(name, uniqueId);
    const ImageTargetObject* destination = findLive(destinationName, destinationUniqueId);
    if (source == nullptr || destination == nullptr) {
        return -1.0f;
    }
    return static_cast<float>(source->getImageTarget()->getDistanceTo(*destination->getImageTarget()));
}

sdk::Vector3 ImageTrackable::getImageTargetTranslationTo(const std::string& name, int64_t uniqueId,
                                                         const std::string& destinationName,
                                                         int64_t destinationUniqueId) const {
    const ImageTargetObject* source = findLive(name, uniqueId);
    const ImageTargetObject* destination = findLive(destinationName, destinationUniqueId);
    if (source == nullptr || destination == nullptr) {
        return sdk::Vector3(-1.0f, -1.0f, -1.0f);
    }
    return source->getImageTarget()->getTranslationTo(*destination->getImageTarget(), true);
}

sdk::Vector3 ImageTrackable::getImageTargetRotationTo(const std::string& name, int64_t uniqueId,
                                                      const std::string& destinationName,
                                                      int64_t destinationUniqueId) const {
    const ImageTargetObject* source = findLive(name, uniqueId);
    const ImageTargetObject* destination = findLive(destinationName, destinationUniqueId);
    if (source == nullptr || destination == nullptr) {
        return sdk::Vector3(-1.0f, -1.0f, -1.0f);
    }
    return source->getImageTarget()->getRotationTo(*destination->getImageTarget(), true);
}

void ImageTrackable::renderableChanged(Drawable& drawable) {
    ARObject::renderableChanged(drawable);
    for (ImageTargetObject& instance : imageTargetObjects_) {
        rebuildInstance(instance);
    }
    propertyUpdated();
}

void ImageTrackable::locationMatrixChanged(const Location& location) {
    ARObject::locationMatrixChanged(location);
    // Per-target drawables are rare: most trackables have no instance to copy into.
    if (instancesWithOwnDrawables_ == 0) {
        return;
    }
    for (ImageTargetObject& instance : imageTargetObjects_) {
        if (instance.location() == &location) {
            // Per-target drawables are rare: most instances have nothing to copy into.
            if (!instance.renderableInstances().empty()) {
                copyLocation(location, instance.renderableInstances());
            }
            return;
        }
    }
}

void ImageTrackable::propertyUpdated() {
    // Each recognition and loss updates the properties of every instance: held while the
    // tracker object's run of a frame's reports goes on, they are updated once at its end (a
    // frame that recognises or loses thousands of targets would otherwise walk them all per
    // target), before the frame is drawn.
    if (tracker_ != nullptr && tracker_->holdsPropertyUpdates()) {
        if (!propertyUpdateHeld_) {
            propertyUpdateHeld_ = true;
            tracker_->holdPropertyUpdate(*this);
        }
        return;
    }
    propertyUpdateHeld_ = false;
    ARObject::propertyUpdated();
    for (ImageTargetObject& instance : imageTargetObjects_) {
        instance.setEnabled(isEnabled());
    }
}

void ImageTrackable::objectDestroyed(const QuorvelObject* object) {
    if (object != nullptr && object != this) {
        if (const auto* drawable = dynamic_cast<const Drawable*>(object)) {
            // Its renderable goes with it: the instances made of it are handed back now.
            auto* gone = const_cast<Drawable*>(drawable);
            for (ImageTargetObject& instance : imageTargetObjects_) {
                const std::list<Drawable*> drawables = instance.drawables();
                if (std::find(drawables.begin(), drawables.end(), gone) == drawables.end()) {
                    continue;
                }
                std::list<Drawable*> kept = drawables;
                kept.remove(gone);
                instance.setDrawables(std::move(kept));
                rebuildInstance(instance);
            }
        }
    }
    ARObject::objectDestroyed(object);
    if (object != nullptr && object == createdWith_) {
        // The tracking layer's tracker went with it, and with that tracker every target.
        tracker_ = nullptr;
        for (ImageTargetObject& instance : imageTargetObjects_) {
            instance.releaseTarget();
        }
        record("trackerDestroyed");
    }
}

bool ImageTrackable::listHeldObjects(std::vector<const QuorvelObject*>& held) const {
    ARObject::listHeldObjects(held);
    for (const ImageTargetObject& instance : imageTargetObjects_) {
        held.insert(held.end(), instance.drawables().begin(), instance.drawables().end());
    }
    // Not its tracker object: whichever of the two goes first tells the other (the tracker
    // object's destructor each trackable in its list, in order; the trackable's leaves it).
    return true;
}

void ImageTrackable::renderSceneForEye(int eye) {
    if (eye != 0 && eye != 1) {
        return;
    }
    ScreenSnapper& snapper = getScreenSnapper();
    if (snapper.snapsToScreen() || snapper.hasActiveSnappingControl()) {
        const PVRTMat4 shift = translationX(eye == 0 ? -0.5f : 0.5f);
        for (ImageTargetObject& instance : imageTargetObjects_) {
            const std::shared_ptr<Location> location = instance.getLocation();
            location->setProjectionMatrix(shift * snapper.getProjectionMatrix());
            location->setViewMatrix(snapper.getViewMatrix());
            location->setWorldMatrix(shift * snapper.getWorldMatrix());
            location->notifyLocationListener(location->getWorldMatrix());
        }
        return;
    }
    sdk::CalibrationManager* manager = calibration();
    const sdk::StereoscopicCalibration* stereo = manager != nullptr ? manager->getStereoscopicCalibration() : nullptr;
    if (stereo == nullptr) {
        return;
    }
    const sdk::Matrix4& eyeMatrix = eye == 0 ? stereo->leftTransformation : stereo->rightTransformation;
    const sdk::Matrix4& projection = eye == 0 ? stereo->leftProjection : stereo->rightProjection;
    for (ImageTargetObject& instance : imageTargetObjects_) {
        const sdk::ImageTarget* target = instance.getImageTarget();
        if (target == nullptr) {
            continue;
        }
        const sdk::Matrix4 modelView = eyeModelView(eyeMatrix, target->getAdjustedModelViewMatrix());
        setLocationMatrices(*instance.getLocation(), *target, projection, projection * modelView);
    }
}

std::string ImageTrackable::printObject() {
    std::ostringstream out;
    out << "ImageTrackable" << ":<br/>\n" << ARObject::printObject();
    out << " - " << "width" << ": " << width_ << "<br/>\n";
    out << " - " << "height" << ": " << height_ << "<br/>\n";
    return out.str();
}

}  // namespace norvaso::sdk_core
