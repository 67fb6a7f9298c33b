#pragma once

// Helpers shared by the image record tests: the element types a layer is made of, and the two
// ways a stored record is read back.

#include <gtest/gtest.h>

#include <TooN/TooN.h>

#include <array>
#include <sstream>
#include <string>
#include <utility>

#include "vision/base/binary_input_stream.h"
#include "vision/base/serializable.h"

namespace ostrel::testing {

using LayerElementTypes =
    ::testing::Types<unsigned char, bool, short, std::pair<short, short>, int, unsigned int,
                     wchar_t, float, double, std::array<float, 2>, TooN::Vector<3, float>>;

enum class Reading { Template, Events };
inline constexpr Reading kReadings[] = {Reading::Template, Reading::Events};

// Reads one record from binary stream bytes; true when the stream stayed good.
inline bool read(Reading reading, const std::string& bytes, Serializable& record) {
    std::istringstream in(bytes);
    BinaryInputStream stream(in);
    if (reading == Reading::Template) stream >> record;
    else record << stream;
    return stream.good();
}

}  // namespace ostrel::testing
