// The stored form of the mesh records, through Variant trees and through streamed reading.
// Reading treats every member as optional and removes each member it reads from the composite.
#include <algorithm>
#include <cstddef>
#include <iostream>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "vision/base/event_adapter.h"
#include "vision/base/variant_convert.h"
#include "vision/objecttracking/mesh.h"
#include "vision/objecttracking/mesh_checks.h"

namespace ostrel {

namespace {

using Members = std::map<std::string, Variant>;

// Hands the member to `read` when present and then removes it from the composite.
template <typename Read>
void take(Members& members, const char* key, Read&& read) {
    const auto found = members.find(key);
    if (found == members.end()) return;
    Variant value = found->second;
    members.erase(found);
    read(value);
}

void takeNumber(Members& members, const char* key, int& target) {
    take(members, key, [&](Variant& v) { target = v.as<int>(); });
}

void takeNumber(Members& members, const char* key, float& target) {
    take(members, key, [&](Variant& v) { target = v.as<float>(); });
}

// A 3-vector stored as anything but an array of at least three elements counts as absent.
void takeVector(Members& members, const char* key, Vec3f& target) {
    take(members, key, [&](Variant& v) {
        if (v.type() == Variant::Array && v.asArray().size() >= 3) target = v.as<Vec3f>();
    });
}

// Lists and maps stored as anything but an array count as absent; otherwise they are rebuilt
// from the stored elements (a map keeps the first entry of a repeated key).
template <typename Container>
void takeContainer(Members& members, const char* key, Container& target, SerializerCache& cache) {
    take(members, key, [&](Variant& v) {
        if (v.type() != Variant::Array) return;
        target.clear();
        Variant::Convert<Container>::TfromV(v, target, cache);
    });
}

// A record member stored as anything but a composite is left as it was.
template <typename Record>
void takeRecord(Members& members, const char* key, Record& target, SerializerCache& cache) {
    take(members, key, [&](Variant& v) { v.copyTo(target, cache); });
}

template <typename List>
EventAdapterPtr emptiedList(List& list, SerializerCache& cache) {
    list.clear();
    return makeEventAdapter(list, cache);
}

Vec3f zeros() {
    Vec3f v = TooN::Zeros;
    return v;
}

}  // namespace

// ---- Vertex -----------------------------------------------------------------------------------

Vertex::Vertex() : position(zeros()), color(zeros()), normal(zeros()) {}

void Vertex::toCompositeData(Members& members, SerializerCache& cache) const {
    storeMember(members, "position", position, cache);
}

void Vertex::fromCompositeData(Members& members, SerializerCache&) {
    takeVector(members, "position", position);
}

EventAdapterPtr Vertex::wrapMember(const std::string& name, SerializerCache& cache) {
    if (name == "position") return makeEventAdapter(position, cache);
    return nullptr;
}

// ---- Polygon ----------------------------------------------------------------------------------

Polygon::Polygon() : centroid(zeros()), normal(zeros()) {}

void Polygon::toCompositeData(Members& members, SerializerCache& cache) const {
    storeMember(members, "vertexIndices", vertexIndices, cache);
    storeMember(members, "texCoordIndices", texCoordIndices, cache);
    storeMember(members, "subMeshIdx", subMeshIdx, cache);
}

void Polygon::fromCompositeData(Members& members, SerializerCache& cache) {
    takeContainer(members, "vertexIndices", vertexIndices, cache);
    takeContainer(members, "texCoordIndices", texCoordIndices, cache);
    takeNumber(members, "subMeshIdx", subMeshIdx);
}

EventAdapterPtr Polygon::wrapMember(const std::string& name, SerializerCache& cache) {
    if (name == "vertexIndices") return emptiedList(vertexIndices, cache);
    if (name == "texCoordIndices") return emptiedList(texCoordIndices, cache);
    if (name == "subMeshIdx") return makeEventAdapter(subMeshIdx, cache);
    return nullptr;
}

// ---- Texture ----------------------------------------------------------------------------------

Texture::Texture()
    : diffuseTexImage(0, 0, nullptr, FrameColorSpaceGreyscale),
      specularTexImage(0, 0, nullptr, FrameColorSpaceGreyscale),
      diffuseReflectivity(zeros()) {}

void Texture::toCompositeData(Members& members, SerializerCache& cache) const {
    storeMember(members, "name", name, cache);
    storeMember(members, "diffuseTexImage", diffuseTexImage, cache);
    storeMember(members, "specularTexImage", specularTexImage, cache);
    storeMember(members, "diffuseReflectivity", diffuseReflectivity, cache);
}

void Texture::fromCompositeData(Members& members, SerializerCache& cache) {
    take(members, "name", [&](Variant& v) { name = v.as<std::string>(); });
    takeRecord(members, "diffuseTexImage", diffuseTexImage, cache);
    takeRecord(members, "specularTexImage", specularTexImage, cache);
    takeVector(members, "diffuseReflectivity", diffuseReflectivity);
}

EventAdapterPtr Texture::wrapMember(const std::string& member, SerializerCache& cache) {
    if (member == "name") return makeEventAdapter(name, cache);
    if (member == "diffuseTexImage") return makeEventAdapter(diffuseTexImage, cache);
    if (member == "specularTexImage") return makeEventAdapter(specularTexImage, cache);
    if (member == "diffuseReflectivity") return makeEventAdapter(diffuseReflectivity, cache);
    return nullptr;
}

// ---- SubMeshData ------------------------------------------------------------------------------

void SubMeshData::toCompositeData(Members& members, SerializerCache& cache) const {
    storeMember(members, "faceIndices", faceIndices, cache);
    storeMember(members, "indivTexCoords", indivTexCoords, cache);
    storeMember(members, "textureId", textureId, cache);
}

void SubMeshData::fromCompositeData(Members& members, SerializerCache& cache) {
    takeContainer(members, "faceIndices", faceIndices, cache);
    takeContainer(members, "indivTexCoords", indivTexCoords, cache);
    takeNumber(members, "textureId", textureId);
}

EventAdapterPtr SubMeshData::wrapMember(const std::string& name, SerializerCache& cache) {
    if (name == "faceIndices") return emptiedList(faceIndices, cache);
    if (name == "indivTexCoords") return makeEventAdapter(indivTexCoords, cache);
    if (name == "textureId") return makeEventAdapter(textureId, cache);
    return nullptr;
}

// ---- MeshScale --------------------------------------------------------------------------------

namespace {
// The six bounds and the largest coordinate, by stored name.
template <typename Scale, typename Visit>
void visitScalars(Scale& scale, Visit&& visit) {
    visit("xMin", scale.xMin);
    visit("xMax", scale.xMax);
    visit("yMin", scale.yMin);
    visit("yMax", scale.yMax);
    visit("zMin", scale.zMin);
    visit("zMax", scale.zMax);
    visit("maxCoordValue", scale.maxCoordValue);
    visit("bSphereRadius", scale.bSphereRadius);
}
}  // namespace

// The members have no meaning before computeMeshScale or a read; they start as an empty mesh's.
MeshScale::MeshScale()
    : xMin(std::numeric_limits<float>::max()),
      xMax(-std::numeric_limits<float>::max()),
      yMin(std::numeric_limits<float>::max()),
      yMax(-std::numeric_limits<float>::max()),
      zMin(std::numeric_limits<float>::max()),
      zMax(-std::numeric_limits<float>::max()),
      maxCoordValue(std::numeric_limits<float>::max()),
      bSphereCenter(zeros()),
      bSphereRadius(0) {}

void MeshScale::toCompositeData(Members& members, SerializerCache& cache) const {
    visitScalars(*this, [&](const char* key, const float& value) {
        storeMember(members, key, value, cache);
    });
    storeMember(members, "bSphereCenter", bSphereCenter, cache);
}

void MeshScale::fromCompositeData(Members& members, SerializerCache&) {
    visitScalars(*this, [&](const char* key, float& value) { takeNumber(members, key, value); });
    takeVector(members, "bSphereCenter", bSphereCenter);
}

EventAdapterPtr MeshScale::wrapMember(const std::string& name, SerializerCache& cache) {
    EventAdapterPtr adapter;
    visitScalars(*this, [&](const char* key, float& value) {
        if (!adapter && name == key) adapter = makeEventAdapter(value, cache);
    });
    if (!adapter && name == "bSphereCenter") adapter = makeEventAdapter(bSphereCenter, cache);
    return adapter;
}

// ---- Mesh -------------------------------------------------------------------------------------

Mesh::Mesh() : extent(zeros()) {}

void Mesh::toCompositeData(Members& members, SerializerCache& cache) const {
    storeMember(members, "vertices", vertices, cache);
    storeMember(members, "faces", faces, cache);
    storeMember(members, "textures", textures, cache);
    storeMember(members, "rawLines", rawLines, cache);
    storeMember(members, "individualPoints", individualPoints, cache);
    storeMember(members, "subMeshes", subMeshes, cache);
    storeMember(members, "meshScale", meshScale, cache);
}

void Mesh::fromCompositeData(Members& members, SerializerCache& cache) {
    takeContainer(members, "vertices", vertices, cache);
    takeContainer(members, "faces", faces, cache);
    takeContainer(members, "textures", textures, cache);
    takeContainer(members, "rawLines", rawLines, cache);
    takeContainer(members, "individualPoints", individualPoints, cache);
    takeContainer(members, "subMeshes", subMeshes, cache);
    takeRecord(members, "meshScale", meshScale, cache);
    onLoaded();
}

EventAdapterPtr Mesh::wrapMember(const std::string& name, SerializerCache& cache) {
    if (name == "vertices") return emptiedList(vertices, cache);
    if (name == "faces") return emptiedList(faces, cache);
    if (name == "textures") return makeEventAdapter(textures, cache);
    if (name == "rawLines") return emptiedList(rawLines, cache);
    if (name == "individualPoints") return emptiedList(individualPoints, cache);
    if (name == "subMeshes") return emptiedList(subMeshes, cache);
    if (name == "meshScale") return makeEventAdapter(meshScale, cache);
    return nullptr;
}

namespace {

// A face is kept when its corners name vertices, its sub-mesh exists and each texture-coordinate
// key is -1 (no coordinate) or one of that sub-mesh's keys. A mesh stored without sub-meshes is
// incomplete, not invalid: its faces keep their geometry (it only has no rendering lists).
bool validFace(const Mesh& mesh, const Polygon& face) {
    if (!allVertexIndicesValid(mesh, face.vertexIndices)) return false;
    if (mesh.subMeshes.empty()) return true;
    if (face.subMeshIdx < 0 || static_cast<std::size_t>(face.subMeshIdx) >= mesh.subMeshes.size()) return false;
    const std::map<int, Vec3f>& coordinates = mesh.subMeshes[static_cast<std::size_t>(face.subMeshIdx)].indivTexCoords;
    return std::all_of(face.texCoordIndices.begin(), face.texCoordIndices.end(),
                       [&](int key) { return key == -1 || coordinates.count(key) != 0; });
}

struct DroppedParts {
    std::size_t faces = 0;
    std::size_t references = 0;  // lines, points and sub-mesh face indices
};

// Drops the faces with invalid indices (the faces after them move up, so the sub-meshes' face
// indices are renumbered), the sub-mesh face indices that name no kept face of that sub-mesh,
// and the lines and points that name no vertex.
DroppedParts dropInvalidParts(Mesh& mesh) {
    DroppedParts dropped;
    std::vector<int> newIndex(mesh.faces.size(), -1);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
        if (!validFace(mesh, mesh.faces[i])) continue;
        newIndex[i] = static_cast<int>(kept);
        if (kept != i) mesh.faces[kept] = std::move(mesh.faces[i]);
        ++kept;
    }
    dropped.faces = mesh.faces.size() - kept;
    mesh.faces.erase(mesh.faces.begin() + static_cast<std::ptrdiff_t>(kept), mesh.faces.end());

    for (std::size_t s = 0; s < mesh.subMeshes.size(); ++s) {
        std::vector<int>& faceIndices = mesh.subMeshes[s].faceIndices;
        std::size_t out = 0;
        for (const int f : faceIndices) {
            if (f < 0 || static_cast<std::size_t>(f) >= newIndex.size() || newIndex[f] < 0) continue;
            const int moved = newIndex[f];
            if (static_cast<std::size_t>(mesh.faces[moved].subMeshIdx) != s) continue;
            faceIndices[out++] = moved;
        }
        dropped.references += faceIndices.size() - out;
        faceIndices.resize(out);
    }
    dropped.references += std::erase_if(mesh.rawLines, [&](const std::vector<int>& line) {
        return !allVertexIndicesValid(mesh, line);
    });
    dropped.references += std::erase_if(mesh.individualPoints, [&](int point) { return !validVertexIndex(mesh, point); });
    return dropped;
}

}  // namespace

void Mesh::onLoaded() {
    // A stored mesh is untrusted: what names nothing goes here, once, rather than being met by
    // every later operation.
    const DroppedParts dropped = dropInvalidParts(*this);
    if (dropped.faces != 0 || dropped.references != 0) {
        std::cout << "Warning: dropped " << dropped.faces
                  << " stored mesh faces with invalid vertex, texture-coordinate or sub-mesh indices and "
                  << dropped.references << " invalid line, point or sub-mesh face references" << std::endl;
    }
    extent = TooN::makeVector(meshScale.xMax - meshScale.xMin, meshScale.yMax - meshScale.yMin,
                              meshScale.zMax - meshScale.zMin);
    updateSubMeshRenderingData();
}

}  // namespace ostrel
