// Hostile bytes read as a stored 8-bit image (its "JPG" member) through the binary stream, by
// template and by events; a load may leave the image as it was or replace it, but the image must
// stay well formed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/layer_fuzzing.h"
#include "vision/base/free_image_test_user.h"
#include "vision/base/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ostrel::testing::FreeImageUser library;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    ostrel::Image<unsigned char> byTemplate(3, 2, nullptr, ostrel::FrameColorSpaceRGB), byEvents = byTemplate;
    norvaso::fuzzing::readBothWays(bytes, byTemplate, byEvents);
    norvaso::fuzzing::checkLayer(byTemplate);
    norvaso::fuzzing::checkLayer(byEvents);
    return 0;
}
