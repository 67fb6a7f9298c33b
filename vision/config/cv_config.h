#pragma once

#include "vision/config/configuration_class.h"

// Keys of CVConfig: KEY(context, type, NAME, default).
#define OSTREL_CV_CONFIG_KEYS(KEY, C) \
    KEY(C, unsigned int, MASKING_SCALE_EXP, 0u)

namespace ostrel {

class CVConfig;
OSTREL_DECLARE_CONFIGURATION(CVConfig, OSTREL_CV_CONFIG_KEYS);

// The scale of the engine's tracking mask: frame coordinates are shifted right by
// MASKING_SCALE_EXP before they are drawn into it or looked up in it. Besides configuration
// texts, the engine service sets the parameter itself when it initialises (setOverride with
// maskingScaleExponent of its frame width). Built per use; allocates nothing.
class CVConfig : public Configurable<CVConfig, false> {
public:
    CVConfig() noexcept;

    OSTREL_CONFIGURATION_MEMBERS(CVConfig, OSTREL_CV_CONFIG_KEYS)
};

// The smallest exponent that brings a frame `frameWidth` pixels wide down to 640 pixels or less:
// max(0, ceil(ln(width / 640) / 0.6931472)) in single precision. 0 for widths up to 640 (and for
// widths that are not positive).
unsigned int maskingScaleExponent(int frameWidth) noexcept;

}  // namespace ostrel
