// Recognition on hard material (testdata/recognition/make_hard_views.py, made once per build):
// photographs that no other test uses, each seen tilted to 50 degrees, turned by 45, rotated by
// 90 and 180, at 0.3 and 2 times its size, blurred by motion, under changing light, half covered,
// and dark with sensor noise, over grass, bricks and a house front of repeating windows; and those
// backgrounds (and a photograph that is no target) alone. Every recognition path runs over the
// views of three of the targets (coins, a repeating pattern; a cluttered motorcycle; a cell
// texture; the benchmark takes all four) and prints its table: views, found within 20 px, the
// found results' corner errors, results handed on more than 20 px off (or of another target), and
// views without a target that got a result. Whatever a path finds, no result it hands on may be
// wrong: a wrong pose starts a tracker at garbage. Each path is a test of its own, building only
// its own dataset.
#include <gtest/gtest.h>

#include <cctype>
#include <map>

#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/compute/features/brisk/brisk_descriptor_extractor.h"
#include "vision/base/free_image_for_the_run.h"
#include "vision/compute/engine/random_generator.h"
#include "vision/recognition/classification/hard_views_testing.h"
#include "vision/recognition/classification/made_scenes_testing.h"
#include "vision/recognition/classification/target_collection_testing.h"

namespace ostrel {
namespace {

using namespace hard_views;

std::filesystem::path hardViewsFolder() {
    static const std::optional<std::filesystem::path> folder = norvaso::testing::sharedMaterial(
        "recognition_hard_views",
        {norvaso::testing::testData("recognition/make_hard_views.py"), norvaso::testing::testData("images/plane_render.py")},
        [](const std::filesystem::path& dir) {
            return norvaso::testing::runCommand("/usr/bin/python3 '" +
                                                norvaso::testing::testData("recognition/make_hard_views.py").string() +
                                                "' '" + dir.string() + "'") == 0;
        });
    EXPECT_TRUE(folder.has_value());
    return folder.value_or(std::filesystem::path());
}

// The targets whose views the tests take.
bool tested(const View& view) { return view.target != "rocket"; }

// A recognition path over the hard views: its dataset of all targets made on first use.
class HardViews : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() {
        // Trees drawn from the process's random source: the same trees on every run.
        NVRandGen::_engine.seed(52);
        views_ = readViews(hardViewsFolder());
        ASSERT_EQ(44u, views_.size());
        // Each view gets a classification of its own, whose BRISK extractor would otherwise build
        // the 17.7 MB sampling pattern again: extractors alive together share it, so one kept for
        // the suite makes it once. The pattern is the same either way.
        briskPattern_ = std::make_unique<dodizoVoduvavu::BriskDescriptorExtractor>(true, true, 1.0f);
    }
    static void TearDownTestSuite() { briskPattern_.reset(); }
    static inline std::unique_ptr<dodizoVoduvavu::BriskDescriptorExtractor> briskPattern_;

    static std::filesystem::path targets() { return hardViewsFolder() / "targets"; }

    static std::shared_ptr<NVMTClassification> runtimeDataset(bool he) {
        const norvaso::testing::TempDir dir;
        const std::string archive = (dir / "targets.zip").string();
        EXPECT_EQ(0, norvaso::testing::runCommand(norvaso::testing::testData("recognition/target_archive.sh").string() +
                                                  " '" + targets().string() + "' '" + archive + "'"));
        auto dataset = std::make_shared<NVMTClassification>(he);
        EXPECT_TRUE(dataset->createDataset(archive));
        return dataset;
    }

    static std::shared_ptr<NVC> collection(int descriptorKind) {
        std::vector<testing::CollectionTarget> images;
        for (const auto& entry : std::filesystem::directory_iterator(targets())) {
            images.push_back({entry.path().stem().string(), made_scenes::loadGrey(entry.path().string())});
        }
        CCfg config;
        config.descriptorKind = descriptorKind;
        std::string error;
        auto built = testing::buildTargetCollection(config, images, error);
        EXPECT_TRUE(built) << error;
        return built;
    }

    // The path's results for one view.
    static std::vector<RecognizedTargetResult> recognise(const std::string& path, const View& view,
                                                         const KeyFrame& frame) {
        BaseClassification classification;
        const Layer<unsigned char> noMask(0, 0, nullptr, FrameColorSpaceGreyscale);
        std::vector<RecognizedTargetResult> out;
        const auto run = [&](const std::shared_ptr<DatasetBase>& dataset, int maxResults) {
            if (dataset) classification.classify(dataset, frame, out, noMask, maxResults, metadata640(), FramePreProcessingFull);
        };
        if (path == "run-time, one target") {
            // Each target's own dataset; a view without a target meets all of them.
            static std::map<std::string, std::shared_ptr<NVMTClassification>> singles;
            if (singles.empty()) {
                for (const auto& entry : std::filesystem::directory_iterator(targets())) {
                    auto single = std::make_shared<NVMTClassification>(false);
                    EXPECT_TRUE(single->createDataset(entry.path().string()));
                    singles[entry.path().stem().string()] = single;
                }
            }
            for (const auto& [name, dataset] : singles) {
                if (view.target.empty() || view.target == name) run(dataset, 1);
            }
        } else if (path == "run-time, four targets") {
            static const auto dataset = runtimeDataset(false);
            run(dataset, 1);
        } else if (path == "collection BRISK") {
            static const auto dataset = collection(4);
            run(dataset, 1);
        } else if (path == "collection ORB") {
            static const auto dataset = collection(6);
            run(dataset, 1);
        } else if (path == "HE several targets") {
            static const auto dataset = runtimeDataset(true);
            run(dataset, 3);
        }
        return out;
    }

    static inline std::vector<View> views_;
};

// The path's table over the views; no result handed on is wrong, and the path finds at least what
// a first run found on them, less two (run-time paths 10 of 30, collections BRISK 13 and ORB 10,
// several targets 10).
TEST_P(HardViews, NoWrongPoseIsHandedOn) {
    const std::string path = GetParam();
    // BRISK found 13 before its corners had to be pinned down by the inliers' homography.
    const std::map<std::string, int> firstRun = {{"run-time, one target", 10}, {"run-time, four targets", 10},
                                                 {"collection BRISK", 12}, {"collection ORB", 10},
                                                 {"HE several targets", 10}};
    Tally tally;
    tally.path = path;
    for (const View& view : views_) {
        if (!tested(view)) continue;
        tally.add(view, recognise(path, view, made_scenes::keyFrameOf(view.file)));
    }
    printHeader();
    print(tally);
    EXPECT_EQ(0, tally.wrong);
    EXPECT_EQ(0, tally.falseViews);
    EXPECT_GE(tally.found, firstRun.at(path) - 2);
}

INSTANTIATE_TEST_SUITE_P(Paths, HardViews,
                         ::testing::Values("run-time, one target", "run-time, four targets", "collection BRISK",
                                           "collection ORB", "HE several targets"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char c : std::string(info.param)) {
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             }
                             return name;
                         });

// The several-targets path over trees of eight random seeds finds a target seen at 45 degrees as
// the single-target path does: all its matches are posed together before the spatial groups,
// which split one instance seen at an angle into pieces too small for a pose.
TEST(HardViewsSeeds, SeveralTargetsPathFindsWhatTheSingleTargetPathFinds) {
    const Layer<unsigned char> noMask(0, 0, nullptr, FrameColorSpaceGreyscale);
    View view;
    for (const View& v : readViews(hardViewsFolder())) {
        if (v.target == "motorcycle" && v.kind == "turn45") view = v;
    }
    ASSERT_FALSE(view.file.empty());
    const KeyFrame frame = made_scenes::keyFrameOf(view.file);
    const std::string target = (hardViewsFolder() / "targets" / "motorcycle.png").string();
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        NVRandGen::_engine.seed(seed);
        for (const bool he : {true, false}) {
            const auto dataset = std::make_shared<NVMTClassification>(he);
            ASSERT_TRUE(dataset->createDataset(target));
            std::vector<RecognizedTargetResult> out;
            BaseClassification().classify(dataset, frame, out, noMask, he ? 3 : 1, metadata640(), FramePreProcessingFull);
            EXPECT_FALSE(out.empty()) << "seed " << seed << (he ? ", several targets" : ", single target");
            for (const RecognizedTargetResult& result : out) {
                EXPECT_LT(cornerError(result.pose, result.model->width, result.model->height, view), kFoundWithin)
                    << "seed " << seed;
            }
        }
    }
}

// Recognition on frames of real video (testdata/recognition/make_video_views.py, made once per
// build): photographs filmed by ffmpeg as H.264 with sensor noise, the target the camera's first
// view of the scene, every frame seen tilted, turned and rolled over clutter, some blurred. The
// target fills most of each view, so its corners are extrapolated from noisy features on part of
// it: the pose handed on must be the one its inliers were checked against, and its corners must
// be pinned down by them. Each path prints its table, hands on no result more than 20 px off, and
// finds at least what it found when these tests were written, less two.
std::filesystem::path videoViewsFolder() {
    static const std::optional<std::filesystem::path> folder = norvaso::testing::sharedMaterial(
        "recognition_video_views",
        {norvaso::testing::testData("recognition/make_video_views.py"), norvaso::testing::testData("images/plane_render.py")},
        [](const std::filesystem::path& dir) {
            return norvaso::testing::runCommand("/usr/bin/python3 '" +
                                                norvaso::testing::testData("recognition/make_video_views.py").string() +
                                                "' '" + dir.string() + "'") == 0;
        });
    EXPECT_TRUE(folder.has_value());
    return folder.value_or(std::filesystem::path());
}

class VideoViews : public ::testing::TestWithParam<const char*> {};

TEST_P(VideoViews, PosesHandedOnAreTheOnesChecked) {
    const std::string path = GetParam();
    // Found when these tests were written: the plain run-time kind and the ORB collection found 15
    // and 14 while their poses were judged through the assumed camera, which also handed on
    // results 20 to 100 px off wherever the camera's field of view was 10 to 15 degrees off
    // (filmed_views_test.cpp). Their corners, extrapolated from noisy features on part of the
    // target, are now judged by the inliers' homography, which pins them down less tightly.
    const std::map<std::string, int> written = {{"run-time, one target", 6}, {"HE, one target", 19},
                                                {"HE several targets", 17}, {"collection ORB", 5}};
    const std::vector<View> views = readViews(videoViewsFolder());
    ASSERT_EQ(24u, views.size());
    const Layer<unsigned char> noMask(0, 0, nullptr, FrameColorSpaceGreyscale);
    NVRandGen::_engine.seed(52);
    std::map<std::string, std::shared_ptr<DatasetBase>> datasets;
    for (const auto& entry : std::filesystem::directory_iterator(videoViewsFolder() / "targets")) {
        const std::string name = entry.path().stem().string();
        if (path == "collection ORB") {
            CCfg config;
            config.descriptorKind = 6;
            std::string error;
            datasets[name] =
                testing::buildTargetCollection(config, {{name, made_scenes::loadGrey(entry.path().string())}}, error);
            ASSERT_TRUE(datasets[name]) << error;
        } else {
            auto dataset = std::make_shared<NVMTClassification>(path != "run-time, one target");
            ASSERT_TRUE(dataset->createDataset(entry.path().string()));
            datasets[name] = dataset;
        }
    }
    Tally tally;
    tally.path = path;
    for (const View& view : views) {
        std::vector<RecognizedTargetResult> out;
        BaseClassification().classify(datasets.at(view.target), made_scenes::keyFrameOf(view.file), out, noMask,
                                      path == "HE several targets" ? 3 : 1, metadata640(), FramePreProcessingFull);
        tally.add(view, out);
    }
    printHeader();
    print(tally);
    EXPECT_EQ(0, tally.wrong);
    EXPECT_GE(tally.found, written.at(path) - 2);
}

INSTANTIATE_TEST_SUITE_P(Paths, VideoViews,
                         ::testing::Values("run-time, one target", "HE, one target", "HE several targets",
                                           "collection ORB"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char c : std::string(info.param)) {
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             }
                             return name;
                         });

}  // namespace
}  // namespace ostrel
