#pragma once

#include <cstdint>
#include <string>

namespace ostrel {

// The target name of an image path: the text after the last '/' (all of it when there is none),
// cut at its last '.' when it holds one. "images/poster.final.jpg" gives "poster.final"; a file
// name whose only '.' is its first character gives an empty name.
std::string targetNameFromPath(const std::string& path);

// The size a target image of width x height is trained on: the longer side becomes 640 (HE) or
// 320 (plain), except for images more than twice as long as wide (or the reverse), whose shorter
// side becomes 400. Integer arithmetic truncates toward zero. Both sides must be positive.
struct TrainingSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};
TrainingSize trainingSize(int width, int height, bool highEfficiency);

}  // namespace ostrel
