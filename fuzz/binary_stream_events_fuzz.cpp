// Hostile bytes read as a binary vision stream through its event channel: into a record that
// takes every member, and into one that takes few, so that skipping, gathering and replaying of
// shared-object definitions all run; and once more from an input whose length is unknown, where
// no claimed length can be checked before the bytes arrive.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "vision/base/binary_input_stream.h"
#include "vision/base/test_records.h"
#include "vision/base/unseekable_buffer_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        std::istringstream in(bytes);
        ostrel::BinaryInputStream stream(in);
        ostrel::testing::Scene scene;
        scene << stream;
    }
    {
        std::istringstream in(bytes);
        ostrel::BinaryInputStream stream(in);
        ostrel::testing::Visible visible;
        visible << stream;
    }
    {
        ostrel::testing::UnseekableStream in(bytes);
        ostrel::BinaryInputStream stream(in);
        ostrel::testing::Scene scene;
        scene << stream;
    }
    return 0;
}
