#include "vision/config/tracking_point_manager_parameters.h"

namespace ostrel {

OSTREL_DEFINE_CONFIGURATION(TrackingPointManager, OSTREL_TRACKING_POINT_MANAGER_KEYS);

}  // namespace ostrel
