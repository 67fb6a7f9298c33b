#include "vision/map/collection/map_collection_file.h"

#include <cstdint>
#include <memory>
#include <mutex>

#include "vision/base/binary_input_stream.h"
#include "vision/base/event_adapter.h"
#include "vision/base/memory_input_buffer.h"
#include "vision/base/serializer_cache.h"
#include "vision/base/zip_bin_input_stream.h"
#include "vision/base/zip_bin_output_stream.h"

namespace ostrel {

namespace {

// Never destroyed, like every state a load uses: a load let go of may still run while the
// process exits.
struct CurrentLimits {
    std::mutex mutex;
    MapCollectionReadLimits limits;
};

CurrentLimits& currentLimits() {
    static CurrentLimits& instance = *new CurrentLimits();
    return instance;
}

constexpr const char* kMapsEntry = "maps";
// The members of the full layout read through the collection's template: single values, whose
// copies cannot grow beyond the template's own few nodes.
constexpr const char* kSmallEntries[] = {"allowFastInfoLoading", "collectionId", "collectionVersion", "creationDate",
                                         "majorTree"};
// The members that grow with the maps, streamed like the maps themselves, each with the shape
// the writer gives it. The forest alone is a few words per descriptor of every map: a
// collection of three maps of 10,000 points stores a 9 MB forest, which as a tree held more
// than a million nodes and was refused by the per-entry node cap meant for hostile files.
struct StreamedEntry {
    const char* name;
    Variant::Type storedAs;
};
constexpr StreamedEntry kForestEntry{"forest", Variant::Composite};
constexpr StreamedEntry kSummariesEntry{"mapCollectionInfo", Variant::Array};

std::string perMapEntry(std::size_t index) { return "maps/" + std::to_string(index); }

// What a tree node copied from a template costs in memory, about (its member slot, key and
// value). The parses through templates copy at most one entry's cap of them: a stored element
// may be four bytes where its template is a whole record, and entries of such elements at the
// cap held gigabytes before the read was refused. The single values read that way copy a few.
constexpr std::size_t kTemplateNodeBytes = 128;

// What the records of a map stream may build: a few bytes of memory per stored byte. Real maps
// build less than they store (their pictures and descriptors are stored as they are held, and
// their numbers are stored wider than they are held); a stream of near-empty elements, each
// made a whole default key frame or point, built hundreds of times its size (a 117 KB file read
// into 859 MB of empty points, another passed 2.3 GB of empty key frames).
constexpr std::uint64_t kBuiltBytesPerStoredByte = 4;
constexpr std::uint64_t kBuiltBytesAllowance = std::uint64_t{1} << 20;

void limitBuilt(DeserializerChannel& stream, std::size_t storedBytes) {
    stream.limitBuiltBytes(kBuiltBytesPerStoredByte * storedBytes + kBuiltBytesAllowance);
}

// The caps of `limits` on an archive read.
void applyLimits(ZipBinInputStream& archive, const MapCollectionReadLimits& limits) {
    archive.compareNamesExactly();
    archive.setInflateLimits(limits.maxEntryBytes, limits.maxTotalBytes);
    archive.setTemplateNodeLimit(limits.maxEntryBytes / kTemplateNodeBytes);
}

// The elements of the "maps" entry, each appended to the collection as a new map and read into
// it; the map's onLoaded runs as its element ends. Elements beyond the limit are passed by and
// make the read a failed one.
class MapListAdapter : public DeserializerChannel::EventAdapter {
public:
    MapListAdapter(MapCollection& collection, SerializerCache& cache, std::size_t maxMaps, bool& tooMany)
        : collection_(collection), cache_(cache), maxMaps_(maxMaps), tooMany_(tooMany) {}

    void onEvent(DeserializerChannel& channel, const DeserializerChannel::Event& event) override {
        if (event.kind() != DeserializerChannel::Event::Start) return;
        if (collection_.size() >= maxMaps_) {
            tooMany_ = true;
            skipElement(channel);
            return;
        }
        Map& map = collection_[collection_.expand()];
        readItem(channel, makeEventAdapter(map, cache_));
    }

private:
    MapCollection& collection_;
    SerializerCache& cache_;
    std::size_t maxMaps_;
    bool& tooMany_;
};

// Streams the "maps" entry (an array of map records, one cache for all of them, as they were
// written) into the collection.
bool streamMapList(const std::string& bytes, MapCollection& collection, std::size_t maxMaps, bool& beyondLimits) {
    MemoryInputStream in(bytes.data(), bytes.size());
    BinaryInputStream events(in);
    limitBuilt(events, bytes.size());
    SerializerCache cache;
    events.setRootType(Variant::Array);
    events.startRead();
    if (!events) return events.good();
    events.getEvent();  // the list opens
    bool tooMany = false;
    readItem(events, std::make_unique<MapListAdapter>(collection, cache, maxMaps, tooMany));
    if (tooMany) beyondLimits = true;
    return events.good() && !tooMany;
}

// Streams a stored member straight into the collection's record for it (no tree of the entry is
// built). A missing entry leaves the record as it is.
bool streamMember(ZipBinInputStream& archive, const StreamedEntry& entry, MapCollection& collection,
                  bool& beyondLimits) {
    if (!archive.has(entry.name)) return true;
    const std::string bytes = archive.rawData(entry.name);
    if (!archive.good()) return false;
    MemoryInputStream in(bytes.data(), bytes.size());
    BinaryInputStream events(in);
    limitBuilt(events, bytes.size());
    SerializerCache cache;
    events.setRootType(entry.storedAs);
    events.startRead();
    if (!events) return events.good();
    events.getEvent();  // the member opens
    readItem(events, collection.wrapMember(entry.name, cache));
    if (events.good()) return true;
    // A refused read keeps none of the summaries it began.
    collection.mapCollectionInfo.clear();
    return false;
}

// Streams each "maps/<i>" entry into map i, up to the first missing index.
bool readPerMapLayout(ZipBinInputStream& archive, MapCollection& collection, std::size_t maxMaps,
                      bool& beyondLimits) {
    for (std::size_t i = 0; archive.has(perMapEntry(i)); ++i) {
        if (i >= maxMaps) {
            beyondLimits = true;
            return false;
        }
        const std::string bytes = archive.rawData(perMapEntry(i));
        if (!archive.good()) return false;
        MemoryInputStream in(bytes.data(), bytes.size());
        BinaryInputStream events(in);
        limitBuilt(events, bytes.size());
        if (i >= collection.size()) collection.expand();
        collection[static_cast<int>(i)] << events;
        if (!events.good()) return false;
    }
    return true;
}

bool readFullLayout(ZipBinInputStream& archive, MapCollection& collection, std::size_t maxMaps,
                    bool& beyondLimits) {
    for (const char* name : kSmallEntries) archive.addNameOfSubZipToExtract(name);
    archive(DeserializerStream::PreloadTemplate) >> collection;
    archive.clearSetOfSubZipToExtract();
    if (!archive.good()) return false;
    if (!streamMember(archive, kForestEntry, collection, beyondLimits) ||
        !streamMember(archive, kSummariesEntry, collection, beyondLimits)) {
        return false;
    }
    if (!archive.has(kMapsEntry)) return true;
    const std::string bytes = archive.rawData(kMapsEntry);
    return archive.good() && streamMapList(bytes, collection, maxMaps, beyondLimits);
}

bool holdsNothing(const Map& map) {
    return map.keyFrames.empty() && map.points.empty() && map.edgeModel == nullptr && map.tfModel == nullptr;
}

}  // namespace

MapCollectionReadLimits mapCollectionReadLimits() {
    CurrentLimits& current = currentLimits();
    const std::lock_guard<std::mutex> lock(current.mutex);
    return current.limits;
}

void setMapCollectionReadLimits(const MapCollectionReadLimits& limits) {
    CurrentLimits& current = currentLimits();
    const std::lock_guard<std::mutex> lock(current.mutex);
    current.limits = limits;
}

bool writeMapCollectionFile(const MapCollection& collection, const std::string& path) {
    ZipBinOutputStream archive(path);
    archive << collection;
    return !archive.hasFailed();
}

MapCollectionReadResult readMapCollectionFile(const std::string& path, MapCollection& collection) {
    return readMapCollectionFile(path, collection, mapCollectionReadLimits());
}

MapCollectionReadResult readMapCollectionFile(const std::string& path, MapCollection& collection,
                                              const MapCollectionReadLimits& limits) {
    ZipBinInputStream archive(path);
    applyLimits(archive, limits);
    // Open once: every lookup below uses one index of the archive's entries.
    if (!archive.open()) return MapCollectionReadResult::Unreadable;
    bool read = false, beyondLimits = false;
    if (archive.has("maps/0")) {
        read = readPerMapLayout(archive, collection, limits.maxMaps, beyondLimits);
    } else if (archive.has("majorTree") || archive.has("forest")) {
        read = readFullLayout(archive, collection, limits.maxMaps, beyondLimits);
    } else {
        return MapCollectionReadResult::NotACollection;
    }
    // A file that opened and was read but holds more than a collection may take is refused for
    // that, not as a path that cannot be read.
    if (!read) {
        return beyondLimits || archive.limitReached() ? MapCollectionReadResult::BeyondLimits
                                                      : MapCollectionReadResult::Unreadable;
    }
    // The file said these maps are there, but they hold nothing to track.
    for (Map& map : collection)
        if (holdsNothing(map)) map.good = false;
    // A multi-map collection stored without a usable forest still needs one to tell its maps
    // apart, whichever layout it came from.
    collection.prepareForClassification(false);
    return MapCollectionReadResult::Read;
}

bool readMapCollectionInfoFile(const std::string& path, MapCollection& collection) {
    return readMapCollectionInfoFile(path, collection, mapCollectionReadLimits());
}

bool readMapCollectionInfoFile(const std::string& path, MapCollection& collection,
                               const MapCollectionReadLimits& limits) {
    ZipBinInputStream archive(path);
    applyLimits(archive, limits);
    if (!archive.open() || !archive.has("mapCollectionInfo")) return false;
    archive.addNameOfSubZipToExtract("collectionVersion");
    archive.addNameOfSubZipToExtract("allowFastInfoLoading");
    archive(DeserializerStream::PreloadTemplate) >> collection;
    archive.clearSetOfSubZipToExtract();
    bool beyondLimits = false;
    return archive.good() && streamMember(archive, kSummariesEntry, collection, beyondLimits) &&
           collection.allowFastInfoLoading;
}

}  // namespace ostrel
