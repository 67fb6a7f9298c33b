#pragma once

// The key-frame mapper of the external-pose tracker: the camera poses come from the platform's
// own tracking (the key frames' external poses), so the mapper never estimates or adjusts a
// pose; it only places points, at the platform's scale, from the key frames it is handed.
//
// A key-frame addition ("ADD KEYFRAME") runs these steps:
//   1. Pose: with setUseExternalPose, a key frame that carries a finite external pose takes it as
//      its camera-from-world pose; one without keeps its own.
//   2. The key frame goes into the map.
//   3. Neighbours: the kNeighbourCount key frames of the map closest to it (getClosestKeyFrames).
//      A neighbour whose camera centre lies within kMinBaseline of the new one's (no baseline
//      to triangulate over) is passed over.
//   4. Matching with each neighbour in turn (matchAndTriangulate): every feature of the new key
//      frame not yet measured in this addition is matched to the neighbour's by matchPosedPair
//      (descriptor distance with a ratio test among the features near its epipolar line, both
//      poses being known; posed_pair_matching.h, the default PosedMatchSettings), in order of
//      descriptor distance, one match per feature on either side.
//   5. A match whose neighbour feature already measures a map point adds a measurement of that
//      point, when the key frame does not measure it yet, and either the point reprojects onto
//      the new feature (reprojectsOnFeature) or it can be refined: its measurement seen under the
//      widest angle from the new key frame, triangulated with the new feature, gives a position
//      with more parallax than the point had that reprojects onto every measurement of the point
//      and onto the feature; the point then moves there (a wider pair fixes its depth better).
//      Otherwise the match is triangulated with the key frames'
//      poses (triangulatePosedMatch: in front of both cameras, within the reprojection limit in
//      both, enough parallax) into a new point measured in both. Such a point counts as
//      initialized: both poses are given, so its depth is fixed by the pair.
//   6. The key frame's scene depth comes from what it measures; the map's scale is refreshed,
//      then the cached map information, which is handed to the callback.
// There is no bundle adjustment and no bad-point removal: with the poses given, a point's
// position follows from its first pair and later measurements only confirm it.
//
// initActiveMap places an initialisation result (placeInitResult): result type 5 (generic) keeps
// the map and adds the key frames not yet in it, at the poses they carry (the kept map's
// coordinates); any other type first resets the mapper (resetAndStopMapping), then places the
// result (two views for type 0, the first key frame for the instant and extended types), its key
// frames at their external poses with setUseExternalPose.
//
// Threads. With `synchronous` every request runs on the caller's thread. Otherwise the addition
// runs as a pool task under the mapper's own owner id (MapperTaskQueue): a process-wide serial,
// not the tracker's id. The sliding-window update always runs on the caller's (the tracker's)
// thread: it rewrites the tracking points the tracker's selection reads. The tracker's thread calls the requests,
// acceptAddKeyframe, getMapInfo, getPointCloud, cachedKeyFrames and updateInternalStats; they
// may overlap a running task and copy the cached information under the mapper's mutex. The map
// is changed only under its writer. The callback runs on the thread that refreshed the
// information (a pool worker, or the caller when synchronous), outside the mapper's mutexes;
// setMapInfoCallback may be called at any time. resetAndStopMapping and the destructor must not
// be called from a task of this mapper; both wait for a running task.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <TooN/se3.h>

#include "vision/map/container/map.h"
#include "vision/mapping/cached_map_info.h"
#include "vision/mapping/mappers/mapper_task_queue.h"
#include "vision/mapping/mappers/posed_pair_matching.h"
#include "vision/mapping/point_xyz.h"

namespace ostrel {

class InternalStats;
class SDTrackingPointManager;
struct InitResult;

class EPTravimo {
public:
    using MapInfoCallback = std::function<void(CachedMapInfo&)>;

    static constexpr int kNeighbourCount = 4;
    static constexpr float kMinBaseline = 1e-3f;  // map units

    // `manager` may be null (no sliding window). `ownerId` is the tracker's id, kept for its
    // reports.
    EPTravimo(Map& map, SDTrackingPointManager* manager, bool synchronous, long ownerId);
    // Stops and waits for the mapper's tasks.
    ~EPTravimo();
    EPTravimo(const EPTravimo&) = delete;
    EPTravimo& operator=(const EPTravimo&) = delete;

    void initActiveMap(InitResult& result);
    void setUseExternalPose() { useExternalPose_.store(true); }
    bool usesExternalPose() const { return useExternalPose_.load(); }

    // True when no key-frame addition of this mapper is queued or running.
    bool acceptAddKeyframe() const { return pendingAdditions_.load(std::memory_order_acquire) == 0; }
    // Queues (or runs inline) the addition of a copy of the key frame's handle. False, nothing
    // queued, when not accepted or when the key frame has no record or pyramid.
    bool requestAddKeyFrame(KeyFrame& keyFrame);
    // Moves the manager's camera pose to `pose` and refreshes its local set, on the calling thread.
    // Nothing without a manager.
    void requestUpdateSlidingWindow(const TooN::SE3<float>& pose);
    // Drops the queued tasks, waits for a running one, and clears the cached information and
    // the counters; the map keeps what was added.
    void resetAndStopMapping();

    void getMapInfo(CachedMapInfo& out) const;
    void getPointCloud(std::vector<PointXYZ>& out) const;
    // The key frames of the cached information (the map's when it was last cached).
    std::vector<std::shared_ptr<KeyFrame>> cachedKeyFrames() const;
    // Replaces the map-information callback (the previous one is released).
    void setMapInfoCallback(MapInfoCallback callback);
    // Appends statisticsLine to the frame-data entry being filled.
    void updateInternalStats(InternalStats& stats);
    // " keyframes: K points: P added: A new points: N".
    std::string statisticsLine() const;

    long ownerId() const { return tasks_.ownerId(); }
    long trackerId() const { return trackerId_; }

    // ---- the steps, on the mapping thread (public for tests) ----
    // Adds the key frame (steps 1 to 6); false, the map untouched, for a key frame without
    // record or pyramid.
    bool addKeyFrame(KeyFrame keyFrame);
    // Steps 4 and 5 between `keyFrame` and `neighbour` (both in the map). `taken` marks the
    // key frame's features (by index into featurePoints) measured so far; returns the number of
    // new points.
    int matchAndTriangulate(const KeyFrame& keyFrame, const KeyFrame& neighbour, std::vector<bool>& taken);
    void refreshMapInfo();

private:
    struct Refinement {
        TooN::Vector<3, float> position;
        float parallax = 0.0f;
    };
    // A better position of a map point that the key frame's feature measures: triangulated from
    // the point's measurement seen under the widest angle from the key frame, when that angle
    // exceeds the point's largest parallax so far and the new position reprojects onto every
    // measurement and the feature. Under the caller's map reader.
    std::optional<Refinement> refineWith(const MapPoint& point, const KeyFrame& keyFrame, int feature) const;
    // Steps 1 to 5 and the key frame's depth, under the mapping mutex.
    void addUnderLock(KeyFrame& keyFrame);

    Map& map_;
    SDTrackingPointManager* manager_;
    const long trackerId_;
    std::atomic<bool> useExternalPose_{false};
    const PosedMatchSettings settings_;

    std::mutex mappingMutex_;       // one mapping step at a time
    mutable std::mutex infoMutex_;  // guards info_
    CachedMapInfo info_;
    std::mutex callbackMutex_;      // guards mapInfoCallback_
    MapInfoCallback mapInfoCallback_;
    std::atomic<int> pendingAdditions_{0};
    std::atomic<int> keyFramesAdded_{0};
    std::atomic<int> pointsCreated_{0};
    // The destructor closes it first: no task runs while the other members go.
    MapperTaskQueue tasks_;
};

}  // namespace ostrel
