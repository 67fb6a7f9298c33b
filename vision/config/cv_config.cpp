#include "vision/config/cv_config.h"

#include <cmath>

namespace ostrel {

OSTREL_DEFINE_CONFIGURATION(CVConfig, OSTREL_CV_CONFIG_KEYS);

CVConfig::CVConfig() noexcept { OSTREL_CONFIGURATION_COPY_CURRENT(CVConfig, OSTREL_CV_CONFIG_KEYS) }

unsigned int maskingScaleExponent(int frameWidth) noexcept {
    if (frameWidth <= 640) return 0;
    const float exponent = std::ceil(std::log(static_cast<float>(frameWidth) / 640.0f) / 0.6931472f);
    return exponent > 0.0f ? static_cast<unsigned int>(exponent) : 0u;
}

}  // namespace ostrel
