#pragma once

// The key-frame mapper of the descriptor SLAM tracker and of the hybrid object tracker: it
// grows the tracker's map from the key frames the tracker hands it, so that instant tracking
// builds a map instead of drifting.
//
// A key-frame addition runs these steps:
//   1. Close key frame (checkForCloseKeyFrame): refused when the baseline ratio to the last key
//      frame is below 0.01, or when some key frame has a baseline ratio below
//      "MAPPING_CHECK_KF_MIN_BASELINE_RATIO" and an optical axis within kCloseViewAngleDegrees
//      of the new one's.
//   2. Measurements (findMeasurements): the points measured by the kNeighbourCount key frames
//      closest to the new one are projected into it and matched around their predictions by
//      SpatialKNNMatcher::matchSpatially with the point's measured descriptors
//      ("MEAS_MATCHING_*"; the radius rule is measurementSearchRadius). The mapper matches its
//      own tracking-point objects, so the tracker's points are never written by it; a
//      tracker's point that is a pose inlier (keepForMapping) passes that flag on, as the
//      snapshot the tracker's thread took when it handed the key frame over.
//   3. The key frame and its measurements go into the map; its scene depth comes from them
//      (from the last key frame when it measures nothing). An uninitialized point found again
//      is triangulated anew between its first key frame and the new one when that pair passes
//      the baseline test and shows at least kRetriangulationParallaxDegrees of parallax, and
//      counts as initialized when the result passes the Jacobian criterion.
//   4. New points (createNewPoints): with each of the kNeighbourCount closest key frames whose
//      baseline ratio reaches "MAPPING_MIN_BASELINE_RATIO", the new key frame's unmeasured
//      features are matched against the neighbour's unmeasured ones (candidateMatch,
//      "MAPPING_MATCHING_*"), triangulated and kept when both squared reprojection errors stay
//      within "MAPPING_TRIANG_REPROJ_THRESHOLD". Thinning: candidates are taken in order of
//      descriptor distance, and one closer than "MAPPING_AVOID_POINTS_RADIUS" pixels (in the
//      new key frame) to a point kept or measured before is dropped. A rotation point (baseline
//      ratio below the minimum plus "MAPPING_ROTPT_DECISION_BASELINE_DIST", or, once the mapper
//      counts as initialized, parallax below "MAPPING_ROTPT_DECISION_PARALLAX") is judged with
//      the ROTPT settings and the factor 0.8; other points with the INITPT settings and the
//      factor 0.85 (0.95 from "JACOBIAN_ROBUSTNESS_FACTOR_INITIALIZED" once initialized). The
//      criterion's result is the point's isInitialized.
//   5. Local bundle adjustment (localBundleAdjustment): the new key frame and its
//      kCovisibleCount most co-visible key frames are adjusted with the points they measure;
//      key frames of the map that also measure those points, fixed key frames and the map's
//      first two key frames (the initialisation's pair, which sets frame and scale) hold still. First pass: initialized points with the INITIALIZED_BA
//      settings; second pass: the other points, poses held, with the UNINITIALIZED_BA settings.
//      Measurements beyond a pass's outlier threshold are recorded as failures.
//   6. Bad points (removeBadPoints): a point left with fewer than two measurements that did not
//      fail is marked bad; the map then drops bad points and failed measurements.
//   7. The mapper counts as initialized once a local bundle adjustment leaves more than 50
//      initialized, good points with at least two measurements each, of which at least 11 were
//      made on pyramid level 2 or above and at least 11 on level 0 or 1; also after a two-view
//      or generic initialisation and after initMapInfo. resetAndStopMapping clears it.
//   8. The cached map information is refreshed and handed to the callback.
//
// Threads. With `synchronous` every request runs on the caller's thread. Otherwise the key-frame
// addition, the bundle adjustment with the bad-point removal and the forest build run as tasks
// of the compute engine's pool (medium queue, one worker), under the mapper's own owner id: a
// process-wide serial, so that two trackers that report one id never stop each other's tasks.
// The tracker's thread calls the request functions, acceptAddKeyframe, getMapScales,
// getPointCloud, getMapInfo and updateInternalStats; they may overlap a running task. The tasks
// never touch the tracker's points: the sliding-window refresh runs on the tracker's thread,
// and what a key-frame addition needs of the tracker comes with it as a snapshot. The mapping steps take the map's writer only while they change the map. The callback
// runs on the thread that refreshed the information (a pool worker, or the caller when
// synchronous), outside the mapper's mutex. resetAndStopMapping and the destructor must not be
// called from a task of this mapper.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <TooN/se3.h>

#include "vision/config/travimo_configuration.h"
#include "vision/map/container/map.h"
#include "vision/map/map_scales.h"
#include "vision/mapping/cached_map_info.h"
#include "vision/mapping/mappers/mapper_task_queue.h"
#include "vision/mapping/mappers/point_triangulation.h"
#include "vision/mapping/point_xyz.h"

namespace ostrel {

class InternalStats;
class SDTrackingPointManager;
class SDTrackingPoint;
struct InitResult;

class Travimo {
public:
    static constexpr int kNeighbourCount = 4;
    static constexpr int kCovisibleCount = 4;
    static constexpr double kCloseViewAngleDegrees = 15.0;
    static constexpr double kLastKeyFrameMinBaselineRatio = 0.01;
    static constexpr double kRetriangulationParallaxDegrees = 5.0;
    static constexpr int kBundleIterations = 10;
    // Counts of the initialization rule.
    static constexpr int kInitializedPointCount = 50;
    static constexpr int kInitializedLevelCount = 11;

    enum class AddOutcome { Added, RefusedClose, RefusedBusy, RefusedInvalid };

    // `manager` may be null (no sliding window, no keepForMapping hand-over). `ownerId` is the
    // tracker's id, kept for its reports; the pool tasks use ownerId().
    Travimo(Map& map, SDTrackingPointManager* manager, bool synchronous, long ownerId);
    // Stops and waits for the mapper's tasks.
    ~Travimo();
    Travimo(const Travimo&) = delete;
    Travimo& operator=(const Travimo&) = delete;

    // Sets the map up from an initialiser's or relocaliser's result, by its type: 0 two-view
    // (both key frames), 1 and other values instant and 2 target-based (the first key frame),
    // 3 and 4 a stored map found again (map information only), 5 generic (the map is kept, the
    // key frames not yet in it are added). Key frames already in the map are not added twice.
    // The initialiser has placed the points in the map. Then initMapInfo.
    void initActiveMap(InitResult& result);
    void initMapInfo();
    void refreshMapInfo();
    // Marks every point and key frame of the map fixed: a stored map stays as it was measured.
    void fixMapPoints();
    // Drops the mapper's queued tasks and returns once none of them runs. A task that runs while
    // the stop waits queues no further work (a key-frame addition queues no bundle adjustment),
    // so the stop waits for nothing queued after it began. Requests are taken again afterwards.
    void stopMapping();
    // stopMapping, then clears the cached information, the flags and the initialization state.
    void resetAndStopMapping();

    // False while a key-frame addition, bundle adjustment or bad-point removal of any mapper is
    // queued or running.
    bool acceptAddKeyframe() const;
    // Queues (or runs inline) the addition of `keyFrame`. False when not accepted, or when the
    // key frame has no record or camera; true once queued (the addition may still refuse a
    // close key frame).
    bool requestAddKeyFrame(KeyFrame& keyFrame);
    // Gives the map the descriptor forest that relocalisation searches, over its points as they
    // are now (inline or as a task, after the tasks already queued). A tracker asks for it when
    // it loses the map: a map grown live has no forest of its own, and without one the
    // relocaliser matches nothing. Nothing is rebuilt when the points are those of the last
    // forest; a forest whose points changed while it was built is not installed.
    void requestForestUpdate();
    // Copies the pose into the tracking-point manager and refreshes its working set, always on
    // the calling thread (the tracker's): the working set's points are the tracker's own. Nothing
    // without a manager.
    void requestUpdateSlidingWindow(const TooN::SE3<float>& pose);

    MapScales getMapScales() const;
    void getPointCloud(std::vector<PointXYZ>& out) const;
    void getMapInfo(CachedMapInfo& out) const;
    // Appends the mapper's line (see statisticsLine) to the frame-data entry being filled.
    void updateInternalStats(InternalStats& stats);
    // " keyframes: K points: P initialized: 0|1 added: A refused: R".
    std::string statisticsLine() const;

    bool isInitialized() const { return initialized_.load(std::memory_order_acquire); }
    long ownerId() const { return tasks_.ownerId(); }
    long trackerId() const { return trackerId_; }
    const TravimoConfiguration& configuration() const { return config_; }

    // The records of the map points whose tracking points the tracker kept for mapping (pose
    // inliers of its last frame).
    using KeptPoints = std::set<const MapPointData*>;

    // ---- the steps, on the mapping thread (public for tests) ----
    AddOutcome addKeyFrame(KeyFrame keyFrame, const KeptPoints& keptForMapping = {});
    bool checkForCloseKeyFrame(const KeyFrame& keyFrame) const;
    std::vector<MeasurementTuple> findMeasurements(const KeyFrame& keyFrame, const KeptPoints& keptForMapping = {}) const;
    // New points between `keyFrame` (in the map) and `neighbour`; returns how many were added.
    int createNewPoints(const KeyFrame& keyFrame, const KeyFrame& neighbour);
    // Adjusts around `keyFrame` and records failures; then removeBadPoints and the
    // initialization rule.
    void localBundleAdjustment(const KeyFrame& keyFrame);
    // Marks bad and removes the points that failures leave with fewer than two measurements.
    void removeBadPoints();
    // The forest of requestForestUpdate, built on the calling thread; true when one was installed.
    bool updateForest();
    // Whether the map passes the initialization rule now (under a reader).
    bool mapPassesInitializationRule() const;

    // The search radius of measurement matching for a level with these scale factors:
    // trunc(s + range) with "MEAS_MATCHING_FIXED", trunc(s * range) without, s the mean of the
    // two factors.
    static int measurementSearchRadius(const TravimoConfiguration& config, const TooN::Vector<2, float>& scaleFactors);

    // Read by the trackers.
    std::atomic<bool> mapInfoInitialized{false};
    std::atomic<int> cachedKeyFrameCount{0};
    // Called with the new information after every refresh; set before the first request.
    std::function<void(CachedMapInfo&)> mapInfoCallback;

private:
    void enqueue(const char* name, std::function<void()> work);
    // On the tracker's thread, when it hands a key frame over: which of its points it kept for
    // mapping, as a snapshot the addition reads instead of the tracker's live points.
    KeptPoints keptForMapping() const;
    JacobianCriterion criterionFor(bool rotationPoint, double distanceRatio) const;

    Map& map_;
    SDTrackingPointManager* manager_;
    const bool synchronous_;
    const long trackerId_;
    const TravimoConfiguration config_;  // taken once: later configuration texts do not reach it
    const float avoidPointsRadius_;

    std::mutex mappingMutex_;     // one mapping step at a time
    mutable std::mutex infoMutex_;  // guards info_
    CachedMapInfo info_;
    std::atomic<bool> initialized_{false};
    // The destructor closes it first: no task runs while the other members go.
    MapperTaskQueue tasks_;
    std::atomic<int> keyFramesAdded_{0};
    std::atomic<int> keyFramesRefused_{0};
    // The points the map's forest was last built over (under mappingMutex_).
    std::vector<MapPoint> forestPoints_;
};

}  // namespace ostrel
