#pragma once

#include <TooN/TooN.h>

#include <vector>

#include "vision/config/reconstruction_configuration_holder.h"
#include "vision/mapping/point_xyz.h"

namespace recon {

// Static state of plane detection (vision/mapping/planes). Every pass takes
// Reconstruction::_config.current() once and reads that object for the whole pass.
class Reconstruction {
public:
    static ostrel::ReconstructionConfigurationHolder _config;
    // Line segments (pairs of end points) a diagnostic build of plane detection may collect;
    // empty, and written by no pass.
    static std::vector<ostrel::PointXYZ> _debugLines;
    // Per-axis weights of the distances of the plane search's sampling: (1, 1, 1).
    static const TooN::Vector<3, float> _searchAxisWeights;
    // Relative tolerance below which plane detection takes three points or a scatter as
    // degenerate (no plane through them): 2^-22 in each component.
    static const TooN::Vector<3, float> _degenerateTolerance;
};

}  // namespace recon
