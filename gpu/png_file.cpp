#include "gpu/png_file.h"

#include <png.h>

#include <cstdint>
#include <cstring>

#include "gpu/gpu_error.h"

namespace norvaso::gpu {

sdk::CallStatus writePng(const RgbaImage& image, const std::string& path) {
    // libpng takes the row stride as a 32-bit signed value.
    if (image.width < 1 || image.height < 1 || image.width > INT32_MAX / 4 ||
        image.pixels.size() != image.rowBytes() * static_cast<std::size_t>(image.height)) {
        return {false,
                gpuError(GpuErrorCode::PngWrite,
                         "PNG '" + path + "' not written: the image of " +
                             std::to_string(image.width) + "x" + std::to_string(image.height) +
                             " holds " + std::to_string(image.pixels.size()) + " bytes")};
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGBA;
    const bool written =
        png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(),
                                static_cast<png_int_32>(image.rowBytes()), nullptr) != 0;
    const std::string reason = png.message;
    png_image_free(&png);
    if (!written) {
        return {false,
                gpuError(GpuErrorCode::PngWrite, "PNG '" + path + "' not written: " + reason)};
    }
    return sdk::CallStatus::Success();
}

}  // namespace norvaso::gpu
