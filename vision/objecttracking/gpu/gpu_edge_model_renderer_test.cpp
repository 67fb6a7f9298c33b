#include "vision/objecttracking/gpu/gpu_edge_model_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/capture.h"
#include "testsupport/files.h"
#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/objecttracking/edge_model.h"
#include "vision/objecttracking/edge_model_testing.h"
#include "vision/objecttracking/gpu/gpu_edge_renderer_testing.h"
#include "vision/objecttracking/mesh_test_support.h"

namespace ostrel {
namespace {

using testing::columnImage;
using testing::edgePoint;
using testing::lookAt;
using testing::pinholeCamera;
using testing::texturedSquare;
using TooN::makeVector;

// The edge model's own settings.
const EdgeModelRenderer::Config kTrackerConfig{0.03f, 0.05f};

std::vector<bool> renderFlags(GpuEdgeModelRenderer& renderer, const TooN::SE3<float>& pose) {
    renderer.render(pose);
    std::vector<bool> flags;
    renderer.readVisibleFlags(flags);
    return flags;
}

// ---- the projection and the depth range ----

TEST(GpuEdgeModelRenderer, ProjectionIsTheCameraFrustumWithDepthFromZeroToOne) {
    GpuEdgeModelRenderer renderer;
    EdgeModel model;
    model.mesh = texturedSquare(Layer<unsigned char>(), makeVector(1.0f, 1.0f, 1.0f));
    renderer.setupRendering(pinholeCamera(641, 481, 60.0f), kTrackerConfig, model);
    const float f = 320.5f / std::tan(static_cast<float>(M_PI) / 6.0f);
    // cx and cy are the integer halves, 320 and 240, so the frustum leans by one pixel.
    const float l = -320.0f / f, r = 321.0f / f, b = -240.0f / f, t = 241.0f / f;
    const TooN::Matrix<4, 4, float> p = renderer.setupCamera(1.0f, 3.0f);
    const float expected[4][4] = {{2 / (r - l), 0, -(r + l) / (r - l), 0},
                                  {0, -2 / (t - b), -(t + b) / (t - b), 0},
                                  {0, 0, 1.5f, -1.5f},
                                  {0, 0, 1, 0}};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) EXPECT_NEAR(p(row, col), expected[row][col], 1e-5f) << row << "," << col;

    // A model point lands on the pixel the pinhole camera gives it (at an even height: at an odd
    // one the matrix's y offset puts it one row lower, within the pass's one-pixel depth match).
    renderer.setupRendering(pinholeCamera(641, 480, 60.0f), kTrackerConfig, model);
    const TooN::SE3<float> pose = lookAt(makeVector(0.3f, -0.2f, -3.0f), makeVector(0.1f, 0.1f, 0.0f));
    const TooN::Vector<4, float> clip = renderer.setupCamera(1.0f, 3.0f) * GpuEdgeModelRenderer::calcOglPose(pose) * makeVector(0.4f, 0.7f, 0.2f, 1.0f);
    const TooN::Vector<3, float> camera = pose * makeVector(0.4f, 0.7f, 0.2f);
    EXPECT_NEAR((clip[0] / clip[3] + 1) / 2 * 641, f * camera[0] / camera[2] + 320, 1e-2f);
    EXPECT_NEAR((1 - clip[1] / clip[3]) / 2 * 480, f * camera[1] / camera[2] + 240, 1e-2f);
}

TEST(GpuEdgeModelRenderer, NearPlaneStaysInFrontOfACameraInsideTheModel) {
    GpuEdgeModelRenderer renderer;
    EdgeModel model;
    model.mesh = std::make_shared<Mesh>(testing::unitCube());
    renderer.setupRendering(pinholeCamera(64, 48, 60.0f), kTrackerConfig, model);
    const float rho = model.mesh->meshScale.bSphereRadius;
    const auto [nearOutside, farOutside] = renderer.depthRangeFor(lookAt(makeVector(0.5f, 0.5f, -4.0f), makeVector(0.5f, 0.5f, 0.5f)));
    EXPECT_NEAR(nearOutside, 4.5f - 1.05f * rho, 1e-4f);
    EXPECT_NEAR(farOutside - nearOutside, 2.1f * rho, 1e-4f);
    const auto [near, far] = renderer.depthRangeFor(lookAt(makeVector(0.5f, 0.5f, 0.4f), makeVector(0.5f, 0.5f, 1.0f)));
    EXPECT_FLOAT_EQ(near, 0.001f * rho);
    EXPECT_NEAR(far - near, 2.1f * rho, 1e-5f);
}

// ---- a cube: silhouette and creases against hidden edges ----

// For a point on an edge of the unit cube, how many of the two faces that meet there face a
// camera whose eye lies below 0 on every axis: 2 crease, 1 silhouette, 0 hidden.
int frontFacesAt(const TooN::Vector<3, float>& p) {
    int front = 0;
    for (int axis = 0; axis < 3; ++axis)
        if (p[axis] < 0.01f) ++front;
    return front;
}

// Edge points of a cube's mesh, and those read visible from `pose`, counted by frontFacesAt of
// the point moved by `offset` (which brings the cube to [0, 1]^3).
struct EdgeKinds {
    std::array<int, 3> seen{}, total{};
};

EdgeKinds renderCubeEdges(Mesh& cube, const TooN::SE3<float>& pose, const TooN::Vector<3, float>& offset) {
    EdgeModel model;
    model.lineModel = testing::lineModelOf(cube, 0.05f);
    model.mesh = std::make_shared<Mesh>(cube);
    GpuEdgeModelRenderer renderer;
    renderer.setupRendering(pinholeCamera(640, 480, 60.0f), kTrackerConfig, model);
    EXPECT_TRUE(renderer.ready());
    const std::vector<bool> flags = renderFlags(renderer, pose);
    EdgeKinds kinds;
    if (flags.size() < model.lineModel.size()) {
        ADD_FAILURE() << flags.size() << " flags for " << model.lineModel.size() << " points";
        return kinds;
    }
    for (std::size_t i = 0; i < model.lineModel.size(); ++i) {
        const int kind = frontFacesAt(model.lineModel[i]->worldPos + offset);
        ++kinds.total[kind];
        kinds.seen[kind] += flags[i];
    }
    // The cells past the points read false.
    EXPECT_TRUE(std::none_of(flags.begin() + model.lineModel.size(), flags.end(), [](bool f) { return f; }));
    return kinds;
}

TEST(GpuEdgeModelRenderer, CubeShowsItsSilhouetteAndCreasesButNotItsBackEdges) {
    Mesh cube = testing::unitCube();
    cube.updateSubMeshRenderingData();
    const EdgeKinds kinds = renderCubeEdges(cube, lookAt(makeVector(-1.3f, -1.1f, -2.2f), makeVector(0.5f, 0.5f, 0.5f)),
                                            makeVector(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(kinds.seen[0], 0) << "of " << kinds.total[0] << " points on back edges";
    EXPECT_GE(kinds.seen[1], 0.8 * kinds.total[1]) << "of " << kinds.total[1] << " silhouette points";
    EXPECT_GE(kinds.seen[2], 0.8 * kinds.total[2]) << "of " << kinds.total[2] << " crease points";
}

TEST(GpuEdgeModelRenderer, TexturedCubesHideTheirBackEdges) {
    // assimp-testmodels' box and make_textured_cube.py's cube with its photograph (RGBA layers
    // from the importer), both [-0.5, 0.5]^3.
    norvaso::testing::TempDir dir;
    const std::string script = norvaso::testing::testData("objecttracking/make_textured_cube.py").string();
    ASSERT_EQ(norvaso::testing::runCommand("/usr/bin/python3 " + script + " " + dir.str()), 0);
    for (const std::string& path : {std::string("/usr/share/assimp/models/OBJ/box.obj"), dir.str() + "/cube.obj"}) {
        Mesh cube;
        {
            norvaso::testing::CapturedFd out(1);
            ASSERT_TRUE(cube.loadFromOBJ(path)) << path;
        }
        const EdgeKinds kinds = renderCubeEdges(cube, lookAt(makeVector(-1.8f, -1.6f, -2.7f), makeVector(0.0f, 0.0f, 0.0f)),
                                                makeVector(0.5f, 0.5f, 0.5f));
        EXPECT_EQ(kinds.seen[0], 0) << path << ": of " << kinds.total[0] << " points on back edges";
        EXPECT_GE(kinds.seen[1], 0.8 * kinds.total[1]) << path << ": of " << kinds.total[1] << " silhouette points";
        EXPECT_GT(kinds.total[0], 0);
    }
}

// An 8-bit grey picture through a binary PGM that Pillow writes; empty when it does not read.
std::vector<unsigned char> readGrey(const std::string& png, const std::string& pgm, int width, int height) {
    if (norvaso::testing::runCommand("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                     "Image.open(sys.argv[1]).convert('L').save(sys.argv[2])\" " +
                                     png + " " + pgm) != 0)
        return {};
    const std::string bytes = norvaso::testing::readFileText(pgm);
    const std::string header = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    const std::size_t size = static_cast<std::size_t>(width) * height;
    if (bytes.compare(0, header.size(), header) != 0 || bytes.size() != header.size() + size) return {};
    return std::vector<unsigned char>(bytes.begin() + header.size(), bytes.end());
}

TEST(GpuEdgeModelRenderer, VisibleSilhouettePointsLieOnPovRaySilhouette) {
    // The cube [-0.5, 0.5]^3 rendered by POV-Ray from the renderer's camera. POV-Ray's frame is
    // ours with y flipped; the cube is symmetric under the flip, so its placement is F R F, F t.
    const TooN::SE3<float> pose(TooN::SO3<float>(makeVector(0.45f, 0.6f, 0.15f)), makeVector(0.05f, -0.05f, 3.5f));
    std::string matrix;
    const TooN::Matrix<3, 3, float> r = pose.get_rotation().get_matrix();
    const float flip[3] = {1.0f, -1.0f, 1.0f};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) matrix += std::to_string(flip[j] * r[j][i] * flip[i]) + ",";
    for (int j = 0; j < 3; ++j) matrix += std::to_string(flip[j] * pose.get_translation()[j]) + (j < 2 ? "," : "");
    norvaso::testing::TempDir dir;
    const std::string png = dir.str() + "/box.png";
    ASSERT_EQ(norvaso::testing::runCommand("sh " + norvaso::testing::testData("objecttracking/render_box.sh").string() +
                                           " " + png + " 640 480 60 \"" + matrix + "\""),
              0);
    const std::vector<unsigned char> picture = readGrey(png, dir.str() + "/box.pgm", 640, 480);
    ASSERT_FALSE(picture.empty());
    const unsigned char background = picture[0];
    auto isCube = [&](int x, int y) { return std::abs(picture[y * 640 + x] - background) > 8; };

    Mesh cube;
    {
        norvaso::testing::CapturedFd out(1);
        ASSERT_TRUE(cube.loadFromOBJ("/usr/share/assimp/models/OBJ/box.obj"));
    }
    EdgeModel model;
    model.lineModel = testing::lineModelOf(cube, 0.04f);
    model.mesh = std::make_shared<Mesh>(cube);
    GpuEdgeModelRenderer renderer;
    renderer.setupRendering(pinholeCamera(640, 480, 60.0f), kTrackerConfig, model);
    const std::vector<bool> flags = renderFlags(renderer, pose);
    const TooN::Vector<3, float> eye = pose.inverse().get_translation();
    const float f = 320.0f / std::tan(static_cast<float>(M_PI) / 6.0f);
    int silhouette = 0, flagged = 0, onPovRayOutline = 0;
    for (std::size_t i = 0; i < model.lineModel.size(); ++i) {
        const TooN::Vector<3, float> p = model.lineModel[i]->worldPos;
        int front = 0, fixedAxes = 0;
        for (int axis = 0; axis < 3; ++axis)
            if (std::fabs(std::fabs(p[axis]) - 0.5f) < 1e-4f) {
                ++fixedAxes;
                front += eye[axis] * (p[axis] > 0 ? 1.0f : -1.0f) > 0.5f;
            }
        if (fixedAxes != 2 || front != 1) continue;
        ++silhouette;
        if (!flags[i]) continue;
        ++flagged;
        const TooN::Vector<3, float> c = pose * p;
        const int u = static_cast<int>(std::lround(f * c[0] / c[2] + 319.5f));
        const int v = static_cast<int>(std::lround(f * c[1] / c[2] + 239.5f));
        bool cubeNear = false, backgroundNear = false;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const int x = std::clamp(u + dx, 0, 639), y = std::clamp(v + dy, 0, 479);
                (isCube(x, y) ? cubeNear : backgroundNear) = true;
            }
        onPovRayOutline += cubeNear && backgroundNear;
    }
    EXPECT_GT(silhouette, 20);
    EXPECT_GE(flagged, 0.8 * silhouette);
    EXPECT_EQ(onPovRayOutline, flagged);
}

// ---- texture edges on a square seen face on ----

const TooN::SE3<float> kFacingSquare = lookAt(makeVector(0.0f, 0.0f, -3.0f), makeVector(0.0f, 0.0f, 0.0f));

// Points 0-2 on the vertical line x = 0 (a texture edge where the image has one), 3 on the left
// silhouette, 4 on the top silhouette.
std::vector<std::shared_ptr<EdgeTrackingPoint>> squarePoints() {
    const auto up = makeVector(0.0f, 1.0f, 0.0f);
    return {edgePoint(makeVector(0.0f, -0.5f, 0.0f), up), edgePoint(makeVector(0.0f, 0.0f, 0.0f), up),
            edgePoint(makeVector(0.0f, 0.5f, 0.0f), up), edgePoint(makeVector(-1.0f, 0.2f, 0.0f), up),
            edgePoint(makeVector(0.3f, -1.0f, 0.0f), makeVector(1.0f, 0.0f, 0.0f))};
}

std::vector<bool> squareFlags(EdgeModel& model) {
    model.lineModel = squarePoints();
    GpuEdgeModelRenderer renderer;
    renderer.setupRendering(pinholeCamera(640, 480, 60.0f), kTrackerConfig, model);
    EXPECT_TRUE(renderer.ready());
    std::vector<bool> flags = renderFlags(renderer, kFacingSquare);
    flags.resize(5);
    return flags;
}

// Dark and bright halves. 512 texels over the square's 370 pixels keep the edge sharp: a
// magnified texture would ramp it over several pixels, which reads as parallel edges beside it.
constexpr int kSharpWidth = 512;
auto halves(int width) {
    return [width](int x) { return x < width / 2 ? 20 : 230; };
}

TEST(GpuEdgeModelRenderer, StraightTextureEdgeIsVisibleWhateverTheImageChannels) {
    for (int channels : {1, 3, 4}) {
        EdgeModel model;
        model.mesh = texturedSquare(columnImage(kSharpWidth, 8, channels, halves(kSharpWidth)), makeVector(0.0f, 0.0f, 0.0f));
        EXPECT_EQ(squareFlags(model), std::vector<bool>(5, true)) << channels << " channels";
    }
}

TEST(GpuEdgeModelRenderer, FineStripesAreNoEdgeButTheSilhouetteStaysOne) {
    // Stripes of 6 texels: an edge every 4.3 pixels, the same direction on both sides.
    EdgeModel model;
    model.mesh = texturedSquare(columnImage(kSharpWidth, 8, 3, [](int x) { return (x + 2) / 6 % 2 ? 230 : 20; }),
                                makeVector(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(squareFlags(model), (std::vector<bool>{false, false, false, true, true}));
}

TEST(GpuEdgeModelRenderer, IgnoreMaskRemovesTextureEdgesButNotTheSilhouette) {
    EdgeModel model;
    model.mesh = texturedSquare(columnImage(kSharpWidth, 8, 1, halves(kSharpWidth)), makeVector(0.0f, 0.0f, 0.0f));
    model.initTextureIgnoreMask(0, 16, 16);
    std::fill(model.texIgnoreMap[0]->data, model.texIgnoreMap[0]->data + 16 * 16, true);
    EXPECT_EQ(squareFlags(model), (std::vector<bool>{false, false, false, true, true}));

    // A mask wider than the driver takes is dropped for an empty one: the texture edge is back.
    const int maxSide = GpuEdgeModelRenderer().context().info().maxTextureSize;
    model.initTextureIgnoreMask(0, maxSide + 1, 1);
    std::fill(model.texIgnoreMap[0]->data, model.texIgnoreMap[0]->data + maxSide + 1, true);
    EXPECT_EQ(squareFlags(model), std::vector<bool>(5, true));
}

TEST(GpuEdgeModelRenderer, TextureWithoutUsableImageGivesOnlyShapeEdges) {
    GpuEdgeModelRenderer probe;
    const int maxSide = probe.context().info().maxTextureSize;
    ASSERT_GT(maxSide, 0);
    // No image at all, and one wider than the driver takes: both draw the diffuse colour.
    for (int width : {0, maxSide + 1}) {
        EdgeModel model;
        model.mesh = texturedSquare(width ? columnImage(width, 1, 1, halves(width)) : Layer<unsigned char>(),
                                    makeVector(0.6f, 0.3f, 0.2f));
        EXPECT_EQ(squareFlags(model), (std::vector<bool>{false, false, false, true, true})) << width;
    }
}

TEST(GpuEdgeModelRenderer, StoredScaleThatIsNoLengthIsComputedFromTheVertices) {
    for (float bad : {0.0f, -1.0f, std::nanf(""), INFINITY}) {
        EdgeModel model;
        model.mesh = texturedSquare(columnImage(kSharpWidth, 8, 1, halves(kSharpWidth)), makeVector(0.0f, 0.0f, 0.0f));
        model.mesh->meshScale.maxCoordValue = bad;
        model.mesh->meshScale.bSphereRadius = bad;
        EXPECT_EQ(squareFlags(model), std::vector<bool>(5, true)) << bad;
    }
}

// ---- failures and hostile input ----

TEST(GpuEdgeModelRenderer, FailedSetUpReadsEveryFlagFalse) {
    for (const auto& [width, height] : std::vector<std::array<int, 2>>{{0, 0}, {100000, 10}, {-5, 20}}) {
        EdgeModel model;
        model.mesh = texturedSquare(columnImage(kSharpWidth, 8, 1, halves(kSharpWidth)), makeVector(0.0f, 0.0f, 0.0f));
        model.lineModel = squarePoints();
        GpuEdgeModelRenderer renderer;
        CameraModel_<float> camera = pinholeCamera(640, 480, 60.0f);
        camera.cameraWidth = width;
        camera.cameraHeight = height;
        {
            norvaso::testing::CapturedFd err(2);  // the layer logs the refused target
            renderer.setupRendering(camera, kTrackerConfig, model);
        }
        EXPECT_FALSE(renderer.ready());
        const std::vector<bool> flags = renderFlags(renderer, kFacingSquare);
        EXPECT_EQ(flags.size(), 340u);
        EXPECT_TRUE(std::none_of(flags.begin(), flags.end(), [](bool f) { return f; })) << width;
    }
}

TEST(GpuEdgeModelRenderer, ModelWithoutMeshGivesNoFlags) {
    EdgeModel model;
    model.lineModel = squarePoints();
    GpuEdgeModelRenderer renderer;
    renderer.setupRendering(pinholeCamera(640, 480, 60.0f), kTrackerConfig, model);
    EXPECT_FALSE(renderer.ready());
    EXPECT_TRUE(renderFlags(renderer, kFacingSquare).empty());
}

TEST(GpuEdgeModelRenderer, HostilePointsAndShortTextureCoordinatesStayInBounds) {
    EdgeModel model;
    model.mesh = texturedSquare(columnImage(kSharpWidth, 8, 1, halves(kSharpWidth)), makeVector(0.0f, 0.0f, 0.0f));
    model.mesh->subMeshes[0].renderTexCoords.resize(3);  // short of the six corners' twelve
    model.mesh->subMeshes[0].renderPositions.push_back(1.0f);  // a corner's first coordinate only
    const float inf = INFINITY, nan = std::nanf("");
    model.lineModel = {nullptr, edgePoint(makeVector(nan, 0.0f, 0.0f), makeVector(0.0f, 1.0f, 0.0f)),
                       edgePoint(makeVector(1e30f, -inf, 0.0f), makeVector(inf, nan, 0.0f)),
                       edgePoint(makeVector(-1.0f, 0.2f, 0.0f), makeVector(0.0f, 1.0f, 0.0f))};
    GpuEdgeModelRenderer renderer;
    renderer.setupRendering(pinholeCamera(640, 480, 60.0f), kTrackerConfig, model);
    const std::vector<bool> flags = renderFlags(renderer, kFacingSquare);
    ASSERT_EQ(flags.size(), 340u);
    EXPECT_FALSE(flags[0]);  // a null point
    EXPECT_TRUE(flags[3]);   // the silhouette still reads
}

// ---- the spider against a CPU ray cast ----

// A triangle as its first corner and two edges, in plain floats: the ray cast runs under the
// sanitizers.
struct Triangle {
    float a[3], e1[3], e2[3];
};

inline void cross3(const float* u, const float* v, float* out) {
    out[0] = u[1] * v[2] - u[2] * v[1];
    out[1] = u[2] * v[0] - u[0] * v[2];
    out[2] = u[0] * v[1] - u[1] * v[0];
}
inline float dot3(const float* u, const float* v) {
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}

// Whether the unit ray from `origin` meets a triangle before `distance` (Moeller-Trumbore).
bool hitBefore(const std::vector<Triangle>& triangles, const float* origin, const float* ray, float distance) {
    for (const Triangle& t : triangles) {
        float p[3], q[3], s[3];
        cross3(ray, t.e2, p);
        const float det = dot3(t.e1, p);
        if (std::fabs(det) < 1e-12f) continue;
        for (int k = 0; k < 3; ++k) s[k] = origin[k] - t.a[k];
        const float u = dot3(s, p) / det;
        if (u < 0 || u > 1) continue;
        cross3(s, t.e1, q);
        const float v = dot3(ray, q) / det;
        if (v < 0 || u + v > 1) continue;
        const float along = dot3(t.e2, q) / det;
        if (along > 0 && along < distance) return true;
    }
    return false;
}

TEST(GpuEdgeModelRenderer, NoPointTheSpiderHidesReadsVisibleFromTwentyPoses) {
    Mesh spider;
    {
        norvaso::testing::CapturedFd out(1);  // the reader reports on standard output
        ASSERT_TRUE(spider.loadFromOBJ("/usr/share/assimp/models/OBJ/spider.obj"));
    }
    const float rho = spider.meshScale.bSphereRadius;
    const TooN::Vector<3, float> centre = spider.meshScale.bSphereCenter;
    EdgeModel model;
    std::vector<std::shared_ptr<EdgeTrackingPoint>> points = testing::lineModelOf(spider, rho / 40);
    // About 150 points keep the ray cast short under the sanitizers.
    const std::size_t stride = std::max<std::size_t>(1, points.size() / 150);
    for (std::size_t i = 0; i < points.size(); i += stride) model.lineModel.push_back(points[i]);
    model.mesh = std::make_shared<Mesh>(spider);
    std::vector<Triangle> triangles;
    for (const SubMeshData& sub : spider.subMeshes)
        for (std::size_t k = 0; k + 9 <= sub.renderPositions.size(); k += 9) {
            const float* v = sub.renderPositions.data() + k;
            triangles.push_back({{v[0], v[1], v[2]}, {v[3] - v[0], v[4] - v[1], v[5] - v[2]}, {v[6] - v[0], v[7] - v[1], v[8] - v[2]}});
        }

    const CameraModel_<float> camera = pinholeCamera(320, 240, 60.0f);
    const float f = 160.0f / std::tan(static_cast<float>(M_PI) / 6.0f);
    GpuEdgeModelRenderer renderer;
    renderer.setupRendering(camera, kTrackerConfig, model);
    ASSERT_TRUE(renderer.ready());
    int hidden = 0, visible = 0, hiddenButVisible = 0;
    for (int k = 0; k < 20; ++k) {
        const float azimuth = 0.314159f * k, elevation = 0.9f * std::sin(1.3f * k);
        const TooN::Vector<3, float> eye =
            centre + 2.6f * rho * makeVector(std::cos(elevation) * std::cos(azimuth), std::sin(elevation),
                                             std::cos(elevation) * std::sin(azimuth));
        const TooN::SE3<float> pose = lookAt(eye, centre);
        const std::vector<bool> flags = renderFlags(renderer, pose);
        const TooN::SO3<float> toModel = pose.get_rotation().inverse();
        for (std::size_t i = 0; i < model.lineModel.size(); ++i) {
            visible += flags[i];
            // Hidden: the ray to the point and the rays to 2 pixels around it all meet the mesh
            // well in front of it (the renderer's depth tolerance is 0.06 radii, and it accepts
            // a neighbouring pixel's depth).
            const TooN::Vector<3, float> inCamera = pose * model.lineModel[i]->worldPos;
            bool covered = inCamera[2] > 0;
            for (const auto& [dx, dy] : std::vector<std::array<float, 2>>{{0, 0}, {2, 0}, {-2, 0}, {0, 2}, {0, -2}}) {
                if (!covered) break;
                const TooN::Vector<3, float> shifted = inCamera + makeVector(dx, dy, 0.0f) * (inCamera[2] / f);
                TooN::Vector<3, float> ray = toModel * shifted;
                const float distance = std::sqrt(ray * ray);
                ray /= distance;
                covered = hitBefore(triangles, &eye[0], &ray[0], distance - 0.15f * rho);
            }
            hidden += covered;
            hiddenButVisible += covered && flags[i];
        }
    }
    EXPECT_EQ(hiddenButVisible, 0) << "of " << hidden << " hidden points";
    EXPECT_GT(hidden, 100) << "of " << 20 * model.lineModel.size();
    EXPECT_GT(visible, 100) << "of " << 20 * model.lineModel.size();
}

// ---- what the passes leave out gives the flags of what they would draw ----

Mesh loadSpider() {
    Mesh spider;
    norvaso::testing::CapturedFd out(1);  // the reader reports on standard output
    EXPECT_TRUE(spider.loadFromOBJ("/usr/share/assimp/models/OBJ/spider.obj"));
    return spider;
}

// Cameras around the model's bounding sphere at distances of 0.9 to 4 radii, aimed beside its
// centre: some see it whole, some partly out of the picture, some from inside the sphere.
std::vector<TooN::SE3<float>> posesAround(const Mesh& mesh, int count) {
    const float rho = mesh.meshScale.bSphereRadius;
    const TooN::Vector<3, float> centre = mesh.meshScale.bSphereCenter;
    std::vector<TooN::SE3<float>> poses;
    for (int k = 0; k < count; ++k) {
        const float azimuth = 0.7137f * k, elevation = 1.2f * std::sin(1.31f * k + 0.2f);
        const float distance = rho * (0.9f + 0.45f * static_cast<float>(k % 8));
        const TooN::Vector<3, float> eye =
            centre + distance * makeVector(std::cos(elevation) * std::cos(azimuth), std::sin(elevation),
                                           std::cos(elevation) * std::sin(azimuth));
        const TooN::Vector<3, float> aim =
            centre + 0.5f * rho * makeVector(std::sin(2.1f * k), std::cos(1.7f * k), std::sin(0.9f * k));
        poses.push_back(lookAt(eye, aim));
    }
    return poses;
}

// A unit ball of 2 x stacks x slices triangles: vertices on its sphere in every direction, so
// an outline that cuts the ball's projection anywhere leaves a vertex out.
Mesh ballMesh(int stacks, int slices) {
    Mesh ball;
    SubMeshData sub;
    sub.textureId = 0;
    const auto onSphere = [](double theta, double phi) {
        return std::array<float, 3>{static_cast<float>(std::sin(theta) * std::cos(phi)), static_cast<float>(std::cos(theta)),
                                    static_cast<float>(std::sin(theta) * std::sin(phi))};
    };
    for (int i = 0; i < stacks; ++i)
        for (int j = 0; j < slices; ++j) {
            const double t0 = M_PI * i / stacks, t1 = M_PI * (i + 1) / stacks;
            const double p0 = 2 * M_PI * j / slices, p1 = 2 * M_PI * (j + 1) / slices;
            for (const auto& [theta, phi] : {std::pair{t0, p0}, {t1, p0}, {t1, p1}, {t0, p0}, {t1, p1}, {t0, p1}}) {
                const std::array<float, 3> v = onSphere(theta, phi);
                sub.renderPositions.insert(sub.renderPositions.end(), v.begin(), v.end());
                sub.renderTexCoords.insert(sub.renderTexCoords.end(),
                                           {static_cast<float>(phi / (2 * M_PI)), static_cast<float>(theta / M_PI)});
            }
        }
    ball.subMeshes.push_back(std::move(sub));
    ball.textures[0].diffuseReflectivity = makeVector(0.5f, 0.5f, 0.5f);
    ball.meshScale.maxCoordValue = 1.0f;
    ball.meshScale.bSphereCenter = TooN::Zeros;
    ball.meshScale.bSphereRadius = 1.0f;
    return ball;
}

TEST(GpuEdgeModelRenderer, EdgePassOutlineHoldsEveryPixelWithinAWindowOfTheMesh) {
    // The edge pass draws only inside the outline: a pixel whose 5 x 5 window reaches a drawn
    // texel (2 sqrt(2) away across the diagonal) must lie inside it, for every vertex.
    Mesh cube = testing::unitCube();
    cube.updateSubMeshRenderingData();
    struct Case {
        const char* name;
        Mesh mesh;
        CameraModel_<float> camera;
    };
    const std::vector<Case> cases = {{"ball 640 x 480", ballMesh(30, 60), pinholeCamera(640, 480, 60.0f)},
                                     {"spider 640 x 480", loadSpider(), pinholeCamera(640, 480, 60.0f)},
                                     {"spider 320 x 240, wide", loadSpider(), pinholeCamera(320, 240, 90.0f)},
                                     {"cube 64 x 48", cube, pinholeCamera(64, 48, 60.0f)}};
    for (const Case& c : cases) {
        EdgeModel model;
        model.mesh = std::make_shared<Mesh>(c.mesh);
        GpuEdgeModelRenderer renderer;
        renderer.setupRendering(c.camera, kTrackerConfig, model);
        ASSERT_TRUE(renderer.ready()) << c.name;
        const double width = renderer.imageWidth(), height = renderer.imageHeight();
        int outlined = 0, boxed = 0;
        for (const TooN::SE3<float>& pose : posesAround(c.mesh, 40)) {
            const auto [near, far] = renderer.depthRangeFor(pose);
            const TooN::Matrix<4, 4, float> mvp = renderer.setupCamera(near, far) * GpuEdgeModelRenderer::calcOglPose(pose);
            const std::vector<float> outline = renderer.edgeImageOutline(pose, renderer.setupCamera(near, far));
            // Without an outline the pass draws its box: only when a vertex is near or behind
            // the camera's plane.
            bool allAhead = true;
            std::vector<std::array<double, 2>> pixels;
            for (const SubMeshData& sub : c.mesh.subMeshes)
                for (std::size_t k = 0; k + 2 < sub.renderPositions.size(); k += 3) {
                    const TooN::Vector<4, float> clip =
                        mvp * makeVector(sub.renderPositions[k], sub.renderPositions[k + 1], sub.renderPositions[k + 2], 1.0f);
                    allAhead = allAhead && clip[3] > 0.0f;
                    pixels.push_back({(clip[0] / clip[3] + 1.0) * 0.5 * width, (clip[1] / clip[3] + 1.0) * 0.5 * height});
                }
            if (outline.empty()) {
                ++boxed;
                continue;
            }
            ++outlined;
            ASSERT_TRUE(allAhead) << c.name;
            ASSERT_EQ(outline.size(), 2u * GpuEdgeModelRenderer::kOutlineCorners);
            std::vector<std::array<double, 2>> corners;
            for (std::size_t i = 0; i < outline.size(); i += 2)
                corners.push_back({(outline[i] + 1.0) * 0.5 * width, (outline[i + 1] + 1.0) * 0.5 * height});
            // Convex, and its sides all turn the same way.
            double worst = std::numeric_limits<double>::infinity();
            double turn = 0.0;
            for (std::size_t i = 0; i < corners.size(); ++i) {
                const auto& a = corners[i];
                const auto& b = corners[(i + 1) % corners.size()];
                const auto& next = corners[(i + 2) % corners.size()];
                const double ex = b[0] - a[0], ey = b[1] - a[1], length = std::hypot(ex, ey);
                const double cross = ex * (next[1] - b[1]) - ey * (next[0] - b[0]);
                if (i == 0) turn = cross;
                ASSERT_GT(cross * turn, 0.0) << c.name << ": not convex at corner " << i;
                for (const auto& p : pixels) {
                    const double inside = (turn > 0 ? 1.0 : -1.0) * (ex * (p[1] - a[1]) - ey * (p[0] - a[0])) / length;
                    worst = std::min(worst, inside);
                }
            }
            EXPECT_GE(worst, 2.0 * M_SQRT2) << c.name;
        }
        EXPECT_GT(outlined, 20) << c.name;
        EXPECT_GT(boxed, 0) << c.name << ": no camera inside the sphere";
    }
}

TEST(GpuEdgeModelRenderer, MeshWithoutIgnoreMaskGivesTheFlagsOfAClearMask) {
    // Without masks the mesh pass leaves the mask out; a mask that covers nothing must read alike.
    Mesh spider = loadSpider();
    EdgeModel plain, masked;
    std::vector<std::shared_ptr<EdgeTrackingPoint>> points = testing::lineModelOf(spider, spider.meshScale.bSphereRadius / 60);
    for (std::size_t i = 0; i < points.size(); i += 4) plain.lineModel.push_back(points[i]);
    plain.mesh = std::make_shared<Mesh>(spider);
    masked.lineModel = plain.lineModel;
    masked.mesh = plain.mesh;
    for (const auto& [id, texture] : spider.textures) {
        masked.initTextureIgnoreMask(id, 16, 16);
        std::fill(masked.texIgnoreMap[id]->data, masked.texIgnoreMap[id]->data + 16 * 16, false);
    }
    ASSERT_FALSE(masked.texIgnoreMap.empty());
    GpuEdgeModelRenderer withoutMask, withMask;
    const CameraModel_<float> camera = pinholeCamera(640, 480, 60.0f);
    withoutMask.setupRendering(camera, kTrackerConfig, plain);
    withMask.setupRendering(camera, kTrackerConfig, masked);
    ASSERT_TRUE(withoutMask.ready() && withMask.ready());
    int visible = 0;
    for (const TooN::SE3<float>& pose : posesAround(spider, 12)) {
        const std::vector<bool> flags = renderFlags(withoutMask, pose);
        const std::vector<bool> maskedFlags = renderFlags(withMask, pose);
        ASSERT_EQ(flags.size(), maskedFlags.size());
        int differing = 0;
        for (std::size_t i = 0; i < flags.size(); ++i) differing += flags[i] != maskedFlags[i];
        EXPECT_EQ(differing, 0) << "of " << flags.size() << " flags";
        visible += static_cast<int>(std::count(flags.begin(), flags.end(), true));
    }
    EXPECT_GT(visible, 200);
}

// ---- driven by the edge model: pipelined passes ----

TEST(GpuEdgeModelRenderer, EdgeModelSubmitsInPrepareAndReadsInTheNextRefresh) {
    installGpuEdgeModelRenderer();
    Mesh cube = testing::unitCube();
    cube.updateSubMeshRenderingData();
    EdgeModel model;
    model.lineModel = testing::lineModelOf(cube, 0.05f);
    model.mesh = std::make_shared<Mesh>(cube);
    const CameraModel_<float> camera = pinholeCamera(640, 480, 60.0f);
    model.init(640, 480, camera);
    setEdgeModelRendererFactory(nullptr);
    auto renderer = std::dynamic_pointer_cast<GpuEdgeModelRenderer>(model.renderer);
    ASSERT_TRUE(renderer);

    const TooN::SE3<float> pose = lookAt(makeVector(-1.3f, -1.1f, -2.2f), makeVector(0.5f, 0.5f, 0.5f));
    model.prepareProjectedLineModel(pose);
    ASSERT_TRUE(renderer->ready());
    model.refreshProjectedLineModel(pose);
    int shown = 0;
    for (const auto& point : model.lineModel) {
        if (frontFacesAt(point->worldPos) == 0) {
            EXPECT_FALSE(point->isVisible);
        }
        shown += point->isVisible;
    }
    EXPECT_GT(shown, static_cast<int>(model.lineModel.size()) / 2);

    // Reading again gives the same flags; a new pass replaces them.
    std::vector<bool> first, again;
    renderer->readVisibleFlags(first);
    renderer->readVisibleFlags(again);
    EXPECT_EQ(first, again);
    const TooN::SE3<float> away = lookAt(makeVector(-1.3f, -1.1f, -2.2f), makeVector(-5.0f, -1.1f, -2.2f));
    renderer->render(away);
    renderer->readVisibleFlags(again);
    EXPECT_TRUE(std::none_of(again.begin(), again.end(), [](bool f) { return f; }));
}

TEST(GpuEdgeModelRenderer, ResetReleasesEveryObjectOverRepeatedSetUps) {
    EdgeModel model;
    model.mesh = texturedSquare(columnImage(kSharpWidth, 8, 1, halves(kSharpWidth)), makeVector(0.0f, 0.0f, 0.0f));
    model.initTextureIgnoreMask(0, 8, 8);
    model.lineModel = squarePoints();
    GpuEdgeModelRenderer renderer;
    const CameraModel_<float> camera = pinholeCamera(64, 48, 60.0f);
    std::uint64_t perCycle = 0;
    constexpr int kCycles = 200;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        renderer.setupRendering(camera, kTrackerConfig, model);
        ASSERT_TRUE(renderer.ready());
        const std::size_t held = renderer.glObjectCount();
        renderer.render(kFacingSquare);
        renderer.reset();
        EXPECT_EQ(renderer.glObjectCount(), 0u);
        const norvaso::gpu::ObjectCounts counts = renderer.context().objectCounts();
        if (cycle == 1) perCycle = counts.deletedAtOnce;
        ASSERT_GE(perCycle, held);
        ASSERT_EQ(counts.deletedAtOnce, perCycle * cycle) << "cycle " << cycle;
        ASSERT_EQ(counts.handedBack, 0u);
    }
}

}  // namespace
}  // namespace ostrel
