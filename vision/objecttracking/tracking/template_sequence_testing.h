#pragma once

// Real material of the template trackers and optimisers: POV-Ray renders
// (testdata/objecttracking/render_textured_sequence.py) of textured models (make_textured_cube.py's
// cube, assimp's spider) along a known camera path: smooth, then fast, then with the light
// dimming to 55 %. Made once per build; the true poses are the oracle.

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/foundation/camera_frame.h"
#include "sdk/foundation/free_image_users.h"
#include "testsupport/capture.h"
#include "testsupport/material.h"
#include "vision/base/image.h"
#include "vision/map/container/map.h"
#include "vision/map/key_frame.h"
#include "vision/objecttracking/edge_model.h"
#include "vision/objecttracking/edge_model_testing.h"
#include "vision/objecttracking/gpu/gpu_edge_model_renderer.h"
#include "vision/objecttracking/gpu/gpu_edge_renderer_testing.h"
#include "vision/objecttracking/mesh.h"

namespace ostrel::testing {

inline constexpr int kTemplateFrames = 100;
inline constexpr int kTemplateFastFrom = 50, kTemplateDimmingFrom = 80;
inline constexpr int kTemplateWidth = 320, kTemplateHeight = 240;
inline constexpr float kTemplateFov = 60.0f;

struct TemplateSequence {
    std::filesystem::path frames;
    int width = kTemplateWidth, height = kTemplateHeight;  // of the frames
    std::vector<TooN::SE3<float>> truth;
    std::shared_ptr<Mesh> mesh;
    std::filesystem::path lines;  // the OBJ whose creases are the line model
    TooN::Vector<3, float> centre = TooN::Zeros;
    float size = 0.0f;  // the bounding sphere's diameter
};

// The camera path around a bounding sphere (centre c, radius r): azimuth from the front, lifted
// by 20 degrees, at `distance` r; half a degree per frame, then two and a half, then slow again
// while the light dims.
inline std::vector<std::pair<TooN::SE3<float>, float>> templatePath(const TooN::Vector<3, float>& c, float r,
                                                                    float distance) {
    std::vector<std::pair<TooN::SE3<float>, float>> frames;
    float azimuth = -20.0f;
    for (int i = 0; i < kTemplateFrames; ++i) {
        const float light =
            i < kTemplateDimmingFrom ? 1.0f : 1.0f - 0.45f * static_cast<float>(i - kTemplateDimmingFrom + 1) / 20.0f;
        const float az = azimuth * std::numbers::pi_v<float> / 180.0f, el = 20.0f * std::numbers::pi_v<float> / 180.0f;
        const TooN::Vector<3, float> eye =
            c + distance * r * TooN::makeVector(std::sin(az) * std::cos(el), -std::sin(el), -std::cos(az) * std::cos(el));
        frames.emplace_back(lookAt(eye, c), light);
        azimuth += i + 1 >= kTemplateFastFrom && i + 1 < kTemplateDimmingFrom ? 2.5f : 0.5f;
    }
    return frames;
}

inline std::shared_ptr<Mesh> loadTexturedMesh(const std::filesystem::path& obj) {
    auto mesh = std::make_shared<Mesh>();
    const norvaso::common_code::FreeImageScope library;
    norvaso::testing::CapturedFd out(1);  // the reader reports on standard output
    if (!mesh->loadFromOBJ(obj.string())) return nullptr;
    return mesh;
}

// A textured model of the sequences: made by a script of testdata/ into a folder (the OBJ named
// `obj` there; without a maker, `obj` is the model's own path), its line model taken from the
// creases of `lines` (an OBJ path; empty: the model's own). Its sequence is every `stride`-th
// pose of templatePath, `frames` of them.
struct TemplateModel {
    const char* name;
    const char* maker;
    const char* obj;
    const char* lines;
    int frames = kTemplateFrames;
    int stride = 1;
    float distance = 2.6f;  // of the camera from the bounding sphere's centre, in radii
    int width = kTemplateWidth, height = kTemplateHeight;  // of the frames
    float background = 0.2f;  // the grey behind the model, 0 to 1
};
// make_textured_cube.py's cube; its faces share no vertex and so have no creases: the lines
// come from assimp's box.obj, the same cube.
inline const TemplateModel kTexturedCube{"cube", "objecttracking/make_textured_cube.py", "cube.obj",
                                         "/usr/share/assimp/models/OBJ/box.obj"};
// The cube's first pose alone, at 800 x 600: the optimisers' single frame. Each template sample
// averages 2 x 2 texels and is compared with one frame pixel, which moves the photometric minimum
// off the truth; the finer the frame resolves the texture, the nearer the truth it lies (Ceres on
// the same residuals: 0.18 degrees at 320 x 240, 0.15 at 640 x 480, 0.14 at 800 x 600).
inline const TemplateModel kTexturedCubeFrame = [] {
    TemplateModel model = kTexturedCube;
    model.frames = 1;
    model.width = 800;
    model.height = 600;
    return model;
}();
// assimp's textured spider: its faces carry four textures, the body's coordinates repeating its
// texture (from -0.49 to 1.48). The whole path at 640 x 480, seen from 1.6 radii (its bounding
// sphere is mostly legs), in front of a light grey: its textures are dark (mean grey 45 to 81, the
// legs' 45), and against the path's usual dark grey (51) the legs' outlines would hardly show.
inline const TemplateModel kTexturedSpider = [] {
    TemplateModel model{"spider", nullptr, "/usr/share/assimp/models/OBJ/spider.obj", ""};
    model.distance = 1.6f;
    model.width = 640;
    model.height = 480;
    model.background = 0.6f;
    return model;
}();

// The model's sequence along templatePath, rendered once per build; nothing when it could not
// be made.
inline std::optional<TemplateSequence> templateSequence(const TemplateModel& model = kTexturedCube) {
    const auto python = [](const std::filesystem::path& script) {
        return "/usr/bin/python3 " + norvaso::testing::shellQuoted(script) + " ";
    };
    std::filesystem::path obj = model.obj, maker = obj;
    if (model.maker) {
        maker = norvaso::testing::testData(model.maker);
        const std::optional<std::filesystem::path> made = norvaso::testing::sharedMaterial(
            std::string("template_") + model.name + "_model", {maker}, [&](const std::filesystem::path& out) {
                return norvaso::testing::runCommand(python(maker) + norvaso::testing::shellQuoted(out)) == 0;
            });
        if (!made) return std::nullopt;
        obj = *made / model.obj;
    }
    TemplateSequence sequence;
    sequence.mesh = loadTexturedMesh(obj);
    if (!sequence.mesh) return std::nullopt;
    sequence.lines = *model.lines ? std::filesystem::path(model.lines) : obj;
    sequence.centre = sequence.mesh->meshScale.bSphereCenter;
    const float radius = sequence.mesh->meshScale.bSphereRadius;
    sequence.size = 2.0f * radius;
    sequence.width = model.width;
    sequence.height = model.height;

    std::string poses;
    const auto path = templatePath(sequence.centre, radius, model.distance);
    for (int i = 0; i < model.frames && i * model.stride < static_cast<int>(path.size()); ++i) {
        const auto& [pose, light] = path[static_cast<std::size_t>(i * model.stride)];
        std::ostringstream line;
        line.precision(9);
        const TooN::Matrix<3, 3, float> R = pose.get_rotation().get_matrix();
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) line << R(a, b) << ' ';
        for (int k = 0; k < 3; ++k) line << pose.get_translation()[k] << ' ';
        line << light << '\n';
        poses += line.str();
        sequence.truth.push_back(pose);
    }
    const std::filesystem::path renderer = norvaso::testing::testData("objecttracking/render_textured_sequence.py");
    // The frame size, field of view and background name the material too: frames of another
    // camera or scene are another sequence.
    const std::string name = std::string("template_") + model.name + "_" + std::to_string(model.width) + "x" +
                             std::to_string(model.height) + "_" + std::to_string(static_cast<int>(kTemplateFov)) +
                             "_" + std::to_string(static_cast<int>(std::lround(model.background * 100))) + "_" +
                             std::to_string(std::hash<std::string>{}(poses) % 1000000007u);
    const std::optional<std::filesystem::path> frames = norvaso::testing::sharedMaterial(
        name, {renderer, maker}, [&](const std::filesystem::path& out) {
            std::ofstream(out / "poses") << poses;
            return norvaso::testing::runCommand(
                       python(renderer) + norvaso::testing::shellQuoted(obj) + " " +
                       norvaso::testing::shellQuoted(out) + " " + norvaso::testing::shellQuoted(out / "poses") + " " +
                       std::to_string(model.width) + " " + std::to_string(model.height) + " " +
                       std::to_string(static_cast<int>(kTemplateFov)) + " " + std::to_string(model.background)) == 0;
        });
    if (!frames) return std::nullopt;
    sequence.frames = *frames;
    return sequence;
}

inline CameraModel_<float> templateCamera(int width = kTemplateWidth, int height = kTemplateHeight) {
    return pinholeCamera(width, height, kTemplateFov);
}
inline CameraModel_<float> templateCamera(const TemplateSequence& sequence) {
    return templateCamera(sequence.width, sequence.height);
}

inline norvaso::sdk::ColorCameraFrameMetadata templateMetadata(int width = kTemplateWidth, int height = kTemplateHeight) {
    return norvaso::sdk::ColorCameraFrameMetadata(kTemplateFov, norvaso::sdk::Size<int>{width, height},
                                                  norvaso::sdk::CameraPosition::Back,
                                                  norvaso::sdk::ColorSpace::YUV_420_NV21, 1);
}

// The key frame a tracker runs on: level 0 and its gradients, the camera.
inline KeyFrame templateKeyFrame(const TemplateSequence& sequence, int i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%03d.png", i);
    Image<unsigned char> image, grey;
    {
        const norvaso::common_code::FreeImageScope library;
        Image<unsigned char>::loadFromFile((sequence.frames / name).string(), image);
        Image<unsigned char>::convertToGreyscale(image, grey);
    }
    KeyFrame frame;
    frame.setKfLevelsWithLevel0ImgOnly(grey);
    frame.computeGradientImage();
    frame.setCameraModel(templateCamera(sequence));
    return frame;
}

// A map of the model: its mesh and, for the edge term, its creases as edge points every 2 % of
// its size. The edge model's init then makes a renderer on the GPU layer (other tests install
// fakes).
inline void giveTemplateEdgeModel(Map& map, const TemplateSequence& sequence) {
    installGpuEdgeModelRenderer();
    auto model = std::make_shared<EdgeModel>();
    if (const std::shared_ptr<Mesh> lines = loadTexturedMesh(sequence.lines))
        model->lineModel = lineModelOf(*lines, 0.02f * sequence.size);
    model->mesh = sequence.mesh;
    map.edgeModel = model;
}

// The largest distance between a bounding-box corner placed by `estimate` and by `truth`, as a
// share of the object's size.
inline float templatePoseError(const TemplateSequence& sequence, const TooN::SE3<float>& estimate,
                               const TooN::SE3<float>& truth) {
    const MeshScale& s = sequence.mesh->meshScale;
    float worst = 0.0f;
    for (int c = 0; c < 8; ++c) {
        const TooN::Vector<3, float> corner = TooN::makeVector((c & 1) ? s.xMax : s.xMin,
                                                               (c & 2) ? s.yMax : s.yMin,
                                                               (c & 4) ? s.zMax : s.zMin);
        const TooN::Vector<3, float> d = estimate * corner - truth * corner;
        worst = std::max(worst, std::sqrt(d * d));
    }
    return worst / sequence.size;
}

// optimize with standard output (the optimisers' log lines) captured into `log`.
template <typename Optimizer>
bool optimizeQuietly(Optimizer& optimizer, TooN::SE3<float>& pose, typename Optimizer::OptimizerOptions options,
                     std::string* log = nullptr) {
    norvaso::testing::CapturedFd out(1);
    const bool done = optimizer.optimize(pose, options);
    if (log) *log = out.text();
    return done;
}

// Rotation angle (degrees) and translation distance between two poses.
inline std::pair<float, float> poseDifference(const TooN::SE3<float>& a, const TooN::SE3<float>& b) {
    const TooN::Vector<3, float> w = (a.get_rotation() * b.get_rotation().inverse()).ln();
    const TooN::Vector<3, float> d = a.get_translation() - b.get_translation();
    return {std::sqrt(w * w) * 180.0f / std::numbers::pi_v<float>, std::sqrt(d * d)};
}

}  // namespace ostrel::testing
