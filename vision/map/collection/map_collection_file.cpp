#include "vision/map/collection/map_collection_file.h"

#include <sstream>

#include "vision/base/binary_input_stream.h"
#include "vision/base/zip_bin_input_stream.h"
#include "vision/base/zip_bin_output_stream.h"

namespace ostrel {

namespace {

std::string perMapEntry(std::size_t index) { return "maps/" + std::to_string(index); }

// Streams each "maps/<i>" entry into map i, up to the first missing index.
bool readPerMapLayout(ZipBinInputStream& archive, MapCollection& collection) {
    for (std::size_t i = 0; archive.has(perMapEntry(i)); ++i) {
        std::istringstream bytes(archive.rawData(perMapEntry(i)));
        if (!archive.good()) return false;
        BinaryInputStream events(bytes);
        if (i >= collection.size()) collection.expand();
        collection[static_cast<int>(i)] << events;
        if (!events.good()) return false;
    }
    // Nothing else of the collection is stored in this layout, but its maps still need the
    // forest that tells them apart.
    collection.prepareForClassification(false);
    return true;
}

}  // namespace

bool writeMapCollectionFile(const MapCollection& collection, const std::string& path) {
    ZipBinOutputStream archive(path);
    archive << collection;
    return !archive.hasFailed();
}

MapCollectionReadResult readMapCollectionFile(const std::string& path, MapCollection& collection,
                                              const MapCollectionReadLimits& limits) {
    ZipBinInputStream archive(path);
    archive.setInflateLimits(limits.maxEntryBytes, limits.maxTotalBytes);
    if (!archive.good()) return MapCollectionReadResult::Unreadable;
    if (archive.has("maps/0"))
        return readPerMapLayout(archive, collection) ? MapCollectionReadResult::Read
                                                     : MapCollectionReadResult::Unreadable;
    if (!archive.has("majorTree") && !archive.has("forest")) return MapCollectionReadResult::NotACollection;
    archive(DeserializerStream::PreloadTemplate) >> collection;
    return archive.good() ? MapCollectionReadResult::Read : MapCollectionReadResult::Unreadable;
}

bool readMapCollectionInfoFile(const std::string& path, MapCollection& collection,
                               const MapCollectionReadLimits& limits) {
    ZipBinInputStream archive(path);
    archive.setInflateLimits(limits.maxEntryBytes, limits.maxTotalBytes);
    if (!archive.good() || !archive.has("mapCollectionInfo")) return false;
    archive.addNameOfSubZipToExtract("mapCollectionInfo");
    archive.addNameOfSubZipToExtract("collectionVersion");
    archive.addNameOfSubZipToExtract("allowFastInfoLoading");
    archive(DeserializerStream::PreloadTemplate) >> collection;
    return archive.good() && collection.allowFastInfoLoading;
}

}  // namespace ostrel
