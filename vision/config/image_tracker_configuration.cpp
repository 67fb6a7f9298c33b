#include "vision/config/image_tracker_configuration.h"

namespace ostrel {

OSTREL_DEFINE_CONFIGURATION(ImageTrackerConfiguration, OSTREL_IMAGE_TRACKER_CONFIGURATION_KEYS);

ImageTrackerConfiguration::ImageTrackerConfiguration(bool lowPower, bool cylinder) noexcept {
    OSTREL_CONFIGURATION_COPY_CURRENT(ImageTrackerConfiguration, OSTREL_IMAGE_TRACKER_CONFIGURATION_KEYS)
    if (cylinder) {
        FINEPOINTS = Cylinder::FINEPOINTS;
        POSE_ESTIMATOR_2D = Cylinder::POSE_ESTIMATOR_2D;
        POSE_LOSS_SIGMA_2D = Cylinder::POSE_LOSS_SIGMA_2D;
        POSE_OUTLIER_THRESHOLD_2D = Cylinder::POSE_OUTLIER_THRESHOLD_2D;
        POSE_ITERATIONS_2D = Cylinder::POSE_ITERATIONS_2D;
        MATCHING_ALGO_COARSE = Cylinder::MATCHING_ALGO_COARSE;
        MATCHING_ALGO_FINE = Cylinder::MATCHING_ALGO_FINE;
    }
    if (lowPower) {
        COARSEPOINTS = LowPower::COARSEPOINTS;
        COARSERADIUS = LowPower::COARSERADIUS;
        FINEPOINTS = LowPower::FINEPOINTS;
        FINERADIUS = LowPower::FINERADIUS;
        NUM_INIT_POINTS = LowPower::NUM_INIT_POINTS;
    }
}

}  // namespace ostrel
