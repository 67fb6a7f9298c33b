#pragma once

#include "vision/config/configuration_class.h"

// Keys of the tracking-point manager: KEY(context, type, NAME, default).
#define OSTREL_TRACKING_POINT_MANAGER_KEYS(KEY, C) \
    KEY(C, double, RESPONSE_FACTOR, 0.0)           \
    KEY(C, double, TRACKING_COUNT_FACTOR, 0.65)    \
    KEY(C, double, CLOSE_TO_BOUNDARY_FACTOR, 0.05) \
    KEY(C, double, LEVEL_FACTOR, 0.0)              \
    KEY(C, double, DISTRIBUTION_FACTOR, 0.3)

namespace ostrel {

// The tracking-point manager of image tracking is itself the configured class: it derives from
// Configurable<TrackingPointManager, false>, so building one refreshes
// ConfigurationStore::Current<TrackingPointManager>, from which its tracking score reads the five
// weights. Its parameters are registered here, under "TrackingPointManager".
class TrackingPointManager;
OSTREL_DECLARE_CONFIGURATION(TrackingPointManager, OSTREL_TRACKING_POINT_MANAGER_KEYS);

}  // namespace ostrel
