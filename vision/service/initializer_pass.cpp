// The initializer pass of a step: each dataset's map initializer sees the key frame; a finished
// initialization becomes the dataset's tracker, a failed one is dropped.
#include <memory>
#include <utility>
#include <vector>

#include "sdk/foundation/logger.h"
#include "vision/map/collection/map_collection.h"
#include "vision/map/key_frame.h"
#include "vision/mapping/cached_map_info.h"
#include "vision/service/falvin_ir3d_service.h"
#include "vision/slam/initializer.h"
#include "vision/slam/tracking/ext_pose_tracker.h"
#include "vision/slam/tracking/slam_descriptor_tracker.h"

namespace ostrel {

namespace logging = norvaso::common_code;

void FalvinIr3dService::runInitializers(KeyFrame& keyFrame, std::int64_t frameId, bool active) {
    std::vector<long> finished;
    for (auto& [id, initializer] : tables_.initializers) {
        const int progress = initializer->process(keyFrame, frameId);
        if (progress == Initializer::kFailed) {
            finished.push_back(id);
            continue;
        }
        if (progress != Initializer::kSucceeded) continue;
        finished.push_back(id);

        std::shared_ptr<TrackerBase> tracker = trackerFromInitializer(id, *initializer, keyFrame);
        if (!tracker) continue;
        // The new tracker replaces whatever the dataset tracked; the recognizer learns it at once.
        std::vector<std::shared_ptr<TrackerBase>> replaced = std::move(tables_.trackers[id]);
        tables_.trackers[id] = {std::move(tracker)};
        releaseTrackers(std::move(replaced));
        recognizer_->updateRecognizerService(tables_.trackers, maskLayer_, active);
        if (tables_.trackModes[id] == TrackModeImageTarget) tables_.trackModes[id] = TrackModeInstant;
    }
    for (const long id : finished) tables_.initializers.erase(id);
}

std::shared_ptr<TrackerBase> FalvinIr3dService::trackerFromInitializer(long datasetId, Initializer& initializer,
                                                                       KeyFrame& keyFrame) {
    const std::shared_ptr<DatasetBase> dataset = datasetManager_->getDatasetForId(datasetId);
    if (!dataset) {
        logging::Logger::log(logging::LoggerLevelInfo, logging::category::Service,
                             "initialization of dataset %ld ended: the dataset is gone", datasetId);
        return nullptr;
    }
    std::shared_ptr<MapCollection> collection = std::dynamic_pointer_cast<MapCollection>(dataset);
    if (!collection) collection = datasetManager_->getExtendedCollection(datasetId);
    if (!collection || collection->empty()) {
        logging::Logger::log(logging::LoggerLevelError, logging::category::Service,
                             "initialization of dataset %ld ended: no map to track", datasetId);
        return nullptr;
    }
    const auto mode = tables_.trackModes.find(datasetId);
    if (mode == tables_.trackModes.end()) {
        logging::Logger::log(logging::LoggerLevelError, logging::category::Service,
                             "initialization of dataset %ld ended: the dataset has no track mode", datasetId);
        return nullptr;
    }
    Map& map = collection->getActiveMap();
    InitResult& result = initializer.getResult();
    const Image<unsigned char>& level0 = keyFrame.getLevel(0).im;
    result.thumbnail = prepareThumbnail(level0);

    std::shared_ptr<TrackerBase> tracker;
    switch (mode->second) {
        case TrackModeExternalPose:
        case TrackModeExternalPoseGeneric:
        case TrackModeInstantPlatformPose:
            tracker = std::make_shared<ExtPoseTracker>(map, synchronous_, trackerCounter_.fetch_add(1));
            break;
        case TrackModeImageTarget:
            tracker = makeSlamDescriptorTracker(map, cameraModel_, true, TrackModeImageTarget, result.targetIndex,
                                                maskLayer_, maskRectangle_);
            break;
        default:
            tracker = makeSlamDescriptorTracker(map, cameraModel_, true, mode->second, trackerCounter_.fetch_add(1),
                                                maskLayer_, maskRectangle_);
            break;
    }
    tracker->holdMapOwner(collection);
    norvaso::sdk::ColorCameraFrameMetadata metadata = [this] {
        std::lock_guard lock(frameMutex_);
        return latestFrame_.getColorMetadata();
    }();
    tracker->init(level0.width, level0.height, metadata);
    tracker->initTracking(result);
    // Plane detection learns the map as it grows; the callback runs on the mapper's worker.
    std::weak_ptr<ReconstructionInterface> planeDetection = planeDetection_;
    tracker->registerMapInfoCallback([planeDetection](CachedMapInfo& info) {
        if (const auto detection = planeDetection.lock()) detection->updateMapInfo(info);
    });
    map.good = true;
    return tracker;
}

}  // namespace ostrel
