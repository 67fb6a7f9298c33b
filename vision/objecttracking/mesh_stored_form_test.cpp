#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "vision/base/binary_input_stream.h"
#include "vision/base/binary_stream_testing.h"
#include "vision/base/variant_convert.h"
#include "vision/objecttracking/mesh.h"
#include "vision/objecttracking/mesh_test_support.h"

namespace ostrel {
namespace {

using testing::addFace;
using testing::addSubMeshes;
using testing::addVertex;
using testing::vec;

Variant storedForm(const Serializable& record) {
    Variant v;
    SerializerCache cache;
    v.copyFrom(record, cache);
    return v;
}

// A mesh using every stored member: two textures (inserted in descending key order, one with a
// 3 x 2 RGBA image), a quad split into triangles, lines, points and two sub-meshes.
Mesh sampleMesh() {
    Mesh mesh;
    addVertex(mesh, 0, 0, 0);
    addVertex(mesh, 2, 0, 0);
    addVertex(mesh, 2, 1, 0);
    addVertex(mesh, 0, 1, 0.5f);
    addVertex(mesh, 0.1f, -3, 7);
    addSubMeshes(mesh, 2);
    mesh.textures[1].name = "wood";
    const unsigned char pixels[24] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                      13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    mesh.textures[1].diffuseTexImage = Layer<unsigned char>(3, 2, pixels, FrameColorSpaceRGBA);
    mesh.textures[1].diffuseReflectivity = vec(0.25f, 0.5f, 0.75f);
    mesh.textures[0].name = "noTexture";
    mesh.subMeshes[1].indivTexCoords[7] = vec(0.1f, 0.2f, 0.3f);
    mesh.subMeshes[1].indivTexCoords[3] = vec(0.9f, 0.8f, 0.0f);
    addFace(mesh, {0, 1, 2}, 1, {3, 7, -1});
    addFace(mesh, {0, 2, 3}, 0);
    mesh.subMeshes[1].faceIndices = {0};
    mesh.subMeshes[0].faceIndices = {1};
    mesh.rawLines = {{0, 4}, {1, 2, 3}};
    mesh.individualPoints = {4, 2};
    mesh.computeMeshScale();
    return mesh;
}

// The ways a stored mesh comes back: from its composite, and from binary stream bytes through a
// template or as element events.
struct ReadPath {
    const char* name;
    std::function<void(const Mesh& source, Mesh& target)> read;
};

const ReadPath kPaths[] = {
    {"composite",
     [](const Mesh& source, Mesh& target) {
         Variant stored = storedForm(source);
         SerializerCache cache;
         stored.copyTo(target, cache);
     }},
    {"binary template",
     [](const Mesh& source, Mesh& target) {
         std::istringstream in(testing::writeBinary(storedForm(source)));
         BinaryInputStream stream(in);
         stream(DeserializerStream::NoTemplate) >> target;
         ASSERT_TRUE(stream.good());
     }},
    {"binary events",
     [](const Mesh& source, Mesh& target) {
         std::istringstream in(testing::writeBinary(storedForm(source)));
         BinaryInputStream stream(in);
         target << stream;
         ASSERT_TRUE(stream.good());
     }},
};

TEST(MeshStoredForm, WrittenAndReadBackKeepsEveryStoredMemberAndRebuildsRenderLists) {
    Mesh original = sampleMesh();
    original.computeAttributesAndRelations();
    for (const ReadPath& path : kPaths) {
        SCOPED_TRACE(path.name);
        Mesh loaded;
        path.read(original, loaded);
        ASSERT_EQ(loaded.vertices.size(), original.vertices.size());
        for (std::size_t i = 0; i < loaded.vertices.size(); ++i) {
            EXPECT_EQ(loaded.vertices[i].position, original.vertices[i].position);
            // Computed members are not stored.
            EXPECT_EQ(loaded.vertices[i].normal, vec(0, 0, 0));
            EXPECT_FALSE(loaded.vertices[i].hasNormal);
        }
        ASSERT_EQ(loaded.faces.size(), 2u);
        EXPECT_EQ(loaded.faces[0].vertexIndices, (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(loaded.faces[0].texCoordIndices, (std::vector<int>{3, 7, -1}));
        EXPECT_EQ(loaded.faces[0].subMeshIdx, 1);
        EXPECT_EQ(loaded.faces[1].normal, vec(0, 0, 0));
        ASSERT_EQ(loaded.textures.size(), 2u);
        const Texture& wood = loaded.textures.at(1);
        EXPECT_EQ(wood.name, "wood");
        EXPECT_EQ(wood.diffuseReflectivity, vec(0.25f, 0.5f, 0.75f));
        ASSERT_EQ(wood.diffuseTexImage.width, 3);
        ASSERT_EQ(wood.diffuseTexImage.channels, 4);
        EXPECT_EQ(wood.diffuseTexImage.ptr(2, 1)[3], 24);
        EXPECT_EQ(wood.specularTexImage.width, 0);
        EXPECT_EQ(loaded.rawLines, original.rawLines);
        EXPECT_EQ(loaded.individualPoints, original.individualPoints);
        ASSERT_EQ(loaded.subMeshes.size(), 2u);
        EXPECT_EQ(loaded.subMeshes[1].textureId, 1);
        EXPECT_EQ(loaded.subMeshes[1].faceIndices, (std::vector<int>{0}));
        EXPECT_EQ(loaded.subMeshes[1].indivTexCoords, original.subMeshes[1].indivTexCoords);
        EXPECT_EQ(loaded.meshScale.zMax, 7.0f);
        EXPECT_EQ(loaded.meshScale.yMin, -3.0f);
        EXPECT_EQ(loaded.meshScale.bSphereRadius, original.meshScale.bSphereRadius);
        EXPECT_EQ(loaded.meshScale.bSphereCenter, original.meshScale.bSphereCenter);
        EXPECT_EQ(loaded.extent, original.extent);
        EXPECT_TRUE(loaded.vertexFaces.empty());
        EXPECT_TRUE(loaded.edgeFaces.empty());
        // onLoaded made the position and texture-coordinate lists of every sub-mesh.
        EXPECT_EQ(loaded.subMeshes[1].renderPositions,
                  (std::vector<float>{0, 0, 0, 2, 0, 0, 2, 1, 0}));
        EXPECT_EQ(loaded.subMeshes[1].renderTexCoords,
                  (std::vector<float>{0.9f, 0.8f, 0.1f, 0.2f, 0, 0}));
        EXPECT_EQ(loaded.subMeshes[0].renderPositions.size(), 9u);
        EXPECT_TRUE(loaded.subMeshes[0].renderNormals.empty());
    }
}

TEST(MeshStoredForm, HasTheStoredShapeWithMapsInAscendingKeyOrder) {
    const Variant stored = storedForm(sampleMesh());
    const Variant::Members& members = stored.asComposite();
    std::vector<std::string> names;
    for (const auto& [name, value] : members) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"faces", "individualPoints", "meshScale", "rawLines",
                                               "subMeshes", "textures", "vertices"}));

    const Variant::Elements& textures = members.at("textures").asArray();
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_EQ(textures[0].asArray().at(0).as<int>(), 0);
    EXPECT_EQ(textures[1].asArray().at(0).as<int>(), 1);
    const Variant::Members& wood = textures[1].asArray().at(1).asComposite();
    EXPECT_EQ(wood.at("name").as<std::string>(), "wood");
    EXPECT_EQ(wood.at("diffuseTexImage").asComposite().at("bufferType").as<int>(), 2);
    EXPECT_EQ(wood.at("diffuseReflectivity").asArray().at(2).type(), Variant::Double);

    const Variant::Elements& texCoords =
        members.at("subMeshes").asArray().at(1).asComposite().at("indivTexCoords").asArray();
    ASSERT_EQ(texCoords.size(), 3u);
    EXPECT_EQ(texCoords[0].asArray().at(0).as<int>(), -1);
    EXPECT_EQ(texCoords[1].asArray().at(0).as<int>(), 3);
    EXPECT_EQ(texCoords[2].asArray().at(0).as<int>(), 7);
    EXPECT_EQ(texCoords[2].asArray().at(1).asArray().size(), 3u);

    const Variant& position = members.at("vertices").asArray().at(1).asComposite().at("position");
    EXPECT_EQ(position.asArray().at(0).as<double>(), 2.0);
    EXPECT_EQ(members.at("faces").asArray().at(0).asComposite().at("subMeshIdx").type(),
              Variant::Int);
    const Variant::Members& scale = members.at("meshScale").asComposite();
    EXPECT_EQ(scale.size(), 9u);
    EXPECT_EQ(scale.at("xMax").type(), Variant::Float);
    EXPECT_EQ(scale.at("bSphereCenter").asArray().size(), 3u);
}

TEST(MeshStoredForm, ReadingTakesTheMembersItReadsAndKeepsTheFirstOfARepeatedKey) {
    using testing::array;
    using testing::composite;
    Variant::Members members = storedForm(sampleMesh()).asComposite();
    Variant::Elements& textures = members.at("textures").asArray();
    Variant second = textures[1];
    Variant duplicate = array({Variant(1), composite({{"name", Variant("later")}})});
    textures.push_back(duplicate);
    // A sub-mesh without "textureId" and a face without "subMeshIdx".
    members.at("subMeshes").asArray().push_back(composite({}));
    members.at("faces").asArray().push_back(
        composite({{"vertexIndices", array({Variant(0), Variant(1), Variant(2)})}}));
    members["unknown"] = Variant(5);

    Mesh mesh;
    SerializerCache cache;
    mesh.fromCompositeData(members, cache);
    EXPECT_EQ(mesh.textures.at(1).name, "wood");
    EXPECT_EQ(mesh.subMeshes.back().textureId, -1);
    EXPECT_EQ(mesh.faces.back().subMeshIdx, 0);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members.begin()->first, "unknown");
}

TEST(MeshStoredForm, AnEmptyCompositeStillRunsOnLoaded) {
    Mesh mesh = sampleMesh();
    mesh.subMeshes[0].renderPositions = {42};
    Variant::Members none;
    SerializerCache cache;
    mesh.fromCompositeData(none, cache);
    // The stale list was rebuilt from the mesh's own faces.
    EXPECT_EQ(mesh.subMeshes[0].renderPositions.size(), 9u);
    EXPECT_EQ(mesh.extent, vec(2, 4, 7));
}

// Members stored with another kind: numbers read 0, lists and 3-vectors that are not arrays (or
// too short) count as absent, records stored as something else keep their values.
TEST(MeshStoredForm, MistypedMembersReadAsZeroOrAsAbsent) {
    using testing::array;
    using testing::composite;
    Mesh mesh = sampleMesh();
    Variant::Members members{
        {"vertices", Variant(3)},
        {"rawLines", Variant("lines")},
        {"meshScale", Variant(1.5)},
        {"faces",
         array({composite({{"subMeshIdx", Variant(2.0)},
                           {"vertexIndices", array({Variant(1.0), Variant(2), Variant("x")})}})})},
        {"textures",
         array({array({Variant(1), composite({{"diffuseReflectivity",
                                               array({Variant(1.0), Variant(2.0)})}})})})},
    };
    const float zMax = mesh.meshScale.zMax;
    SerializerCache cache;
    mesh.fromCompositeData(members, cache);
    EXPECT_EQ(mesh.vertices.size(), 5u);
    EXPECT_EQ(mesh.rawLines.size(), 2u);
    EXPECT_EQ(mesh.meshScale.zMax, zMax);
    ASSERT_EQ(mesh.faces.size(), 1u);
    EXPECT_EQ(mesh.faces[0].subMeshIdx, 0);
    EXPECT_EQ(mesh.faces[0].vertexIndices, (std::vector<int>{0, 2, 0}));
    EXPECT_EQ(mesh.textures.at(1).diffuseReflectivity, vec(0, 0, 0));
}

// A stored mesh is untrusted: indices that name no vertex, face or sub-mesh are skipped by every
// operation that a loaded mesh goes through.
TEST(MeshStoredForm, IndicesOutsideTheListsAreNeverFollowed) {
    Mesh hostile = sampleMesh();
    hostile.faces[0].vertexIndices = {0, 1, 99};
    hostile.faces[0].texCoordIndices = {3, 7, -1};
    hostile.faces[1].vertexIndices = {-5, 2, 3};
    hostile.subMeshes[0].faceIndices = {1, 7, -1};
    hostile.subMeshes[1].faceIndices = {0, 2147483647};
    hostile.rawLines = {{0, 1000}, {-2}};
    hostile.individualPoints = {12};
    hostile.faces.push_back(hostile.faces[1]);
    hostile.faces.back().subMeshIdx = 40;
    for (const ReadPath& path : kPaths) {
        SCOPED_TRACE(path.name);
        Mesh mesh;
        path.read(hostile, mesh);
        EXPECT_TRUE(mesh.subMeshes[0].renderPositions.empty());
        EXPECT_TRUE(mesh.subMeshes[1].renderPositions.empty());
        mesh.computeVtxNormalsForSubMeshes();
        mesh.usedOfflineOnly(true);
        mesh.simplifyEdgeModel(30);
        EXPECT_TRUE(mesh.getCoordinatesOfEdges(false).empty());
        mesh.convertMeshPolygonsToTriangles();
        mesh.tessellateTriangles();
        std::vector<Vec3f> points, normals;
        mesh.inverseUVMapping(1, {TooN::makeVector(1.0f, 1.0f)}, points, normals);
        EXPECT_EQ(points.size(), 1u);
        EXPECT_TRUE(mesh.saveMeshDataToOBJFile("/dev/null/x.obj") == false);
    }
}

// Reading drops the faces whose indices name nothing (and the references to them) once, with one
// warning line, and keeps the good faces in order with their sub-meshes renumbered.
TEST(MeshStoredForm, ReadingDropsFacesWithInvalidIndicesWithOneWarningLine) {
    Mesh stored = sampleMesh();
    addFace(stored, {0, 1, 99}, 0);             // 2: no vertex 99
    addFace(stored, {0, 1, 2}, 5);              // 3: no sub-mesh 5
    addFace(stored, {0, 2, 3}, 1, {3, 42, -1});  // 4: sub-mesh 1 has no coordinate 42
    addFace(stored, {1, 2, 3}, 0);              // 5: good, becomes 2
    addFace(stored, {1, 3, 4}, 1, {7, 3, 7});    // 6: good, becomes 3
    stored.subMeshes[0].faceIndices = {1, 2, 5, 6, 17};  // 6 belongs to sub-mesh 1, 17 is no face
    stored.subMeshes[1].faceIndices = {0, 4, 6};
    stored.rawLines = {{0, 4}, {2, 9}};
    stored.individualPoints = {4, -1};
    for (const ReadPath& path : kPaths) {
        SCOPED_TRACE(path.name);
        Mesh loaded;
        ::testing::internal::CaptureStdout();
        path.read(stored, loaded);
        const std::string output = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(output,
                  "Warning: dropped 3 stored mesh faces with invalid vertex, texture-coordinate or sub-mesh "
                  "indices and 6 invalid line, point or sub-mesh face references\n");
        ASSERT_EQ(loaded.faces.size(), 4u);
        EXPECT_EQ(loaded.faces[2].vertexIndices, (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(loaded.faces[3].texCoordIndices, (std::vector<int>{7, 3, 7}));
        EXPECT_EQ(loaded.subMeshes[0].faceIndices, (std::vector<int>{1, 2}));
        EXPECT_EQ(loaded.subMeshes[1].faceIndices, (std::vector<int>{0, 3}));
        EXPECT_EQ(loaded.rawLines, (std::vector<std::vector<int>>{{0, 4}}));
        EXPECT_EQ(loaded.individualPoints, (std::vector<int>{4}));
        EXPECT_EQ(loaded.subMeshes[0].renderPositions.size(), 18u);
        EXPECT_EQ(loaded.subMeshes[1].renderTexCoords.size(), 12u);
    }
    // A mesh without invalid indices reads silently.
    Mesh clean;
    ::testing::internal::CaptureStdout();
    kPaths[2].read(sampleMesh(), clean);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // Nor does one stored without sub-meshes lose its faces: it is incomplete, not invalid.
    Mesh withoutSubMeshes = sampleMesh();
    withoutSubMeshes.subMeshes.clear();
    for (const ReadPath& path : kPaths) {
        SCOPED_TRACE(path.name);
        Mesh loaded;
        ::testing::internal::CaptureStdout();
        path.read(withoutSubMeshes, loaded);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(loaded.faces.size(), withoutSubMeshes.faces.size());
        EXPECT_TRUE(loaded.subMeshes.empty());
    }
}

TEST(SubMeshData, EachDefaultConstructionTakesTheNextIndexAndCopiesKeepIt) {
    SubMeshData first;
    SubMeshData second;
    EXPECT_EQ(second.index, first.index + 1);
    std::vector<SubMeshData> list;
    list.push_back(second);
    list.reserve(100);
    EXPECT_EQ(list[0].index, second.index);
    SubMeshData third;
    EXPECT_EQ(third.index, second.index + 1);
}

}  // namespace
}  // namespace ostrel
