// Hostile JSON texts read as JSON vision streams into a record's template (every tag, arrays with
// base templates, handles to shared objects) and into an array template; what was read is
// written again.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "vision/base/json_input_stream.h"
#include "vision/base/json_output_stream.h"
#include "vision/base/test_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ostrel;
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        std::istringstream in(text);
        JsonInputStream stream(in);
        ostrel::testing::Scene scene;
        stream >> scene;
        std::ostringstream out;
        JsonOutputStream(out) << scene;
    }
    {
        std::istringstream in(text);
        JsonInputStream stream(in);
        SerializerCache cache;
        Variant nodes;
        nodes.setType(Variant::Array);
        nodes.setBaseTemplate<ostrel::testing::Node>(cache);
        stream >> nodes;
        std::ostringstream out;
        JsonOutputStream(out) << nodes;
    }
    return 0;
}
