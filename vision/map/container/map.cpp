#include "vision/map/container/map.h"

#include <algorithm>
#include <stdexcept>

#include "vision/neural/tf_model.h"
#include "vision/objecttracking/edge_model.h"

namespace ostrel {

namespace {

constexpr unsigned kMapForestTrees = 4;
constexpr unsigned kForestImageLimit = 1000;

// Counters wrap instead of overflowing: the stamp from an address may start near the top.
void increment(std::int32_t& counter) {
    counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + 1u);
}

}  // namespace

Map::Map() : forest(DescriptorWords256, kMapForestTrees, kForestImageLimit) {}

Map::~Map() { reset(); }

void Map::reset() {
    good = false;
    points.clear();
    mapFramePoints.clear();
    badPoints.store(false, std::memory_order_relaxed);
    keyFrames.clear();
    keyFrameCount = 0;
    covisibilityGraph.resetGraph();
    mapScale = MapScales();
    forest.reset(DescriptorWords256, kForestImageLimit);
    failures.clear();
    thumbnail.clear();
    edgeModel.reset();
    tfModel.reset();
    physicalSize = -1.0;
    mapName.clear();
    updateCounter = 0;
}

void Map::copyFrom(const Map& other) {
    const bool self = &other == this;
    mapVersion = other.mapVersion;
    if (!self) {
        covisibilityGraph = other.covisibilityGraph;
        keyFrames = other.keyFrames;
    }
    mapScale = other.mapScale;
    mapName = other.mapName;
    if (!self) {
        mapFramePoints.directMap = other.mapFramePoints.directMap;
        mapFramePoints.inverseMap = other.mapFramePoints.inverseMap;
        points = other.points;
        forest = other.forest;
    }
    useRandomForest = other.useRandomForest;
    useUnifiedCoordSystem = other.useUnifiedCoordSystem;
    if (!self) thumbnail = other.thumbnail;
    physicalSize = other.physicalSize;
    good = other.good.load();
    badPoints.store(other.badPoints.load(std::memory_order_relaxed), std::memory_order_relaxed);
    keyFrameCount = other.keyFrameCount;
    updateCounter = other.updateCounter;
    stampUpdateCounter();
    edgeModel = other.edgeModel;
    tfModel = other.tfModel;
}

void Map::copyDetachedFrom(const Map& other) {
    MapRecordCopies copies;
    copyDetachedFrom(other, copies);
}

void Map::copyDetachedFrom(const Map& other, MapRecordCopies& copies) {
    if (&other == this) return;
    copyFrom(other);
    const auto frameOf = [&copies](const KeyFrame& original) -> const KeyFrame& {
        auto [entry, added] = copies.keyFrames.try_emplace(original.get(), nullptr);
        if (added) entry->second = original.detachedCopy();
        return entry->second;
    };
    const auto pointOf = [&copies](const MapPoint& original) -> const MapPoint& {
        auto [entry, added] = copies.points.try_emplace(original.get(), nullptr);
        if (added) entry->second = original.detachedCopy();
        return entry->second;
    };
    for (KeyFrame& keyFrame : keyFrames) keyFrame = frameOf(keyFrame);
    for (MapPoint& point : points) point = pointOf(point);
    // Both indexes tell a copy from its original by record, so they are built anew over the copies.
    mapFramePoints.clear();
    for (const auto& [keyFrame, measured] : other.mapFramePoints.directMap) {
        auto& copied = mapFramePoints.directMap[frameOf(keyFrame)];
        for (const auto& [point, measurement] : measured) copied.emplace(pointOf(point), measurement);
    }
    for (const auto& [point, measured] : other.mapFramePoints.inverseMap) {
        auto& copied = mapFramePoints.inverseMap[pointOf(point)];
        for (const auto& [keyFrame, measurement] : measured) copied.emplace(frameOf(keyFrame), measurement);
    }
    if (edgeModel) {
        auto [entry, added] = copies.edgeModels.try_emplace(edgeModel.get(), nullptr);
        if (added) entry->second = edgeModel->detachedCopy();
        edgeModel = entry->second;
    }
    stampUpdateCounter();
}

void Map::stampUpdateCounter() {
    if (keyFrames.empty()) return;
    updateCounter = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(keyFrames.front().get())));
}

void Map::incrementUpdateCounter() { increment(updateCounter); }

void Map::addKeyFrame(const KeyFrame& keyFrame) {
    keyFrames.push_back(keyFrame);
    increment(keyFrameCount);
    increment(updateCounter);
}

void Map::removeKeyFrame(const KeyFrame& keyFrame, int maxMeasurementCount) {
    // A copy: erasing the key frame below empties the entry this walks.
    const std::map<MapPoint, Measurement> measured = mapFramePoints.directMap.at(keyFrame);
    std::vector<MapPoint> leaving;
    for (const auto& [point, unused] : measured) {
        const std::size_t observers = mapFramePoints.inverseMap.at(point).size();
        if (observers <= static_cast<std::size_t>(std::max(maxMeasurementCount, 0))) {
            point->bad = true;
            leaving.push_back(point);
        }
    }
    covisibilityGraph.removeKeyFrame(keyFrame);
    mapFramePoints.erase(keyFrame);
    failures.erase(keyFrame);
    removeBadPoints(leaving);
    std::erase(keyFrames, keyFrame);
    keyFrameCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(keyFrameCount) - 1u);
}

void Map::addPoints(const std::vector<MapPoint>& newPoints) {
    std::lock_guard lock(pointsMutex_);
    points.reserve(points.size() + newPoints.size());
    points.insert(points.end(), newPoints.begin(), newPoints.end());
    increment(updateCounter);
}

void Map::removeBadPoints(std::vector<MapPoint>& bad) {
    std::lock_guard lock(pointsMutex_);
    std::sort(points.begin(), points.end());
    std::sort(bad.begin(), bad.end());

    // One pass over both sorted lists; the points that stay are compacted in place. A listed
    // point the map does not hold (or holds no more) is passed by instead of stopping the walk.
    auto keep = points.begin();
    auto candidate = bad.begin();
    auto point = points.begin();
    try {
        for (; point != points.end(); ++point) {
            while (candidate != bad.end() && *candidate < *point) ++candidate;
            if (candidate != bad.end() && *point == *candidate) {
                covisibilityGraph.removeMeasurements(mapFramePoints.inverseMap.at(*point));
                mapFramePoints.erase(*point);
                ++candidate;
                continue;
            }
            if (keep != point) *keep = std::move(*point);
            ++keep;
        }
    } catch (...) {
        // The points not yet walked stay, in order, behind the ones kept so far.
        points.erase(keep, point);
        throw;
    }
    points.erase(keep, points.end());

    // A failure's measurement is uncounted before it goes, so the covisibility counts keep
    // matching the measurements; a repeated or already removed failure finds nothing to remove.
    for (const auto& [keyFrame, point] : failures) {
        if (!hasMeasurement(point, keyFrame)) continue;
        covisibilityGraph.removeMeasurement({keyFrame, point}, mapFramePoints.inverseMap.at(point));
        mapFramePoints.erase(keyFrame, point);
    }
    failures.clear();
    badPoints.store(false, std::memory_order_relaxed);
    increment(updateCounter);
}

void Map::addFailure(const KeyFrame& keyFrame, const MapPoint& point) { failures.emplace(keyFrame, point); }

void Map::addMeasurements(const std::vector<MeasurementTuple>& measurements) {
    for (const auto& measurement : measurements) {
        const auto& [keyFrame, point, value] = measurement;
        mapFramePoints.insert(keyFrame, point, value);
        covisibilityGraph.addMeasurement(measurement, mapFramePoints.inverseMap.at(point));
    }
    increment(updateCounter);
}

void Map::removeMeasurements(const std::vector<MeasurementKey>& measurements) {
    for (const auto& measurement : measurements) {
        const auto& [keyFrame, point] = measurement;
        covisibilityGraph.removeMeasurement(measurement, mapFramePoints.inverseMap.at(point));
        mapFramePoints.erase(keyFrame, point);
    }
    increment(updateCounter);
}

bool Map::hasMeasurement(const MapPoint& point, const KeyFrame& keyFrame) const {
    const auto frame = mapFramePoints.directMap.find(keyFrame);
    return frame != mapFramePoints.directMap.end() && frame->second.count(point) != 0;
}

const Measurement& Map::getMeasurement(const MapPoint& point, const KeyFrame& keyFrame) const {
    return mapFramePoints.directMap.at(keyFrame).at(point);
}

const std::map<MapPoint, Measurement>& Map::getMeasurements(const KeyFrame& keyFrame) const {
    return mapFramePoints.directMap.at(keyFrame);
}

const std::map<KeyFrame, Measurement>& Map::getMeasurements(const MapPoint& point) const {
    return mapFramePoints.inverseMap.at(point);
}

bool Map::hasMapPoint(const MapPoint& point) const {
    if (mapFramePoints.directMap.empty()) return false;
    return mapFramePoints.inverseMap.count(point) != 0;
}

bool Map::hasKeyFrame(const KeyFrame& keyFrame) const {
    if (mapFramePoints.directMap.empty()) return false;
    return mapFramePoints.directMap.count(keyFrame) != 0;
}

void Map::applyGlobalTransformationToMap(TooN::SE3<float> transform) {
    for (KeyFrame& keyFrame : keyFrames) keyFrame.applyTransformation(transform);
    for (MapPoint& point : points) point.applyTransformation(transform);
    if (edgeModel) edgeModel->applyGlobalTransformationToEdgeModel(transform);
    updateMapScale();
    increment(updateCounter);
}

void Map::applyGlobalScaleToMap(double scale) {
    for (KeyFrame& keyFrame : keyFrames) keyFrame.applyScale(scale);
    for (MapPoint& point : points) point.applyScale(scale);
    if (edgeModel) edgeModel->applyGlobalScaleToEdgeModel(scale);
    updateMapScale();
    increment(updateCounter);
}

}  // namespace ostrel
