#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "vision/map/collection/map_collection.h"
#include "vision/recognition/dataset.h"

namespace ostrel {

// The result of a dataset manager operation that can fail: on failure a fixed English message
// (a few failures leave it empty).
struct ReturnStatus {
    bool success = false;
    std::string message;
};

// How one target of a dataset is recognised and tracked. In a request, targetName is a glob
// pattern choosing targets; in a stored record, the exact target name.
struct DatasetProperties {
    bool colorInvariant = false;
    bool extended = false;
    bool reservedFlag = false;  // carried along, never consulted
    std::string targetName;
    // 0 alignment initialisation, 1 recognition against the map, 2 the map's neural object model.
    std::int32_t recognitionType = 1;
};

// Summary of the active datasets, recomputed on every activation, deactivation and property
// change.
struct ActiveDatasetsStatus {
    bool anyExtended = false;
    bool anyColorInvariant = false;
    bool anyHybrid = false;
};

// Every dataset the vision engine knows, by id: which are active (searched by recognition),
// per-target properties, and the map collection extended tracking works in per dataset. The
// engine changes it from its commands; the recognizer reads it from a pool worker at the same
// time: every operation may be called from any thread, and readers get copies.
class CollectionManager {
public:
    using PropertiesChanged = std::function<void(bool matched, bool extendedChanged)>;

    virtual ~CollectionManager() = default;

    virtual ReturnStatus activateDataset(long id) = 0;
    virtual ReturnStatus deactivateDataset(long id) = 0;
    virtual ReturnStatus destroyDataset(long id) = 0;
    // Registers a new map collection of one empty map under the id (replacing any dataset
    // there, also in the active table), every target extended, and activates it.
    virtual void startMap(long id) = 0;
    virtual ReturnStatus setCollection(long id, const std::shared_ptr<DatasetBase>& dataset) = 0;
    // A copy of the active table.
    virtual std::map<long, std::shared_ptr<DatasetBase>> getActiveDatasets() = 0;
    // Null when no dataset has the id.
    virtual std::shared_ptr<DatasetBase> getDatasetForId(long id) = 0;
    // Applies the request to every target whose name matches its pattern, then calls `done`
    // once, also on failure (with false, false).
    virtual ReturnStatus changeDatasetPropertiesForDataset(
        long id, const DatasetProperties& properties, const PropertiesChanged& done = [](bool, bool) {}) = 0;
    // A copy of the record of exactly that target name; a default record is created for a name
    // without one.
    virtual DatasetProperties getDatasetPropertiesForName(long id, const std::string& targetName) = 0;
    virtual bool isDatasetExtended(long id, const std::string& targetName) const = 0;
    virtual bool isDatasetColorInvariant(long id, const std::string& targetName) const = 0;
    // True when the dataset is a map collection whose map of that name has an edge model.
    virtual bool isDatasetHybrid(long id, const std::string& targetName) const = 0;
    virtual TargetProperties getPropertiesForTarget(long id, const std::string& targetName) const = 0;
    // Restores the maps of an extended dataset (extended tracking stops).
    virtual ReturnStatus resetActiveMap(long id) = 0;
    // Null when the dataset has none.
    virtual std::shared_ptr<MapCollection> getExtendedCollection(long id) = 0;
    // A copy of the flags.
    virtual ActiveDatasetsStatus getActiveDatasetsStatus() = 0;
};

}  // namespace ostrel
