#pragma once

#include "sdk/foundation/managed_camera_frame.h"

struct FIBITMAP;
struct FIMEMORY;

namespace norvaso::common_code {

// Encodes a kept camera frame as JPEG bytes in memory, scaled to a requested size (what cloud
// recognition uploads). A converter serves one frame: make a new one for the next. While it
// lives it counts as a user of the image library.
//
// Both conversions read the frame's requested planes (ManagedCameraFrame::getRequestedData)
// and throw std::out_of_range when the frame holds fewer planes than they need. A frame whose
// sizes are not positive, whose plane is shorter than its size and row stride need, or that
// the image library fails on gives a null result and a size of 0.
class CameraFrameConverter {
public:
    CameraFrameConverter();
    virtual ~CameraFrameConverter();
    CameraFrameConverter(const CameraFrameConverter&) = delete;
    CameraFrameConverter& operator=(const CameraFrameConverter&) = delete;

    // The first plane as an upright width x height JPEG at the library's default quality:
    // greyscale from the luma plane of YUV frames, colour from RGB and RGBA frames (alpha is
    // dropped). `size` receives the byte count. The bytes belong to this converter and stay
    // valid until it is destroyed or converts again.
    unsigned char* convertToJPEGData(sdk::ManagedCameraFrame& frame, long& size, int height,
                                     int width);

    // The colour form of a YUV 4:2:0 frame: two planes hold NV21 (interleaved V, U pairs),
    // three or more hold separate U and V planes. Each chroma plane is read with its own row
    // and pixel stride.
    unsigned char* convertYUVToRGBJPEGData(sdk::ManagedCameraFrame& frame, long& size,
                                           int height, int width);

private:
    // Scales the upright bitmap and writes it as JPEG into the stream.
    unsigned char* encode(FIBITMAP* bitmap, long& size, int height, int width);
    // Writes the upright, already scaled bitmap as JPEG into the stream.
    unsigned char* save(FIBITMAP* scaled, long& size);

    FIMEMORY* stream_;
};

}  // namespace norvaso::common_code
