#pragma once

#include "vision/base/image.h"

namespace ostrel {

// A smoothed map of the pixels of a 1-channel image that no neighbour outshines: the image is
// first reduced by 4, 3 or 2 when it is larger than 1920 x 1080, 1280 x 960 or 640 x 480 in both
// directions; a pixel c of that working image (not on its border) is marked 255 when c + T is at
// most 254 and all eight neighbours are below c + T, where the margin T grows from 3 to 20 with
// the variance of the image's Laplacian (v): (int)(v * 17 / 300 + 3) below 300, else 20. The
// marks are smoothed with the engine's 5 x 5 Gaussian into `destination` (the working size,
// colour space 3), which may be the source itself.
void removeColor(const Image<unsigned char>& source, Image<unsigned char>& destination);

}  // namespace ostrel
