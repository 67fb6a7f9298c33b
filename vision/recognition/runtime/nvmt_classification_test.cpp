// Run-time datasets built from photographs of python3-skimage's data folder, converted and
// resized by ImageMagick and packed by zip (testdata/recognition/target_archive.sh).
#include "vision/recognition/runtime/nvmt_classification.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "testsupport/capture.h"
#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/base/free_image_for_the_run.h"
#include "vision/recognition/runtime/target_naming.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using norvaso::testing::TempDir;

// Converts a skimage photograph with ImageMagick options into `out`, making its folder.
void makeImage(const std::string& photo, const std::string& options, const fs::path& out) {
    const auto source = norvaso::testing::skimageImage(photo);
    ASSERT_TRUE(source.has_value()) << photo;
    fs::create_directories(out.parent_path());
    ASSERT_EQ(0, norvaso::testing::runCommand("convert '" + source->string() + "' " + options + " '" +
                                              out.string() + "'"));
}

void writeText(const fs::path& out, const std::string& text) {
    fs::create_directories(out.parent_path());
    std::ofstream(out) << text;
}

std::string zipFolder(const fs::path& folder, const fs::path& archive) {
    EXPECT_EQ(0, norvaso::testing::runCommand(norvaso::testing::testData("recognition/target_archive.sh").string() +
                                              " '" + folder.string() + "' '" + archive.string() + "'"));
    return archive.string();
}

// Builds `dataset` from `archive`; `log` gets what the build wrote to the error stream.
bool createDatasetLogged(NVMTClassification& dataset, const std::string& archive, std::string& log) {
    norvaso::testing::CapturedOutput output;
    const bool built = dataset.createDataset(archive);
    log = output.err();
    return built;
}

TEST(TargetNamingTest, TrainingSizeAndNames) {
    struct Case {
        int width, height;
        bool he;
        std::int64_t trainedWidth, trainedHeight;
    };
    for (const Case& c : {Case{640, 480, false, 320, 240}, Case{640, 480, true, 640, 480},
                          Case{480, 640, false, 240, 320}, Case{3000, 1000, false, 1200, 400},
                          Case{3000, 1000, true, 1200, 400}, Case{1000, 3000, true, 400, 1200},
                          Case{600, 300, false, 320, 160}, Case{300, 600, false, 160, 320}}) {
        const TrainingSize size = trainingSize(c.width, c.height, c.he);
        EXPECT_EQ(c.trainedWidth, size.width) << c.width << "x" << c.height << " he " << c.he;
        EXPECT_EQ(c.trainedHeight, size.height) << c.width << "x" << c.height << " he " << c.he;
    }
    EXPECT_EQ("poster.final", targetNameFromPath("images/poster.final.jpg"));
    EXPECT_EQ("", targetNameFromPath("a/.jpg"));
    EXPECT_EQ("logo", targetNameFromPath("logo"));
    EXPECT_EQ("b\\logo", targetNameFromPath("b\\logo.png"));
}

TEST(NVMTClassificationTest, PlainDatasetFromOneImage) {
    TempDir dir;
    makeImage("astronaut.png", "-resize 640x480!", dir / "astro.jpg");
    NVMTClassification dataset(false);
    EXPECT_FALSE(dataset.isGood());
    EXPECT_EQ(60, dataset.getVersion());
    EXPECT_EQ(15, dataset.getType());
    EXPECT_EQ(-1, dataset.getClassPropertiesForName("x").width);
    Model2d none;
    EXPECT_FALSE(dataset.getModelForFirstTarget(none));

    ASSERT_TRUE(dataset.createDataset((dir / "astro.jpg").string()));
    ASSERT_EQ(1u, dataset.size());
    EXPECT_EQ(6, dataset.config.descriptorKind);
    const NVCEntry& entry = dataset.entries[0];
    const Model2dData& model = *entry.model;
    EXPECT_EQ("astro", model.name);
    EXPECT_EQ(320, model.width);
    EXPECT_EQ(240, model.height);
    EXPECT_EQ(320, model.image.width);
    EXPECT_EQ(-1, model.physicalHeight);
    EXPECT_EQ(0, model.targetType);
    EXPECT_EQ(0, model.secondImage.width);  // a JPEG has no alpha channel
    EXPECT_GT(entry.keypoints.size(), 50u);
    EXPECT_LE(entry.keypoints.size(), 256u);
    EXPECT_EQ(static_cast<int>(entry.keypoints.size()), entry.descriptors.height);
    EXPECT_EQ(32, entry.descriptors.width);
    EXPECT_TRUE(entry.cylinderPoints.empty());
    ASSERT_NE(nullptr, entry.forest);
    EXPECT_EQ(1u, entry.forest->imageCount());
    EXPECT_EQ(1u, dataset.forest->imageCount());
    ASSERT_FALSE(model.cornerPoints.empty());
    ASSERT_EQ(model.cornerPoints.size(), model.points.size());
    for (std::size_t i = 0; i < model.points.size(); ++i) {
        const auto& corner = model.cornerPoints[i];
        // Normalised: the longer side spans [-0.5, 0.5], the shorter one [-0.375, 0.375].
        EXPECT_NEAR(corner.coordsPixel[0] / 320.0 - 0.5, corner.coordsNormed[0], 1e-5);
        EXPECT_NEAR(corner.coordsPixel[1] / 320.0 - 0.375, corner.coordsNormed[1], 1e-5);
        EXPECT_EQ(corner.coordsNormed[0], model.points[i][0]);
        EXPECT_EQ(1.0f, model.points[i][2]);
    }

    Model2d first;
    ASSERT_TRUE(dataset.getModelForFirstTarget(first));
    EXPECT_EQ(entry.model.get(), first.get());
    EXPECT_EQ("astro", dataset.getClassPropertiesForName("anything").name);
    CollectionInfo info;
    info.version = 7;
    dataset.getCollectionInfo(info);
    EXPECT_EQ(1, info.targetCount);
    ASSERT_EQ(1u, info.targets.size());
    EXPECT_EQ(240, info.targets[0].height);
    EXPECT_EQ(7, info.version);
    EXPECT_EQ(std::vector<std::string>{"astro"}, dataset.getTargetsName());
}

TEST(NVMTClassificationTest, UnreadablePathsBuildNothing) {
    TempDir dir;
    writeText(dir / "notes.txt", "not an image");
    NVMTClassification dataset(true);
    EXPECT_FALSE(dataset.createDataset((dir / "notes.txt").string()));
    EXPECT_FALSE(dataset.createDataset((dir / "missing.jpg").string()));
    EXPECT_FALSE(dataset.isGood());
    EXPECT_EQ(4, dataset.config.descriptorKind);
    // An archive without any decodable image.
    writeText(dir / "z/readme.txt", "text");
    EXPECT_FALSE(dataset.createDataset(zipFolder(dir / "z", dir / "z.zip")));
}

TEST(NVMTClassificationTest, ArchiveNamesFoldersAndTransparency) {
    TempDir dir;
    makeImage("astronaut.png", "-resize 400x300!", dir / "t/a/poster.jpg");
    makeImage("coffee.png", "-resize 300x300! -alpha set -channel A -evaluate set 50% +channel",
              dir / "t/b/logo.png");
    NVMTClassification dataset(false);
    ASSERT_TRUE(dataset.createDataset(zipFolder(dir / "t", dir / "t.zip")));
    ASSERT_EQ(2u, dataset.size());
    std::vector<std::string> names = dataset.getTargetsName();
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"logo", "poster"}), names);
    for (const NVCEntry& entry : dataset.entries) {
        const Model2dData& model = *entry.model;
        EXPECT_EQ(-1, model.physicalHeight);
        EXPECT_EQ(0, model.targetType);
        if (model.name == "logo") {
            EXPECT_EQ(320, model.secondImage.width);  // the RGBA PNG's alpha channel
            EXPECT_EQ(320, model.secondImage.height);
        } else {
            EXPECT_EQ(0, model.secondImage.width);
        }
    }
    EXPECT_EQ(2u, dataset.forest->imageCount());
}

Model2dData* findByName(NVMTClassification& dataset, const std::string& name) {
    for (NVCEntry& entry : dataset.entries) {
        if (entry.model->name == name) return entry.model.get();
    }
    return nullptr;
}

TEST(NVMTClassificationTest, MetadataRecords) {
    TempDir dir;
    makeImage("motorcycle_left.png", "-resize 300x600!", dir / "t/x/can.jpg");
    makeImage("chelsea.png", "-resize 400x300!", dir / "t/cat.jpg");
    makeImage("astronaut.png", "-resize 300x300!", dir / "t/a/poster.jpg");
    makeImage("coffee.png", "-resize 300x300!", dir / "t/b/poster.jpg");
    writeText(dir / "t/.metadata", R"({"targets": [
        {"path": "x/can.jpg", "type": "Cylinder", "circumference": {"base": 1.5}},
        {"path": "cat.png", "name": "Cat", "height": 30, "type": "cylinder"},
        {"path": "y/poster.jpg", "name": "Poster", "height": 12},
        {"path": "nothing.jpg", "name": "Ghost"},
        {"path": "none.jpg", "height": "tall", "circumference": 4}, 7]})");
    NVMTClassification dataset(false);
    ASSERT_TRUE(dataset.createDataset(zipFolder(dir / "t", dir / "t.zip")));
    ASSERT_EQ(4u, dataset.size());

    const Model2dData* can = findByName(dataset, "");
    ASSERT_NE(nullptr, can);
    EXPECT_EQ(1, can->targetType);
    EXPECT_EQ(1, can->physicalHeight);
    EXPECT_EQ(160, can->width);
    EXPECT_EQ(320, can->height);
    EXPECT_DOUBLE_EQ(0.75, can->baseCircumference);
    EXPECT_DOUBLE_EQ(0.5, can->topCircumference);

    const Model2dData* cat = findByName(dataset, "Cat");
    ASSERT_NE(nullptr, cat);
    EXPECT_EQ(0, cat->targetType);  // lower-case "cylinder" stays planar
    EXPECT_EQ(30, cat->physicalHeight);

    // Two images named poster: the record applies to the one the archive holds first.
    const Model2dData* renamed = findByName(dataset, "Poster");
    const Model2dData* kept = findByName(dataset, "poster");
    ASSERT_NE(nullptr, renamed);
    ASSERT_NE(nullptr, kept);
    EXPECT_EQ(12, renamed->physicalHeight);
    EXPECT_EQ(-1, kept->physicalHeight);
    EXPECT_EQ(nullptr, findByName(dataset, "Ghost"));
}

TEST(NVMTClassificationTest, InvalidMetadataIsIgnored) {
    TempDir dir;
    makeImage("chelsea.png", "-resize 400x300!", dir / "t/cat.jpg");
    writeText(dir / "t/.metadata", R"({"targets": [{"path": "cat.jpg", "name": "Cat")");
    NVMTClassification dataset(false);
    ASSERT_TRUE(dataset.createDataset(zipFolder(dir / "t", dir / "t.zip")));
    ASSERT_EQ(1u, dataset.size());
    EXPECT_EQ("cat", dataset.entries[0].model->name);
    EXPECT_EQ(-1, dataset.entries[0].model->physicalHeight);
}

// jsoncpp throws past its nesting limit; the record is refused like any text that does not parse.
TEST(NVMTClassificationTest, DeeplyNestedMetadataIsIgnored) {
    TempDir dir;
    makeImage("chelsea.png", "-resize 400x300!", dir / "t/cat.jpg");
    writeText(dir / "t/.metadata", R"({"targets": )" + std::string(5000, '[') + std::string(5000, ']') + "}");
    NVMTClassification dataset(false);
    ASSERT_TRUE(dataset.createDataset(zipFolder(dir / "t", dir / "t.zip")));
    ASSERT_EQ(1u, dataset.size());
    EXPECT_EQ("cat", dataset.entries[0].model->name);
}

// A cylinder's points lie on a circle of radius circumference / 2 pi: a circumference that is
// zero, negative, too large for single precision or not finite is refused with a warning, and the
// image stays a planar target named after its file. Its points are numbers.
TEST(NVMTClassificationTest, UnusableCylinderCircumferencesAreRefused) {
    struct Case {
        const char* circumference;
        bool cylinder;
    };
    for (const Case& c : {Case{R"({"base": 0})", false}, Case{R"({"base": -2.5})", false},
                          Case{R"({"base": 1e7})", false}, Case{R"({"base": 1e300})", false},
                          Case{R"({"base": 1.0, "top": 0})", false}, Case{R"({"base": 1000})", true}}) {
        SCOPED_TRACE(c.circumference);
        TempDir dir;
        makeImage("chelsea.png", "-resize 400x300!", dir / "t/can.jpg");
        writeText(dir / "t/.metadata", std::string(R"({"targets": [{"path": "can.jpg", "name": "Can", "type": "Cylinder", "circumference": )") +
                                           c.circumference + "}]}");
        NVMTClassification dataset(false);
        const std::string archive = zipFolder(dir / "t", dir / "t.zip");
        std::string log;
        ASSERT_TRUE(createDatasetLogged(dataset, archive, log));
        ASSERT_EQ(1u, dataset.size());
        const Model2dData& model = *dataset.entries[0].model;
        EXPECT_EQ(c.cylinder ? 1 : 0, model.targetType);
        EXPECT_EQ(c.cylinder ? "Can" : "can", model.name);
        EXPECT_EQ(!c.cylinder, log.find("refused") != std::string::npos) << log;
        for (const TooN::Vector<3, float>& point : dataset.entries[0].cylinderPoints) {
            ASSERT_TRUE(std::isfinite(point[0]) && std::isfinite(point[1]) && std::isfinite(point[2]));
        }
    }
}

TEST(NVMTClassificationTest, CylinderPointsLieOnTheCylinder) {
    TempDir dir;
    makeImage("astronaut.png", "-resize 600x400!", dir / "t/label.jpg");
    writeText(dir / "t/.metadata",
              R"({"targets": [{"path": "label.jpg", "name": "label", "type": "Cylinder", "circumference": {"base": 2.0, "top": 2.0}}]})");
    NVMTClassification dataset(true);
    ASSERT_TRUE(dataset.createDataset(zipFolder(dir / "t", dir / "t.zip")));
    ASSERT_EQ(1u, dataset.size());
    const NVCEntry& entry = dataset.entries[0];
    const Model2dData& model = *entry.model;
    ASSERT_EQ(1, model.targetType);
    EXPECT_EQ(640, model.width);
    EXPECT_EQ(426, model.height);
    ASSERT_EQ(entry.keypoints.size(), entry.cylinderPoints.size());
    ASSERT_GT(entry.keypoints.size(), 300u);
    const double radius = 2.0 / (2.0 * M_PI);
    const double top = 426.0 / 640.0;  // 2 * oy
    const auto onCylinder = [&](const TooN::Vector<3, float>& point, double normedX, double normedY) {
        EXPECT_NEAR(radius, std::hypot(point[0], point[1]), 1e-5);
        EXPECT_NEAR(normedX * 2.0 * M_PI / 2.0 + M_PI / 2.0, std::atan2(point[1], point[0]), 1e-4);
        EXPECT_NEAR(top / 2.0 - normedY, point[2], 1e-5);
        EXPECT_GE(point[2], -1e-5);
        EXPECT_LE(point[2], top + 1e-5);
    };
    for (std::size_t i = 0; i < entry.keypoints.size(); ++i) {
        const auto& pixel = entry.keypoints[i].coordsPixel;
        onCylinder(entry.cylinderPoints[i], pixel[0] / 640.0 - 0.5, pixel[1] / 640.0 - top / 2.0);
    }
    ASSERT_EQ(model.cornerPoints.size(), model.points.size());
    for (std::size_t i = 0; i < model.points.size(); ++i) {
        onCylinder(model.points[i], model.cornerPoints[i].coordsNormed[0], model.cornerPoints[i].coordsNormed[1]);
    }
}

// A second build of an HE dataset must not keep voting for the images of the destroyed entries.
TEST(NVMTClassificationTest, RebuildStartsANewForest) {
    TempDir dir;
    makeImage("astronaut.png", "-resize 400x300!", dir / "t/a.jpg");
    makeImage("coffee.png", "-resize 400x300!", dir / "t/b.jpg");
    makeImage("chelsea.png", "-resize 400x300!", dir / "one.jpg");
    NVMTClassification dataset(true);
    ASSERT_TRUE(dataset.createDataset(zipFolder(dir / "t", dir / "t.zip")));
    EXPECT_EQ(2u, dataset.forest->imageCount());
    ASSERT_TRUE(dataset.createDataset((dir / "one.jpg").string()));
    EXPECT_EQ(1u, dataset.size());
    EXPECT_EQ(1u, dataset.forest->imageCount());
    EXPECT_NE(nullptr, std::dynamic_pointer_cast<RandomForestNVMT_HE>(dataset.forest));
}

TEST(NVMTClassificationTest, OversizedInputIsRefused) {
    TempDir dir;
    // 20:1 panorama: trained at 8000 x 400.
    makeImage("astronaut.png", "-resize 4000x200!", dir / "wide.jpg");
    NVMTClassification dataset(false);
    dataset.setMaxTrainingPixels(8000 * 400 - 1);
    EXPECT_FALSE(dataset.createDataset((dir / "wide.jpg").string()));
    dataset.setMaxTrainingPixels(8000 * 400);
    EXPECT_TRUE(dataset.createDataset((dir / "wide.jpg").string()));

    // Zip bomb guards: an entry above the per-entry cap is passed over; the total cap fails the
    // whole archive.
    makeImage("astronaut.png", "-resize 300x300!", dir / "t/big.png");
    makeImage("coffee.png", "-resize 40x40!", dir / "t/small.png");
    const std::string archive = zipFolder(dir / "t", dir / "t.zip");
    const auto big = fs::file_size(dir / "t/big.png");
    const auto small = fs::file_size(dir / "t/small.png");
    ASSERT_GT(big, small);
    NVMTClassification capped(false);
    capped.setArchiveLimits({big - 1, big + small});
    ASSERT_TRUE(capped.createDataset(archive));
    EXPECT_EQ(std::vector<std::string>{"small"}, capped.getTargetsName());
    capped.setArchiveLimits({big, big + small - 1});
    EXPECT_FALSE(capped.createDataset(archive));
    EXPECT_FALSE(capped.isGood());
}

// Many large images, each within the decoder's own limit, in one small archive: the pixels
// decoded for one archive are bounded too. Images beyond the budget are passed over from their
// header, before decoding.
TEST(NVMTClassificationTest, DecodedPixelsAreBoundedPerArchive) {
    TempDir dir;
    fs::create_directories(dir / "t");
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(0, norvaso::testing::runCommand("/usr/bin/python3 '" +
                                                  norvaso::testing::testData("images/large_bilevel_png.py").string() +
                                                  "' 2000 1500 '" + (dir / "t" / ("white" + std::to_string(i) + ".png")).string() +
                                                  "'"));
    }
    EXPECT_LT(fs::file_size(dir / "t/white0.png"), 4096u);
    const std::string archive = zipFolder(dir / "t", dir / "t.zip");
    NVMTClassification dataset(false);
    EXPECT_EQ(NVMTClassification::kDefaultMaxArchivePixels, dataset.maxArchivePixels());
    dataset.setMaxArchivePixels(3 * 2000 * 1500 + 1);
    std::string log;
    ASSERT_TRUE(createDatasetLogged(dataset, archive, log));
    EXPECT_EQ(3u, dataset.size());
    EXPECT_NE(std::string::npos, log.find("passed over")) << log;
}

}  // namespace
}  // namespace ostrel
