#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "testsupport/capture.h"
#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/objecttracking/mesh.h"
#include "vision/objecttracking/mesh_test_support.h"
#include "vision/objecttracking/obj_import_limits.h"

namespace ostrel {
namespace {

using testing::vec;
using testing::writeText;

struct Loaded {
    std::string dir;
    bool ok = false;
    std::string out;
    Mesh mesh;
};

// Writes model.obj and the given companion files into a fresh folder and reads the model, with
// the processing steps (`process`) or without.
Loaded load(const std::string& obj, const std::map<std::string, std::string>& files = {},
            bool process = false) {
    norvaso::testing::TempDir dir;
    writeText(dir.str() + "/model.obj", obj);
    for (const auto& [name, text] : files) writeText(dir.str() + "/" + name, text);
    Loaded result;
    result.dir = dir.str();
    norvaso::testing::CapturedFd out(1);
    const std::string path = dir.str() + "/model.obj";
    result.ok = process ? result.mesh.loadFromOBJ(path) : result.mesh.loadMeshDataFromOBJFile(path);
    result.out = out.text();
    return result;
}

const char kTriangle[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

// One fixture per line kind and per console message of the reader.
TEST(ObjImport, EveryLineKindAndMessage) {
    struct Case {
        const char* name;
        std::string obj;
        std::string out;
        std::function<void(const Mesh&)> check;
    };
    const Case cases[] = {
        {"comments, blanks and ignored statements",
         "# c\n\n   \no thing\ng group\ns 1\nvp 0.5\n#v 1 2 3\n", "",
         [](const Mesh& m) {
             EXPECT_TRUE(m.vertices.empty());
             EXPECT_EQ(m.textures.at(0).name, "noTexture");
             EXPECT_EQ(m.textures.at(0).diffuseReflectivity, vec(0.5f, 0.5f, 0.5f));
             ASSERT_EQ(m.subMeshes.size(), 1u);
             EXPECT_EQ(m.subMeshes[0].indivTexCoords.at(-1), vec(0, 0, 0));
         }},
        {"unsupported statement", "cstype bspline\nV 1 2 3\n",
         "OBJ file data cstype is not yet supported\nOBJ file data V is not yet supported\n",
         [](const Mesh& m) { EXPECT_TRUE(m.vertices.empty()); }},
        {"bit-identical positions merge",
         "v 1 2 3\nv 0.5 0 0\nv 1 2 3\nv 1 2 3.0000002\nf 1 2 3\nf 3 2 4\n", "",
         [](const Mesh& m) {
             ASSERT_EQ(m.vertices.size(), 3u);
             EXPECT_EQ(m.vertices[2].position, vec(1, 2, 3.0000002f));
             EXPECT_EQ(m.faces[0].vertexIndices, (std::vector<int>{0, 1, 0}));
             EXPECT_EQ(m.faces[1].vertexIndices, (std::vector<int>{0, 1, 2}));
         }},
        {"missing coordinates read as 0", "v 1\nv 2 3\nvn\nvt\n", "",
         [](const Mesh& m) {
             EXPECT_EQ(m.vertices[0].position, vec(1, 0, 0));
             EXPECT_EQ(m.vertices[1].position, vec(2, 3, 0));
         }},
        {"texture coordinates flipped, merged and outside [0,1]",
         std::string(kTriangle) +
             "vt 0.25 0.75\nvt 0.5 -0.5\nvt 0.25 0.75 0\nf 1/1/1 2/3/1 3/2/1\n",
         "Warning: texture coordinates 0.5 1.5 0  is outside of [0,1]\n",
         [](const Mesh& m) {
             EXPECT_EQ(m.faces[0].texCoordIndices, (std::vector<int>{0, 0, -1}));
             EXPECT_EQ(m.subMeshes[0].indivTexCoords.size(), 2u);
             EXPECT_EQ(m.subMeshes[0].indivTexCoords.at(0), vec(0.25f, 0.25f, 0));
         }},
        {"vertex/texture corners", std::string(kTriangle) + "vt 0 0\nvt 1 1\nf 1/1 2/2 3/1\n", "",
         [](const Mesh& m) {
             EXPECT_EQ(m.faces[0].vertexIndices, (std::vector<int>{0, 1, 2}));
             EXPECT_EQ(m.faces[0].texCoordIndices, (std::vector<int>{0, 1, 0}));
             EXPECT_EQ(m.subMeshes[0].indivTexCoords.at(1), vec(1, 0, 0));
         }},
        {"a corner with an empty texture part", std::string(kTriangle) + "vt 0 0\nf 1/ 2/1 3/1\n",
         "error in face definition\n",
         [](const Mesh& m) {
             EXPECT_EQ(m.faces[0].vertexIndices, (std::vector<int>{0, 1, 2}));
             EXPECT_EQ(m.faces[0].texCoordIndices, (std::vector<int>{-1, 0, 0}));
         }},
        {"relative indices count back from the records so far",
         "v 9 9 9\n" + std::string(kTriangle) + "vt 0.5 0.5\nvn 0 0 1\nf -3/-1/-1 -2/-1/-1 -1/-1/-1\n" +
             "v 5 5 5\nl -1 -2\np -5\n",
         "",
         [](const Mesh& m) {
             ASSERT_EQ(m.faces.size(), 1u);
             EXPECT_EQ(m.faces[0].vertexIndices, (std::vector<int>{1, 2, 3}));
             EXPECT_EQ(m.faces[0].texCoordIndices, (std::vector<int>{0, 0, 0}));
             EXPECT_TRUE(m.vertices[1].hasNormal);
             EXPECT_EQ(m.rawLines, (std::vector<std::vector<int>>{{4, 3}}));
             EXPECT_EQ(m.individualPoints, (std::vector<int>{0}));
         }},
        {"vertex//normal corners",
         std::string(kTriangle) + "vn 0 0 2\nvn 3 4 0\nf 1//1 2//2 3//1\nf 1 3 2\n", "",
         [](const Mesh& m) {
             // A corner without a normal clears hasNormal but keeps the last normal named.
             EXPECT_FALSE(m.vertices[0].hasNormal);
             EXPECT_EQ(m.vertices[0].normal, vec(0, 0, 1));
             EXPECT_EQ(m.vertices[1].normal, vec(0.6f, 0.8f, 0));
             EXPECT_EQ(m.faces[0].texCoordIndices, (std::vector<int>{-1, -1, -1}));
         }},
        {"texture and normal indices out of range become none",
         std::string(kTriangle) + "vt 0 0\nvn 0 0 1\nf 1/2/1 2/0/5 3/1/-2\n", "",
         [](const Mesh& m) {
             EXPECT_EQ(m.faces[0].texCoordIndices, (std::vector<int>{-1, -1, 0}));
             EXPECT_TRUE(m.vertices[0].hasNormal);
             EXPECT_FALSE(m.vertices[1].hasNormal);
             EXPECT_FALSE(m.vertices[2].hasNormal);
         }},
        {"faces with a missing vertex are dropped, the others kept",
         std::string(kTriangle) +
             "f 1 2 4\nf 0 1 2\nf -4 1 2\nf 1 2 3 1\nf 1 2 -2147483648\nf 1 2 2147483648\n"
             "f 1 99999999999999999999999 3\nf 3 2 1\n",
         "Warning: a face refers to a vertex that does not exist and is dropped\n"
         "Warning: a face refers to a vertex that does not exist and is dropped\n"
         "Warning: a face refers to a vertex that does not exist and is dropped\n"
         "Warning: a face refers to a vertex that does not exist and is dropped\n"
         "Warning: a face refers to a vertex that does not exist and is dropped\n"
         "Warning: a face refers to a vertex that does not exist and is dropped\n",
         [](const Mesh& m) {
             ASSERT_EQ(m.faces.size(), 2u);
             EXPECT_EQ(m.faces[0].vertexIndices, (std::vector<int>{0, 1, 2, 0}));
             EXPECT_EQ(m.faces[1].vertexIndices, (std::vector<int>{2, 1, 0}));
         }},
        {"lines and points",
         std::string(kTriangle) + "l 1\nl 1/7 2/8\nl 1 2 3\nl 2 9\np 3 1 x 2\np 0\n",
         "Warning: a line refers to a vertex that does not exist and is dropped\n"
         "Warning: a point refers to a vertex that does not exist and is dropped\n",
         [](const Mesh& m) {
             EXPECT_EQ(m.rawLines, (std::vector<std::vector<int>>{{0, 1}, {0, 1, 2}}));
             EXPECT_EQ(m.individualPoints, (std::vector<int>{2, 0}));
         }},
        {"continued lines and carriage returns",
         "v 0 0 0\r\nv 1 0 0\\\n\nv 0 \\\n 1 0\r junk\nf 1 \\\n2 3\\", "",
         [](const Mesh& m) {
             ASSERT_EQ(m.vertices.size(), 3u);
             EXPECT_EQ(m.vertices[2].position, vec(0, 1, 0));
             ASSERT_EQ(m.faces.size(), 1u);
             EXPECT_EQ(m.faces[0].vertexIndices, (std::vector<int>{0, 1, 2}));
         }},
        {"faces of any size", std::string(kTriangle) + "f\nf 1 2 3 1 2\n", "",
         [](const Mesh& m) {
             EXPECT_TRUE(m.faces[0].vertexIndices.empty());
             EXPECT_EQ(m.faces[1].vertexIndices.size(), 5u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded loaded = load(c.obj);
        EXPECT_TRUE(loaded.ok);
        EXPECT_EQ(loaded.out, c.out);
        c.check(loaded.mesh);
    }
}

TEST(ObjImport, OnlyCommentsReadButLoadFails) {
    const Loaded loaded = load("# nothing\ng x\n", {}, true);
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.out, "");
    Mesh mesh;
    EXPECT_FALSE(mesh.loadFromOBJ("/nonexistent/model.obj"));
    EXPECT_FALSE(mesh.loadMeshDataFromOBJFile("/nonexistent/model.obj"));
    EXPECT_TRUE(mesh.textures.empty());
}

// A token whose index is no number used to leave the reader by an exception with half a mesh.
TEST(ObjImport, AnIndexThatIsNoNumberFailsTheReadAndLeavesTheMeshEmpty) {
    const char* lines[] = {"f 1 x 3", "f 1/a/1 2 3", "f 1/1/ 2 3", "l 1 two", "f 1/b 2 3", "f -x 1 2"};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        const Loaded loaded =
            load(std::string("mtllib m.mtl\n") + kTriangle + "f 1 2 3\n" + line + "\nf 1 2 3\n",
                 {{"m.mtl", "newmtl red\n"}}, true);
        EXPECT_FALSE(loaded.ok);
        EXPECT_EQ(loaded.out, std::string("Error: cannot read the OBJ line: ") + line + "\n");
        EXPECT_TRUE(loaded.mesh.vertices.empty());
        EXPECT_TRUE(loaded.mesh.faces.empty());
        EXPECT_TRUE(loaded.mesh.textures.empty());
        EXPECT_TRUE(loaded.mesh.subMeshes.empty());
    }
}

TEST(ObjImport, MaterialsNameSubMeshesAndColours) {
    const std::string mtl =
        "Kd 0.1 0.2 0.3\n"
        "newmtl red\nKd 1 0 0\nKa 1 1 1\nNs 5\nbump x\nmap_Kd\nmap_Ks\n"
        "newmtl blue\nKd 0 0 1\nmap_Ks missing.png\nmap_Ks notes.txt\n";
    const Loaded loaded =
        load(std::string("mtllib m.mtl extra.mtl\n") + kTriangle +
                 "vt 0.5 0.5\nusemtl blue\nf 1/1/1 2/1/1 3/1/1\nusemtl nothing\nf 1 2 3\n"
                 "usemtl red\nf 3 2 1\nmtllib absent.mtl\n",
             {{"m.mtl", mtl}, {"notes.txt", "not an image"}});
    ASSERT_TRUE(loaded.ok);
    const std::string& dir = loaded.dir;
    EXPECT_EQ(loaded.out, "Cannot load specular texture image from path " + dir +
                              "/missing.png\n"
                              "Cannot load specular texture image from path " +
                              dir + "/notes.txt\n");
    const Mesh& m = loaded.mesh;
    ASSERT_EQ(m.textures.size(), 3u);
    EXPECT_EQ(m.textures.at(0).diffuseReflectivity, vec(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(m.textures.at(1).name, "red");
    EXPECT_EQ(m.textures.at(1).diffuseReflectivity, vec(1, 0, 0));
    EXPECT_EQ(m.textures.at(2).name, "blue");
    EXPECT_EQ(m.textures.at(2).diffuseTexImage.width, 0);
    ASSERT_EQ(m.subMeshes.size(), 3u);
    EXPECT_EQ(m.subMeshes[2].textureId, 2);
    EXPECT_EQ(m.faces[0].subMeshIdx, 2);
    EXPECT_EQ(m.faces[1].subMeshIdx, 0);
    EXPECT_EQ(m.faces[2].subMeshIdx, 1);
    EXPECT_EQ(m.subMeshes[2].indivTexCoords.at(0), vec(0.5f, 0.5f, 0));
    EXPECT_EQ(m.subMeshes[0].indivTexCoords.size(), 1u);
}

TEST(ObjImport, ASecondMaterialFileNumbersFromOneAgain) {
    const Loaded loaded =
        load(std::string("mtllib a.mtl\nmtllib b.mtl\n") + kTriangle + "usemtl first\nf 1 2 3\n",
             {{"a.mtl", "newmtl first\nnewmtl second\n"}, {"b.mtl", "newmtl third\n"}});
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.mesh.textures.at(1).name, "third");
    EXPECT_EQ(loaded.mesh.textures.at(2).name, "second");
    EXPECT_EQ(loaded.mesh.faces[0].subMeshIdx, 1);
}

// A material file named again changes nothing: it was read once, and another file read in
// between keeps the materials it gave.
TEST(ObjImport, EachMaterialFileIsReadOnce) {
    const Loaded loaded =
        load(std::string("mtllib a.mtl\nmtllib b.mtl\nmtllib a.mtl\nmtllib ./a.mtl\n") + kTriangle +
                 "usemtl first\nf 1 2 3\nusemtl third\nf 1 2 3\n",
             {{"a.mtl", "newmtl first\nnewmtl second\n"}, {"b.mtl", "newmtl third\n"}});
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.mesh.textures.at(1).name, "third");
    EXPECT_EQ(loaded.mesh.textures.at(2).name, "second");
    EXPECT_EQ(loaded.mesh.faces[0].subMeshIdx, 1);
    EXPECT_EQ(loaded.mesh.faces[1].subMeshIdx, 1);
}

// Names from a model may name anything in its folder: a folder or a FIFO is a file that does not
// open. Reading a folder used to throw out of the importer, and opening a FIFO waited for ever.
TEST(ObjImport, FoldersAndFifosInTheModelsFolderAreFilesThatDoNotOpen) {
    norvaso::testing::TempDir dir;
    std::filesystem::create_directory(dir.path() / "folder.mtl");
    std::filesystem::create_directory(dir.path() / "folder.png");
    ASSERT_EQ(::mkfifo((dir.str() + "/fifo.mtl").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir.str() + "/fifo.png").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir.str() + "/fifo.obj").c_str(), 0600), 0);
    writeText(dir.str() + "/m.mtl", "newmtl a\nmap_Kd folder.png\nnewmtl b\nmap_Kd fifo.png\nmap_Ks fifo.png\n");
    writeText(dir.str() + "/model.obj",
              std::string("mtllib folder.mtl\nmtllib fifo.mtl\nmtllib m.mtl\n") + kTriangle + "usemtl b\nf 1 2 3\n");

    // Run apart, so that a load that waits can be freed (a writer opening the FIFOs) and fail.
    auto loading = std::async(std::launch::async, [&] {
        Mesh mesh;
        norvaso::testing::CapturedFd out(1);
        const bool ok = mesh.loadFromOBJ(dir.str() + "/model.obj");
        Mesh fifo;
        const bool fifoOk = fifo.loadFromOBJ(dir.str() + "/fifo.obj");
        Mesh folder;
        const bool folderOk = folder.loadFromOBJ(dir.str() + "/folder.mtl");
        return std::make_tuple(ok, fifoOk, folderOk, std::move(mesh), out.text());
    });
    if (loading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the load waits on a FIFO";
        for (const char* name : {"/fifo.mtl", "/fifo.png", "/fifo.obj"}) {
            const int fd = ::open((dir.str() + name).c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
    }
    const auto [ok, fifoOk, folderOk, mesh, out] = loading.get();
    EXPECT_TRUE(ok);
    EXPECT_FALSE(fifoOk);
    EXPECT_FALSE(folderOk);
    ASSERT_EQ(mesh.textures.size(), 3u);
    EXPECT_EQ(mesh.textures.at(2).name, "b");
    EXPECT_EQ(mesh.textures.at(1).diffuseTexImage.width, 0);
    EXPECT_EQ(mesh.textures.at(2).diffuseTexImage.width, 0);
    EXPECT_EQ(mesh.faces[0].subMeshIdx, 2);
    EXPECT_NE(out.find("Cannot load specular texture image from path "), std::string::npos);
}

// A 20 MB file held 1.5 GB once loaded and one polygon of many corners tessellated past 19 GB:
// each count is bounded, and the read fails with the importer's message one record beyond.
TEST(ObjImport, RecordsBeyondTheLimitsFailTheRead) {
    const ObjImportLimits saved = objImportLimits();
    setObjImportLimits({4, 6, 5});
    const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
    const struct {
        const char* what;
        std::string obj;
        const char* refusal;  // empty: the model loads
    } cases[] = {
        {"four of each vertex record", square + "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\nf 1 2 3 4\n", ""},
        {"a fifth position", square + "v 2 2 0\nf 1 2 3\n", "more than 4 \"v\" records"},
        {"a fifth texture coordinate", square + "vt 0 0\nvt 0 0\nvt 0 0\nvt 0 0\nvt 0 0\nf 1 2 3\n",
         "more than 4 \"vt\" records"},
        {"a fifth normal", square + "vn 0 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\nf 1 2 3\n",
         "more than 4 \"vn\" records"},
        {"five corners", square + "f 1 2 3 4 1\n", ""},
        {"six corners", square + "f 1 2 3 4 1 2\n", "a record of more than 5 corners"},
        {"a line of six corners", square + "f 1 2 3\nl 1 2 3 4 1 2\n", "a record of more than 5 corners"},
        {"six points in one record", square + "f 1 2 3\np 1 2 3 4 1 2\n", "a record of more than 5 corners"},
        {"six triangles, segments and points", square + "f 1 2 3 4\nf 1 2 3 4\nl 1 2\np 1\n", ""},
        {"a seventh", square + "f 1 2 3 4\nf 1 2 3 4\nl 1 2\np 1\nf 1 2 3\n",
         "more than 6 triangles, segments and points"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Loaded loaded = load(c.obj, {}, true);
        if (*c.refusal == '\0') {
            EXPECT_TRUE(loaded.ok) << loaded.out;
            EXPECT_FALSE(loaded.mesh.faces.empty());
            continue;
        }
        EXPECT_FALSE(loaded.ok);
        EXPECT_EQ(loaded.out, std::string("Error: the OBJ file holds ") + c.refusal + ", more than a model may\n");
        EXPECT_TRUE(loaded.mesh.vertices.empty());
        EXPECT_TRUE(loaded.mesh.faces.empty());
    }
    setObjImportLimits(saved);
}

// Texture images decode into RGBA layers (here a PNG and a JPEG that ImageMagick writes) and are
// padded to multiples of 4 by the processing steps.
TEST(ObjImport, TextureMapsDecodeIntoRgbaLayers) {
    norvaso::testing::TempDir images;
    const std::string png = images.str() + "/red.png", jpg = images.str() + "/grey.jpg";
    ASSERT_EQ(norvaso::testing::runCommand("convert -size 10x6 xc:'rgb(255,0,0)' " + png), 0);
    ASSERT_EQ(norvaso::testing::runCommand(
                  "convert -size 8x4 xc:'rgb(128,128,128)' -colorspace Gray " + jpg),
              0);
    const Loaded loaded = load(std::string("mtllib m.mtl\n") + kTriangle + "usemtl skin\nf 1 2 3\n",
                               {{"m.mtl", "newmtl skin\nmap_Kd red.png\nmap_Ks grey.jpg\n"},
                                {"red.png", testing::readText(png)},
                                {"grey.jpg", testing::readText(jpg)}},
                               true);
    ASSERT_TRUE(loaded.ok);
    // The grey JPEG needs no padding, so its proportions (8/8) differ from the diffuse image's
    // (10/12): it stays as decoded.
    EXPECT_EQ(loaded.out,
              "Warning: the specular texture image of material skin is not padded because its "
              "proportions differ from the diffuse image\n");
    const Texture& skin = loaded.mesh.textures.at(1);
    ASSERT_EQ(skin.diffuseTexImage.width, 12);
    ASSERT_EQ(skin.diffuseTexImage.height, 8);
    ASSERT_EQ(skin.diffuseTexImage.channels, 4);
    const unsigned char* first = skin.diffuseTexImage.ptr(0, 0);
    EXPECT_EQ((std::vector<int>{first[0], first[1], first[2], first[3]}),
              (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(skin.diffuseTexImage.ptr(11, 7)[3], 0);
    ASSERT_EQ(skin.specularTexImage.width, 8);
    EXPECT_EQ(skin.specularTexImage.channels, 4);
    EXPECT_NEAR(skin.specularTexImage.ptr(3, 2)[1], 128, 2);

    Layer<unsigned char> image;
    EXPECT_FALSE(Mesh::openTextureImage("", image));
    EXPECT_FALSE(Mesh::openTextureImage("/nonexistent.png", image));
    EXPECT_TRUE(Mesh::openTextureImage(png, image));
    EXPECT_EQ(image.width, 10);
}

// A model names the files read with it. Names are resolved inside the model's folder only:
// absolute names, ".." and links that lead out of it are files that do not open.
TEST(ObjImport, MaterialAndImageNamesStayInsideTheModelsFolder) {
    norvaso::testing::TempDir outside;
    writeText(outside.str() + "/secret.mtl", "newmtl secret\nKd 1 1 1\n");
    ASSERT_EQ(
        norvaso::testing::runCommand("convert -size 4x4 xc:blue " + outside.str() + "/secret.png"),
        0);
    const std::string names[] = {
        outside.str() + "/secret.mtl",
        "../" + std::filesystem::path(outside.str()).filename().string() + "/secret.mtl",
        "link/secret.mtl", "linked.mtl"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        norvaso::testing::TempDir dir;
        std::filesystem::create_directory_symlink(outside.path(), dir.path() / "link");
        std::filesystem::create_symlink(outside.path() / "secret.mtl", dir.path() / "linked.mtl");
        writeText(dir.str() + "/model.obj", "mtllib " + name + "\nv 0 0 0\n");
        Mesh mesh;
        ASSERT_TRUE(mesh.loadMeshDataFromOBJFile(dir.str() + "/model.obj"));
        EXPECT_EQ(mesh.textures.size(), 1u);
    }
    // Images too, and a link that stays inside the folder is followed.
    norvaso::testing::TempDir dir;
    std::filesystem::create_directory_symlink(outside.path(), dir.path() / "link");
    std::filesystem::create_directory(dir.path() / "maps");
    std::filesystem::copy_file(outside.path() / "secret.png", dir.path() / "maps" / "inside.png");
    std::filesystem::create_symlink("maps", dir.path() / "alias");
    writeText(dir.str() + "/m.mtl", "newmtl a\nmap_Kd " + outside.str() +
                                        "/secret.png\nnewmtl b\nmap_Kd link/secret.png\n"
                                        "newmtl c\nmap_Kd alias/inside.png\n");
    writeText(dir.str() + "/model.obj", "mtllib m.mtl\nv 0 0 0\n");
    Mesh mesh;
    ASSERT_TRUE(mesh.loadMeshDataFromOBJFile(dir.str() + "/model.obj"));
    EXPECT_EQ(mesh.textures.at(1).diffuseTexImage.width, 0);
    EXPECT_EQ(mesh.textures.at(2).diffuseTexImage.width, 0);
    EXPECT_EQ(mesh.textures.at(3).diffuseTexImage.width, 4);
}

// Model files written on other systems separate folders with backslashes; they stay confined to
// the model's folder all the same.
TEST(ObjImport, BackslashesSeparateFoldersInsideTheModelsFolder) {
    norvaso::testing::TempDir outside;
    ASSERT_EQ(norvaso::testing::runCommand("convert -size 4x4 xc:blue " + outside.str() + "/secret.png"), 0);
    norvaso::testing::TempDir dir;
    std::filesystem::create_directory(dir.path() / "maps");
    std::filesystem::create_directory(dir.path() / "materials");
    std::filesystem::copy_file(outside.path() / "secret.png", dir.path() / "maps" / "inside.png");
    const std::string escape = "..\\" + std::filesystem::path(outside.str()).filename().string() + "\\secret.png";
    writeText(dir.str() + "/materials/m.mtl",
              "newmtl a\nmap_Kd maps\\inside.png\nnewmtl b\nmap_Kd " + escape + "\nnewmtl c\nmap_Kd \\maps\\inside.png\n");
    writeText(dir.str() + "/model.obj", std::string("mtllib materials\\m.mtl\n") + kTriangle);
    Mesh mesh;
    ASSERT_TRUE(mesh.loadMeshDataFromOBJFile(dir.str() + "/model.obj"));
    ASSERT_EQ(mesh.textures.size(), 4u);
    EXPECT_EQ(mesh.textures.at(1).diffuseTexImage.width, 4);
    EXPECT_EQ(mesh.textures.at(2).diffuseTexImage.width, 0);
    EXPECT_EQ(mesh.textures.at(3).diffuseTexImage.width, 0);
}

TEST(ObjImport, LoadRunsTheProcessingSteps) {
    const Loaded loaded =
        load("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\nf 1 1 2\n", {}, true);
    ASSERT_TRUE(loaded.ok);
    const Mesh& m = loaded.mesh;
    EXPECT_EQ(m.faces.size(), 2u);
    EXPECT_EQ(m.rawLines, (std::vector<std::vector<int>>{{0, 1}}));
    EXPECT_EQ(m.subMeshes[0].faceIndices, (std::vector<int>{0, 1}));
    EXPECT_EQ(m.extent, vec(1, 1, 0));
    EXPECT_EQ(m.edgeFaces.size(), 5u);
    EXPECT_TRUE(m.vertices[0].hasNormal);
    EXPECT_EQ(m.vertices[0].normal, vec(0, 0, 1));
    EXPECT_EQ(m.subMeshes[0].renderPositions.size(), 18u);
}

}  // namespace
}  // namespace ostrel
