// Hostile bytes decoded as an image from memory (colour and greyscale) and from a file; what
// decodes must be a well-formed image whose every pixel can be read, converted and encoded.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/layer_fuzzing.h"
#include "vision/base/free_image_test_user.h"
#include "vision/base/image.h"

namespace {

void use(const ostrel::Image<unsigned char>& image) {
    norvaso::fuzzing::checkLayer(image);
    // Small results go on through the conversions and the encoder.
    const std::size_t size = static_cast<std::size_t>(image.width) * image.height * image.channels;
    if (size > 0 && size <= 64 * 1024) {
        ostrel::Image<unsigned char> grey;
        ostrel::Image<unsigned char>::convertToGreyscale(image, grey);
        std::vector<unsigned char> jpeg;
        ostrel::Image<unsigned char>::toStream(jpeg, image);
        if (jpeg.empty()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ostrel::testing::FreeImageUser library;
    const std::vector<unsigned char> bytes(data, data + size);
    for (const bool greyscale : {false, true}) {
        ostrel::Image<unsigned char> image(2, 2, nullptr, ostrel::FrameColorSpaceRGB);
        ostrel::Image<unsigned char>::fromStream(bytes, image, greyscale);
        use(image);
    }
    static const std::string path = "/tmp/norvaso_image_decoding_fuzz_" + std::to_string(::getpid()) + ".png";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    ostrel::Image<unsigned char> image;
    ostrel::Image<unsigned char>::loadFromFile(path, image);
    // Nothing of a run stays behind in the temporary folder.
    std::remove(path.c_str());
    use(image);
    return 0;
}
