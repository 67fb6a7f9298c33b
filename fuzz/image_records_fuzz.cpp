// Hostile bytes read as stored image layers, pyramid levels and interest points, by template and
// by events. A read may leave a record unchanged or load it, but a layer must always keep its
// invariants.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "vision/base/binary_input_stream.h"
#include "vision/base/interest_point.h"
#include "vision/base/layer.h"
#include "vision/base/level.h"

namespace {

template <typename T>
void checkInvariants(const ostrel::Layer<T>& layer) {
    if (layer.stride != layer.width || layer.channels != ostrel::channelsOf(layer.colorSpace) ||
        layer.data != layer.buffer.get() || layer.width < 0 || layer.height < 0)
        std::abort();
    // Touch every element so that a buffer smaller than the layer shows.
    volatile unsigned char sink = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(layer.data);
    const std::size_t size = static_cast<std::size_t>(layer.width) * layer.height * layer.channels * sizeof(T);
    for (std::size_t i = 0; i < size; i += 64) sink = sink + bytes[i];
    if (size > 0) sink = sink + bytes[size - 1];
}

template <typename Record>
void readBothWays(const std::string& bytes, Record& byTemplate, Record& byEvents) {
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
}

template <typename T>
void readLayers(const std::string& bytes) {
    ostrel::Layer<T> byTemplate(2, 2, nullptr, ostrel::FrameColorSpaceRGB), byEvents = byTemplate;
    readBothWays(bytes, byTemplate, byEvents);
    checkInvariants(byTemplate);
    checkInvariants(byEvents);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    readLayers<unsigned char>(bytes);
    readLayers<bool>(bytes);
    readLayers<TooN::Vector<3, float>>(bytes);
    ostrel::InterestPoint byTemplate, byEvents;
    readBothWays(bytes, byTemplate, byEvents);
    ostrel::Level levelByTemplate, levelByEvents;
    readBothWays(bytes, levelByTemplate, levelByEvents);
    checkInvariants(levelByTemplate.im);
    checkInvariants(levelByEvents.im);
    return 0;
}
