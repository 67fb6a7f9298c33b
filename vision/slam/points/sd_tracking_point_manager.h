#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "vision/base/s_compare.h"
#include "vision/map/container/map.h"
#include "vision/map/key_frame.h"
#include "vision/map/map_point.h"
#include "vision/map/sd_tracking_point.h"

namespace ostrel {

// The track mode of the tracker that owns a manager: 2 and 10 instant maps, 11 stored object
// maps, 15 stored maps with a fixed model offset, 5 to 7 the external-pose tracker.
using TrackMode = std::int32_t;

// The working set of a map-based tracker: one SDTrackingPoint per map point, made on demand and
// kept in a cache for as long as the map point is good, and the local list of the points
// measured in the key frames around the camera. The selector draws its candidates from the
// local list; the mapper asks for the tracking point of a map point when it measures it in a new
// key frame.
//
// Key frames around the camera are the union of
//   - the closest ones to cameraPose (MapReader::getClosestKeyFrames), and
//   - the best-tracked one, the key frame that measures most of the map points whose tracking
//     points were pose inliers (ties: the lowest key-frame index), with its co-visible key frames
//     (MapReader::getCoVisibleKeyFrames, itself included),
// n of each, n = 10 for track mode 11 and 5 otherwise. The union is an s_set, ordered by key-frame
// index, so the local list and every tie are the same from run to run.
//
// The local list is rebuilt when the key frames around the camera change, and when the map
// changed since it was built (a mapper's update counter: key frames or points added, positions
// adjusted), so that the listed points never keep positions the mapper has since moved.
//
// Per-point state persists: a map point keeps its tracking point (its counters, scores and
// flags) across refreshes until its map point turns bad. A refresh only rewrites worldPos,
// mapPointInitialized, measDescriptors and scoreStrength of the points it lists (and sets the
// seeds of a new point: sceneLevel from the source level, the interest point's response, the key
// frame's lens derivative as camDerivs, the normal). Measured descriptors come one per
// measurement in a local key frame, in key-frame order; a listed point's list is empty while the
// rebuild runs and takes the new ones in one step under its descriptorMutex (keeping, after them,
// any another thread appended meanwhile). The cache holds a handle of each map point, so a cached point's record
// stays alive and isMapPointBad stays false until its entry goes.
//
// Threads and locks. The tracker's thread runs the refreshes (through its selector) and the
// reset; mapping tasks of the thread pool call getTrackingPointForMapPoint, cleanupCachedMapPoints
// and SDTrackingPoint::createAssociatedMapPoint at the same time. Lock order: updateMutex, then the
// map's reader lock, then cacheMutex or listMutex (never both); a tracking point's
// descriptorMutex may be taken under either (a selection pass holds listMutex while it tests
// the listed points). updateMutex serialises refreshes and resets and
// guards localKeyFrames and cameraPose; listMutex guards localTrackingPoints; cacheMutex guards
// trackingPointCache. Consequences for callers:
//   - a thread that holds the map's writer must not refresh or reset (updateMutex comes first);
//     it may call getTrackingPointForMapPoint and cleanupCachedMapPoints;
//   - readers of localTrackingPoints on other threads take listMutex (or use
//     copyLocalTrackingPoints); readers of localKeyFrames use getLocalKeyFrames;
//   - the per-frame fields of the points (isInlier, found, scores, ...) belong to the tracker's
//     thread: a refresh reads isInlier and writes the fields listed above, so a refresh run on a
//     mapping thread must not overlap the tracker's own use of its points.
class SDTrackingPointManager {
public:
    // The n of the key-frame searches for a track mode.
    static constexpr unsigned long kNearbyKeyFrames = 5;
    static constexpr unsigned long kNearbyKeyFramesObjectMap = 10;
    static constexpr TrackMode kObjectMapMode = 11;

    // Empty sets, identity pose, no bad points seen, track mode 0 (n = 5). The map must outlive
    // the manager.
    explicit SDTrackingPointManager(Map& map);
    ~SDTrackingPointManager();
    SDTrackingPointManager(const SDTrackingPointManager&) = delete;
    SDTrackingPointManager& operator=(const SDTrackingPointManager&) = delete;

    // ---- refreshes (tracker's thread) ----
    // The key frames around cameraPose; the local list is rebuilt when they are not the ones it
    // was built from.
    void updateLocalTrackingPoints();
    // setCameraPose(pose), then updateLocalTrackingPoints, as one step that no other refresh
    // splits.
    void updateLocalTrackingPoints(const TooN::SE3<float>& pose);
    // Every key frame of the map; rebuilt when that set differs from the current one.
    void updateToTrackingPointsOfFullMap();
    // For every map point of the map that has a tracking point: inlierCount, outlierCount,
    // covError, isInlier, found, keepForMapping, trackedByKLT and the scores and counters from
    // scoreCloseToBoundary to trackingConfidence become zero (scoreStrength stays); while the map
    // point's record lives, sceneLevel and the interest point's response are reloaded from it.
    void resetAllTrackingPoints();

    // ---- any thread ----
    // The tracking point of `mapPoint` (matched by its record), or null when it has none.
    std::shared_ptr<SDTrackingPoint> getTrackingPointForMapPoint(const MapPoint& mapPoint);
    // Drops the cache entries of map points that are bad (no record, or the `bad` flag set) and
    // clears badPointsSeen.
    void cleanupCachedMapPoints();
    void setCameraPose(const TooN::SE3<float>& pose);
    TooN::SE3<float> getCameraPose() const;
    // A copy of localKeyFrames.
    s_set<KeyFrame> getLocalKeyFrames() const;
    // A copy of localTrackingPoints.
    std::vector<std::shared_ptr<SDTrackingPoint>> copyLocalTrackingPoints() const;

    // ---- steps of the refresh; the caller holds updateMutex ----
    // getClosestKeyFrames(cameraPose, n) under a reader lock.
    std::vector<KeyFrame> findClosestKeyframes();
    // The best-tracked key frame with its co-visible ones under a reader lock; empty when no
    // listed inlier has a good map point that the map measures. A listed inlier whose map point
    // carries the `bad` flag raises badPointsSeen.
    std::vector<KeyFrame> findBestTrackedKeyFrames();
    // Rebuilds localTrackingPoints from localKeyFrames under a reader lock (see the class
    // comment); first drops the bad cache entries when badPointsSeen is raised. Key frames that
    // the map no longer measures anything in are passed over.
    void updateLocalTrackingPointsInternal();

    // The n of the key-frame searches: 10 for track mode 11, else 5.
    unsigned long nearbyKeyFrameCount() const;

    Map& map;
    s_set<KeyFrame> localKeyFrames;
    TooN::SE3<float> cameraPose;
    mutable std::mutex updateMutex;
    mutable std::mutex listMutex;
    mutable std::mutex cacheMutex;
    std::vector<std::shared_ptr<SDTrackingPoint>> localTrackingPoints;
    // By the map point's record, like the map's own indexes; no order is relied on.
    struct ByRecord {
        std::size_t operator()(const MapPoint& point) const { return std::hash<const MapPointData*>()(point.get()); }
    };
    std::unordered_map<MapPoint, std::shared_ptr<SDTrackingPoint>, ByRecord> trackingPointCache;
    std::atomic<bool> badPointsSeen{false};
    // Written by the owning tracker right after construction, before any other thread sees the
    // manager.
    TrackMode trackMode = 0;

private:
    // The union of the closest and the best-tracked key frames replaces localKeyFrames. Needs
    // updateMutex.
    void refreshAroundCameraPose();
    // Stores `keyFrames` as localKeyFrames and rebuilds, unless they equal localKeyFrames and
    // the map has not changed since the last build. Needs updateMutex.
    void replaceLocalKeyFrames(s_set<KeyFrame> keyFrames);
    // Erases the cache entries whose map point is bad. Needs cacheMutex.
    void eraseBadCacheEntries();
    // The map's update counter when the local list was last built (under updateMutex).
    std::optional<std::int32_t> builtAtUpdate_;
};

}  // namespace ostrel
