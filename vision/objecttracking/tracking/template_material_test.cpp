// Real material for the template term: make_textured_cube.py's cube with its python3-skimage
// photograph, and a POV-Ray render of it at a known pose as the frame.
#include <gtest/gtest.h>

#include <TooN/Cholesky.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "sdk/foundation/free_image_users.h"
#include "testsupport/capture.h"
#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/base/image_gradients.h"
#include "vision/objecttracking/gpu/gpu_edge_renderer_testing.h"
#include "vision/objecttracking/tracking/template_generic.h"
#include "vision/objecttracking/tracking/template_testing.h"

namespace ostrel {
namespace template_material_test {

using TooN::makeVector;

constexpr int kFrameWidth = 320;
constexpr int kFrameHeight = 240;

std::string poseText(const TooN::SE3<float>& pose) {
    std::string text;
    const TooN::Matrix<3, 3, float> r = pose.get_rotation().get_matrix();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) text += std::to_string(r(i, j)) + ",";
    for (int j = 0; j < 3; ++j) text += std::to_string(pose.get_translation()[j]) + (j < 2 ? "," : "");
    return text;
}

// The frame's Scharr gradients (gain 32) as the pair a key frame level carries.
std::pair<Layer<short>, Layer<short>> frameGradients(const Image<unsigned char>& frame) {
    Layer<std::pair<short, short>> both;
    ir_calculateSharrGradient(both, frame);
    Layer<short> gx(frame.width, frame.height, nullptr, FrameColorSpaceGreyscale);
    Layer<short> gy(frame.width, frame.height, nullptr, FrameColorSpaceGreyscale);
    for (int i = 0; i < frame.width * frame.height; ++i) {
        gx.data[i] = both.data[i].first;
        gy.data[i] = both.data[i].second;
    }
    return {gx, gy};
}

struct Evaluation {
    std::vector<float> residuals, squared;
    std::vector<TooN::Vector<6, float>> rows;
    double meanAbsolute() const {
        double sum = 0.0;
        for (float r : residuals) sum += std::fabs(r);
        return residuals.empty() ? 1e9 : sum / residuals.size();
    }
};

// The per-frame order of use: a full render at the pose (twice, so that the template gradient
// lies where the points project), point selection, then evaluation.
Evaluation startFrame(TemplateGeneric& term, const TooN::SE3<float>& pose) {
    term.renderer().projectPoints(pose, true);
    term.renderer().projectPoints(pose, true);
    term.updateState(pose, nullptr);
    term.preprocessData();
    Evaluation e;
    term.evaluateResidualsAndJacobians(e.residuals, e.rows, e.squared);
    return e;
}

TEST(TemplateMaterial, PovRayFrameOfTheTexturedCubeIsExplainedAtItsPoseAndPullsAPerturbedPoseBack) {
    norvaso::testing::TempDir dir;
    ASSERT_EQ(norvaso::testing::runCommand(
                  "/usr/bin/python3 " + norvaso::testing::testData("objecttracking/make_textured_cube.py").string() + " " +
                  dir.str()),
              0);
    const TooN::SE3<float> truth(TooN::SO3<float>(makeVector(0.35f, -0.5f, 0.1f)), makeVector(0.05f, -0.03f, 2.4f));
    const std::string png = dir.str() + "/frame.png";
    ASSERT_EQ(norvaso::testing::runCommand(
                  "/usr/bin/python3 " + norvaso::testing::testData("objecttracking/render_textured_obj.py").string() +
                  " " + dir.str() + "/cube.obj " + dir.str() + "/astronaut_atlas.png " + png + " " +
                  std::to_string(kFrameWidth) + " " + std::to_string(kFrameHeight) + " 60 \"" + poseText(truth) + "\""),
              0);
    Image<unsigned char> frame;
    auto cube = std::make_shared<Mesh>();
    {
        const norvaso::common_code::FreeImageScope library;
        Image<unsigned char>::loadFromFile(png, frame);
        norvaso::testing::CapturedFd out(1);
        ASSERT_TRUE(cube->loadFromOBJ(dir.str() + "/cube.obj"));
    }
    ASSERT_EQ(frame.width, kFrameWidth);
    ASSERT_EQ(frame.channels, 1);

    Map map;
    testing::giveMesh(map, cube);
    TemplateGeneric term(map);
    term.initialize(testing::pinholeCamera(kFrameWidth, kFrameHeight, 60.0f), truth);
    // The 303 x 202 atlas, padded to 304 x 204, is halved once (304 / 170 gives 1): 152 x 102
    // samples, of which those inside the six cells (81 % of each) lie on the cube, give or take a
    // row or column of samples along each cell's edges.
    ASSERT_NEAR(static_cast<double>(term.renderer().points().size()), 0.81 * 152 * 102, 600.0);
    term.setCurrentFrame(frame, frameGradients(frame));

    const Evaluation atTruth = startFrame(term, truth);
    ASSERT_GT(atTruth.residuals.size(), 300u);
    EXPECT_LT(atTruth.meanAbsolute(), 12.0);

    // 2 degrees and 2 cm away: worse residuals, and Gauss-Newton steps on the rows bring it back.
    const TooN::Vector<3, float> axis = TooN::unit(makeVector(1.0f, -2.0f, 0.5f));
    TooN::SE3<float> pose(TooN::SO3<float>(static_cast<float>(2.0 * M_PI / 180.0) * axis) * truth.get_rotation(),
                          truth.get_translation() + makeVector(0.015f, -0.01f, 0.01f));
    // The mean image distance of the cube's corners from where the true pose puts them.
    const float f = term.camera.focalLength[0];
    auto error = [&](const TooN::SE3<float>& p) {
        double sum = 0.0;
        for (int corner = 0; corner < 8; ++corner) {
            const TooN::Vector<3, float> X =
                makeVector(corner & 1 ? 0.5f : -0.5f, corner & 2 ? 0.5f : -0.5f, corner & 4 ? 0.5f : -0.5f);
            const TooN::Vector<3, float> a = p * X, b = truth * X;
            sum += std::hypot(f * (a[0] / a[2] - b[0] / b[2]), f * (a[1] / a[2] - b[1] / b[2]));
        }
        return sum / 8;
    };
    const double start = error(pose);
    EXPECT_GT(start, 2.5);
    Evaluation e = startFrame(term, pose);
    EXPECT_GT(e.meanAbsolute(), atTruth.meanAbsolute());
    for (int iteration = 0; iteration < 6; ++iteration) {
        if (iteration > 0) {
            term.renderer().projectPoints(pose, false);
            term.updateState(pose, nullptr);
            term.evaluateResidualsAndJacobians(e.residuals, e.rows, e.squared);
        }
        TooN::Matrix<6, 6, double> H = TooN::Zeros;
        TooN::Vector<6, double> g = TooN::Zeros;
        for (std::size_t i = 0; i < term.acceptedPoints().size(); ++i) {
            const TooN::Vector<6, double> J = e.rows[i];
            H += J.as_col() * J.as_row();
            g += J * static_cast<double>(e.residuals[i]);
        }
        const TooN::Vector<6, double> step = TooN::Cholesky<6, double>(H).backsub(g);
        pose = TooN::SE3<float>::exp(TooN::Vector<6, float>(step)) * pose;
    }
    EXPECT_LT(error(pose), 0.25 * start) << start;
}

TEST(TemplateMaterial, SpiderWithItsTextureGivesPointsOnItsSurfaceThatTheRendererSees) {
    auto spider = std::make_shared<Mesh>();
    {
        norvaso::testing::CapturedFd out(1);
        ASSERT_TRUE(spider->loadFromOBJ("/usr/share/assimp/models/OBJ/spider.obj"));
    }
    Map map;
    testing::giveMesh(map, spider);
    TemplateGeneric term(map);
    const Vec3f centre = spider->meshScale.bSphereCenter;
    const float radius = spider->meshScale.bSphereRadius;
    const TooN::SE3<float> pose = testing::lookAt(centre + makeVector(0.4f, -1.2f, -2.0f) * radius, centre);
    {
        norvaso::testing::CapturedFd out(1);  // sub-meshes without coordinates say so
        term.initialize(testing::pinholeCamera(kFrameWidth, kFrameHeight, 60.0f), pose);
    }
    const auto& points = term.renderer().points();
    ASSERT_GT(points.size(), 1000u);
    for (const auto& point : points) {
        // On the mesh: inside its bounding sphere, with a unit normal.
        const Vec3f offset = point->worldPos - centre;
        ASSERT_LE(std::sqrt(offset * offset), radius * 1.001f);
        ASSERT_NEAR(std::sqrt(point->pointNormal * point->pointNormal), 1.0f, 1e-3f);
        ASSERT_GE(point->pixValue, 0);
        ASSERT_LE(point->pixValue, 255);
    }
    term.renderer().projectPoints(pose, true);
    term.renderer().projectPoints(pose, true);
    const auto& visible = term.renderer().visiblePoints();
    EXPECT_GT(visible.size(), points.size() / 20);
    EXPECT_LT(visible.size(), points.size());
    // Every visible point projects onto the rendered spider.
    norvaso::gpu::RgbaImage picture;
    ASSERT_TRUE(term.renderer().renderedPicture().readRgba(picture).success);
    std::size_t onSpider = 0;
    for (const TextureTrackingPoint* point : visible) {
        const int x = static_cast<int>(point->pixProjected[0]), y = static_cast<int>(point->pixProjected[1]);
        if (x >= 0 && y >= 0 && x < kFrameWidth && y < kFrameHeight && picture.pixel(x, y)[0] > 0) ++onSpider;
    }
    EXPECT_EQ(onSpider, visible.size());
}

}  // namespace template_material_test
}  // namespace ostrel
