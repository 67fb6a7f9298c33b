#pragma once

#include <cstddef>
#include <string>

#include "vision/map/collection/map_collection.h"

namespace ostrel {

// Map collection files (.nvo): a zip archive, one deflated entry per stored member of the
// collection, each entry one binary stream. Entry names are compared exactly.
//
// Two layouts are read. The per-map layout ("maps/0", "maps/1", ... each one map record, read up
// to the first missing index) is recognised first; then the full layout this system writes,
// recognised by "majorTree" or else "forest". Maps are read as they are stored, straight into
// the collection's maps (no tree of the whole entry is built), each map as one element of the
// "maps" entry or as one entry of its own. Both layouts end with the collection's forest step,
// so a multi-map collection can tell its maps apart whichever layout it came from.
//
// A map read that holds nothing (no key frame, point, edge model or neural model) is not good,
// whatever the file says: such a map cannot be tracked.

enum class MapCollectionReadResult {
    Read,
    Unreadable,       // the archive cannot be opened or read
    NotACollection,   // none of "maps/0", "majorTree" and "forest"
    BeyondLimits,     // the archive opened and was read, but its content goes beyond the limits
};

// What reading may take, so that a small archive cannot claim unbounded memory or work. An entry,
// a file or a collection beyond its limit ends the read (BeyondLimits).
//
// The defaults are sized from the largest maps this system makes: a map of 100 key frames with
// their 640 x 480 pictures, 10,000 points and 50,000 measurements inflates to about 17 MB, most
// of it the pictures. A collection holds a few maps of one object, or a single saved scene. An
// entry may inflate to 128 MiB and a file to 256 MiB in all: room for a dozen such maps in one
// file, while a deflate bomb (about 1000:1) still has to be a quarter of a megabyte per GiB it
// would claim and is stopped long before. A collection has at most 256 maps.
struct MapCollectionReadLimits {
    std::size_t maxEntryBytes = std::size_t{128} << 20;
    std::size_t maxTotalBytes = std::size_t{256} << 20;
    std::size_t maxMaps = 256;
};

// The limits in effect for every read that does not name its own: the defaults until
// setMapCollectionReadLimits. Safe on any thread; reads that have started keep theirs.
MapCollectionReadLimits mapCollectionReadLimits();
void setMapCollectionReadLimits(const MapCollectionReadLimits& limits);

// Replaces the file at `path`. false when the archive could not be written completely.
bool writeMapCollectionFile(const MapCollection& collection, const std::string& path);

// Reads the file into `collection`, which should be new and empty.
MapCollectionReadResult readMapCollectionFile(const std::string& path, MapCollection& collection);
MapCollectionReadResult readMapCollectionFile(const std::string& path, MapCollection& collection,
                                              const MapCollectionReadLimits& limits);

// Reads only "mapCollectionInfo", "collectionVersion" and "allowFastInfoLoading" (no maps).
// false (the summaries are not available, the caller loads the maps instead) when the file has no
// summaries, cannot be read, or its summaries were not taken from its maps.
bool readMapCollectionInfoFile(const std::string& path, MapCollection& collection);
bool readMapCollectionInfoFile(const std::string& path, MapCollection& collection,
                               const MapCollectionReadLimits& limits);

}  // namespace ostrel
