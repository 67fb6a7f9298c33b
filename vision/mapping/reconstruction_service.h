#pragma once

#include <array>
#include <mutex>
#include <vector>

#include "vision/config/statistics/internal_stats.h"
#include "vision/config/statistics/plane_detection_result.h"
#include "vision/mapping/point_xyz.h"
#include "vision/mapping/reconstruction_interface.h"

namespace ostrel {

// The plane-detection service: selects the configuration plane detection reads, keeps the latest
// detection and writes its plane statistics into a statistics pass.
//
// Until planes are detected on the point cloud, it keeps what the engine tells it (mode, filter,
// gravity, the latest map's cloud, the instant target's latest pose) and reports no planes; its
// hit test takes the point of the given cloud nearest to the viewing ray.
//
// Threads: every operation of the two interfaces may be called from any thread (one mutex);
// latestDetection() and the statistics helpers below it belong to the caller that runs a pass.
class ReconstructionService final : public ReconstructionInterface, public ReconstructionDebugInterface {
public:
    // `synchronous`: work that would go to the vision pool runs on the caller's thread.
    explicit ReconstructionService(bool synchronous = false);

    void update(const TargetState& target, const float* projection) override;
    // Adds no plane.
    void updateState(State& state) override;
    void updateMapInfo(CachedMapInfo& info) override;
    void setGravity(const float* gravity) override;
    // Puts in force, for every later plane-detection pass, the configuration for maps built from
    // poses the platform supplies (true) or the configuration of the current parameters
    // (false). Called with true for every camera frame that carries a platform pose; only a
    // change of the flag builds a new configuration.
    void setEppConfiguration(bool externalPose) override;
    void reset() override;
    void setPlaneDetectionMode(PlaneDetection::Mode mode) override;
    PlaneDetection::Mode getPlaneDetectionMode() const override;
    void setPlaneFilter(PlaneType filter) override;
    PlaneType getPlaneFilter() const override;
    bool getSceneHitPoint(float x, float y, std::vector<PointXYZ>& cloud, Eigen::Vector3f& hit) override;

    bool isSynchronous() const { return synchronous_; }
    // The gravity last set; (0, 0, 0) before.
    std::array<float, 3> getGravity() const;
    // The point cloud of the latest map snapshot.
    std::vector<PointXYZ> getLatestCloud() const;

    // The result of the latest plane detection; plane detection replaces it after each pass.
    recon::PlaneDetectionResult& latestDetection() { return latestDetection_; }
    const recon::PlaneDetectionResult& latestDetection() const { return latestDetection_; }

    // The statistics functions below select the entry of container.pointCloudEvolution at `index`,
    // or the last one for a negative index, and write nothing when there is no such entry. They
    // take no lock: the caller keeps other threads out of the container during a pass.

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
    const bool synchronous_;
    recon::PlaneDetectionResult latestDetection_;

    // Guards everything below.
    mutable std::mutex mutex_;
    PlaneDetection::Mode mode_ = PlaneDetection::ModeOff;
    PlaneType filter_ = PlaneTypeNone;
    std::array<float, 3> gravity_{};
    std::vector<PointXYZ> latestCloud_;
    // The instant target's pose (target to camera, column-major) and the projection it was
    // tracked with, while it is tracked.
    bool instantTracked_ = false;
    std::array<float, 16> instantPose_{};
    std::array<float, 16> instantProjection_{};
};

}  // namespace ostrel
