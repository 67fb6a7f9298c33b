#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace gameplay::testkit {

// A writer of ".gpb" bundle files for tests, fuzz seeds and benchmarks, written from the file
// format alone (not from the reader): little-endian, the nine identifier bytes, a reference
// table, then the objects. Every record kind of versions 0 to 4 can be written; the fields are
// plain data, so a test sets a broken value where the format would not allow it (a wrong count,
// an unknown type) and the writer writes what it is given.

using GpbMatrix = std::array<float, 16>;

GpbMatrix gpbIdentity();
GpbMatrix gpbTranslation(float x, float y, float z);

struct GpbCamera {
    std::uint8_t type = 0;  // 0 none, 1 perspective, 2 orthographic, others written as given
    float aspectRatio = 1.0f;
    float nearPlane = 0.1f;
    float farPlane = 100.0f;
    float fieldOfView = 45.0f;
    float zoomX = 1.0f;
    float zoomY = 1.0f;
};

struct GpbLight {
    std::uint8_t type = 0;  // 0 none, 1 directional, 2 point, 3 spot
    std::array<float, 3> color{1.0f, 1.0f, 1.0f};
    float range = 10.0f;
    float innerAngle = 0.5f;
    float outerAngle = 0.8f;
};

struct GpbSkin {
    GpbMatrix bindShape = gpbIdentity();
    std::vector<std::string> joints;  // "#" and a node id
    // Written as their count, then each matrix (empty: count 0, no matrices).
    std::vector<GpbMatrix> inverseBindPoses;
};

struct GpbModel {
    // Written as it is: "#" and a mesh id, or anything else (then nothing more is written).
    std::string meshReference;
    std::optional<GpbSkin> skin;
    std::vector<std::string> materials;
};

struct GpbNode {
    std::string id;  // non-empty: the record gets a reference (type 2)
    std::uint32_t kind = 1;  // 1 node, 2 joint
    GpbMatrix transform = gpbIdentity();
    GpbMatrix geometric = gpbIdentity();  // written in version 4 files only
    std::string parentId;
    std::vector<GpbNode> children;
    GpbCamera camera;
    GpbLight light;
    GpbModel model;  // an empty mesh reference: no model
};

struct GpbPart {
    std::uint32_t primitiveType = 4;  // GL_TRIANGLES
    std::uint32_t indexFormat = 0x1403;  // 0x1401 bytes, 0x1403 shorts, anything else 4 bytes
    std::vector<std::uint32_t> indices;
};

struct GpbMesh {
    std::string id;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> elements;  // usage, size
    std::vector<float> vertices;
    std::array<float, 3> boxMin{-1, -1, -1};
    std::array<float, 3> boxMax{1, 1, 1};
    std::array<float, 3> sphereCenter{0, 0, 0};
    float sphereRadius = 1.732f;
    std::vector<GpbPart> parts;
};

struct GpbChannel {
    std::string target;
    std::uint32_t attribute = 0;
    std::vector<std::uint32_t> keyTimes;
    std::vector<float> keyValues;
    std::vector<float> inTangents;
    std::vector<float> outTangents;
    std::vector<std::uint32_t> interpolations;
};

struct GpbAnimation {
    std::string id;
    std::vector<GpbChannel> channels;
};

// One animations object (reference type 3).
struct GpbAnimations {
    std::string id = "__Animations__";
    std::vector<GpbAnimation> animations;
};

struct GpbScene {
    std::string id = "__SCENE__";
    std::vector<GpbNode> nodes;
    std::string activeCamera;  // "#" and a node id, or empty
    std::array<float, 3> ambient{0.2f, 0.2f, 0.2f};
};

struct GpbReference {
    std::string id;
    std::uint32_t type = 0;
    std::uint32_t offset = 0;
};

struct GpbFile {
    std::uint8_t major = 4;
    std::uint8_t minor = 0;
    // Written in this order: scenes, then stand-alone nodes (referenced, in no scene), meshes,
    // animations. The table lists references in the order their objects are written (nodes
    // when they are reached), then `extraReferences` as given.
    std::vector<GpbScene> scenes;
    std::vector<GpbNode> nodes;
    std::vector<GpbMesh> meshes;
    std::vector<GpbAnimations> animations;
    std::vector<GpbReference> extraReferences;
    bool reverseReferenceTable = false;
};

struct WrittenGpb {
    std::string bytes;
    // The file offset of each referenced object by id (the last one written for a repeated id).
    std::map<std::string, std::uint32_t> offsets;
};

WrittenGpb writeGpb(const GpbFile& file);
// Writes the bytes to path; false when the file cannot be written.
bool writeFile(const std::string& path, const std::string& bytes);

// Little-endian patches of written bytes.
void patchU32(std::string& bytes, std::size_t offset, std::uint32_t value);

// A channel with keys and values only (no tangents or interpolations).
GpbChannel gpbChannel(const std::string& target, std::uint32_t attribute,
                      std::vector<std::uint32_t> keyTimes, std::vector<float> keyValues);
// An animations object of one animation.
GpbAnimations gpbAnimations(const std::string& animationId, std::vector<GpbChannel> channels);

// A mesh of one triangle per part over three vertices of position 3 (and normal 3 when
// `normals`), indices 0 1 2 in shorts.
GpbMesh gpbTriangleMesh(const std::string& id, unsigned int parts = 1, bool normals = false);

}  // namespace gameplay::testkit
