// Trackers created from recognition: built and started on the recognition worker, checked and
// adopted by the next step; extended-tracking initializers that 2-D trackers ask for.
#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <cmath>
#include <string>
#include <utility>

#include "sdk/foundation/logger.h"
#include "vision/map/collection/map_collection.h"
#include "vision/map/key_frame.h"
#include "vision/objecttracking/tracking/hybrid_tracker.h"
#include "vision/service/falvin_ir3d_service.h"
#include "vision/service/platform_pose.h"
#include "vision/slam/initializer.h"
#include "vision/slam/tracking/extended_initializer.h"
#include "vision/slam/tracking/slam_descriptor_tracker.h"

namespace ostrel {

namespace logging = norvaso::common_code;

namespace {

// An image target this close to a tracked one of the same name (squared distance, target units)
// is that target found again.
constexpr float kImageDuplicateDistance = 0.25f;
// A map pose this close to a tracked one (squared norm of the relative pose's logarithm).
constexpr float kMapDuplicateDistance = 0.5f;

// A unique tracker name without its serial: up to the last "_", or the whole name.
std::string baseName(const std::string& uniqueName) {
    const std::size_t underscore = uniqueName.rfind('_');
    return underscore == std::string::npos ? uniqueName : uniqueName.substr(0, underscore);
}

// The rigid pose of a column-major 4 x 4 target matrix, its rotation made orthonormal (columns
// in order).
TooN::SE3<float> poseOfTargetMatrix(const std::array<float, 16>& m) {
    TooN::Vector<3, float> columns[3];
    for (int c = 0; c < 3; ++c) columns[c] = TooN::makeVector(m[4 * c], m[4 * c + 1], m[4 * c + 2]);
    const auto normalised = [](const TooN::Vector<3, float>& v) { return v / std::sqrt(v * v); };
    columns[0] = normalised(columns[0]);
    columns[1] = normalised(columns[1] - (columns[0] * columns[1]) * columns[0]);
    columns[2] = normalised(columns[2] - (columns[0] * columns[2]) * columns[0] - (columns[1] * columns[2]) * columns[1]);
    TooN::Matrix<3, 3, float> rotation;
    for (int c = 0; c < 3; ++c) rotation.T()[c] = columns[c];
    return TooN::SE3<float>(TooN::SO3<float>(rotation), TooN::makeVector(m[12], m[13], m[14]));
}

}  // namespace

// ---- Recognition worker.

void FalvinIr3dService::createPatchTracker(const std::pair<long, std::shared_ptr<DatasetBase>>& dataset,
                                           const TooN::SE3<float>& pose, const Model2d& model) {
    if (recognitionOnly_) return;
    CameraModel_<float> camera;
    {
        std::lock_guard lock(trackerMutex_);
        if (!recognitionMetadata_) return;  // no step has set the camera up yet
        camera = recognitionCamera_;
    }
    const int serial = ++trackerCounter_;
    const std::string uniqueName = model->name + "_" + std::to_string(serial);
    PatchTracker::HandOverCallback callback;
    if (model->extended) {
        callback = [this](std::int64_t datasetId, int targetIndex, Model2d& target, const TooN::SE3<float>& at) {
            createExtendedInitializer(datasetId, targetIndex, target, at);
        };
    }
    std::shared_ptr<TrackerBase> tracker =
        makePatchTracker(camera, uniqueName, serial, dataset.first,
                         ImageTrackerConfiguration(lowPowerMode_, model->targetType == 1), std::move(callback));
    InitResult result;
    result.pose = pose;
    result.model = model;
    tracker->initTracking(result);

    CreationRequest request;
    request.name = model->name;
    request.pose = pose;
    request.imageTarget = true;
    request.targetType = model->targetType;
    request.cameraWidth = camera.cameraWidth;
    request.cameraHeight = camera.cameraHeight;
    std::lock_guard lock(trackerMutex_);
    pendingTrackers_.push_back({dataset.first, std::move(tracker), std::move(request)});
}

void FalvinIr3dService::createSlamTracker(const std::pair<long, std::shared_ptr<DatasetBase>>& dataset,
                                          const Result3D& result) {
    const auto collection = std::dynamic_pointer_cast<MapCollection>(dataset.second);
    if (!collection || result.mapIndex < 0 || static_cast<std::size_t>(result.mapIndex) >= collection->size()) return;
    Map& map = collection->getMapForIndex(result.mapIndex);
    if (recognitionOnly_) return;

    const long id = dataset.first;
    CameraModel_<float> camera;
    std::optional<norvaso::sdk::ColorCameraFrameMetadata> metadata;
    TrackMode mode = TrackModeUnset;
    {
        std::lock_guard lock(trackerMutex_);
        const auto entry = recognitionTrackModes_.find(id);
        if (!recognitionMetadata_ || entry == recognitionTrackModes_.end()) {
            logging::Logger::log(logging::LoggerLevelInfo, logging::category::Service,
                                 "no tracker for dataset %ld: it has no track mode", id);
            return;
        }
        camera = recognitionCamera_;
        metadata = recognitionMetadata_;
        mode = entry->second;
    }
    const bool extended = datasetManager_->isDatasetExtended(id, map.mapName);
    const DatasetProperties properties = datasetManager_->getDatasetPropertiesForName(id, map.mapName);

    CreationRequest request;
    request.name = map.mapName;
    request.pose = result.pose;
    request.extended = extended;
    request.cameraWidth = camera.cameraWidth;
    request.cameraHeight = camera.cameraHeight;
    request.dataset = dataset.second;
    InitResult& start = request.result;
    start.type = properties.recognitionType == 0 ? 4 : 3;
    start.pose = result.pose;
    start.foundOn = result.foundOn;
    start.keyFrame = std::make_shared<KeyFrame>();
    start.keyFrame->setCameraModel(camera);
    {
        std::lock_guard lock(frameMutex_);
        if (latestFrame_.hasPose()) start.keyFrame->setExternalPose(getFalvinirPoseFromSDKPose(latestFrame_.getPose()));
    }
    const int serial = ++trackerCounter_;
    start.firstInitialization = true;

    std::shared_ptr<TrackerBase> tracker;
    bool idle = false;
    if (map.edgeModel) {
        std::lock_guard lock(trackerMutex_);
        idle = recognitionIdleHybrids_.count({id, map.mapName}) != 0;
    }
    if (idle) {
        // The step starts the map's idle tracker again with the request alone.
        std::lock_guard lock(trackerMutex_);
        pendingTrackers_.push_back({id, nullptr, std::move(request)});
        return;
    }
    if (map.edgeModel) {
        tracker = makeHybridTracker(map, serial);
    } else {
        // An extended tracker follows the whole scene: the 2-D trackers' mask does not limit it.
        tracker = makeSlamDescriptorTracker(map, camera, extended, mode, serial,
                                            extended ? nullptr : maskLayer_, extended ? nullptr : maskRectangle_);
    }
    // Starting a SLAM tracker selects its points, and the selection marks the tracking mask and
    // widens its rectangle, which belong to the step (it clears them meanwhile): the tracker
    // starts here without them, and the step hands them over when it adopts it and marks them
    // from the selection then.
    auto* slam = dynamic_cast<SlamDescriptorTracker*>(tracker.get());
    if (slam != nullptr) {
        request.sharesMask = slam->trackingPointSelector.maskImage || slam->trackingPointSelector.regionOfInterest;
        slam->trackingPointSelector.maskImage.reset();
        slam->trackingPointSelector.regionOfInterest.reset();
    }
    tracker->holdMapOwner(collection);
    tracker->init(camera.cameraWidth, camera.cameraHeight, *metadata);
    tracker->initTracking(start);
    std::lock_guard lock(trackerMutex_);
    pendingTrackers_.push_back({id, std::move(tracker), std::move(request)});
}

// ---- Step thread.

bool FalvinIr3dService::shouldAbortCreationTracker(long datasetId, const std::string& name,
                                                   const TooN::SE3<float>& pose, const std::int32_t* targetType) {
    if (recognitionOnly_) return true;
    std::uint32_t active = 0;
    if (const auto entry = tables_.trackers.find(datasetId); entry != tables_.trackers.end()) {
        for (const std::shared_ptr<TrackerBase>& tracker : entry->second) {
            if (!tracker->isTrackerActive()) continue;
            if (tracker->isExtended()) return true;
            ++active;
        }
    }
    const std::shared_ptr<DatasetBase> dataset = datasetManager_->getDatasetForId(datasetId);
    if (!dataset) return false;
    if (active >= static_cast<std::uint32_t>(dataset->maxNumberOfTargets)) return true;

    for (const std::shared_ptr<TrackerBase>& tracker : tables_.trackers[datasetId]) {
        if (!tracker->isTrackerActive() || baseName(tracker->getUniqueTargetName()) != name) continue;
        const std::array<float, 16>& m = tracker->getTargetState().targetMatrix;
        if (targetType != nullptr) {
            const TooN::Vector<3, float> d = pose.get_translation() - TooN::makeVector(m[12], m[13], m[14]);
            if (d * d < kImageDuplicateDistance && *targetType == 0) return true;
            continue;
        }
        // Both poses are camera from map: the tracked camera's view of the recognised one.
        const TooN::SE3<float> relative = poseOfTargetMatrix(m).inverse() * pose;
        const TooN::Vector<6, float> log = relative.ln();
        if (log * log < kMapDuplicateDistance) return true;
    }
    return false;
}

bool FalvinIr3dService::adoptPendingTrackers() {
    // What recognition builds trackers from changes only with the camera set-up.
    std::optional<norvaso::sdk::ColorCameraFrameMetadata> metadata;
    if (!cameraPublished_) {
        std::lock_guard lock(frameMutex_);
        metadata = latestFrame_.getColorMetadata();
    }
    std::vector<PendingTracker> pending;
    {
        std::lock_guard lock(trackerMutex_);
        pending.swap(pendingTrackers_);
        if (metadata) {
            recognitionCamera_ = cameraModel_;
            recognitionMetadata_ = std::move(metadata);
            cameraPublished_ = true;
        }
        if (recognitionTrackModes_ != tables_.trackModes) recognitionTrackModes_ = tables_.trackModes;
        recognitionIdleHybrids_.clear();
        for (const auto& [id, trackers] : tables_.trackers) {
            for (const std::shared_ptr<TrackerBase>& tracker : trackers) {
                if (isIdleHybrid(*tracker)) recognitionIdleHybrids_.emplace(id, baseName(tracker->getUniqueTargetName()));
            }
        }
    }
    std::vector<std::shared_ptr<TrackerBase>> released;
    for (PendingTracker& entry : pending) {
        if (!entry.request) {
            tables_.trackers[entry.datasetId].push_back(std::move(entry.tracker));
        } else if (!adoptCreatedTracker(entry, released)) {
            released.push_back(std::move(entry.tracker));
        }
    }
    releaseTrackers(std::move(released));
    return !pending.empty();
}

bool FalvinIr3dService::adoptCreatedTracker(PendingTracker& entry,
                                            std::vector<std::shared_ptr<TrackerBase>>& released) {
    CreationRequest& request = *entry.request;
    const long id = entry.datasetId;
    // A tracker made for another processing size would track in the wrong pixels.
    if (request.cameraWidth != cameraModel_.cameraWidth || request.cameraHeight != cameraModel_.cameraHeight) return false;
    // Recognition may finish after the application let go of the collection it searched: the
    // deactivation stopped the dataset's trackers, and a tracker adopted now would go on
    // tracking a target nobody listens to any more.
    if (datasetManager_->getActiveDatasets().count(id) == 0) return false;
    if (shouldAbortCreationTracker(id, request.name, request.pose, request.imageTarget ? &request.targetType : nullptr))
        return false;
    if (request.imageTarget) {
        tables_.trackModes[id] = TrackModeImageTarget;
        tables_.trackers[id].push_back(std::move(entry.tracker));
        return true;
    }
    if (tables_.trackModes.find(id) == tables_.trackModes.end()) return false;
    std::vector<std::shared_ptr<TrackerBase>>& trackers = tables_.trackers[id];
    if (const std::shared_ptr<TrackerBase> idle = request.extended ? nullptr : idleHybridFor(trackers, request.name)) {
        // The map's lost hybrid tracker starts again where recognition found the object; one
        // built meanwhile goes.
        idle->initTracking(request.result);
        idle->prepareForNextFrame(*maskLayer_);
        return false;
    }
    // Recognition counted on an idle tracker that went since (a reset, a new processing size):
    // the next recognition builds one.
    if (!entry.tracker) return false;
    if (request.extended && !trackers.empty()) {
        // The extended map goes on with its own tracker, started again where recognition found it.
        std::shared_ptr<TrackerBase> first = trackers.front();
        for (std::shared_ptr<TrackerBase>& tracker : trackers) {
            if (tracker != first) released.push_back(std::move(tracker));
        }
        trackers.clear();
        request.result.firstInitialization = false;
        norvaso::sdk::ColorCameraFrameMetadata metadata = [this] {
            std::lock_guard lock(frameMutex_);
            return latestFrame_.getColorMetadata();
        }();
        first->init(cameraModel_.cameraWidth, cameraModel_.cameraHeight, metadata);
        first->initTracking(request.result);
        trackers.push_back(std::move(first));
        return false;
    }
    // A hybrid tracker selects its points and shows its model edges at the recognised pose in
    // prepareForNextFrame, which the render hook calls only after this step's trackers ran: left
    // unprepared, it would sit out this step and find the object one frame later than it could.
    if (auto* hybrid = dynamic_cast<HybridTracker*>(entry.tracker.get()))
        hybrid->prepareForNextFrame(*maskLayer_);
    if (auto* slam = dynamic_cast<SlamDescriptorTracker*>(entry.tracker.get()); slam != nullptr && request.sharesMask) {
        slam->trackingPointSelector.maskImage = maskLayer_;
        slam->trackingPointSelector.regionOfInterest = maskRectangle_;
        // The marks of its start, now on the step: this step's features are found where the
        // tracker's first run looks for them.
        slam->trackingPointSelector.updateBoundingBox();
    }
    trackers.push_back(std::move(entry.tracker));
    return true;
}

void FalvinIr3dService::createExtendedInitializer(std::int64_t datasetId, std::int32_t targetIndex, Model2d& model,
                                                  const TooN::SE3<float>& pose) {
    std::shared_ptr<Initializer> initializer = makeExtendedInitializer(model->name, pose, targetIndex);
    if (!initializer) return;
    initializer->getResult().model = model;
    initializer->initialize();
    tables_.initializers[static_cast<long>(datasetId)] = std::move(initializer);
    if (const std::shared_ptr<MapCollection> collection = datasetManager_->getExtendedCollection(datasetId);
        collection && !collection->empty()) {
        collection->getActiveMap().mapName = model->name;
    }
}

// ---- What the engine makes.

std::shared_ptr<PatchTracker> FalvinIr3dService::makePatchTracker(const CameraModel_<float>& camera,
                                                                  const std::string& name, int serial,
                                                                  std::int64_t datasetId,
                                                                  const ImageTrackerConfiguration& config,
                                                                  PatchTracker::HandOverCallback callback) {
    return std::make_shared<PatchTracker>(camera, name, serial, datasetId, config, std::move(callback));
}

std::shared_ptr<SlamDescriptorTracker> FalvinIr3dService::makeSlamDescriptorTracker(
    Map& map, const CameraModel_<float>& camera, bool extended, TrackMode mode, int serial,
    std::shared_ptr<Image<unsigned char>> mask, std::shared_ptr<norvaso::sdk::Rectangle<int>> maskRectangle) {
    return std::make_shared<SlamDescriptorTracker>(map, camera, synchronous_, extended, lowPowerMode_, mode, serial,
                                                   std::move(mask), std::move(maskRectangle), hdTrackingActive_);
}

bool FalvinIr3dService::isIdleHybrid(const TrackerBase& tracker) {
    const auto* hybrid = dynamic_cast<const HybridTracker*>(&tracker);
    return hybrid != nullptr && !hybrid->isTrackerActive();
}

std::shared_ptr<TrackerBase> FalvinIr3dService::idleHybridFor(const std::vector<std::shared_ptr<TrackerBase>>& trackers,
                                                               const std::string& name) {
    for (const std::shared_ptr<TrackerBase>& tracker : trackers) {
        if (isIdleHybrid(*tracker) && baseName(tracker->getUniqueTargetName()) == name) return tracker;
    }
    return nullptr;
}

void FalvinIr3dService::releaseIdleHybridTrackers() {
    std::vector<std::shared_ptr<TrackerBase>> released;
    for (auto& [id, trackers] : tables_.trackers) {
        for (auto it = trackers.begin(); it != trackers.end();) {
            if (isIdleHybrid(**it)) {
                released.push_back(std::move(*it));
                it = trackers.erase(it);
            } else {
                ++it;
            }
        }
    }
    releaseTrackers(std::move(released));
}

std::shared_ptr<HybridTracker> FalvinIr3dService::makeHybridTracker(Map& map, int serial) {
    return std::make_shared<HybridTracker>(map, synchronous_, serial, maskLayer_, maskRectangle_);
}

std::shared_ptr<Initializer> FalvinIr3dService::makeExtendedInitializer(const std::string& name,
                                                                        const TooN::SE3<float>& pose,
                                                                        std::int32_t targetIndex) {
    return std::make_shared<ExtendedInitializer>(name, pose, targetIndex);
}

}  // namespace ostrel
