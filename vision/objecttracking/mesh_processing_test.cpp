#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "testsupport/capture.h"
#include "vision/objecttracking/mesh.h"
#include "vision/objecttracking/mesh_test_support.h"

namespace ostrel {
namespace {

using testing::addFace;
using testing::addSubMeshes;
using testing::addVertex;
using testing::unitCube;
using testing::vec;

void expectNear(const Vec3f& actual, const Vec3f& expected, float tolerance = 1e-6f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

struct TriangulationCase {
    const char* name;
    std::vector<int> corners;
    std::vector<int> keys;
    std::vector<std::vector<int>> faces;
    std::vector<std::vector<int>> faceKeys;
    std::vector<std::vector<int>> lines;
    std::vector<int> points;
};

// Vertices 0-3 form a unit square, 4-7 a tilted one, 8-10 lie on one line.
Mesh triangulationMesh() {
    Mesh mesh;
    for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}})
        addVertex(mesh, float(x), float(y), 0);
    for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}})
        addVertex(mesh, float(x), float(y), float(x + 2 * y));
    for (int i = 0; i < 3; ++i) addVertex(mesh, float(i), float(2 * i), 5);
    addSubMeshes(mesh, 2);
    return mesh;
}

TEST(MeshTriangulation, TurnsFacesIntoTrianglesLinesAndPoints) {
    const TriangulationCase cases[] = {
        {"quad",
         {0, 1, 2, 3},
         {10, 11, 12, 13},
         {{0, 1, 2}, {0, 2, 3}},
         {{10, 11, 12}, {10, 12, 13}},
         {},
         {}},
        {"repeated corner to a line", {5, 5, 7}, {}, {}, {}, {{5, 7}}, {}},
        {"one corner thrice to a point", {4, 4, 4}, {}, {}, {}, {}, {4}},
        {"closing repeat dropped",
         {1, 2, 3, 1},
         {21, 22, 23, 21},
         {{1, 2, 3}},
         {{21, 22, 23}},
         {},
         {}},
        {"collinear triangle to a line", {8, 9, 10}, {}, {}, {}, {{8, 9, 10}}, {}},
        {"non-adjacent repeat stays",
         {0, 1, 0, 2},
         {},
         {{0, 1, 0}, {0, 0, 2}},
         {},
         {{0, 1, 0}, {0, 0, 2}},
         {}},
        {"missing keys read as none", {0, 1, 2}, {7}, {{0, 1, 2}}, {{7, -1, -1}}, {}, {}},
    };
    for (const TriangulationCase& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh = triangulationMesh();
        addFace(mesh, c.corners, 1,
                c.keys.empty() ? std::vector<int>(c.corners.size(), -1) : c.keys);
        mesh.convertMeshPolygonsToTriangles();
        // A face repeating a corner has zero area: the non-adjacent repeat becomes two lines.
        if (std::string(c.name) == "non-adjacent repeat stays") {
            EXPECT_TRUE(mesh.faces.empty());
            EXPECT_EQ(mesh.rawLines, c.lines);
            continue;
        }
        ASSERT_EQ(mesh.faces.size(), c.faces.size());
        for (std::size_t i = 0; i < c.faces.size(); ++i) {
            EXPECT_EQ(mesh.faces[i].vertexIndices, c.faces[i]);
            if (!c.faceKeys.empty()) {
                EXPECT_EQ(mesh.faces[i].texCoordIndices, c.faceKeys[i]);
            }
            EXPECT_EQ(mesh.faces[i].subMeshIdx, 1);
        }
        std::vector<int> expectedIndices;
        for (std::size_t i = 0; i < c.faces.size(); ++i) expectedIndices.push_back(int(i));
        EXPECT_EQ(mesh.subMeshes[1].faceIndices, expectedIndices);
        EXPECT_TRUE(mesh.subMeshes[0].faceIndices.empty());
        EXPECT_EQ(mesh.rawLines, c.lines);
        EXPECT_EQ(mesh.individualPoints, c.points);
    }
}

TEST(MeshTriangulation, AFaceWithoutCornersIsReportedAndDropped) {
    Mesh mesh = triangulationMesh();
    addFace(mesh, {});
    addFace(mesh, {0, 1, 2});
    norvaso::testing::CapturedFd out(1);
    mesh.convertMeshPolygonsToTriangles();
    EXPECT_EQ(out.text(), "Warning: the current face has only 0 distinct vertices and not 0\n");
    ASSERT_EQ(mesh.faces.size(), 1u);
}

Layer<unsigned char> numberedImage(int width, int height, FrameColorSpace space) {
    Layer<unsigned char> image(width, height, nullptr, space);
    for (int i = 0; i < width * height * image.channels; ++i)
        image.data[i] = static_cast<unsigned char>(i % 250 + 1);
    return image;
}

TEST(MeshTexturePadding, PadsToMultiplesOfFourAndRescalesOnlyTheSubMeshesOfThatTexture) {
    Mesh mesh;
    addSubMeshes(mesh, 3);
    mesh.textures[1].diffuseTexImage = numberedImage(10, 6, FrameColorSpaceRGBA);
    mesh.textures[2].diffuseTexImage = numberedImage(8, 4, FrameColorSpaceRGB);
    const Layer<unsigned char> before = numberedImage(10, 6, FrameColorSpaceRGBA);
    mesh.subMeshes[1].indivTexCoords[0] = vec(0.5f, 1.0f, 0.3f);
    mesh.subMeshes[2].indivTexCoords[0] = vec(0.5f, 1.0f, 0.3f);

    mesh.ensureMultipleOf4Textures();
    const Layer<unsigned char>& diffuse = mesh.textures[1].diffuseTexImage;
    ASSERT_EQ(diffuse.width, 12);
    ASSERT_EQ(diffuse.height, 8);
    EXPECT_EQ(diffuse.channels, 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(diffuse.ptr(x, y)[c], x < 10 && y < 6 ? before.ptr(x, y)[c] : 0)
                    << x << "," << y;
    EXPECT_EQ(mesh.textures[2].diffuseTexImage.width, 8);
    expectNear(mesh.subMeshes[1].indivTexCoords[0],
               vec(float(0.5 * 10 / 12), float(1.0 * 6 / 8), 0.3f));
    EXPECT_EQ(mesh.subMeshes[1].indivTexCoords[-1], vec(0, 0, 0));
    EXPECT_EQ(mesh.subMeshes[2].indivTexCoords[0], vec(0.5f, 1.0f, 0.3f));
}

TEST(MeshTexturePadding, ASpecularImageOfOtherProportionsIsReportedAndLeftUnpadded) {
    const struct {
        int width, height;
        bool padded;
    } cases[] = {{5, 3, false}, {10, 6, true}, {0, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Mesh mesh;
        mesh.textures[0].name = "skin";
        mesh.textures[0].diffuseTexImage = numberedImage(10, 6, FrameColorSpaceRGB);
        mesh.textures[0].specularTexImage =
            numberedImage(c.width, c.height, FrameColorSpaceGreyscale);
        norvaso::testing::CapturedFd out(1);
        mesh.ensureMultipleOf4Textures();
        const bool mismatched = c.width == 5;
        EXPECT_EQ(out.text(),
                  mismatched ? "Warning: the specular texture image of material skin is not padded "
                               "because its proportions differ from the diffuse image\n"
                             : "");
        EXPECT_EQ(mesh.textures[0].diffuseTexImage.width, 12);
        EXPECT_EQ(mesh.textures[0].specularTexImage.width, c.padded ? 12 : c.width);
        EXPECT_EQ(mesh.textures[0].specularTexImage.height, c.padded ? 8 : c.height);
    }
}

TEST(MeshScaleComputation, EmptyMeshAndBoundsOfPoints) {
    Mesh empty;
    empty.computeMeshScale();
    const float largest = std::numeric_limits<float>::max();
    EXPECT_EQ(empty.meshScale.xMin, largest);
    EXPECT_EQ(empty.meshScale.zMin, largest);
    EXPECT_EQ(empty.meshScale.yMax, -largest);
    EXPECT_EQ(empty.meshScale.maxCoordValue, largest);
    EXPECT_EQ(empty.meshScale.bSphereCenter, vec(0, 0, 0));
    EXPECT_EQ(empty.meshScale.bSphereRadius, 0.0f);

    Mesh mesh;
    addVertex(mesh, -1, 2, 3);
    addVertex(mesh, 3, -4, 5);
    addVertex(mesh, 0, 0, -7);
    mesh.computeMeshScale();
    EXPECT_EQ(mesh.extent, vec(4, 6, 12));
    EXPECT_EQ(mesh.meshScale.maxCoordValue, 7.0f);
    EXPECT_EQ(mesh.meshScale.bSphereCenter, vec(1, -1, -1));
    // Farthest vertex from the box centre: (0, 0, -7) at sqrt(1 + 1 + 36), (3, -4, 5) at sqrt(4 + 9
    // + 36).
    EXPECT_FLOAT_EQ(mesh.meshScale.bSphereRadius, std::sqrt(49.0f));
}

TEST(MeshRelations, AClosedCubeHasEighteenEdgesOfTwoFacesAndOutwardNormals) {
    const Mesh cube = unitCube();
    ASSERT_EQ(cube.faces.size(), 12u);
    EXPECT_EQ(cube.subMeshes[0].faceIndices.size(), 12u);
    EXPECT_EQ(cube.edgeFaces.size(), 18u);
    for (const auto& [edge, faces] : cube.edgeFaces)
        EXPECT_EQ(faces.size(), 2u) << edge.first << "-" << edge.second;
    EXPECT_EQ(cube.edgeActive.size(), 36u);
    for (bool flag : cube.edgeActive) EXPECT_TRUE(flag);
    ASSERT_EQ(cube.vertexFaces.size(), 8u);
    std::size_t uses = 0;
    for (const auto& [vertex, faces] : cube.vertexFaces) uses += faces.size();
    EXPECT_EQ(uses, 36u);
    const Vec3f centre = vec(0.5f, 0.5f, 0.5f);
    for (const Polygon& face : cube.faces) {
        // Axis-aligned, pointing away from the centre, through the face's centroid.
        EXPECT_FLOAT_EQ(face.normal * face.normal, 1.0f);
        EXPECT_FLOAT_EQ(face.normal * (face.centroid - centre), 0.5f);
    }
    for (const Vertex& v : cube.vertices) {
        EXPECT_TRUE(v.hasNormal);
        EXPECT_NEAR(v.normal * v.normal, 1.0f, 1e-6f);
        // Every corner normal points into the corner's octant.
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_GT(v.normal[axis] * (v.position[axis] - 0.5f), 0.0f);
    }
}

TEST(MeshRelations, ComputedAgainTheyDescribeTheCurrentFaces) {
    // As a stored mesh comes back: relations computed for offline use, then the faces shrink
    // (the face [2, 2, 2] becomes a point) and the relations are computed again.
    Mesh mesh;
    addVertex(mesh, 0, 0, 0);
    addVertex(mesh, 1, 0, 0);
    addVertex(mesh, 0, 1, 0);
    addVertex(mesh, 1, 1, 0);
    addSubMeshes(mesh, 1);
    addFace(mesh, {2, 2, 2});
    addFace(mesh, {0, 1, 2});
    addFace(mesh, {1, 3, 2});
    mesh.usedOfflineOnly(true);
    mesh.convertMeshPolygonsToTriangles();
    ASSERT_EQ(mesh.faces.size(), 2u);
    mesh.computeAttributesAndRelations();
    EXPECT_EQ(mesh.edgeFaces.size(), 5u);
    EXPECT_EQ(mesh.edgeActive.size(), 6u);
    for (const auto& [vertex, faces] : mesh.vertexFaces)
        for (int f : faces) EXPECT_LT(f, 2) << "vertex " << vertex;

    // The cube keeps its twelve active edges however often its relations are computed.
    Mesh cube = unitCube();
    cube.usedOfflineOnly(true);
    cube.usedOfflineOnly(true);
    EXPECT_EQ(cube.edgeFaces.size(), 18u);
    EXPECT_EQ(cube.edgeActive.size(), 36u);
    cube.simplifyEdgeModel(30);
    EXPECT_EQ(cube.getCoordinatesOfEdges(true).size(), 24u);
}

TEST(MeshRelations, VertexNormalsWeighFacesByAreaAndAngle) {
    // One triangle: each corner takes the triangle's normal.
    Mesh single;
    addVertex(single, 0, 0, 0);
    addVertex(single, 2, 0, 0);
    addVertex(single, 0, 0, -3);
    addFace(single, {0, 1, 2});
    single.computeAttributesAndRelations();
    for (const Vertex& v : single.vertices) expectNear(v.normal, vec(0, 1, 0));

    // A symmetric tent: the ridge vertices see two mirrored faces with equal weights, so their
    // normal is the normalised sum of the two face normals; a lone vertex keeps no normal.
    Mesh tent;
    addVertex(tent, 0, 0, 0);
    addVertex(tent, 0, 0, 1);
    addVertex(tent, 1, -1, 0.5f);
    addVertex(tent, -1, -1, 0.5f);
    addVertex(tent, 9, 9, 9);
    addFace(tent, {0, 1, 2});
    addFace(tent, {1, 0, 3});
    tent.computeAttributesAndRelations();
    const Vec3f sum = tent.faces[0].normal + tent.faces[1].normal;
    expectNear(tent.vertices[0].normal, sum / std::sqrt(sum * sum));
    expectNear(tent.vertices[1].normal, sum / std::sqrt(sum * sum));
    expectNear(tent.vertices[2].normal, tent.faces[0].normal);
    EXPECT_FALSE(tent.vertices[4].hasNormal);
    EXPECT_EQ(tent.vertices[4].normal, vec(0, 0, 0));
}

TEST(MeshRenderLists, FacesWithoutOneKeyPerCornerAddOnlyTheirNormals) {
    Mesh mesh = unitCube();
    mesh.subMeshes[0].indivTexCoords[4] = vec(0.25f, 0.5f, 0);
    mesh.faces[0].texCoordIndices = {4, 4, 4};
    mesh.faces[1].texCoordIndices = {4};
    mesh.updateSubMeshRenderingData();
    EXPECT_EQ(mesh.subMeshes[0].renderPositions.size(), 11u * 9u);
    EXPECT_EQ(mesh.subMeshes[0].renderTexCoords.size(), 11u * 6u);
    EXPECT_EQ(mesh.subMeshes[0].renderTexCoords[0], 0.25f);
    mesh.computeVtxNormalsForSubMeshes();
    EXPECT_EQ(mesh.subMeshes[0].renderNormals.size(), 12u * 9u);
    EXPECT_TRUE(mesh.edgeFaces.empty());
    EXPECT_TRUE(mesh.vertexFaces.empty());
    mesh.computeVtxNormalsForSubMeshes();
    EXPECT_EQ(mesh.subMeshes[0].renderNormals.size(), 2u * 12u * 9u);
    mesh.updateSubMeshRenderingData();
    EXPECT_TRUE(mesh.subMeshes[0].renderNormals.empty());

    mesh.usedOfflineOnly(true);
    EXPECT_TRUE(mesh.usedOffline);
    EXPECT_EQ(mesh.edgeFaces.size(), 18u);
    mesh.usedOfflineOnly(false);
    EXPECT_TRUE(mesh.edgeFaces.empty());
    EXPECT_TRUE(mesh.edgeActive.empty());
}

TEST(MeshTransformation, ScalesThenMovesAndRenormalisesNormals) {
    const TooN::SO3<float> rotation = TooN::SO3<float>::exp(TooN::makeVector(0.3f, -0.5f, 0.9f));
    const Vec3f translation = vec(1, -2, 0.5f);
    for (double scale : {1.0, 2.5, -2.0}) {
        SCOPED_TRACE(scale);
        const Mesh cube = unitCube();
        Mesh moved = cube;
        moved.applyGlobalTransformationAndScaleToMesh(TooN::SE3<float>(rotation, translation),
                                                      scale);
        const float sign = scale < 0 ? -1.0f : 1.0f;
        for (std::size_t i = 0; i < cube.vertices.size(); ++i) {
            expectNear(moved.vertices[i].position,
                       rotation * (cube.vertices[i].position * float(scale)) + translation, 1e-5f);
            expectNear(moved.vertices[i].normal, rotation * cube.vertices[i].normal * sign, 1e-5f);
        }
        for (std::size_t i = 0; i < cube.faces.size(); ++i) {
            expectNear(moved.faces[i].centroid,
                       rotation * (cube.faces[i].centroid * float(scale)) + translation, 1e-5f);
            expectNear(moved.faces[i].normal, rotation * cube.faces[i].normal * sign, 1e-5f);
        }
        EXPECT_NEAR(moved.meshScale.bSphereRadius, std::fabs(scale) * std::sqrt(3.0) / 2, 1e-4);
        EXPECT_EQ(moved.subMeshes[0].renderPositions.size(), 12u * 9u);
        EXPECT_TRUE(moved.subMeshes[0].renderNormals.empty());
    }
    Mesh scaled = unitCube();
    scaled.applyGlobalScaleToMesh(3.0);
    EXPECT_EQ(scaled.vertices[7].position, vec(3, 3, 3));
    Mesh shifted = unitCube();
    shifted.applyGlobalTransformationToMesh(TooN::SE3<float>(TooN::SO3<float>(), translation));
    EXPECT_EQ(shifted.vertices[7].position, vec(2, -1, 1.5f));
    EXPECT_EQ(shifted.meshScale.xMin, 1.0f);
}

}  // namespace
}  // namespace ostrel
