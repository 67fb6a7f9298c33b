#pragma once

#include <cmath>
#include <limits>

#include <json/value.h>

#include "scene/core/request_arguments.h"

namespace norvaso::sdk_core {

// A float argument of a geo request: a number that a float cannot hold (1e40) gives the
// fallback instead of an infinite offset or radius.
inline float readGeoFloat(const Json::Value& request, const char* key, float fallback = 0.0f) {
    const double value = readDouble(request, key, fallback);
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) {
        return fallback;
    }
    return static_cast<float>(value);
}

}  // namespace norvaso::sdk_core
