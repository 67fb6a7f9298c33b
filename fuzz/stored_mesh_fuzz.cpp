// Hostile bytes read as a stored mesh through the binary stream, by template and as events; the
// loaded mesh then goes through the operations the map and the offline tools run on it.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz/mesh_fuzzing.h"
#include "vision/base/binary_input_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    using Mode = ostrel::DeserializerStream::LoadMode;
    for (Mode mode : {Mode::CurrentValues, Mode::NoTemplate}) {
        std::istringstream in(bytes);
        ostrel::BinaryInputStream stream(in);
        ostrel::Mesh mesh;
        stream(mode) >> mesh;
        mesh_fuzzing::exercise(mesh);
    }
    std::istringstream in(bytes);
    ostrel::BinaryInputStream stream(in);
    ostrel::Mesh mesh;
    mesh << stream;
    mesh_fuzzing::exercise(mesh);
    return 0;
}
