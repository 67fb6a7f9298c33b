#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "vision/config/statistics/internal_stats.h"
#include "vision/config/statistics/plane_detection_result.h"
#include "vision/mapping/cached_map_info.h"
#include "vision/mapping/point_xyz.h"
#include "vision/mapping/reconstruction_interface.h"

namespace ostrel {

// The plane-detection service: runs plane detection (plane_detector.h) on the newest map
// snapshot, keeps the latest detection, reports its planes into the engine's state, answers hit
// tests against them and writes their statistics into a statistics pass.
//
// Detection. While the mode is not 0, every map snapshot (updateMapInfo), and switching the mode
// on with a snapshot at hand, asks for a pass over the newest snapshot. A pass reads the
// configuration in force once (recon::Reconstruction::_config.current()), takes the snapshot,
// the gravity, a viewpoint (the mean centre of the snapshot's key frames, else the tracked
// instant camera's) and the planes of the previous pass, which it grows again with their ids;
// its result replaces the latest detection unless reset() came in between. Synchronous services
// run the pass inside the call; the others queue it on the vision pool (medium queue) under their
// own owner id; a queued pass whose snapshot was taken already does nothing, so passes never pile
// up behind each other. reset() and the destructor stop queued and running passes.
//
// Reporting. Mode bit 1 switches detection on, bit 2 reports each plane's convex hull (its
// corners in the plane's axes), bit 4 its triangulation: a fan over the hull, three 3-D corners
// per triangle in `Plane::points`. A plane is reported when its type has a bit of the filter; a
// plane of type 0 (no gravity known, so it cannot be classified) whenever the filter is not 0.
// Its confidence is reported divided by "planeConfidenceThreshFinal", clamped to [0, 1]. The
// statistics and the per-point plane indices follow the reported planes.
//
// Hit test. The ray of the normalised screen point through the projection and the instant
// target's pose, both from the latest update() of a tracked target named "instant", meets the
// reported planes; the nearest crossing in front of the camera inside a plane's hull wins, else
// the point of the given cloud in front of the camera whose direction lies nearest to the ray (the
// point the picture shows nearest to the asked pixel). Answers are in the instant target's
// coordinates, which are the map's.
//
// Threads: every operation of the two interfaces may be called from any thread (one mutex;
// passes run outside it). latestDetection() belongs to a caller that knows no pass runs (a
// synchronous service between calls, or tests).
class ReconstructionService final : public ReconstructionInterface, public ReconstructionDebugInterface {
public:
    // `synchronous`: passes run on the caller's thread.
    explicit ReconstructionService(bool synchronous = false);
    ~ReconstructionService() override;
    ReconstructionService(const ReconstructionService&) = delete;
    ReconstructionService& operator=(const ReconstructionService&) = delete;

    void update(const TargetState& target, const float* projection) override;
    // Appends the reported planes of the latest detection.
    void updateState(State& state) override;
    void updateMapInfo(CachedMapInfo& info) override;
    void setGravity(const float* gravity) override;
    // Puts in force, for every later plane-detection pass, the configuration for maps built from
    // poses the platform supplies (true) or the configuration of the current parameters
    // (false). Called with true for every camera frame that carries a platform pose; only a
    // change of the flag builds a new configuration. A running pass keeps the one it took.
    void setEppConfiguration(bool externalPose) override;
    // Stops passes and forgets the planes and their statistics (new planes get new ids); keeps the
    // snapshot, mode, filter and gravity.
    void reset() override;
    void setPlaneDetectionMode(PlaneDetection::Mode mode) override;
    PlaneDetection::Mode getPlaneDetectionMode() const override;
    void setPlaneFilter(PlaneType filter) override;
    PlaneType getPlaneFilter() const override;
    bool getSceneHitPoint(float x, float y, std::vector<PointXYZ>& cloud, Eigen::Vector3f& hit) override;

    bool isSynchronous() const { return synchronous_; }
    // The pool owner id of this service's passes.
    long ownerId() const { return ownerId_; }
    // The gravity last set; (0, 0, 0) before.
    std::array<float, 3> getGravity() const;
    // The point cloud of the latest map snapshot.
    std::vector<PointXYZ> getLatestCloud() const;
    // Runs a pass over the latest snapshot now, on the caller's thread, whatever the mode; false
    // when no snapshot came yet.
    bool detectNow();
    // A copy of the latest detection.
    recon::PlaneDetectionResult detection() const;

    // The result of the latest plane detection; a pass replaces it.
    recon::PlaneDetectionResult& latestDetection() { return latestDetection_; }
    const recon::PlaneDetectionResult& latestDetection() const { return latestDetection_; }

    // The statistics functions below select the entry of container.pointCloudEvolution at `index`,
    // or the last one for a negative index, and write nothing when there is no such entry. The
    // container is the caller's: it keeps other threads out of it during a pass.

    // Writes the "planesStats" of the entry from the latest detection.
    void updateInternalStats(InternalStats& container, int index) const override;

    // Writes the "planesStats" of the entry as for a detection that found nothing: time -1,
    // gravity 0, 0, 0, no planes, every count and ratio 0.
    void clearInternalStatsPlaneStatistics(InternalStats& container, int index) const override;

    // Rebuilds "planes" of `planesStat` from the planes the latest detection reports.
    void updateInternalStatsPlanes(stats::PlanesStat& planesStat) const;

    // Recomputes "inlierRatio" and "distMeanInliers" of the entry from its own point lists.
    void updateInternalStatsPlaneStatistics(InternalStats& container, int index) const;

private:
    void schedule();
    // One pass over the newest snapshot unless it was taken already (or always with `force`).
    bool runPass(bool force);
    // Marks the reported planes of `detection` and maps its point indices onto them.
    void markReported(recon::PlaneDetectionResult& detection) const;

    const bool synchronous_;
    const long ownerId_;

    std::mutex passMutex_;  // one pass at a time

    // Guards everything below.
    mutable std::mutex mutex_;
    recon::PlaneDetectionResult latestDetection_;
    PlaneDetection::Mode mode_ = PlaneDetection::ModeOff;
    PlaneType filter_ = PlaneTypeNone;
    std::array<float, 3> gravity_{};
    CachedMapInfo snapshot_;
    bool hasSnapshot_ = false;
    std::uint64_t snapshotVersion_ = 0;
    std::uint64_t detectedVersion_ = 0;
    std::uint64_t generation_ = 0;  // counts resets: a pass that overlapped one is dropped
    int nextPlaneId_ = 1;
    // The instant target's pose (target to camera, column-major) and the projection it was
    // tracked with, while it is tracked.
    bool instantTracked_ = false;
    std::array<float, 16> instantPose_{};
    std::array<float, 16> instantProjection_{};
};

}  // namespace ostrel
