#include "vision/config/localizer_configuration.h"

namespace ostrel {

OSTREL_DEFINE_CONFIGURATION(LocalizerConfiguration, OSTREL_LOCALIZER_CONFIGURATION_KEYS);

LocalizerConfiguration::LocalizerConfiguration(bool lowPower) noexcept {
    OSTREL_CONFIGURATION_COPY_CURRENT(LocalizerConfiguration, OSTREL_LOCALIZER_CONFIGURATION_KEYS)
    if (lowPower) NUMBER_OF_COVISIBLE_KFS = LowPower::NUMBER_OF_COVISIBLE_KFS;
}

}  // namespace ostrel
