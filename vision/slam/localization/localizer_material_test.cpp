// The relocaliser end to end on rendered material: boxes covered with python3-skimage photographs,
// rendered by POV-Ray (testdata/localization/render_box.py) from known cameras. Maps of two boxes
// are made from some views with the project's ORB features, written to a collection file and read
// back; other views (blurred, tilted, small, rolled, over a cluttered background) must localise in
// the right map with the true pose, and a box of repetitive texture that no map holds must not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <fstream>
#include <numbers>

#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/base/free_image_for_the_run.h"
#include "vision/compute/engine/random_generator.h"
#include "vision/map/collection/map_collection_file.h"
#include "vision/map/container/box_views_map_testing.h"
#include "vision/slam/localization/localizer.h"
#include "vision/slam/localization/localizer_testing.h"

namespace ostrel {
namespace {

using Vec3 = TooN::Vector<3, float>;
using testing::centreError;
using testing::rotationError;

// The box of render_box.py.
constexpr float kHalfX = 0.4f, kHalfY = 0.3f, kHalfZ = 0.25f;

struct BoxView {
    const char* name;
    char box;  // 'a', 'b': the boxes of the maps; 'c': the box of repetitive texture
    float azimuth, elevation, distance, roll;  // degrees, world units
    const char* options;                       // of render_box.py

    // A camera on a sphere around the box, looking at its centre: azimuth turns it from the -z
    // face towards +x, elevation lifts it towards -y (up in the pictures); roll turns the image.
    TooN::SE3<float> pose() const {
        const float az = azimuth * std::numbers::pi_v<float> / 180.0f;
        const float el = elevation * std::numbers::pi_v<float> / 180.0f;
        const Vec3 centre =
            distance * TooN::makeVector(std::sin(az) * std::cos(el), -std::sin(el), -std::cos(az) * std::cos(el));
        const TooN::SE3<float> look = testing::lookAt(centre, TooN::Zeros);
        const TooN::SO3<float> rolled = TooN::SO3<float>::exp(TooN::makeVector(0.0f, 0.0f, roll * std::numbers::pi_v<float> / 180.0f));
        return TooN::SE3<float>(rolled, TooN::makeVector(0.0f, 0.0f, 0.0f)) * look;
    }
    std::string file() const { return std::string(1, box) + "_" + name + ".png"; }
};

// The views the maps are made of: two rings in front of and above the boxes.
std::vector<BoxView> mapViews(char box) {
    std::vector<BoxView> views;
    for (const float elevation : {10.0f, 35.0f})
        for (const float azimuth : {-50.0f, -25.0f, 0.0f, 25.0f, 50.0f})
            views.push_back(BoxView{"map", box, azimuth, elevation, 2.2f, 0.0f, ""});
    return views;
}
std::string mapViewFile(char box, std::size_t i) { return std::string(1, box) + "_map" + std::to_string(i) + ".png"; }

const BoxView kQueries[] = {
    {"between", 'a', 12.0f, 22.0f, 2.0f, 0.0f, ""},
    {"closer_rolled", 'a', -35.0f, 25.0f, 1.7f, 25.0f, ""},
    {"tilted", 'a', 60.0f, 35.0f, 2.2f, 0.0f, ""},
    {"small", 'a', 5.0f, 15.0f, 4.2f, 0.0f, ""},
    {"blurred", 'a', -15.0f, 30.0f, 2.0f, 0.0f, "--blur 1.5"},
    {"cluttered", 'a', 30.0f, 8.0f, 2.1f, -10.0f, "--background text.png"},
    {"other_map", 'b', -20.0f, 20.0f, 2.0f, 0.0f, ""},
    {"not_mapped", 'c', 0.0f, 20.0f, 2.0f, 0.0f, ""},
    {"not_mapped_cluttered", 'c', 20.0f, 10.0f, 2.0f, 0.0f, "--background text.png"},
};

// Views beyond what the maps hold or at the edge of what features survive: beyond the mapped
// azimuths with one face nearly frontal (the mirror image of a pose on that face fits as well),
// steep tilt, small scale with blur, strong blur, a repetitive background. Found or not, never
// wrong.
const BoxView kHardQueries[] = {
    {"beyond_frontal_face", 'a', 68.0f, 15.0f, 2.2f, 0.0f, ""},
    {"beyond_further", 'a', 75.0f, 10.0f, 2.2f, 0.0f, ""},
    {"beyond_other_side", 'a', -70.0f, 20.0f, 2.0f, 10.0f, ""},
    {"steep", 'a', -20.0f, 62.0f, 2.0f, 0.0f, ""},
    {"steep_closer", 'a', 40.0f, 55.0f, 1.8f, 0.0f, ""},
    {"smallest", 'a', 10.0f, 20.0f, 6.5f, 0.0f, ""},
    {"small_blurred", 'a', -10.0f, 25.0f, 5.0f, 0.0f, "--blur 1.2"},
    {"heavy_blur", 'a', 20.0f, 15.0f, 2.0f, 0.0f, "--blur 3"},
    {"over_bricks", 'a', -30.0f, 12.0f, 2.4f, 5.0f, "--background brick.png"},
    {"beyond_frontal_face", 'b', 65.0f, 20.0f, 2.2f, 0.0f, ""},
    {"steep", 'b', 15.0f, 60.0f, 2.0f, 0.0f, ""},
    {"small_blurred", 'b', -15.0f, 15.0f, 6.0f, 0.0f, "--blur 1"},
    {"over_bricks", 'c', 10.0f, 30.0f, 2.0f, 0.0f, "--background brick.png"},
};

std::vector<std::string> faces(char box) {
    switch (box) {
        case 'a': return {"astronaut.png", "chelsea.png", "coffee.png", "camera.png", "motorcycle_left.png", "rocket.jpg"};
        case 'b': return {"retina.jpg", "hubble_deep_field.jpg", "page.png", "moon.png", "coins.png", "ihc.png"};
        default: return {"brick.png", "gravel.png", "grass.png", "brick.png", "gravel.png", "grass.png"};
    }
}

std::string poseArgument(const TooN::SE3<float>& pose) {
    const TooN::Matrix<3, 3, float> R = pose.get_rotation().get_matrix();
    const Vec3 t = pose.get_translation();
    std::string s;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) s += std::to_string(R[r][c]) + ",";
    return s + std::to_string(t[0]) + "," + std::to_string(t[1]) + "," + std::to_string(t[2]);
}

std::string renderCommand(const std::filesystem::path& output, const TooN::SE3<float>& pose, char box,
                          const std::string& options) {
    std::string command = norvaso::testing::shellQuoted(norvaso::testing::testData("localization/render_box.py")) + " " +
                          norvaso::testing::shellQuoted(output) + " " + poseArgument(pose);
    for (const std::string& face : faces(box))
        command += " " + norvaso::testing::shellQuoted(*norvaso::testing::skimageImage(face));
    if (!options.empty()) {
        const std::string::size_type space = options.find(' ');
        const std::string value = options.substr(space + 1);
        command += " " + options.substr(0, space) + " " +
                   (value.ends_with(".png") ? norvaso::testing::shellQuoted(*norvaso::testing::skimageImage(value)) : value);
    }
    return command;
}

// Every picture of the test, rendered four at a time. The folder's name carries the views, so
// that changing one renders them again.
std::optional<std::filesystem::path> renderedViews() {
    const auto commands = [](const std::filesystem::path& dir) {
        std::string lines;
        for (const char box : {'a', 'b'}) {
            const std::vector<BoxView> views = mapViews(box);
            for (std::size_t i = 0; i < views.size(); ++i)
                lines += renderCommand(dir / mapViewFile(box, i), views[i].pose(), box, "") + "\n";
        }
        for (const BoxView& q : kQueries) lines += renderCommand(dir / q.file(), q.pose(), q.box, q.options) + "\n";
        for (const BoxView& q : kHardQueries) lines += renderCommand(dir / q.file(), q.pose(), q.box, q.options) + "\n";
        return lines;
    };
    const std::size_t views = std::hash<std::string>{}(commands("."));
    return norvaso::testing::sharedMaterial(
        "localizer_boxes_" + std::to_string(views % 1000000007u), {norvaso::testing::testData("localization/render_box.py")},
        [&](const std::filesystem::path& dir) {
            std::ofstream(dir / "commands") << commands(dir);
            return norvaso::testing::runCommand("tr '\\n' '\\0' < " + norvaso::testing::shellQuoted(dir / "commands") +
                                                " | xargs -0 -P 4 -I{} sh -c {}") == 0;
        });
}

// The key frame the recognizer makes of a grey picture: its ORB features, with the test camera.
KeyFrame keyFrameOf(const std::filesystem::path& path, const TooN::SE3<float>& pose = {}) {
    KeyFrame frame = testing::renderedKeyFrame(path, testing::testCamera());
    frame.setCamFromWorld(pose);
    return frame;
}

// A map of one box from its views: a map point per feature that lies on the box, away from its
// edges (where the point may belong to the background).
void buildMap(Map& map, char box, const std::filesystem::path& dir) {
    MapWriter writer(map);
    writer.setName(std::string("box ") + box);
    // The points are in the frame of the renderer's box: reading must not switch them.
    writer.useUnifiedCoordSystem(true);
    std::vector<TooN::SE3<float>> poses;
    for (const BoxView& view : mapViews(box)) poses.push_back(view.pose());
    const std::vector<MapPoint> points = testing::addBoxViews(
        writer, poses, [&](std::size_t v) { return keyFrameOf(dir / mapViewFile(box, v)); },
        [](const TooN::SE3<float>& pose, const TooN::Vector<2, float>& pixel) {
            return testing::boxSurfacePoint(testing::testCamera(), pose, pixel, TooN::makeVector(kHalfX, kHalfY, kHalfZ),
                                            0.015f);
        });
    writer.buildForest(points, 8, -1);
    writer.setGood(true);
}

class LocalizerMaterial : public ::testing::Test {
protected:
    struct Material {
        std::filesystem::path views;
        std::shared_ptr<MapCollection> collection;
    };

    // The views and the collection read back from its file, made once for every test here.
    static const Material* material() {
        static const Material* made = [] {
            auto* m = new Material;
            // The maps' forests draw from the shared random source: the same maps on every run.
            NVRandGen::configure(NVRandGen::SeedFixed);
            const std::optional<std::filesystem::path> dir = renderedViews();
            if (!dir) return m;
            m->views = *dir;
            MapCollection collection;
            for (const char box : {'a', 'b'}) buildMap(collection[collection.expand()], box, *dir);
            collection.prepareForClassification(true);
            const norvaso::testing::TempDir files;
            const std::string path = (files / "boxes.nvo").string();
            if (!writeMapCollectionFile(collection, path)) return m;
            auto read = std::make_shared<MapCollection>();
            if (readMapCollectionFile(path, *read) == MapCollectionReadResult::Read) m->collection = read;
            return m;
        }();
        return made;
    }

    void SetUp() override {
        if (!norvaso::testing::haveProgram("povray") || !norvaso::testing::skimageImage("astronaut.png"))
            FAIL() << "POV-Ray or python3-skimage missing: scripts/install-deps installs them";
        ASSERT_TRUE(material()->collection) << "the boxes could not be rendered, mapped and stored";
    }
};

TEST_F(LocalizerMaterial, ViewsOfTheMappedBoxesLocaliseInTheirMapWithTheTruePose) {
    const std::shared_ptr<MapCollection>& collection = material()->collection;
    ASSERT_EQ(collection->size(), 2u);
    Localizer localizer(false);
    for (const BoxView& q : kQueries) {
        if (q.box == 'c') continue;
        SCOPED_TRACE(q.name);
        const KeyFrame frame = keyFrameOf(material()->views / q.file());
        NVRandGen::configure(NVRandGen::SeedFixed);
        const Result3D result = localizer.localize(frame, collection, {}, false, std::nullopt);
        EXPECT_EQ(result.mapIndex, q.box == 'a' ? 0 : 1);
        ASSERT_TRUE(result.found) << localizer.diagnosticText();
        EXPECT_LT(centreError(result.pose, q.pose()), 0.02 * q.distance);
        EXPECT_LT(rotationError(result.pose, q.pose()), 0.02);
        EXPECT_GT(result.inlierRatio, 0.0f);
        EXPECT_EQ(result.runTime, 0u);
    }
}

TEST_F(LocalizerMaterial, WithTheAlignmentPoseAsPriorAndWithExtendedTracking) {
    const std::shared_ptr<MapCollection>& collection = material()->collection;
    Localizer localizer(false);
    for (const BoxView& q : {kQueries[0], kQueries[4]}) {
        SCOPED_TRACE(q.name);
        const KeyFrame frame = keyFrameOf(material()->views / q.file());
        // A prior some centimetres and degrees off: the key frames near it are searched.
        const TooN::SE3<float> prior = TooN::SE3<float>::exp(TooN::makeVector(0.05f, -0.03f, 0.1f, 0.03f, -0.04f, 0.02f)) * q.pose();
        for (const bool extended : {false, true}) {
            NVRandGen::configure(NVRandGen::SeedFixed);
            const Result3D result = localizer.localize(frame, collection, {}, extended, prior);
            ASSERT_TRUE(result.found) << extended;
            EXPECT_LT(centreError(result.pose, q.pose()), 0.02 * q.distance);
            const Result3D forest = localizer.localize(frame, collection, {}, extended, std::nullopt);
            ASSERT_TRUE(forest.found) << extended;
            EXPECT_LT(centreError(forest.pose, q.pose()), 0.02 * q.distance);
        }
    }
}

TEST_F(LocalizerMaterial, HardViewsAreFoundWithTheirPoseOrNotFoundButNeverWrong) {
    Localizer localizer(false);
    for (const BoxView& q : kHardQueries) {
        const KeyFrame frame = keyFrameOf(material()->views / q.file());
        for (const bool extended : {false, true}) {
            SCOPED_TRACE(q.file() + (extended ? " extended" : ""));
            NVRandGen::configure(NVRandGen::SeedFixed);
            const Result3D result = localizer.localize(frame, material()->collection, {}, extended, std::nullopt);
            if (!result.found) continue;
            EXPECT_EQ(result.mapIndex, q.box == 'a' ? 0 : 1);
            // A mirror image or a wrong minimum is off by half the distance or more and by tens of
            // degrees; the pose of a box some 60 pixels wide is only as precise as its pixels allow.
            EXPECT_LT(centreError(result.pose, q.pose()), 0.2 * q.distance);
            EXPECT_LT(rotationError(result.pose, q.pose()), 0.2);
            std::printf("%s%s: centre error %.3f (%.1f %% of the distance), rotation error %.3f\n", q.file().c_str(),
                        extended ? " extended" : "", centreError(result.pose, q.pose()),
                        100.0 * centreError(result.pose, q.pose()) / q.distance, rotationError(result.pose, q.pose()));
        }
    }
}

TEST_F(LocalizerMaterial, ABoxThatNoMapHoldsIsNeverFound) {
    Localizer localizer(false);
    for (const BoxView& q : kQueries) {
        if (q.box != 'c') continue;
        SCOPED_TRACE(q.name);
        const KeyFrame frame = keyFrameOf(material()->views / q.file());
        for (const bool extended : {false, true}) {
            NVRandGen::configure(NVRandGen::SeedFixed);
            const Result3D result = localizer.localize(frame, material()->collection, {}, extended, std::nullopt);
            EXPECT_FALSE(result.found) << localizer.diagnosticText();
            EXPECT_GE(result.mapIndex, 0);
        }
    }
}

}  // namespace
}  // namespace ostrel
