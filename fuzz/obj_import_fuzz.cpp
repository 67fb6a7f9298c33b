// Hostile OBJ, MTL and texture bytes (three parts cut at "\n===\n") read as a model: the OBJ
// names its material files and the MTL its images, so the seeds name "m.mtl" and "t.png".
#include <cstddef>
#include <cstdint>

#include "fuzz/mesh_fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto input = mesh_fuzzing::parts(data, size, 3);
    mesh_fuzzing::writeFile("model.obj", input[0]);
    mesh_fuzzing::writeFile("m.mtl", input[1]);
    mesh_fuzzing::writeFile("t.png", input[2]);
    ostrel::Mesh mesh;
    if (mesh.loadFromOBJ(mesh_fuzzing::folder() + "/model.obj")) mesh_fuzzing::exercise(mesh);
    return 0;
}
