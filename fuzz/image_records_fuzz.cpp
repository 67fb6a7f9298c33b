// Hostile bytes read as stored image layers, pyramid levels and interest points, by template and
// by events. A read may leave a record unchanged or load it, but a layer must always keep its
// invariants.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/layer_fuzzing.h"
#include "vision/base/free_image_test_user.h"
#include "vision/base/interest_point.h"
#include "vision/base/level.h"

namespace {

using norvaso::fuzzing::checkLayer;
using norvaso::fuzzing::readBothWays;

template <typename T>
void readLayers(const std::string& bytes) {
    ostrel::Layer<T> byTemplate(2, 2, nullptr, ostrel::FrameColorSpaceRGB), byEvents = byTemplate;
    readBothWays(bytes, byTemplate, byEvents);
    checkLayer(byTemplate);
    checkLayer(byEvents);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A level's image is stored JPEG-encoded.
    static const ostrel::testing::FreeImageUser library;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    readLayers<unsigned char>(bytes);
    readLayers<bool>(bytes);
    readLayers<TooN::Vector<3, float>>(bytes);
    ostrel::InterestPoint byTemplate, byEvents;
    readBothWays(bytes, byTemplate, byEvents);
    ostrel::Level levelByTemplate, levelByEvents;
    readBothWays(bytes, levelByTemplate, levelByEvents);
    checkLayer(levelByTemplate.im);
    checkLayer(levelByEvents.im);
    return 0;
}
