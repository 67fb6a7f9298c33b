#include "vision/map/collection/map_collection.h"

#include <openssl/rand.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <random>

#include "vision/map/container/map_access.h"

namespace ostrel {

namespace {

// Four bytes per word, the first byte most significant, continuing across appended byte runs;
// a final incomplete group is dropped.
std::vector<unsigned> packWords(const std::vector<unsigned char>& bytes) {
    std::vector<unsigned> words;
    words.reserve(bytes.size() / 4);
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        words.push_back((static_cast<unsigned>(bytes[i]) << 24) | (static_cast<unsigned>(bytes[i + 1]) << 16) |
                        (static_cast<unsigned>(bytes[i + 2]) << 8) | static_cast<unsigned>(bytes[i + 3]));
    }
    return words;
}

// 16 random bytes from OpenSSL's generator, or from the system's source when it fails.
std::array<unsigned char, 16> randomIdBytes() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) == 1) return bytes;
    std::random_device device;
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(device());
    return bytes;
}

}  // namespace

MapCollection::~MapCollection() = default;

bool MapCollection::isGood() const { return !maps.empty() && maps.front().good; }

int MapCollection::getVersion() const { return maps.empty() ? 0 : maps.front().mapVersion; }

void MapCollection::getCollectionInfo(CollectionInfo& info) const {
    info.targetCount = static_cast<std::int32_t>(size());
    info.version = getVersion();
    for (const Map& map : maps) {
        TargetProperties target;
        target.name = map.mapName;
        target.thumbnail = map.thumbnail;
        info.targets.push_back(std::move(target));
    }
}

std::vector<std::string> MapCollection::getTargetsName() {
    std::vector<std::string> names;
    names.reserve(maps.size());
    for (const Map& map : maps) names.push_back(MapReader(map).getName());
    return names;
}

int MapCollection::expand() {
    maps.emplace_back();
    return static_cast<int>(maps.size()) - 1;
}

void MapCollection::setCreationDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[64];
    const std::size_t length = std::strftime(buffer, sizeof(buffer), "%F - %R", &local);
    creationDate.assign(buffer, length);
}

void MapCollection::setVersion() { collectionVersion = getVersion(); }

void MapCollection::setMapCollectionInfo() {
    mapCollectionInfo.clear();
    mapCollectionInfo.reserve(maps.size());
    for (const Map& map : maps) mapCollectionInfo.push_back(map.getContentInfo());
    allowFastInfoLoading = true;
}

void MapCollection::setId() {
    // Random, not derived from the collection: the id is read by other installations and must
    // tell nothing about this process's memory.
    static constexpr char kDigits[] = "0123456789abcdef";
    collectionId.clear();
    for (const unsigned char byte : randomIdBytes()) {
        collectionId.push_back(kDigits[byte >> 4]);
        collectionId.push_back(kDigits[byte & 0x0F]);
    }
}

void MapCollection::getMapCollectionInfo(MapCollectionInfo& info) const {
    info.count = static_cast<std::int32_t>(mapCollectionInfo.size());
    info.version = collectionVersion;
    for (const MapContentInfo& record : mapCollectionInfo) {
        MapInfoEntry entry;
        entry.name = record.mapName;
        entry.mapVersion = record.mapVersion;
        entry.nbOfKeyframes = record.nbOfKeyframes;
        entry.nbOfPoints = record.nbOfPoints;
        entry.hasEdges = record.nbOfEdges > 0;
        entry.nbOfEdges = record.nbOfEdges;
        entry.physicalSize = record.physicalSize;
        entry.hasThumbnail = !record.thumbnail.empty();
        entry.thumbnail = record.thumbnail;
        entry.points.reserve(record.points.size());
        for (const auto& point : record.points) {
            entry.points.push_back(record.useUnifiedCoordSystem ? point
                                                                : TooN::makeVector(-point[0], point[2], point[1]));
        }
        entry.pointNormals = record.pointNormals;
        info.entries.push_back(std::move(entry));
    }
}

void MapCollection::getMeshDataForCollection(std::vector<MeshRenderingData>& meshes) const {
    for (const Map& map : maps) {
        meshes.emplace_back();
        if (map.edgeModel) map.getMeshRenderingData(meshes.back());
    }
}

void MapCollection::copyFrom(const MapCollection& other) {
    for (std::size_t i = 0; i < other.maps.size(); ++i) {
        maps.emplace_back();
        maps.back().copyFrom(other.maps[i]);
    }
    collectionVersion = other.getVersion();
    prepareForClassification(false);
}

void MapCollection::copyDetachedFrom(const MapCollection& other) {
    MapRecordCopies copies;
    for (std::size_t i = 0; i < other.maps.size(); ++i) {
        maps.emplace_back();
        maps.back().copyDetachedFrom(other.maps[i], copies);
    }
    collectionVersion = other.getVersion();
    prepareForClassification(false);
}

void MapCollection::buildMajorForest() {
    forest.majorForest.reset(DescriptorWords256, ForestClassification::kTrees, ForestClassification::kImageLimit);
    forest.strengthMap.clear();
    std::vector<std::vector<unsigned>> images;
    images.reserve(maps.size());
    for (const Map& map : maps) {
        const MapReader reader(map);
        const std::vector<MapPoint>& points = reader.getPoints();
        std::vector<unsigned char> bytes;
        for (const MapPoint& point : points)
            if (point.get()) bytes.insert(bytes.end(), point->descriptor.begin(), point->descriptor.end());
        images.push_back(packWords(bytes));
        forest.strengthMap.push_back(static_cast<std::int32_t>(points.size()));
    }
    forest.majorForest.add_images(images, -1);
}

void MapCollection::prepareForClassification(bool force) {
    if (maps.size() < 2) return;
    const bool built = !forest.majorForest.getDescriptors().empty();
    // A stored strength map shorter than the stored forest cannot normalise its votes.
    const bool normalisable = forest.strengthMap.size() >= forest.majorForest.imageCount();
    if (!force && built && normalisable) return;
    buildMajorForest();
    forest.useRandomForest = true;
}

int MapCollection::classifyAgainstCollection(const std::vector<std::shared_ptr<FeaturePoint>>& features) const {
    if (maps.size() == 1) return 0;
    std::vector<unsigned char> bytes;
    for (const auto& feature : features)
        if (feature) bytes.insert(bytes.end(), feature->descriptor.begin(), feature->descriptor.end());
    std::vector<unsigned> votes;
    forest.majorForest.classify(packWords(bytes), votes, ForestClassification::kTrees);
    // Only maps that exist and have a strength take part, whatever a stored forest holds.
    const std::size_t candidates = std::min({votes.size(), forest.strengthMap.size(), maps.size()});
    if (candidates == 0) return 0;
    const auto score = [&](std::size_t i) {
        return static_cast<float>(votes[i]) / static_cast<float>(forest.strengthMap[i]);
    };
    std::size_t best = 0;
    float bestScore = score(0);
    for (std::size_t i = 1; i < candidates; ++i) {
        const float candidate = score(i);
        if (bestScore < candidate) {
            best = i;
            bestScore = candidate;
        }
    }
    return static_cast<int>(best);
}

}  // namespace ostrel
