#pragma once

#include "vision/config/reconstruction_configuration_holder.h"

namespace recon {

// Static state of plane detection. Plane detection itself joins this class later; what it
// holds so far is the configuration every step reads: take Reconstruction::_config.current()
// once per pass and read that object for the whole pass.
class Reconstruction {
public:
    static ostrel::ReconstructionConfigurationHolder _config;
};

}  // namespace recon
