#include "sdk/plugins/falvin_ir_image_tracking_plugin_module.h"

#include <algorithm>
#include <istream>
#include <sstream>
#include <utility>

#include "sdk/foundation/file_manager.h"
#include "sdk/foundation/logger.h"
#include "sdk/foundation/managed_camera_frame.h"
#include "sdk/plugins/cloud_recognition_data.h"
#include "sdk/plugins/cloud_target_name.h"
#include "sdk/plugins/falvin_ir_error.h"
#include "vision/map/datasets/collection_manager.h"
#include "vision/map/datasets/falvin_ir_resource_loader.h"

namespace norvaso::universal_sdk {

namespace {

// The rating the module gives both targets of a conflict.
constexpr std::int32_t kCloudTargetRating = 3;

ostrel::DatasetProperties extendedTrackingProperties(const std::string& name, bool extended) {
    ostrel::DatasetProperties properties;
    properties.colorInvariant = false;
    properties.extended = extended;
    properties.reservedFlag = false;
    properties.targetName = name;
    properties.recognitionType = 1;
    return properties;
}

}  // namespace

FalvinIrImageTrackingPluginModule::FalvinIrImageTrackingPluginModule(
    std::shared_ptr<ImageTrackingEngineCommands> commands, std::function<DatasetId()> nextDatasetId,
    const std::string& storageDirectory)
    : commands_(std::move(commands)),
      nextDatasetId_(std::move(nextDatasetId)),
      workingDirectory_(storageDirectory + "/falvinir_image_tracking/"),
      guard_(*this),
      skipNextUpdate_(std::make_shared<std::atomic<bool>>(false)) {
    // A directory that cannot be made shows when a collection is unpacked into it.
    common_code::FileManager::ensureDirectoryExistence(workingDirectory_);
    setEnabled(false);
}

FalvinIrImageTrackingPluginModule::~FalvinIrImageTrackingPluginModule() {
    detachFromEngine();
}

void FalvinIrImageTrackingPluginModule::detachFromEngine() {
    guard_.close();
}

std::string FalvinIrImageTrackingPluginModule::getIdentifier() const {
    return kImageTrackingModuleIdentifier;
}

// -- Frames and engine steps ------------------------------------------------------------------

void FalvinIrImageTrackingPluginModule::cameraFrameSizeChanged(const sdk::Size<int>& /*size*/) {
    frameSizeChanged_.store(true, std::memory_order_release);
}

void FalvinIrImageTrackingPluginModule::cameraFrameAvailable(sdk::ManagedCameraFrame& frame) {
    if (frameSizeChanged_.exchange(false, std::memory_order_acq_rel)) {
        const sdk::Size<int> size = frame.getColorMetadata().getPixelSize();
        bool extendedRange = false;
        {
            // Under the lock: a tracker leaves the list before it may go.
            std::lock_guard lock(moduleMutex_);
            extendedRange = std::any_of(trackers_.begin(), trackers_.end(), [&](ImageTrackerInternal* t) {
                return t->getExtendedRangeImageRecognitionActive(size.width, size.height);
            });
        }
        commands_->setHDRecognition(extendedRange);
    }
    if (frame.hasPose()) {
        sdk::Matrix4 view = frame.getPose();
        view.invert();
        std::lock_guard lock(stateMutex_);
        viewMatrix_ = view;
    }
}

void FalvinIrImageTrackingPluginModule::FalvinIr_onUpdate(ostrel::State& state) {
    std::lock_guard lock(stateMutex_);
    if (skipNextUpdate_->exchange(false, std::memory_order_acq_rel)) return;
    currentState_.update(state, commands_->getBoundingBoxes());
}

ImageState FalvinIrImageTrackingPluginModule::getTrackingState(sdk::ImageTracker& tracker) const {
    const auto* image = dynamic_cast<const ImageTrackerInternal*>(&tracker);
    if (image == nullptr) return {};
    DatasetId id = -1;
    {
        std::lock_guard lock(moduleMutex_);
        const auto own = datasetIdsByTracker_.find(image);
        if (own != datasetIdsByTracker_.end()) {
            id = own->second;
        } else if (const auto service = image->getCloudRecognitionService()) {
            const auto cloud = datasetIdsByCloudService_.find(service.get());
            if (cloud != datasetIdsByCloudService_.end()) id = cloud->second;
        }
    }
    if (id == -1) return {};
    std::lock_guard lock(stateMutex_);
    ImageState filtered;
    filtered.frameId = currentState_.frameId;
    filtered.timestamp = currentState_.timestamp;
    for (const ImageTargetState& target : currentState_.targets) {
        if (target.datasetId == id) filtered.targets.push_back(target);
    }
    return filtered;
}

sdk::Matrix4 FalvinIrImageTrackingPluginModule::getViewMatrix() const {
    std::lock_guard lock(stateMutex_);
    return viewMatrix_;
}

// -- Trackers ---------------------------------------------------------------------------------

void FalvinIrImageTrackingPluginModule::addTracker(BaseTracker& base) {
    auto* tracker = dynamic_cast<ImageTrackerInternal*>(&base);
    if (tracker == nullptr) return;
    {
        std::lock_guard lock(moduleMutex_);
        trackers_.push_back(tracker);
    }
    // Outside the lock: the resource may report at once, which loads the dataset here.
    tracker->setHandlers(handlersFor());
    setEnabled(true);
}

void FalvinIrImageTrackingPluginModule::removeTracker(BaseTracker& base) {
    auto* tracker = dynamic_cast<ImageTrackerInternal*>(&base);
    if (tracker != nullptr) destroyDataset(*tracker);
    DatasetId cloud = -1;
    {
        std::lock_guard lock(moduleMutex_);
        trackers_.erase(std::remove(trackers_.begin(), trackers_.end(), tracker), trackers_.end());
        // The cloud dataset goes with the last tracker of its service: kept, it would go on
        // being tracked for nobody, and a service made later at the same address would be
        // handed its targets.
        const auto service = tracker != nullptr ? tracker->getCloudRecognitionService() : nullptr;
        if (service && !servesCloudServiceLocked(*service)) {
            const auto entry = datasetIdsByCloudService_.find(service.get());
            if (entry != datasetIdsByCloudService_.end()) {
                cloud = entry->second;
                datasetIdsByCloudService_.erase(entry);
                loadedCloudTargetName_.clear();
            }
        }
    }
    if (cloud == -1) return;
    commands_->deactivateDataset(cloud);
    commands_->destroyDataset(cloud);
}

bool FalvinIrImageTrackingPluginModule::servesCloudServiceLocked(const CloudRecognitionServiceInternal& service) const {
    return std::any_of(trackers_.begin(), trackers_.end(), [&](const ImageTrackerInternal* tracker) {
        return tracker->getCloudRecognitionService().get() == &service;
    });
}

ImageTrackerInternalHandlers FalvinIrImageTrackingPluginModule::handlersFor() {
    auto fromStream = guard_.wrap([](FalvinIrImageTrackingPluginModule& module,
                                     const CloudRecognitionServiceInternal& service,
                                     const CloudRecognitionData& data, std::unique_ptr<Conflict>& conflict) {
        conflict = module.createDatasetFromStream(service, data);
    });
    return ImageTrackerInternalHandlers(
        guard_.wrap([](FalvinIrImageTrackingPluginModule& module, ImageTrackerInternal& tracker,
                       const std::string& path, const std::function<void(sdk::CallStatus)>& completion) {
            module.createDataset(tracker, path, completion);
        }),
        guard_.wrap([](FalvinIrImageTrackingPluginModule& module, ImageTrackerInternal& tracker) {
            module.destroyDataset(tracker);
        }),
        guard_.wrap([](FalvinIrImageTrackingPluginModule& module, ImageTrackerInternal& tracker, bool enabled) {
            module.changeDatasetState(tracker, enabled);
        }),
        [] {},
        [fromStream](const CloudRecognitionServiceInternal& service, const CloudRecognitionData& data) {
            std::unique_ptr<Conflict> conflict;
            fromStream(service, data, conflict);
            return conflict;
        },
        guard_.wrap([](FalvinIrImageTrackingPluginModule& module) { module.stopExtendedTracking(); }));
}

bool FalvinIrImageTrackingPluginModule::isBound(const ImageTrackerInternal& tracker) const {
    return std::find(trackers_.begin(), trackers_.end(), &tracker) != trackers_.end();
}

FalvinIrImageTrackingPluginModule::DatasetId FalvinIrImageTrackingPluginModule::datasetIdOf(
    const ImageTrackerInternal& tracker) const {
    std::lock_guard lock(moduleMutex_);
    const auto it = datasetIdsByTracker_.find(&tracker);
    return it == datasetIdsByTracker_.end() ? -1 : it->second;
}

// -- Datasets of trackers ---------------------------------------------------------------------

void FalvinIrImageTrackingPluginModule::createDataset(
    ImageTrackerInternal& tracker, const std::string& collectionPath,
    const std::function<void(sdk::CallStatus)>& completion) {
    std::shared_ptr<ostrel::DatasetBase> dataset;
    const bool loaded = ostrel::FalvinIrResourceLoader::loadNVC(collectionPath, workingDirectory_, dataset);
    DatasetId id = -1;
    {
        std::lock_guard lock(moduleMutex_);
        if (!isBound(tracker)) return;
        if (loaded) {
            const DatasetId drawn = nextDatasetId_();
            id = datasetIdsByTracker_.try_emplace(&tracker, drawn).first->second;
        }
    }
    if (!loaded) {
        if (completion) {
            completion(sdk::CallStatus(
                false, createFalvinIrError(FalvinIrError::ImageDatasetCreationFailed,
                                           "Unable to create dataset from given target collection resource '" +
                                               collectionPath + "'.",
                                           nullptr)));
        }
        return;
    }
    commands_->setDataset(id, std::move(dataset));
    if (completion) completion(sdk::CallStatus::Success());
}

void FalvinIrImageTrackingPluginModule::destroyDataset(ImageTrackerInternal& tracker) {
    DatasetId id = -1;
    {
        std::lock_guard lock(moduleMutex_);
        const auto it = datasetIdsByTracker_.find(&tracker);
        if (it == datasetIdsByTracker_.end()) return;
        id = it->second;
        datasetIdsByTracker_.erase(it);
    }
    // Destroying alone would leave the dataset's trackers in the engine, tracking, painting the
    // mask and feeding the recognizer for a dataset nobody owns: deactivating stops them first.
    commands_->deactivateDataset(id);
    commands_->destroyDataset(id);
}

void FalvinIrImageTrackingPluginModule::sendExtendedFlags(DatasetId id, const std::set<std::string>& names,
                                                          bool extended) {
    for (const std::string& name : names) {
        commands_->changeDatasetPropertiesForTarget(id, extendedTrackingProperties(name, extended));
    }
}

std::function<void(bool)> FalvinIrImageTrackingPluginModule::skipNextUpdateWhenDone() {
    // The engine runs the completion inside a step, holding its command mutex, when the module
    // may be gone: the flag is shared, and no lock is taken that a sender could hold.
    return [flag = skipNextUpdate_](bool /*success*/) { flag->store(true, std::memory_order_release); };
}

void FalvinIrImageTrackingPluginModule::changeDatasetState(ImageTrackerInternal& tracker, bool enabled) {
    const DatasetId id = datasetIdOf(tracker);
    if (id == -1) return;
    ImageTrackerInternalParameter& parameters = tracker.getParameters();
    if (enabled) {
        commands_->setMaxNumberOfTargets(id, tracker.maximumNumberOfConcurrentlyTrackableTargets());
        parameters.addExtendedTargetsChangedHandler(
            handlerKey(), guard_.wrap([id](FalvinIrImageTrackingPluginModule& module,
                                           const std::set<std::string>& previous, const std::set<std::string>& next) {
                module.sendExtendedFlags(id, previous, false);
                module.sendExtendedFlags(id, next, true);
            }));
        commands_->setLowPowerMode(tracker.getTrackerEfficiencyMode() == sdk::TrackerEfficiencyMode::EnergyEfficiency);
        commands_->activateDataset(id, skipNextUpdateWhenDone());
        return;
    }
    commands_->deactivateDataset(id);
    sendExtendedFlags(id, parameters.getExtendedTargets(), false);
    parameters.removeExtendedTargetsChangedHandler(handlerKey());
    std::lock_guard lock(stateMutex_);
    currentState_ = ImageState();
}

void FalvinIrImageTrackingPluginModule::stopExtendedTracking() {
    std::vector<DatasetId> ids;
    {
        std::lock_guard lock(moduleMutex_);
        for (const auto& [tracker, id] : datasetIdsByTracker_) ids.push_back(id);
    }
    for (const DatasetId id : ids) commands_->stopExtendedTracking(id);
}

// -- Cloud datasets ---------------------------------------------------------------------------

std::unique_ptr<FalvinIrImageTrackingPluginModule::Conflict> FalvinIrImageTrackingPluginModule::
    createDatasetFromStream(const CloudRecognitionServiceInternal& service, const CloudRecognitionData& data) {
    if (!data.wasRecognized()) return nullptr;
    const std::string name = cloudTargetName(data.getMetaInformation());
    bool tracking = false;
    {
        std::lock_guard lock(stateMutex_);
        tracking = !currentState_.targets.empty();
    }
    if (!tracking) {
        createDatasetAndLoadStreamedDataset(name, service, data.getCloudTargetCollection(), data.getPose());
        return nullptr;
    }
    std::string loaded;
    {
        std::lock_guard lock(moduleMutex_);
        loaded = loadedCloudTargetName_;
    }
    if (name.empty() || name == loaded) return nullptr;

    // The answer lives only while it is delivered, and an application may keep the resolve
    // function: it owns copies of what it loads and refers weakly to the module and service.
    auto collection = std::make_shared<const std::string>(data.getCloudTargetCollection().str());
    const Pose pose = data.getPose();
    std::weak_ptr<const CloudRecognitionServiceInternal> weakService = service.weak_from_this();
    auto load = guard_.wrap([weakService, collection, pose, name](FalvinIrImageTrackingPluginModule& module) {
        const auto alive = weakService.lock();
        if (!alive) return;
        std::istringstream in(*collection);
        module.createDatasetAndLoadStreamedDataset(name, *alive, in, pose);
    });
    auto resolve = [load, name](std::shared_ptr<sdk::TargetInformations> chosen) {
        if (chosen && chosen->getName() == name) load();
    };
    return std::make_unique<Conflict>(std::make_shared<TargetInformationsInternal>(loaded, kCloudTargetRating),
                                      std::make_shared<TargetInformationsInternal>(name, kCloudTargetRating),
                                      std::move(resolve));
}

void FalvinIrImageTrackingPluginModule::createDatasetAndLoadStreamedDataset(
    const std::string& targetName, const CloudRecognitionServiceInternal& service, std::istream& collection,
    const Pose& pose) {
    std::vector<DatasetId> replaced;
    DatasetId id = -1;
    {
        std::lock_guard lock(moduleMutex_);
        // An answer that arrives after the service's last tracker went loads nothing: its
        // dataset would have no owner to go with.
        if (!servesCloudServiceLocked(service)) return;
        for (const auto& [cloudService, cloudId] : datasetIdsByCloudService_) replaced.push_back(cloudId);
        datasetIdsByCloudService_.clear();
        id = nextDatasetId_();
        datasetIdsByCloudService_.emplace(&service, id);
    }
    for (const DatasetId old : replaced) {
        commands_->deactivateDataset(old);
        commands_->destroyDataset(old);
    }
    std::shared_ptr<ostrel::DatasetBase> dataset;
    if (!ostrel::FalvinIrResourceLoader::loadNVCFromStream(collection, workingDirectory_, dataset)) {
        // The application was told "recognized" already; at least the log says why nothing
        // follows. The id stays, so the service's trackers see no targets.
        common_code::Logger::log(common_code::LoggerLevelError, common_code::category::CloudRecognition,
                                 "The target collection of cloud target '%s' could not be loaded; it is not tracked",
                                 targetName.c_str());
        return;
    }
    commands_->setDatasetFromStream(id, std::move(dataset), pose);
    commands_->activateDataset(id, skipNextUpdateWhenDone());
    commands_->setMaxNumberOfTargets(id, 1);
    std::lock_guard lock(moduleMutex_);
    loadedCloudTargetName_ = targetName;
}

}  // namespace norvaso::universal_sdk
