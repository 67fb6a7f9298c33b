// A run-time dataset of five photographs recognised in scenes made by ImageMagick (see
// made_scenes_testing.h). Over a strongly textured background (gravel.png) the 512 frame
// features of a first run fell mostly on the background and the low-texture cat was missed.
#include <gtest/gtest.h>

#include <fstream>

#include "vision/base/free_image_for_the_run.h"
#include "vision/compute/engine/random_generator.h"
#include "vision/recognition/classification/base_classification.h"
#include "vision/recognition/classification/made_scenes_testing.h"

namespace ostrel {
namespace {

using namespace made_scenes;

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

// Targets are looked up by the position the dataset forest votes for: a forest holding an image
// whose entry is gone gives that image no candidate.
TEST_F(ClassificationTest, ForestImagesWithoutAnEntryAreNoCandidates) {
    const auto dataset = std::make_shared<NVMTClassification>(false);
    ASSERT_TRUE(dataset->createDataset((*dir_ / "targets.zip").string()));
    const std::string gone = dataset->entries.back().model->name;
    dataset->entries.pop_back();
    const KeyFrame frame = keyFrameOf(scene(gone, controlPoints(kViews[0].pose()), ""));
    std::vector<RecognizedTargetResult> out;
    const Layer<unsigned char> noMask(0, 0, nullptr, FrameColorSpaceGreyscale);
    EXPECT_FALSE(BaseClassification().classify(dataset, frame, out, noMask, 1, metadata640(), FramePreProcessingFull));
    EXPECT_TRUE(out.empty());
}

// An HE dataset with several results wanted: two instances of one target in the frame are both
// found, each with its own pose for the frame's camera, whether refined (full frame) or not, and
// the results come sorted by inlier count. The trees come from a fixed seed.
TEST_F(ClassificationTest, TwoInstancesOfATargetInAnHEDataset) {
    const View left{"left", TooN::makeVector(0.0f, 0.2f, 0.0f), TooN::makeVector(-0.75f, 0.0f), 2.6f, ""};
    const View right{"right", TooN::makeVector(0.1f, -0.2f, 0.0f), TooN::makeVector(0.75f, 0.0f), 2.6f, ""};
    NVRandGen::_engine.seed(36);
    const auto dataset = std::make_shared<NVMTClassification>(true);
    ASSERT_TRUE(dataset->createDataset((*dir_ / "targets.zip").string()));
    const std::string both = scene("chelsea", controlPoints(right.pose()), "", "both.png",
                                   scene("chelsea", controlPoints(left.pose()), "", "left.png"));
    const KeyFrame frame = keyFrameOf(both);

    BaseClassification classification;
    const Layer<unsigned char> noMask(0, 0, nullptr, FrameColorSpaceGreyscale);
    for (const FramePreProcessing preprocessing : {FramePreProcessingFull, FramePreProcessingReduced}) {
        std::vector<RecognizedTargetResult> out;
        ASSERT_TRUE(classification.classify(dataset, frame, out, noMask, 3, metadata640(), preprocessing));
        // Every result handed on is held to the truth of its instance.
        ASSERT_GE(out.size(), 2u) << preprocessing;
        bool leftFound = false, rightFound = false;
        for (const RecognizedTargetResult& result : out) {
            EXPECT_EQ("chelsea", result.model->name);
            EXPECT_EQ(0.0f, result.inlierRatio);  // multi-target results carry no match count
            const bool isLeft = project(result.pose, 320, 240, 159.5f, 119.5f)[0] < 320.0f;
            (isLeft ? leftFound : rightFound) = true;
            expectPlausible(result.pose, (isLeft ? left : right).pose(),
                            std::string(isLeft ? "left" : "right") + (preprocessing ? "" : ", refined"));
        }
        EXPECT_TRUE(leftFound && rightFound) << preprocessing;

        // Most inliers first.
        std::vector<ClassifyResult> results;
        classification.classifyOrb(dataset, frame, noMask, 3, results, metadata640(), preprocessing);
        ASSERT_EQ(out.size(), results.size());
        for (std::size_t i = 1; i < results.size(); ++i) EXPECT_GE(results[i - 1].inlierCount, results[i].inlierCount);
    }
}

// Refinement looks only at the frame region under the outline; an outline beside or beyond the
// frame leaves nothing to refine on, and the pose stays as it was.
TEST_F(ClassificationTest, RefinementNeedsTheOutlineInsideTheFrame) {
    const auto dataset = std::make_shared<NVMTClassification>(true);
    ASSERT_TRUE(dataset->createDataset((*dir_ / "targets.zip").string()));
    const NVCEntry* coffee = nullptr;
    for (const NVCEntry& entry : dataset->entries) {
        if (entry.model->name == "coffee") coffee = &entry;
    }
    ASSERT_NE(nullptr, coffee);
    const View& view = kViews[1];
    const Image<unsigned char> level0 = loadGrey(scene("coffee", controlPoints(view.pose()), ""));
    const float w = static_cast<float>(coffee->model->width), h = static_cast<float>(coffee->model->height);
    const auto outline = [&](float dx, float dy) {
        std::vector<TooN::Vector<2, float>> points;
        for (const auto& [x, y] : {std::pair{0.0f, 0.0f}, std::pair{0.0f, h - 1.0f}, std::pair{w - 1.0f, h - 1.0f},
                                   std::pair{w - 1.0f, 0.0f}, std::pair{w * 0.5f, h * 0.5f}}) {
            points.push_back(project(view.pose(), 320, 240, x * 320.0f / w, y * 240.0f / h) + TooN::makeVector(dx, dy));
        }
        return points;
    };
    struct Case {
        const char* name;
        std::vector<TooN::Vector<2, float>> outline;
        bool refined;
    };
    std::vector<Case> cases = {
        {"on the target", outline(0, 0), true},
        {"right of the frame", outline(700, 0), false},
        {"below the frame", outline(0, 600), false},
        {"ending on the last column", outline(640.0f - outline(0, 0)[0][0] - 1.0f, 0), false},
        {"left of and above the frame", outline(-800, -700), false},
        {"not a number", outline(NAN, 0), false},
    };
    const BaseClassification classification;
    for (Case& c : cases) {
        const TooN::SE3<float> unrefined(TooN::SO3<float>(), TooN::makeVector(1.0f, 2.0f, 3.0f));
        TooN::SE3<float> pose = unrefined;
        std::uint32_t inliers = 7;
        EXPECT_EQ(c.refined, classification.refineMultiTargetPose(*coffee, level0, c.outline, metadata640(), pose,
                                                                  inliers))
            << c.name;
        if (c.refined) {
            EXPECT_GE(inliers, 6u);
            expectPlausible(pose, view.pose(), c.name);
        } else {
            EXPECT_EQ(7u, inliers) << c.name;
            EXPECT_EQ(unrefined.get_translation(), pose.get_translation()) << c.name;
        }
    }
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
