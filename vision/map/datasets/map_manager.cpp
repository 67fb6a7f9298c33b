#include "vision/map/datasets/map_manager.h"

#include <utility>

#include "sdk/foundation/system_shims.h"
#include "vision/map/container/map_access.h"
#include "vision/recognition/image_target_collection.h"
#include "vision/recognition/runtime/nvmt_classification.h"

namespace ostrel {

namespace {

using CollectionReader = ReadWriteAccess<MapCollection>::Reader;
using CollectionWriter = ReadWriteAccess<MapCollection>::Writer;
using Lock = std::lock_guard<std::mutex>;
using OperationLock = std::lock_guard<std::recursive_mutex>;

bool matches(const std::string& pattern, const std::string& text) {
    return nv_fnmatch(pattern.c_str(), text.c_str()) == 0;
}

std::vector<std::string> targetNamesOf(DatasetBase& dataset) {
    if (auto* collection = dynamic_cast<MapCollection*>(&dataset)) {
        const CollectionReader reader(*collection);
        return collection->getTargetsName();
    }
    return dataset.getTargetsName();
}

// Fills `target` (empty) with copies of the source's maps, each read under its guard. The copies
// hold records of their own: extended tracking moves, rescales and repairs the dataset's maps,
// and the snapshot it is reset to must not move with them.
void copyMaps(MapCollection& target, MapCollection& source) {
    const CollectionReader reader(source);
    std::vector<std::unique_ptr<MapReader>> mapReaders;
    for (const Map& map : source) mapReaders.push_back(std::make_unique<MapReader>(map));
    target.clear();
    target.copyDetachedFrom(source);
}

// The collection extended tracking of the dataset starts from; null for a kind of dataset that
// has none.
std::shared_ptr<MapCollection> newExtendedCollection(DatasetBase& dataset) {
    auto extended = std::make_shared<MapCollection>();
    if (auto* collection = dynamic_cast<MapCollection*>(&dataset)) {
        copyMaps(*extended, *collection);
    } else if (dynamic_cast<NVC*>(&dataset) != nullptr || dynamic_cast<NVMTClassification*>(&dataset) != nullptr) {
        extended->clear();
        extended->expand();
    } else {
        return nullptr;
    }
    return extended;
}

bool hasHybridMap(const MapCollection& collection, const std::string& targetName) {
    const CollectionReader reader(collection);
    for (const Map& map : collection) {
        const MapReader mapReader(map);
        if (matches(mapReader.getName(), targetName) && map.edgeModel != nullptr) return true;
    }
    return false;
}

}  // namespace

ReturnStatus MapManager::setCollection(long id, const std::shared_ptr<DatasetBase>& dataset) {
    const OperationLock operation(operationMutex_);
    {
        const Lock lock(tablesMutex_);
        if (datasets_.count(id) != 0) return {false, "Already existing dataset for this id"};
    }
    if (!dataset || !dataset->isGood()) return {false, "Dataset invalid"};
    const Lock lock(tablesMutex_);
    datasets_[id] = dataset;
    return {true, ""};
}

ReturnStatus MapManager::activateDataset(long id) {
    const OperationLock operation(operationMutex_);
    {
        const Lock lock(tablesMutex_);
        if (activeDatasets_.count(id) != 0) return {false, "Already active dataset for id"};
        const auto registered = datasets_.find(id);
        if (registered == datasets_.end() || !registered->second) return {false, "active collection not valid"};
        activeDatasets_[id] = registered->second;
    }
    recomputeStatus();
    return {true, ""};
}

ReturnStatus MapManager::deactivateDataset(long id) {
    const OperationLock operation(operationMutex_);
    {
        const Lock lock(tablesMutex_);
        if (activeDatasets_.erase(id) == 0) return {false, "collection to deactivate was not active"};
    }
    recomputeStatus();
    return {true, ""};
}

ReturnStatus MapManager::destroyDataset(long id) {
    const OperationLock operation(operationMutex_);
    {
        const Lock lock(tablesMutex_);
        if (datasets_.count(id) == 0) return {false, "collection to destroy was not valid / already deleted"};
    }
    deactivateDataset(id);
    const Lock lock(tablesMutex_);
    datasets_.erase(id);
    return {true, ""};
}

void MapManager::startMap(long id) {
    const OperationLock operation(operationMutex_);
    auto collection = std::make_shared<MapCollection>();
    collection->setActive(collection->expand());
    {
        const Lock lock(tablesMutex_);
        datasets_[id] = collection;
        // Recognition must not go on searching the dataset this one replaces.
        const auto active = activeDatasets_.find(id);
        if (active != activeDatasets_.end()) active->second = collection;
    }
    changeDatasetPropertiesForDataset(id, {false, true, false, "*", 1});
    activateDataset(id);
}

std::map<long, std::shared_ptr<DatasetBase>> MapManager::getActiveDatasets() {
    const Lock lock(tablesMutex_);
    return activeDatasets_;
}

std::shared_ptr<DatasetBase> MapManager::getDatasetForId(long id) {
    const Lock lock(tablesMutex_);
    const auto found = datasets_.find(id);
    return found == datasets_.end() ? nullptr : found->second;
}

ReturnStatus MapManager::changeDatasetPropertiesForDataset(long id, const DatasetProperties& properties,
                                                           const PropertiesChanged& done) {
    ReturnStatus status;
    bool changed = false;
    {
        const OperationLock operation(operationMutex_);
        std::shared_ptr<DatasetBase> dataset;
        bool registered = false;
        {
            const Lock lock(tablesMutex_);
            const auto found = datasets_.find(id);
            registered = found != datasets_.end();
            if (registered) dataset = found->second;
        }
        if (!registered) {
            status.message = "collection does not exist";
        } else if (properties.recognitionType == 0 && dataset && dataset->size() > 1) {
            status.message = "if alignment initializer is used mapcollection size has to be 1";
        } else {
            const std::vector<std::string> names = dataset ? targetNamesOf(*dataset) : std::vector<std::string>();
            const Lock lock(tablesMutex_);
            for (const std::string& name : names) {
                if (!matches(properties.targetName, name)) continue;
                DatasetProperties& record = recordFor(id, name);
                status.success = true;
                if (record.extended != properties.extended) changed = true;
                record = properties;
                record.targetName = name;
            }
            if (!status.success) status.message = "target in the collection doesn't exist";
        }
        recomputeStatus();
        // Made anew even when nothing changed: extended tracking starts again from a snapshot.
        if (status.success && properties.extended && dataset) {
            if (std::shared_ptr<MapCollection> extended = newExtendedCollection(*dataset)) {
                const Lock lock(tablesMutex_);
                extendedCollections_[id] = std::move(extended);
            }
        }
    }
    if (done) done(status.success, changed);
    return status;
}

DatasetProperties MapManager::getDatasetPropertiesForName(long id, const std::string& targetName) {
    const Lock lock(tablesMutex_);
    return recordFor(id, targetName);
}

bool MapManager::isDatasetExtended(long id, const std::string& targetName) const {
    const Lock lock(tablesMutex_);
    const DatasetProperties* record = matchingRecord(id, targetName);
    return record != nullptr && record->extended;
}

bool MapManager::isDatasetColorInvariant(long id, const std::string& targetName) const {
    const Lock lock(tablesMutex_);
    const DatasetProperties* record = matchingRecord(id, targetName);
    return record != nullptr && record->colorInvariant;
}

bool MapManager::isDatasetHybrid(long id, const std::string& targetName) const {
    std::shared_ptr<DatasetBase> dataset;
    {
        const Lock lock(tablesMutex_);
        if (datasetProperties_.count(id) == 0) return false;
        const auto found = datasets_.find(id);
        if (found == datasets_.end()) return false;
        dataset = found->second;
    }
    const auto* collection = dynamic_cast<const MapCollection*>(dataset.get());
    return collection != nullptr && hasHybridMap(*collection, targetName);
}

TargetProperties MapManager::getPropertiesForTarget(long id, const std::string& targetName) const {
    std::shared_ptr<DatasetBase> dataset;
    {
        const Lock lock(tablesMutex_);
        const auto found = datasets_.find(id);
        if (found != datasets_.end()) dataset = found->second;
    }
    const auto* collection = dynamic_cast<const NVC*>(dataset.get());
    return collection != nullptr ? collection->getPropertiesForTarget(targetName) : TargetProperties();
}

ReturnStatus MapManager::resetActiveMap(long id) {
    const OperationLock operation(operationMutex_);
    std::shared_ptr<DatasetBase> dataset;
    std::shared_ptr<MapCollection> extended;
    {
        const Lock lock(tablesMutex_);
        const auto found = datasets_.find(id);
        if (found == datasets_.end()) return {false, "collection does not exist"};
        if (datasetProperties_.count(id) == 0) return {false, "collection not extended"};
        dataset = found->second;
        const auto extension = extendedCollections_.find(id);
        if (extension != extendedCollections_.end()) extended = extension->second;
    }
    if (auto* collection = dynamic_cast<MapCollection*>(dataset.get())) {
        if (!extended) return {false, ""};
        const CollectionWriter writer(*collection);
        for (Map& map : *collection) {
            MapWriter mapWriter(map);
            mapWriter.reset();
        }
        copyMaps(*collection, *extended);
        return {true, ""};
    }
    if (!extended) return {false, ""};
    const CollectionWriter writer(*extended);
    extended->clear();
    extended->expand();
    return {true, ""};
}

std::shared_ptr<MapCollection> MapManager::getExtendedCollection(long id) {
    const Lock lock(tablesMutex_);
    const auto found = extendedCollections_.find(id);
    return found == extendedCollections_.end() ? nullptr : found->second;
}

ActiveDatasetsStatus MapManager::getActiveDatasetsStatus() {
    const Lock lock(tablesMutex_);
    return activeDatasetsStatus_;
}

DatasetProperties& MapManager::recordFor(long id, const std::string& targetName) {
    std::vector<DatasetProperties>& records = datasetProperties_[id];
    for (DatasetProperties& record : records)
        if (record.targetName == targetName) return record;
    DatasetProperties& added = records.emplace_back();
    added.targetName = targetName;
    return added;
}

const DatasetProperties* MapManager::matchingRecord(long id, const std::string& targetName) const {
    const auto found = datasetProperties_.find(id);
    if (found == datasetProperties_.end()) return nullptr;
    for (const DatasetProperties& record : found->second)
        if (matches(record.targetName, targetName) || matches(targetName, record.targetName)) return &record;
    return nullptr;
}

void MapManager::recomputeStatus() {
    std::map<long, std::shared_ptr<DatasetBase>> active;
    {
        const Lock lock(tablesMutex_);
        active = activeDatasets_;
    }
    ActiveDatasetsStatus status;
    for (const auto& [id, dataset] : active) {
        if (!dataset) continue;
        for (const std::string& name : targetNamesOf(*dataset)) {
            status.anyColorInvariant |= isDatasetColorInvariant(id, name);
            status.anyExtended |= isDatasetExtended(id, name);
            status.anyHybrid |= isDatasetHybrid(id, name);
        }
    }
    const Lock lock(tablesMutex_);
    activeDatasetsStatus_ = status;
}

}  // namespace ostrel
