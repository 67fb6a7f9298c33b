#pragma once

#include <array>
#include <memory>
#include <string>

namespace norvaso::universal_sdk {

// The pose of a target the cloud recognised: a 3 x 4 matrix stored row by row, rotation at
// 0..2, 4..6 and 8..10, translation at 3, 7 and 11 (as the engine reads it when a dataset is
// set). Zeros until a text is read, and after a text that is refused: the engine takes an all
// zero pose for the identity.
class Pose {
public:
    static constexpr std::size_t kElementCount = 12;

    // How a text read.
    enum class Reading {
        Read,       // a JSON array of 12 numbers: the elements were written
        Refused,    // anything else but the next: nothing was written
        Malformed,  // an array of 12 elements of which one is not a number that fits a float:
                    // nothing was written
    };

    Pose() = default;
    // Reads `text` (see read).
    explicit Pose(const std::string& text);

    // Parses `text` as JSON (comments allowed) in any process locale; writes the elements
    // only when the root is an array of exactly 12 numbers (integers taken too) that fit a
    // float.
    Reading read(const std::string& text);

    // A copy on the heap, for the engine.
    std::unique_ptr<Pose> create_unique() const { return std::make_unique<Pose>(*this); }

    const float* get() const { return elements_.data(); }
    float operator[](std::size_t index) const { return elements_.at(index); }

private:
    std::array<float, kElementCount> elements_{};
};

}  // namespace norvaso::universal_sdk
