#pragma once

#include <cstdint>
#include <vector>

#include "vision/base/image.h"

namespace ostrel {

// A chain of images, level 0 first. Levels are shallow copies: a level and the images it was
// made from may share pixels.
template <typename LayerType>
class LayerPyramid {
public:
    LayerPyramid() = default;
    virtual ~LayerPyramid() = default;
    LayerPyramid(const LayerPyramid&) = default;
    LayerPyramid& operator=(const LayerPyramid&) = default;

    // Appends a shallow copy of `image`.
    void addLayer(const LayerType& image) { levels.push_back(image); }

    std::int32_t width = 0;         // of level 0
    std::int32_t height = 0;        // of level 0
    std::int32_t inverseScale = 0;  // 1 / level scale factor, truncated (2 for halving)
    std::int32_t levelCount = 0;    // requested at the last build
    std::vector<LayerType> levels;
};

// 8-bit greyscale images, each half the size of the one before (integer halves), made by the
// 2 x 2 averaging of ir_subsample2x. Only the halving scale 0.5 exists.
class ImagePyramid : public LayerPyramid<Image<unsigned char>> {
public:
    ImagePyramid() = default;
    ~ImagePyramid() override = default;

    // Replaces every level: level 0 is a copy of the source's first byte per pixel (colour
    // space 3), level i the halving of level i - 1, blurred with a 3 x 3 kernel when `blur` is
    // true. `levels` below 1 still makes level 0. A scale other than 0.5 is misuse
    // (std::invalid_argument) and leaves the pyramid as it was.
    void buildPyramid(const BaseLayer<unsigned char>& source, float scale, int levels, bool blur);

    // Refreshes levels 0 .. levels - 1 in place from a new source of the built size, without
    // blur; `scale` is not used. A pyramid not built with at least `levels` levels from a
    // 1-channel source of this size is rebuilt (halving, no blur) instead.
    void updatePyramid(const BaseLayer<unsigned char>& source, float scale, int levels);

    // Makes `destination` hold copies of this pyramid's levels (its own pixels when its level
    // count differs; otherwise its level buffers are reused). A pyramid without levels copies
    // nothing.
    void copyTo(ImagePyramid& destination) const;
};

}  // namespace ostrel
