// Texture images of the MTL materials, decoded into the RGBA layers the mesh renderers draw.
#include <cstring>
#include <string>
#include <vector>

#include "sdk/foundation/free_image_users.h"
#include "vision/base/image.h"
#include "vision/objecttracking/mesh.h"
#include "vision/objecttracking/model_file_path.h"

namespace ostrel {

namespace {

// Holds the image library's initialisation for one decode, released on every path.
class FreeImageUse {
  public:
    FreeImageUse() { norvaso::common_code::InitializeFreeImageIfNeeded(); }
    ~FreeImageUse() { norvaso::common_code::DeInitialiseFreeImageIfNeeded(); }
    FreeImageUse(const FreeImageUse&) = delete;
    FreeImageUse& operator=(const FreeImageUse&) = delete;
};

void toRgba(const Image<unsigned char>& decoded, Layer<unsigned char>& rgba) {
    rgba.resize(decoded.width, decoded.height, nullptr, 0, FrameColorSpaceRGBA);
    const int channels = decoded.channels;
    for (int y = 0; y < decoded.height; ++y) {
        const unsigned char* in = decoded.ptr(0, y);
        unsigned char* out = rgba.ptr(0, y);
        for (int x = 0; x < decoded.width; ++x, in += channels, out += 4) {
            if (channels >= 3) {
                std::memcpy(out, in, 3);
                out[3] = channels == 4 ? in[3] : 255;
            } else {
                out[0] = out[1] = out[2] = in[0];
                out[3] = 255;
            }
        }
    }
}

}  // namespace

bool Mesh::openTextureImage(const std::string& path, Layer<unsigned char>& image) {
    // Only a regular file, opened without waiting: a model folder may hold anything.
    std::vector<unsigned char> bytes;
    if (!readRegularFile(path, bytes)) return false;
    Image<unsigned char> decoded;
    {
        FreeImageUse use;
        Image<unsigned char>::fromStream(bytes, decoded, false);
    }
    if (decoded.width >= 1 && decoded.height >= 1) toRgba(decoded, image);
    return image.width >= 1 && image.height >= 1;
}

}  // namespace ostrel
