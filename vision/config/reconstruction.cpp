#include "vision/config/reconstruction.h"

namespace recon {

constinit ostrel::ReconstructionConfigurationHolder Reconstruction::_config;

}  // namespace recon
