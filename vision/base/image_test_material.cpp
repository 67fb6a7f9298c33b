#include "vision/base/image_test_material.h"

#include <png.h>

#include <vector>

#include "testsupport/material.h"

namespace ostrel::testing {

std::optional<Image<unsigned char>> skimagePng(const std::string& name, bool grey) {
    const auto path = norvaso::testing::skimageImage(name);
    if (!path) return std::nullopt;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path->c_str())) return std::nullopt;
    image.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return Image<unsigned char>(static_cast<int>(image.width), static_cast<int>(image.height),
                                pixels.data(), grey ? FrameColorSpaceGreyscale : FrameColorSpaceRGB);
}

}  // namespace ostrel::testing
