#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"
#include "vision/objecttracking/mesh.h"
#include "vision/objecttracking/mesh_test_support.h"

namespace ostrel {
namespace {

using testing::addFace;
using testing::addSubMeshes;
using testing::addVertex;
using testing::readText;
using testing::vec;
using testing::writeText;

Mesh exportedMesh() {
    Mesh mesh;
    addVertex(mesh, 0, 0, 0);
    addVertex(mesh, 1, 0, 0);
    addVertex(mesh, 0, 1, 0);
    addVertex(mesh, 0.1f, 2.5f, -3);
    for (int i = 0; i < 3; ++i) mesh.vertices[i].normal = vec(0, 0, 1);
    mesh.vertices[3].normal = vec(0.6f, 0.8f, 0);
    addSubMeshes(mesh, 3);
    mesh.textures[0].name = "noTexture";
    mesh.textures[1].name = "red";
    mesh.textures[1].diffuseReflectivity = vec(1, 0, 0.25f);
    mesh.textures[2].name = "unused";
    mesh.subMeshes[1].indivTexCoords[9] = vec(1, 0.5f, 0.3f);
    mesh.subMeshes[1].indivTexCoords[4] = vec(0.25f, 0.75f, 0);
    // A triangle, then a face of four corners whose key list is short.
    addFace(mesh, {0, 1, 2}, 1, {4, 9, -1});
    addFace(mesh, {0, 2, 3, 1}, 1, {9});
    mesh.subMeshes[1].faceIndices = {0, 1};
    mesh.rawLines = {{0, 3}, {1, 2, 3}};
    mesh.individualPoints = {2, 3};
    return mesh;
}

TEST(ObjExport, WritesTheMaterialAndModelTexts) {
    norvaso::testing::TempDir dir;
    ASSERT_TRUE(exportedMesh().saveMeshDataToOBJFile(dir.str() + "/out/mesh.anything"));
    EXPECT_EQ(readText(dir.str() + "/out/mesh.mtl"),
              "# Written by NorvasoSDK\n"
              "newmtl red\nNs 100\nKa 0.100000 0.100000 0.100000\nKd 1.000000 0.000000 0.250000\n"
              "Ks 0.250000 0.250000 0.250000\nd 1.000000\nillum 2\n\n");
    EXPECT_EQ(readText(dir.str() + "/out/mesh.obj"),
              "# Written by NorvasoSDK\n"
              "mtllib mesh.mtl\n\n"
              "o mesh\n\n"
              "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0.10000000149 2.5 -3\n\n"
              "vn 0 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0.600000023842 0.800000011921 0\n\n"
              "usemtl red\nvt 0.25 0.25\nvt 1 0.5\n\n"
              "f 1/1/1 2/2/2 3//3 \n"
              "f 1/2/1 3//3 4//4 \n"
              "\n\n"
              "l 1 4 \nl 2 3 4 \n"
              "\n"
              "p 3 4 \n");
}

TEST(ObjExport, SubMeshesWithoutFacesLeaveOnlyTheHeaderAndTheGeometry) {
    Mesh mesh = exportedMesh();
    mesh.subMeshes[1].faceIndices.clear();
    mesh.individualPoints.clear();
    mesh.rawLines.clear();
    norvaso::testing::TempDir dir;
    ASSERT_TRUE(mesh.saveMeshDataToOBJFile(dir.str() + "/m.obj"));
    EXPECT_EQ(readText(dir.str() + "/m.mtl"), "# Written by NorvasoSDK\n");
    const std::string obj = readText(dir.str() + "/m.obj");
    EXPECT_EQ(obj.substr(obj.find("vn 0.6")), "vn 0.600000023842 0.800000011921 0\n\n\n\n");
}

TEST(ObjExport, TwoSubMeshesWithTheSameKeyEachWriteTheirCoordinate) {
    Mesh mesh = exportedMesh();
    mesh.subMeshes[2].indivTexCoords[4] = vec(0.5f, 0.5f, 0);
    addFace(mesh, {3, 2, 1}, 2, {4, 4, 4});
    mesh.subMeshes[2].faceIndices = {2};
    norvaso::testing::TempDir dir;
    ASSERT_TRUE(mesh.saveMeshDataToOBJFile(dir.str() + "/m.obj"));
    const std::string obj = readText(dir.str() + "/m.obj");
    EXPECT_NE(obj.find("usemtl unused\nvt 0.5 0.5\n\nf 4/3/4 3/3/3 2/3/2 \n"), std::string::npos)
        << obj;
    EXPECT_NE(readText(dir.str() + "/m.mtl").find("newmtl unused\n"), std::string::npos);
}

TEST(ObjExport, ImportExportImportKeepsPositionsLinesAndPointsInOrder) {
    norvaso::testing::TempDir dir;
    writeText(dir.str() + "/in.obj",
              "v 0.5 -1 2\nv 3 0.25 1e-3\nv -7 8 9.125\nv 1 1 1\nv 2 2 2\nvt 0.1 0.2\nvt 0.3 0.4\n"
              "f 1/1 2/2 3/1\nf 2 4 3 5\nl 1 2 5\nl 4 3\np 5 1 3\n");
    Mesh first;
    ASSERT_TRUE(first.loadFromOBJ(dir.str() + "/in.obj"));
    ASSERT_TRUE(first.saveMeshDataToOBJFile(dir.str() + "/again/copy.obj"));
    Mesh second;
    ASSERT_TRUE(second.loadFromOBJ(dir.str() + "/again/copy.obj"));
    EXPECT_EQ(second.getCoordinatesOfVertices(), first.getCoordinatesOfVertices());
    EXPECT_EQ(second.rawLines, first.rawLines);
    EXPECT_EQ(second.individualPoints, first.individualPoints);
    EXPECT_EQ(second.faces.size(), first.faces.size());
    for (std::size_t i = 0; i < first.faces.size(); ++i)
        EXPECT_EQ(second.faces[i].vertexIndices, first.faces[i].vertexIndices);
}

// A path without a folder names files in the current folder, not at the root.
TEST(ObjExport, APathWithoutAFolderWritesIntoTheCurrentFolder) {
    norvaso::testing::TempDir dir;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const bool plain = exportedMesh().saveMeshDataToOBJFile("plain.obj");
    const bool bare = exportedMesh().saveMeshDataToOBJFile("bare");
    std::filesystem::current_path(previous);
    EXPECT_TRUE(plain);
    EXPECT_TRUE(bare);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "plain.obj"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "plain.mtl"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "bare.obj"));
    EXPECT_NE(readText(dir.str() + "/plain.obj").find("mtllib plain.mtl\n\no plain\n"), std::string::npos);
}

// A material name is one token of a line when read back: names that would be split, or would
// start lines of their own, are refused instead of written.
TEST(ObjExport, MaterialNamesThatWouldNotReadBackAreRefused) {
    const std::vector<std::string> names = {"two words", "line\nnewmtl injected", "tab\there", "cr\r",
                                            "joined\\", std::string("nul\0x", 5)};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        norvaso::testing::TempDir dir;
        Mesh mesh = exportedMesh();
        mesh.textures[1].name = name;
        EXPECT_FALSE(mesh.saveMeshDataToOBJFile(dir.str() + "/m.obj"));
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "m.obj"));
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "m.mtl"));
    }
    // An unused material is not written, so its name does not matter; odd but whole names do.
    norvaso::testing::TempDir dir;
    Mesh mesh = exportedMesh();
    mesh.textures[2].name = "not\nused";
    mesh.textures[1].name = "r\xc3\xa9" "d#1";
    ASSERT_TRUE(mesh.saveMeshDataToOBJFile(dir.str() + "/m.obj"));
    Mesh back;
    ASSERT_TRUE(back.loadFromOBJ(dir.str() + "/m.obj"));
    EXPECT_EQ(back.textures.at(1).name, "r\xc3\xa9" "d#1");
    EXPECT_EQ(back.faces[0].subMeshIdx, 1);
}

TEST(ObjExport, FailsWhenTheModelCannotBeWrittenOrClosed) {
    norvaso::testing::TempDir dir;
    writeText(dir.str() + "/blocker", "a file where a folder should be");
    EXPECT_FALSE(exportedMesh().saveMeshDataToOBJFile(dir.str() + "/blocker/sub/m.obj"));
    // The device that refuses every write: opening works, the data never lands.
    std::filesystem::create_symlink("/dev/full", dir.path() / "full.obj");
    EXPECT_FALSE(exportedMesh().saveMeshDataToOBJFile(dir.str() + "/full.obj"));
    std::filesystem::create_symlink("/dev/full", dir.path() / "mtlfull.mtl");
    EXPECT_FALSE(exportedMesh().saveMeshDataToOBJFile(dir.str() + "/mtlfull.obj"));
    // A material file that cannot be opened only drops the material lines.
    std::filesystem::create_directory(dir.path() / "taken.mtl");
    ASSERT_TRUE(exportedMesh().saveMeshDataToOBJFile(dir.str() + "/taken.obj"));
    const std::string obj = readText(dir.str() + "/taken.obj");
    EXPECT_EQ(obj.find("mtllib"), std::string::npos);
    EXPECT_EQ(obj.find("usemtl"), std::string::npos);
    EXPECT_EQ(obj.rfind("# Written by NorvasoSDK\no taken\n\n", 0), 0u);
}

}  // namespace
}  // namespace ostrel
