#include "vision/config/reconstruction_service.h"

#include "vision/config/reconstruction.h"

namespace ostrel {

void ReconstructionService::setEppConfiguration(bool externalPose) {
    recon::Reconstruction::_config.select(externalPose);
}

}  // namespace ostrel
