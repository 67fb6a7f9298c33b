// Real material for the offline tools: the OBJ meshes of Debian's assimp-testmodels as the edge
// models of an alignment, and POV-Ray renders of a cube from the viewpoint sampler's own poses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/capture.h"
#include "testsupport/material.h"
#include "vision/compute/engine/random_generator.h"
#include "vision/objecttracking/edge_alignment_testing.h"
#include "vision/objecttracking/edge_bundle_alignment.h"
#include "vision/objecttracking/edge_model_testing.h"
#include "vision/objecttracking/mesh.h"
#include "vision/objecttracking/pose_sampler.h"
#include "vision/objecttracking/pov_ray_testing.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

const fs::path kObjModels = "/usr/share/assimp/models/OBJ";

TEST(OfflineMaterial, AlignmentRecoversPoseAndScaleOfAssimpMeshes) {
    for (const char* name : {"box.obj", "spider.obj"}) {
        SCOPED_TRACE(name);
        Mesh mesh;
        {
            norvaso::testing::CapturedFd out(1);  // the reader reports on standard output
            ASSERT_TRUE(mesh.loadFromOBJ((kObjModels / name).string()));
        }
        const float radius = mesh.meshScale.bSphereRadius;
        // The model about its own bounding-sphere centre, as an object model is stored.
        std::vector<std::shared_ptr<EdgeTrackingPoint>> model = testing::lineModelOf(mesh, 0.05f * radius);
        std::vector<std::shared_ptr<EdgeTrackingPoint>> kept;
        for (std::size_t i = 0; i < model.size(); i += std::max<std::size_t>(1, model.size() / 400)) {
            model[i]->worldPos -= mesh.meshScale.bSphereCenter;
            kept.push_back(model[i]);
        }
        ASSERT_GE(kept.size(), 40u);
        const testing::AlignmentScene scene = testing::makeAlignmentSceneOf(kept, radius);
        EdgeBundleAlignment alignment;
        scene.registerAll(alignment);
        // Two degrees and a tenth of the radius off, scale 7% short.
        const TooN::SO3<float> turn(0.035f * TooN::unit(TooN::makeVector(1.0f, -2.0f, 0.5f)));
        TooN::SE3<float> pose(turn * scene.objectPose.get_rotation(),
                              scene.objectPose.get_translation() + 0.1f * radius * TooN::makeVector(0.6f, 0.0f, -0.8f));
        double scale = 1.4;
        alignment(pose, scale, scene.points, 2.0f, 30.0f);
        EXPECT_NEAR(scale, scene.scale, 5e-3);
        const TooN::Vector<6, float> error = (pose * scene.objectPose.inverse()).ln();
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(error[i], 0.0f, 5e-3f * radius);
            EXPECT_NEAR(error[i + 3], 0.0f, 2e-3f);
        }
    }
}

// --- The sampler's poses rendered ------------------------------------------------------------

constexpr int kWidth = 320, kHeight = 240;
constexpr float kFovDegrees = 60.0f;

PoseSampler cubeSampler() {
    PoseSampler sampler;
    sampler.center = TooN::Zeros;  // the cube's centre
    sampler.distance = 0.87f;      // the cube's bounding radius, as the training generator passes it
    sampler.distanceFactor = 8.0f;
    sampler.sampleCount = 5;
    sampler.rollNoise = 30.0f;
    sampler.depthNoise = 0.1f;
    sampler.placementMode = 2;
    sampler.firstAngleBound = 20.0f;
    sampler.secondAngleBound = 0.0f;
    const float f = static_cast<float>(0.5 * kWidth / std::tan(kFovDegrees * M_PI / 360.0));
    sampler.camera.setupCameraWithParams(kWidth, kHeight, {f, f, kWidth / 2.0f - 0.5f, kHeight / 2.0f - 0.5f},
                                         DistortionMode::None);
    return sampler;
}

std::vector<TooN::SE3<float>> sampledCubePoses() {
    NVRandGen::_engine.seed(2024);
    std::vector<TooN::SE3<float>> poses;
    cubeSampler().samplePoses(poses);
    return poses;
}

// A binary PGM (what ImageMagick writes) as rows of bytes; empty when unreadable.
std::vector<unsigned char> readPgm(const fs::path& path, int& width, int& height) {
    std::ifstream in(path, std::ios::binary);
    // Header tokens, skipping the comment lines ImageMagick adds.
    const auto token = [&in]() {
        std::string text;
        while (in >> text && text[0] == '#') std::getline(in, text);
        return text;
    };
    const std::string magic = token();
    width = std::atoi(token().c_str());
    height = std::atoi(token().c_str());
    const int maxValue = std::atoi(token().c_str());
    in.get();
    if (magic != "P5" || maxValue != 255 || width <= 0 || height <= 0) return {};
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height);
    in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    return in ? pixels : std::vector<unsigned char>{};
}

TEST(OfflineMaterial, PovRayRendersShowTheCubeWhereTheSamplerPlacedIt) {
    const std::vector<TooN::SE3<float>> poses = sampledCubePoses();
    ASSERT_EQ(poses.size(), 5u);
    const fs::path script = norvaso::testing::testData("objecttracking/render_box.sh");
    const auto renders = norvaso::testing::sharedMaterial(
        "sampler_cube_renders", {script, fs::path(__FILE__)}, [&](const fs::path& dir) {
            for (std::size_t i = 0; i < poses.size(); ++i) {
                const std::string png = (dir / ("view" + std::to_string(i) + ".png")).string();
                const std::string pgm = (dir / ("view" + std::to_string(i) + ".pgm")).string();
                const std::string command = "sh " + script.string() + " " + png + " " + std::to_string(kWidth) + " " +
                                            std::to_string(kHeight) + " " + std::to_string(kFovDegrees) + " \"" +
                                            testing::povMatrix(poses[i]) + "\"";
                if (norvaso::testing::runCommand(command) != 0) return false;
                if (norvaso::testing::runCommand("convert " + png + " " + pgm) != 0) return false;
            }
            return true;
        });
    ASSERT_TRUE(renders) << "POV-Ray or ImageMagick failed";
    const PoseSampler sampler = cubeSampler();
    for (std::size_t i = 0; i < poses.size(); ++i) {
        SCOPED_TRACE(i);
        int width = 0, height = 0;
        const std::vector<unsigned char> image = readPgm(*renders / ("view" + std::to_string(i) + ".pgm"), width, height);
        ASSERT_EQ(width, kWidth);
        ASSERT_EQ(height, kHeight);
        // The cube's silhouette: every pixel that differs from the flat background.
        const int background = image[0];
        double sumX = 0, sumY = 0, count = 0;
        bool touchesBorder = false;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (std::abs(image[static_cast<std::size_t>(y) * width + x] - background) <= 3) continue;
                sumX += x;
                sumY += y;
                count += 1;
                touchesBorder = touchesBorder || x == 0 || y == 0 || x == width - 1 || y == height - 1;
            }
        }
        ASSERT_GT(count, 200);
        // Mode 2 keeps the whole object inside the picture.
        EXPECT_FALSE(touchesBorder);
        const TooN::Vector<3, float> centre = poses[i] * sampler.center;
        TooN::Vector<2, float> placed;
        sampler.camera.projectPt(TooN::makeVector(centre[0] / centre[2], centre[1] / centre[2]), placed);
        // A cube's silhouette centroid lies within a pixel or two of its projected centre at this
        // distance (perspective shifts it slightly).
        EXPECT_NEAR(sumX / count, placed[0], 2.5);
        EXPECT_NEAR(sumY / count, placed[1], 2.5);
    }
}

}  // namespace
}  // namespace ostrel
