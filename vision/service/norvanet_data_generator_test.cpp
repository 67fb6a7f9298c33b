// The training-view generator on the OBJ files of Debian's assimp-testmodels: the farthest points
// against the file's own vertex list, projections against the pinhole formula written out with
// Eigen, whole files checked by Python's json module (testdata/service/check_training_views.py),
// and every failure as an error value instead of the end of the process.
#include <gtest/gtest.h>

#include <Eigen/Core>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/capture.h"
#include "testsupport/files.h"
#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/compute/engine/random_generator.h"
#include "vision/objecttracking/pose_sampler.h"
#include "vision/service/norvanet_data_generator.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

const fs::path kAssimpObj = "/usr/share/assimp/models/OBJ";
const fs::path kAssimpInvalid = "/usr/share/assimp/models/invalid";

using Point3 = std::array<double, 3>;

Point3 asArray(const TooN::Vector<3>& p) { return {p[0], p[1], p[2]}; }

// The "v" records of an OBJ file, read here rather than through the mesh.
std::vector<Point3> objVertices(const fs::path& path) {
    std::vector<Point3> vertices;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string tag;
        Point3 p;
        if (fields >> tag && tag == "v" && fields >> p[0] >> p[1] >> p[2]) {
            // As the mesh keeps them: in float.
            for (double& value : p) value = static_cast<float>(value);
            vertices.push_back(p);
        }
    }
    return vertices;
}

Mesh loadedMesh(const fs::path& path) {
    Mesh mesh;
    norvaso::testing::CapturedFd quiet(1);  // the reader's warnings about the model
    EXPECT_TRUE(mesh.loadFromOBJ(path.string())) << path;
    return mesh;
}

// What the tests give the generator: a 640 x 480 camera with a 500-pixel focal length.
NorvanetDataGenerator::Config trainingConfig(const fs::path& model, const fs::path& output, int poses) {
    NorvanetDataGenerator::Config config;
    config.numberOfPoses = poses;
    config.imageWidth = 640;
    config.imageHeight = 480;
    config.cameraParameters = {500.0, 500.0, 319.5, 239.5};
    config.elevationRange = {20.0f, 160.0f};
    config.distanceRange = {2.5f, 3.5f};
    config.maxRollDegrees = 30.0f;
    config.objFilePath = model.string();
    config.outputFilePath = output.string();
    return config;
}

NorvanetDataGenerator generated(const NorvanetDataGenerator::Config& config) {
    NVRandGen::_engine.seed(17);
    norvaso::testing::CapturedFd quiet(1);
    return NorvanetDataGenerator(config);
}

// Python's verdict on a written file.
int pythonCheck(const fs::path& file, const NorvanetDataGenerator::Config& config) {
    std::string command = "/usr/bin/python3 " +
                          norvaso::testing::shellQuoted(norvaso::testing::testData("service/check_training_views.py")) +
                          " " + norvaso::testing::shellQuoted(file) + " " +
                          norvaso::testing::shellQuoted(config.objFilePath) + " " + std::to_string(config.numberOfPoses) +
                          " " + std::to_string(config.imageWidth) + " " + std::to_string(config.imageHeight);
    for (const double value : config.cameraParameters) command += " " + std::to_string(value);
    return norvaso::testing::runCommand(command);
}

TEST(NorvanetDataGeneratorTest, BoundingBoxCornersVaryXSlowestAndZFastest) {
    MeshScale scale;
    scale.xMin = -1.0f, scale.xMax = 2.0f, scale.yMin = -3.0f, scale.yMax = 4.0f, scale.zMin = -5.0f, scale.zMax = 6.0f;
    const std::vector<Point3> expected = {{-1, -3, -5}, {-1, -3, 6}, {-1, 4, -5}, {-1, 4, 6},
                                          {2, -3, -5},  {2, -3, 6},  {2, 4, -5},  {2, 4, 6}};
    std::vector<Point3> corners;
    for (const TooN::Vector<3>& corner : NorvanetDataGenerator::constructBoundingBox(scale)) corners.push_back(asArray(corner));
    EXPECT_EQ(expected, corners);
}

TEST(NorvanetDataGeneratorTest, TheFarthestPointsOfTheBoxAreItsCorners) {
    const fs::path path = kAssimpObj / "box.obj";
    const std::vector<Point3> corners = objVertices(path);
    ASSERT_EQ(8u, corners.size());
    std::vector<TooN::Vector<3>> points{TooN::makeVector(9.0, 9.0, 9.0)};  // replaced, not appended to
    NorvanetDataGenerator::farthestPointSampling(points, loadedMesh(path));
    std::vector<Point3> picked;
    for (const TooN::Vector<3>& p : points) picked.push_back(asArray(p));
    // Every corner is as far from the centre and ties are broken by the sort: compare as sets.
    EXPECT_EQ(std::set<Point3>(corners.begin(), corners.end()), std::set<Point3>(picked.begin(), picked.end()));
    EXPECT_EQ(8u, picked.size());
}

TEST(NorvanetDataGeneratorTest, AFewVerticesAreRepeatedUpToEightPoints) {
    const fs::path path = kAssimpObj / "point_cloud.obj";
    const std::vector<Point3> vertices = objVertices(path);
    ASSERT_EQ(3u, vertices.size());
    const Mesh mesh = loadedMesh(path);
    ASSERT_TRUE(mesh.faces.empty());
    std::vector<TooN::Vector<3>> points;
    NorvanetDataGenerator::farthestPointSampling(points, mesh);
    ASSERT_EQ(8u, points.size());

    // The first pick is the vertex farthest from the bounding-sphere centre; the next two are the
    // other vertices; after that every vertex is at distance 0 from the picks and comes again.
    const Eigen::Vector3d centre = Eigen::Vector3f(mesh.meshScale.bSphereCenter[0], mesh.meshScale.bSphereCenter[1],
                                                   mesh.meshScale.bSphereCenter[2])
                                       .cast<double>();
    const auto distance = [&centre](const Point3& p) { return (Eigen::Vector3d(p[0], p[1], p[2]) - centre).norm(); };
    const Point3 farthest = *std::max_element(vertices.begin(), vertices.end(),
                                              [&](const Point3& a, const Point3& b) { return distance(a) < distance(b); });
    EXPECT_EQ(farthest, asArray(points[0]));
    const std::set<Point3> firstThree = {asArray(points[0]), asArray(points[1]), asArray(points[2])};
    EXPECT_EQ(std::set<Point3>(vertices.begin(), vertices.end()), firstThree);
    for (const TooN::Vector<3>& p : points) EXPECT_EQ(1, std::count(vertices.begin(), vertices.end(), asArray(p)));

    Mesh empty;
    NorvanetDataGenerator::farthestPointSampling(points, empty);
    EXPECT_TRUE(points.empty());
}

// Cameras that look straight at a model of a few thousand vertices from three radii away see its
// farthest points inside the image, where the pinhole formula puts them.
TEST(NorvanetDataGeneratorTest, ProjectionsOfPosesLookingAtTheModel) {
    const Mesh mesh = loadedMesh(kAssimpObj / "WusonOBJ.obj");
    ASSERT_GT(mesh.vertices.size(), 2000u);
    std::vector<TooN::Vector<3>> points;
    NorvanetDataGenerator::farthestPointSampling(points, mesh);
    ASSERT_EQ(8u, points.size());

    CameraModel_<float> camera;
    camera.setupCameraWithParams(640, 480, {500.0f, 520.0f, 319.5f, 239.5f}, DistortionMode::None);
    PoseSampler sampler;
    sampler.center = mesh.meshScale.bSphereCenter;
    sampler.distance = mesh.meshScale.bSphereRadius;
    sampler.distanceFactor = 3.0f;
    sampler.sampleCount = 12;
    sampler.firstAngleBound = 10.0f;
    sampler.secondAngleBound = 170.0f;
    std::vector<TooN::SE3<float>> poses;
    sampler.samplePoses(poses);
    ASSERT_EQ(12u, poses.size());

    std::vector<std::vector<TooN::Vector<2>>> projections(3);  // replaced
    NorvanetDataGenerator::batchProjectPoints(projections, points, poses, camera);
    ASSERT_EQ(poses.size(), projections.size());
    for (std::size_t view = 0; view < poses.size(); ++view) {
        ASSERT_EQ(points.size(), projections[view].size());
        Eigen::Matrix3d r;
        Eigen::Vector3d t;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) r(i, j) = poses[view].get_rotation().get_matrix()[i][j];
            t(i) = poses[view].get_translation()[i];
        }
        for (std::size_t k = 0; k < points.size(); ++k) {
            const Eigen::Vector3d c = r * Eigen::Vector3d(points[k][0], points[k][1], points[k][2]) + t;
            ASSERT_GT(c.z(), 0.0);
            const double u = 500.0 * c.x() / c.z() + 319.5;
            const double v = 520.0 * c.y() / c.z() + 239.5;
            const TooN::Vector<2>& got = projections[view][k];
            EXPECT_NEAR(u, got[0], 1e-3) << "view " << view << " point " << k;
            EXPECT_NEAR(v, got[1], 1e-3) << "view " << view << " point " << k;
            EXPECT_TRUE(got[0] >= 0.0 && got[0] <= 639.0 && got[1] >= 0.0 && got[1] <= 479.0)
                << "view " << view << " point " << k << " at " << got[0] << ", " << got[1];
        }
    }
}

// Whole files for a plain box, a textured model with materials and a model of a few thousand
// vertices, into a folder that does not exist yet; and a file without views.
TEST(NorvanetDataGeneratorTest, FilesPassPythonsCheck) {
    norvaso::testing::TempDir dir;
    struct Row {
        const char* model;
        int poses;
    };
    for (const Row& row : {Row{"box.obj", 5}, Row{"spider.obj", 4}, Row{"regr01.obj", 3}, Row{"box.obj", 0}}) {
        SCOPED_TRACE(std::string(row.model) + ", " + std::to_string(row.poses) + " poses");
        const fs::path output = dir / ("new/folder/" + std::to_string(row.poses) + "_" + row.model + ".json");
        const NorvanetDataGenerator::Config config = trainingConfig(kAssimpObj / row.model, output, row.poses);
        const NorvanetDataGenerator generator = generated(config);
        ASSERT_TRUE(generator.status().success) << generator.status().error.getMessage();
        ASSERT_TRUE(fs::is_regular_file(output));
        EXPECT_EQ(0, pythonCheck(output, config));
    }
}

TEST(NorvanetDataGeneratorTest, FailuresAreErrorsWithTheirMessages) {
    norvaso::testing::TempDir dir;
    norvaso::testing::writeFileText(dir / "plain.txt", "not a folder");
    fs::create_directory(dir / "folder.json");
    const fs::path box = kAssimpObj / "box.obj";
    struct Row {
        const char* name;
        fs::path model;
        std::string output;
        int code;
        std::string message;
    };
    const std::string missing = (dir / "missing.obj").string();
    const std::string underFile = (dir / "plain.txt" / "out.json").string();
    const std::string folder = (dir / "folder.json").string();
    const std::vector<Row> rows = {
        {"no vertices", kAssimpInvalid / "empty.obj", (dir / "a.json").string(), NorvanetDataGenerator::kModelNotLoaded,
         "The mesh data couldn't be loaded from OBJ file " + (kAssimpInvalid / "empty.obj").string()},
        {"UTF-16 text", kAssimpObj / "box_UTF16BE.obj", (dir / "b.json").string(), NorvanetDataGenerator::kModelNotLoaded,
         "The mesh data couldn't be loaded from OBJ file " + (kAssimpObj / "box_UTF16BE.obj").string()},
        {"no such model", missing, (dir / "c.json").string(), NorvanetDataGenerator::kModelNotLoaded,
         "The mesh data couldn't be loaded from OBJ file " + missing},
        {"folder under a file", box, underFile, NorvanetDataGenerator::kOutputNotOpened,
         "could not open output filestream at \"" + underFile + "\"!"},
        {"output is a folder", box, folder, NorvanetDataGenerator::kOutputNotOpened,
         "could not open output filestream at \"" + folder + "\"!"},
        {"device full", box, "/dev/full", NorvanetDataGenerator::kOutputNotWritten,
         "could not write output filestream at \"/dev/full\"!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const NorvanetDataGenerator generator = generated(trainingConfig(row.model, row.output, 3));
        EXPECT_FALSE(generator.status().success);
        EXPECT_EQ(row.code, generator.status().error.getCode());
        EXPECT_EQ(NorvanetDataGenerator::kErrorDomain, generator.status().error.getDomain());
        EXPECT_EQ(row.message, generator.status().error.getMessage());
    }
    for (const char* name : {"a.json", "b.json", "c.json"}) EXPECT_FALSE(fs::exists(dir / name)) << name;

    // Inputs that would give a file of NaN or of nothing are refused before anything is written.
    struct Refused {
        const char* name;
        std::vector<double> camera;
        int poses;
        int width;
        int code;
        const char* message;
    };
    const std::vector<Refused> refused = {
        {"three parameters", {500.0, 500.0, 319.5}, 3, 640, NorvanetDataGenerator::kInvalidCamera,
         "the camera needs at least four parameters (fx, fy, cx, cy), 3 given"},
        {"zero focal lengths", {0.0, 0.0, 320.0, 240.0}, 3, 640, NorvanetDataGenerator::kInvalidCamera,
         "the focal lengths must be finite and non-zero, camera 0 0 320 240 given"},
        {"focal length beyond float", {500.0, 1e300, 320.0, 240.0}, 3, 640, NorvanetDataGenerator::kInvalidCamera,
         "the focal lengths must be finite and non-zero, camera 500 1e+300 320 240 given"},
        {"principal point not a number", {500.0, 500.0, NAN, 240.0}, 3, 640, NorvanetDataGenerator::kInvalidCamera,
         "the principal point must be finite, camera 500 500 nan 240 given"},
        {"no width", {500.0, 500.0, 319.5, 239.5}, 3, 0, NorvanetDataGenerator::kInvalidCamera,
         "the image size must be positive, 0 x 480 given"},
        {"negative count", {500.0, 500.0, 319.5, 239.5}, -5, 640, NorvanetDataGenerator::kInvalidPoseCount,
         "the number of poses must not be negative, -5 given"},
    };
    for (const Refused& row : refused) {
        SCOPED_TRACE(row.name);
        NorvanetDataGenerator::Config config = trainingConfig(box, dir / "d.json", row.poses);
        config.cameraParameters = row.camera;
        config.imageWidth = row.width;
        const NorvanetDataGenerator generator = generated(config);
        EXPECT_FALSE(generator.status().success);
        EXPECT_EQ(row.code, generator.status().error.getCode());
        EXPECT_EQ(row.message, generator.status().error.getMessage());
        EXPECT_FALSE(fs::exists(dir / "d.json"));
    }
}

}  // namespace
}  // namespace ostrel
