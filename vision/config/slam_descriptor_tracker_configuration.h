#pragma once

#include "vision/config/configuration_class.h"

// Keys of SlamDescriptorTrackerConfiguration: KEY(context, type, NAME, default).
#define OSTREL_SLAM_DESCRIPTOR_TRACKER_CONFIGURATION_KEYS(KEY, C) \
    KEY(C, int, FIXED_MAP_POSE_LOSS_FUNC, 3)                      \
    KEY(C, double, FIXED_MAP_POSE_LOSS_SIGMA, 4.4478)             \
    KEY(C, double, FIXED_MAP_POSE_OUTLIER_THRESHOLD, 5.991)       \
    KEY(C, bool, FIXED_MAP_VERIFY_KLT_POINTS, true)               \
    KEY(C, int, FIXED_MAP_MATCHING_THRESHOLD, 80)                 \
    KEY(C, float, FIXED_MAP_MATCHING_RATIO, 0.82f)                \
    KEY(C, int, FIXED_MAP_MATCHING_RADIUS, 8)                     \
    KEY(C, bool, FIXED_MAP_MATCHING_FIXED_RANGE, true)            \
    KEY(C, int, FIXED_MAP_MATCHING_SNAP_BACK_THRESHOLD, 75)       \
    KEY(C, float, FIXED_MAP_MATCHING_SNAP_BACK_RATIO, 0.8f)       \
    KEY(C, int, FIXED_MAP_MATCHING_SNAP_BACK_RADIUS, 15)          \
    KEY(C, bool, FIXED_MAP_ORIENTATION_OUTLIER_REMOVAL, true)     \
    KEY(C, int, EXTEND_MAP_POSE_LOSS_FUNC, 3)                     \
    KEY(C, double, EXTEND_MAP_POSE_LOSS_SIGMA, 9.0)               \
    KEY(C, double, EXTEND_MAP_POSE_OUTLIER_THRESHOLD, 5.991)      \
    KEY(C, bool, EXTEND_MAP_POSE_LOSS_SCALE_DESC, false)          \
    KEY(C, bool, EXTEND_MAP_POSE_ADAPTIVE_SIGMA, false)           \
    KEY(C, bool, EXTEND_MAP_VERIFY_KLT_POINTS, false)             \
    KEY(C, int, EXTEND_MAP_MATCHING_THRESHOLD, 60)                \
    KEY(C, float, EXTEND_MAP_MATCHING_RATIO, 0.82f)               \
    KEY(C, int, EXTEND_MAP_MATCHING_RADIUS, 20)                   \
    KEY(C, bool, EXTEND_MAP_MATCHING_FIXED_RANGE, true)           \
    KEY(C, int, INSTANT_MATCHING_THRESHOLD, 60)                   \
    KEY(C, float, INSTANT_MATCHING_RATIO, 0.82f)                  \
    KEY(C, int, INSTANT_MATCHING_RADIUS, 16)                      \
    KEY(C, bool, INSTANT_MATCHING_FIXED_RANGE, false)             \
    KEY(C, bool, INSTANT_SELECT_VIEW_ANGLE_FILTER, false)         \
    KEY(C, bool, OBJECT_POSE_FILTER, true)                        \
    KEY(C, bool, CALC_TARGET_OFFSET, false)                       \
    KEY(C, int, KLT_MAX_ITERATIONS, 17)                           \
    KEY(C, float, KLT_EPSILON, 0.0463576f)                        \
    KEY(C, float, KLT_STEP_SIZE, 1.32305f)                        \
    KEY(C, float, KLT_MIN_EIG_EXP, -8.29387f)                     \
    KEY(C, int, KLT_RADIUS, 20)                                   \
    KEY(C, float, KLT_MIN_DET_EXP, -7.71895f)

namespace ostrel {

class SlamDescriptorTrackerConfiguration;
OSTREL_DECLARE_CONFIGURATION(SlamDescriptorTrackerConfiguration, OSTREL_SLAM_DESCRIPTOR_TRACKER_CONFIGURATION_KEYS);

// The numbers of the SLAM descriptor tracker. A plain value that each tracker builds once, in
// its own constructor, and keeps for its whole life.
class SlamDescriptorTrackerConfiguration : public Configurable<SlamDescriptorTrackerConfiguration, false> {
public:
    // Values for HD tracking; no configuration text reaches them.
    struct HDTracking {
        static constexpr int FIXED_MAP_POSE_LOSS_FUNC = 3;
        static constexpr bool OBJECT_POSE_FILTER = true;
        static constexpr bool CALC_TARGET_OFFSET = true;
    };

    // The effective values, then the HDTracking values when `hdTracking` is set.
    explicit SlamDescriptorTrackerConfiguration(bool hdTracking) noexcept;

    OSTREL_CONFIGURATION_MEMBERS(SlamDescriptorTrackerConfiguration, OSTREL_SLAM_DESCRIPTOR_TRACKER_CONFIGURATION_KEYS)
};

}  // namespace ostrel
