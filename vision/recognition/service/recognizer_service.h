#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "sdk/foundation/camera_frame.h"
#include "sdk/foundation/managed_camera_frame.h"
#include "sdk/foundation/value_types.h"
#include "vision/base/image.h"
#include "vision/base/layer_views.h"
#include "vision/config/statistics/internal_stats.h"
#include "vision/map/datasets/collection_manager.h"
#include "vision/map/key_frame.h"
#include "vision/recognition/classification/base_classification.h"
#include "vision/recognition/classification_records.h"
#include "vision/recognition/service/recognition_frame_rules.h"
#include "vision/recognition/service/recognizer_service_interface.h"
#include "vision/slam/localization/localizer.h"
#include "vision/slam/localization/result_3d.h"

namespace ostrel {

class MapCollection;
class TrackerBase;

// The vision engine's entry into recognition. The engine hands it every camera frame, asks it
// whether a run is due and queues recognize() on the vision thread pool; a run turns the latest
// frame into key frames, tries every active dataset in ascending id order and reports each
// recognised image target (createPatchTracker) and each found map or object (createSlamTracker)
// through the callbacks. Between runs the engine tells it which trackers follow which dataset
// and which image areas they cover; results of the runs are collected as statistics.
//
// Threads. newCameraFrameAvailable and shouldRunRecognition come from the camera thread,
// updateRecognizerService from the engine's frame step, updateInternalStats and the mode setters
// from whatever thread runs the engine's commands, recognize from a pool worker. At most one run
// is in progress: a run that finds another one running returns at once. A run takes its own
// handle of the latest frame with a copy of its colour metadata, and a copy of the tracked-area
// mask, so that nothing changes under it while the camera and the engine go on; the frame mutex
// is held only while frame and metadata are stored or taken, never together with the trackers
// mutex. The result maps have a mutex of their own.
//
// The service holds the image library's users' count on nobody's behalf: its host keeps the
// library initialised while runs may be scaling images.
class RecognizerService {
public:
    using TrackersByDataset = std::map<long, std::vector<std::shared_ptr<TrackerBase>>>;

    RecognizerService(std::shared_ptr<CollectionManager>& manager, RecognizerServiceInterface& callbacks);
    // The same with the relocaliser to use; a null one is replaced by the default.
    RecognizerService(std::shared_ptr<CollectionManager>& manager, RecognizerServiceInterface& callbacks,
                      std::unique_ptr<Localizer> localizer);
    ~RecognizerService();
    RecognizerService(const RecognizerService&) = delete;
    RecognizerService& operator=(const RecognizerService&) = delete;

    // Stronger downscaling of large frames. The relocaliser is switched by the next run, before
    // it relocalises: a run in progress may be using it.
    void setLowPowerMode(bool lowPower);
    // `hd`: no downscaling for image-target recognition; `forMaps`: none for map recognition
    // either, and the three-phase crop cycle.
    void setHDRecognition(bool hd, bool forMaps);
    bool isHDRecognition() const { return hdRecognition_; }
    bool isHDRecognitionForMaps() const { return hdRecognitionForMaps_; }
    // While set no run starts, and a run in progress creates no trackers (its results are
    // still kept for the statistics).
    void setStopped(bool stopped);
    bool isStopped() const;

    // Keeps the frame (shared, no pixel copy) and its colour metadata. The caller holds a
    // request on the frame (addRequestor), so that its planes outlive the platform's callback.
    void newCameraFrameAvailable(norvaso::sdk::ManagedCameraFrame& frame);
    // False while a run is in progress or recognition is stopped, and when no active dataset is
    // good or none has room for another tracked target. Recounts the tracked targets.
    bool shouldRunRecognition();
    // One recognition run.
    void recognize();
    // The engine's trackers per dataset, its mask of tracked image areas (copied; null or empty
    // for none) and whether any tracker tracked in its last frame. Called on the thread that runs
    // the trackers: their active and extended flags are read here, once per step, and kept; the
    // camera thread's recount reads that record, never the trackers themselves.
    void updateRecognizerService(const TrackersByDataset& trackers, const std::shared_ptr<Image<unsigned char>>& mask,
                                 bool trackingActive);
    // Appends one recognition record per result of the runs since the last call to the newest
    // frame entry of `stats` (one is added when there is none), and forgets the results.
    void updateInternalStats(InternalStats& stats);

    // ---- The steps of a run, in the order recognize() takes them. They use the run's own state
    // and must not overlap with a run; tests call them in its place.

    // Which kinds of recognition this run does, from the active datasets.
    void analyzeDatasetToRecognize();
    // The key frame of the latest camera frame (see prepareFrame); an empty one when there is no
    // frame, the frame has no planes, or its first plane is too short for the frame's size.
    KeyFrame createKeyFrameFromCameraFrame();
    // Advances the crop cycle and makes the key frame of a grey, RGB or RGBA picture: level 0 the
    // grey picture, downscaled when the modes ask for it, with the camera model of the run's
    // metadata, the crop rectangle and the mask views.
    KeyFrame prepareFrame(BaseLayer<unsigned char>& frame);
    void updateFrameCrop();
    void frameCropping(BaseLayer<unsigned char>& level0, KeyFrame& keyFrame);
    // The features of the run's key frames: `keyFrame`'s own (for maps and objects), the
    // image-target key frame's and the colour-invariant one's, which share keyFrame's level-0
    // images.
    void computeFeatures(KeyFrame& keyFrame, KeyFrame& targetKeyFrame, KeyFrame& colorInvariantKeyFrame);
    void recognizeSync(const KeyFrame& keyFrame, const KeyFrame& targetKeyFrame,
                       const KeyFrame& colorInvariantKeyFrame);

    // What the last prepared frame was given.
    RecognitionCropMode getCropMode() const { return cropMode_; }
    const norvaso::sdk::Rectangle<int>& getCropRect() const { return cropRect_; }
    const ScaledSubImage<unsigned char>& getMaskView() const { return maskView_; }
    const ScaledSubImage<unsigned char>& getReducedMaskView() const { return reducedMaskView_; }
    const std::vector<int>& getFastThresholds() const { return fastThresholds_; }

private:
    // The tracked targets per active dataset into trackedCount_; true when some good active
    // dataset has room for another one.
    bool countTrackedTargets();
    // The key frame of the frame's first plane, with the run's metadata.
    KeyFrame keyFrameOfFirstPlane(norvaso::sdk::ManagedCameraFrame& frame);
    void recognizeObject(long id, const std::shared_ptr<MapCollection>& collection, const KeyFrame& keyFrame);
    void recognizeImageTargets(long id, const std::shared_ptr<DatasetBase>& dataset, std::uint32_t trackedCount,
                               const KeyFrame& targetKeyFrame, const KeyFrame& colorInvariantKeyFrame);
    Result3D localizeSingleMap(long id, const std::shared_ptr<MapCollection>& collection, const KeyFrame& keyFrame,
                               bool extended);

    std::shared_ptr<CollectionManager> collectionManager_;
    std::unique_ptr<Localizer> localizer_;
    BaseClassification classification_;
    RecognizerServiceInterface& callbacks_;

    std::atomic<bool> lowPowerMode_{false};
    std::atomic<bool> hdRecognition_{true};
    std::atomic<bool> hdRecognitionForMaps_{false};
    std::atomic<bool> stopped_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> trackingActive_{false};

    // What the last step's trackers of one dataset said of themselves.
    struct TrackerActivity {
        std::uint32_t active = 0;     // trackers tracking
        bool extendedActive = false;  // one of them is an extended tracker
    };

    // Guards trackerActivity_, trackingMask_ and trackedCount_.
    mutable std::mutex trackersMutex_;
    std::map<long, TrackerActivity> trackerActivity_;
    Image<unsigned char> trackingMask_;
    std::map<long, std::uint32_t> trackedCount_;

    // Guards objectResults_ and targetResults_.
    std::mutex resultsMutex_;
    std::unordered_map<long, Result3D> objectResults_;
    std::unordered_map<long, std::vector<RecognizedTargetResult>> targetResults_;

    // Guards cameraFrame_ and colorMetadata_, which are taken together.
    std::mutex frameMutex_;
    norvaso::sdk::ManagedCameraFrame cameraFrame_;
    norvaso::sdk::ColorCameraFrameMetadata colorMetadata_;

    // ---- The run's own state.
    norvaso::sdk::ColorCameraFrameMetadata runMetadata_;
    // The run's copy of trackingMask_; the mask views look into it.
    Image<unsigned char> runMask_;
    ScaledSubImage<unsigned char> maskView_;
    ScaledSubImage<unsigned char> reducedMaskView_;
    // The mode the relocaliser was last given.
    bool localizerLowPower_ = false;
    std::int32_t frameCounter_ = 0;
    RecognitionCropMode cropMode_ = RecognitionCropFullFrame;
    bool recognizeObjects_ = false;
    bool recognizeCollections_ = false;
    bool recognizeRuntimeTargets_ = false;
    bool recognizeWithNeuralModel_ = false;
    // Adapted in place by the feature extraction from run to run.
    std::vector<int> fastThresholds_ = {6, 6, 6, 6};
    norvaso::sdk::Rectangle<int> cropRect_;
};

}  // namespace ostrel
