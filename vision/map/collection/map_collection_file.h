#pragma once

#include <cstddef>
#include <string>

#include "vision/map/collection/map_collection.h"

namespace ostrel {

// Map collection files (.nvo): a zip archive, one deflated entry per stored member of the
// collection, each entry one binary stream.
//
// Two layouts are read. The per-map layout ("maps/0", "maps/1", ... each one map record, read up
// to the first missing index) is recognised first; then the full layout this system writes,
// recognised by "majorTree" or else "forest". Both end with the collection's forest step, so a
// multi-map collection can tell its maps apart whichever layout it came from.

enum class MapCollectionReadResult {
    Read,
    Unreadable,       // the archive at the path cannot be opened or read
    NotACollection,   // none of "maps/0", "majorTree" and "forest"
};

// Caps on what reading inflates, so that a small archive cannot claim unbounded memory. An
// entry or a file beyond its cap is read as a damaged one (Unreadable). The defaults leave room
// for large object targets with key-frame images.
struct MapCollectionReadLimits {
    std::size_t maxEntryBytes = std::size_t{1} << 30;
    std::size_t maxTotalBytes = std::size_t{4} << 30;
};

// Replaces the file at `path`. false when the archive could not be written completely.
bool writeMapCollectionFile(const MapCollection& collection, const std::string& path);

// Reads the file into `collection`, which should be new and empty.
MapCollectionReadResult readMapCollectionFile(const std::string& path, MapCollection& collection,
                                              const MapCollectionReadLimits& limits = {});

// Reads only "mapCollectionInfo", "collectionVersion" and "allowFastInfoLoading" (no maps).
// false (the summaries are not available, the caller loads the maps instead) when the file has no
// summaries, cannot be read, or its summaries were not taken from its maps.
bool readMapCollectionInfoFile(const std::string& path, MapCollection& collection,
                               const MapCollectionReadLimits& limits = {});

}  // namespace ostrel
