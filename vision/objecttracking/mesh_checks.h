#pragma once

#include <cstddef>
#include <vector>

#include "vision/objecttracking/mesh.h"

// Index checks of the mesh operations: a stored mesh is untrusted, so its operations skip what
// names no existing vertex or face instead of reading outside the lists.
namespace ostrel {

inline bool validVertexIndex(const Mesh& mesh, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < mesh.vertices.size();
}

inline bool validFaceIndex(const Mesh& mesh, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < mesh.faces.size();
}

inline bool allVertexIndicesValid(const Mesh& mesh, const std::vector<int>& indices) {
    for (int index : indices)
        if (!validVertexIndex(mesh, index)) return false;
    return true;
}

}  // namespace ostrel
