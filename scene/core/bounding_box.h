#pragma once

#include <string>
#include <utility>

namespace norvaso::sdk_core {

// A named screen rectangle; its users fill it from a snap container id and the edges in the
// order right, top, left, bottom.
struct BoundingBox {
    BoundingBox(std::string name, float first, float second, float third, float fourth)
        : name(std::move(name)), values{first, second, third, fourth} {}

    std::string name;
    float values[4];
};

}  // namespace norvaso::sdk_core
