#include "vision/config/reconstruction_configuration.h"

namespace ostrel {

OSTREL_DEFINE_CONFIGURATION(ReconstructionConfiguration, OSTREL_RECONSTRUCTION_CONFIGURATION_KEYS);

#define OSTREL_RECONSTRUCTION_APPLY_EXTERNAL_POSE(C, type, name, ...) name = ExternalPose::name;

ReconstructionConfiguration::ReconstructionConfiguration(bool externalPose) noexcept {
    OSTREL_CONFIGURATION_COPY_CURRENT(ReconstructionConfiguration, OSTREL_RECONSTRUCTION_CONFIGURATION_KEYS)
    if (externalPose) {
        OSTREL_RECONSTRUCTION_CONFIGURATION_KEYS(OSTREL_RECONSTRUCTION_APPLY_EXTERNAL_POSE, ReconstructionConfiguration)
    }
}

#undef OSTREL_RECONSTRUCTION_APPLY_EXTERNAL_POSE

}  // namespace ostrel
