#pragma once

#include "vision/base/image.h"
#include "vision/base/layer.h"

namespace ostrel {

// A tightly packed copy of the layer's rows in `destination`, resized to the layer.
void copyPacked(const BaseLayer<unsigned char>& source, Image<unsigned char>& destination);

// The layer as an image for the operations that take only packed images: the layer itself when
// it is one, a view of its pixels in `view` when its rows are packed, else a packed copy in
// `scratch`. The view borrows the pixels, so it must not outlive the layer; it is only read.
const Image<unsigned char>& packedImage(const BaseLayer<unsigned char>& layer, Image<unsigned char>& view,
                                        Image<unsigned char>& scratch);

}  // namespace ostrel
