#include "vision/config/reconstruction.h"

namespace recon {

constinit ostrel::ReconstructionConfigurationHolder Reconstruction::_config;
std::vector<ostrel::PointXYZ> Reconstruction::_debugLines;
const TooN::Vector<3, float> Reconstruction::_searchAxisWeights = TooN::makeVector(1.0f, 1.0f, 1.0f);
const TooN::Vector<3, float> Reconstruction::_degenerateTolerance =
    TooN::makeVector(2.3841858e-07f, 2.3841858e-07f, 2.3841858e-07f);

}  // namespace recon
