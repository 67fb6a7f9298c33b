#pragma once

// What the fuzz targets of stored and decoded images share: the check that a layer is well
// formed and every element of it readable, and the two ways a stored record is read.
#include <cstddef>
#include <cstdlib>
#include <sstream>
#include <string>

#include "vision/base/binary_input_stream.h"
#include "vision/base/layer.h"

namespace norvaso::fuzzing {

template <typename T>
void checkLayer(const ostrel::Layer<T>& layer) {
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

// Reads `bytes` as a binary stream into one record by its template and into another by events.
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

}  // namespace norvaso::fuzzing
