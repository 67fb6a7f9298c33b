// Hostile MTL and texture bytes (two parts cut at "\n===\n") read as a material library; the
// seeds name the image "t.png".
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "fuzz/mesh_fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto input = mesh_fuzzing::parts(data, size, 2);
    mesh_fuzzing::writeFile("m.mtl", input[0]);
    mesh_fuzzing::writeFile("t.png", input[1]);
    ostrel::Mesh mesh;
    std::map<std::string, int> materials{{"noTexture", 0}};
    mesh.loadMaterialDataFromMTLFile("m.mtl", mesh_fuzzing::folder() + "/", materials);
    mesh.ensureMultipleOf4Textures();
    for (const auto& [name, number] : materials) mesh.getTexture(number);
    return 0;
}
