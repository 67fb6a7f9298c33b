#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vision/map/container/map.h"

namespace ostrel {

// Shared access to a map for as long as the reader lives: the map's guard is taken in the
// constructor (waiting while another thread writes) and given back in the destructor. The
// references it hands out are valid while it lives. Exceptions of the map's operations pass
// through; the guard is still given back.
class MapReader : public ReadWriteAccess<Map>::Reader {
public:
    explicit MapReader(const Map& map) : Reader(map) {}

    const std::vector<KeyFrame>& getKeyFrames() const { return owner().getKeyFrames(); }
    const std::vector<MapPoint>& getPoints() const { return owner().getPoints(); }
    // Raised by every change a mapper makes to the map's key frames, points or their positions.
    std::int32_t getUpdateCounter() const { return owner().updateCounter; }
    bool isGood() const { return owner().good; }
    bool hasMeasurement(const MapPoint& point, const KeyFrame& keyFrame) const {
        return owner().hasMeasurement(point, keyFrame);
    }
    const Measurement& getMeasurement(const MapPoint& point, const KeyFrame& keyFrame) const {
        return owner().getMeasurement(point, keyFrame);
    }
    // The measurements of a key frame (of a point), as the map holds them; std::out_of_range
    // for one without measurements entry, which hasKeyFrame (hasMapPoint) tells beforehand.
    const std::map<MapPoint, Measurement>& getMeasurements(const KeyFrame& keyFrame) const {
        return owner().getMeasurements(keyFrame);
    }
    const std::map<KeyFrame, Measurement>& getMeasurements(const MapPoint& point) const {
        return owner().getMeasurements(point);
    }
    bool hasKeyFrame(const KeyFrame& keyFrame) const { return owner().hasKeyFrame(keyFrame); }
    bool hasMapPoint(const MapPoint& point) const { return owner().hasMapPoint(point); }
    std::vector<Match> matchAgainstMapPoints(const std::vector<std::shared_ptr<FeaturePoint>>& features,
                                             float ratio, int maxDistance) const {
        return owner().matchAgainstMapPoints(features, ratio, maxDistance);
    }
    std::string getName() const { return owner().mapName; }
    // Sets the point's bad flag, then the map's; both are atomics, so readers of other threads
    // may do the same at once.
    void markBad(MapPoint& point) {
        point->bad = true;
        sharedOwner().raiseBadPointFlag();
    }
    bool hasBadPoints() const { return owner().hasBadPoints(); }
    void raiseBadPointFlag() { sharedOwner().raiseBadPointFlag(); }
    const MapScales& getMapScale() const { return owner().getMapScale(); }
    MapScales getMapScaleWithoutOutliers() const { return owner().getMapScaleWithoutOutliers(); }
    std::vector<KeyFrame> getClosestKeyFrames(const TooN::SE3<float>& pose, unsigned long count) const {
        return owner().getClosestKeyFrames(pose, count);
    }
    std::vector<KeyFrame> getCoVisibleKeyFrames(const KeyFrame& keyFrame, unsigned long count,
                                                bool includeSelf) const {
        return owner().getCoVisibleKeyFrames(keyFrame, count, includeSelf);
    }
    std::vector<KeyFrame> getAllCoVisibleKeyFrames(const KeyFrame& keyFrame, int maxDepth, int minCount) const {
        return owner().getAllCoVisibleKeyFrames(keyFrame, maxDepth, minCount);
    }
};

// Exclusive access to a map for as long as the writer lives: the guard is taken in the
// constructor (waiting until no other thread reads or writes; the calling thread's own readers
// do not count) and given back in the destructor, also when an exception leaves the scope.
class MapWriter : public ReadWriteAccess<Map>::Writer {
public:
    explicit MapWriter(Map& map) : Writer(map) {}

    std::vector<MapPoint>& getPoints() { return owner().getPoints(); }
    std::vector<KeyFrame>& getKeyFrames() { return owner().getKeyFrames(); }
    void addKeyFrame(KeyFrame& keyFrame) { owner().addKeyFrame(keyFrame); }
    void removeKeyFrame(const KeyFrame& keyFrame, int maxMeasurementCount) {
        owner().removeKeyFrame(keyFrame, maxMeasurementCount);
    }
    void addFailure(const KeyFrame& keyFrame, const MapPoint& point) { owner().addFailure(keyFrame, point); }
    // The measurements recorded as failures since the last removeBadPoints.
    const std::multimap<KeyFrame, MapPoint>& getFailures() const { return owner().failures; }
    bool hasMapPoint(const MapPoint& point) const { return owner().hasMapPoint(point); }
    void addPoints(const std::vector<MapPoint>& points) { owner().addPoints(points); }
    void removeBadPoints(std::vector<MapPoint>& bad) { owner().removeBadPoints(bad); }
    void addMeasurements(const std::vector<MeasurementTuple>& measurements) { owner().addMeasurements(measurements); }
    void removeMeasurements(const std::vector<MeasurementKey>& measurements) {
        owner().removeMeasurements(measurements);
    }
    void buildForest(const std::vector<MapPoint>& points, unsigned nbTrees, long ownerId) {
        owner().buildRandomForest(points, nbTrees, ownerId);
    }
    void resetForest() { owner().resetForest(); }
    void setForest(const RandomForest& built) { owner().setForest(built); }
    void reset() { owner().reset(); }
    void setName(std::string name) { owner().mapName = std::move(name); }
    void setGood(bool good) { owner().good = good; }
    void applyGlobalTransformationToMap(const TooN::SE3<float>& transform) {
        owner().applyGlobalTransformationToMap(transform);
    }
    void applyGlobalScaleToMap(double scale) { owner().applyGlobalScaleToMap(scale); }
    // A copy; std::out_of_range when the point has no measurements entry.
    std::map<KeyFrame, Measurement> getMeasurements(const MapPoint& point) const {
        return owner().getMeasurements(point);
    }
    void setMapScale(const MapScales& scales) { owner().setMapScale(scales); }
    void updateMapScale() { owner().updateMapScale(); }
    void setMapVersion(int version) { owner().mapVersion = version; }
    void useUnifiedCoordSystem(bool use) { owner().useUnifiedCoordSystem = use; }
    void incrementUpdateCounter() { owner().incrementUpdateCounter(); }
    void setThumbnail(std::vector<unsigned char> thumbnail) { owner().thumbnail = std::move(thumbnail); }
    void doSanityCheck() { owner().sanityCheck(); }
};

}  // namespace ostrel
