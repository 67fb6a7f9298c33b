#pragma once

// A camera picture with outlines drawn over it, written as a colour PNG: how the example shows
// what the trackers reported (and, where the material knows it, the truth beside it).

#include <array>
#include <filesystem>
#include <vector>

#include "examples/example_material.h"

namespace example {

struct Colour {
    unsigned char r, g, b;
};
constexpr Colour kTruthColour{0, 220, 0};
constexpr Colour kTrackedColour{255, 40, 40};
constexpr Colour kPlaneColour{40, 120, 255};

class AnnotatedFrame {
public:
    explicit AnnotatedFrame(const Picture& picture);

    // A line three pixels wide; what falls outside the frame is left out.
    void line(std::array<float, 2> from, std::array<float, 2> to, Colour colour);
    // The closed polygon through `points`.
    void outline(const std::vector<std::array<float, 2>>& points, Colour colour);
    // false when the file could not be written.
    bool save(const std::filesystem::path& png) const;

private:
    std::vector<unsigned char> rgb_;
};

}  // namespace example
