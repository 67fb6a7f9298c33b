// Reading a mesh from a Wavefront OBJ file and the MTL material files it names.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <locale>
#include <map>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vision/objecttracking/mesh.h"
#include "vision/objecttracking/model_file_path.h"
#include "vision/objecttracking/obj_import_limits.h"
#include "vision/objecttracking/obj_line_reader.h"

namespace ostrel {

namespace {

std::mutex limitsMutex;
ObjImportLimits currentLimits;

// One "f" record: 0-based file indices per corner (-1: absent) and the material in force.
struct ObjFace {
    std::vector<int> vertex, texture, normal;
    int material = 0;
};

// What one read gathers before the mesh is built from it.
struct ObjData {
    std::vector<Vec3f> positions, texCoords, normals;
    std::vector<ObjFace> faces;
    std::vector<std::vector<int>> lines;
    std::vector<int> points;
};

// A token that does not start with a decimal integer (after optional blanks and sign); what
// follows the digits is ignored.
struct BadIndex {};

// A record beyond the import limits; `what` says which.
struct OverLimit {
    std::string what;
};

// Counts the records of one read against the limits.
class RecordBudget {
public:
    explicit RecordBudget(const ObjImportLimits& limits) : limits_(limits) {}

    void vertexRecord(const std::vector<Vec3f>& list, const char* keyword) const {
        if (list.size() >= limits_.maxVertexRecords)
            throw OverLimit{"more than " + std::to_string(limits_.maxVertexRecords) + " \"" + keyword + "\" records"};
    }
    void corner(std::size_t cornersSoFar) const {
        if (cornersSoFar >= limits_.maxPolygonCorners)
            throw OverLimit{"a record of more than " + std::to_string(limits_.maxPolygonCorners) + " corners"};
    }
    // A face, line or point record of `corners` corners (at least 1) has been read.
    void elements(std::size_t corners, std::size_t cornersPerFirstElement) {
        elements_ += corners > cornersPerFirstElement ? corners - cornersPerFirstElement + 1 : 1;
        if (elements_ > limits_.maxElements)
            throw OverLimit{"more than " + std::to_string(limits_.maxElements) + " triangles, segments and points"};
    }

private:
    ObjImportLimits limits_;
    std::size_t elements_ = 0;
};

// An index that names no record: beyond the int range, 0, or counting back past the first record.
// Every check of an index against its list refuses it.
constexpr int kNoRecord = INT_MIN;

long long parseIndex(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (end == begin) throw BadIndex{};
    // A number beyond even this range names no record either.
    if (errno == ERANGE) return 0;
    return value;
}

// File numbers count from 1; negative ones count back from the last record read so far (-1 is
// the last), as OBJ defines. The 0-based index, or kNoRecord.
int resolveIndex(long long number, std::size_t recordsSoFar) {
    long long index = kNoRecord;
    if (number > 0) index = number - 1;
    if (number < 0) index = static_cast<long long>(recordsSoFar) + number;
    return index >= 0 && index <= INT_MAX ? static_cast<int>(index) : kNoRecord;
}

std::istringstream tokens(const std::string& line) {
    std::istringstream in(line);
    in.imbue(std::locale::classic());
    return in;
}

// Up to three numbers; the ones the line lacks (or cannot give) read as 0.
Vec3f readTriple(std::istringstream& in) {
    float x = 0, y = 0, z = 0;
    in >> x >> y >> z;
    return TooN::makeVector(x, y, z);
}

// The corner forms v, v/vt, v//vn and v/vt/vn. A corner "v/" is reported and keeps its
// vertex; a normal part that is no number (as in "v/vt/") fails the read like any such index.
void readFaceToken(const std::string& token, const ObjData& data, ObjFace& face) {
    const std::size_t slash = token.find('/');
    const int vertex = resolveIndex(parseIndex(token.substr(0, slash)), data.positions.size());
    int texture = -1, normal = -1;
    if (slash != std::string::npos) {
        const std::string rest = token.substr(slash + 1);
        const std::size_t second = rest.find('/');
        if (second == std::string::npos && rest.empty()) {
            std::cout << "error in face definition" << std::endl;
        } else if (second == std::string::npos) {
            texture = resolveIndex(parseIndex(rest), data.texCoords.size());
        } else {
            if (second > 0) texture = resolveIndex(parseIndex(rest.substr(0, second)), data.texCoords.size());
            normal = resolveIndex(parseIndex(rest.substr(second + 1)), data.normals.size());
        }
    }
    face.vertex.push_back(vertex);
    face.texture.push_back(texture);
    face.normal.push_back(normal);
}

// Orders values so that equal triples meet; not-a-number, which no parse yields, sorts last
// instead of breaking the order.
bool lessValue(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return !std::isnan(a) && std::isnan(b);
    return a < b;
}

bool lessTriple(const Vec3f& a, const Vec3f& b) {
    for (int i = 0; i < 3; ++i) {
        if (lessValue(a[i], b[i])) return true;
        if (lessValue(b[i], a[i])) return false;
    }
    return false;
}

bool sameTriple(const Vec3f& a, const Vec3f& b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// For every record, the smallest file index of a record with a bit-identical triple.
std::vector<int> firstOfEqual(const std::vector<Vec3f>& records) {
    std::vector<int> order(records.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&records](int a, int b) {
        if (lessTriple(records[a], records[b])) return true;
        if (lessTriple(records[b], records[a])) return false;
        return a < b;
    });
    std::vector<int> first(records.size());
    std::size_t run = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (!sameTriple(records[order[i]], records[order[run]])) run = i;
        first[order[i]] = order[run];
    }
    return first;
}

bool inUnitRange(float value) {
    return value >= 0.0f && value <= 1.0f;
}

bool inRange(int index, std::size_t size) {
    return index >= 0 && static_cast<std::size_t>(index) < size;
}

Texture defaultMaterial(const std::string& name) {
    Texture texture;
    texture.name = name;
    texture.diffuseReflectivity = TooN::makeVector(0.5f, 0.5f, 0.5f);
    return texture;
}

std::string directoryPrefixOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

void Mesh::clearAll() {
    vertices.clear();
    faces.clear();
    textures.clear();
    rawLines.clear();
    individualPoints.clear();
    subMeshes.clear();
    meshScale = MeshScale();
    extent = TooN::Zeros;
    vertexFaces.clear();
    edgeFaces.clear();
    edgeActive.clear();
    edgeMidpoints.clear();
}

ObjImportLimits objImportLimits() {
    const std::lock_guard<std::mutex> lock(limitsMutex);
    return currentLimits;
}

void setObjImportLimits(const ObjImportLimits& limits) {
    const std::lock_guard<std::mutex> lock(limitsMutex);
    currentLimits = limits;
}

bool Mesh::loadFromOBJ(const std::string& path) {
    if (!loadMeshDataFromOBJFile(path)) return false;
    if (vertices.empty()) return false;
    try {
        ensureMultipleOf4Textures();
        computeMeshScale();
        convertMeshPolygonsToTriangles();
        computeAttributesAndRelations();
        updateSubMeshRenderingData();
    } catch (const std::bad_alloc&) {
        // Within the limits, yet more than this process can hold: no model rather than an abort.
        std::cout << "Error: not enough memory for the OBJ model " << path << std::endl;
        clearAll();
        return false;
    }
    return true;
}

namespace {

// Reads every line of the OBJ text into `data`; "mtllib" lines read their materials into the
// mesh at once, each material file once (a file named again changes nothing: reading it anew
// would only put back what it gave the first time). false, after printing the line, when an
// index token is no number.
bool readObjRecords(std::istream& file, const std::string& prefix, Mesh& mesh, ObjData& data) {
    RecordBudget budget(objImportLimits());
    std::map<std::string, int> materials{{"noTexture", 0}};
    std::set<std::string> materialFilesRead;
    int material = 0;
    ObjLineReader reader(file);
    std::string line;
    while (reader.next(line)) {
        std::istringstream in = tokens(line);
        std::string keyword;
        if (!(in >> keyword) || keyword[0] == '#') continue;
        try {
            if (keyword == "mtllib") {
                std::string name;
                in >> name;
                const std::optional<std::string> resolved = resolveInsideFolder(prefix, name);
                if (resolved && materialFilesRead.insert(*resolved).second)
                    mesh.loadMaterialDataFromMTLFile(name, prefix, materials);
            } else if (keyword == "usemtl") {
                std::string name;
                in >> name;
                const auto found = materials.find(name);
                material = found == materials.end() ? 0 : found->second;
            } else if (keyword == "o" || keyword == "g" || keyword == "s" || keyword == "vp") {
            } else if (keyword == "v") {
                budget.vertexRecord(data.positions, "v");
                data.positions.push_back(readTriple(in));
            } else if (keyword == "vt") {
                budget.vertexRecord(data.texCoords, "vt");
                const Vec3f uvw = readTriple(in);
                data.texCoords.push_back(TooN::makeVector(uvw[0], 1.0f - uvw[1], uvw[2]));
            } else if (keyword == "vn") {
                budget.vertexRecord(data.normals, "vn");
                data.normals.push_back(readTriple(in));
            } else if (keyword == "p") {
                long long number = 0;
                std::size_t count = 0;
                for (; in >> number; ++count) {
                    budget.corner(count);
                    data.points.push_back(resolveIndex(number, data.positions.size()));
                }
                if (count > 0) budget.elements(count, 1);
            } else if (keyword == "l") {
                std::vector<int> polyline;
                std::string token;
                while (in >> token) {
                    budget.corner(polyline.size());
                    polyline.push_back(resolveIndex(parseIndex(token.substr(0, token.find('/'))), data.positions.size()));
                }
                if (polyline.size() >= 2) {
                    budget.elements(polyline.size(), 2);
                    data.lines.push_back(std::move(polyline));
                }
            } else if (keyword == "f") {
                ObjFace face;
                face.material = material;
                std::string token;
                while (in >> token) {
                    budget.corner(face.vertex.size());
                    readFaceToken(token, data, face);
                }
                budget.elements(face.vertex.size(), 3);
                data.faces.push_back(std::move(face));
            } else {
                std::cout << "OBJ file data " << keyword << " is not yet supported" << std::endl;
            }
        } catch (const BadIndex&) {
            std::cout << "Error: cannot read the OBJ line: " << line << std::endl;
            return false;
        } catch (const OverLimit& over) {
            std::cout << "Error: the OBJ file holds " << over.what << ", more than a model may" << std::endl;
            return false;
        }
    }
    return true;
}

// Bit-identical positions become one vertex, numbered in file order of first occurrence; the
// result maps each "v" record to its vertex.
std::vector<int> addVertices(const ObjData& data, Mesh& mesh) {
    const std::vector<int> first = firstOfEqual(data.positions);
    std::vector<int> merged(data.positions.size(), -1);
    for (std::size_t i = 0; i < data.positions.size(); ++i) {
        if (first[i] != static_cast<int>(i)) continue;
        merged[i] = static_cast<int>(mesh.vertices.size());
        mesh.vertices.emplace_back();
        mesh.vertices.back().position = data.positions[i];
    }
    for (std::size_t i = 0; i < data.positions.size(); ++i) merged[i] = merged[first[i]];
    return merged;
}

// One sub-mesh per material, at the position of its number, with the "no coordinate" entry.
void addSubMeshes(Mesh& mesh) {
    for (const auto& [key, texture] : mesh.textures) {
        mesh.subMeshes.emplace_back();
        mesh.subMeshes.back().textureId = key;
        mesh.subMeshes.back().indivTexCoords[-1] = TooN::Zeros;
    }
}

void addFaces(const ObjData& data, const std::vector<int>& merged, Mesh& mesh) {
    const std::vector<int> texCoordKey = firstOfEqual(data.texCoords);
    const auto vertexExists = [&](int v) { return inRange(v, data.positions.size()); };
    for (const ObjFace& record : data.faces) {
        if (!std::all_of(record.vertex.begin(), record.vertex.end(), vertexExists)) {
            std::cout << "Warning: a face refers to a vertex that does not exist and is dropped"
                      << std::endl;
            continue;
        }
        const int subMesh = inRange(record.material, mesh.subMeshes.size()) ? record.material : 0;
        Polygon polygon;
        polygon.subMeshIdx = subMesh;
        for (std::size_t k = 0; k < record.vertex.size(); ++k) {
            const int c = merged[record.vertex[k]];
            Vertex& vertex = mesh.vertices[c];
            const int normal =
                inRange(record.normal[k], data.normals.size()) ? record.normal[k] : -1;
            vertex.hasNormal = normal >= 0;
            if (normal >= 0) {
                const Vec3f& n = data.normals[normal];
                const float norm = std::sqrt(n * n);
                vertex.normal = norm > 0 ? Vec3f(n / norm) : Vec3f(TooN::Zeros);
            }
            polygon.vertexIndices.push_back(c);

            const int texture = record.texture[k];
            if (!inRange(texture, data.texCoords.size())) {
                polygon.texCoordIndices.push_back(-1);
                continue;
            }
            const Vec3f& uvw = data.texCoords[texture];
            if (!inUnitRange(uvw[0]) || !inUnitRange(uvw[1]) || !inUnitRange(uvw[2])) {
                polygon.texCoordIndices.push_back(-1);
                std::cout << "Warning: texture coordinates " << uvw[0] << " " << uvw[1] << " "
                          << uvw[2] << " "
                          << " is outside of [0,1]" << std::endl;
                continue;
            }
            const int key = texCoordKey[texture];
            mesh.subMeshes[subMesh].indivTexCoords[key] = uvw;
            polygon.texCoordIndices.push_back(key);
        }
        mesh.faces.push_back(std::move(polygon));
    }
}

void addLinesAndPoints(const ObjData& data, const std::vector<int>& merged, Mesh& mesh) {
    const auto vertexExists = [&](int v) { return inRange(v, data.positions.size()); };
    for (const std::vector<int>& polyline : data.lines) {
        if (!std::all_of(polyline.begin(), polyline.end(), vertexExists)) {
            std::cout << "Warning: a line refers to a vertex that does not exist and is dropped"
                      << std::endl;
            continue;
        }
        mesh.rawLines.emplace_back();
        for (int v : polyline) mesh.rawLines.back().push_back(merged[v]);
    }
    for (int point : data.points) {
        if (!vertexExists(point)) {
            std::cout << "Warning: a point refers to a vertex that does not exist and is dropped"
                      << std::endl;
            continue;
        }
        mesh.individualPoints.push_back(merged[point]);
    }
}

}  // namespace

bool Mesh::loadMeshDataFromOBJFile(const std::string& path) {
    // Read whole first: a folder, a FIFO or a read error fails here, never in the parse.
    std::string text;
    if (!readRegularFile(path, text)) return false;
    std::istringstream file(text);
    clearAll();
    try {
        textures[0] = defaultMaterial("noTexture");
        ObjData data;
        if (!readObjRecords(file, directoryPrefixOf(path), *this, data)) {
            // Half a mesh would pass for the model; none is left instead.
            clearAll();
            return false;
        }
        const std::vector<int> merged = addVertices(data, *this);
        addSubMeshes(*this);
        addFaces(data, merged, *this);
        addLinesAndPoints(data, merged, *this);
    } catch (const std::bad_alloc&) {
        std::cout << "Error: not enough memory for the OBJ file " << path << std::endl;
        clearAll();
        return false;
    }
    return true;
}

bool Mesh::loadMaterialDataFromMTLFile(const std::string& name, const std::string& directoryPrefix,
                                       std::map<std::string, int>& materialTable) {
    const std::optional<std::string> path = resolveInsideFolder(directoryPrefix, name);
    std::string text;
    if (!path || !readRegularFile(*path, text, true)) return false;
    std::istringstream file(text);

    int number = 0;
    ObjLineReader reader(file);
    std::string line;
    while (reader.next(line)) {
        std::istringstream in = tokens(line);
        std::string keyword;
        if (!(in >> keyword) || keyword[0] == '#') continue;
        if (keyword == "newmtl") {
            ++number;
            std::string material;
            in >> material;
            materialTable[material] = number;
            textures[number] = defaultMaterial(material);
        } else if (keyword == "Kd") {
            textures[number].diffuseReflectivity = readTriple(in);
        } else if (keyword == "map_Kd" || keyword == "map_Ks") {
            std::string image;
            in >> image;
            if (image.empty()) continue;
            const std::optional<std::string> found = resolveInsideFolder(directoryPrefix, image);
            const std::string used = found ? *found : directoryPrefix + image;
            Layer<unsigned char> loaded(0, 0, nullptr, FrameColorSpaceGreyscale);
            const bool opened = found && openTextureImage(used, loaded);
            if (keyword == "map_Kd") {
                if (opened) textures[number].diffuseTexImage = loaded;
            } else if (opened) {
                textures[number].specularTexImage = loaded;
            } else {
                std::cout << "Cannot load specular texture image from path " << used << std::endl;
            }
        }
    }
    return true;
}

}  // namespace ostrel
