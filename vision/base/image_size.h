#pragma once

#include <cstdint>

namespace ostrel {

// A width and a height in pixels, passed by value.
struct Size {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

}  // namespace ostrel
