#pragma once

#include <TooN/TooN.h>

#include <vector>

#include "sdk/foundation/managed_camera_frame.h"
#include "vision/base/image.h"

namespace ostrel {

// The border between the SDK's camera frames and the vision engine's images, and the
// rasterising of masks.
class FrameProcessor {
public:
    // The frame's grey picture: the luma plane of the YUV layouts, the integer grey weights of
    // RGB and RGBA. A plane's row stride of 0 or less means packed rows; a larger one skips the
    // bytes between rows. No planes, a plane too short for the frame's size, or a size below
    // 1 x 1 gives an empty image (0 x 0, colour space 3). The caller holds a request on the frame.
    static Image<unsigned char> extractGreyscaleImageFromSDKFrame(norvaso::sdk::ManagedCameraFrame& frame);

    // The frame as RGB (colour space 1) for NV21 (two planes, or one plane whose chroma follows
    // the luma rows), three-plane YUV 4:2:0 (chroma samples two bytes apart) and RGB frames;
    // other layouts, missing or short planes give an empty image. Strides as above.
    static Image<unsigned char> extractColorImageFromSDKFrame(norvaso::sdk::ManagedCameraFrame& frame);

    // Sets the pixels inside a convex polygon (pixel coordinates, truncated) to `value`, row by
    // row from the top vertex to the bottom one; each row runs from the left chain's x up to
    // but not including the right chain's. Fewer than 2 vertices, all on one row, or a
    // coordinate that is not a number draw nothing; pixels outside the layer are skipped.
    template <typename T>
    static void drawFilledConvexPolygon(BaseLayer<T>& layer, const std::vector<TooN::Vector<2, float>>& vertices,
                                        T value);

    // Sets a size x size square of bytes from (x - size / 2, y - size / 2) to `value`, moved
    // inside the layer at the top and left and cut off one short of its last row and column.
    // A point outside the layer, or a square with nothing left, draws nothing.
    static void drawPoint(BaseLayer<unsigned char>& layer, int x, int y, unsigned char value, int size);
};

}  // namespace ostrel
