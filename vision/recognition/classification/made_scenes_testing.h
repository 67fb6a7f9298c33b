#pragma once

// Test material of classification: five python3-skimage photographs as 320 x 240 targets, and
// camera scenes made of them by ImageMagick (testdata/recognition/make_scene.sh): a target laid
// over a cluttered photograph in perspective, blurred or noisy, or the background alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/base/image.h"
#include "vision/compute/camera/camera_model.h"
#include "vision/map/key_frame.h"
#include "vision/slam/stereo_initializer.h"

namespace ostrel::made_scenes {

inline norvaso::sdk::ColorCameraFrameMetadata metadata640() {
    return {60.0f, norvaso::sdk::Size<int>(640, 480), norvaso::sdk::CameraPosition::Back,
            norvaso::sdk::ColorSpace::YUV_420_NV21, 1};
}

inline std::string skimage(const std::string& name) {
    const auto path = norvaso::testing::skimageImage(name);
    EXPECT_TRUE(path.has_value()) << name;
    return path ? path->string() : std::string();
}

inline Image<unsigned char> loadGrey(const std::string& path) {
    Image<unsigned char> image, grey;
    Image<unsigned char>::loadFromFile(path, image);
    Image<unsigned char>::convertToGreyscale(image, grey);
    return grey;
}

// The key frame the recognizer would make of a grey scene: level 0 and its ORB features.
inline KeyFrame keyFrameOf(const std::string& path) {
    KeyFrame frame;
    frame.setKfLevelsWithLevel0ImgOnly(loadGrey(path));
    std::vector<int> thresholds = {6, 6, 6, 6};
    frame.calculateDescriptorsWithPyramid(false, 4, 512, true, thresholds, SubSampling::Half, nullptr, nullptr, false,
                                          0.0);
    return frame;
}

// Where reference pixel (x, y) of a width x height target appears for a camera of the given
// size (the frame's by default) at `pose`.
inline TooN::Vector<2, float> project(const TooN::SE3<float>& pose, int width, int height, float x, float y,
                                      int cameraWidth = 640, int cameraHeight = 480) {
    CameraModel_<float> camera;
    camera.setupCameraWithMetadata(cameraWidth, cameraHeight, metadata640());
    TooN::Matrix<3, 3, float> normalised, H;
    StereoInitializer::calculateHomographyFromSE3(pose, normalised);
    StereoInitializer::deNormalizeHomography(camera, width, height, normalised, H);
    const TooN::Vector<3, float> q = H * TooN::makeVector(x, y, 1.0f);
    return TooN::makeVector(q[0] / q[2], q[1] / q[2]);
}

// Views of a 320 x 240 target by the frame's camera: the pose is that of a target centred at
// (centre, depth) after the rotation; options are applied to the finished scene.
struct View {
    const char* name;
    TooN::Vector<3, float> rotation;  // rotation vector
    TooN::Vector<2, float> centre;    // camera x and y of the target centre
    float depth;
    const char* options;

    TooN::SE3<float> pose() const {
        const TooN::SO3<float> r(rotation);
        const TooN::Vector<3, float> centred = TooN::makeVector(centre[0], centre[1], depth);
        return TooN::SE3<float>(r, centred - r * TooN::makeVector(0.0f, 0.0f, 1.0f));
    }
};
inline const View kViews[] = {
    {"frontal over clutter", TooN::makeVector(0.0f, 0.0f, 0.1f), TooN::makeVector(0.0f, 0.0f), 2.0f, ""},
    {"30 degrees of perspective", TooN::makeVector(0.0f, 0.5236f, 0.0f), TooN::makeVector(0.15f, -0.05f), 2.0f, ""},
    {"tilted and blurred", TooN::makeVector(0.35f, -0.3f, 0.2f), TooN::makeVector(-0.15f, 0.1f), 2.0f, "-blur 0x1"},
    {"noisy", TooN::makeVector(-0.3f, 0.2f, -0.1f), TooN::makeVector(0.1f, 0.1f), 2.0f,
     "-attenuate 0.3 +noise Gaussian"},
};

// ImageMagick's control points for a 320 x 240 target seen at `pose`: its outer pixel corners
// and where the pose puts them, in ImageMagick's coordinates (ours shifted by half a pixel).
inline std::string controlPoints(const TooN::SE3<float>& pose) {
    std::string points;
    for (const auto& [x, y] : {std::pair{-0.5f, -0.5f}, std::pair{319.5f, -0.5f}, std::pair{319.5f, 239.5f},
                               std::pair{-0.5f, 239.5f}}) {
        const TooN::Vector<2, float> to = project(pose, 320, 240, x, y);
        points += std::to_string(x + 0.5f) + "," + std::to_string(y + 0.5f) + " " + std::to_string(to[0] + 0.5f) +
                  "," + std::to_string(to[1] + 0.5f) + " ";
    }
    return points;
}

// How far `found` (for a camera of the given size) puts the centre and the corners of a 320 x 240
// target from where the true pose puts them in the frame; the corners' largest distance.
struct PoseErrors {
    float centre = 0.0f;
    float corners = 0.0f;
};
inline PoseErrors poseErrors(const TooN::SE3<float>& found, const TooN::SE3<float>& truth, int cameraWidth = 640,
                             int cameraHeight = 480) {
    const auto error = [&](float x, float y) {
        const TooN::Vector<2, float> a = project(found, 320, 240, x, y, cameraWidth, cameraHeight);
        const TooN::Vector<2, float> b = project(truth, 320, 240, x, y);
        const float distance = std::hypot(a[0] - b[0], a[1] - b[1]);
        return std::isnan(distance) ? INFINITY : distance;
    };
    PoseErrors errors;
    errors.centre = error(159.5f, 119.5f);
    for (const auto& [x, y] : {std::pair{0.0f, 0.0f}, std::pair{319.0f, 0.0f}, std::pair{319.0f, 239.0f},
                               std::pair{0.0f, 239.0f}}) {
        errors.corners = std::max(errors.corners, error(x, y));
    }
    return errors;
}

// A plausible pose puts the target centre within kCentreTolerance pixels of the truth and its
// corners within kCornerTolerance: about 1.5 times the largest errors of a first run over the
// views (1.1 pixels; 17 pixels for a collection whose BRISK features left a dozen matches in a
// blurred view, the corners being extrapolated from them).
constexpr float kCentreTolerance = 2.0f;
constexpr float kCornerTolerance = 25.0f;

inline void expectPlausible(const TooN::SE3<float>& found, const TooN::SE3<float>& truth, const std::string& what) {
    const PoseErrors errors = poseErrors(found, truth);
    EXPECT_LT(errors.centre, kCentreTolerance) << what;
    EXPECT_LT(errors.corners, kCornerTolerance) << what;
}

// The target images in targets/<photo>.png of a temporary folder shared by a suite's tests.
class MadeSceneTest : public ::testing::Test {
protected:
    static constexpr const char* kPhotos[5] = {"astronaut", "chelsea", "camera", "coffee", "motorcycle_left"};
    // Target (0,0) (320,0) (320,240) (0,240) seen frontally at the centre of the frame.
    static constexpr const char* kFrontal = "0,0 160,120 320,0 480,120 320,240 480,360 0,240 160,360";

    static void SetUpTestSuite() {
        dir_ = new norvaso::testing::TempDir();
        std::filesystem::create_directories(*dir_ / "targets");
        for (const char* photo : kPhotos) {
            ASSERT_EQ(0, norvaso::testing::runCommand("convert '" + skimage(std::string(photo) + ".png") +
                                                      "' -resize 320x240! '" + target(photo) + "'"));
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    static std::string target(const std::string& photo) { return (*dir_ / "targets" / (photo + ".png")).string(); }

    // A 640 x 480 scene of `photo` whose target corners go to `corners` (ImageMagick's control
    // points, clockwise from the top left), laid over `background` (a scene of its own, or a
    // photograph); for an empty photo the grey background alone. Each scene is made once per build
    // in the shared material folder: the suites of a program (and the programs) that ask for the
    // same scene read the same file instead of running ImageMagick again. `name` is kept for the
    // callers; the scene's own folder tells scenes apart.
    static std::string scene(const std::string& photo, const std::string& corners, const std::string& options,
                             const std::string& name = "scene.png", const std::string& background = "") {
        static_cast<void>(name);
        const std::string under = background.empty() ? skimage("moon.png") : background;
        // The target images are the skimage photographs resized, so the photo's name stands for
        // its file; a background is a photograph or another scene of this material.
        const std::string key = photo + "|" + corners + "|" + options + "|" + under;
        const std::filesystem::path script = norvaso::testing::testData("recognition/make_scene.sh");
        const auto folder = norvaso::testing::sharedMaterial(
            "made_scene_" + std::to_string(std::hash<std::string>{}(key) % 1000000007u), {script},
            [&](const std::filesystem::path& dir) {
                const std::string out = (dir / "scene.png").string();
                if (photo.empty())
                    return norvaso::testing::runCommand("convert '" + under + "' -resize 640x480! -colorspace Gray '" +
                                                        out + "'") == 0;
                return norvaso::testing::runCommand(script.string() + " '" + target(photo) + "' '" + under +
                                                    "' 640x480 '" + out + "' '" + corners + "' " + options) == 0;
            });
        EXPECT_TRUE(folder.has_value()) << key;
        return folder ? (*folder / "scene.png").string() : std::string();
    }

    static inline norvaso::testing::TempDir* dir_ = nullptr;
};

}  // namespace ostrel::made_scenes
