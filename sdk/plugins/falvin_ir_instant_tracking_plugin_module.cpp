#include "sdk/plugins/falvin_ir_instant_tracking_plugin_module.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "sdk/foundation/logger.h"
#include "sdk/foundation/vector3.h"
#include "sdk/plugins/falvin_ir_error.h"
#include "sdk/plugins/rendering_matrices.h"
#include "sdk/runtime/platform/platform_tracking_module.h"
#include "vision/map/datasets/falvin_ir_resource_loader.h"
#include "vision/mapping/state.h"

namespace norvaso::universal_sdk {

namespace instant_module_detail {

std::string loadErrorMessage(const std::string& path, const std::string& engineMessage) {
    return "Internal error encountered when loading an instant target from '" + path + "':" +
           engineMessage;
}

// Detection off 0; on with hulls 3, without 1.
ostrel::PlaneDetection::Mode planeDetectionMode(const InstantTrackerInternalParameter& parameters) {
    if (!parameters.isPlaneDetectionEnabled()) return ostrel::PlaneDetection::ModeOff;
    return parameters.isConvexHullEnabled() ? ostrel::PlaneDetection::ModeConvexHull
                                            : static_cast<ostrel::PlaneDetection::Mode>(1);
}

// The filter's bits are the engine's plane classes; bits above 8 name no class.
ostrel::PlaneType engineFilter(sdk::PlaneFilter filter) {
    return static_cast<ostrel::PlaneType>(static_cast<std::uint8_t>(filter) & 0x0F);
}

// The engine's point in the SDK's convention: turned by -90 degrees about x.
sdk::Point3D<float> sdkPoint(const ostrel::PointXYZ& point) {
    sdk::Vector3 v(point.x, point.y, point.z);
    v.apply(fixedRotations().xMinus90);
    return {v.x, v.y, v.z};
}

// Whether truncating the coordinate toward zero gives an int.
bool truncatesToInt(float value) {
    return std::isfinite(value) && static_cast<double>(value) > -2147483649.0 &&
           static_cast<double>(value) < 2147483648.0;
}

// Every target of the dataset ("*") extended.
ostrel::DatasetProperties expansionProperties() {
    return ostrel::DatasetProperties{false, true, false, std::string(1, '*'), 1};
}

// Whether the 16 values (a 4 x 4 matrix) are finite and their 3 x 3 part is a rotation: its
// columns of unit length, at right angles to each other and right-handed, within what a sensor's
// rounding leaves. The transpose passes exactly when the matrix does.
bool isDeviceRotation(const float* values) {
    constexpr double kTolerance = 1e-2;
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(values[i])) return false;
    const auto at = [values](int row, int column) { return static_cast<double>(values[4 * column + row]); };
    for (int a = 0; a < 3; ++a) {
        for (int b = a; b < 3; ++b) {
            double dot = 0.0;
            for (int k = 0; k < 3; ++k) dot += at(k, a) * at(k, b);
            if (std::abs(dot - (a == b ? 1.0 : 0.0)) > kTolerance) return false;
        }
    }
    const double determinant = at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) -
                               at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0)) +
                               at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
    return determinant > 0.0;
}

}  // namespace instant_module_detail

FalvinIrInstantTrackingPluginModule::FalvinIrInstantTrackingPluginModule(
    std::shared_ptr<InstantTrackingEngineCommands> commands, std::function<DatasetId()> nextDatasetId,
    sdk::RuntimeParameters& runtimeParameters, sdk::CameraParameters& cameraParameters)
    : commands_(std::move(commands)),
      nextDatasetId_(std::move(nextDatasetId)),
      runtimeParameters_(runtimeParameters),
      cameraParameters_(cameraParameters),
      guard_(*this) {}

FalvinIrInstantTrackingPluginModule::~FalvinIrInstantTrackingPluginModule() {
    detachFromEngine();
}

void FalvinIrInstantTrackingPluginModule::detachFromEngine() {
    guard_.close();
}

std::string FalvinIrInstantTrackingPluginModule::getIdentifier() const {
    return kInstantTrackingModuleIdentifier;
}

// ---- Trackers.

bool FalvinIrInstantTrackingPluginModule::canAddActiveTracker() const {
    std::lock_guard lock(moduleMutex_);
    return activeTracker_ == nullptr;
}

void FalvinIrInstantTrackingPluginModule::setActiveTracker(BaseTracker& tracker) {
    std::lock_guard lock(moduleMutex_);
    activeTracker_ = &tracker;
}

void FalvinIrInstantTrackingPluginModule::resetActiveTracker(BaseTracker& /*tracker*/) {
    std::lock_guard lock(moduleMutex_);
    activeTracker_ = nullptr;
}

void FalvinIrInstantTrackingPluginModule::addTracker(BaseTracker& base) {
    auto* tracker = dynamic_cast<InstantTrackerInternal*>(&base);
    if (tracker == nullptr) return;
    InstantTrackerInternalParameter& parameters = tracker->getParameters();
    // The new tracker's height replaces the last one: none until its handler gives one.
    deviceHeightAboveGround_.store(std::numeric_limits<float>::quiet_NaN(), std::memory_order_release);
    // Both parameters hold a value already, so each handler runs at once.
    parameters.addDeviceHeightAboveGroundHandler(
        handlerKey(), guard_.wrap([](FalvinIrInstantTrackingPluginModule& module, float metres) {
            // A height that is not finite would make every orientation after it unusable: the
            // last finite one stays (a tracker that never gave one sends no orientation).
            if (!std::isfinite(metres)) {
                common_code::Logger::log(common_code::LoggerLevelWarning, common_code::category::Service,
                                         "device height ignored: not a finite number of metres");
                return;
            }
            module.deviceHeightAboveGround_.store(metres, std::memory_order_release);
        }));
    parameters.addInstantTrackingPlaneOrientationChangedHandler(
        handlerKey(), guard_.wrap([](FalvinIrInstantTrackingPluginModule& module, float degrees) {
            module.commands_->setInstantTrackingPlaneOrientation(static_cast<double>(degrees));
        }));
    commands_->setPlaneFilter(instant_module_detail::engineFilter(parameters.getPlaneFilter()));
    commands_->setPlaneDetectionMode(instant_module_detail::planeDetectionMode(parameters));
    {
        std::lock_guard lock(moduleMutex_);
        trackers_.push_back(tracker);
    }
    tracker->setHandlers(handlersFor(*tracker));
    setEnabled(true);
    commands_->setLowPowerMode(tracker->getTrackerEfficiencyMode() ==
                               sdk::TrackerEfficiencyMode::EnergyEfficiency);
    setActiveTracker(base);
}

void FalvinIrInstantTrackingPluginModule::removeTracker(BaseTracker& base) {
    auto* tracker = dynamic_cast<InstantTrackerInternal*>(&base);
    if (tracker == nullptr) return;
    tracker->getParameters().removeDeviceHeightAboveGroundHandler(handlerKey());
    tracker->getParameters().removeInstantTrackingPlaneOrientationChangedHandler(handlerKey());
    resetActiveTracker(base);
    std::optional<DatasetEntry> entry;
    {
        std::lock_guard lock(moduleMutex_);
        trackers_.erase(std::remove(trackers_.begin(), trackers_.end(), tracker), trackers_.end());
        // The tracker's map goes with it: left in the engine it would go on being tracked for
        // nobody, and a tracker made later at the same address would be handed its entry.
        if (const auto found = datasetTable_.find(tracker); found != datasetTable_.end()) {
            entry = found->second;
            datasetTable_.erase(found);
        }
    }
    if (!entry || !entry->inEngine) return;
    commands_->deactivateDataset(entry->id, [](const ostrel::ReturnStatus&) {});
    commands_->destroyDataset(entry->id, [](const ostrel::ReturnStatus&) {});
}

void FalvinIrInstantTrackingPluginModule::instantMapDropped(std::int64_t datasetId) {
    std::lock_guard lock(moduleMutex_);
    for (auto& [tracker, entry] : datasetTable_) {
        if (entry.id != datasetId) continue;
        ++entry.drops;
        if (entry.pendingStarts == 0) entry.inEngine = false;
    }
}

void FalvinIrInstantTrackingPluginModule::startRan(const InstantTrackerInternal& tracker, DatasetId id) {
    std::lock_guard lock(moduleMutex_);
    // A tracker removed (and its entry with it) meanwhile, or an entry made anew under another
    // id, has no start of this id waiting.
    const auto found = datasetTable_.find(&tracker);
    if (found != datasetTable_.end() && found->second.id == id && found->second.pendingStarts > 0) {
        --found->second.pendingStarts;
    }
}

bool FalvinIrInstantTrackingPluginModule::droppedSince(const InstantTrackerInternal& tracker, DatasetId id,
                                                       std::uint64_t dropsBefore) const {
    std::lock_guard lock(moduleMutex_);
    const auto found = datasetTable_.find(&tracker);
    return found != datasetTable_.end() && found->second.id == id && found->second.drops != dropsBefore;
}

bool FalvinIrInstantTrackingPluginModule::isBound(const InstantTrackerInternal& tracker) const {
    std::lock_guard lock(moduleMutex_);
    return std::find(trackers_.begin(), trackers_.end(), &tracker) != trackers_.end();
}

InstantTrackerInternalHandlers FalvinIrInstantTrackingPluginModule::handlersFor(InstantTrackerInternal& tracker) {
    using Module = FalvinIrInstantTrackingPluginModule;
    using Handlers = InstantTrackerInternalHandlers;
    // A tracker that outlives the module hears that no module serves it.
    auto canStart = guard_.wrap([](Module& module, sdk::CallStatus* answer) { *answer = module.canStartTracking(); });
    auto change = guard_.wrap([](Module& module, InstantTrackerInternal& t, sdk::InstantTrackingState state,
                                 Handlers::StateCompletion completion, sdk::CallStatus* answer) {
        *answer = module.changeInstantTrackingState(t, state, std::move(completion));
    });
    Handlers set;
    set.canStartTracking = [canStart] {
        sdk::CallStatus answer(false, sdk::Error::NoError());
        canStart(&answer);
        return answer;
    };
    set.changeInstantTrackingState = [change](InstantTrackerInternal& t, sdk::InstantTrackingState state,
                                              Handlers::StateCompletion completion) {
        sdk::CallStatus answer(false, sdk::Error::NoError());
        change(t, state, std::move(completion), &answer);
        return answer;
    };
    set.saveCurrentScene = guard_.wrap([](Module& module, InstantTrackerInternal& t, const std::string& path,
                                          Handlers::PathCompletion success, std::function<void(sdk::Error&)> failure) {
        module.saveCurrentScene(t, path, std::move(success), std::move(failure));
    });
    set.loadScene = guard_.wrap([](Module& module, InstantTrackerInternal& t, const std::string& path,
                                   InstantTargetRestorationConfigurationInternal& restoration,
                                   Handlers::PathCompletion success, std::function<void(const sdk::Error&)> failure) {
        module.loadScene(t, path, restoration, std::move(success), std::move(failure));
    });
    // The conversion and the point cloud ask the map of the tracker they were installed on.
    set.convertScreenCoordinate = guard_.wrap([&tracker](Module& module, sdk::Point<float> point,
                                                         Handlers::ConversionCompletion completion) {
        module.convertScreenCoordinate(tracker, point, std::move(completion));
    });
    set.requestCurrentPointCloud = guard_.wrap([&tracker](Module& module, Handlers::PointCloudCompletion completion) {
        module.requestCurrentPointCloud(tracker, std::move(completion));
    });
    return set;
}

// ---- Dataset ids.

FalvinIrInstantTrackingPluginModule::DatasetEntry& FalvinIrInstantTrackingPluginModule::reserveEntryLocked(
    const InstantTrackerInternal& tracker) {
    auto found = datasetTable_.find(&tracker);
    if (found == datasetTable_.end()) {
        found = datasetTable_.emplace(&tracker, DatasetEntry{nextDatasetId_(), false}).first;
    }
    return found->second;
}

FalvinIrInstantTrackingPluginModule::DatasetId FalvinIrInstantTrackingPluginModule::reserveDatasetId(
    const InstantTrackerInternal& tracker) {
    std::lock_guard lock(moduleMutex_);
    return reserveEntryLocked(tracker).id;
}

FalvinIrInstantTrackingPluginModule::DatasetId FalvinIrInstantTrackingPluginModule::datasetIdOf(
    const InstantTrackerInternal& tracker) const {
    std::lock_guard lock(moduleMutex_);
    const auto found = datasetTable_.find(&tracker);
    return found == datasetTable_.end() ? -1 : found->second.id;
}

// ---- Handlers.

sdk::CallStatus FalvinIrInstantTrackingPluginModule::canStartTracking() {
    return sdk::CallStatus::Success();
}

sdk::CallStatus FalvinIrInstantTrackingPluginModule::changeInstantTrackingState(
    InstantTrackerInternal& tracker, sdk::InstantTrackingState state,
    InstantTrackerInternalHandlers::StateCompletion completion) {
    auto whileBound = [this, &tracker, completion](sdk::InstantTrackingState reached) {
        return guard_.wrap([&tracker, completion, reached](FalvinIrInstantTrackingPluginModule& module) {
            if (module.isBound(tracker)) completion(sdk::CallStatus::Success(), reached);
        });
    };
    switch (state) {
        case sdk::InstantTrackingState::Tracking: {
            DatasetId id;
            {
                std::lock_guard lock(moduleMutex_);
                DatasetEntry& entry = reserveEntryLocked(tracker);
                entry.inEngine = true;
                ++entry.pendingStarts;
                id = entry.id;
            }
            using Module = FalvinIrInstantTrackingPluginModule;
            commands_->startMap(id, guard_.wrap([&tracker, id, completion](Module& module) {
                module.startRan(tracker, id);
                if (module.isBound(tracker)) {
                    completion(sdk::CallStatus::Success(), sdk::InstantTrackingState::Tracking);
                }
            }));
            break;
        }
        case sdk::InstantTrackingState::Initializing: {
            DatasetId deactivate = -1;
            std::uint64_t dropsBefore = 0;
            {
                std::lock_guard lock(moduleMutex_);
                const auto found = datasetTable_.find(&tracker);
                if (found != datasetTable_.end() && found->second.inEngine) {
                    deactivate = found->second.id;
                    dropsBefore = found->second.drops;
                    found->second.inEngine = false;
                }
            }
            if (deactivate != -1) {
                commands_->deactivateDataset(deactivate, guard_.wrap([&tracker, deactivate, dropsBefore, completion](
                                                                          FalvinIrInstantTrackingPluginModule& module,
                                                                          const ostrel::ReturnStatus& status) {
                    if (status.success || module.droppedSince(tracker, deactivate, dropsBefore)) return;
                    completion(sdk::CallStatus(false, createFalvinIrError(
                                                          FalvinIrError::InstantTrackingStateChangeFailed,
                                                          "Internal error encountered during changing the "
                                                          "instant target state: " + status.message,
                                                          nullptr)),
                               sdk::InstantTrackingState::Initializing);
                }));
            }
            commands_->reset(whileBound(sdk::InstantTrackingState::Initializing));
            break;
        }
    }
    return sdk::CallStatus::Success();
}

void FalvinIrInstantTrackingPluginModule::saveCurrentScene(InstantTrackerInternal& tracker, const std::string& path,
                                                           InstantTrackerInternalHandlers::PathCompletion success,
                                                           std::function<void(sdk::Error&)> failure) {
    const DatasetId id = reserveDatasetId(tracker);
    commands_->saveDataset(id, path, [path, success = std::move(success), failure = std::move(failure)](
                                         const ostrel::ReturnStatus& status) {
        if (status.success) {
            success(path);
            return;
        }
        sdk::Error error = createFalvinIrError(
            FalvinIrError::InstantTargetSaveFailed,
            "Internal error encountered when saving the current instant target: " + status.message, nullptr);
        failure(error);
    });
}

void FalvinIrInstantTrackingPluginModule::loadScene(InstantTrackerInternal& tracker, const std::string& path,
                                                    InstantTargetRestorationConfigurationInternal& restoration,
                                                    InstantTrackerInternalHandlers::PathCompletion success,
                                                    std::function<void(const sdk::Error&)> failure) {
    using instant_module_detail::loadErrorMessage;
    DatasetId id;
    bool replaces;
    {
        std::lock_guard lock(moduleMutex_);
        // A removed tracker's entry went with it; none is made again for it.
        if (std::find(trackers_.begin(), trackers_.end(), &tracker) == trackers_.end()) return;
        replaces = datasetTable_.count(&tracker) != 0;
        id = reserveEntryLocked(tracker).id;
    }
    if (replaces) {
        commands_->destroyDataset(id, [path, failure](const ostrel::ReturnStatus& status) {
            if (!status.success) {
                failure(createFalvinIrError(FalvinIrError::InstantTargetReplacedDatasetDestructionFailed,
                                            loadErrorMessage(path, status.message), nullptr));
            }
        });
    }
    std::shared_ptr<ostrel::DatasetBase> dataset;
    const bool loaded = ostrel::FalvinIrResourceLoader::loadMapCollection(path, dataset, 0);
    if (!isBound(tracker)) return;
    if (!loaded) {
        failure(createFalvinIrError(FalvinIrError::InstantTargetLoadFailed,
                                    "Unable to load instant target from path '" + path + "'.", nullptr));
        return;
    }
    commands_->setDataset(id, std::move(dataset), [path, success, failure](const ostrel::ReturnStatus& status) {
        if (status.success) {
            success(path);
        } else {
            failure(createFalvinIrError(FalvinIrError::InstantTargetDatasetSetFailed,
                                        loadErrorMessage(path, status.message), nullptr));
        }
    });
    commands_->activateDataset(id, [path, failure](const ostrel::ReturnStatus& status) {
        if (!status.success) {
            failure(createFalvinIrError(FalvinIrError::InstantTargetActivationFailed,
                                        loadErrorMessage(path, status.message), nullptr));
        }
    });
    {
        std::lock_guard lock(moduleMutex_);
        reserveEntryLocked(tracker).inEngine = true;
    }
    if (restoration.getInstantTargetExpansionPolicy() == sdk::InstantTargetExpansionPolicy::AllowExpansion) {
        commands_->changeDatasetPropertiesForTarget(id, instant_module_detail::expansionProperties());
    }
}

void FalvinIrInstantTrackingPluginModule::convertScreenCoordinate(
    InstantTrackerInternal& tracker, sdk::Point<float> point,
    InstantTrackerInternalHandlers::ConversionCompletion completion) {
    if (!instant_module_detail::truncatesToInt(point.x) || !instant_module_detail::truncatesToInt(point.y)) {
        completion(false, {0.0f, 0.0f, 0.0f});
        return;
    }
    const sdk::Size<int> frameSize = cameraParameters_.getCameraFrameSize();
    // Before the camera's first frame there is no frame to point into.
    if (frameSize.width <= 0 || frameSize.height <= 0) {
        completion(false, {0.0f, 0.0f, 0.0f});
        return;
    }
    const sdk::Point<int> screen(static_cast<int>(point.x), static_cast<int>(point.y));
    const sdk::Point<int> camera = sdk::PlatformTrackingModule::convertScreenCoordinateToCameraFrameCoordinate(
        screen, runtimeParameters_.getSurfaceSize(), frameSize, runtimeParameters_.getCameraToSurfaceAngle());
    const float x = static_cast<float>(camera.x) / static_cast<float>(frameSize.width);
    const float y = static_cast<float>(camera.y) / static_cast<float>(frameSize.height);
    commands_->getPoint3d(datasetIdOf(tracker), x, y,
                          [completion = std::move(completion)](std::optional<ostrel::PointXYZ> hit) {
                              if (hit) {
                                  completion(true, instant_module_detail::sdkPoint(*hit));
                              } else {
                                  completion(false, {0.0f, 0.0f, 0.0f});
                              }
                          });
}

void FalvinIrInstantTrackingPluginModule::requestCurrentPointCloud(
    InstantTrackerInternal& tracker, InstantTrackerInternalHandlers::PointCloudCompletion completion) {
    commands_->getPointCloud(datasetIdOf(tracker), [completion = std::move(completion)](
                                                       const std::vector<ostrel::PointXYZ>& points) {
        std::vector<sdk::Point3D<float>> converted;
        converted.reserve(points.size());
        for (const ostrel::PointXYZ& point : points) converted.push_back(instant_module_detail::sdkPoint(point));
        completion(converted);
    });
}

// ---- Engine and sensors.

InstantState FalvinIrInstantTrackingPluginModule::getInitializationState() const {
    std::lock_guard lock(stateMutex_);
    return instantState_;
}

InstantState FalvinIrInstantTrackingPluginModule::getTrackingState() const {
    return getInitializationState();
}

void FalvinIrInstantTrackingPluginModule::FalvinIr_onUpdate(ostrel::State& state) {
    // Only this module's datasets hold instant targets: in a world that also tracks images or
    // objects, the engine's lowest dataset may be another module's.
    stepDatasetIds_.clear();
    {
        std::lock_guard lock(moduleMutex_);
        for (const auto& [tracker, entry] : datasetTable_) stepDatasetIds_.push_back(entry.id);
    }
    std::lock_guard lock(stateMutex_);
    instantState_.update(state, stepDatasetIds_);
}

void FalvinIrInstantTrackingPluginModule::deviceRotationEventAvailable(const sdk::DeviceRotationEvent& event) {
    const float* rotationValues = event.getDeviceMotionData().get();
    if (rotationValues == nullptr) return;
    // The engine builds a rigid pose of it, which asserts a right-handed frame, and spreads a
    // non-finite value into every plane it reports: the last good orientation stays instead.
    const float metres = getDeviceHeightAboveGround();
    if (!instant_module_detail::isDeviceRotation(rotationValues) || !std::isfinite(metres)) {
        common_code::Logger::log(common_code::LoggerLevelWarning, common_code::category::Service,
                                 "device rotation ignored: not a finite right-handed rotation with a finite height");
        return;
    }
    sdk::Matrix4 height;
    height.translate(0.0f, 0.0f, metres);
    const sdk::Matrix4 orientation = height * sdk::Matrix4(rotationValues);
    auto values = std::make_unique<float[]>(16);
    std::memcpy(values.get(), orientation.get(), 16 * sizeof(float));
    commands_->updateOrientation(std::move(values));
}

}  // namespace norvaso::universal_sdk
