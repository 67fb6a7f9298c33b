#include "vision/config/configuration_parameter.h"

namespace ostrel {

std::mutex& configurationWriteMutex() {
    // Constant-initialised: usable from any static initialiser.
    static std::mutex mutex;
    return mutex;
}

}  // namespace ostrel
