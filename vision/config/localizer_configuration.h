#pragma once

#include "vision/config/configuration_class.h"

// Keys of LocalizerConfiguration: KEY(context, type, NAME, default).
#define OSTREL_LOCALIZER_CONFIGURATION_KEYS(KEY, C)    \
    KEY(C, double, RATIO_MATCHING_FOREST, 0.7)         \
    KEY(C, int, THRESHOLD_MATCHING_FOREST, 60)         \
    KEY(C, int, NUMBER_OF_COVISIBLE_KFS, 5)            \
    KEY(C, double, RATIO_MATCHING_HISTOGRAM, 0.9)      \
    KEY(C, int, THRESHOLD_MATCHING_HISTOGRAM, 80)      \
    KEY(C, int, MIN_MATCHES_POSE, 15)                  \
    KEY(C, int, MIN_INLIERS_POSE_FIRST_PASS, 15)       \
    KEY(C, int, MIN_INLIERS_POSE_SECOND_PASS, 10)      \
    KEY(C, int, POSE_LOSS_FUNC, 2)                     \
    KEY(C, double, POSE_LOSS_SIGMA, 1.0)               \
    KEY(C, double, POSE_OUTLIER_THRESHOLD, 4.0)        \
    KEY(C, int, HALF_WINDOW_SIZE_CROP, 20)

namespace ostrel {

class LocalizerConfiguration;
OSTREL_DECLARE_CONFIGURATION(LocalizerConfiguration, OSTREL_LOCALIZER_CONFIGURATION_KEYS);

// The numbers of the localizer that finds the camera pose against a stored map. A plain value:
// the localizer keeps a copy and builds a new one when its power mode changes.
class LocalizerConfiguration : public Configurable<LocalizerConfiguration, false> {
public:
    // The value for low-power operation; no configuration text reaches it.
    struct LowPower {
        static constexpr int NUMBER_OF_COVISIBLE_KFS = 5;
    };

    // The effective values, then the LowPower value when `lowPower` is set.
    explicit LocalizerConfiguration(bool lowPower) noexcept;

    OSTREL_CONFIGURATION_MEMBERS(LocalizerConfiguration, OSTREL_LOCALIZER_CONFIGURATION_KEYS)
};

}  // namespace ostrel
