#pragma once

#include "vision/config/statistics/internal_stats.h"
#include "vision/config/statistics/plane_detection_result.h"

namespace ostrel {

// The plane-detection service: selects the configuration plane detection reads, keeps the latest
// detection and writes its plane statistics into a statistics pass.
class ReconstructionService {
public:
    // Puts in force, for every later plane-detection pass, the configuration for maps built from
    // poses the platform supplies (true) or the configuration of the current parameters
    // (false). Called with true for every camera frame that carries a platform pose; only a
    // change of the flag builds a new configuration.
    void setEppConfiguration(bool externalPose);

    // The result of the latest plane detection; plane detection replaces it after each pass.
    recon::PlaneDetectionResult& latestDetection() { return latestDetection_; }
    const recon::PlaneDetectionResult& latestDetection() const { return latestDetection_; }

    // The statistics functions below select the entry of container.pointCloudEvolution at `index`,
    // or the last one for a negative index, and write nothing when there is no such entry. They
    // take no lock: the caller keeps other threads out of the container during a pass.

    // Writes the "planesStats" of the entry from the latest detection.
    void updateInternalStats(InternalStats& container, int index) const;

    // Writes the "planesStats" of the entry as for a detection that found nothing: time -1,
    // gravity 0, 0, 0, no planes, every count and ratio 0.
    void clearInternalStatsPlaneStatistics(InternalStats& container, int index) const;

    // Rebuilds "planes" of `planesStat` from the planes the latest detection reports.
    void updateInternalStatsPlanes(stats::PlanesStat& planesStat) const;

    // Recomputes "inlierRatio" and "distMeanInliers" of the entry from its own point lists.
    void updateInternalStatsPlaneStatistics(InternalStats& container, int index) const;

private:
    recon::PlaneDetectionResult latestDetection_;
};

}  // namespace ostrel
