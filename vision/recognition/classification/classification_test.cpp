// A run-time dataset of five photographs recognised in scenes made by ImageMagick (see
// made_scenes_testing.h). Over a strongly textured background (gravel.png) the 512 frame
// features of a first run fell mostly on the background and the low-texture cat was missed.
#include <gtest/gtest.h>

#include <fstream>

#include "vision/base/free_image_test_user.h"
#include "vision/recognition/classification/base_classification.h"
#include "vision/recognition/classification/made_scenes_testing.h"

namespace ostrel {
namespace {

using namespace made_scenes;

const testing::FreeImageUser kFreeImage;

class ClassificationTest : public MadeSceneTest {
protected:
    static void SetUpTestSuite() {
        MadeSceneTest::SetUpTestSuite();
        ASSERT_EQ(0, norvaso::testing::runCommand(norvaso::testing::testData("recognition/target_archive.sh").string() +
                                                  " '" + (*dir_ / "targets").string() + "' '" +
                                                  (*dir_ / "targets.zip").string() + "'"));
        dataset_ = std::make_shared<NVMTClassification>(false);
        ASSERT_TRUE(dataset_->createDataset((*dir_ / "targets.zip").string()));
        ASSERT_EQ(5u, dataset_->size());
    }
    static void TearDownTestSuite() {
        dataset_.reset();
        MadeSceneTest::TearDownTestSuite();
    }

    static inline std::shared_ptr<NVMTClassification> dataset_;
};

TEST_F(ClassificationTest, RecognisesEachTargetInMadeScenes) {
    BaseClassification classification;
    const Layer<unsigned char> noMask(0, 0, nullptr, FrameColorSpaceGreyscale);
    for (const char* photo : kPhotos) {
        for (const View& view : kViews) {
            const KeyFrame frame = keyFrameOf(scene(photo, controlPoints(view.pose()), view.options));
            std::vector<RecognizedTargetResult> out;
            ASSERT_TRUE(classification.classify(dataset_, frame, out, noMask, 1, metadata640(), FramePreProcessingFull))
                << photo << ", " << view.name;
            ASSERT_EQ(1u, out.size());
            EXPECT_EQ(photo, out[0].model->name) << view.name;
            EXPECT_TRUE(out[0].valid);
            EXPECT_GE(out[0].matches, 6u);
            EXPECT_GT(out[0].inlierRatio, 0.0f);
            EXPECT_FALSE(out[0].model->extended);
            expectPlausible(out[0].pose, view.pose(), std::string(photo) + ", " + view.name);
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

    const KeyFrame frame = keyFrameOf(scene("chelsea", kFrontal, ""));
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
    const std::string left = scene("chelsea", "0,0 20,150 320,0 300,150 320,240 300,330 0,240 20,330", "", "left.png");
    const std::string both =
        scene("chelsea", "0,0 330,150 320,0 610,150 320,240 610,330 0,240 330,330", "", "both.png", left);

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
