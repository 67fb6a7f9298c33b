#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "vision/recognition/dataset.h"

namespace ostrel {

class MapCollection;

// The outcome of a dataset-manager operation that can fail: `message` is empty on success and
// one of the manager's fixed texts otherwise.
struct ReturnStatus {
    bool success = false;
    std::string message;
};

// How one target of a dataset is recognised and tracked.
struct DatasetProperties {
    bool colorInvariant = false;
    bool extended = false;
    bool reservedFlag = false;  // copied along; nothing consults it
    // In a request a glob pattern selecting targets; in a stored record the exact name.
    std::string targetName;
    // 0 alignment initialisation, 1 recognition against the map, 2 the map's neural object model.
    std::int32_t recognitionType = 1;
};

// Summary of the active datasets, recomputed whenever the active set or a property changes.
struct ActiveDatasetsStatus {
    bool anyExtended = false;
    bool anyColorInvariant = false;
    bool anyHybrid = false;
};

// Every dataset the vision engine knows, by id: which are active (searched by recognition), the
// per-target properties, and the map collection kept for extended tracking of a dataset. The
// engine changes it from its commands; the recognizer reads it from its pool task.
class CollectionManager {
public:
    virtual ~CollectionManager() = default;

    virtual ReturnStatus activateDataset(long id) = 0;
    virtual ReturnStatus deactivateDataset(long id) = 0;
    virtual ReturnStatus destroyDataset(long id) = 0;
    virtual void startMap(long id) = 0;
    virtual ReturnStatus setCollection(long id, const std::shared_ptr<DatasetBase>& dataset) = 0;
    // A copy of the active table, in ascending id order.
    virtual std::map<long, std::shared_ptr<DatasetBase>> getActiveDatasets() = 0;
    // Null when no dataset is registered under the id.
    virtual std::shared_ptr<DatasetBase> getDatasetForId(long id) = 0;
    virtual ReturnStatus changeDatasetPropertiesForDataset(
        long id, const DatasetProperties& properties,
        std::function<void(bool, bool)> done = [](bool, bool) {}) = 0;
    // The record of exactly this target name, created with the defaults when there is none.
    // Callers copy what they need at once.
    virtual DatasetProperties& getDatasetPropertiesForName(long id, const std::string& targetName) = 0;
    virtual bool isDatasetExtended(long id, const std::string& targetName) const = 0;
    virtual bool isDatasetColorInvariant(long id, const std::string& targetName) const = 0;
    virtual bool isDatasetHybrid(long id, const std::string& targetName) const = 0;
    virtual TargetProperties getPropertiesForTarget(long id, const std::string& targetName) const = 0;
    virtual ReturnStatus resetActiveMap(long id) = 0;
    // Null when the dataset has no extended collection.
    virtual std::shared_ptr<MapCollection> getExtendedCollection(long id) = 0;
    virtual const ActiveDatasetsStatus& getActiveDatasetsStatus() = 0;

protected:
    CollectionManager() = default;
    CollectionManager(const CollectionManager&) = default;
    CollectionManager& operator=(const CollectionManager&) = default;
};

}  // namespace ostrel
