#pragma once

#include <ctime>
#include <functional>

namespace norvaso::universal_sdk {

// Whole seconds since the epoch. The resource manager and its cache read the time only through
// one of these, so ages and block times can be tested without waiting.
using SecondsClock = std::function<long()>;

inline long systemSeconds() { return static_cast<long>(std::time(nullptr)); }

}  // namespace norvaso::universal_sdk
