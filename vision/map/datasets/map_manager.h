#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vision/map/datasets/collection_manager.h"

namespace ostrel {

// The dataset manager of the vision engine.
//
// Locking. One mutex guards all four tables and the flags; readers take it only to copy what
// they need, and it is never held while a dataset or a map is touched, since those calls take
// guards that a tracker may hold while it asks the manager something. The operations that
// change tables run one at a time (a second, re-entrant mutex), so that flags computed outside
// the table mutex are stored in the order of the changes they describe. Lock order: operation
// mutex, then a collection's guard, then its maps' guards, then the table mutex.
//
// A map collection whose maps are replaced (resetActiveMap, the copy made for extended
// tracking) is changed under its own writer guard; readers that walk a shared collection's
// maps take its reader guard (ReadWriteAccess<MapCollection>::Reader).
class MapManager final : public CollectionManager {
public:
    MapManager() = default;
    ~MapManager() override = default;
    MapManager(const MapManager&) = delete;
    MapManager& operator=(const MapManager&) = delete;

    // "Already active dataset for id", "active collection not valid".
    ReturnStatus activateDataset(long id) override;
    // "collection to deactivate was not active".
    ReturnStatus deactivateDataset(long id) override;
    // Deactivates first. Property records and the extended collection stay.
    // "collection to destroy was not valid / already deleted".
    ReturnStatus destroyDataset(long id) override;
    void startMap(long id) override;
    // "Already existing dataset for this id" (tested first), "Dataset invalid".
    ReturnStatus setCollection(long id, const std::shared_ptr<DatasetBase>& dataset) override;
    std::map<long, std::shared_ptr<DatasetBase>> getActiveDatasets() override;
    std::shared_ptr<DatasetBase> getDatasetForId(long id) override;
    // "collection does not exist", "if alignment initializer is used mapcollection size has to
    // be 1", "target in the collection doesn't exist". On success with extended set, the
    // dataset's extended collection is made anew: a copy of a map collection's maps, or one
    // empty map for an image-target dataset. `done` is called with no lock of this manager held.
    ReturnStatus changeDatasetPropertiesForDataset(long id, const DatasetProperties& properties,
                                                   const PropertiesChanged& done = [](bool, bool) {}) override;
    DatasetProperties getDatasetPropertiesForName(long id, const std::string& targetName) override;
    // The first record (in creation order) whose name matches the given one, either being the
    // pattern; false without a match.
    bool isDatasetExtended(long id, const std::string& targetName) const override;
    bool isDatasetColorInvariant(long id, const std::string& targetName) const override;
    // False unless the id has property records.
    bool isDatasetHybrid(long id, const std::string& targetName) const override;
    // The image-target collection's properties of the target; defaults for other datasets.
    TargetProperties getPropertiesForTarget(long id, const std::string& targetName) const override;
    // "collection does not exist", "collection not extended"; an empty message when the dataset
    // has no extended collection.
    ReturnStatus resetActiveMap(long id) override;
    std::shared_ptr<MapCollection> getExtendedCollection(long id) override;
    ActiveDatasetsStatus getActiveDatasetsStatus() override;

private:
    // The record of exactly that name, appended with defaults when missing. Needs tablesMutex_.
    DatasetProperties& recordFor(long id, const std::string& targetName);
    // The first record matching the name, or null. Needs tablesMutex_.
    const DatasetProperties* matchingRecord(long id, const std::string& targetName) const;
    // Recomputes the flags from the active table. Needs operationMutex_, not tablesMutex_.
    void recomputeStatus();

    mutable std::recursive_mutex operationMutex_;
    mutable std::mutex tablesMutex_;
    std::map<long, std::vector<DatasetProperties>> datasetProperties_;
    std::map<long, std::shared_ptr<DatasetBase>> datasets_;
    std::map<long, std::shared_ptr<MapCollection>> extendedCollections_;
    std::map<long, std::shared_ptr<DatasetBase>> activeDatasets_;
    ActiveDatasetsStatus activeDatasetsStatus_;
};

}  // namespace ostrel
