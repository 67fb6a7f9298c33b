#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "vision/base/interest_point.h"
#include "vision/base/match.h"
#include "vision/base/serializable.h"
#include "vision/map/container/map_content_info.h"
#include "vision/map/container/mesh_rendering_data.h"
#include "vision/map/container/read_write_access.h"
#include "vision/map/container/relationship.h"
#include "vision/map/covisibility_graph.h"
#include "vision/map/key_frame.h"
#include "vision/map/map_point.h"
#include "vision/map/map_scales.h"
#include "vision/map/measurement.h"
#include "vision/mapping/point_xyz.h"
#include "vision/recognition/random_forest.h"

namespace ostrel {

class EdgeModel;
class TFModel;

using MapRelationship = Relationship<KeyFrame, MapPoint, Measurement>;

// The records copied so far by Map::copyDetachedFrom, by original: maps copied with one of these
// share in the copies what they shared in the originals.
struct MapRecordCopies {
    std::unordered_map<const KeyFrameData*, KeyFrame> keyFrames;
    std::unordered_map<const MapPointData*, MapPoint> points;
    std::unordered_map<const EdgeModel*, std::shared_ptr<EdgeModel>> edgeModels;
};
using MeasurementTuple = std::tuple<KeyFrame, MapPoint, Measurement>;
using MeasurementKey = std::tuple<KeyFrame, MapPoint>;

// One SLAM map: key frames, map points and the measurements that tie them together, what is
// derived from them (covisibility counts, a random forest over the points' descriptors, the
// extent of the point cloud) and what a stored map carries besides (name, thumbnail, physical
// size, an object's edge model and neural object model).
//
// Locking. No operation here takes the map's guard: other threads reach the map through
// MapReader and MapWriter (map_access.h), which hold it. The two flags a reader may set (a map
// point's `bad` flag through MapReader::markBad, and badPoints) are atomics, and so is `good`,
// which the camera thread reads without the map's guard; everything else changes under a writer
// only. pointsMutex_ keeps addPoints and removeBadPoints apart.
//
// Lookups that find no entry throw std::out_of_range (getMeasurement, both getMeasurements,
// removeKeyFrame, removeBadPoints, removeMeasurements); work done before the throw stays done.
//
// Stored form (map_storage.cpp): "mapVersion", "covisibilityGraph", "keyFrames", "mapScale",
// "mapName", "mapFramePoints", "points", "forest", "useRandomForest", "useUnifiedCoordSystem",
// "thumbnail", "physicalSize", "edgeModel" and "tfModel" (the two models as shared handles, so
// maps of one collection that share a model store it once). Loading repairs the map
// (sanityCheck), switches it once to the unified coordinate system (each record once per
// reading pass, however many maps share it) and marks it good. A stored
// version above 80 is refused with a message on standard output; a map whose stored handles
// carry no record is refused with a line on standard error. A refused map is left empty (its
// version kept) and not good.
class Map : public ReadWriteAccess<Map>, public Serializable {
public:
    static constexpr std::int32_t kSupportedVersion = 80;
    // The trees of the forest that relocalisation searches: a map read back is repaired with as
    // many, and a live map is given as many (forestOver).
    static constexpr unsigned kRelocalisationForestTrees = 16;

    Map();
    // Runs reset first.
    ~Map() override;
    Map(const Map&) = delete;
    Map& operator=(const Map&) = delete;

    // Empties the map (not good, no content, initial scale, an empty forest, no models);
    // useRandomForest, useUnifiedCoordSystem and mapVersion keep their values.
    void reset();
    // Copies other's content, sharing the key frames', points' and models' records and the
    // forest's trees. failures, the mutex and the guard are not copied. Ends with updateCounter
    // stamped from the first key frame's record, when there is one.
    void copyFrom(const Map& other);
    // copyFrom, but with records of its own for everything tracking and mapping change: key
    // frames and points (copied, indices kept, image pixels shared), the measurements between
    // them and the edge model. Moving, rescaling or repairing either map then leaves the other
    // as it was. The neural object model, which nothing changes, stays shared.
    void copyDetachedFrom(const Map& other);
    void copyDetachedFrom(const Map& other, MapRecordCopies& copies);

    // ---- key frames and points ----
    std::vector<KeyFrame>& getKeyFrames() { return keyFrames; }
    const std::vector<KeyFrame>& getKeyFrames() const { return keyFrames; }
    std::vector<MapPoint>& getPoints() { return points; }
    const std::vector<MapPoint>& getPoints() const { return points; }
    // Appends without a test for duplicates.
    void addKeyFrame(const KeyFrame& keyFrame);
    // Removes the key frame with its measurements, covisibility entries and failures, and every
    // point it measured that has at most maxMeasurementCount measurements (its own included):
    // such points are marked bad and removed. Then the remaining failures go as in
    // removeBadPoints. std::out_of_range, with nothing changed, when the key frame has no
    // measurements entry.
    void removeKeyFrame(const KeyFrame& keyFrame, int maxMeasurementCount);
    // Appends without a test for duplicates.
    void addPoints(const std::vector<MapPoint>& newPoints);
    // Removes the listed points that belong to the map, with their measurements and covisibility
    // counts, then every measurement recorded as a failure (lowering the counts of those that
    // still exist), then clears the failures and badPoints. Sorts `bad` in place.
    void removeBadPoints(std::vector<MapPoint>& bad);
    void addFailure(const KeyFrame& keyFrame, const MapPoint& point);
    void raiseBadPointFlag() { badPoints.store(true, std::memory_order_relaxed); }
    bool hasBadPoints() const { return badPoints.load(std::memory_order_relaxed); }

    // ---- measurements ----
    // Inserts each measurement and counts it in the covisibility graph.
    void addMeasurements(const std::vector<MeasurementTuple>& measurements);
    // Uncounts and erases each pair; std::out_of_range at a point without measurements entry.
    void removeMeasurements(const std::vector<MeasurementKey>& measurements);
    bool hasMeasurement(const MapPoint& point, const KeyFrame& keyFrame) const;
    const Measurement& getMeasurement(const MapPoint& point, const KeyFrame& keyFrame) const;
    const std::map<MapPoint, Measurement>& getMeasurements(const KeyFrame& keyFrame) const;
    const std::map<KeyFrame, Measurement>& getMeasurements(const MapPoint& point) const;
    // Whether the point (key frame) has a measurements entry, emptied ones included; false on a
    // map without measurements.
    bool hasMapPoint(const MapPoint& point) const;
    bool hasKeyFrame(const KeyFrame& keyFrame) const;

    // ---- whole-map changes ----
    // Move (scale) key frames, points and the edge model, then recompute the map scale.
    void applyGlobalTransformationToMap(TooN::SE3<float> transform);
    void applyGlobalScaleToMap(double scale);

    // ---- queries (map_queries.cpp) ----
    // The key frames whose camera is most like `pose` (camera from world): score = cosine of
    // the angle between the optical axes / exp(distance between the camera centres), highest
    // first, later key frames first among equal scores, scores that are not numbers last. At
    // least one key frame (count 0 gives one), none on a map without key frames.
    std::vector<KeyFrame> getClosestKeyFrames(const TooN::SE3<float>& pose, unsigned long count) const;
    // Up to `count` key frames that share the most points with keyFrame, in the graph's order,
    // then keyFrame itself when includeSelf.
    std::vector<KeyFrame> getCoVisibleKeyFrames(const KeyFrame& keyFrame, unsigned long count,
                                                bool includeSelf) const;
    std::vector<KeyFrame> getAllCoVisibleKeyFrames(const KeyFrame& keyFrame, int maxDepth, int minCount) const;
    // Bounds, means and spreads of the good points' positions, and medianDepth as the mean
    // depth of all measurements (not their median). Key frames without measurements take no
    // part. No good point (no measurement) gives averages and sigmas (the depth) that are not
    // numbers.
    MapScales calculateMapScale() const;
    void updateMapScale();
    // mapScale with each bound pulled in to three sigmas about the mean where it lies beyond.
    MapScales getMapScaleWithoutOutliers() const;
    const MapScales& getMapScale() const { return mapScale; }
    void setMapScale(const MapScales& scales) { mapScale = scales; }
    // Appends every point's position, bad ones included.
    void getPointsXYZ(std::vector<PointXYZ>& out) const;
    // Every point's normal in order; empty when no normal has a non-zero component.
    void getPointNormalsXYZ(std::vector<TooN::Vector<3, float>>& out) const;
    int getNbOfEdgeTrackingPts() const;
    MapContentInfo getContentInfo() const;
    // Appends the edge model's mesh, sub-mesh by sub-mesh (empty ones skipped), with one texture
    // record per texture id. false, the record untouched, without an edge model or mesh.
    bool getMeshRenderingData(MeshRenderingData& data) const;
    // Rebuilds the forest with `nbTrees` trees, one image per listed point (its descriptor packed
    // four bytes per word, first byte most significant).
    void buildRandomForest(const std::vector<MapPoint>& pointList, unsigned nbTrees, long ownerId);
    void resetForest();
    // A forest of `nbTrees` trees with one image per listed point, as buildRandomForest makes it,
    // built in one pass on the calling thread (no pool task): a mapper builds it outside the
    // map's guard and installs it with setForest.
    static RandomForest forestOver(const std::vector<MapPoint>& pointList, unsigned nbTrees);
    void setForest(const RandomForest& built) { forest = built; }
    // The forest's matches of the features' descriptors (concatenated and packed like the
    // points'), searched in every tree.
    std::vector<Match> matchAgainstMapPoints(const std::vector<std::shared_ptr<FeaturePoint>>& features,
                                             float ratio, int maxDistance) const;

    // ---- stored form (map_storage.cpp) ----
    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void onLoaded() override;
    void toCompositeData(std::map<std::string, Variant>& members,
                         SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members,
                           SerializerCache& cache) override;
    // The load-time repair: drops key frames without measurements and points without record,
    // measurements or with the bad flag; rebuilds an empty covisibility graph, a forest that does
    // not hold one image per point and a scale never computed.
    void sanityCheck();
    // Applies the switch between the two coordinate systems (its own inverse) and flips the flag.
    void switchCoordinateSystem();
    // Rotation rows (-1, 0, 0), (0, 0, 1), (0, 1, 0), no translation.
    static TooN::SE3<float> coordinateSwitch();

    void incrementUpdateCounter();

    CovisibilityGraph covisibilityGraph;
    std::vector<KeyFrame> keyFrames;
    MapScales mapScale;
    std::string mapName;
    MapRelationship mapFramePoints;
    std::vector<MapPoint> points;
    RandomForest forest;
    bool useRandomForest = true;
    bool useUnifiedCoordSystem = false;
    std::vector<unsigned char> thumbnail;
    double physicalSize = -1.0;
    std::int32_t mapVersion = kSupportedVersion;
    std::shared_ptr<EdgeModel> edgeModel;
    std::shared_ptr<TFModel> tfModel;
    std::multimap<KeyFrame, MapPoint> failures;
    // Set by the thread that builds or loads the map (under its writer, or before it is shared)
    // and read by the camera thread, which asks whether a collection is worth searching with
    // only the collection's guard: an atomic, like the flags readers set.
    std::atomic<bool> good{false};
    std::atomic<bool> badPoints{false};
    std::int32_t keyFrameCount = 0;
    std::int32_t updateCounter = 0;

private:
    // updateCounter from the low 32 bits of the first key frame's record address.
    void stampUpdateCounter();
    // Whether every handle read holds a record.
    bool loadedHandlesHaveRecords() const;
    // The switch of a map stored in the other coordinate system, applied to each record once
    // in the reading pass: key frames, points and edge models that several maps (or several
    // places of one map) share are switched once, not once per holder.
    void switchLoadedCoordinateSystem();

    std::mutex pointsMutex_;
    // The last load was refused; onLoaded (which streamed reading delivers twice) keeps off it.
    bool loadRefused_ = false;
    // The cache of the reading pass that is filling this map, until onLoaded has used it.
    SerializerCache* loadCache_ = nullptr;
};

}  // namespace ostrel
