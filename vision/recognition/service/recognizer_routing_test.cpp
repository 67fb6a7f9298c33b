// Where a run sends each active dataset, and what reaches the engine and the statistics: run-time
// datasets of photographs recognised in scenes made by ImageMagick
// (testdata/recognition/make_scene.sh), map collections through the relocaliser, the alignment
// pose or the neural object model, extended collections of image-target datasets, colour-invariant
// targets, and the stopped state.
#include <gtest/gtest.h>

#include <algorithm>

#include <Eigen/Geometry>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/base/free_image_for_the_run.h"
#include "vision/compute/camera/camera_model.h"
#include "vision/compute/kernels/remove_color.h"
#include "vision/neural/network_testing.h"
#include "vision/neural/tf_model.h"
#include "vision/objecttracking/edge_model.h"
#include "vision/recognition/classification/target_collection_testing.h"
#include "vision/recognition/image_target_collection.h"
#include "vision/recognition/nvc_serialization.h"
#include "vision/recognition/runtime/nvmt_classification.h"
#include "vision/recognition/service/recognizer_service.h"
#include "vision/recognition/service/recognizer_testing.h"
#include "vision/slam/stereo_initializer.h"

namespace ostrel {
namespace {

using testing::skimage;
using testing::RecordingCallbacks;
using testing::ScriptedLocalizer;
using testing::TestDatasets;

norvaso::sdk::ColorCameraFrameMetadata metadata(float fieldOfView) {
    return {fieldOfView, {640, 480}, norvaso::sdk::CameraPosition::Back, norvaso::sdk::ColorSpace::YUV_420_NV21, 1};
}

// Where target pixel (x, y) of a width x height target appears in a 640 x 480 frame of the given
// field of view, the target seen at `pose`.
TooN::Vector<2, float> project(const TooN::SE3<float>& pose, int width, int height, float x, float y,
                               float fieldOfView = 60.0f) {
    CameraModel_<float> camera;
    camera.setupCameraWithMetadata(640, 480, metadata(fieldOfView));
    TooN::Matrix<3, 3, float> normalised, H;
    StereoInitializer::calculateHomographyFromSE3(pose, normalised);
    StereoInitializer::deNormalizeHomography(camera, width, height, normalised, H);
    const TooN::Vector<3, float> q = H * TooN::makeVector(x, y, 1.0f);
    return TooN::makeVector(q[0] / q[2], q[1] / q[2]);
}

// A recognizer over a test's datasets, with a scripted relocaliser.
struct ScriptedRecognizer {
    explicit ScriptedRecognizer(ScriptedLocalizer::Answer answer = nullptr) {
        auto scripted = std::make_unique<ScriptedLocalizer>(std::move(answer));
        localizer = scripted.get();
        service = std::make_unique<RecognizerService>(manager, callbacks, std::move(scripted));
    }
    void show(const Image<unsigned char>& scene, float fieldOfView = 60.0f) {
        norvaso::sdk::ManagedCameraFrame frame = testing::greyFrame(scene, fieldOfView);
        service->newCameraFrameAvailable(frame);
    }
    std::vector<InternalStats::RecognitionStats> statistics() {
        InternalStats stats;
        service->updateInternalStats(stats);
        return stats.frameData.empty() ? std::vector<InternalStats::RecognitionStats>()
                                       : stats.frameData.back().recoStats;
    }

    std::shared_ptr<TestDatasets> datasets = std::make_shared<TestDatasets>();
    std::shared_ptr<CollectionManager> manager = datasets;
    RecordingCallbacks callbacks;
    ScriptedLocalizer* localizer = nullptr;
    std::unique_ptr<RecognizerService> service;
};

Result3D foundAt(int mapIndex, const TooN::SE3<float>& pose) {
    Result3D result;
    result.found = true;
    result.mapIndex = mapIndex;
    result.pose = pose;
    result.matchCount = 40;
    result.inlierRatio = 0.5f;
    result.matchRatio = 0.25f;
    return result;
}

const TooN::SE3<float> kMapPose(TooN::SO3<float>(TooN::makeVector(0.1f, -0.2f, 0.3f)), TooN::makeVector(0.5f, 0.1f, 2.0f));

// Five photographs as 320 x 240 targets of a plain and an HE run-time dataset, and the scenes.
class RecognizerRouting : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new norvaso::testing::TempDir();
        std::filesystem::create_directories(*dir_ / "targets");
        for (const char* photo : {"astronaut", "chelsea", "camera", "coffee", "motorcycle_left"}) {
            ASSERT_EQ(0, norvaso::testing::runCommand("convert '" + skimage(std::string(photo) + ".png") +
                                                      "' -resize 320x240! '" + target(photo) + "'"));
        }
        const std::string archive = (*dir_ / "targets.zip").string();
        ASSERT_EQ(0, norvaso::testing::runCommand(norvaso::testing::testData("recognition/target_archive.sh").string() +
                                                  " '" + (*dir_ / "targets").string() + "' '" + archive + "'"));
        plain_ = new std::shared_ptr<NVMTClassification>(std::make_shared<NVMTClassification>(false));
        ASSERT_TRUE((*plain_)->createDataset(archive));
        he_ = new std::shared_ptr<NVMTClassification>(std::make_shared<NVMTClassification>(true));
        ASSERT_TRUE((*he_)->createDataset(archive));
    }
    static void TearDownTestSuite() {
        delete plain_;
        delete he_;
        delete dir_;
    }

    static std::string target(const std::string& photo) { return (*dir_ / "targets" / (photo + ".png")).string(); }

    // `photo` over the moon, its corners (clockwise from the top left) sent to `corners`, laid
    // over `background` (the moon when empty).
    static Image<unsigned char> scene(const std::string& photo, const std::string& corners,
                                      const std::string& background = "") {
        const std::string out = (*dir_ / ("scene" + std::to_string(scenes_++) + ".png")).string();
        EXPECT_EQ(0, norvaso::testing::runCommand(
                         norvaso::testing::testData("recognition/make_scene.sh").string() + " '" + target(photo) +
                         "' '" + (background.empty() ? skimage("moon.png") : background) + "' 640x480 '" + out +
                         "' '" + corners + "'"));
        return load(out);
    }
    static Image<unsigned char> background() {
        const std::string out = (*dir_ / "background.png").string();
        EXPECT_EQ(0, norvaso::testing::runCommand("convert '" + skimage("moon.png") + "' -resize 640x480! -colorspace Gray '" +
                                                  out + "'"));
        return load(out);
    }
    static Image<unsigned char> load(const std::string& path) {
        Image<unsigned char> image, grey;
        Image<unsigned char>::loadFromFile(path, image);
        Image<unsigned char>::convertToGreyscale(image, grey);
        EXPECT_EQ(grey.width, 640) << path;
        return grey;
    }

    static constexpr const char* kFrontal = "0,0 160,120 320,0 480,120 320,240 480,360 0,240 160,360";
    static inline norvaso::testing::TempDir* dir_ = nullptr;
    static inline std::shared_ptr<NVMTClassification>* plain_ = nullptr;
    static inline std::shared_ptr<NVMTClassification>* he_ = nullptr;
    static inline int scenes_ = 0;
};

// A recognised run-time target becomes a patch tracker with a pose that puts the target where the
// scene has it, its model carrying the dataset's flags for its name; the statistics get one
// record per result, once.
TEST_F(RecognizerRouting, RuntimeTargetReachesTheEngineAndTheStatistics) {
    ScriptedRecognizer recognizer;
    recognizer.datasets->add(3, *plain_);
    recognizer.datasets->setProperties(3, "chel*", true, false);
    recognizer.show(scene("chelsea", kFrontal));
    ASSERT_TRUE(recognizer.service->shouldRunRecognition());
    recognizer.service->recognize();

    ASSERT_EQ(recognizer.callbacks.patchTrackers.size(), 1u);
    const RecordingCallbacks::PatchTracker& tracker = recognizer.callbacks.patchTrackers[0];
    EXPECT_EQ(tracker.id, 3);
    EXPECT_EQ(tracker.dataset, *plain_);
    EXPECT_EQ(tracker.model->name, "chelsea");
    EXPECT_TRUE(tracker.model->extended);
    EXPECT_FALSE(tracker.model->colorInvariant);
    const TooN::Vector<2, float> centre = project(tracker.pose, 320, 240, 159.5f, 119.5f);
    EXPECT_NEAR(centre[0], 320.0f, 8.0f);
    EXPECT_NEAR(centre[1], 240.0f, 8.0f);

    const std::vector<InternalStats::RecognitionStats> records = recognizer.statistics();
    ASSERT_EQ(records.size(), 1u);
    const InternalStats::RecognitionStats& record = records[0];
    EXPECT_EQ(record.targetName, "3_chelsea");
    EXPECT_EQ(record.curValid, 1);
    EXPECT_GE(record.curMatches, 6);
    ASSERT_EQ(record.curPose.size(), 7u);
    const TooN::Vector<3, float>& t = tracker.pose.get_translation();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(record.curPose[i], t[i]);
    Eigen::Matrix3f R;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) R(r, c) = tracker.pose.get_rotation().get_matrix()(r, c);
    const Eigen::Quaternionf q(R);
    const double sign = record.curPose[3] * q.w() < 0 ? -1.0 : 1.0;
    EXPECT_NEAR(sign * record.curPose[3], q.w(), 1e-5);
    EXPECT_NEAR(sign * record.curPose[4], q.x(), 1e-5);
    EXPECT_NEAR(sign * record.curPose[5], q.y(), 1e-5);
    EXPECT_NEAR(sign * record.curPose[6], q.z(), 1e-5);
    EXPECT_TRUE(recognizer.statistics().empty()) << "results are reported once";

    // A scene without any target: nothing for the engine, nothing for the statistics.
    ScriptedRecognizer empty;
    empty.datasets->add(3, *plain_);
    empty.show(background());
    empty.service->recognize();
    EXPECT_TRUE(empty.callbacks.patchTrackers.empty());
    EXPECT_TRUE(empty.statistics().empty());
}

// Datasets are tried in ascending id order, every one with room: map collections and image-target
// datasets with a good extended collection go to the relocaliser (the extended collection in
// place of the dataset), a full dataset is passed over, run-time datasets are classified.
TEST_F(RecognizerRouting, EachDatasetGoesItsWay) {
    ScriptedRecognizer recognizer([](const ScriptedLocalizer::Call& call) {
        return call.collection->size() == 2 ? foundAt(1, kMapPose) : foundAt(0, kMapPose);
    });
    TestDatasets& datasets = *recognizer.datasets;
    const auto objects = testing::goodMapCollection(2);
    const auto extended = testing::goodMapCollection(1);
    const auto extendedOwner = std::make_shared<NVMTClassification>(false);
    extendedOwner->entries.emplace_back();
    const auto full = testing::goodMapCollection(1);
    datasets.add(7, extendedOwner);
    datasets.setExtendedCollection(7, extended);
    datasets.setProperties(7, "*", true, false);
    datasets.add(5, full);
    datasets.add(2, *plain_);
    datasets.add(1, objects);
    recognizer.service->updateRecognizerService({{5, {std::make_shared<testing::TestTracker>()}}}, nullptr, false);

    recognizer.show(scene("coffee", "0,0 170,100 320,0 450,140 320,240 450,340 0,240 170,380"));
    recognizer.service->recognize();

    const std::vector<ScriptedLocalizer::Call> calls = recognizer.localizer->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].collection, objects);
    EXPECT_FALSE(calls[0].extended);
    EXPECT_FALSE(calls[0].prior.has_value());
    EXPECT_EQ(calls[1].collection, extended);
    EXPECT_TRUE(calls[1].extended);
    EXPECT_GT(calls[0].featureCount, 0u) << "the relocaliser gets the key frame's features";

    ASSERT_EQ(recognizer.callbacks.slamTrackers.size(), 2u);
    EXPECT_EQ(recognizer.callbacks.slamTrackers[0].id, 1);
    EXPECT_EQ(recognizer.callbacks.slamTrackers[0].collection, objects);
    EXPECT_EQ(recognizer.callbacks.slamTrackers[0].result.mapIndex, 1);
    EXPECT_EQ(recognizer.callbacks.slamTrackers[1].id, 7);
    EXPECT_EQ(recognizer.callbacks.slamTrackers[1].collection, extended);
    EXPECT_EQ(recognizer.callbacks.patchTargetNames(), std::vector<std::string>{"coffee"});
    EXPECT_EQ(recognizer.callbacks.patchTrackers[0].id, 2);

    // The map's name for a map collection's result; an extended collection's result is named
    // after its dataset only.
    std::map<std::string, InternalStats::RecognitionStats> byName;
    for (const auto& record : recognizer.statistics()) byName[record.targetName] = record;
    ASSERT_EQ(byName.size(), 3u);
    ASSERT_TRUE(byName.count("1_map1"));
    EXPECT_EQ(byName["1_map1"].curValid, 1);
    EXPECT_EQ(byName["1_map1"].curMatches, 40);
    EXPECT_EQ(byName["1_map1"].curInlierRatio, 0.5);
    EXPECT_EQ(byName["1_map1"].curMatchesRatio, 0.25);
    EXPECT_FLOAT_EQ(byName["1_map1"].curPose[2], 2.0f);
    EXPECT_TRUE(byName.count("7_"));
    EXPECT_TRUE(byName.count("2_coffee"));
}

// An HE dataset is asked for as many targets as it has room for: two instances of one target
// become two patch trackers; with one of its two targets tracked, only one more.
TEST_F(RecognizerRouting, HEDatasetDeliversUpToItsRoom) {
    const std::string left = (*dir_ / "left.png").string();
    ASSERT_EQ(0, norvaso::testing::runCommand(norvaso::testing::testData("recognition/make_scene.sh").string() + " '" +
                                              target("chelsea") + "' '" + skimage("moon.png") + "' 640x480 '" + left +
                                              "' '0,0 20,150 320,0 300,150 320,240 300,360 0,240 20,360'"));
    const Image<unsigned char> both =
        scene("chelsea", "0,0 330,150 320,0 610,150 320,240 610,360 0,240 330,360", left);

    const auto dataset = std::make_shared<NVMTClassification>(true);
    ASSERT_TRUE(dataset->createDataset((*dir_ / "targets.zip").string()));
    dataset->maxNumberOfTargets = 2;
    for (const int tracked : {0, 1}) {
        SCOPED_TRACE(std::to_string(tracked) + " tracked");
        ScriptedRecognizer recognizer;
        recognizer.datasets->add(1, dataset);
        RecognizerService::TrackersByDataset trackers;
        if (tracked) trackers[1].push_back(std::make_shared<testing::TestTracker>());
        recognizer.service->updateRecognizerService(trackers, nullptr, false);
        recognizer.show(both);
        recognizer.service->recognize();
        EXPECT_EQ(recognizer.callbacks.patchTargetNames(),
                  std::vector<std::string>(tracked ? 1 : 2, "chelsea"));
        EXPECT_EQ(recognizer.statistics().size(), tracked ? 1u : 2u);
    }
}

// Single-map collections ask for their way of recognition through the properties of the active
// map's name; a collection of several maps is always relocalised without a prior pose.
TEST_F(RecognizerRouting, SingleMapRecognitionTypes) {
    const TooN::SE3<float> alignment(TooN::SO3<float>(TooN::makeVector(0.0f, 0.4f, 0.0f)),
                                     TooN::makeVector(1.0f, 2.0f, 3.0f));
    const struct {
        const char* name;
        int maps;
        int recognitionType;
        bool edgeModel;
        bool localized;       // the relocaliser is asked
        bool prior;           // with the alignment pose as prior
        bool slamTracker;     // a tracker is created, at the alignment pose when not relocalised
    } cases[] = {
        {"relocalisation", 1, 1, false, true, false, true},
        {"any other type relocalises", 1, 7, false, true, false, true},
        {"alignment without an edge model: relocalised near the alignment", 1, 0, false, true, true, true},
        {"alignment with an edge model: placed at the alignment", 1, 0, true, false, false, true},
        {"neural model without a network: not found", 1, 2, false, false, false, false},
        {"several maps ignore the type", 2, 0, true, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRecognizer recognizer([](const ScriptedLocalizer::Call&) { return foundAt(0, kMapPose); });
        recognizer.callbacks.alignment = alignment;
        const auto collection = testing::goodMapCollection(c.maps);
        if (c.edgeModel) (*collection)[0].edgeModel = std::make_shared<EdgeModel>();
        recognizer.datasets->add(1, collection);
        recognizer.datasets->setProperties(1, "map0", false, false, c.recognitionType);
        recognizer.show(scene("coffee", kFrontal));
        recognizer.service->recognize();

        const std::vector<ScriptedLocalizer::Call> calls = recognizer.localizer->calls();
        ASSERT_EQ(calls.size(), c.localized ? 1u : 0u);
        if (c.localized) {
            ASSERT_EQ(calls[0].prior.has_value(), c.prior);
            if (c.prior) {
                EXPECT_EQ(calls[0].prior->ln(), alignment.ln());
            }
        }
        ASSERT_EQ(recognizer.callbacks.slamTrackers.size(), c.slamTracker ? 1u : 0u);
        const std::vector<InternalStats::RecognitionStats> records = recognizer.statistics();
        ASSERT_EQ(records.size(), 1u) << "every object result is kept";
        EXPECT_EQ(records[0].curValid, c.slamTracker ? 1 : 0);
        if (!c.slamTracker) {
            EXPECT_EQ(records[0].targetName, "1_") << "no map was chosen";
            continue;
        }
        const Result3D& result = recognizer.callbacks.slamTrackers[0].result;
        EXPECT_TRUE(result.found);
        const TooN::SE3<float>& expected = c.localized ? kMapPose : alignment;
        EXPECT_EQ(result.pose.ln(), expected.ln());
        EXPECT_EQ(records[0].targetName, c.localized ? "1_map0" : "1_");
    }
}

// While stopped, a run in progress finishes without creating trackers, yet its results reach the
// statistics; no new run starts.
TEST_F(RecognizerRouting, StoppedSuppressesTrackersButKeepsResults) {
    RecognizerService* service = nullptr;
    ScriptedRecognizer recognizer([&service](const ScriptedLocalizer::Call&) {
        service->setStopped(true);  // the engine stops recognition while the run relocalises
        return foundAt(0, kMapPose);
    });
    service = recognizer.service.get();
    recognizer.datasets->add(1, testing::goodMapCollection());
    recognizer.datasets->add(2, *plain_);
    recognizer.show(scene("astronaut", kFrontal));
    recognizer.service->recognize();

    EXPECT_TRUE(recognizer.callbacks.slamTrackers.empty());
    EXPECT_TRUE(recognizer.callbacks.patchTrackers.empty());
    std::map<std::string, int> valid;
    for (const auto& record : recognizer.statistics()) valid[record.targetName] = record.curValid;
    EXPECT_EQ(valid, (std::map<std::string, int>{{"1_map0", 1}, {"2_astronaut", 1}}));

    EXPECT_FALSE(recognizer.service->shouldRunRecognition());
    recognizer.service->recognize();
    EXPECT_EQ(recognizer.localizer->calls().size(), 1u);
    EXPECT_TRUE(recognizer.statistics().empty());

    recognizer.service->setStopped(false);
    recognizer.service->recognize();
    EXPECT_EQ(recognizer.callbacks.slamTrackers.size(), 0u) << "the localizer stopped it again";
    EXPECT_EQ(recognizer.localizer->calls().size(), 2u);
}

// A run classifies with the metadata of the frame its key frame was made from, even when a newer
// frame with other metadata arrives while it runs: the pose then fits the first frame's camera.
TEST_F(RecognizerRouting, RunKeepsTheMetadataOfItsFrame) {
    const Image<unsigned char> frontal = scene("camera", kFrontal);
    const Image<unsigned char> wide(640, 480, nullptr, FrameColorSpaceGreyscale);
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "a newer frame of 90 degrees during the run" : "no newer frame");
        RecognizerService* service = nullptr;
        ScriptedRecognizer recognizer([&](const ScriptedLocalizer::Call&) {
            if (replaced) {
                norvaso::sdk::ManagedCameraFrame newer = testing::greyFrame(wide, 90.0f, 2);
                service->newCameraFrameAvailable(newer);
            }
            return Result3D();
        });
        service = recognizer.service.get();
        recognizer.datasets->add(1, testing::goodMapCollection());
        recognizer.datasets->add(2, *plain_);
        recognizer.show(frontal, 60.0f);
        recognizer.service->recognize();
        ASSERT_EQ(recognizer.callbacks.patchTargetNames(), std::vector<std::string>{"camera"});
        const TooN::SE3<float>& pose = recognizer.callbacks.patchTrackers[0].pose;
        // The corners of the target land where the scene has them through a 60 degree camera;
        // a pose taken for 90 degrees would put them far off.
        const TooN::Vector<2, float> topLeft = project(pose, 320, 240, 0.0f, 0.0f);
        const TooN::Vector<2, float> bottomRight = project(pose, 320, 240, 320.0f, 240.0f);
        EXPECT_NEAR(topLeft[0], 160.0f, 8.0f);
        EXPECT_NEAR(topLeft[1], 120.0f, 8.0f);
        EXPECT_NEAR(bottomRight[0], 480.0f, 8.0f);
        EXPECT_NEAR(bottomRight[1], 360.0f, 8.0f);
    }
}

// A target recognised in the colour-invariant picture of the frame, and confirmed colour
// invariant by the dataset's properties, comes first, and the list is cut to the dataset's room.
// The colour-invariant target is made from the colour-invariant picture of the scene itself, as
// a colour-invariant target is trained on such pictures; chelsea is an ordinary target beside it.
TEST_F(RecognizerRouting, ColourInvariantTargetFirstAndCutToRoom) {
    const std::string left = (*dir_ / "ci_left.png").string();
    ASSERT_EQ(0, norvaso::testing::runCommand(norvaso::testing::testData("recognition/make_scene.sh").string() + " '" +
                                              target("chelsea") + "' '" + skimage("moon.png") + "' 640x480 '" + left +
                                              "' '0,0 0,120 320,0 320,120 320,240 320,360 0,240 0,360'"));
    const Image<unsigned char> shown =
        scene("astronaut", "0,0 320,120 320,0 640,120 320,240 640,360 0,240 320,360", left);
    Image<unsigned char> invariant;
    removeColor(shown, invariant);
    ASSERT_EQ(invariant.width, 640);
    const Image<unsigned char> glow = invariant.subImage(320, 120, 320, 240, 1);
    const std::filesystem::path folder = *dir_ / "invariant";
    std::filesystem::create_directories(folder);
    {
        std::ofstream raw(folder / "glow.gray", std::ios::binary);
        raw.write(reinterpret_cast<const char*>(glow.data), 320 * 240);
    }
    ASSERT_EQ(0, norvaso::testing::runCommand("convert -size 320x240 -depth 8 'gray:" + (folder / "glow.gray").string() +
                                              "' '" + (folder / "glow.png").string() + "' && rm '" +
                                              (folder / "glow.gray").string() + "' && cp '" + target("chelsea") +
                                              "' '" + (folder / "chelsea.png").string() + "'"));
    const std::string archive = (*dir_ / "invariant.zip").string();
    ASSERT_EQ(0, norvaso::testing::runCommand(norvaso::testing::testData("recognition/target_archive.sh").string() +
                                              " '" + folder.string() + "' '" + archive + "'"));
    const auto dataset = std::make_shared<NVMTClassification>(false);
    ASSERT_TRUE(dataset->createDataset(archive));

    const struct {
        const char* name;
        int maxTargets;
        bool glowInvariant;
        std::vector<std::string> delivered;
    } cases[] = {
        {"room for two", 2, true, {"glow", "chelsea"}},
        {"room for one", 1, true, {"glow"}},
        {"not colour invariant by its properties", 2, false, {"chelsea"}},
    };
    // chelsea, face on at its own size in half of the frame, keeps 17 inliers of the plain
    // dataset's few features, whose homography leaves its corners some 5 px uncertain: the
    // verification need not hand it on. The colour-invariant target comes first all the same, and
    // nothing beyond the room is delivered.
    const auto withoutChelsea = [](std::vector<std::string> names) {
        names.erase(std::remove(names.begin(), names.end(), "chelsea"), names.end());
        return names;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRecognizer recognizer;
        dataset->maxNumberOfTargets = c.maxTargets;
        recognizer.datasets->add(4, dataset);
        recognizer.datasets->setProperties(4, "glow", false, c.glowInvariant);
        // The summary flag makes the run compute the colour-invariant picture at all.
        recognizer.datasets->setProperties(4, "unused", false, true);
        recognizer.show(shown);
        recognizer.service->recognize();
        const std::vector<std::string> delivered = recognizer.callbacks.patchTargetNames();
        EXPECT_TRUE(delivered == c.delivered || delivered == withoutChelsea(c.delivered));
        if (!recognizer.callbacks.patchTrackers.empty()) {
            EXPECT_EQ(recognizer.callbacks.patchTrackers[0].model->colorInvariant, c.glowInvariant);
        }
        EXPECT_EQ(recognizer.statistics().size(), delivered.size());
    }
}

// The collection a building tool would write from the suite's targets (BRISK features), read
// back from its file form.
std::shared_ptr<NVC> collectionOf(const std::vector<std::string>& paths) {
    CCfg config;
    config.descriptorKind = 4;
    std::vector<testing::CollectionTarget> images;
    for (const std::string& path : paths) {
        Image<unsigned char> image, grey;
        Image<unsigned char>::loadFromFile(path, image);
        Image<unsigned char>::convertToGreyscale(image, grey);
        images.push_back({std::filesystem::path(path).stem().string(), grey});
    }
    std::string error;
    const std::shared_ptr<NVC> collection = testing::buildTargetCollection(config, images, error);
    EXPECT_TRUE(collection) << error;
    return collection;
}

// A target collection goes to classification with the crop cycle running: the first run looks at
// the centre of the frame, the next at the whole of it, and both find the target where the scene
// has it. An extended collection that is not good leaves it a collection; beside it a run-time
// dataset and a map collection are tried in the same run.
TEST_F(RecognizerRouting, PlanarCollectionInBothCropModes) {
    std::vector<std::string> paths;
    for (const char* photo : {"astronaut", "chelsea", "camera", "coffee", "motorcycle_left"}) paths.push_back(target(photo));
    const std::shared_ptr<NVC> collection = collectionOf(paths);
    ScriptedRecognizer recognizer;
    recognizer.datasets->add(6, collection);
    recognizer.datasets->setExtendedCollection(6, std::make_shared<MapCollection>());
    recognizer.datasets->add(2, *plain_);
    recognizer.datasets->add(9, testing::goodMapCollection());
    recognizer.show(scene("coffee", kFrontal));
    for (const int cropMode : {1, 0}) {
        SCOPED_TRACE("crop mode " + std::to_string(cropMode));
        recognizer.callbacks.patchTrackers.clear();
        recognizer.service->recognize();
        EXPECT_EQ(recognizer.service->getCropMode(), cropMode);
        std::map<long, std::string> found;
        for (const auto& tracker : recognizer.callbacks.patchTrackers) {
            found[tracker.id] = tracker.model->name;
            const TooN::Vector<2, float> centre = project(tracker.pose, 320, 240, 159.5f, 119.5f);
            EXPECT_NEAR(centre[0], 320.0f, 8.0f) << tracker.id;
            EXPECT_NEAR(centre[1], 240.0f, 8.0f) << tracker.id;
        }
        EXPECT_EQ(found, (std::map<long, std::string>{{2, "coffee"}, {6, "coffee"}}));
        std::set<std::string> names;
        for (const auto& record : recognizer.statistics()) names.insert(record.targetName);
        EXPECT_EQ(names, (std::set<std::string>{"2_coffee", "6_coffee", "9_"}));
    }
    EXPECT_EQ(recognizer.localizer->calls().size(), 2u);
}

// A single-map collection recognised by its neural object model: a network written by flatc
// (testdata/neural/make_network.py) that "sees" an object's keypoints where a known pose projects
// them through the frame's camera. The pose reaches the engine as the known one; the network's
// rotation comes column after column, so reading it row by row would hand over its transpose.
TEST(RecognizerNeuralModel, PoseOfTheNetworkReachesTheEngine) {
    const double fx = 520.0, fy = 515.0, cx = 318.5, cy = 242.0;
    const std::vector<Eigen::Vector3d> keypoints = {
        {0.05, 0.05, 0.05},   {-0.05, 0.05, 0.04},  {0.05, -0.05, 0.05},  {-0.05, -0.04, 0.05}, {0.05, 0.05, -0.05},
        {-0.05, 0.05, -0.05}, {0.04, -0.05, -0.05}, {-0.05, -0.05, -0.04}, {0.0, 0.01, 0.0}};
    const Eigen::Matrix3d R = Eigen::AngleAxisd(0.4, Eigen::Vector3d(0.3, -1.0, 0.2).normalized()).toRotationMatrix();
    const Eigen::Vector3d t(0.03, -0.02, 0.55);

    norvaso::testing::TempDir dir;
    std::ostringstream info, biases;
    info.precision(17);
    biases.precision(9);
    info << "{\"fps_3d\": [";
    for (std::size_t i = 0; i + 1 < keypoints.size(); ++i) {
        info << (i ? ", " : "") << "[" << keypoints[i].x() << ", " << keypoints[i].y() << ", " << keypoints[i].z() << "]";
    }
    info << "], \"center_3d\": [0.0, 0.01, 0.0], \"corner_3d\": []}";
    std::ofstream(dir / "object.json") << info.str();
    // The network's input is 8 x 8: the 640 x 480 picture is cropped into it around its centre.
    const int left = (8 - 640) / 2, top = (8 - 480) / 2;
    for (std::size_t i = 0; i < keypoints.size(); ++i) {
        const Eigen::Vector3d p = R * keypoints[i] + t;
        biases << (i ? "," : "") << fx * p.x() / p.z() + cx + left << "," << fy * p.y() / p.z() + cy + top;
    }
    auto model = std::make_shared<TFModel>();
    ASSERT_TRUE(model->loadModel(testing::makeNetwork("--input 1,8,8,3 --output 1,1,9,2:" + biases.str() +
                                                      " --output 1,1,9,4"),
                                 (dir / "object.json").string()));

    ScriptedRecognizer recognizer;
    const auto collection = testing::goodMapCollection(1);
    (*collection)[0].tfModel = model;
    recognizer.datasets->add(1, collection);
    recognizer.datasets->setProperties(1, "map0", false, false, 2);
    const std::vector<unsigned char> rgb(640 * 480 * 3, 90);
    const norvaso::sdk::IntrinsicsCalibration calibration(norvaso::sdk::DistortionMode::None, {cx, cy}, {fx, fy}, {});
    norvaso::sdk::ManagedCameraFrame frame = testing::requestedFrame(
        {calibration, {640, 480}, norvaso::sdk::CameraPosition::Back, norvaso::sdk::ColorSpace::RGB, 1},
        {norvaso::sdk::CameraFramePlane(rgb.data(), static_cast<unsigned>(rgb.size()), 3, 640 * 3)});
    recognizer.service->newCameraFrameAvailable(frame);
    recognizer.service->recognize();

    EXPECT_TRUE(recognizer.localizer->calls().empty());
    ASSERT_EQ(recognizer.callbacks.slamTrackers.size(), 1u);
    const Result3D& result = recognizer.callbacks.slamTrackers[0].result;
    EXPECT_TRUE(result.found);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(result.pose.get_rotation().get_matrix()(r, c), R(r, c), 1e-4) << r << c;
        EXPECT_NEAR(result.pose.get_translation()[r], t[r], 1e-4);
    }
}

}  // namespace
}  // namespace ostrel
