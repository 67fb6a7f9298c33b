// Pictures a world names are downloaded bytes from anywhere. The input goes through the image
// loaders' decode step: a result holds exactly width x height x 4 bytes within the size bounds,
// a failure is one of the fixed texts and holds nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "scene/media/image_loader.h"
#include "sdk/foundation/free_image_users.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace norvaso::sdk_core;
    static const bool configured = [] {
        // Smaller bounds than the product's keep each run quick; the check is against them.
        setImageSizeLimits({4u * 1024 * 1024, 4096});
        return true;
    }();
    (void)configured;
    static const norvaso::common_code::FreeImageScope library;
    const DecodedImage image = decodeImageData(data, size);
    const ImageSizeLimits limits = imageSizeLimits();
    if (!image.error.empty()) {
        const std::string& e = image.error;
        const std::string tail = ") not supported";
        const bool fixed = e == image_errors::kUnableToOpenMemory || e == image_errors::kBitmapNull ||
                           (e.rfind("Format (", 0) == 0 && e.size() > 8 + tail.size() &&
                            e.compare(e.size() - tail.size(), tail.size(), tail) == 0) ||
                           e.rfind("Image too large (", 0) == 0;
        if (!fixed || !image.pixels.empty()) std::abort();
        return 0;
    }
    const uint64_t pixels = uint64_t{image.width} * image.height;
    if (image.width == 0 || image.height == 0 || pixels > limits.maxPixels ||
        image.width > limits.maxSide || image.height > limits.maxSide ||
        image.pixels.size() != pixels * 4) {
        std::abort();
    }
    return 0;
}
