#include "vision/config/model_based_tracker_configuration.h"

namespace ostrel {

OSTREL_DEFINE_CONFIGURATION(ModelBasedTrackerConfiguration, OSTREL_MODEL_BASED_TRACKER_CONFIGURATION_KEYS);

ModelBasedTrackerConfiguration::ModelBasedTrackerConfiguration() noexcept {
    OSTREL_CONFIGURATION_COPY_CURRENT(ModelBasedTrackerConfiguration, OSTREL_MODEL_BASED_TRACKER_CONFIGURATION_KEYS)
}

}  // namespace ostrel
