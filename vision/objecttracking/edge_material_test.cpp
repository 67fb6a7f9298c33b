// Edge extraction, matching and the edge model on material nobody on the project wrote:
// POV-Ray renders of a cube from a known camera (the true edges are the projected cube edges),
// python3-skimage photographs against OpenCV's Canny and under ImageMagick perspective warps
// (the control points give the true homography), Debian's assimp-testmodels and the textured
// cube of testdata/objecttracking, and real JPEG files against OpenCV's decoder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/capture.h"
#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/config/statistics/internal_stats.h"
#include "vision/objecttracking/edge_extractor.h"
#include "vision/objecttracking/edge_model.h"
#include "vision/objecttracking/edge_model_testing.h"
#include "vision/objecttracking/fake_edge_model_renderer.h"
#include "vision/objecttracking/gradient_match_image.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using Vec2 = TooN::Vector<2, float>;
using Vec3 = TooN::Vector<3, float>;

const fs::path kModels = "/usr/share/assimp/models/OBJ";

Image<unsigned char> loadGrey(const std::string& path) {
    const cv::Mat grey = cv::imread(path, cv::IMREAD_GRAYSCALE);
    if (grey.empty()) return {};
    return Image<unsigned char>(grey.cols, grey.rows, grey.ptr<unsigned char>(), FrameColorSpaceGreyscale);
}

KeyFrame keyFrameOf(const Image<unsigned char>& image) {
    KeyFrame frame;
    frame.setKfLevelsWithLevel0ImgOnly(image);
    frame.preparePyramid(SubSampling::Half);
    frame.computeGradientImage();
    return frame;
}

Mesh loadModel(const fs::path& path) {
    Mesh mesh;
    norvaso::testing::CapturedFd out(1);  // the reader reports on standard output
    EXPECT_TRUE(mesh.loadFromOBJ(path.string())) << path;
    return mesh;
}

CameraModel_<float> pinhole(int width, int height, float fovDegrees) {
    CameraModel_<float> camera;
    const float f = static_cast<float>(0.5 * width / std::tan(fovDegrees * M_PI / 360.0));
    // POV-Ray's image centre lies at (w/2 - 0.5, h/2 - 0.5) with pixel centres at integers.
    camera.setupCameraWithParams(width, height, {f, f, width / 2.0f - 0.5f, height / 2.0f - 0.5f}, DistortionMode::None);
    camera.angle = fovDegrees;
    return camera;
}

// --- The cube seen by POV-Ray ---------------------------------------------------------------

constexpr int kRenderWidth = 640, kRenderHeight = 480;
constexpr float kFov = 60.0f;

struct CubeScene {
    const char* name;
    Vec3 rotation;     // camera from cube, as a rotation vector
    Vec3 translation;  // camera from cube
    const char* backdrop;  // a python3-skimage picture on a wall behind, or none
    const char* blur;      // an ImageMagick Gaussian blur of the render, or none
};

const CubeScene kCubeScenes[] = {
    {"near", TooN::makeVector(0.45f, 0.6f, 0.15f), TooN::makeVector(0.05f, -0.05f, 3.5f), nullptr, nullptr},
    {"far and tilted", TooN::makeVector(1.0f, 0.3f, 0.0f), TooN::makeVector(0.3f, 0.2f, 9.0f), nullptr, nullptr},
    {"before a brick wall", TooN::makeVector(0.3f, -0.7f, 0.2f), TooN::makeVector(-0.1f, 0.1f, 4.0f), "brick.png", nullptr},
    {"blurred", TooN::makeVector(0.45f, 0.6f, 0.15f), TooN::makeVector(0.05f, -0.05f, 3.5f), nullptr, "0x1.5"},
};

TooN::SE3<float> poseOf(const CubeScene& scene) { return TooN::SE3<float>(TooN::SO3<float>(scene.rotation), scene.translation); }

// POV-Ray's frame is ours with y flipped (F = diag(1, -1, 1)); the cube is symmetric under F, so
// the model is the same in both and POV-Ray's placement is F R F, F t.
std::string povMatrix(const TooN::SE3<float>& pose) {
    const TooN::Matrix<3, 3, float> R = pose.get_rotation().get_matrix();
    const float flip[3] = {1.0f, -1.0f, 1.0f};
    std::string text;
    // Row i of POV-Ray's matrix is column i of the rotation that acts on column vectors.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) text += std::to_string(flip[j] * R[j][i] * flip[i]) + ",";
    for (int j = 0; j < 3; ++j) text += std::to_string(flip[j] * pose.get_translation()[j]) + (j < 2 ? "," : "");
    return text;
}

fs::path cubeRenders() {
    const auto made = norvaso::testing::sharedMaterial(
        "edge_cube_renders", {norvaso::testing::testData("objecttracking/render_box.sh")}, [](const fs::path& dir) {
            const std::string script = norvaso::testing::testData("objecttracking/render_box.sh").string();
            int index = 0;
            for (const CubeScene& scene : kCubeScenes) {
                const std::string out = (dir / ("scene" + std::to_string(index++) + ".png")).string();
                std::string command = "sh " + script + " " + out + " " + std::to_string(kRenderWidth) + " " +
                                      std::to_string(kRenderHeight) + " " + std::to_string(kFov) + " \"" +
                                      povMatrix(poseOf(scene)) + "\"";
                if (scene.backdrop != nullptr) {
                    const auto picture = norvaso::testing::skimageImage(scene.backdrop);
                    if (!picture) return false;
                    command += " " + picture->string();
                }
                if (norvaso::testing::runCommand(command) != 0) return false;
                if (scene.blur != nullptr &&
                    norvaso::testing::runCommand("convert " + out + " -blur " + scene.blur + " PNG8:" + out) != 0)
                    return false;
            }
            return true;
        });
    return made ? *made : fs::path();
}

// Whether a camera at `pose` sees a point of the cube's edges: not both of its neighbouring faces
// turn away from the camera. This is what the GPU pass decides for a mesh.
bool cubeSees(const EdgeTrackingPoint& point, const TooN::SE3<float>& pose) {
    const Vec3 centre = pose.inverse().get_translation();
    bool seen = false;
    for (int axis = 0; axis < 3; ++axis) {
        // The point lies on the face at +-0.5 of each axis where its coordinate is +-0.5.
        const float c = point.worldPos[axis];
        if (std::fabs(std::fabs(c) - 0.5f) > 1e-4f) continue;
        seen = seen || c * (centre[axis] - c) > 0.0f;
    }
    return seen;
}

// Distance of `pixel` from the line through the point's true projection along its true edge.
float distanceFromTrueEdge(const EdgeTrackingPoint& point, const TooN::SE3<float>& truth, const CameraModel_<float>& camera,
                           const Vec2& pixel) {
    EdgeTrackingPoint copy(point);
    copy.projectPoint(truth, camera);
    return std::fabs((pixel - copy.pixProjected) * copy.projectedNormal);
}

struct MatchQuality {
    int selected = 0, found = 0, accurate = 0;
};

MatchQuality matchCube(EdgeModel& model, const GradientMatchImage& edges, const TooN::SE3<float>& pose,
                       const TooN::SE3<float>& truth, int level, float radius, float tolerance) {
    // Poses closer than the change threshold would reuse the last projection: force a pass.
    model.resumeRender();
    model.prepareProjectedLineModel(pose);
    model.refreshProjectedLineModel(pose);
    model.selectEdgeTrackingPoints();
    edges.matchEdgePoints(model.selectedEdgePoints, radius, radius * radius, 10.0f, level);
    MatchQuality q;
    for (const auto& point : model.selectedEdgePoints) {
        ++q.selected;
        if (!point->found) continue;
        ++q.found;
        if (distanceFromTrueEdge(*point, truth, model.cameraModel, point->pixFound) <= tolerance) ++q.accurate;
    }
    return q;
}

TEST(EdgeMaterial, CubeEdgesAreFoundWhereTheKnownCameraSeesThem) {
    const fs::path renders = cubeRenders();
    ASSERT_FALSE(renders.empty()) << "POV-Ray, ImageMagick and python3-skimage make the renders";
    const CameraModel_<float> camera = pinhole(kRenderWidth, kRenderHeight, kFov);
    Mesh box = loadModel(kModels / "box.obj");
    ostrel::testing::FakeRendererFactory factory;
    int index = 0;
    for (const CubeScene& scene : kCubeScenes) {
        SCOPED_TRACE(scene.name);
        const Image<unsigned char> image = loadGrey((renders / ("scene" + std::to_string(index++) + ".png")).string());
        ASSERT_EQ(image.width, kRenderWidth);
        EdgeExtractor extractor(100.0f);
        const GradientMatchImage edges = extractor.prepareFromKeyFrame(keyFrameOf(image));

        EdgeModel model;
        model.mesh = std::make_shared<Mesh>(box);
        model.lineModel = testing::lineModelOf(*model.mesh, 0.01f);
        ASSERT_GE(model.lineModel.size(), 12u * 70u);
        model.init(kRenderWidth, kRenderHeight, camera);
        factory.last->sees = cubeSees;
        const TooN::SE3<float> truth = poseOf(scene);

        // At the true pose the edges lie under the projected points.
        const MatchQuality atTruth = matchCube(model, edges, truth, truth, 0, 6.0f, 1.0f);
        EXPECT_GE(atTruth.selected, 40);
        EXPECT_GE(atTruth.found, 0.95 * atTruth.selected) << atTruth.found << " of " << atTruth.selected;
        EXPECT_GE(atTruth.accurate, 0.95 * atTruth.found) << atTruth.accurate << " of " << atTruth.found;

        // From a pose half a degree and 1 % of the distance off (up to ten pixels), the matches
        // still land on the true edges, on the fine level and on the coarse one.
        const TooN::SE3<float> off = TooN::SE3<float>(TooN::SO3<float>(TooN::makeVector(0.0f, 0.008f, 0.006f)),
                                                      0.01f * scene.translation[2] * TooN::makeVector(0.6f, -0.8f, 0.0f)) *
                                     truth;
        const MatchQuality fine = matchCube(model, edges, off, truth, 0, 15.0f, 1.5f);
        EXPECT_GE(fine.found, 0.9 * fine.selected) << fine.found << " of " << fine.selected;
        EXPECT_GE(fine.accurate, 0.7 * fine.found) << fine.accurate << " of " << fine.found;
        const MatchQuality coarse = matchCube(model, edges, off, truth, 1, 5.0f, 4.0f);
        EXPECT_GE(coarse.found, 0.9 * coarse.selected) << coarse.found << " of " << coarse.selected;
        EXPECT_GE(coarse.accurate, 0.8 * coarse.found) << coarse.accurate << " of " << coarse.found;

        // Fast motion: about 30 pixels off, searched on the coarse level. Nearest-edge matching
        // now also lands on neighbouring parallel edges; a good share stays on the true ones.
        const TooN::SE3<float> far =
            TooN::SE3<float>(TooN::SO3<float>(), 0.055f * scene.translation[2] * TooN::makeVector(0.6f, -0.8f, 0.0f)) *
            truth;
        const MatchQuality fast = matchCube(model, edges, far, truth, 1, 10.0f, 4.0f);
        EXPECT_GE(fast.found, 0.9 * fast.selected) << fast.found << " of " << fast.selected;
        EXPECT_GE(fast.accurate, 0.4 * fast.found) << fast.accurate << " of " << fast.found;
    }
}

// --- Photographs: Canny's edges and a perspective warp --------------------------------------

// The edges of level 0 as an 8-bit mask (255 on an edge).
cv::Mat edgeMask(const GradientMatchImage& edges) {
    const auto& level = edges.levels[0];
    cv::Mat mask(level.magnitude.height, level.magnitude.width, CV_8U, cv::Scalar(0));
    for (int y = 0; y < mask.rows; ++y)
        for (int x = 0; x < mask.cols; ++x)
            if (*level.magnitude.ptr(x, y) > 0.0f) mask.at<unsigned char>(y, x) = 255;
    return mask;
}

TEST(EdgeMaterial, PerfectlySharpStepsGiveNoEdges) {
    // The checkerboard's squares change from 0 to 255 between two pixels: Scharr gives the two
    // pixels beside each step equal magnitudes, and the strict test across the edge keeps
    // neither. Canny, which breaks such ties, finds the squares.
    const auto picture = norvaso::testing::skimageImage("chessboard_GRAY.png");
    ASSERT_TRUE(picture.has_value()) << "python3-skimage provides chessboard_GRAY.png";
    const KeyFrame frame = keyFrameOf(loadGrey(picture->string()));
    EdgeExtractor extractor(100.0f);
    EXPECT_EQ(cv::countNonZero(edgeMask(extractor.prepareFromKeyFrame(frame))), 0);
    const auto& [gx, gy] = frame.getGradientLevel(0);
    cv::Mat canny;
    cv::Canny(cv::Mat(gx.height, gx.width, CV_16S, gx.data), cv::Mat(gy.height, gy.width, CV_16S, gy.data), canny, 100,
              200, true);
    EXPECT_GT(cv::countNonZero(canny), 1000);
}

TEST(EdgeMaterial, PhotographEdgesAgreeWithCannyAndFollowAPerspectiveWarp) {
    norvaso::testing::TempDir dir;
    // The checkerboard resampled by ImageMagick to 230 x 230, so that its steps fall between
    // pixel boundaries and have one strongest pixel, as a camera would see them.
    const auto chessboard = norvaso::testing::skimageImage("chessboard_GRAY.png");
    ASSERT_TRUE(chessboard.has_value());
    const std::string resampled = (dir / "chessboard.png").string();
    ASSERT_EQ(norvaso::testing::runCommand("convert " + chessboard->string() + " -resize 230x230 PNG8:" + resampled), 0);
    for (const std::string name : {"camera.png", "brick.png", "resampled chessboard", "text.png"}) {
        SCOPED_TRACE(name);
        const auto picture =
            name == "resampled chessboard" ? std::optional<fs::path>(resampled) : norvaso::testing::skimageImage(name);
        ASSERT_TRUE(picture.has_value()) << "python3-skimage provides " << name;
        const Image<unsigned char> source = loadGrey(picture->string());
        ASSERT_GT(source.width, 0);
        const KeyFrame frame = keyFrameOf(source);
        EdgeExtractor extractor(100.0f);
        const GradientMatchImage edges = extractor.prepareFromKeyFrame(frame);
        const cv::Mat ours = edgeMask(edges);

        // Canny on the same Scharr derivatives (L2 magnitude, hysteresis 100 / 200): nearly every
        // pixel we keep lies on or next to one of its edges.
        const auto& [gx, gy] = frame.getGradientLevel(0);
        const cv::Mat dx(gx.height, gx.width, CV_16S, gx.data), dy(gy.height, gy.width, CV_16S, gy.data);
        cv::Mat canny, nearCanny;
        cv::Canny(dx, dy, canny, 100, 200, true);
        cv::dilate(canny, nearCanny, cv::Mat::ones(3, 3, CV_8U));
        const int kept = cv::countNonZero(ours);
        cv::Mat agreeing;
        cv::bitwise_and(ours, nearCanny, agreeing);
        EXPECT_GT(kept, 300);
        EXPECT_GE(cv::countNonZero(agreeing), 0.93 * kept) << cv::countNonZero(agreeing) << " of " << kept;

        // Warp the photograph by a known perspective (a tilt towards the upper right).
        const float w = static_cast<float>(source.width), h = static_cast<float>(source.height);
        const std::vector<cv::Point2f> from = {{0, 0}, {w, 0}, {w, h}, {0, h}};
        const std::vector<cv::Point2f> to = {{0.08f * w, 0.1f * h}, {0.95f * w, 0.02f * h}, {0.9f * w, 0.97f * h},
                                             {0.03f * w, 0.88f * h}};
        std::string controls;
        for (int k = 0; k < 4; ++k)
            controls += std::to_string(from[k].x) + "," + std::to_string(from[k].y) + " " + std::to_string(to[k].x) +
                        "," + std::to_string(to[k].y) + " ";
        const std::string warpedPath = (dir / ("warped_" + std::to_string(source.width) + name.substr(0, 3) + ".png")).string();
        ASSERT_EQ(norvaso::testing::runCommand("sh " + norvaso::testing::testData("pose/perspective_warp.sh").string() +
                                               " " + picture->string() + " " + warpedPath + " \"" + controls + "\""),
                  0);
        const GradientMatchImage warpedEdges = extractor.prepareFromKeyFrame(keyFrameOf(loadGrey(warpedPath)));
        // Pixel centres at integers; ImageMagick puts them at +0.5.
        cv::Mat H = cv::getPerspectiveTransform(from, to);
        const cv::Matx33d shift(1, 0, 0.5, 0, 1, 0.5, 0, 0, 1), unshift(1, 0, -0.5, 0, 1, -0.5, 0, 0, 1);
        const cv::Matx33d truth = unshift * cv::Matx33d(H) * shift;
        const auto warp = [&truth](double x, double y) {
            const cv::Vec3d p = truth * cv::Vec3d(x, y, 1.0);
            return TooN::makeVector(static_cast<float>(p[0] / p[2]), static_cast<float>(p[1] / p[2]));
        };

        // Every other edge pixel of the source (away from the border) becomes a point predicted
        // two pixels along and one across its edge from where the warp puts it; its normal is
        // the warped normal.
        std::vector<std::shared_ptr<EdgeTrackingPoint>> points;
        std::vector<Vec2> truePositions;
        const auto& level = edges.levels[0];
        for (int y = 12; y < source.height - 12; y += 2)
            for (int x = 12; x < source.width - 12; x += 2) {
                if (*level.magnitude.ptr(x, y) == 0.0f) continue;
                const Vec2 n = TooN::makeVector(*level.normalX.ptr(x, y), *level.normalY.ptr(x, y));
                const Vec2 q = warp(x, y);
                // The edge's tangent, carried by the warp, gives the warped normal.
                const Vec2 along = warp(x - n[1], y + n[0]) - q;
                Vec2 warpedNormal = TooN::makeVector(along[1], -along[0]);
                warpedNormal /= std::sqrt(warpedNormal * warpedNormal);
                auto point = std::make_shared<EdgeTrackingPoint>();
                const Vec2 tangent = TooN::makeVector(-warpedNormal[1], warpedNormal[0]);
                point->pixProjected = q + 2.0f * tangent + 1.0f * warpedNormal;
                point->projectedNormal = warpedNormal;
                points.push_back(point);
                truePositions.push_back(q);
            }
        ASSERT_GT(points.size(), 100u);
        warpedEdges.matchEdgePoints(points, 6.0f, 36.0f, 10.0f, 0);
        int found = 0, accurate = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (!points[i]->found) continue;
            ++found;
            // Along the edge any pixel of it is as good: the error is the distance across it.
            const float error = std::fabs((points[i]->pixFound - truePositions[i]) * points[i]->projectedNormal);
            if (error <= 1.5f) ++accurate;
        }
        EXPECT_GE(found, 0.9 * points.size()) << found << " of " << points.size();
        EXPECT_GE(accurate, 0.8 * found) << accurate << " of " << found;
    }
}

// --- Models of Debian's assimp-testmodels and the textured cube -----------------------------

// Checks the selection against its rule: at most 400 points, all visible inside the image, none
// inside the suppression ellipse of a point taken before it, and every candidate left out either
// suppressed so or after the 400th.
void expectSelectionFollowsItsRule(const EdgeModel& model) {
    const auto& selected = model.selectedEdgePoints;
    ASSERT_LE(selected.size(), 400u);
    // Whether the later point's pixel lies in the earlier one's ellipse, inside its 11 x 11 window.
    const auto inEllipseOf = [](const EdgeTrackingPoint& earlier, const EdgeTrackingPoint& later) {
        const float column = std::floor(later.pixProjected[0]), row = std::floor(later.pixProjected[1]);
        if (std::fabs(column - std::floor(earlier.pixProjected[0])) > 5.0f ||
            std::fabs(row - std::floor(earlier.pixProjected[1])) > 5.0f)
            return false;
        const float dx = column - earlier.pixProjected[0], dy = row - earlier.pixProjected[1];
        const Vec2 n = earlier.projectedNormal;
        const float along = dx * n[1] - dy * n[0], across = dx * n[0] + dy * n[1];
        return along * along / 25.0f + across * across / 4.0f <= 1.0f;
    };
    // Whether a point comes after the last one taken in the selection's order (all are outliers).
    const auto afterTheLast = [&selected](const EdgeTrackingPoint& point) {
        const EdgeTrackingPoint& last = *selected.back();
        return point.score < last.score || (point.score == last.score && point.projPt[2] >= last.projPt[2]);
    };
    for (std::size_t i = 0; i < selected.size(); ++i) {
        ASSERT_TRUE(selected[i]->isVisible);
        for (std::size_t j = 0; j < i; ++j) ASSERT_FALSE(inEllipseOf(*selected[j], *selected[i])) << i << " after " << j;
    }
    for (const auto& point : model.lineModel) {
        if (!point->isVisible || std::find(selected.begin(), selected.end(), point) != selected.end()) continue;
        const bool suppressed = std::any_of(selected.begin(), selected.end(),
                                            [&](const auto& taken) { return inEllipseOf(*taken, *point); });
        const bool afterTheCap = selected.size() == 400u && afterTheLast(*point);
        EXPECT_TRUE(suppressed || afterTheCap);
    }
}

TEST(EdgeMaterial, ModelsFromObjFilesGiveSpreadSelectionsAndStatistics) {
    norvaso::testing::TempDir dir;
    ASSERT_EQ(norvaso::testing::runCommand("/usr/bin/python3 " +
                                           norvaso::testing::testData("objecttracking/make_textured_cube.py").string() +
                                           " " + dir.str()),
              0);
    const CameraModel_<float> camera = pinhole(640, 480, 60.0f);
    ostrel::testing::FakeRendererFactory factory;
    InternalStats stats;
    std::vector<std::size_t> selections;
    for (const fs::path& file : {kModels / "box.obj", kModels / "spider.obj", dir / "cube.obj"}) {
        SCOPED_TRACE(file.string());
        EdgeModel model;
        model.mesh = std::make_shared<Mesh>(loadModel(file));
        const float radius = model.mesh->meshScale.bSphereRadius;
        model.lineModel = testing::lineModelOf(*model.mesh, 0.01f * radius);
        ASSERT_GT(model.lineModel.size(), 100u);
        model.init(640, 480, camera);
        // Looking at the model's bounding sphere from 2.5 radii, slightly from above.
        const TooN::SO3<float> turn(TooN::makeVector(0.3f, 0.5f, 0.0f));
        const Vec3 centre = model.mesh->meshScale.bSphereCenter;
        const TooN::SE3<float> pose(turn, TooN::makeVector(0.0f, 0.0f, 2.5f * radius) - turn * centre);
        model.prepareProjectedLineModel(pose);
        model.refreshProjectedLineModel(pose);
        model.selectEdgeTrackingPoints();
        EXPECT_GE(model.selectedEdgePoints.size(), 20u);
        selections.push_back(model.selectedEdgePoints.size());
        expectSelectionFollowsItsRule(model);

        model.updateInternalStats(stats, file.filename().string());
        InternalStats::RefInfoEntry* entry = stats[file.filename().string()];
        EXPECT_EQ(entry->edgeSegments.size(), model.lineModel.size());
        const auto& first = entry->edgeSegments.front();
        const float halfLength = std::hypot(first[3] - first[0], first[4] - first[1], first[5] - first[2]) / 2.0f;
        EXPECT_NEAR(halfLength, 0.01f * radius, 1e-4f * radius);
    }
    EXPECT_EQ(stats.refInfoEntries.size(), 3u);
    // The spider's many edges fill the cap.
    EXPECT_EQ(selections[1], 400u);
}

// --- Grey JPEG loading ----------------------------------------------------------------------

TEST(EdgeMaterial, LoadImageDecodesRealJpegsGreyUprightCroppedToMultiplesOfFour) {
    const EdgeModel model;
    for (const char* name : {"rocket.jpg", "retina.jpg"}) {
        SCOPED_TRACE(name);
        const auto path = norvaso::testing::skimageImage(name);
        ASSERT_TRUE(path.has_value()) << "python3-skimage provides " << name;
        const cv::Mat reference = cv::imread(path->string(), cv::IMREAD_GRAYSCALE);
        ASSERT_FALSE(reference.empty());
        const Layer<unsigned char> image = model.loadImage(path->string(), 0);
        const int left = reference.cols % 4, top = reference.rows % 4;
        ASSERT_EQ(image.width, reference.cols - left);
        ASSERT_EQ(image.height, reference.rows - top);
        ASSERT_EQ(image.channels, 1);
        EXPECT_EQ(image.colorSpace, FrameColorSpaceGreyscale);
        // Upright and cropped at the top left: pixel (x, y) is OpenCV's (x + left, y + top), up
        // to the two decoders' rounding; the same picture upside down, or cropped at the bottom
        // right instead, differs several times as much.
        const auto meanDifference = [&](bool flip, int dx, int dy, double* farOff) {
            double sum = 0;
            int far = 0;
            for (int y = 0; y < image.height; ++y)
                for (int x = 0; x < image.width; ++x) {
                    const int row = flip ? reference.rows - 1 - y : y + dy;
                    const int difference = std::abs(*image.ptr(x, y) - reference.at<unsigned char>(row, x + dx));
                    sum += difference;
                    far += difference > 3;
                }
            const double pixels = double(image.width) * image.height;
            if (farOff != nullptr) *farOff = far / pixels;
            return sum / pixels;
        };
        double farOff = 0;
        const double upright = meanDifference(false, left, top, &farOff);
        EXPECT_LE(upright, 1.0);
        EXPECT_LE(farOff, 0.02);
        EXPECT_GE(meanDifference(true, left, 0, nullptr), 5 * upright);
        EXPECT_GE(meanDifference(false, 0, 0, nullptr), 3 * upright);
    }

    // What is no JPEG file gives an empty layer, without waiting for a writer.
    norvaso::testing::TempDir dir;
    const std::string fifo = (dir / "pipe.jpg").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto png = norvaso::testing::skimageImage("camera.png");
    ASSERT_TRUE(png.has_value());
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& path : {(dir / "missing.jpg").string(), fifo, dir.str(), png->string(), std::string()}) {
        SCOPED_TRACE(path);
        const Layer<unsigned char> image = model.loadImage(path, 7);
        EXPECT_EQ(image.width, 0);
        EXPECT_EQ(image.height, 0);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace ostrel
