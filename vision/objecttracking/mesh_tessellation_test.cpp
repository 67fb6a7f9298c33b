#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "testsupport/capture.h"
#include "vision/objecttracking/mesh.h"
#include "vision/objecttracking/mesh_test_support.h"

namespace ostrel {
namespace {

using testing::addFace;
using testing::addSubMeshes;
using testing::addVertex;
using testing::vec;

// A triangle with one edge of length exactly 1 and two shorter ones, its corners rotated so
// that the long edge is the first, second or third.
TEST(MeshTessellation, OnlyTheFirstEdgeIsSplitAtExactlyTheThreshold) {
    const std::vector<int> rotations[] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}};
    const std::size_t expected[] = {4, 1, 1};
    for (int r = 0; r < 3; ++r) {
        Mesh mesh;
        addVertex(mesh, 0, 0, 0);
        addVertex(mesh, 1, 0, 0);
        addVertex(mesh, 0.5f, 0.2f, 0);
        Polygon face;
        face.vertexIndices = rotations[r];
        std::vector<Polygon> out;
        mesh.tessellateTriangle(face, out, 1.0f);
        EXPECT_EQ(out.size(), expected[r]) << "rotation " << r;
    }
}

TEST(MeshTessellation, SharedEdgesGetOneMidpointAndChildrenKeepTheParentsData) {
    Mesh mesh;
    addVertex(mesh, 0, 0, 0);
    addVertex(mesh, 4, 0, 0);
    addVertex(mesh, 0, 4, 0);
    addVertex(mesh, 4, 4, 0);
    addSubMeshes(mesh, 2);
    addFace(mesh, {0, 1, 2}, 1, {0, 0, 0});
    addFace(mesh, {2, 1, 3}, 1, {0, 0, 0});
    mesh.faces[0].normal = vec(0, 0, 1);
    for (Vertex& v : mesh.vertices) {
        v.hasNormal = true;
        v.normal = vec(0, 0, 1);
        v.color = vec(1, 0, 0);
    }
    mesh.vertices[3].hasNormal = false;
    mesh.computeMeshScale();
    // A threshold of 0.4: each edge (length 4 or 5.66) halves until below it.
    mesh.tessellateTriangles();
    EXPECT_TRUE(mesh.edgeMidpoints.empty());
    // Two triangles of 4 x 4 level-splits each (edges 4 -> 0.25 < 0.4, diagonal 5.66 -> 0.35).
    EXPECT_EQ(mesh.faces.size(), 2u * 256u);
    // A 17 x 17 grid of vertices: every shared midpoint made once.
    EXPECT_EQ(mesh.vertices.size(), 17u * 17u);
    for (const Polygon& face : mesh.faces) {
        EXPECT_EQ(face.subMeshIdx, 1);
        EXPECT_TRUE(face.texCoordIndices.empty());
    }
    EXPECT_EQ(mesh.faces[0].normal, vec(0, 0, 1));
    EXPECT_EQ(mesh.faces[0].centroid, (mesh.vertices[mesh.faces[0].vertexIndices[0]].position +
                                       mesh.vertices[mesh.faces[0].vertexIndices[1]].position +
                                       mesh.vertices[mesh.faces[0].vertexIndices[2]].position) /
                                          3.0f);
    // Midpoints between a vertex with a normal and one without have none.
    int withoutNormal = 0;
    for (std::size_t i = 4; i < mesh.vertices.size(); ++i) {
        const Vertex& v = mesh.vertices[i];
        EXPECT_EQ(v.color, vec(1, 0, 0));
        if (!v.hasNormal) {
            ++withoutNormal;
            EXPECT_EQ(v.normal, vec(0, 0, 0));
        }
    }
    EXPECT_GT(withoutNormal, 1);
}

TEST(MeshTessellation, AMeshOfOnePointIsLeftAsItIs) {
    Mesh mesh;
    for (int i = 0; i < 3; ++i) addVertex(mesh, 2, 2, 2);
    addFace(mesh, {0, 1, 2});
    mesh.computeMeshScale();
    mesh.tessellateTriangles();
    EXPECT_EQ(mesh.faces.size(), 1u);
    EXPECT_EQ(mesh.vertices.size(), 3u);
}

// A square [0, 2] x [0, 2] in the plane z = 1 whose texture coordinates map the 8 x 8 image
// onto it linearly: pixel (x, y) lies at (x / 4, y / 4, 1).
Mesh texturedSquare() {
    Mesh mesh;
    addVertex(mesh, 0, 0, 1);
    addVertex(mesh, 2, 0, 1);
    addVertex(mesh, 2, 2, 1);
    addVertex(mesh, 0, 2, 1);
    addSubMeshes(mesh, 1);
    mesh.textures[0].diffuseTexImage = Layer<unsigned char>(8, 8, nullptr, FrameColorSpaceRGBA);
    SubMeshData& part = mesh.subMeshes[0];
    part.indivTexCoords[10] = vec(0, 0, 0);
    part.indivTexCoords[11] = vec(1, 0, 0);
    part.indivTexCoords[12] = vec(1, 1, 0);
    part.indivTexCoords[13] = vec(0, 1, 0);
    addFace(mesh, {0, 1, 2, 3}, 0, {10, 11, 12, 13});
    mesh.convertMeshPolygonsToTriangles();
    mesh.computeAttributesAndRelations();
    return mesh;
}

TEST(MeshInverseUVMapping, PutsPixelsOnTheSurfaceAndMarksPixelsOutsideEveryFace) {
    Mesh mesh = texturedSquare();
    std::vector<Vec3f> points{vec(7, 7, 7)}, normals{vec(7, 7, 7)};
    const std::vector<TooN::Vector<2, float>> pixels = {
        TooN::makeVector(2.0f, 5.0f), TooN::makeVector(6.5f, 1.5f), TooN::makeVector(4.0f, 4.0f),
        TooN::makeVector(-3.0f, 0.0f), TooN::makeVector(30.0f, 30.0f)};
    mesh.inverseUVMapping(0, pixels, points, normals);
    ASSERT_EQ(points.size(), 6u);
    EXPECT_EQ(points[0], vec(7, 7, 7));
    for (int i = 0; i < 3; ++i) {
        for (int axis = 0; axis < 2; ++axis)
            EXPECT_NEAR(points[i + 1][axis], pixels[i][axis] / 4, 1e-5f);
        EXPECT_FLOAT_EQ(points[i + 1][2], 1.0f);
    }
    // On the diagonal both triangles hold the pixel: the first of the cell's list wins.
    EXPECT_EQ(normals[3], mesh.faces[0].normal);
    // Pixels outside the image are looked up in the border cell but tested as they are: no
    // face holds them.
    const float largest = std::numeric_limits<float>::max();
    EXPECT_EQ(points[4], vec(largest, largest, largest));
    EXPECT_EQ(points[5], vec(largest, largest, largest));
    EXPECT_EQ(normals[5], vec(0, 0, 0));
}

// Many faces spanning most of the texture: each pixel still takes the first face, in the
// sub-mesh's order, whose texture triangle holds it (written out here as a plain search over
// every face), though the lookup no longer keeps a list per texel.
TEST(MeshInverseUVMapping, OverlappingLargeFacesGiveTheFirstFaceHoldingThePixel) {
    constexpr int kSize = 64;
    constexpr int kFaces = 40;
    Mesh mesh;
    addSubMeshes(mesh, 1);
    mesh.textures[0].diffuseTexImage = Layer<unsigned char>(kSize, kSize, nullptr, FrameColorSpaceRGBA);
    SubMeshData& part = mesh.subMeshes[0];
    std::mt19937 random(53);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int f = 0; f < kFaces; ++f) {
        std::vector<int> corners, keys;
        for (int k = 0; k < 3; ++k) {
            addVertex(mesh, unit(random), unit(random), unit(random));
            corners.push_back(3 * f + k);
            keys.push_back(3 * f + k);
            // Corners near the image's corners: big triangles that overlap a lot.
            const float u = (k == 1 ? 0.9f : 0.0f) + 0.1f * unit(random);
            const float v = (k == 2 ? 0.9f : 0.0f) + 0.1f * unit(random);
            part.indivTexCoords[3 * f + k] = vec(f % 2 == 0 ? u : 1.0f - u, f % 3 == 0 ? v : 1.0f - v, 0);
        }
        addFace(mesh, corners, 0, keys);
        part.faceIndices.push_back(f);
    }
    mesh.computeAttributesAndRelations();

    std::vector<TooN::Vector<2, float>> pixels;
    for (int y = 0; y <= kSize; y += 3)
        for (int x = 0; x <= kSize; x += 3) pixels.push_back(TooN::makeVector(x + 0.25f, y + 0.5f));
    std::vector<Vec3f> points, normals;
    mesh.inverseUVMapping(0, pixels, points, normals);
    ASSERT_EQ(points.size(), pixels.size());

    int onSurface = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        SCOPED_TRACE(i);
        // The same test of one face as the lookup makes, without any grid.
        Vec3f expectedPoint = vec(std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                                  std::numeric_limits<float>::max());
        Vec3f expectedNormal = vec(0, 0, 0);
        for (int f = 0; f < kFaces; ++f) {
            std::vector<Vec3f> single, singleNormal;
            Mesh one;
            addSubMeshes(one, 1);
            one.textures[0].diffuseTexImage = mesh.textures[0].diffuseTexImage;
            for (int k = 0; k < 3; ++k) {
                one.vertices.push_back(mesh.vertices[mesh.faces[f].vertexIndices[k]]);
                one.subMeshes[0].indivTexCoords[k] = part.indivTexCoords.at(mesh.faces[f].texCoordIndices[k]);
            }
            addFace(one, {0, 1, 2}, 0, {0, 1, 2});
            one.faces[0].normal = mesh.faces[f].normal;
            one.subMeshes[0].faceIndices = {0};
            one.inverseUVMapping(0, {pixels[i]}, single, singleNormal);
            if (single[0][0] != std::numeric_limits<float>::max()) {
                expectedPoint = single[0];
                expectedNormal = singleNormal[0];
                break;
            }
        }
        EXPECT_EQ(points[i], expectedPoint);
        EXPECT_EQ(normals[i], expectedNormal);
        onSurface += points[i][0] != std::numeric_limits<float>::max();
    }
    EXPECT_GT(onSurface, static_cast<int>(pixels.size()) / 2);
}

TEST(MeshInverseUVMapping, ReportsSubMeshesAndFacesWithoutUsableCoordinates) {
    {
        Mesh mesh = texturedSquare();
        mesh.subMeshes[0].indivTexCoords = {{-1, vec(0, 0, 0)}};
        std::vector<Vec3f> points, normals;
        norvaso::testing::CapturedFd out(1);
        mesh.inverseUVMapping(0, {TooN::makeVector(1.0f, 1.0f)}, points, normals);
        EXPECT_EQ(out.text(),
                  "Warning: vertices from sub-mesh 0 have no texture coordinates attached\n");
        EXPECT_TRUE(points.empty());
        EXPECT_TRUE(normals.empty());
    }
    {
        Mesh mesh = texturedSquare();
        mesh.faces[1].texCoordIndices[2] = -1;
        mesh.subMeshes[0].indivTexCoords[11] = vec(0.5f, 0.5f, 0);  // first face: colinear
        std::vector<Vec3f> points, normals;
        norvaso::testing::CapturedFd out(1);
        mesh.inverseUVMapping(0, {TooN::makeVector(1.0f, 0.5f), TooN::makeVector(3.0f, 3.0f)},
                              points, normals);
        EXPECT_EQ(out.text(),
                  "Warning: face will be ignored from inverse UV mapping because its texture "
                  "coordinates are "
                  "corrupted\nWarning: triangle texture coordinates are colinear\n"
                  "Warning: triangle texture coordinates are colinear\n");
        EXPECT_EQ(points.size(), 2u);
    }
    {
        // Two equal coordinates: skipped without a word.
        Mesh mesh = texturedSquare();
        mesh.subMeshes[0].indivTexCoords[11] = vec(0, 0, 0);
        std::vector<Vec3f> points, normals;
        norvaso::testing::CapturedFd out(1);
        mesh.inverseUVMapping(0, {TooN::makeVector(1.0f, 0.5f)}, points, normals);
        EXPECT_EQ(out.text(), "");
    }
}

}  // namespace
}  // namespace ostrel
