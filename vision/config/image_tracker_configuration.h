#pragma once

#include "vision/config/configuration_class.h"

// Keys of ImageTrackerConfiguration: KEY(context, type, NAME, default).
#define OSTREL_IMAGE_TRACKER_CONFIGURATION_KEYS(KEY, C) \
    KEY(C, bool, USE_DYNAMIC_CONFIG, false)             \
    KEY(C, int, COARSEPOINTS, 40)                       \
    KEY(C, int, COARSERADIUS, 5)                        \
    KEY(C, int, COARSE_MIN_INLIERS, 8)                  \
    KEY(C, float, COARSE_MAX_REPR_ERROR, 1.5f)          \
    KEY(C, int, FINEPOINTS, 90)                         \
    KEY(C, int, FINERADIUS, 5)                          \
    KEY(C, int, FINE_MIN_INLIERS, 6)                    \
    KEY(C, float, FINE_INLIER_RATIO, 0.4f)              \
    KEY(C, int, MAX_NUM_PATCHES, 256)                   \
    KEY(C, int, PATCH_SIZE_COARSE, 8)                   \
    KEY(C, int, PATCH_SIZE_FINE, 8)                     \
    KEY(C, int, MIN_INLIERS, 6)                         \
    KEY(C, int, MAX_TRACKING_COUNT, 40)                 \
    KEY(C, int, POSE_LOSS_FUNC_2D, 3)                   \
    KEY(C, int, POSE_ESTIMATOR_2D, 0)                   \
    KEY(C, double, POSE_LOSS_SIGMA_2D, 1.4826)          \
    KEY(C, double, POSE_OUTLIER_THRESHOLD_2D, 1.4826)   \
    KEY(C, int, POSE_ITERATIONS_2D, 10)                 \
    KEY(C, int, NUM_INIT_POINTS, 256)                   \
    KEY(C, int, INIT_POSE_ITERATIONS, 50)               \
    KEY(C, float, INIT_POSE_REPR_ERROR, 3.0f)           \
    KEY(C, double, INIT_POSE_SIGMA, 1.4826)             \
    KEY(C, double, NCC_THRESHOLD_COARSE, 0.75)          \
    KEY(C, double, NCC_THRESHOLD_FINE, 0.85)            \
    KEY(C, bool, WHITE_AS_TRANSPARENT, true)            \
    KEY(C, bool, CALC_SECOND_POSE, true)                \
    KEY(C, bool, TARGET_POS_OFFSET_CALC, true)          \
    KEY(C, unsigned int, MATCHING_ALGO_COARSE, 1u)      \
    KEY(C, unsigned int, MATCHING_ALGO_FINE, 3u)

namespace ostrel {

class ImageTrackerConfiguration;
OSTREL_DECLARE_CONFIGURATION(ImageTrackerConfiguration, OSTREL_IMAGE_TRACKER_CONFIGURATION_KEYS);

// The numbers of the patch tracker that follows a recognised image target. A plain value: the
// tracker keeps a copy and builds a new one when its power mode changes.
//
// Sizes and counts are taken as a configuration text gives them (also negative ones, or point
// counts above MAX_NUM_PATCHES); the tracker bounds them where they size or index its buffers.
class ImageTrackerConfiguration : public Configurable<ImageTrackerConfiguration, false> {
public:
    // Values for low-power operation; no configuration text reaches them.
    struct LowPower {
        static constexpr int COARSEPOINTS = 35;
        static constexpr int COARSERADIUS = 5;
        static constexpr int FINEPOINTS = 53;
        static constexpr int FINERADIUS = 5;
        static constexpr int NUM_INIT_POINTS = 128;
    };
    // Values for cylinder targets; no configuration text reaches them.
    struct Cylinder {
        static constexpr int FINEPOINTS = 150;
        static constexpr int POSE_ESTIMATOR_2D = 1;
        static constexpr double POSE_LOSS_SIGMA_2D = 2.24;
        static constexpr double POSE_OUTLIER_THRESHOLD_2D = 5.991;
        static constexpr int POSE_ITERATIONS_2D = 30;
        static constexpr unsigned int MATCHING_ALGO_COARSE = 1;
        static constexpr unsigned int MATCHING_ALGO_FINE = 1;
    };

    // The effective values, then the Cylinder values when `cylinder` is set, then the LowPower
    // values when `lowPower` is set (so with both, FINEPOINTS is LowPower's). Allocates nothing.
    ImageTrackerConfiguration(bool lowPower, bool cylinder) noexcept;

    OSTREL_CONFIGURATION_MEMBERS(ImageTrackerConfiguration, OSTREL_IMAGE_TRACKER_CONFIGURATION_KEYS)
};

}  // namespace ostrel
