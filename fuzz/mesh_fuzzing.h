#pragma once

// Helpers of the mesh fuzz targets: a private folder for the files a reader opens, and the mesh
// operations that a loaded mesh goes through.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/foundation/free_image_users.h"
#include "vision/objecttracking/mesh.h"

namespace mesh_fuzzing {

// Held for the whole run, so each texture decode does not load the image library's plug-ins anew.
inline const bool kFreeImageHeld = (norvaso::common_code::InitializeFreeImageIfNeeded(), true);

// One folder per process, removed at exit. The name is never freed, so the exit handler can
// still read it after the static objects are gone.
inline const std::string& folder() {
    static const std::string* path = [] {
        auto* pattern =
            new std::string((std::filesystem::temp_directory_path() / "mesh_fuzz_XXXXXX").string());
        if (mkdtemp(pattern->data()) == nullptr) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(*path, ignored);
        });
        return pattern;
    }();
    return *path;
}

inline void writeFile(const std::string& name, std::string_view bytes) {
    std::ofstream out(folder() + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The input cut at each "\n===\n" into at most `count` parts (missing parts are empty).
inline std::vector<std::string_view> parts(const uint8_t* data, size_t size, std::size_t count) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> result;
    while (result.size() + 1 < count) {
        const std::size_t cut = rest.find("\n===\n");
        if (cut == std::string_view::npos) break;
        result.push_back(rest.substr(0, cut));
        rest.remove_prefix(cut + 5);
    }
    result.push_back(rest);
    result.resize(count);
    return result;
}

// The mesh operations, as the map and the offline tools run them.
inline void exercise(ostrel::Mesh& mesh) {
    mesh.ensureMultipleOf4Textures();
    mesh.computeMeshScale();
    mesh.computeVtxNormalsForSubMeshes();
    mesh.usedOfflineOnly(true);
    mesh.simplifyEdgeModel(30);
    std::vector<float> flat, colors;
    mesh.getMeshEdges(flat, true);
    mesh.getMeshPointsAndColors(flat, colors);
    for (std::size_t i = 0; i < mesh.subMeshes.size() && i < 4; ++i) {
        std::vector<ostrel::Vec3f> points, normals;
        try {
            // Throws out_of_range for a texture id or a coordinate key the mesh lacks.
            mesh.inverseUVMapping(static_cast<int>(i),
                                  {TooN::makeVector(0.5f, 0.5f), TooN::makeVector(3.0f, 1.0f),
                                   TooN::makeVector(-1.0f, 9e9f)},
                                  points, normals);
        } catch (const std::out_of_range&) {
        }
    }
    mesh.applyGlobalScaleToMesh(-2.0);
    mesh.convertMeshPolygonsToTriangles();
    mesh.computeMeshScale();
    mesh.tessellateTriangles();
    mesh.usedOfflineOnly(false);
}

}  // namespace mesh_fuzzing
