// Hostile bytes read as a stored 8-bit image (its "JPG" member) through the binary stream, by
// template and by events; a load may leave the image as it was or replace it, but the image must
// stay well formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "sdk/foundation/free_image_users.h"
#include "vision/base/binary_input_stream.h"
#include "vision/base/image.h"

namespace {

struct Library {
    Library() { norvaso::common_code::InitializeFreeImageIfNeeded(); }
    ~Library() { norvaso::common_code::DeInitialiseFreeImageIfNeeded(); }
};

void check(const ostrel::Image<unsigned char>& image) {
    if (image.stride != image.width || image.channels != ostrel::channelsOf(image.colorSpace) ||
        image.data != image.buffer.get() || image.width < 0 || image.height < 0)
        std::abort();
    const std::size_t size = static_cast<std::size_t>(image.width) * image.height * image.channels;
    volatile unsigned char sink = 0;
    for (std::size_t i = 0; i < size; i += 61) sink = sink + image.data[i];
    if (size > 0) sink = sink + image.data[size - 1];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Library library;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    ostrel::Image<unsigned char> byTemplate(3, 2, nullptr, ostrel::FrameColorSpaceRGB), byEvents = byTemplate;
    {
        std::istringstream in(bytes);
        ostrel::BinaryInputStream stream(in);
        stream >> byTemplate;
    }
    {
        std::istringstream in(bytes);
        ostrel::BinaryInputStream stream(in);
        byEvents << stream;
    }
    check(byTemplate);
    check(byEvents);
    return 0;
}
