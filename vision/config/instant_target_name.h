#pragma once

#include <string>

namespace ostrel {

// The name of the instant-tracking target, given to the targets of instant tracking and compared
// with target names when the engine reports its state. Internal linkage: every file that
// includes this header has its own copy, initialised before that file's own statics that follow
// the include.
const std::string INSTANT_TARGET_NAME = "instant";

}  // namespace ostrel
