#pragma once

#include "vision/config/configuration_class.h"

// Keys of TravimoConfiguration: KEY(context, type, NAME, default).
#define OSTREL_TRAVIMO_CONFIGURATION_KEYS(KEY, C)                \
    KEY(C, int, INITIALIZED_BA_LOSS_FUNC, 2)                     \
    KEY(C, double, INITIALIZED_BA_LOSS_SIGMA, 9.0)               \
    KEY(C, double, INITIALIZED_BA_OUTLIER_THRESHOLD, 5.991)      \
    KEY(C, int, UNINITIALIZED_BA_LOSS_FUNC, 2)                   \
    KEY(C, double, UNINITIALIZED_BA_LOSS_SIGMA, 2.44)            \
    KEY(C, double, UNINITIALIZED_BA_OUTLIER_THRESHOLD, 2.44)     \
    KEY(C, int, MEAS_MATCHING_RANGE, 16)                         \
    KEY(C, int, MEAS_MATCHING_THRESHOLD, 60)                     \
    KEY(C, float, MEAS_MATCHING_RATIO, 0.82f)                    \
    KEY(C, bool, MEAS_MATCHING_FIXED, true)                      \
    KEY(C, double, MAPPING_AVOID_POINTS_RADIUS, 5.3333333333)    \
    KEY(C, double, MAPPING_MIN_BASELINE_RATIO, 0.02)             \
    KEY(C, double, MAPPING_CHECK_KF_MIN_BASELINE_RATIO, 0.07)    \
    KEY(C, double, MAPPING_ROTPT_DECISION_BASELINE_DIST, 0.05)   \
    KEY(C, double, MAPPING_ROTPT_DECISION_PARALLAX, 5.0)         \
    KEY(C, int, MAPPING_MATCHING_THRESHOLD, 60)                  \
    KEY(C, float, MAPPING_MATCHING_RATIO, 0.8f)                  \
    KEY(C, double, MAPPING_TRIANG_REPROJ_THRESHOLD, 36.0)        \
    KEY(C, double, JACOBIAN_THRESHOLD_ROTPT, 4.55091)            \
    KEY(C, double, JACOBIAN_THRESHOLD_INITPT, 7.38456)           \
    KEY(C, double, JACOBIAN_ROBUSTNESS_FACTOR_INITIALIZED, 0.95) \
    KEY(C, double, JACOBIAN_POSE_INFO_ROTPT_EXP, -2.0)           \
    KEY(C, double, JACOBIAN_POINT_INFO_ROTPT_EXP, -8.0)          \
    KEY(C, double, JACOBIAN_POSE_INFO_INITPT_EXP, -7.3979400087) \
    KEY(C, double, JACOBIAN_POINT_INFO_INITPT_EXP, -8.0)

namespace ostrel {

class TravimoConfiguration;
OSTREL_DECLARE_CONFIGURATION(TravimoConfiguration, OSTREL_TRAVIMO_CONFIGURATION_KEYS);

// The numbers of the main SLAM mapper. A plain value that each mapper builds once, in its own
// constructor.
class TravimoConfiguration : public Configurable<TravimoConfiguration, false> {
public:
    TravimoConfiguration() noexcept;

    OSTREL_CONFIGURATION_MEMBERS(TravimoConfiguration, OSTREL_TRAVIMO_CONFIGURATION_KEYS)
};

}  // namespace ostrel
