#pragma once

#include <memory>
#include <vector>

#include "vision/compute/engine/kernel_signatures.h"
#include "vision/compute/engine/scratch_buffer.h"

namespace ostrel {
template <typename T>
class Image;
}  // namespace ostrel

namespace cmp {

// The pixels of one pyramid level during a feature extraction: for level 0 the base image's own
// pixels, for the others a scratch buffer of the level's size (packed rows).
struct PyramidBuffer {
    std::shared_ptr<Buffer<unsigned char>> storage;  // empty for level 0
    const unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
};

// Builds the pyramid a vector of levels describes from a grey base image (one byte per pixel,
// packed rows) and returns its buffers, level 0 first. Level 0 gets scale factors (1, 1) and,
// when its image is empty or of another size than the base, a grey copy of the base. Each level
// i >= 1 is made by its `subSampling`:
//   Half, after a level that is not TwoThirds (or at level 1): half of level i - 1;
//   Half, after a TwoThirds level (from level 2 on): half of level i - 2;
//   any other value: two thirds, (w / 3) * 2 by (h / 3) * 2, of level i - 1;
// gets scale factors (base width / its width, base height / its height) divided in double and
// stored as float, and a grey copy of its pixels as its image. No levels: nothing happens.
std::vector<PyramidBuffer> preparePyramid(const GreyLayer& image, std::vector<ostrel::Level>& levels);

// Makes `image` a grey copy of `width` x `height` packed pixels; nothing happens when it already
// shows exactly those pixels.
void copyPixelsInto(ostrel::Image<unsigned char>& image, const unsigned char* pixels, int width, int height);

// Engine implementation: the pyramid's images and scale factors stay in the levels. False
// without levels.
bool preparePyramid_CPU(const GreyLayer& image, std::vector<ostrel::Level>& levels);

}  // namespace cmp
