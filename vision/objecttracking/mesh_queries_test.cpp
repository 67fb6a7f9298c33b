#include <gtest/gtest.h>

#include <vector>

#include "vision/objecttracking/mesh.h"
#include "vision/objecttracking/mesh_test_support.h"

namespace ostrel {
namespace {

using testing::addFace;
using testing::addVertex;
using testing::unitCube;
using testing::vec;

TEST(MeshTextureLookup, AnAbsentKeyFallsBackToKeyZeroWhichIsCreatedOnce) {
    Mesh mesh;
    Texture& first = mesh.getTexture(5);
    EXPECT_EQ(mesh.textures.size(), 1u);
    EXPECT_EQ(mesh.textures.count(0), 1u);
    EXPECT_EQ(first.diffuseTexImage.width, 0);
    first.name = "fallback";
    Texture& second = mesh.getTexture(7);
    EXPECT_EQ(&second, &first);
    EXPECT_EQ(mesh.textures.size(), 1u);
    mesh.textures[7].name = "seven";
    EXPECT_EQ(mesh.getTexture(7).name, "seven");
}

TEST(MeshEdgeSelection, KeepsTheCubeEdgesAndClearsTheFaceDiagonals) {
    Mesh cube = unitCube();
    cube.simplifyEdgeModel(30);
    int active = 0;
    for (bool flag : cube.edgeActive) active += flag;
    // 12 cube edges stay, 6 diagonals go; the 18 entries past the edges keep their value.
    EXPECT_EQ(active, 12 + 18);
    const std::vector<Vec3f> activeEdges = cube.getCoordinatesOfEdges(true);
    ASSERT_EQ(activeEdges.size(), 24u);
    for (std::size_t i = 0; i < activeEdges.size(); i += 2) {
        // A cube edge changes exactly one coordinate.
        const Vec3f d = activeEdges[i + 1] - activeEdges[i];
        EXPECT_EQ(d * d, 1.0f);
    }
    EXPECT_EQ(cube.getCoordinatesOfEdges(false).size(), 36u);

    cube.simplifyEdgeModel(0);
    EXPECT_EQ(cube.getCoordinatesOfEdges(true), cube.getCoordinatesOfEdges(false));
    // At 90 degrees or more the cube's own edges are too flat as well.
    cube.simplifyEdgeModel(91);
    EXPECT_TRUE(cube.getCoordinatesOfEdges(true).empty());
}

TEST(MeshEdgeSelection, EdgesOfThreeFacesAreClearedAndBoundaryEdgesKept) {
    // Three triangles on the edge 0-1, fanned round it.
    Mesh mesh;
    addVertex(mesh, 0, 0, 0);
    addVertex(mesh, 0, 0, 1);
    addVertex(mesh, 1, 0, 0.5f);
    addVertex(mesh, -1, 0.2f, 0.5f);
    addVertex(mesh, 0, -1, 0.5f);
    addFace(mesh, {0, 1, 2});
    addFace(mesh, {1, 0, 3});
    addFace(mesh, {0, 1, 4});
    mesh.computeAttributesAndRelations();
    for (double angle : {1.0, 30.0, 89.0}) {
        mesh.simplifyEdgeModel(angle);
        const std::vector<Vec3f> edges = mesh.getCoordinatesOfEdges(true);
        ASSERT_EQ(edges.size(), 12u) << angle;
        for (std::size_t i = 0; i < edges.size(); i += 2) {
            const bool sharedEdge = (edges[i] == vec(0, 0, 0) && edges[i + 1] == vec(0, 0, 1));
            EXPECT_FALSE(sharedEdge) << angle;
        }
    }
}

TEST(MeshEdgeLists, RawLinesBecomeSegmentsAndFreedRelationsLeaveOnlyThem) {
    Mesh mesh = unitCube();
    mesh.rawLines = {{0, 1, 3}, {5}};
    std::vector<Vec3f> edges = mesh.getCoordinatesOfEdges(true);
    ASSERT_EQ(edges.size(), 36u + 4u);
    EXPECT_EQ(edges[36], vec(0, 0, 0));
    EXPECT_EQ(edges[37], vec(1, 0, 0));
    EXPECT_EQ(edges[38], vec(1, 0, 0));
    EXPECT_EQ(edges[39], vec(1, 1, 0));
    std::vector<float> flat{99};
    mesh.getMeshEdges(flat, false);
    ASSERT_EQ(flat.size(), 40u * 3u);
    EXPECT_EQ(flat[39 * 3 + 1], 1.0f);

    mesh.computeVtxNormalsForSubMeshes();
    EXPECT_EQ(mesh.getCoordinatesOfEdges(false).size(), 4u);
    EXPECT_EQ(mesh.getCoordinatesOfEdges(true).size(), 4u);
}

TEST(MeshGetters, ListVerticesNormalsCentroidsAndCornerColours) {
    Mesh mesh = unitCube();
    mesh.vertices[2].color = vec(1, 0.5f, 0.25f);
    EXPECT_EQ(mesh.getCoordinatesOfVertices().size(), 8u);
    EXPECT_EQ(mesh.getCoordinatesOfVertices()[6], vec(0, 1, 1));
    EXPECT_EQ(mesh.getVertexNormals()[3], mesh.vertices[3].normal);
    EXPECT_EQ(mesh.getCoordinatesOfFaceCentroids().size(), 12u);
    EXPECT_EQ(mesh.getFaceNormals()[4], mesh.faces[4].normal);
    std::vector<float> points{1, 2}, colors;
    mesh.getMeshPointsAndColors(points, colors);
    ASSERT_EQ(points.size(), 36u * 3u);
    ASSERT_EQ(colors.size(), 36u * 3u);
    // The first face is (0, 2, 3): its second corner carries vertex 2's colour.
    EXPECT_EQ(points[3 + 1], 1.0f);
    EXPECT_EQ(colors[3], 1.0f);
    EXPECT_EQ(colors[5], 0.25f);
}

}  // namespace
}  // namespace ostrel
