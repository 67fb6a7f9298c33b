#include "vision/config/slam_descriptor_tracker_configuration.h"

namespace ostrel {

OSTREL_DEFINE_CONFIGURATION(SlamDescriptorTrackerConfiguration, OSTREL_SLAM_DESCRIPTOR_TRACKER_CONFIGURATION_KEYS);

SlamDescriptorTrackerConfiguration::SlamDescriptorTrackerConfiguration(bool hdTracking) noexcept {
    OSTREL_CONFIGURATION_COPY_CURRENT(SlamDescriptorTrackerConfiguration,
                                      OSTREL_SLAM_DESCRIPTOR_TRACKER_CONFIGURATION_KEYS)
    if (hdTracking) {
        FIXED_MAP_POSE_LOSS_FUNC = HDTracking::FIXED_MAP_POSE_LOSS_FUNC;
        OBJECT_POSE_FILTER = HDTracking::OBJECT_POSE_FILTER;
        CALC_TARGET_OFFSET = HDTracking::CALC_TARGET_OFFSET;
    }
}

}  // namespace ostrel
