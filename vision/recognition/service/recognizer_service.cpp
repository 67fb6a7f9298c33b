#include "vision/recognition/service/recognizer_service.h"

#include <algorithm>
#include <utility>

#include "vision/compute/kernels/remove_color.h"
#include "vision/recognition/service/collection_reading.h"
#include "vision/imagetracking/tracker_base.h"

namespace ostrel {
namespace {

// Clears the running flag when a run ends, however it ends: a run that threw must not keep
// every later run out.
class RunningFlag {
public:
    explicit RunningFlag(std::atomic<bool>& flag) : flag_(flag) {}
    ~RunningFlag() { flag_.store(false); }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

private:
    std::atomic<bool>& flag_;
};

bool hasPixels(const Level& level) {
    return static_cast<std::int64_t>(level.im.height) * level.im.stride * level.im.channels != 0;
}

}  // namespace

RecognizerService::RecognizerService(std::shared_ptr<CollectionManager>& manager,
                                     RecognizerServiceInterface& callbacks)
    : RecognizerService(manager, callbacks, nullptr) {}

RecognizerService::RecognizerService(std::shared_ptr<CollectionManager>& manager,
                                     RecognizerServiceInterface& callbacks, std::unique_ptr<Localizer> localizer)
    : collectionManager_(manager),
      localizer_(localizer ? std::move(localizer) : std::make_unique<Localizer>(false)),
      callbacks_(callbacks),
      colorMetadata_(0.0f, norvaso::sdk::Size<int>(0, 0), norvaso::sdk::CameraPosition::Unspecified,
                     norvaso::sdk::ColorSpace::RGB, 0),
      runMetadata_(colorMetadata_) {}

RecognizerService::~RecognizerService() = default;

void RecognizerService::setLowPowerMode(bool lowPower) { lowPowerMode_.store(lowPower); }

void RecognizerService::setHDRecognition(bool hd, bool forMaps) {
    hdRecognition_.store(hd);
    hdRecognitionForMaps_.store(forMaps);
}

void RecognizerService::setStopped(bool stopped) { stopped_.store(stopped); }

bool RecognizerService::isStopped() const { return stopped_.load(); }

void RecognizerService::newCameraFrameAvailable(norvaso::sdk::ManagedCameraFrame& frame) {
    std::lock_guard lock(frameMutex_);
    cameraFrame_ = frame;
    colorMetadata_ = frame.getColorMetadata();
}

bool RecognizerService::shouldRunRecognition() {
    if (running_.load() || stopped_.load()) return false;
    return countTrackedTargets();
}

bool RecognizerService::countTrackedTargets() {
    if (collectionManager_->getActiveDatasets().empty()) return false;
    bool anyGood = false;
    for (const auto& [id, dataset] : collectionManager_->getActiveDatasets()) {
        if (dataset && isGoodDataset(*dataset)) {
            anyGood = true;
            break;
        }
    }
    if (!anyGood) return false;

    bool room = false;
    std::lock_guard lock(trackersMutex_);
    trackedCount_.clear();
    for (const auto& [id, dataset] : collectionManager_->getActiveDatasets()) {
        if (!dataset) continue;
        const auto maximum = static_cast<std::uint32_t>(dataset->maxNumberOfTargets);
        std::uint32_t count = 0;
        const auto activity = trackerActivity_.find(id);
        if (activity != trackerActivity_.end()) {
            // An extended tracker keeps its dataset to itself.
            count = activity->second.extendedActive ? maximum : activity->second.active;
        }
        trackedCount_[id] = count;
        if (count < maximum) room = true;
    }
    return room;
}

void RecognizerService::recognize() {
    bool idle = false;
    if (!running_.compare_exchange_strong(idle, true)) return;
    const RunningFlag clearWhenDone(running_);
    if (stopped_.load() || !countTrackedTargets()) return;
    // The relocaliser takes a new mode between its own calls, never during one.
    const bool lowPower = lowPowerMode_.load();
    if (lowPower != localizerLowPower_) {
        localizer_->setLowPowerMode(lowPower);
        localizerLowPower_ = lowPower;
    }

    analyzeDatasetToRecognize();
    KeyFrame keyFrame = createKeyFrameFromCameraFrame();
    if (!hasPixels(keyFrame.getLevel(0))) return;
    KeyFrame targetKeyFrame, colorInvariantKeyFrame;
    computeFeatures(keyFrame, targetKeyFrame, colorInvariantKeyFrame);
    recognizeSync(keyFrame, targetKeyFrame, colorInvariantKeyFrame);
}

void RecognizerService::computeFeatures(KeyFrame& keyFrame, KeyFrame& targetKeyFrame,
                                        KeyFrame& colorInvariantKeyFrame) {
    const bool anyColorInvariant = collectionManager_->getActiveDatasetsStatus().anyColorInvariant;
    Image<unsigned char>& level0 = keyFrame.getLevel(0).im;
    if (anyColorInvariant) removeColor(level0, keyFrame.getColorInvariantLevel(0).im);

    const int featureCount = recognitionFeatureBudget(level0.width, level0.height);
    ScaledSubImage<unsigned char>* mask = maskView_.width != 0 ? &maskView_ : nullptr;

    if (recognizeObjects_) {
        int maxFeatures = featureCount;
        if (hdRecognitionForMaps_.load()) {
            maxFeatures = 512;
            // Not set back: the extraction adapts them from here on.
            if (cropMode_ != RecognitionCropReduced) fastThresholds_.assign(4, 12);
        }
        keyFrame.calculateDescriptorsWithPyramid(false, cropRect_.x < 1 ? 4 : 2, maxFeatures, false, fastThresholds_,
                                                 SubSampling::Half, &cropRect_, mask, true, -1.0);
    }

    const bool withColorInvariant = anyColorInvariant && hasPixels(keyFrame.getColorInvariantLevel(0));
    if (recognizeRuntimeTargets_) {
        targetKeyFrame.setCameraModel(keyFrame->cameraModel);
        targetKeyFrame.setKfLevelsWithLevel0ImgOnly(level0);
        targetKeyFrame.calculateDescriptorsWithPyramid(false, 4, featureCount, false, fastThresholds_,
                                                       SubSampling::Half, &cropRect_, mask, false, -1.0);
        if (withColorInvariant) {
            const Image<unsigned char>& invariant = keyFrame.getColorInvariantLevel(0).im;
            colorInvariantKeyFrame.setCameraModel(keyFrame->cameraModel);
            colorInvariantKeyFrame.setKfLevelsWithLevel0ImgOnly(invariant);
            const norvaso::sdk::Rectangle<int> whole(0, 0, invariant.width, invariant.height);
            ScaledSubImage<unsigned char>* reducedMask = reducedMaskView_.width != 0 ? &reducedMaskView_ : nullptr;
            colorInvariantKeyFrame.calculateDescriptorsWithPyramid(false, 4, 512, false, fastThresholds_,
                                                                   SubSampling::Half, &whole, reducedMask, false,
                                                                   -1.0);
        }
    } else if (recognizeCollections_) {
        // Collection classification extracts features of its own.
        targetKeyFrame.setCameraModel(keyFrame->cameraModel);
        targetKeyFrame.setKfLevelsWithLevel0ImgOnly(level0);
        if (withColorInvariant) {
            colorInvariantKeyFrame.setCameraModel(keyFrame->cameraModel);
            colorInvariantKeyFrame.setKfLevelsWithLevel0ImgOnly(keyFrame.getColorInvariantLevel(0).im);
        }
    }
}

void RecognizerService::updateRecognizerService(const TrackersByDataset& trackers,
                                                const std::shared_ptr<Image<unsigned char>>& mask,
                                                bool trackingActive) {
    std::map<long, TrackerActivity> activity;
    for (const auto& [id, list] : trackers) {
        TrackerActivity& dataset = activity[id];
        for (const std::shared_ptr<TrackerBase>& tracker : list) {
            if (!tracker || !tracker->isTrackerActive()) continue;
            ++dataset.active;
            if (tracker->isExtended()) dataset.extendedActive = true;
        }
    }
    std::lock_guard lock(trackersMutex_);
    trackerActivity_.swap(activity);
    if (mask && mask->data != nullptr && mask->width > 0 && mask->height > 0) {
        trackingMask_.resize(mask->width, mask->height, nullptr, 0, FrameColorSpaceGreyscale);
        for (int y = 0; y < mask->height; ++y) {
            const unsigned char* row = mask->ptr(0, y);
            unsigned char* out = trackingMask_.ptr(0, y);
            if (mask->channels == 1) {
                std::copy(row, row + mask->width, out);
            } else {
                for (int x = 0; x < mask->width; ++x) out[x] = row[x * mask->channels];
            }
        }
    } else {
        trackingMask_.resize(0, 0, nullptr, 0, FrameColorSpaceGreyscale);
    }
    trackingActive_.store(trackingActive);
}

}  // namespace ostrel
