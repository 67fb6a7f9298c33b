#pragma once

#include "vision/base/image.h"
#include "vision/compute/engine/kernel_signatures.h"

namespace ostrel {

// The compute engine's exact-ratio reductions that scaleImage uses; each says whether it ran.
struct ScalingKernels {
    bool (*quarter)(const cmp::GreyLayer& source, cmp::GreyLayer& destination);
    bool (*twoThirds)(const cmp::GreyLayer& source, cmp::GreyLayer& destination);
};

// The compute engine's kernels.
const ScalingKernels& engineScalingKernels();

// Scales `source` to width x height into `destination`, which may be the source itself or share
// its pixels:
//   - the same size is copied, keeping the colour space;
//   - 1-channel sources at exactly 1/2, 1/3, 1/4 or 2/3 of their size in both directions go
//     through the 2 x 2 and 3 x 3 subsampling primitives and the engine's 1/4 and 2/3 kernels;
//   - everything else (colour sources, other ratios, and a kernel that did not run) is
//     rescaled bilinearly by the image library, keeping the channels.
// The image library's initialisation must be held (see Image<unsigned char>).
void scaleImage(const Image<unsigned char>& source, Image<unsigned char>& destination, int width, int height);
void scaleImage(const Image<unsigned char>& source, Image<unsigned char>& destination, int width, int height,
                const ScalingKernels& kernels);

}  // namespace ostrel
