// A run-time dataset of five photographs recognised in scenes made by ImageMagick
// (testdata/recognition/make_scene.sh): each target laid over a cluttered photograph, seen in
// perspective, blurred or noisy. Over a strongly textured background (gravel.png) the 512 frame
// features of a first run fell mostly on the background and the low-texture cat was missed.
#include <gtest/gtest.h>

#include <fstream>

#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/base/free_image_test_user.h"
#include "vision/compute/camera/camera_model.h"
#include "vision/recognition/classification/base_classification.h"
#include "vision/slam/stereo_initializer.h"

namespace ostrel {
namespace {

const testing::FreeImageUser kFreeImage;

norvaso::sdk::ColorCameraFrameMetadata metadata640() {
    return {60.0f, norvaso::sdk::Size<int>(640, 480), norvaso::sdk::CameraPosition::Back,
            norvaso::sdk::ColorSpace::YUV_420_NV21, 1};
}

std::string skimage(const std::string& name) {
    const auto path = norvaso::testing::skimageImage(name);
    EXPECT_TRUE(path.has_value()) << name;
    return path ? path->string() : std::string();
}

// The key frame the recognizer would make of a grey scene: level 0 and its ORB features.
KeyFrame keyFrameOf(const std::string& path) {
    Image<unsigned char> image, grey;
    Image<unsigned char>::loadFromFile(path, image);
    Image<unsigned char>::convertToGreyscale(image, grey);
    KeyFrame frame;
    frame.setKfLevelsWithLevel0ImgOnly(grey);
    std::vector<int> thresholds = {6, 6, 6, 6};
    frame.calculateDescriptorsWithPyramid(false, 4, 512, true, thresholds, SubSampling::Half, nullptr, nullptr, false,
                                          0.0);
    return frame;
}

TooN::Vector<2, float> project(const TooN::SE3<float>& pose, int width, int height, float x, float y,
                               int cameraWidth = 640, int cameraHeight = 480) {
    CameraModel_<float> camera;
    camera.setupCameraWithMetadata(cameraWidth, cameraHeight, metadata640());
    TooN::Matrix<3, 3, float> normalised, H;
    StereoInitializer::calculateHomographyFromSE3(pose, normalised);
    StereoInitializer::deNormalizeHomography(camera, width, height, normalised, H);
    const TooN::Vector<3, float> q = H * TooN::makeVector(x, y, 1.0f);
    return TooN::makeVector(q[0] / q[2], q[1] / q[2]);
}

class ClassificationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new norvaso::testing::TempDir();
        for (const char* photo : kPhotos) {
            const std::string out = (*dir_ / "targets" / (std::string(photo) + ".png")).string();
            std::filesystem::create_directories(out.substr(0, out.rfind('/')));
            ASSERT_EQ(0, norvaso::testing::runCommand("convert '" + skimage(std::string(photo) + ".png") +
                                                      "' -resize 320x240! '" + out + "'"));
        }
        ASSERT_EQ(0, norvaso::testing::runCommand(norvaso::testing::testData("recognition/target_archive.sh").string() +
                                                  " '" + (*dir_ / "targets").string() + "' '" +
                                                  (*dir_ / "targets.zip").string() + "'"));
        dataset_ = std::make_shared<NVMTClassification>(false);
        ASSERT_TRUE(dataset_->createDataset((*dir_ / "targets.zip").string()));
        ASSERT_EQ(5u, dataset_->size());
    }
    static void TearDownTestSuite() {
        dataset_.reset();
        delete dir_;
    }

    // A scene of `photo` (or of the background alone for an empty name) whose target corners go
    // to `corners` (clockwise from the top left, pixel centres).
    static std::string scene(const std::string& photo, const std::string& corners, const std::string& options) {
        const std::string out = (*dir_ / "scene.png").string();
        const std::string background = skimage("moon.png");
        if (photo.empty()) {
            EXPECT_EQ(0, norvaso::testing::runCommand("convert '" + background + "' -resize 640x480! -colorspace Gray '" +
                                                      out + "'"));
            return out;
        }
        const std::string target = (*dir_ / "targets" / (photo + ".png")).string();
        EXPECT_EQ(0, norvaso::testing::runCommand(norvaso::testing::testData("recognition/make_scene.sh").string() + " '" +
                                                  target + "' '" + background + "' 640x480 '" + out + "' '" + corners +
                                                  "' " + options));
        return out;
    }

    static constexpr const char* kPhotos[5] = {"astronaut", "chelsea", "camera", "coffee", "motorcycle_left"};
    static inline norvaso::testing::TempDir* dir_ = nullptr;
    static inline std::shared_ptr<NVMTClassification> dataset_;
};

TEST_F(ClassificationTest, RecognisesEachTargetInMadeScenes) {
    struct View {
        const char* name;
        const char* corners;  // target (0,0) (320,0) (320,240) (0,240) to these
        const char* options;
        float centreX, centreY;  // where the target centre goes
    };
    const View views[] = {
        {"frontal over clutter", "0,0 160,120 320,0 480,120 320,240 480,360 0,240 160,360", "", 320, 240},
        {"30 degrees of perspective", "0,0 170,100 320,0 450,140 320,240 450,340 0,240 170,380", "", 0, 0},
        {"blurred", "0,0 140,110 320,0 460,120 320,240 470,370 0,240 150,350", "-blur 0x1", 0, 0},
        {"noisy", "0,0 160,120 320,0 480,120 320,240 480,360 0,240 160,360", "-attenuate 0.3 +noise Gaussian", 320, 240},
    };
    BaseClassification classification;
    for (const char* photo : kPhotos) {
        for (const View& view : views) {
            const KeyFrame frame = keyFrameOf(scene(photo, view.corners, view.options));
            std::vector<RecognizedTargetResult> out;
            const Layer<unsigned char> noMask(0, 0, nullptr, FrameColorSpaceGreyscale);
            ASSERT_TRUE(classification.classify(dataset_, frame, out, noMask, 1, metadata640(), FramePreProcessingFull))
                << photo << ", " << view.name;
            ASSERT_EQ(1u, out.size());
            EXPECT_EQ(photo, out[0].model->name) << view.name;
            EXPECT_TRUE(out[0].valid);
            EXPECT_GE(out[0].matches, 6u);
            EXPECT_GT(out[0].inlierRatio, 0.0f);
            EXPECT_FALSE(out[0].model->extended);
            if (view.centreX > 0) {
                // A plausible pose: the target centre lands near its place in the scene.
                const TooN::Vector<2, float> centre = project(out[0].pose, 320, 240, 159.5f, 119.5f);
                EXPECT_NEAR(view.centreX, centre[0], 8.0) << photo << ", " << view.name;
                EXPECT_NEAR(view.centreY, centre[1], 8.0) << photo << ", " << view.name;
            }
        }
    }
}

TEST_F(ClassificationTest, NoTargetInASceneWithoutAnyAndMaxResultsZero) {
    BaseClassification classification;
    const Layer<unsigned char> noMask(0, 0, nullptr, FrameColorSpaceGreyscale);
    std::vector<RecognizedTargetResult> out;
    EXPECT_FALSE(classification.classify(dataset_, keyFrameOf(scene("", "", "")), out, noMask, 1, metadata640(),
                                         FramePreProcessingFull));
    EXPECT_TRUE(out.empty());

    const KeyFrame frame = keyFrameOf(scene("chelsea", "0,0 160,120 320,0 480,120 320,240 480,360 0,240 160,360", ""));
    EXPECT_FALSE(classification.classify(dataset_, frame, out, noMask, 0, metadata640(), FramePreProcessingFull));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(classification.classify(dataset_, frame, out, noMask, -1, metadata640(), FramePreProcessingFull));
    EXPECT_EQ(1u, out.size());
}

// An HE dataset with several results wanted: two instances of one target in the frame are both
// found, each with its own pose, and the results come sorted by inlier count.
TEST_F(ClassificationTest, TwoInstancesOfATargetInAnHEDataset) {
    const auto dataset = std::make_shared<NVMTClassification>(true);
    ASSERT_TRUE(dataset->createDataset((*dir_ / "targets.zip").string()));
    const std::string left = (*dir_ / "left.png").string();
    ASSERT_EQ(0, norvaso::testing::runCommand(
                     norvaso::testing::testData("recognition/make_scene.sh").string() + " '" +
                     (*dir_ / "targets" / "chelsea.png").string() + "' '" + skimage("moon.png") + "' 640x480 '" + left +
                     "' '0,0 20,150 320,0 300,150 320,240 300,330 0,240 20,330'"));
    const std::string both = scene("chelsea", "0,0 330,150 320,0 610,150 320,240 610,330 0,240 330,330", "");
    ASSERT_EQ(0, norvaso::testing::runCommand(
                     norvaso::testing::testData("recognition/make_scene.sh").string() + " '" +
                     (*dir_ / "targets" / "chelsea.png").string() + "' '" + left + "' 640x480 '" + both +
                     "' '0,0 330,150 320,0 610,150 320,240 610,330 0,240 330,330'"));

    BaseClassification classification;
    const Layer<unsigned char> noMask(0, 0, nullptr, FrameColorSpaceGreyscale);
    std::vector<RecognizedTargetResult> out;
    ASSERT_TRUE(classification.classify(dataset, keyFrameOf(both), out, noMask, 3, metadata640(),
                                        FramePreProcessingFull));
    bool leftFound = false, rightFound = false;
    for (const RecognizedTargetResult& result : out) {
        EXPECT_EQ("chelsea", result.model->name);
        // Unrefined multi-target poses are taken for a camera of twice the frame's size.
        const TooN::Vector<2, float> centre = project(result.pose, 320, 240, 159.5f, 119.5f, 1280, 960);
        if (std::abs(centre[0] - 160.0f) < 12.0f && std::abs(centre[1] - 240.0f) < 12.0f) leftFound = true;
        if (std::abs(centre[0] - 470.0f) < 12.0f && std::abs(centre[1] - 240.0f) < 12.0f) rightFound = true;
        EXPECT_EQ(0.0f, result.inlierRatio);  // multi-target results carry no match count
    }
    EXPECT_TRUE(leftFound && rightFound) << out.size() << " results";
}

// A label wrapped once around a cylinder, rendered by POV-Ray (testdata/recognition/
// render_cylinder.sh) with a known camera: the cylinder's axis, which the label's turn about it
// does not change, must come out where the renderer put it. The camera sees axis point (0, 0, z)
// of the target at (0, 0.375 - z, 1.1). The tolerances are about 1.5 times the errors of a first
// run (0.032 sideways, 0.017 vertically, 0.043 in depth, for a cylinder of radius 0.16).
TEST(CylinderClassification, RecognisesARenderedLabelWithItsPose) {
    norvaso::testing::TempDir dir;
    std::filesystem::create_directories(dir / "targets");
    ASSERT_EQ(0, norvaso::testing::runCommand("convert '" + skimage("astronaut.png") + "' -resize 320x240! '" +
                                              (dir / "targets" / "can.png").string() + "'"));
    {
        std::ofstream metadata(dir / "targets" / ".metadata");
        metadata << R"({"targets": [{"path": "can.png", "name": "Can", "type": "Cylinder", "circumference": {"base": 1.0}}]})";
    }
    ASSERT_EQ(0, norvaso::testing::runCommand(norvaso::testing::testData("recognition/target_archive.sh").string() +
                                              " '" + (dir / "targets").string() + "' '" +
                                              (dir / "targets.zip").string() + "'"));
    const auto dataset = std::make_shared<NVMTClassification>(false);
    ASSERT_TRUE(dataset->createDataset((dir / "targets.zip").string()));
    ASSERT_EQ(1u, dataset->size());
    ASSERT_EQ(0, norvaso::testing::runCommand(norvaso::testing::testData("recognition/render_cylinder.sh").string() +
                                              " '" + skimage("astronaut.png") + "' '" + (dir / "scene.png").string() +
                                              "'"));

    BaseClassification classification;
    const Layer<unsigned char> noMask(0, 0, nullptr, FrameColorSpaceGreyscale);
    std::vector<RecognizedTargetResult> out;
    ASSERT_TRUE(classification.classify(dataset, keyFrameOf((dir / "scene.png").string()), out, noMask, 1,
                                        metadata640(), FramePreProcessingFull));
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ("Can", out[0].model->name);
    EXPECT_GE(out[0].matches, 20u);
    const TooN::SE3<float>& pose = out[0].pose;
    for (const float z : {0.0f, 0.375f, 0.75f}) {
        const TooN::Vector<3, float> axis = pose * TooN::makeVector(0.0f, 0.0f, z);
        EXPECT_NEAR(0.0f, axis[0], 0.05) << z;
        EXPECT_NEAR(0.375f - z, axis[1], 0.03) << z;
        EXPECT_NEAR(1.1f, axis[2], 0.07) << z;
    }
}

}  // namespace
}  // namespace ostrel
