// What a run recognises: which kinds of datasets it looks at, and each active dataset in turn.
#include <optional>
#include <string>
#include <utility>

#include "vision/map/collection/map_collection.h"
#include "vision/map/container/map_access.h"
#include "vision/neural/tf_model.h"
#include "vision/recognition/image_target_collection.h"
#include "vision/recognition/runtime/nvmt_classification.h"
#include "vision/recognition/service/collection_reading.h"
#include "vision/recognition/service/recognizer_service.h"

namespace ostrel {
namespace {

// How a single-map collection wants to be recognised (see DatasetProperties).
constexpr std::int32_t kAlignmentInitialisation = 0;
constexpr std::int32_t kNeuralObjectModel = 2;

// The active map, or null when the collection's active index lies outside its maps.
Map* activeMap(MapCollection& collection) {
    const int index = collection.getActiveMapIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= collection.size()) return nullptr;
    return &collection.getActiveMap();
}

std::string nameOf(const Map& map) { return MapReader(map).getName(); }

// The neural model's pose: its rotation is stored column after column.
TooN::SE3<float> poseOf(const MLResult& result) {
    TooN::Matrix<3, 3, float> rotation;
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) rotation(row, column) = result.rotation[column * 3 + row];
    }
    return TooN::SE3<float>(TooN::SO3<float>(rotation),
                            TooN::makeVector(result.translation[0], result.translation[1], result.translation[2]));
}

}  // namespace

void RecognizerService::analyzeDatasetToRecognize() {
    recognizeObjects_ = false;
    recognizeCollections_ = false;
    recognizeRuntimeTargets_ = false;
    recognizeWithNeuralModel_ = false;
    for (const auto& [id, dataset] : collectionManager_->getActiveDatasets()) {
        if (!dataset) continue;
        if (const auto collection = std::dynamic_pointer_cast<MapCollection>(dataset)) {
            const CollectionReader reader(*collection);
            if (collection->isGood()) {
                recognizeObjects_ = true;
                Map* map = collection->size() == 1 ? activeMap(*collection) : nullptr;
                if (map != nullptr && collectionManager_->getDatasetPropertiesForName(id, nameOf(*map)).recognitionType ==
                                          kNeuralObjectModel) {
                    recognizeWithNeuralModel_ = true;
                }
                continue;
            }
        }
        const bool goodCollection = dynamic_cast<const NVC*>(dataset.get()) != nullptr && dataset->isGood();
        if (const std::shared_ptr<MapCollection> extended = collectionManager_->getExtendedCollection(id)) {
            if (isGoodDataset(*extended)) recognizeObjects_ = true;
            else if (goodCollection) recognizeCollections_ = true;
            else recognizeRuntimeTargets_ = true;
            continue;
        }
        if (goodCollection) recognizeCollections_ = true;
        else if (dynamic_cast<const NVMTClassification*>(dataset.get()) != nullptr && dataset->isGood())
            recognizeRuntimeTargets_ = true;
    }
}

void RecognizerService::recognizeSync(const KeyFrame& keyFrame, const KeyFrame& targetKeyFrame,
                                      const KeyFrame& colorInvariantKeyFrame) {
    std::map<long, std::uint32_t> trackedCount;
    {
        std::lock_guard lock(trackersMutex_);
        trackedCount = trackedCount_;
    }
    // Every dataset with room is tried; none stops the others.
    for (const auto& [id, dataset] : collectionManager_->getActiveDatasets()) {
        if (!dataset) continue;
        const std::uint32_t count = trackedCount[id];
        if (count >= static_cast<std::uint32_t>(dataset->maxNumberOfTargets)) continue;
        std::shared_ptr<MapCollection> collection = std::dynamic_pointer_cast<MapCollection>(dataset);
        if (!collection) collection = collectionManager_->getExtendedCollection(id);
        if (collection && isGoodDataset(*collection)) {
            recognizeObject(id, collection, keyFrame);
        } else if (isGoodDataset(*dataset)) {
            recognizeImageTargets(id, dataset, count, targetKeyFrame, colorInvariantKeyFrame);
        }
    }
}

void RecognizerService::recognizeObject(long id, const std::shared_ptr<MapCollection>& collection,
                                        const KeyFrame& keyFrame) {
    const bool extended = collectionManager_->isDatasetExtended(id, "*");
    Result3D result;
    {
        // The maps stay where they are while they are searched.
        const CollectionReader reader(*collection);
        result = collection->size() == 1 ? localizeSingleMap(id, collection, keyFrame, extended)
                                         : localizer_->localize(keyFrame, collection, maskView_, extended, std::nullopt);
    }
    {
        std::lock_guard lock(resultsMutex_);
        objectResults_[id] = result;
    }
    if (result.found && !stopped_.load()) callbacks_.createSlamTracker({id, collection}, result);
}

Result3D RecognizerService::localizeSingleMap(long id, const std::shared_ptr<MapCollection>& collection,
                                              const KeyFrame& keyFrame, bool extended) {
    Map* map = activeMap(*collection);
    if (map == nullptr) return localizer_->localize(keyFrame, collection, maskView_, extended, std::nullopt);
    std::string name;
    std::shared_ptr<TFModel> neuralModel;
    bool hasEdgeModel = false;
    {
        const MapReader reader(*map);
        name = reader.getName();
        neuralModel = map->tfModel;
        hasEdgeModel = map->edgeModel != nullptr;
    }
    const std::int32_t recognitionType = collectionManager_->getDatasetPropertiesForName(id, name).recognitionType;

    if (recognitionType == kNeuralObjectModel) {
        Result3D result;
        if (neuralModel) {
            MLResult recognised;
            neuralModel->recognize(keyFrame, recognised);
            result.found = recognised.found;
            result.pose = poseOf(recognised);
        }
        return result;
    }
    if (recognitionType == kAlignmentInitialisation) {
        TooN::SE3<float> alignment;
        callbacks_.readAlignmentPose(alignment);
        if (hasEdgeModel) {
            // The object is where the engine's alignment puts it; nothing to search.
            Result3D result;
            result.pose = alignment;
            result.found = true;
            return result;
        }
        return localizer_->localize(keyFrame, collection, maskView_, extended, alignment);
    }
    return localizer_->localize(keyFrame, collection, maskView_, extended, std::nullopt);
}

void RecognizerService::recognizeImageTargets(long id, const std::shared_ptr<DatasetBase>& dataset,
                                              std::uint32_t trackedCount, const KeyFrame& targetKeyFrame,
                                              const KeyFrame& colorInvariantKeyFrame) {
    const int room = dataset->maxNumberOfTargets - static_cast<int>(trackedCount);
    std::vector<RecognizedTargetResult> results;
    const bool found = classification_.classify(dataset, targetKeyFrame, results, maskView_, room, runMetadata_,
                                                static_cast<FramePreProcessing>(cropMode_));

    std::vector<RecognizedTargetResult> delivered;
    bool invariantFirst = false;
    if (colorInvariantKeyFrame.getLevel(0).im.width >= 1 && room >= 1) {
        std::vector<RecognizedTargetResult> invariant;
        classification_.classify(dataset, colorInvariantKeyFrame, invariant, reducedMaskView_, 1, runMetadata_,
                                 FramePreProcessingReduced);
        if (!invariant.empty() && collectionManager_->isDatasetColorInvariant(id, invariant.front().model->name)) {
            delivered.push_back(invariant.front());
            delivered.insert(delivered.end(), results.begin(), results.end());
            if (delivered.size() > static_cast<std::size_t>(room)) delivered.resize(static_cast<std::size_t>(room));
            invariantFirst = true;
        }
    }
    if (!invariantFirst && found) delivered = std::move(results);
    if (delivered.empty()) return;

    for (RecognizedTargetResult& result : delivered) {
        const std::string& name = result.model->name;
        result.model->extended = collectionManager_->isDatasetExtended(id, name);
        result.model->colorInvariant = collectionManager_->isDatasetColorInvariant(id, name);
    }
    {
        std::lock_guard lock(resultsMutex_);
        std::vector<RecognizedTargetResult>& stored = targetResults_[id];
        stored.insert(stored.end(), delivered.begin(), delivered.end());
    }
    for (const RecognizedTargetResult& result : delivered) {
        if (result.valid && !stopped_.load()) callbacks_.createPatchTracker({id, dataset}, result.pose, result.model);
    }
}

}  // namespace ostrel
