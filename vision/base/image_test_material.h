#pragma once

#include <optional>
#include <string>

#include "vision/base/image.h"

namespace ostrel::testing {

// A PNG of python3-skimage's data folder decoded as RGB (colour space 1) or greyscale (3), or
// nothing when the package or the file is missing. For tests and benchmarks only.
std::optional<Image<unsigned char>> skimagePng(const std::string& name, bool grey);

}  // namespace ostrel::testing
