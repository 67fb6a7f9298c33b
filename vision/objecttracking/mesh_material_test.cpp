// Meshes from files nobody on the project wrote: every OBJ file of Debian's assimp-testmodels
// (written by many exporters, some malformed on purpose), and a textured cube that
// testdata/objecttracking/make_textured_cube.py writes around a python3-skimage photograph.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "testsupport/capture.h"
#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/objecttracking/mesh.h"

namespace ostrel {
namespace {

const std::filesystem::path kModels = "/usr/share/assimp/models";

std::vector<std::filesystem::path> objFiles() {
    std::vector<std::filesystem::path> files;
    for (const char* folder : {"OBJ", "invalid"}) {
        for (const auto& entry : std::filesystem::directory_iterator(kModels / folder))
            if (entry.path().extension() == ".obj") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool inRange(int index, std::size_t size) {
    return index >= 0 && static_cast<std::size_t>(index) < size;
}

// What the processing steps promise of a loaded mesh.
void expectConsistent(const Mesh& mesh) {
    for (const Polygon& face : mesh.faces) {
        ASSERT_EQ(face.vertexIndices.size(), 3u);
        ASSERT_EQ(face.texCoordIndices.size(), 3u);
        for (int v : face.vertexIndices) ASSERT_TRUE(inRange(v, mesh.vertices.size()));
        ASSERT_TRUE(inRange(face.subMeshIdx, mesh.subMeshes.size()));
        EXPECT_NEAR(face.normal * face.normal, 1.0f, 1e-4f);
    }
    std::size_t listed = 0;
    for (const SubMeshData& part : mesh.subMeshes) {
        ASSERT_EQ(mesh.textures.count(part.textureId), 1u);
        for (int f : part.faceIndices) ASSERT_TRUE(inRange(f, mesh.faces.size()));
        for (const auto& [key, uvw] : part.indivTexCoords)
            for (int i = 0; i < 3; ++i) EXPECT_TRUE(uvw[i] >= 0 && uvw[i] <= 1);
        EXPECT_EQ(part.renderPositions.size(), 9 * part.faceIndices.size());
        listed += part.faceIndices.size();
    }
    EXPECT_EQ(listed, mesh.faces.size());
    for (const auto& line : mesh.rawLines)
        for (int v : line) ASSERT_TRUE(inRange(v, mesh.vertices.size()));
    for (int v : mesh.individualPoints) ASSERT_TRUE(inRange(v, mesh.vertices.size()));
    EXPECT_EQ(mesh.edgeActive.size(), 3 * mesh.faces.size());
}

TEST(AssimpTestModels, EveryObjFileLoadsOrFailsCleanly) {
    const std::vector<std::filesystem::path> files = objFiles();
    ASSERT_GE(files.size(), 20u) << "assimp-testmodels provides the OBJ files";
    std::set<std::string> loaded;
    for (const std::filesystem::path& file : files) {
        SCOPED_TRACE(file.string());
        Mesh mesh;
        bool ok = false;
        {
            norvaso::testing::CapturedFd out(1);
            ok = mesh.loadFromOBJ(file.string());
        }
        if (!ok) {
            EXPECT_TRUE(mesh.vertices.empty());
            continue;
        }
        loaded.insert(file.filename().string());
        expectConsistent(mesh);

        // Writing it out and reading it back restores its positions, lines and points in order.
        norvaso::testing::TempDir dir;
        ASSERT_TRUE(mesh.saveMeshDataToOBJFile(dir.str() + "/copy.obj"));
        Mesh again;
        {
            norvaso::testing::CapturedFd out(1);
            ASSERT_TRUE(again.loadFromOBJ(dir.str() + "/copy.obj"));
        }
        EXPECT_EQ(again.getCoordinatesOfVertices(), mesh.getCoordinatesOfVertices());
        EXPECT_EQ(again.rawLines, mesh.rawLines);
        EXPECT_EQ(again.individualPoints, mesh.individualPoints);
    }
    for (const char* name :
         {"box.obj", "spider.obj", "WusonOBJ.obj", "regr01.obj", "cube_usemtl.obj", "testline.obj",
          "testpoints.obj", "testmixed.obj", "concave_polygon.obj", "number_formats.obj"})
        EXPECT_EQ(loaded.count(name), 1u) << name;
    for (const char* name : {"empty.obj", "box_UTF16BE.obj"})
        EXPECT_EQ(loaded.count(name), 0u) << name;
}

TEST(AssimpTestModels, MaterialsOfTheSpiderAreNamedAndTheBoxIsAClosedCube) {
    Mesh spider;
    {
        norvaso::testing::CapturedFd out(1);
        ASSERT_TRUE(spider.loadFromOBJ((kModels / "OBJ" / "spider.obj").string()));
    }
    std::set<std::string> names;
    for (const auto& [key, texture] : spider.textures) names.insert(texture.name);
    EXPECT_EQ(names.count("noTexture"), 1u);
    EXPECT_GT(names.size(), 3u);
    std::size_t textured = 0;
    for (const SubMeshData& part : spider.subMeshes) textured += part.faceIndices.empty() ? 0 : 1;
    EXPECT_GT(textured, 2u);

    Mesh box;
    ASSERT_TRUE(box.loadFromOBJ((kModels / "OBJ" / "box.obj").string()));
    EXPECT_EQ(box.vertices.size(), 8u);
    EXPECT_EQ(box.faces.size(), 12u);
    EXPECT_EQ(box.edgeFaces.size(), 18u);
    box.simplifyEdgeModel(30);
    EXPECT_EQ(box.getCoordinatesOfEdges(true).size(), 24u);
    EXPECT_FLOAT_EQ(box.meshScale.bSphereRadius, std::sqrt(0.75f));
}

// Each face of the generated cube shows one cell of a 3 x 2 grid over the texture: the cell in
// column c and row r (from the top) belongs to face 2c + r of -x, +x, -y, +y, -z, +z, inset by
// 5 % of the cell on every side. These mirror make_textured_cube.py.
constexpr int kWidth = 303, kHeight = 202;
constexpr int kAxis[6] = {0, 0, 1, 1, 2, 2};
constexpr float kSign[6] = {-1, 1, -1, 1, -1, 1};

TEST(TexturedModel, TexelsOfASubMeshMapBackOntoItsSurface) {
    norvaso::testing::TempDir dir;
    const std::string script =
        norvaso::testing::testData("objecttracking/make_textured_cube.py").string();
    ASSERT_EQ(norvaso::testing::runCommand("/usr/bin/python3 " + script + " " + dir.str()), 0);
    Mesh cube;
    ASSERT_TRUE(cube.loadFromOBJ(dir.str() + "/cube.obj"));
    ASSERT_EQ(cube.textures.size(), 2u);
    const Texture& atlas = cube.textures.at(1);
    EXPECT_EQ(atlas.name, "astronaut");
    // 303 x 202 padded to 304 x 204, in RGBA.
    ASSERT_EQ(atlas.diffuseTexImage.width, 304);
    ASSERT_EQ(atlas.diffuseTexImage.height, 204);
    ASSERT_EQ(atlas.diffuseTexImage.channels, 4);
    EXPECT_EQ(atlas.diffuseTexImage.ptr(10, 10)[3], 255);
    EXPECT_EQ(atlas.diffuseTexImage.ptr(303, 10)[3], 0);
    EXPECT_EQ(cube.subMeshes[1].faceIndices.size(), 12u);

    std::vector<TooN::Vector<2, float>> pixels;
    std::vector<int> faceOf;
    for (int face = 0; face < 6; ++face) {
        const int column = face / 2, row = face % 2;
        for (float fx : {0.08f, 0.3f, 0.5f, 0.71f, 0.92f})
            for (float fy : {0.08f, 0.5f, 0.92f}) {
                pixels.push_back(
                    TooN::makeVector((column + fx) / 3 * kWidth, (row + fy) / 2 * kHeight));
                faceOf.push_back(face);
            }
    }
    // Between the cells, and in the padding.
    pixels.push_back(TooN::makeVector(kWidth / 3.0f, 50.0f));
    pixels.push_back(TooN::makeVector(303.5f, 100.0f));

    std::vector<Vec3f> points, normals;
    cube.inverseUVMapping(1, pixels, points, normals);
    ASSERT_EQ(points.size(), pixels.size());
    for (std::size_t i = 0; i < faceOf.size(); ++i) {
        SCOPED_TRACE("pixel " + std::to_string(pixels[i][0]) + ", " + std::to_string(pixels[i][1]));
        const int axis = kAxis[faceOf[i]];
        EXPECT_NEAR(points[i][axis], 0.5f * kSign[faceOf[i]], 1e-5f);
        for (int other = 0; other < 3; ++other) {
            EXPECT_LE(std::fabs(points[i][other]), 0.5f + 1e-5f);
            EXPECT_NEAR(normals[i][other], other == axis ? kSign[faceOf[i]] : 0.0f, 1e-5f);
        }
    }
    const float largest = std::numeric_limits<float>::max();
    for (std::size_t i = faceOf.size(); i < pixels.size(); ++i) {
        EXPECT_EQ(points[i][0], largest);
        EXPECT_EQ(normals[i] * normals[i], 0.0f);
    }
}

}  // namespace
}  // namespace ostrel
