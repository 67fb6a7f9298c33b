#include "vision/config/travimo_configuration.h"

namespace ostrel {

OSTREL_DEFINE_CONFIGURATION(TravimoConfiguration, OSTREL_TRAVIMO_CONFIGURATION_KEYS);

TravimoConfiguration::TravimoConfiguration() noexcept {
    OSTREL_CONFIGURATION_COPY_CURRENT(TravimoConfiguration, OSTREL_TRAVIMO_CONFIGURATION_KEYS)
}

}  // namespace ostrel
