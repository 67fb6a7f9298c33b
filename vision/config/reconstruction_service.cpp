#include "vision/config/reconstruction_service.h"

#include "vision/config/reconstruction.h"
#include "vision/config/statistics/plane_statistics.h"

namespace ostrel {

void ReconstructionService::setEppConfiguration(bool externalPose) {
    recon::Reconstruction::_config.select(externalPose);
}

void ReconstructionService::updateInternalStats(InternalStats& container, int index) const {
    updatePlanesStatistics(container, index, latestDetection_);
}

void ReconstructionService::clearInternalStatsPlaneStatistics(InternalStats& container, int index) const {
    clearPlanesStatistics(container, index);
}

void ReconstructionService::updateInternalStatsPlanes(stats::PlanesStat& planesStat) const {
    rebuildPlaneStats(planesStat, latestDetection_);
}

void ReconstructionService::updateInternalStatsPlaneStatistics(InternalStats& container, int index) const {
    updatePlanePointStatistics(container, index);
}

}  // namespace ostrel
