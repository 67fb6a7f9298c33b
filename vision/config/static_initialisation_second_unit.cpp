#include "vision/config/static_initialisation_second_unit.h"

#include "vision/config/instant_target_name.h"
#include "vision/config/reconstruction.h"
#include "vision/config/reconstruction_configuration.h"

namespace ostrel::second_unit {
namespace {

// Dynamic initialisation of this file: runs while the program loads, before main.
const SeenAtLoad seen = {
    ConfigurationStore::Defaults<ImageTrackerConfiguration>::COARSEPOINTS.effectiveValue(),
    ConfigurationStore::Defaults<ImageTrackerConfiguration>::POSE_LOSS_SIGMA_2D.effectiveValue(),
    ConfigurationStore::Defaults<ReconstructionConfiguration>::planeConfidenceFlatnessScale.effectiveValue(),
    ImageTrackerConfiguration(false, false),
    recon::Reconstruction::_config.current()->planePointsOutlierDistMaxVertRelativeToDistMaxVert,
    INSTANT_TARGET_NAME,
    &INSTANT_TARGET_NAME,
};

}  // namespace

const SeenAtLoad& seenAtLoad() { return seen; }

}  // namespace ostrel::second_unit
