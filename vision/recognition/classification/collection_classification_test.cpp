// A target collection built from five photographs, written and read back as a collection file,
// recognised in scenes made by ImageMagick (see made_scenes_testing.h).
#include <gtest/gtest.h>

#include <sstream>

#include "vision/base/free_image_for_the_run.h"
#include "vision/base/layer_views.h"
#include "vision/recognition/classification/base_classification.h"
#include "vision/recognition/classification/made_scenes_testing.h"
#include "vision/recognition/classification/target_collection_testing.h"
#include "vision/recognition/nvc_serialization.h"

namespace ostrel {
namespace {

using namespace made_scenes;

const Layer<unsigned char> kNoMask(0, 0, nullptr, FrameColorSpaceGreyscale);

// Level 0 alone: collections extract their own features.
KeyFrame levelOnly(const std::string& path) {
    KeyFrame frame;
    frame.setKfLevelsWithLevel0ImgOnly(loadGrey(path));
    return frame;
}

CCfg configFor(int descriptorKind, int maxCandidates = 5) {
    CCfg config;
    config.descriptorKind = descriptorKind;
    config.maxCandidates = maxCandidates;
    return config;
}

std::shared_ptr<NVC> configured(int descriptorKind, int maxCandidates = 5) {
    auto collection = std::make_shared<NVC>();
    collection->configure(configFor(descriptorKind, maxCandidates));
    return collection;
}

// The contents of `source` in a collection configured with another descriptor kind and candidate
// count (a file would bring its own configuration).
std::shared_ptr<NVC> reconfigured(const NVC& source, int descriptorKind, int maxCandidates) {
    auto collection = configured(descriptorKind, maxCandidates);
    collection->getForest()->train(source.getKeypointRecords());
    collection->setVersion(5, 0);
    EXPECT_TRUE(collection->load(source.getTargets(), source.getKeypointRecords(), source.getThumbnails()));
    return collection;
}

class CollectionClassificationTest : public MadeSceneTest {
protected:
    static void SetUpTestSuite() {
        MadeSceneTest::SetUpTestSuite();
        brisk_ = build(4);
    }
    static void TearDownTestSuite() {
        brisk_.reset();
        MadeSceneTest::TearDownTestSuite();
    }

    // The collection a building tool would write from the photographs, each with its own
    // physical height, read back from its file form.
    static std::shared_ptr<NVC> build(int descriptorKind) {
        std::vector<testing::CollectionTarget> images;
        int height = 100;
        for (const char* photo : kPhotos) images.push_back({photo, loadGrey(target(photo)), height += 10});
        std::string error;
        const std::shared_ptr<NVC> collection = testing::buildTargetCollection(configFor(descriptorKind), images, error);
        EXPECT_TRUE(collection) << error;
        return collection;
    }

    static inline std::shared_ptr<NVC> brisk_;
};

// Views of two targets side by side.
const View kLeft{"left", TooN::makeVector(0.0f, 0.2f, 0.0f), TooN::makeVector(-0.75f, 0.0f), 2.6f, ""};
const View kRight{"right", TooN::makeVector(0.1f, -0.2f, 0.0f), TooN::makeVector(0.75f, 0.0f), 2.6f, ""};

// Every target in every view, but for at most two of the tilted and blurred ones: there BRISK keeps
// a dozen inliers or so (11 on the cat), whose homography pins the corners down to no better than
// 13 px, and such a pose is not handed on. The scenes' noise comes from a fixed seed: with some
// other seeds the noisy cat keeps 23 inliers whose corners are pinned to 4.6 px, and the check
// refuses that right result too.
TEST_F(CollectionClassificationTest, RecognisesEachTargetInMadeScenes) {
    BaseClassification classification;
    int refusedBlurred = 0;
    for (const char* photo : kPhotos) {
        for (const View& view : kViews) {
            std::vector<RecognizedTargetResult> out;
            const KeyFrame frame = levelOnly(scene(photo, controlPoints(view.pose()), view.options));
            const bool found =
                classification.classify(brisk_, frame, out, kNoMask, 1, metadata640(), FramePreProcessingFull);
            if (!found && std::string(view.name) == "tilted and blurred") {
                ++refusedBlurred;
                continue;
            }
            ASSERT_TRUE(found) << photo << ", " << view.name;
            ASSERT_EQ(1u, out.size());
            const RecognizedTargetResult& result = out[0];
            EXPECT_EQ(photo, result.model->name) << view.name;
            EXPECT_TRUE(result.valid);
            EXPECT_GE(result.matches, 6u);
            EXPECT_GT(result.inlierRatio, 0.0f);
            EXPECT_GT(result.matchesRatio, 0.0f);
            expectPlausible(result.pose, view.pose(), std::string(photo) + ", " + view.name);
            // The model of the collection target: its record's size and points, its thumbnail.
            EXPECT_EQ(320, result.model->width);
            EXPECT_EQ(240, result.model->height);
            EXPECT_EQ(brisk_->getPropertiesForTarget(photo).physicalHeight, result.model->physicalHeight);
            EXPECT_EQ(320, result.model->image.width);
            EXPECT_FALSE(result.model->cornerPoints.empty());
        }
    }
    EXPECT_LE(refusedBlurred, 2);
}

TEST_F(CollectionClassificationTest, NoTargetInScenesWithoutAny) {
    BaseClassification classification;
    for (const std::string& background : {skimage("moon.png"), skimage("coins.png")}) {
        std::vector<RecognizedTargetResult> out;
        EXPECT_FALSE(classification.classify(brisk_, levelOnly(scene("", "", "", "empty.png", background)), out,
                                             kNoMask, 5, metadata640(), FramePreProcessingFull))
            << background;
        EXPECT_TRUE(out.empty());
    }
}

// Frame features of the centred crop have their positions in the full frame.
TEST_F(CollectionClassificationTest, CentreCropGivesPosesInTheFullFrame) {
    const View view{"small", TooN::makeVector(0.1f, 0.1f, 0.0f), TooN::makeVector(0.0f, 0.0f), 3.5f, ""};
    std::vector<RecognizedTargetResult> out;
    ASSERT_TRUE(BaseClassification().classify(brisk_, levelOnly(scene("coffee", controlPoints(view.pose()), "")), out,
                                              kNoMask, 1, metadata640(), FramePreProcessingCentreCrop));
    EXPECT_EQ("coffee", out[0].model->name);
    expectPlausible(out[0].pose, view.pose(), "centre crop");
}

// Two targets side by side: the candidates come out best verified first, each found target with
// its own pose, and maxResults and the collection's maxCandidates bound what is handed on.
TEST_F(CollectionClassificationTest, CandidatesAndResultsAreBoundedAndSorted) {
    const std::string left = scene("motorcycle_left", controlPoints(kLeft.pose()), "", "left.png");
    const std::string both = scene("astronaut", controlPoints(kRight.pose()), "", "both.png", left);
    const KeyFrame frame = levelOnly(both);
    BaseClassification classification;

    struct Case {
        int maxResults;
        std::size_t found;
    };
    std::vector<ClassifyResult> results;
    for (const Case c : {Case{3, 2}, Case{2, 2}, Case{1, 1}, Case{0, 0}}) {
        // Every target is a candidate; verification ranks them.
        ASSERT_TRUE(classification.classify(brisk_, frame.getLevel(0).im, results, kNoMask, c.maxResults,
                                            metadata640(), FramePreProcessingFull));
        ASSERT_EQ(5u, results.size());
        int recognised = 0;
        for (std::size_t i = 0; i < results.size(); ++i) {
            recognised += results[i].recognized;
            if (i > 0) {
                EXPECT_GE(results[i - 1].score, results[i].score) << c.maxResults;
            }
        }
        EXPECT_EQ(2, recognised) << c.maxResults;

        std::vector<RecognizedTargetResult> out;
        EXPECT_EQ(c.found > 0, classification.classify(brisk_, frame, out, kNoMask, c.maxResults, metadata640(),
                                                       FramePreProcessingFull));
        ASSERT_EQ(c.found, out.size()) << c.maxResults;
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(results[i].name, out[i].model->name) << c.maxResults;
            expectPlausible(out[i].pose, out[i].model->name == "astronaut" ? kRight.pose() : kLeft.pose(),
                            out[i].model->name);
        }
    }

    // maxCandidates bounds the verified candidates; with 0 every target stays an unverified
    // candidate and nothing is handed on.
    for (const int candidates : {1, 0}) {
        const auto bounded = reconfigured(*brisk_, 4, candidates);
        ASSERT_TRUE(classification.classify(bounded, frame.getLevel(0).im, results, kNoMask, 3, metadata640(),
                                            FramePreProcessingFull));
        ASSERT_EQ(candidates == 0 ? 5u : 1u, results.size());
        std::vector<RecognizedTargetResult> out;
        const bool found = classification.classify(bounded, frame, out, kNoMask, 3, metadata640(),
                                                   FramePreProcessingFull);
        EXPECT_EQ(results[0].recognized, found) << candidates;
        EXPECT_EQ(found ? 1u : 0u, out.size()) << candidates;
        if (candidates == 0) {
            for (const ClassifyResult& result : results) EXPECT_FALSE(result.recognized);
        }
    }
}

TEST_F(CollectionClassificationTest, OrbCollectionsAndUnknownDescriptorKinds) {
    const auto orb = build(6);
    const KeyFrame frame = levelOnly(scene("camera", controlPoints(kViews[1].pose()), ""));
    BaseClassification classification;
    std::vector<RecognizedTargetResult> out;
    ASSERT_TRUE(classification.classify(orb, frame, out, kNoMask, 1, metadata640(), FramePreProcessingFull));
    EXPECT_EQ("camera", out[0].model->name);
    expectPlausible(out[0].pose, kViews[1].pose(), "ORB");

    for (const int kind : {0, 5, 7}) {
        const auto other = reconfigured(*brisk_, kind, 5);
        std::vector<InterestPoint> points(3);
        Layer<unsigned char> descriptors(0, 0, nullptr, FrameColorSpaceGreyscale);
        EXPECT_FALSE(classification.extractDescriptors(other, frame.getLevel(0).im, points, descriptors, kNoMask));
        EXPECT_TRUE(points.empty());
        std::vector<ClassifyResult> results(2);
        EXPECT_FALSE(classification.classify(other, frame.getLevel(0).im, results, kNoMask, 1, metadata640(),
                                             FramePreProcessingFull))
            << kind;
        std::vector<RecognizedTargetResult> none;
        EXPECT_FALSE(classification.classify(other, frame, none, kNoMask, 1, metadata640(), FramePreProcessingFull));
        EXPECT_TRUE(none.empty());
    }
}

// Targets, keypoint records and thumbnails are looked up by the position the forest votes for.
// A vote for a position the collection does not hold ends the classification; so does a
// candidate whose keypoint record has no keypoints, and what was verified before it is handed on.
TEST_F(CollectionClassificationTest, LookupsByPositionAreChecked) {
    const KeyFrame frame = levelOnly(scene("astronaut", controlPoints(kViews[0].pose()), ""));
    BaseClassification classification;

    const auto extraImage = reconfigured(*brisk_, 4, 5);
    KPD extra = extraImage->getKeypointRecords()[0];
    ASSERT_TRUE(extraImage->getForest()->train(std::vector<KPD>(6, extra)));
    ASSERT_EQ(6u, extraImage->getForest()->imageCount());
    std::vector<ClassifyResult> results;
    EXPECT_FALSE(classification.classify(extraImage, frame.getLevel(0).im, results, kNoMask, 1, metadata640(),
                                         FramePreProcessingFull));
    std::vector<RecognizedTargetResult> out;
    EXPECT_FALSE(classification.classify(extraImage, frame, out, kNoMask, 1, metadata640(), FramePreProcessingFull));
    EXPECT_TRUE(out.empty());

    // A sixth target without keypoints gets no votes: it is the last candidate.
    auto blank = configured(4, 6);
    std::vector<NVCTarget> targets = brisk_->getTargets();
    std::vector<KPD> records = brisk_->getKeypointRecords();
    std::vector<std::vector<std::uint8_t>> thumbnails = brisk_->getThumbnails();
    targets.push_back({"blank", 1});
    records.emplace_back().width = 320;
    records.back().height = 240;
    thumbnails.emplace_back();
    blank->getForest()->train(records);
    blank->setVersion(5, 0);
    ASSERT_TRUE(blank->load(targets, records, thumbnails));
    EXPECT_FALSE(classification.classify(blank, frame.getLevel(0).im, results, kNoMask, 1, metadata640(),
                                         FramePreProcessingFull));
    ASSERT_EQ(6u, results.size());
    EXPECT_EQ("astronaut", results[0].name);
    EXPECT_TRUE(results[0].recognized);
    EXPECT_EQ("blank", results[5].name);
    ASSERT_TRUE(classification.classify(blank, frame, out, kNoMask, 1, metadata640(), FramePreProcessingFull));
    EXPECT_EQ("astronaut", out[0].model->name);
}

// A mask given as a scaled view of a smaller buffer (as the recognizer hands its tracked-area
// mask over) is looked up at the frame's positions, inside the buffer: ORB keeps only the
// features where it is non-zero.
TEST_F(CollectionClassificationTest, MasksOfAnotherSizeAreLookedUpAtScaledPositions) {
    const auto orb = configured(6);
    const Image<unsigned char> image = loadGrey(scene("astronaut", controlPoints(kViews[0].pose()), ""));
    Layer<unsigned char> half(320, 240, nullptr, FrameColorSpaceGreyscale);
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) *half.ptr(x, y) = x >= 160 ? 255 : 0;
    }
    ScaledSubImage<unsigned char> view(half, 0.5f);
    view.width = 640;  // the frame's size, as the recognizer's view has it
    view.height = 480;
    BaseClassification classification;
    for (const BaseLayer<unsigned char>* mask : {static_cast<const BaseLayer<unsigned char>*>(&half),
                                                 static_cast<const BaseLayer<unsigned char>*>(&view)}) {
        std::vector<InterestPoint> points;
        Layer<unsigned char> descriptors(0, 0, nullptr, FrameColorSpaceGreyscale);
        ASSERT_TRUE(classification.extractDescriptors(orb, image, points, descriptors, *mask));
        for (const InterestPoint& point : points) ASSERT_GE(point.coordsPixel[0], 318.0f);
    }
}

// The hand-on of collection results: depth rule, the model of their own, the ratios.
TEST(CollectionResults, HandedOnWithAModelOfTheirOwn) {
    ClassifyResult accepted;
    accepted.recognized = true;
    accepted.name = "poster";
    accepted.width = 400;
    accepted.height = 200;
    accepted.physicalHeight = 30;
    InterestPoint point;
    point.coordsPixel = TooN::makeVector(100.0f, 50.0f);
    point.level = 2;
    point.angle = 45.0;
    point.response = 7.0;
    accepted.keypoints = {point};
    accepted.matchCount = 40;
    accepted.inlierCount = 30;
    accepted.queryPointCount = 80;
    accepted.pose = TooN::SE3<float>(TooN::SO3<float>(), TooN::makeVector(0.0f, 0.0f, -1.0f));

    std::vector<ClassifyResult> results(6, accepted);
    results[1].pose = TooN::SE3<float>(TooN::SO3<float>(), TooN::makeVector(0.0f, 0.0f, -1.01f));
    results[2].pose = TooN::SE3<float>(TooN::SO3<float>(), TooN::makeVector(0.0f, 0.0f, NAN));
    results[3].recognized = false;
    results[4].name = "card";
    results[4].pose = TooN::SE3<float>(TooN::SO3<float>(), TooN::makeVector(0.0f, 0.0f, 2.0f));
    const Image<unsigned char> grey(16, 8, nullptr, FrameColorSpaceGreyscale);
    std::vector<std::uint8_t> thumbnail;
    Image<unsigned char>::toStream(thumbnail, grey);
    results[4].thumbnail = &thumbnail;
    results[5].matchCount = 0;

    std::vector<RecognizedTargetResult> out;
    BaseClassification::appendRecognized(results, true, out);
    ASSERT_EQ(3u, out.size());
    EXPECT_EQ("poster", out[0].model->name);
    EXPECT_EQ("card", out[1].model->name);
    EXPECT_NE(out[0].model.get(), out[2].model.get());
    EXPECT_TRUE(out[0].valid);
    EXPECT_EQ(40u, out[0].matches);
    EXPECT_FLOAT_EQ(0.75f, out[0].inlierRatio);
    EXPECT_FLOAT_EQ(0.5f, out[0].matchesRatio);
    EXPECT_EQ(0.0f, out[2].inlierRatio);

    const Model2dData& model = *out[0].model;
    EXPECT_EQ(400, model.width);
    EXPECT_EQ(200, model.height);
    EXPECT_EQ(30, model.physicalHeight);
    EXPECT_FALSE(model.extended);
    ASSERT_EQ(1u, model.cornerPoints.size());
    const InterestPoint& corner = model.cornerPoints[0];
    EXPECT_FLOAT_EQ(-0.25f, corner.coordsNormed[0]);  // 100 / 400 - 0.5
    EXPECT_FLOAT_EQ(-0.125f, corner.coordsNormed[1]);  // 50 / 400 - 0.25
    EXPECT_EQ(point.coordsPixel, corner.coordsPixel);
    EXPECT_EQ(2, corner.level);
    EXPECT_EQ(45.0, corner.angle);
    EXPECT_EQ(7.0, corner.response);
    EXPECT_EQ(-1, corner.class_id);
    ASSERT_EQ(1u, model.points.size());
    EXPECT_EQ(TooN::makeVector(-0.25f, -0.125f, 1.0f), model.points[0]);
    EXPECT_EQ(0, model.image.width);  // no thumbnail
    EXPECT_EQ(16, out[1].model->image.width);
    EXPECT_EQ(8, out[1].model->image.height);
}

}  // namespace
}  // namespace ostrel
