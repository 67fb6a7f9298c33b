#include "sdk/plugins/falvin_ir_object_tracking_plugin_module.h"

#include <algorithm>
#include <utility>

#include "sdk/foundation/managed_camera_frame.h"
#include "sdk/plugins/falvin_ir_error.h"
#include "vision/map/datasets/collection_manager.h"

namespace norvaso::universal_sdk {

namespace object_tracking_module_detail {

ostrel::DatasetProperties objectTargetProperties(const std::string& name, bool extended,
                                                 std::int32_t recognitionType) {
    ostrel::DatasetProperties properties;
    properties.colorInvariant = false;
    properties.extended = extended;
    properties.reservedFlag = false;
    properties.targetName = name;
    properties.recognitionType = recognitionType;
    return properties;
}

}  // namespace object_tracking_module_detail

FalvinIrObjectTrackingPluginModule::FalvinIrObjectTrackingPluginModule(
    std::shared_ptr<ObjectTrackingEngineCommands> commands, std::function<DatasetId()> nextDatasetId,
    std::function<bool()> hybridMapsSupported, LoaderFactory makeLoader)
    : commands_(std::move(commands)),
      nextDatasetId_(std::move(nextDatasetId)),
      hybridMapsSupported_(std::move(hybridMapsSupported)),
      makeLoader_(std::move(makeLoader)),
      guard_(*this) {
    setEnabled(false);
}

FalvinIrObjectTrackingPluginModule::~FalvinIrObjectTrackingPluginModule() {
    detachFromEngine();
}

void FalvinIrObjectTrackingPluginModule::detachFromEngine() {
    // The guard first: a result being delivered is waited for, and no later one gets through,
    // whether or not its load could still be cancelled.
    guard_.close();
    cancelLoads();
}

void FalvinIrObjectTrackingPluginModule::cancelLoads() {
    std::lock_guard lock(loadersMutex_);
    for (const auto& loader : loaders_) {
        if (loader->isLoading()) loader->cancel();
    }
}

void FalvinIrObjectTrackingPluginModule::resume(unsigned int /*mode*/) {
    setEnabled(true);
}

std::string FalvinIrObjectTrackingPluginModule::getIdentifier() const {
    return kObjectTrackingModuleIdentifier;
}

// -- Frames and engine steps ------------------------------------------------------------------

void FalvinIrObjectTrackingPluginModule::cameraFrameAvailable(sdk::ManagedCameraFrame& frame) {
    if (!frame.hasPose()) return;
    sdk::Matrix4 view = frame.getPose();
    view.invert();
    std::lock_guard lock(stateMutex_);
    viewMatrix_ = view;
}

void FalvinIrObjectTrackingPluginModule::FalvinIr_onUpdate(ostrel::State& state) {
    std::lock_guard lock(stateMutex_);
    currentState_.update(state);
}

ObjectState FalvinIrObjectTrackingPluginModule::getTrackingState(sdk::ObjectTracker& tracker) const {
    const auto* object = dynamic_cast<const ObjectTrackerInternal*>(&tracker);
    if (object == nullptr) return {};
    const DatasetId id = datasetIdOf(*object);
    if (id == -1) return {};
    std::lock_guard lock(stateMutex_);
    ObjectState filtered;
    filtered.frameId = currentState_.frameId;
    filtered.timestamp = currentState_.timestamp;
    for (const ObjectTargetState& target : currentState_.targets) {
        if (target.datasetId == id) filtered.targets.push_back(target);
    }
    return filtered;
}

sdk::Matrix4 FalvinIrObjectTrackingPluginModule::getViewMatrix() const {
    std::lock_guard lock(stateMutex_);
    return viewMatrix_;
}

// -- Trackers ---------------------------------------------------------------------------------

void FalvinIrObjectTrackingPluginModule::addTracker(BaseTracker& base) {
    auto* tracker = dynamic_cast<ObjectTrackerInternal*>(&base);
    if (tracker == nullptr) return;
    {
        std::lock_guard lock(moduleMutex_);
        trackers_.push_back(tracker);
    }
    // Outside the lock: the resource may report at once, which starts a load here.
    tracker->setHandlers(handlersFor());
    setEnabled(true);
}

void FalvinIrObjectTrackingPluginModule::removeTracker(BaseTracker& base) {
    // Off the list first, waiting for a result being delivered to it: a load that ends later
    // finds it gone, and the dataset a delivery made is in the map for the teardown below. The
    // other order would leave a dataset made meanwhile without an owner and call a tracker on
    // its way out.
    {
        std::lock_guard delivery(deliveryMutex_);
        std::lock_guard lock(moduleMutex_);
        trackers_.erase(std::remove(trackers_.begin(), trackers_.end(), &base), trackers_.end());
    }
    auto* tracker = dynamic_cast<ObjectTrackerInternal*>(&base);
    if (tracker == nullptr) return;
    changeDatasetState(*tracker, false);
    destroyDataset(*tracker);
}

ObjectTrackerInternalHandlers FalvinIrObjectTrackingPluginModule::handlersFor() {
    using Module = FalvinIrObjectTrackingPluginModule;
    return ObjectTrackerInternalHandlers(
        guard_.wrap([](Module& module, ObjectTrackerInternal& tracker, const std::string& path,
                       Completion completion) { module.createDataset(tracker, path, std::move(completion)); }),
        guard_.wrap([](Module& module, ObjectTrackerInternal& tracker) { module.destroyDataset(tracker); }),
        guard_.wrap([](Module& module, ObjectTrackerInternal& tracker, bool enabled) {
            module.changeDatasetState(tracker, enabled);
        }),
        guard_.wrap([](Module& module) { module.stopExtendedTracking(); }),
        guard_.wrap([](Module& module, ObjectTrackerInternal& tracker, const std::string& name,
                       sdk::ObjectTrackerRecognitionType type, Completion completion) {
            module.changeRecognitionType(tracker, name, type, std::move(completion));
        }),
        guard_.wrap([](Module& module, const sdk::Matrix4& pose) { module.updateAlignmentPose(pose); }));
}

bool FalvinIrObjectTrackingPluginModule::isBound(const ObjectTrackerInternal& tracker) const {
    return std::find(trackers_.begin(), trackers_.end(), &tracker) != trackers_.end();
}

FalvinIrObjectTrackingPluginModule::DatasetId FalvinIrObjectTrackingPluginModule::datasetIdOf(
    const ObjectTrackerInternal& tracker) const {
    std::lock_guard lock(moduleMutex_);
    const auto it = datasetIdsByTracker_.find(&tracker);
    return it == datasetIdsByTracker_.end() ? -1 : it->second;
}

// -- Datasets of trackers ---------------------------------------------------------------------

void FalvinIrObjectTrackingPluginModule::createDataset(ObjectTrackerInternal& tracker,
                                                       const std::string& mapCollectionPath,
                                                       Completion completion) {
    ObjectTrackerInternal* target = &tracker;
    // Both callbacks share the completion; exactly one of them runs.
    auto shared = std::make_shared<const Completion>(std::move(completion));
    auto onLoaded = guard_.wrap([target, shared](FalvinIrObjectTrackingPluginModule& module,
                                                 std::shared_ptr<ostrel::DatasetBase> dataset, bool hybrid) {
        module.deliverLoaded(*target, std::move(dataset), hybrid, *shared);
    });
    auto onFailed = guard_.wrap([target, shared, mapCollectionPath](FalvinIrObjectTrackingPluginModule& module,
                                                                    int code, const std::string& message) {
        module.deliverFailed(*target, mapCollectionPath, code, message, *shared);
    });
    std::lock_guard lock(loadersMutex_);
    std::unique_ptr<ObjectMapCollectionLoader> loader = makeLoader_();
    loader->loadMapCollection(mapCollectionPath, std::move(onLoaded), std::move(onFailed));
    loaders_.push_back(std::move(loader));
}

void FalvinIrObjectTrackingPluginModule::deliverLoaded(ObjectTrackerInternal& tracker,
                                                       std::shared_ptr<ostrel::DatasetBase> dataset,
                                                       bool hybrid, const Completion& completion) {
    std::lock_guard delivery(deliveryMutex_);
    // Asked outside the module's mutex: it reaches into the plug-in.
    const bool refused = hybrid && !hybridMapsSupported_();
    DatasetId id = -1;
    {
        std::lock_guard lock(moduleMutex_);
        if (!isBound(tracker)) return;
        if (!refused) {
            const DatasetId drawn = nextDatasetId_();
            id = datasetIdsByTracker_.try_emplace(&tracker, drawn).first->second;
        }
    }
    if (refused) {
        if (completion) {
            completion(sdk::CallStatus(
                false, createFalvinIrError(FalvinIrError::ObjectDatasetCreationFailed,
                                           "The given target collection resource contains a hybrid map. "
                                           "Hybrid maps are not currently supported on the rendering API "
                                           "you've chosen.",
                                           nullptr)));
        }
        return;
    }
    commands_->setDataset(id, std::move(dataset));
    if (completion) completion(sdk::CallStatus::Success());
}

void FalvinIrObjectTrackingPluginModule::deliverFailed(ObjectTrackerInternal& tracker,
                                                       const std::string& mapCollectionPath, int code,
                                                       const std::string& message,
                                                       const Completion& completion) {
    std::lock_guard delivery(deliveryMutex_);
    {
        std::lock_guard lock(moduleMutex_);
        if (!isBound(tracker)) return;
    }
    if (!completion) return;
    // The loader's own error, silent: the error over it logs the pair.
    auto cause = std::make_unique<sdk::Error>(code, kFalvinIrErrorDomain, message, nullptr, true);
    completion(sdk::CallStatus(
        false, createFalvinIrError(FalvinIrError::ObjectDatasetCreationFailed,
                                   "Unable to create dataset from given target collection resource '" +
                                       mapCollectionPath + "'.",
                                   std::move(cause))));
}

void FalvinIrObjectTrackingPluginModule::destroyDataset(ObjectTrackerInternal& tracker) {
    DatasetId id = -1;
    {
        std::lock_guard lock(moduleMutex_);
        const auto it = datasetIdsByTracker_.find(&tracker);
        if (it == datasetIdsByTracker_.end()) return;
        id = it->second;
        datasetIdsByTracker_.erase(it);
    }
    commands_->destroyDataset(id);
}

void FalvinIrObjectTrackingPluginModule::sendExtendedFlags(DatasetId id, const std::set<std::string>& names,
                                                           bool extended) {
    for (const std::string& name : names) {
        commands_->changeDatasetPropertiesForTarget(
            id, object_tracking_module_detail::objectTargetProperties(name, extended, 1), {});
    }
}

void FalvinIrObjectTrackingPluginModule::changeDatasetState(ObjectTrackerInternal& tracker, bool enabled) {
    const DatasetId id = datasetIdOf(tracker);
    if (id == -1) return;
    ObjectTrackerInternalParameters& parameters = tracker.getParameters();
    if (enabled) {
        commands_->setMaxNumberOfTargets(id, tracker.maximumNumberOfConcurrentlyTrackableTargets());
        parameters.addExtendedTargetsChangedHandler(
            handlerKey(), guard_.wrap([id](FalvinIrObjectTrackingPluginModule& module,
                                           const std::set<std::string>& previous, const std::set<std::string>& next) {
                module.sendExtendedFlags(id, previous, false);
                module.sendExtendedFlags(id, next, true);
            }));
        commands_->setLowPowerMode(tracker.getTrackerEfficiencyMode() == sdk::TrackerEfficiencyMode::EnergyEfficiency);
        commands_->activateDataset(id);
        return;
    }
    commands_->deactivateDataset(id);
    // The handler names this dataset id: left in place it would outlive the dataset and, since
    // the first handler under a key stays, keep a dataset made again later from hearing changes.
    parameters.removeExtendedTargetsChangedHandler(handlerKey());
    {
        std::lock_guard lock(stateMutex_);
        currentState_ = ObjectState();
    }
    commands_->reset();
}

void FalvinIrObjectTrackingPluginModule::stopExtendedTracking() {
    std::vector<DatasetId> ids;
    {
        std::lock_guard lock(moduleMutex_);
        for (const auto& entry : datasetIdsByTracker_) ids.push_back(entry.second);
    }
    for (const DatasetId id : ids) commands_->stopExtendedTracking(id);
}

void FalvinIrObjectTrackingPluginModule::changeRecognitionType(ObjectTrackerInternal& tracker,
                                                               const std::string& targetName,
                                                               sdk::ObjectTrackerRecognitionType type,
                                                               Completion completion) {
    const DatasetId id = datasetIdOf(tracker);
    if (id == -1) {
        if (completion) {
            completion(sdk::CallStatus(
                false, createFalvinIrError(FalvinIrError::ObjectDatasetNotFound,
                                           "Unable to find the dataset for the selected object tracker", nullptr)));
        }
        return;
    }
    const auto value = static_cast<std::int32_t>(type);
    const std::int32_t recognitionType = value == 0 || value == 1 ? value : 1;
    // Runs inside an engine step, when the module may be gone: it uses only what it holds.
    auto reply = [completion = std::move(completion), targetName](bool success) {
        if (!completion) return;
        if (success) {
            completion(sdk::CallStatus::Success());
            return;
        }
        completion(sdk::CallStatus(
            false, createFalvinIrError(FalvinIrError::RecognitionTypeChangeFailed,
                                       "Unable to change the recognition type for the target " + targetName,
                                       nullptr)));
    };
    commands_->changeDatasetPropertiesForTarget(
        id, object_tracking_module_detail::objectTargetProperties(targetName, false, recognitionType),
        std::move(reply));
}

void FalvinIrObjectTrackingPluginModule::updateAlignmentPose(const sdk::Matrix4& pose) {
    commands_->updateAlignmentPose(pose);
}

}  // namespace norvaso::universal_sdk
