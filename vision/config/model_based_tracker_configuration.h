#pragma once

#include "vision/config/configuration_class.h"

// Keys of ModelBasedTrackerConfiguration: KEY(context, type, NAME, default).
#define OSTREL_MODEL_BASED_TRACKER_CONFIGURATION_KEYS(KEY, C) \
    KEY(C, float, EDGE_TERM_WEIGHT, 40.0f)                    \
    KEY(C, float, EDGE_LAMBDA, 480.0f)                        \
    KEY(C, float, CHI_ADAPTIVE, 5.991f)                       \
    KEY(C, float, FEATURE_SIGMA_FIXED, 5.991f)                \
    KEY(C, float, EDGE_SIGMA_FIXED, 6.1f)                     \
    KEY(C, float, REFINE_SIGMA, 2.0f)                         \
    KEY(C, float, SLIDING_EDGE_DIST, 4.4477997f)              \
    KEY(C, int, KLT_MAX_ITERATIONS, 18)                       \
    KEY(C, float, KLT_EPSILON, 0.03445189f)                   \
    KEY(C, float, KLT_STEP_SIZE, 0.73061f)                    \
    KEY(C, float, KLT_MIN_EIG_EXP, -8.519534f)                \
    KEY(C, float, KLT_MIN_DET_EXP, -9.98927f)                 \
    KEY(C, float, KLT_VERI_THRES, 0.8f)                       \
    KEY(C, int, MATCHING_THRESHOLD, 80)                       \
    KEY(C, float, MATCHING_RATIO, 0.82f)                      \
    KEY(C, int, MATCHING_RADIUS, 8)                           \
    KEY(C, bool, MATCHING_FIXED_RANGE, true)                  \
    KEY(C, int, FEATURE_ONLY_POSE, 0)                         \
    KEY(C, float, MODEL_BASED_ABORT_STRICTNESS, 1.0f)         \
    KEY(C, float, MODEL_BASED_MAX_TRACKING_DISTANCE, -1.0f)

namespace ostrel {

class ModelBasedTrackerConfiguration;
OSTREL_DECLARE_CONFIGURATION(ModelBasedTrackerConfiguration, OSTREL_MODEL_BASED_TRACKER_CONFIGURATION_KEYS);

// The numbers of model-based object tracking. A plain value that each hybrid object tracker
// builds once, in its own constructor.
class ModelBasedTrackerConfiguration : public Configurable<ModelBasedTrackerConfiguration, false> {
public:
    ModelBasedTrackerConfiguration() noexcept;

    OSTREL_CONFIGURATION_MEMBERS(ModelBasedTrackerConfiguration, OSTREL_MODEL_BASED_TRACKER_CONFIGURATION_KEYS)
};

}  // namespace ostrel
