#pragma once

#include "vision/map/collection/map_collection.h"
#include "vision/map/container/read_write_access.h"
#include "vision/recognition/dataset.h"

namespace ostrel {

// The dataset manager replaces a shared map collection's maps under the collection's writer
// guard (extended tracking starting and ending); the recognizer reads them under its reader guard.
using CollectionReader = ReadWriteAccess<MapCollection>::Reader;

// Whether the dataset is good, a map collection asked under its reader guard.
inline bool isGoodDataset(const DatasetBase& dataset) {
    if (const auto* collection = dynamic_cast<const MapCollection*>(&dataset)) {
        const CollectionReader reader(*collection);
        return collection->isGood();
    }
    return dataset.isGood();
}

}  // namespace ostrel
