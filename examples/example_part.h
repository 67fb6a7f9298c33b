#pragma once

// What each part of the example hands back to its main: whether the part showed what it is
// meant to show, and one line saying what it measured.

#include <string>

namespace example {

struct PartResult {
    bool passed = false;
    std::string summary;
};

}  // namespace example
