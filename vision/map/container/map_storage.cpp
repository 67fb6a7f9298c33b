#include <cstdio>

#include "vision/base/event_adapter.h"
#include "vision/base/serializer_cache.h"
#include "vision/base/variant_convert.h"
#include "vision/map/container/map.h"
#include "vision/map/stored_fields.h"
#include "vision/neural/tf_model.h"
#include "vision/objecttracking/edge_model.h"

namespace ostrel {

namespace {

// Streamed list members append: reading a stored list replaces the current one.
template <typename Element>
EventAdapterPtr replacingAdapter(std::vector<Element>& list, SerializerCache& cache) {
    list.clear();
    return makeEventAdapter(list, cache);
}

}  // namespace

TooN::SE3<float> Map::coordinateSwitch() {
    TooN::Matrix<3, 3, float> rotation = TooN::Zeros;
    rotation(0, 0) = -1.0f;
    rotation(1, 2) = 1.0f;
    rotation(2, 1) = 1.0f;
    TooN::SE3<float> transform;
    transform.get_rotation() = TooN::SO3<float>(rotation);
    return transform;
}

std::unique_ptr<DeserializerChannel::EventAdapter> Map::wrapMember(const std::string& name,
                                                                   SerializerCache& cache) {
    loadRefused_ = false;
    loadCache_ = &cache;
    if (name == "mapVersion") return makeEventAdapter(mapVersion, cache);
    if (name == "covisibilityGraph") return makeEventAdapter(covisibilityGraph, cache);
    if (name == "keyFrames") return replacingAdapter(keyFrames, cache);
    if (name == "mapScale") return makeEventAdapter(mapScale, cache);
    if (name == "mapName") return makeEventAdapter(mapName, cache);
    if (name == "mapFramePoints") return makeEventAdapter(mapFramePoints, cache);
    if (name == "points") return replacingAdapter(points, cache);
    if (name == "forest") return makeEventAdapter(forest, cache);
    if (name == "useRandomForest") return makeEventAdapter(useRandomForest, cache);
    if (name == "useUnifiedCoordSystem") return makeEventAdapter(useUnifiedCoordSystem, cache);
    if (name == "thumbnail") return makeEventAdapter(thumbnail, cache);
    if (name == "physicalSize") return makeEventAdapter(physicalSize, cache);
    if (name == "edgeModel") return makeEventAdapter(edgeModel, cache);
    if (name == "tfModel") return makeEventAdapter(tfModel, cache);
    return nullptr;
}

void Map::toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const {
    // Built in this order on purpose: a key frame's record is written in full inside "keyFrames"
    // and a point's inside "mapFramePoints"; later occurrences are references.
    storeMember(members, "mapVersion", mapVersion, cache);
    storeMember(members, "covisibilityGraph", covisibilityGraph, cache);
    storeMember(members, "keyFrames", keyFrames, cache);
    storeMember(members, "mapScale", mapScale, cache);
    storeMember(members, "mapName", mapName, cache);
    storeMember(members, "mapFramePoints", mapFramePoints, cache);
    storeMember(members, "points", points, cache);
    storeMember(members, "forest", forest, cache);
    storeMember(members, "useRandomForest", useRandomForest, cache);
    storeMember(members, "useUnifiedCoordSystem", useUnifiedCoordSystem, cache);
    storeMember(members, "thumbnail", thumbnail, cache);
    storeMember(members, "physicalSize", physicalSize, cache);
    storeMember(members, "edgeModel", edgeModel, cache);
    storeMember(members, "tfModel", tfModel, cache);
}

void Map::fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) {
    loadRefused_ = false;
    loadCache_ = &cache;
    takeMember(members, "mapVersion", mapVersion, cache);
    if (mapVersion > kSupportedVersion) {
        std::printf("Error reading nvo: supplied nvo file has version number %.1f, this client supports nvo "
                    "files only up to version number %.1f\n",
                    static_cast<double>(static_cast<float>(mapVersion) / 10.0f),
                    static_cast<double>(static_cast<float>(kSupportedVersion) / 10.0f));
        good = false;
        loadRefused_ = true;
        return;
    }
    takeMember(members, "covisibilityGraph", covisibilityGraph, cache);
    takeMember(members, "keyFrames", keyFrames, cache);
    takeMember(members, "mapScale", mapScale, cache);
    takeMember(members, "mapName", mapName, cache);
    const auto relationship = members.find("mapFramePoints");
    if (relationship != members.end()) {
        // Throws std::out_of_range for a relationship without "directMap".
        Variant::Convert<MapRelationship>::TfromV(relationship->second, mapFramePoints, cache);
        members.erase(relationship);
    }
    takeMember(members, "points", points, cache);
    takeMember(members, "forest", forest, cache);
    takeMember(members, "useRandomForest", useRandomForest, cache);
    takeMember(members, "useUnifiedCoordSystem", useUnifiedCoordSystem, cache);
    takeMember(members, "thumbnail", thumbnail, cache);
    takeMember(members, "physicalSize", physicalSize, cache);
    takeMember(members, "edgeModel", edgeModel, cache);
    takeMember(members, "tfModel", tfModel, cache);
    keyFrameCount = static_cast<std::int32_t>(keyFrames.size());
    onLoaded();
}

bool Map::loadedHandlesHaveRecords() const {
    for (const KeyFrame& keyFrame : keyFrames)
        if (!keyFrame.get()) return false;
    for (const auto& [keyFrame, measured] : mapFramePoints.directMap) {
        if (!keyFrame.get()) return false;
        for (const auto& [point, unused] : measured)
            if (!point.get()) return false;
    }
    return true;
}

void Map::onLoaded() {
    if (loadRefused_) return;
    Serializable::onLoaded();
    if (mapVersion > kSupportedVersion || !loadedHandlesHaveRecords()) {
        // Streamed reading reaches the version only here; a handle without record would be
        // dereferenced by every operation that walks the map.
        if (mapVersion > kSupportedVersion) {
            std::printf("Error reading nvo: supplied nvo file has version number %.1f, this client supports "
                        "nvo files only up to version number %.1f\n",
                        static_cast<double>(static_cast<float>(mapVersion) / 10.0f),
                        static_cast<double>(static_cast<float>(kSupportedVersion) / 10.0f));
        } else {
            std::fprintf(stderr, "Error reading map: a stored key frame or map point has no data record\n");
        }
        reset();
        loadRefused_ = true;
        return;
    }
    keyFrameCount = static_cast<std::int32_t>(keyFrames.size());
    sanityCheck();
    good = true;
    if (!useUnifiedCoordSystem) {
        switchLoadedCoordinateSystem();
        useUnifiedCoordSystem = true;
    }
    loadCache_ = nullptr;
    stampUpdateCounter();
}

void Map::switchLoadedCoordinateSystem() {
    SerializerCache ownPass;
    SerializerCache& pass = loadCache_ != nullptr ? *loadCache_ : ownPass;
    const TooN::SE3<float> transform = coordinateSwitch();
    for (KeyFrame& keyFrame : keyFrames)
        if (pass.firstInPass(keyFrame.get())) keyFrame.applyTransformation(transform);
    for (MapPoint& point : points)
        if (pass.firstInPass(point.get())) point.applyTransformation(transform);
    if (edgeModel && pass.firstInPass(edgeModel.get())) edgeModel->applyGlobalTransformationToEdgeModel(transform);
    updateMapScale();
    incrementUpdateCounter();
}

void Map::sanityCheck() {
    const auto& direct = mapFramePoints.directMap;
    const std::size_t framesBefore = keyFrames.size();
    std::erase_if(keyFrames, [&](const KeyFrame& keyFrame) { return direct.empty() || direct.count(keyFrame) == 0; });
    keyFrameCount -= static_cast<std::int32_t>(framesBefore - keyFrames.size());

    std::erase_if(points, [&](const MapPoint& point) {
        return !point.get() || direct.empty() || mapFramePoints.inverseMap.count(point) == 0 || point->bad;
    });

    if (covisibilityGraph.empty()) {
        std::map<MapPoint, std::map<KeyFrame, Measurement>> metSoFar;
        for (const KeyFrame& keyFrame : keyFrames) {
            for (const auto& [point, measurement] : direct.at(keyFrame)) {
                auto& met = metSoFar[point];
                covisibilityGraph.addMeasurement({keyFrame, point, measurement}, met);
                // Only the key frames count in the rebuild; the measurement itself is not needed.
                met.emplace(keyFrame, Measurement());
            }
        }
    }

    useRandomForest = true;
    if (!points.empty() && (forest.getDescriptors().empty() || forest.getDescriptorsSplit().size() != points.size()))
        buildRandomForest(points, kRelocalisationForestTrees, -1);
    if (mapScale.medianDepth < 0.0) updateMapScale();
}

void Map::switchCoordinateSystem() {
    applyGlobalTransformationToMap(coordinateSwitch());
    useUnifiedCoordSystem = !useUnifiedCoordSystem;
}

}  // namespace ostrel
