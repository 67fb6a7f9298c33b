// Hostile bytes read as a binary vision stream into a template: a record's (as a stored record
// is loaded) and an empty one that the stored data shapes, which is then written again; both
// also from an input whose length is unknown, where no claimed length can be checked before the
// bytes arrive.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "vision/base/binary_input_stream.h"
#include "vision/base/binary_output_stream.h"
#include "vision/base/test_records.h"
#include "vision/base/unseekable_buffer_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        std::istringstream in(bytes);
        ostrel::BinaryInputStream stream(in);
        ostrel::testing::Scene scene;
        stream >> scene;
    }
    {
        std::istringstream in(bytes);
        ostrel::BinaryInputStream stream(in);
        ostrel::testing::Visible visible;
        stream >> visible;
    }
    {
        std::istringstream in(bytes);
        ostrel::BinaryInputStream stream(in);
        ostrel::Variant tree{ostrel::Variant::Members{}};
        stream(ostrel::DeserializerStream::NoTemplate) >> tree;
        std::ostringstream out;
        ostrel::BinaryOutputStream writer(out);
        writer << tree;
    }
    {
        ostrel::testing::UnseekableStream in(bytes);
        ostrel::BinaryInputStream stream(in);
        ostrel::testing::Scene scene;
        stream >> scene;
    }
    {
        ostrel::testing::UnseekableStream in(bytes);
        ostrel::BinaryInputStream stream(in);
        ostrel::Variant tree{ostrel::Variant::Members{}};
        stream(ostrel::DeserializerStream::NoTemplate) >> tree;
    }
    return 0;
}
