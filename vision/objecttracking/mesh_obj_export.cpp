// Writing a mesh as a Wavefront OBJ file with its MTL material file.
#include <cstdio>
#include <fstream>
#include <locale>
#include <map>
#include <string>

#include "sdk/foundation/classic_locale.h"
#include "sdk/foundation/file_manager.h"
#include "vision/objecttracking/mesh.h"

namespace ostrel {

namespace {

constexpr const char* kHeader = "# Written by NorvasoSDK\n";

// Twelve significant digits, shortest form (0.1f prints as 0.10000000149, 1 as 1).
std::string general(float value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.12g", static_cast<double>(value));
    return text;
}

std::string sixDecimals(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(value));
    return text;
}

// Streams that never depend on the process's locale.
void classic(std::ofstream& out) {
    out.imbue(std::locale::classic());
}

// A stream that wrote everything and closed cleanly.
bool finish(std::ofstream& out) {
    out.flush();
    const bool written = static_cast<bool>(out);
    out.close();
    return written && !out.fail();
}

// Whether the reader takes the name back as one token of a line: no blank, no line break or
// other control character, and no trailing backslash (which would join the next line to it).
bool readsBackAsOneToken(const std::string& name) {
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= ' ' || u == 0x7f) return false;
    }
    return name.empty() || name.back() != '\\';
}

}  // namespace

bool Mesh::saveMeshDataToOBJFile(const std::string& path) const {
    using norvaso::common_code::FileManager;
    const norvaso::common_code::SetClassicLocale numbersInClassicForm;
    // <folder>/<name>.<extension>; a path without a folder names files in the current folder
    // (not at the root), and one without an extension is all name.
    const std::size_t separator = path.find_last_of("/\\");
    const std::string directory =
        separator == std::string::npos ? std::string() : FileManager::getDirNameFromFilename(path) + "/";
    std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot != 0) name.erase(dot);
    if (!directory.empty()) FileManager::ensureDirectoryExistence(directory);

    std::map<int, bool> used;
    for (const SubMeshData& subMesh : subMeshes)
        used[subMesh.textureId] = !subMesh.faceIndices.empty();
    // A material name the reader would split or join with the next line cannot be written so
    // that it reads back; nothing is written then.
    for (const auto& [id, texture] : textures) {
        const auto flag = used.find(id);
        if (flag != used.end() && flag->second && !readsBackAsOneToken(texture.name)) return false;
    }

    bool ok = true;
    std::ofstream mtl(directory + name + ".mtl");
    const bool mtlWritten = static_cast<bool>(mtl);
    if (mtlWritten) {
        classic(mtl);
        mtl << kHeader;
        for (const auto& [id, texture] : textures) {
            const auto flag = used.find(id);
            if (flag == used.end() || !flag->second) continue;
            const Vec3f& kd = texture.diffuseReflectivity;
            mtl << "newmtl " << texture.name << "\n"
                << "Ns " << 100 << "\n"
                << "Ka 0.100000 0.100000 0.100000\n"
                << "Kd " << sixDecimals(kd[0]) << " " << sixDecimals(kd[1]) << " "
                << sixDecimals(kd[2]) << "\n"
                << "Ks 0.250000 0.250000 0.250000\n"
                << "d 1.000000\n"
                << "illum " << 2 << "\n"
                << "\n";
        }
        ok = finish(mtl);
    }

    std::ofstream obj(directory + name + ".obj");
    if (!obj) return false;
    classic(obj);
    obj << kHeader;
    if (mtlWritten) obj << "mtllib " << name << ".mtl\n\n";
    obj << "o " << name << "\n\n";
    for (const Vertex& v : vertices)
        obj << "v " << general(v.position[0]) << " " << general(v.position[1]) << " "
            << general(v.position[2]) << "\n";
    obj << "\n";
    for (const Vertex& v : vertices)
        obj << "vn " << general(v.normal[0]) << " " << general(v.normal[1]) << " "
            << general(v.normal[2]) << "\n";
    obj << "\n";

    int nextTexCoord = 1;
    for (const SubMeshData& subMesh : subMeshes) {
        if (subMesh.faceIndices.empty()) continue;
        if (mtlWritten) {
            const auto texture = textures.find(subMesh.textureId);
            obj << "usemtl " << (texture == textures.end() ? std::string() : texture->second.name)
                << "\n";
        }
        std::map<int, int> numberOfKey;
        for (const auto& [key, uvw] : subMesh.indivTexCoords) {
            if (key == -1) continue;
            numberOfKey[key] = nextTexCoord++;
            obj << "vt " << general(uvw[0]) << " " << general(1.0f - uvw[1]) << "\n";
        }
        obj << "\n";
        for (int f : subMesh.faceIndices) {
            if (f < 0 || static_cast<std::size_t>(f) >= faces.size()) continue;
            const Polygon& face = faces[f];
            // Only complete triples: a trailing one or two corners make no face.
            const std::size_t corners = face.vertexIndices.size() / 3 * 3;
            for (std::size_t j = 0; j < corners; ++j) {
                if (j % 3 == 0) obj << "f ";
                const long long number = static_cast<long long>(face.vertexIndices[j]) + 1;
                const int key = j < face.texCoordIndices.size() ? face.texCoordIndices[j] : -1;
                const auto texCoord = key == -1 ? numberOfKey.end() : numberOfKey.find(key);
                obj << number << "/";
                if (texCoord != numberOfKey.end()) obj << texCoord->second;
                obj << "/" << number << " ";
                if (j % 3 == 2) obj << "\n";
            }
        }
        obj << "\n";
    }
    obj << "\n";
    for (const std::vector<int>& line : rawLines) {
        obj << "l ";
        for (int v : line) obj << static_cast<long long>(v) + 1 << " ";
        obj << "\n";
    }
    obj << "\n";
    if (!individualPoints.empty()) {
        obj << "p ";
        for (int v : individualPoints) obj << static_cast<long long>(v) + 1 << " ";
        obj << "\n";
    }
    return finish(obj) && ok;
}

}  // namespace ostrel
